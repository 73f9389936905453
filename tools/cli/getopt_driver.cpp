#include "cli/getopt_driver.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/cli.hpp"

namespace cli {

int parse_command_line(const CommandLine& line, int argc, char** argv, const TakeOption& take) {
  // '+' keeps getopt from moving operands ahead of options (a command's
  // "-5" stays the command's); ':' has it report a missing value as ':' and
  // print nothing itself.
  std::string shorts = line.operands == Operands::after_options ? "+:" : ":";
  shorts += line.short_options;
  shorts += "hV";
  std::vector<option> longs(line.long_options.begin(), line.long_options.end());
  longs.push_back({"help", no_argument, nullptr, 'h'});
  longs.push_back({"version", no_argument, nullptr, 'V'});
  longs.push_back({nullptr, 0, nullptr, 0});

  opterr = 0;
  optind = 0;  // 0, not 1: glibc then forgets any earlier scan, '+' included
  for (;;) {
    const int previous = std::max(optind, 1);
    const int opt = ::getopt_long(argc, argv, shorts.c_str(), longs.data(), nullptr);
    if (opt == -1) {
      break;
    }
    if (opt == 'h' || opt == 'V' || opt == ':' || opt == '?') {
      const std::string given = previous < argc ? argv[previous] : "";
      standard_option(line.tool, opt, given, line.usage);
    }
    take(opt, optarg);
  }
  if (line.operands == Operands::refused && optind < argc) {
    usage_error(line.tool, std::string("unexpected argument '") + argv[optind] + "'");
  }
  return optind;
}

}  // namespace cli
