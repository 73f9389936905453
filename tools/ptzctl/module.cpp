#include "module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace ptzctl {

Module::Module(const std::string& path) : path_(path) {
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw ModuleError("cannot load module " + path + ": " + (reason ? reason : "unknown error"));
  }
  std::vector<std::string> missing;
  vazedada::host::resolve_entry_points(handle_, api_,
                                       [&](const char* name) { missing.emplace_back(name); });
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
