#include "host/module_path.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>

// Set by the build from the installation's directories: bin/ -> lib/ (or
// lib/<multiarch>/ for a /usr prefix).
#ifndef VAZEDADA_LIBDIR_FROM_BINDIR
#define VAZEDADA_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace vazedada::host {

std::vector<std::string> module_candidates(const std::string& program) {
  const auto slash = program.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string(".") : program.substr(0, slash);
  return {directory + "/" + MODULE_FILE,
          directory + "/" + VAZEDADA_LIBDIR_FROM_BINDIR + "/" + MODULE_FILE};
}

std::string default_module_path() {
  std::array<char, 4096> exe{};
  const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (length > 0) {
    for (auto& candidate :
         module_candidates(std::string(exe.data(), static_cast<std::size_t>(length)))) {
      if (::access(candidate.c_str(), F_OK) == 0) {
        // Shown to the person, so without the "bin/../".
        char* resolved = ::realpath(candidate.c_str(), nullptr);
        if (resolved != nullptr) {
          candidate = resolved;
          std::free(resolved);  // NOLINT(*-owning-memory,*-no-malloc): realpath(3)'s
        }
        return candidate;
      }
    }
  }
  return MODULE_FILE;
}

}  // namespace vazedada::host
