// The module's entry points as a host holds them after loading it: one
// function pointer per exported name, resolved with dlsym(3). Every host in
// this tree uses this one table: ptzctl, the tests and the benchmarks.
#pragma once

#include <dlfcn.h>

#include <cstring>

#include "vazedada.h"

namespace vazedada::host {

struct EntryPoints {
  int (*set_address)(int, int) = nullptr;
  int (*set_speed)(int) = nullptr;
  int (*preset_move)(int) = nullptr;
  int (*preset_clear)(int) = nullptr;
  int (*preset_input)(int) = nullptr;
  int (*aux)(int, int) = nullptr;
  int (*tour_move)() = nullptr;
  int (*autoscan)() = nullptr;
  int (*menu)(int) = nullptr;
  int (*set_move)(int) = nullptr;
  int (*set_move_stop)() = nullptr;
  int (*set_control)(int) = nullptr;
  int (*set_control_stop)() = nullptr;
  void (*get_module_config)(ptz_module_config*) = nullptr;
  void (*get_module_info)(ptz_module_info*) = nullptr;
  int (*set_pan_speed)(int) = nullptr;
  int (*set_tilt_speed)(int) = nullptr;
  int (*wiper)(int) = nullptr;
  int (*pump)(int) = nullptr;
  int (*fan)(int) = nullptr;
  int (*heater)(int) = nullptr;
  int (*power)(int) = nullptr;
  int (*light)(int) = nullptr;
  int (*alarm)(int) = nullptr;
  int (*set_bypass)(int) = nullptr;
  void (*delay_usec)(int) = nullptr;
};

// Calls visit(name, slot) for every entry point, with its exported name.
template <typename Visit>
void for_each_entry_point(EntryPoints& entry_points, Visit&& visit) {
  visit("ptz_set_address", entry_points.set_address);
  visit("ptz_set_speed", entry_points.set_speed);
  visit("ptz_preset_move", entry_points.preset_move);
  visit("ptz_preset_clear", entry_points.preset_clear);
  visit("ptz_preset_input", entry_points.preset_input);
  visit("ptz_aux", entry_points.aux);
  visit("ptz_tour_move", entry_points.tour_move);
  visit("ptz_autoscan", entry_points.autoscan);
  visit("ptz_menu", entry_points.menu);
  visit("ptz_set_move", entry_points.set_move);
  visit("ptz_set_move_stop", entry_points.set_move_stop);
  visit("ptz_set_control", entry_points.set_control);
  visit("ptz_set_control_stop", entry_points.set_control_stop);
  visit("ptz_get_module_config", entry_points.get_module_config);
  visit("ptz_get_module_info", entry_points.get_module_info);
  visit("ptz_set_pan_speed", entry_points.set_pan_speed);
  visit("ptz_set_tilt_speed", entry_points.set_tilt_speed);
  visit("ptz_wiper", entry_points.wiper);
  visit("ptz_pump", entry_points.pump);
  visit("ptz_fan", entry_points.fan);
  visit("ptz_heater", entry_points.heater);
  visit("ptz_power", entry_points.power);
  visit("ptz_light", entry_points.light);
  visit("ptz_alarm", entry_points.alarm);
  visit("ptz_set_bypass", entry_points.set_bypass);
  visit("delay_usec", entry_points.delay_usec);
}

// Resolves every entry point in the loaded library `handle`; calls
// missing(name) for each one it lacks, whose slot stays null.
template <typename Missing>
void resolve_entry_points(void* handle, EntryPoints& entry_points, Missing&& missing) {
  for_each_entry_point(entry_points, [&](const char* name, auto& slot) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
      missing(name);
      return;
    }
    // dlsym returns an object pointer; POSIX guarantees it converts to the
    // function's pointer, which C++ spells as a copy of its bits.
    static_assert(sizeof(slot) == sizeof(symbol));
    std::memcpy(&slot, &symbol, sizeof(slot));
  });
}

}  // namespace vazedada::host
