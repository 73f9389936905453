// One serial line and the cameras on it. Real sites chain several cameras
// on one RS-485 pair, each at its own address, all at one speed. The line
// is the one owner of the port and the one lock of every call on it; each
// camera is a private copy of the module bound to the line at its address.
//
//   auto image = ModuleImage::read("/usr/lib/vazedada.so");
//   auto line = Line::open("/dev/ttyUSB0", image.value());
//   auto camera = line.value()->camera(2);
//   auto moved = camera.value()->call(&EntryPoints::set_move, PTZ_MOVE_RIGHT);
//   if (!moved) std::cerr << "ptzctl: " << moved.error().message << '\n';
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/addresses.hpp"
#include "host/module_copy.hpp"
#include "host/replies.hpp"
#include "host/result.hpp"
#include "line/exclusive.hpp"
#include "vazedada.h"

namespace vazedada::host {

class Camera;

class Line {
 public:
  enum class Ownership {
    borrow,  // the caller closes the descriptor, after the line is gone
    own,     // the line closes it when it goes
  };

  // Opens the serial device at `port` and takes it for this line alone:
  // flock(2), which every cooperating program asks for, and TIOCEXCL, which
  // keeps out every other opener but root. When the line is taken, the
  // error names the holder: "/dev/ttyUSB0 is in use by process 1234
  // (ptzctl)". The port is set up raw from the module's configuration
  // record (word 0 the termios speed, word 1 the character size; no
  // parity, one stop bit), at `speed` instead when given (a site whose
  // cameras are set to another rate), and its previous settings are put
  // back when the line goes, whichever way the program leaves its scope.
  static Result<std::unique_ptr<Line>> open(const std::string& port,
                                            std::shared_ptr<const ModuleImage> image,
                                            std::optional<speed_t> speed = std::nullopt);

  // Adopts a descriptor that is already open: a pipe, socket or
  // pseudo-terminal. It is locked with flock(2) as open() does (refused
  // when another owner holds it), but for a pseudo-terminal's master, which
  // no other program can open; a terminal is also made exclusive and
  // set up from the record, and its settings put back. `name` is what
  // messages call the line.
  static Result<std::unique_ptr<Line>> adopt(int fd, std::string name,
                                             std::shared_ptr<const ModuleImage> image,
                                             Ownership ownership = Ownership::borrow);

  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Unloads every camera's copy (no call may still be running), then puts
  // the port's settings back, gives up the lock and closes what it owns.
  // Stops nothing: stopping cameras is the program's decision.
  ~Line();

  // The camera at `address` (1 to 100), its copy of the module loaded and
  // bound to this line on first use; later uses return the same camera.
  // Safe from any thread. Fails for an address outside 1 to 100 or when the
  // copy cannot be loaded.
  Result<Camera*> camera(int address);
  // The camera at `address` when it is loaded, else nullptr.
  [[nodiscard]] Camera* find(int address) const;
  // Every loaded camera, by address.
  [[nodiscard]] std::vector<Camera*> cameras() const;

  // Runs `work` holding the line's lock: the lock every camera's call on
  // this line takes, so nothing else is written to the line meanwhile. The
  // lock is not recursive: `work` calls the cameras' entry_points(), never
  // Camera::call() or camera().
  template <typename Work>
  decltype(auto) locked(Work&& work) {
    const std::lock_guard hold(call_lock_);
    return std::forward<Work>(work)();
  }

  // Asks the dome at `address` where it is on `axis` and waits for its
  // reply, holding the line's lock throughout: nothing else is written
  // meanwhile. The reply's data word, as the dome counts (see
  // pelco/position.hpp for degrees). A dome that does not answer within
  // its reply_wait is marked mute, and asked again only once its
  // mute_retry has passed; until then a query fails at once.
  Result<std::uint16_t> query(int address, pelco::Axis axis);
  // Sends the set-position frame for `axis` to `address`, under the lock.
  // The frame is the kit's, not the module's: the dome ends the movement
  // (or zoom) the module has recorded, so the camera's copy is told to
  // stop it first, or its next frame would start it again.
  Result<void> set_position(int address, pelco::Axis axis, std::uint16_t word);
  // Settings of the dome at `address` (defaults until set).
  void set_dome(int address, const DomeSettings& settings);
  [[nodiscard]] DomeSettings dome(int address);
  // Whether the dome at `address` was marked mute by its last query.
  [[nodiscard]] bool mute(int address);
  // What the line has heard besides the replies it was asked for.
  [[nodiscard]] ReplyCounters reply_counters();

  [[nodiscard]] int fd() const { return port_->fd(); }
  [[nodiscard]] const std::string& name() const { return name_; }
  // The module's configuration record, as the line was set up from it.
  [[nodiscard]] const ptz_module_config& config() const { return config_; }
  [[nodiscard]] const ptz_module_info& module_info() const { return info_; }
  [[nodiscard]] const std::shared_ptr<const ModuleImage>& image() const { return image_; }

 private:
  // Reads the module's records from `spare`; the port is taken after.
  Line(std::string name, std::shared_ptr<const ModuleImage> image,
       std::unique_ptr<ModuleCopy> spare);
  [[nodiscard]] speed_t speed() const { return static_cast<speed_t>(config_.termios_speed); }
  [[nodiscard]] tcflag_t char_size() const {
    return static_cast<tcflag_t>(config_.termios_char_size);
  }

  std::string name_;
  std::shared_ptr<const ModuleImage> image_;
  // The port, locked and set up; put back and given up when the line goes.
  std::optional<line::ExclusiveLine> port_;
  ptz_module_config config_{};
  ptz_module_info info_{};

  // Held for every call into any camera's copy on this line, from any
  // thread. A call blocked in write(2) on a stalled line holds it, and
  // every other camera's call waits: the line carries one frame at a time.
  std::mutex call_lock_;
  // Guards the table of cameras; loading a copy does not hold call_lock_.
  mutable std::mutex cameras_lock_;
  // The first copy, loaded to read the records and check the file; handed
  // to the first camera.
  std::unique_ptr<ModuleCopy> spare_;
  std::map<int, std::unique_ptr<Camera>> cameras_;

  // Each dome's settings and whether it answers; under call_lock_.
  struct DomeState {
    DomeSettings settings;
    bool mute = false;
    std::chrono::steady_clock::time_point ask_again;
  };
  std::map<int, DomeState> domes_;
  // Made on the first query or set-position; under call_lock_.
  std::unique_ptr<ReplyReader> replies_;
  ReplyReader& replies();
};

}  // namespace vazedada::host
