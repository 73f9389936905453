#include "module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

namespace ptzctl {
namespace {

// Binds a function pointer to the symbol of that name. The conversion from
// an object pointer is what dlsym(3) documents for functions.
template <typename Function>
void resolve(void* handle, const char* name, Function& function,
             std::vector<std::string>& missing) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    missing.emplace_back(name);
    return;
  }
  static_assert(sizeof(Function) == sizeof(symbol));
  std::memcpy(&function, &symbol, sizeof(function));
}

}  // namespace

Module::Module(const std::string& path) : path_(path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw ModuleError("cannot load module " + path + ": " + (reason ? reason : "unknown error"));
  }
  std::vector<std::string> missing;
  resolve(handle_, "ptz_set_address", api_.set_address, missing);
  resolve(handle_, "ptz_set_speed", api_.set_speed, missing);
  resolve(handle_, "ptz_preset_move", api_.preset_move, missing);
  resolve(handle_, "ptz_preset_clear", api_.preset_clear, missing);
  resolve(handle_, "ptz_preset_input", api_.preset_input, missing);
  resolve(handle_, "ptz_aux", api_.aux, missing);
  resolve(handle_, "ptz_tour_move", api_.tour_move, missing);
  resolve(handle_, "ptz_autoscan", api_.autoscan, missing);
  resolve(handle_, "ptz_menu", api_.menu, missing);
  resolve(handle_, "ptz_set_move", api_.set_move, missing);
  resolve(handle_, "ptz_set_move_stop", api_.set_move_stop, missing);
  resolve(handle_, "ptz_set_control", api_.set_control, missing);
  resolve(handle_, "ptz_set_control_stop", api_.set_control_stop, missing);
  resolve(handle_, "ptz_get_module_config", api_.get_module_config, missing);
  resolve(handle_, "ptz_get_module_info", api_.get_module_info, missing);
  resolve(handle_, "ptz_set_pan_speed", api_.set_pan_speed, missing);
  resolve(handle_, "ptz_set_tilt_speed", api_.set_tilt_speed, missing);
  resolve(handle_, "ptz_wiper", api_.wiper, missing);
  resolve(handle_, "ptz_pump", api_.pump, missing);
  resolve(handle_, "ptz_fan", api_.fan, missing);
  resolve(handle_, "ptz_heater", api_.heater, missing);
  resolve(handle_, "ptz_power", api_.power, missing);
  resolve(handle_, "ptz_light", api_.light, missing);
  resolve(handle_, "ptz_alarm", api_.alarm, missing);
  resolve(handle_, "ptz_set_bypass", api_.set_bypass, missing);
  resolve(handle_, "delay_usec", api_.delay_usec, missing);
  if (!missing.empty()) {
    std::string names;
    for (const auto& name : missing) {
      names += (names.empty() ? "" : ", ") + name;
    }
    ::dlclose(handle_);
    handle_ = nullptr;
    throw ModuleError("module " + path + " lacks " +
                      (missing.size() == 1 ? "the entry point " : "the entry points ") + names);
  }
}

Module::~Module() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
  }
}

std::string default_module_path() {
  std::array<char, 4096> exe{};
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (length <= 0) {
    return "vazedada.so";
  }
  std::string path(exe.data(), static_cast<std::size_t>(length));
  const auto slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/vazedada.so";
}

}  // namespace ptzctl
