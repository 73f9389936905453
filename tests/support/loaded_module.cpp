#include "support/loaded_module.hpp"

#include <dlfcn.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace vazedada::testing {
namespace {

template <typename Function>
void resolve(void* handle, const char* name, Function*& slot) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    ADD_FAILURE() << "the module does not export " << name;
    return;
  }
  slot = reinterpret_cast<Function*>(symbol);
}

}  // namespace

std::string module_path() {
  if (const char* path = std::getenv("VAZEDADA_MODULE"); path != nullptr && *path != '\0') {
    return path;
  }
  return VAZEDADA_MODULE_PATH;
}

LoadedModule::LoadedModule() {
  const std::string path = module_path();
  // RTLD_LOCAL, as a host that loads plug-ins does: nothing of the module
  // leaks into the global scope.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
    return;
  }
  resolve(handle_, "ptz_set_address", api_.set_address);
  resolve(handle_, "ptz_set_speed", api_.set_speed);
  resolve(handle_, "ptz_preset_move", api_.preset_move);
  resolve(handle_, "ptz_preset_clear", api_.preset_clear);
  resolve(handle_, "ptz_preset_input", api_.preset_input);
  resolve(handle_, "ptz_aux", api_.aux);
  resolve(handle_, "ptz_tour_move", api_.tour_move);
  resolve(handle_, "ptz_autoscan", api_.autoscan);
  resolve(handle_, "ptz_menu", api_.menu);
  resolve(handle_, "ptz_set_move", api_.set_move);
  resolve(handle_, "ptz_set_move_stop", api_.set_move_stop);
  resolve(handle_, "ptz_set_control", api_.set_control);
  resolve(handle_, "ptz_set_control_stop", api_.set_control_stop);
  resolve(handle_, "ptz_get_module_config", api_.get_module_config);
  resolve(handle_, "ptz_get_module_info", api_.get_module_info);
  resolve(handle_, "ptz_set_pan_speed", api_.set_pan_speed);
  resolve(handle_, "ptz_set_tilt_speed", api_.set_tilt_speed);
  resolve(handle_, "ptz_wiper", api_.wiper);
  resolve(handle_, "ptz_pump", api_.pump);
  resolve(handle_, "ptz_fan", api_.fan);
  resolve(handle_, "ptz_heater", api_.heater);
  resolve(handle_, "ptz_power", api_.power);
  resolve(handle_, "ptz_light", api_.light);
  resolve(handle_, "ptz_alarm", api_.alarm);
  resolve(handle_, "ptz_set_bypass", api_.set_bypass);
  resolve(handle_, "delay_usec", api_.delay_usec);
}

LoadedModule::~LoadedModule() { unload(); }

void LoadedModule::unload() {
  if (handle_ == nullptr) {
    return;
  }
  const std::string path = module_path();
  EXPECT_EQ(dlclose(handle_), 0) << dlerror();
  handle_ = nullptr;
  api_ = ModuleApi{};
  // A module that cannot be unloaded (a unique symbol, a nodelete flag)
  // would carry its state into the next test.
  void* still_there = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (still_there != nullptr) {
    dlclose(still_there);
    ADD_FAILURE() << path << " stayed loaded after dlclose";
  }
}

}  // namespace vazedada::testing
