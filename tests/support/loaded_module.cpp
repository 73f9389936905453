#include "support/loaded_module.hpp"

#include <dlfcn.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace vazedada::testing {

std::string module_path() {
  if (const char* path = std::getenv("VAZEDADA_MODULE"); path != nullptr && *path != '\0') {
    return path;
  }
  return VAZEDADA_MODULE_PATH;
}

LoadedModule::LoadedModule() { load(); }

void LoadedModule::load() {
  if (handle_ != nullptr) {
    return;
  }
  const std::string path = module_path();
  // RTLD_LOCAL, as a host that loads plug-ins does: nothing of the module
  // leaks into the global scope.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "dlopen " << path << ": " << dlerror();
    return;
  }
  host::resolve_entry_points(handle_, api_, [](const char* name) {
    ADD_FAILURE() << "the module does not export " << name;
  });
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
