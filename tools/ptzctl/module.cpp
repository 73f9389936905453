/*
 * Works out where the module's shared object should be and turns what a loaded module reports of
 * itself into text. The search tries paths next to the running program first and falls back to the
 * bare file name, so a caller gets a name to load even when neither candidate exists. The
 * description asks the module for two records and formats them. The two jobs share no state.
 */
#include "ptzctl/module.hpp"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "line/termios.hpp"

#ifndef PTZCTL_LIBDIR_FROM_BINDIR
#define PTZCTL_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace ptzctl {
namespace {
constexpr const char* MODULE_FILE = "vazedada.so";
}  // namespace

// The order is the preference. With the default define, /opt/x/bin/ptzctl gives
// /opt/x/bin/vazedada.so, then /opt/x/bin/../lib/vazedada.so.
std::vector<std::string> module_candidates(const std::string& program) {
  const auto slash = program.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string(".") : program.substr(0, slash);
  return {directory + "/" + MODULE_FILE,
          directory + "/" + PTZCTL_LIBDIR_FROM_BINDIR + "/" + MODULE_FILE};
}

std::string default_module_path() {
  std::array<char, 4096> exe{};
  // readlink(2) adds no terminating zero, so the string below is built from the returned length.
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
  // The dynamic loader's own search: LD_LIBRARY_PATH, its cache, /usr/lib.
  return MODULE_FILE;
}

std::string module_description(const vazedada::host::EntryPoints& module) {
  // Zeroed first, so a field the module leaves alone reads as empty or 0.
  ptz_module_info info{};
  module.get_module_info(&info);
  ptz_module_config config{};
  module.get_module_config(&config);
  // The strings are the module's; their fields end wherever its zero is, or
  // at the field's end.
  const auto field = [](const char* text, std::size_t size) {
    return std::string(text, ::strnlen(text, size));
  };
  std::string text = "module: " + field(info.name, sizeof info.name) + ", version " +
                     field(info.version, sizeof info.version) + ", vendor " +
                     field(info.vendor, sizeof info.vendor) + "\n";
  // A result of 0 means the code matches no known rate; the text then says "unknown" beside the
  // raw code.
  const unsigned baud = line::baud_of_code(static_cast<speed_t>(config.termios_speed));
  text += "line: termios speed " + std::to_string(config.termios_speed) + " (" +
          (baud != 0 ? std::to_string(baud) + " baud" : std::string("unknown")) +
          "), character size " + std::to_string(config.termios_char_size) +
          (config.termios_char_size == CS8 ? " (8 data bits)" : "") + "\n";
  text += "configuration words 2 to 17:";
  for (const auto word : config.words) {
    text += ' ';  // not " " + ...: see cli::option_name
    text += std::to_string(word);
  }
  return text;
}

}  // namespace ptzctl
