// The one getopt_long loop of the tools: each program lists its own
// options and says what each does; help, version, unknown options and
// missing values are handled here the same way for all of them.
#pragma once

#include <getopt.h>

#include <functional>
#include <span>
#include <string_view>

namespace cli {

// What a program does with the words after its options.
enum class Operands {
  refused,        // none taken: the first is an "unexpected argument"
  after_options,  // the options end at the first word, which starts the operands
};

struct CommandLine {
  std::string_view tool;
  // The program's own short options as getopt spells them ("p:l:d:"),
  // without -h and -V, which every program has.
  std::string_view short_options;
  // Its long options, without --help, --version and the terminating entry.
  std::span<const option> long_options;
  void (*usage)() = nullptr;  // prints the help on standard output
  Operands operands = Operands::refused;
};

// Called with each option's getopt value and its argument (null when it
// has none).
using TakeOption = std::function<void(int option, const char* argument)>;

// Reads argv's options into `take`. -h/--help prints the usage and exits 0,
// -V/--version prints the version and exits 0; an unknown option, a
// missing value or (with Operands::refused) an operand ends the program
// with a usage error (exit 2). Returns the index of the first operand.
// Starts afresh on every call.
int parse_command_line(const CommandLine& line, int argc, char** argv, const TakeOption& take);

}  // namespace cli
