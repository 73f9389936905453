#include "ptzctl/module.hpp"

#include <termios.h>

#include <cstring>

#include "line/termios.hpp"

namespace ptzctl {

std::string module_description(const vazedada::host::EntryPoints& module) {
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
