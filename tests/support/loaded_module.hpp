// The module as a host sees it: loaded with dlopen, every entry point looked
// up by name. Each LoadedModule is a fresh load, so it starts from the
// module's load-time state (the module has no reset).
#pragma once

#include <string>

#include "host/entry_points.hpp"

namespace vazedada::testing {

using ModuleApi = host::EntryPoints;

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
  // Loads it afresh after unload(), as the constructor does.
  void load();

 private:
  void* handle_ = nullptr;
  ModuleApi api_{};
};

}  // namespace vazedada::testing
