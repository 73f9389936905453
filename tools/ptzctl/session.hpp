// The line a host has set up and the cameras on it, each through its own
// copy of the module, and what ptzctl knows each camera and each copy to be
// doing, so that the two never drift apart and nothing is left moving.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/camera.hpp"
#include "host/line.hpp"
#include "host/module_copy.hpp"
#include "ptzctl/commands.hpp"
#include "ptzctl/module_messages.hpp"

namespace ptzctl {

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

// A camera the host stopped on its way out or before it was suspended.
struct ExitStop {
  int address = 0;
  std::string what;   // Running::words() of what it stopped
  bool ok = true;     // false when the stop could not be sent
  bool tour = false;  // the module's stop starts its recorded tour again
};

class Session {
 public:
  // `line` is null when there is no port (only info, help and wait run);
  // `module` is a copy of the module for its records and delay_usec.
  Session(vazedada::host::Line* line, const vazedada::host::ModuleCopy& module)
      : line_(line), module_(module) {}

  [[nodiscard]] bool has_line() const { return line_ != nullptr; }
  // The line, for the queries and set-position frames the kit writes
  // itself; null without a port.
  [[nodiscard]] vazedada::host::Line* line() const { return line_; }
  [[nodiscard]] int fd() const { return line_ != nullptr ? line_->fd() : -1; }
  // The camera commands go to, 0 before one is chosen.
  [[nodiscard]] int address() const { return camera_ != nullptr ? camera_->address() : 0; }
  // The module's records; never a command.
  [[nodiscard]] const EntryPoints& module() const { return module_.entry_points(); }

  // The speed every camera gets when its copy is first loaded (--speed).
  std::optional<int> first_speed;
  // How long a dome may take to answer a query (--reply-wait).
  std::chrono::milliseconds reply_wait{100};
  // Where a long command (a bus scan) shows each line as it comes; unset,
  // the lines go into its result.
  std::function<void(const std::string&)> progress;

  // Makes the camera at `address` the one commands go to, its copy of the
  // module loaded (and given first_speed) on first use. False (with
  // last_error()) when there is no line or the address or the copy is
  // refused.
  bool use(int address);

  // Calls a command entry point on the current camera, through the line's
  // lock; the module's result, or -1 with last_error() saying why. A call
  // that failed with a reason line::is_lost() takes for a port that is gone
  // (a hung-up or unplugged line) means the line has gone: line_lost() says
  // so from then on.
  template <typename... Params, typename... Args>
  int call(int (*EntryPoints::*slot)(Params...), Args... args) {
    if (camera_ == nullptr) {
      last_error_ = "no camera bound";
      return -1;
    }
    return judged(messages_.around([&] { return camera_->call(slot, args...); }));
  }
  [[nodiscard]] const std::string& last_error() const { return last_error_; }
  // Why the line went away (the system's reason), once a call found it gone.
  [[nodiscard]] const std::optional<std::string>& line_lost() const { return line_lost_; }

  // Sleeps `ms` milliseconds in short slices, through the module's
  // delay_usec; true when it slept all of it, false when interrupted()
  // ended it early.
  bool wait(int ms);
  // A wait ends early when this says so (a signal came in).
  std::function<bool()> interrupted;
  // Asked between the slices of a wait: Ctrl-Z is handled there.
  std::function<void()> between_slices;

  // Where the module's own messages go (it prints them on standard error):
  // by default "ptzctl: module: ..." on standard error.
  void on_module_message(std::function<void(const std::string&)> show) {
    messages_.show = std::move(show);
  }

  // Runs the call on the current camera and notes what it leaves it doing.
  Outcome run(const Call& call);

  // The three stops, each keeping the module's record in step with the
  // camera: a stop frame halts pan, tilt and lens alike on the camera,
  // whatever the module keeps recorded for its next frames.
  Outcome stop();
  Outcome move_stop();
  Outcome zoom_stop();

  // What each camera is still doing, by address; cameras doing nothing are
  // left out.
  [[nodiscard]] std::map<int, Running> running() const;

  // Stops every camera that ptzctl left moving, zooming, focusing or
  // working the iris, each through its own copy, the current camera last,
  // and says what it stopped. `going_on` (before a suspension) also ends
  // the zooms the module keeps recorded, so that no later movement
  // restarts them.
  std::vector<ExitStop> stop_running(bool going_on = false);

 private:
  // A movement or zoom the module has recorded and puts into its next
  // frames: the request that set it and its words.
  struct Recorded {
    int request = 0;
    std::string words;
    [[nodiscard]] bool any() const { return !words.empty(); }
  };
  // What one camera's copy of the module has recorded, and what the
  // camera is doing.
  struct CameraNotes {
    Running running;
    Recorded movement;
    Recorded zoom;
    bool tour = false;
  };

  int judged(const vazedada::host::Result<int>& done);
  CameraNotes& notes() { return notes_[camera_->address()]; }
  // Ends the recorded movement and zoom in the module's record (each with
  // its stop frame) before a frame that ends them on the camera anyway.
  bool forget_recorded();
  void note(const CommandEntry& entry);

  vazedada::host::Line* line_;
  const vazedada::host::ModuleCopy& module_;
  vazedada::host::Camera* camera_ = nullptr;
  std::string last_error_;
  std::optional<std::string> line_lost_;
  std::map<int, CameraNotes> notes_;
  ModuleMessages messages_;
};

// "ptzctl: stopped camera 1's pan right and zoom tele on exit"; `when` is
// "on exit" or "before suspending".
[[nodiscard]] std::string exit_stop_line(const ExitStop& stop, const std::string& when = "on exit");

}  // namespace ptzctl
