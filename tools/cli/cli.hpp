// What the tools (ptzcam, ptzctl, ptzd) share as command-line programs:
// exit codes, the one-line usage error, --version, and the check that
// standard output really reached its file or pipe. Their options go
// through the one getopt_long loop (getopt_driver.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The exit codes of every tool, as serial tools and coreutils use them.
enum ExitCode : int {
  EXIT_OK = 0,      // everything asked for was done
  EXIT_FAILED = 1,  // a refused or failed command, a line or output error
  EXIT_USAGE = 2,   // a bad option or argument: nothing was sent
};

// Prints "TOOL: MESSAGE (try 'TOOL --help')" on one line of standard
// error and exits with EXIT_USAGE.
[[noreturn]] void usage_error(std::string_view tool, std::string_view message);

// Prints "TOOL (vazedada tools) VERSION" on standard output.
void print_version(std::string_view tool);

// The option as the person wrote it, for messages: "--port" (without any
// "=value") or "-p". `given` is the argument getopt_long was looking at,
// `short_option` its optopt.
std::string option_name(std::string_view given, int short_option);

// The end of every getopt_long switch of ours: -h/--help (prints the usage
// with `usage` and exits 0), -V/--version, ':' (a missing value) and
// anything else (an unknown option), each ending the program. Needs
// opterr = 0 and an option string that starts with ':' (after any '+').
[[noreturn]] void standard_option(std::string_view tool, int opt, std::string_view given,
                                  void (*usage)());

// A whole decimal integer within [min, max], or nothing: no sign tricks,
// no trailing text, no overflow.
std::optional<long> parse_integer(std::string_view text, long min, long max);

// Flushes and closes standard output. If anything written to it was lost
// (a full disk, a closed pipe), prints "TOOL: write error: REASON" and
// returns EXIT_FAILED; otherwise returns `status` unchanged. Call it on
// every exit path that printed to standard output.
int finish_output(std::string_view tool, int status);

// Prints "TOOL: write error: REASON" for standard output lost with `error`
// (0 when the reason is not known) and returns EXIT_FAILED.
int write_error(std::string_view tool, int error);

}  // namespace cli
