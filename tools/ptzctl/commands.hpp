// The host's commands: one per line or word group, each one module call
// (or a wait, or the module's description), with its result in words.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/camera.hpp"
#include "host/line.hpp"
#include "host/module_copy.hpp"

namespace ptzctl {

using EntryPoints = vazedada::host::EntryPoints;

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

// The line a host has set up and the cameras on it, each through its own
// copy of the module; one of them is the camera commands go to.
class Session {
 public:
  // `line` is null when there is no port (only info, help and wait run);
  // `module` is a copy of the module for its records and delay_usec.
  Session(vazedada::host::Line* line, const vazedada::host::ModuleCopy& module)
      : line_(line), module_(module) {}

  [[nodiscard]] bool has_line() const { return line_ != nullptr; }
  [[nodiscard]] int fd() const { return line_ != nullptr ? line_->fd() : -1; }
  // The camera commands go to, 0 before one is chosen.
  [[nodiscard]] int address() const { return camera_ != nullptr ? camera_->address() : 0; }
  // The module's records and delay_usec; never a command.
  [[nodiscard]] const EntryPoints& module() const { return module_.entry_points(); }

  // The speed every camera gets when its copy is first loaded (--speed).
  std::optional<int> first_speed;

  // Makes the camera at `address` the one commands go to, its copy of the
  // module loaded (and given first_speed) on first use. False (with last_error()) when there is no
  // line or the address or the copy is refused.
  bool use(int address);

  // Calls a command entry point on the current camera, through the line's
  // lock; the module's result, or -1 with last_error() saying why.
  template <typename... Params, typename... Args>
  int call(int (*EntryPoints::*slot)(Params...), Args... args) {
    if (camera_ == nullptr) {
      last_error_ = "no camera bound";
      return -1;
    }
    auto done = camera_->call(slot, args...);
    if (done) {
      last_error_.clear();
      return done.value();
    }
    last_error_ = done.error().message;
    return done.error().result;
  }
  [[nodiscard]] const std::string& last_error() const { return last_error_; }

  // Called after a wait with its length, so a simulated camera can follow.
  std::function<void(int)> on_wait;
  // A wait ends early when this says so (a signal came in); it is asked
  // between short slices of the wait.
  std::function<bool()> interrupted;

  // Runs the call on the current camera and notes what it leaves it doing.
  Outcome run(const Call& call);

  // What each camera is still doing, by address; cameras doing nothing are
  // left out.
  [[nodiscard]] std::map<int, Running> running() const;

  // Stops every camera that ptzctl left moving or zooming, each through its
  // own copy, and says what it stopped.
  std::vector<ExitStop> stop_running();

 private:
  // What one camera's copy of the module has recorded, which it puts in
  // later frames, and what the camera is doing.
  struct CameraNotes {
    Running running;
    std::string recorded_movement;
    std::string recorded_zoom;
  };

  vazedada::host::Line* line_;
  const vazedada::host::ModuleCopy& module_;
  vazedada::host::Camera* camera_ = nullptr;
  std::string last_error_;
  std::map<int, CameraNotes> notes_;
};

// "ptzctl: stopped camera 1's pan right and zoom tele on exit"
[[nodiscard]] std::string exit_stop_line(const ExitStop& stop);

// The module's name, version, vendor and configuration, on a few lines.
[[nodiscard]] std::string module_description(const EntryPoints& module);

}  // namespace ptzctl
