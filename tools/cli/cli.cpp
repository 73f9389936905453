#include "cli/cli.hpp"

#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef VAZEDADA_VERSION
#define VAZEDADA_VERSION "unknown"
#endif

namespace cli {

void usage_error(std::string_view tool, std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s: %.*s (try '%.*s --help')\n", static_cast<int>(tool.size()),
               tool.data(), static_cast<int>(message.size()), message.data(),
               static_cast<int>(tool.size()), tool.data());
  std::exit(EXIT_USAGE);
}

void print_version(std::string_view tool) {
  std::printf("%.*s (vazedada tools) %s\n", static_cast<int>(tool.size()), tool.data(),
              VAZEDADA_VERSION);
}

std::string option_name(std::string_view given, int short_option) {
  if (given.starts_with("--") || short_option == 0) {
    return std::string(given.substr(0, given.find('=')));
  }
  // Built in place: GCC 12 at -O3 takes a literal + std::string for an
  // overlapping copy and fails the build on -Werror=restrict (a false
  // positive, GCC bug 105329); the tools build strings by appending.
  std::string name(2, '-');
  name[1] = static_cast<char>(short_option);
  return name;
}

void standard_option(std::string_view tool, int opt, std::string_view given, void (*usage)()) {
  switch (opt) {
    case 'h':
      usage();
      std::exit(finish_output(tool, EXIT_OK));
    case 'V':
      print_version(tool);
      std::exit(finish_output(tool, EXIT_OK));
    case ':':
      usage_error(tool, "option " + option_name(given, optopt) + " needs a value");
    default:
      usage_error(tool, "unknown option " + option_name(given, optopt));
  }
}

std::optional<long> parse_integer(std::string_view text, long min, long max) {
  long value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

int finish_output(std::string_view tool, int status) {
  // fflush catches most lost output; fclose catches what a device reports
  // only when the file is closed.
  errno = 0;
  const bool lost = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int flush_errno = errno;
  const bool close_failed = std::fclose(stdout) != 0;  // NOLINT(*-owning-memory): once, at the end
  if (lost || close_failed) {
    return write_error(tool, lost ? flush_errno : errno);
  }
  return status;
}

int write_error(std::string_view tool, int error) {
  std::fprintf(stderr, "%.*s: write error: %s\n", static_cast<int>(tool.size()), tool.data(),
               error != 0 ? std::strerror(error) : "output lost");
  return EXIT_FAILED;
}

}  // namespace cli
