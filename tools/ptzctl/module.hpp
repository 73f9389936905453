// The module as a host sees it: a shared library loaded at run time, every
// entry point resolved by name.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/entry_points.hpp"

namespace ptzctl {

class ModuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using EntryPoints = vazedada::host::EntryPoints;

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

// Where ptzctl at `program` looks for the module, in order: beside itself
// (a build tree), then the library directory of the installation it is
// part of (<prefix>/bin/ptzctl finds <prefix>/lib/vazedada.so).
[[nodiscard]] std::vector<std::string> module_candidates(const std::string& program);
// The first candidate for this program that exists; when none does, the
// plain file name, for the dynamic loader's search.
[[nodiscard]] std::string default_module_path();

}  // namespace ptzctl
