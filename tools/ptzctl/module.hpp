// The module as a host sees it: a shared library loaded at run time, every
// entry point resolved by name.
#pragma once

#include <stdexcept>
#include <string>

#include "vazedada.h"

namespace ptzctl {

class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

class Module {
 public:
  // Loads the library and resolves every entry point. Throws ModuleError
  // naming the library's problem or each missing entry point.
  explicit Module(const std::string& path);
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  [[nodiscard]] const EntryPoints& api() const { return api_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  EntryPoints api_;
};

// The module built beside this program: <its directory>/vazedada.so.
[[nodiscard]] std::string default_module_path();

}  // namespace ptzctl
