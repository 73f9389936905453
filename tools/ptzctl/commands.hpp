// The host's commands: one per line or word group, each one module call
// (or a wait, or the module's description), with its result in words.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "module.hpp"

namespace ptzctl {

class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ArgKind { NUMBER, ON_OFF };

// What a call gave back and what it means.
struct Outcome {
  bool has_result = true;  // false for wait, info and help
  int result = 0;
  bool ok = true;  // false for a refused or failed call
  std::string meaning;
};

class Session;

struct CommandEntry {
  std::string_view name;
  std::vector<ArgKind> args;
  std::string_view arg_names;  // "N", "N on|off"
  std::string_view help;
  std::function<Outcome(Session&, const std::vector<int>&)> run;
};

struct Call {
  const CommandEntry* entry = nullptr;
  std::vector<int> args;
  std::string text;  // as the user would write it: "aux 2 on"
};

[[nodiscard]] const std::vector<CommandEntry>& command_table();
[[nodiscard]] const CommandEntry* find_command(std::string_view name);
// Every command with its arguments, for help and for a misspelt command.
[[nodiscard]] std::string command_list();

// Splits words into calls by each command's arguments: "right wait 200 stop".
// Throws ParseError for an unknown command (its message lists them all) or a
// bad argument.
[[nodiscard]] std::vector<Call> parse_words(const std::vector<std::string>& words);
// One line of a script: "#" starts a comment, blank lines hold nothing.
[[nodiscard]] std::vector<Call> parse_line(std::string_view line);

// The link a host has set up: the module, the port and the address bound.
class Session {
 public:
  Session(const Module& module, int fd) : api_(module.api()), fd_(fd) {}

  [[nodiscard]] const EntryPoints& api() const { return api_; }
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] int address() const { return address_; }
  void set_bound_address(int address) { address_ = address; }

  // Called after a wait with its length, so a simulated camera can follow.
  std::function<void(int)> on_wait;

  Outcome run(const Call& call) { return call.entry->run(*this, call.args); }

 private:
  const EntryPoints& api_;
  int fd_;
  int address_ = 0;
};

// The module's name, version, vendor and configuration, on a few lines.
[[nodiscard]] std::string module_description(const EntryPoints& api);

}  // namespace ptzctl
