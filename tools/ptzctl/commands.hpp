// The host's commands: one per line or word group, each one module call
// (or a wait, or the module's description), with its result in words.
#pragma once

#include <functional>
#include <map>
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

// NUMBER is any whole number (the module judges it); MILLISECONDS is a
// wait's length, 0 to an hour, checked here.
enum class ArgKind { NUMBER, ON_OFF, MILLISECONDS };

inline constexpr int MAX_WAIT_MS = 3600000;

// What a command that went through leaves the camera doing, so the host
// knows what is still running when it leaves.
enum class Effect {
  NONE,
  MOVES,       // a pan/tilt movement, until a stop
  ZOOMS,       // the zoom, until a stop
  FOCUSES,     // the focus, until a stop-all
  IRIS,        // the iris, until a stop-all
  STOPS_ALL,   // stop: movement and lens
  STOPS_MOVE,  // move-stop
  STOPS_ZOOM,  // zoom-stop
  TAKES_OVER,  // preset-go, tour, scan: the camera leaves what it was doing
};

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
  Effect effect = Effect::NONE;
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

// What one camera was last told to keep doing; empty parts are still.
struct Running {
  std::string movement;  // "pan right"
  std::string zoom;      // "zoom tele"
  std::string focus;
  std::string iris;

  [[nodiscard]] bool any() const {
    return !movement.empty() || !zoom.empty() || !focus.empty() || !iris.empty();
  }
  // "pan right and zoom tele"
  [[nodiscard]] std::string words() const;
};

// A camera the host stopped on its way out.
struct ExitStop {
  int address = 0;
  std::string what;  // Running::words() of what it stopped
  bool ok = true;    // false when the stop could not be sent
};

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
  // A wait ends early when this says so (a signal came in); it is asked
  // between short slices of the wait.
  std::function<bool()> interrupted;

  // Runs the call and notes what it leaves the bound camera doing.
  Outcome run(const Call& call);

  // What each camera ptzctl has driven is still doing, by address.
  // Stops every camera that ptzctl left moving or zooming (binding each in
  // turn, the one bound last at the end) and says what it stopped.
  std::vector<ExitStop> stop_running();

 private:
  const EntryPoints& api_;
  int fd_;
  int address_ = 0;
  std::map<int, Running> running_;
  // What the module has recorded, which it puts in later frames.
  std::string recorded_movement_;
  std::string recorded_zoom_;
};

// "ptzctl: stopped camera 1's pan right and zoom tele on exit"
[[nodiscard]] std::string exit_stop_line(const ExitStop& stop);

// The module's name, version, vendor and configuration, on a few lines.
[[nodiscard]] std::string module_description(const EntryPoints& api);

}  // namespace ptzctl
