// The module as a host sees it: loaded with dlopen, every entry point looked
// up by name. Each LoadedModule is a fresh load, so it starts from the
// module's load-time state (the module has no reset).
#pragma once

#include <string>

#include "vazedada.h"

namespace vazedada::testing {

struct ModuleApi {
  int (*set_address)(int, int);
  int (*set_speed)(int);
  int (*preset_move)(int);
  int (*preset_clear)(int);
  int (*preset_input)(int);
  int (*aux)(int, int);
  int (*tour_move)();
  int (*autoscan)();
  int (*menu)(int);
  int (*set_move)(int);
  int (*set_move_stop)();
  int (*set_control)(int);
  int (*set_control_stop)();
  void (*get_module_config)(ptz_module_config*);
  void (*get_module_info)(ptz_module_info*);
  int (*set_pan_speed)(int);
  int (*set_tilt_speed)(int);
  int (*wiper)(int);
  int (*pump)(int);
  int (*fan)(int);
  int (*heater)(int);
  int (*power)(int);
  int (*light)(int);
  int (*alarm)(int);
  int (*set_bypass)(int);
  void (*delay_usec)(int);
};

// Where the build put the module; VAZEDADA_MODULE overrides it.
std::string module_path();

class LoadedModule {
 public:
  // Loads the module and resolves every entry point; on any failure the
  // current test fails with the loader's message.
  LoadedModule();
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  [[nodiscard]] bool loaded() const { return handle_ != nullptr; }
  [[nodiscard]] const ModuleApi& api() const { return api_; }
  [[nodiscard]] const ModuleApi* operator->() const { return &api_; }

  // Unloads the module and checks that it really left the process, so the
  // next load starts from its initial state again.
  void unload();

 private:
  void* handle_ = nullptr;
  ModuleApi api_{};
};

}  // namespace vazedada::testing
