// The host's commands: one per line or word group, each one module call
// (or a wait, or the module's description), with its result in words.
// Every value a command takes is checked here, before anything is sent.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/entry_points.hpp"

namespace ptzctl {

using EntryPoints = vazedada::host::EntryPoints;

class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int MAX_WAIT_MS = 3600000;

// One value a command takes: a whole number within [min, max], or on/off.
struct Argument {
  std::string_view name;  // "N", "MS", "on|off"
  long min = 0;
  long max = 0;
  std::string_view what;  // "a preset": the message says "is not a preset from 0 to 255"
  bool on_off = false;
  // Decimal places the value takes: 2 reads "123.45" as 12345, and min and
  // max are counted in hundredths too.
  int decimals = 0;
  // Left out when the next word is no number (commands never begin with
  // a digit).
  bool optional = false;
  // "N-M" or "N", given as two values, first and last; left out, min-max.
  bool range = false;
};

// What a command that went through leaves the camera doing, so the host
// knows what is still running and what the module keeps recorded.
enum class Effect {
  NONE,
  MOVES,       // a pan/tilt movement, until a stop
  ZOOMS,       // the zoom, until a stop
  FOCUSES,     // the focus, until a stop-all; its frame ends pan and zoom
  IRIS,        // the iris, until a stop-all; likewise
  STOPS,       // stop, move-stop, zoom-stop: the session keeps the record
  TAKES_OVER,  // preset-go, scan, goto: the camera leaves what it was doing
  TOUR,        // tour: as TAKES_OVER, and the module's stop restarts it
  TOUR_STOP,   // tour-stop
  QUIT,        // quit: no more commands
};

// What a call gave back and what it means.
struct Outcome {
  bool has_result = true;  // false for wait, info, help and notes
  int result = 0;
  bool ok = true;  // false for a refused or failed call
  std::string meaning;
  // A dome that did not answer a query: a failure of its own exit status.
  bool unanswered = false;
};

class Session;

struct CommandEntry {
  std::string_view name;
  std::vector<Argument> args;
  std::string_view help;
  std::function<Outcome(Session&, const std::vector<int>&)> run;
  Effect effect = Effect::NONE;
  int request = 0;  // the module's request code of a movement or a lens command
};

struct Call {
  const CommandEntry* entry = nullptr;
  std::vector<int> args;  // a range is two; an optional value left out, none
  std::string text;       // as the user would write it: "aux 2 on"
};

[[nodiscard]] const std::vector<CommandEntry>& command_table();
// A command by name; "exit" and "q" are quit's other names.
[[nodiscard]] const CommandEntry* find_command(std::string_view name);
// "N on|off"
[[nodiscard]] std::string arg_names(const CommandEntry& entry);
// Every command with its arguments, for help and for a misspelt command.
[[nodiscard]] std::string command_list();

// Splits words into calls by each command's arguments: "right wait 200 stop".
// Throws ParseError for an unknown command (its message lists them all) or a
// bad or out-of-range argument.
[[nodiscard]] std::vector<Call> parse_words(const std::vector<std::string>& words);
// One line of a script: "#" starts a comment, blank lines hold nothing.
[[nodiscard]] std::vector<Call> parse_line(std::string_view line);

// The result the module gives for a movement that went out: 1 for right
// and up, 0 for every other direction.
[[nodiscard]] int move_success(int request);

// A call whose success is one known value. -1 is the module's refusal or
// failure for every call, whatever the value asked for.
[[nodiscard]] Outcome expect(int result, int success, std::string done, std::string refused);

}  // namespace ptzctl
