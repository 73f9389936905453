/*
 * Opens or adopts a port, hands out one camera per address, and exchanges position frames with the
 * domes directly. A line is built in two steps: the constructor reads the module's records from a
 * first copy, then the port is set up from those records. Two locks divide the state:
 * cameras_lock_ guards the camera table, call_lock_ guards the wire, the dome states and the reply
 * reader. Where both are held, cameras_lock_ is taken first. Failures come back as Error values.
 */
#include "host/line.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line/descriptor.hpp"

#include "host/camera.hpp"

namespace vazedada::host {
namespace {

// Address 0 and an empty call mark a failure of the line itself, not of one camera.
Error line_error(std::string message, int error = 0) {
  return Error{std::move(message), 0, "", 0, error};
}

Error line_error(line::Failure failure) {
  return line_error(std::move(failure.message), failure.error_number);
}

// The spare copy: it proves the file is the module and gives its records.
Result<std::unique_ptr<ModuleCopy>> first_copy(const std::shared_ptr<const ModuleImage>& image) {
  if (!image) {
    return line_error("no module to drive the line with");
  }
  return ModuleCopy::load(image);
}

}  // namespace

Line::Line(std::string name, std::shared_ptr<const ModuleImage> image,
           std::unique_ptr<ModuleCopy> spare)
    : name_(std::move(name)), image_(std::move(image)), spare_(std::move(spare)) {
  // Reads through the member, as the parameter was moved from. `spare` must not be null, and the
  // records must be filled before speed() or char_size() is used.
  spare_->entry_points().get_module_config(&config_);
  spare_->entry_points().get_module_info(&info_);
}

Result<std::unique_ptr<Line>> Line::open(const std::string& port,
                                         std::shared_ptr<const ModuleImage> image,
                                         std::optional<speed_t> speed) {
  // The module is loaded before the port is touched, so a file that is not the module leaves the
  // device alone.
  auto copy = first_copy(image);
  if (!copy) {
    return copy.error();
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<Line> opened(new Line(port, std::move(image), std::move(copy.value())));
  if (auto failed = line::attempt([&] {
        opened->port_.emplace(port, speed.value_or(opened->speed()), opened->char_size());
      })) {
    return line_error(std::move(*failed));
  }
  return opened;
}

Result<std::unique_ptr<Line>> Line::adopt(int fd, std::string name,
                                          std::shared_ptr<const ModuleImage> image,
                                          Ownership ownership) {
  const bool owns = ownership == Ownership::own;
  auto copy = first_copy(image);
  // With Ownership::own the descriptor is the line's from the moment of the call, so it is closed
  // even when no line comes of it. When both the module and the descriptor are bad, the module's
  // error is returned.
  if (!copy || fd < 0) {
    if (owns && fd >= 0) {
      ::close(fd);
    }
    return copy ? line_error(name + ": not an open descriptor", EBADF) : copy.error();
  }
  std::unique_ptr<Line> adopted(
      new Line(std::move(name), std::move(image), std::move(copy.value())));
  if (auto failed = line::attempt([&] {
        // `name` has been moved into the line by now, hence adopted->name_.
        adopted->port_.emplace(
            fd, adopted->name_, adopted->speed(), adopted->char_size(),
            owns ? line::ExclusiveLine::Ownership::own : line::ExclusiveLine::Ownership::borrow);
      })) {
    return line_error(std::move(*failed));
  }
  return adopted;
}

Line::~Line() {
  // Every copy goes before the port: none may write to a descriptor that
  // is about to be closed, and none can, once unloaded.
  cameras_.clear();
  spare_.reset();
  port_.reset();
}

Result<Camera*> Line::camera(int address) {
  if (address < FIRST_ADDRESS || address > LAST_ADDRESS) {
    return Error{"camera " + std::to_string(address) + ": no such address (the module drives " +
                     std::to_string(FIRST_ADDRESS) + " to " + std::to_string(LAST_ADDRESS) + ")",
                 address, "", 0, 0};
  }
  // Held through loading and binding, so two threads asking for the same new address get one
  // camera, not two.
  const std::lock_guard hold(cameras_lock_);
  if (auto found = cameras_.find(address); found != cameras_.end()) {
    return found->second.get();
  }
  // The first camera takes the spare, which leaves spare_ null; every later one loads a copy from
  // the image.
  std::unique_ptr<ModuleCopy> copy = std::move(spare_);
  if (!copy) {
    auto loaded = ModuleCopy::load(image_);
    if (!loaded) {
      Error error = loaded.error();
      error.message = "camera " + std::to_string(address) + ": " + error.message;
      error.address = address;
      return error;
    }
    copy = std::move(loaded.value());
  }
  auto camera = std::make_unique<Camera>(*this, address, std::move(copy));
  // Binding sends nothing; only this camera's copy hears of it.
  auto bound = camera->call(&EntryPoints::set_address, fd(), address);
  // A camera that could not be bound is dropped with its copy and never enters the table, so the
  // next request for this address starts afresh. The binding call took call_lock_ while
  // cameras_lock_ was held; code holding call_lock_ must therefore not call camera(), find() or
  // cameras(), or two threads could deadlock.
  if (!bound) {
    return bound.error();
  }
  // Taken before the move empties `camera`. The pointer stays good until the line is destroyed,
  // since no entry is removed earlier.
  Camera* const result = camera.get();
  cameras_.emplace(address, std::move(camera));
  return result;
}

Camera* Line::find(int address) const {
  const std::lock_guard hold(cameras_lock_);
  const auto found = cameras_.find(address);
  return found == cameras_.end() ? nullptr : found->second.get();
}

std::vector<Camera*> Line::cameras() const {
  const std::lock_guard hold(cameras_lock_);
  std::vector<Camera*> all;
  all.reserve(cameras_.size());
  for (const auto& [address, camera] : cameras_) {
    all.push_back(camera.get());
  }
  return all;
}

}  // namespace vazedada::host

namespace vazedada::host {
namespace {

Error dome_error(int address, std::string what, int error = 0,
                 Error::Direction direction = Error::Direction::none) {
  std::string message = "camera " + std::to_string(address) + ": " + std::move(what);
  return Error{std::move(message), address, "", 0, error, direction};
}

Error reading_error(int address, int error) {
  return dome_error(address, std::string("reading the line: ") + std::strerror(error), error,
                    Error::Direction::reading);
}

// Must be checked before an address is cast to std::uint8_t: 258 would wrap to 2 and reach another
// camera.
bool valid_address(int address) { return address >= FIRST_ADDRESS && address <= LAST_ADDRESS; }

}  // namespace

// Call with call_lock_ held. The one reader is kept for the line's life, so its counters span all
// queries.
ReplyReader& Line::replies() {
  if (!replies_) {
    replies_ = std::make_unique<ReplyReader>(fd());
  }
  return *replies_;
}

Result<std::uint16_t> Line::query(int address, pelco::Axis axis) {
  if (!valid_address(address)) {
    return dome_error(address, "no such address");
  }
  const std::lock_guard hold(call_lock_);
  DomeState& dome = domes_[address];
  const auto now = std::chrono::steady_clock::now();
  // Fails without sending anything, so a silent dome does not hold up the line for its full reply
  // wait on each query.
  if (dome.mute && now < dome.ask_again) {
    return dome_error(address, "mute (it did not answer a query)");
  }
  ReplyReader& reader = replies();
  // Clears out earlier input first, so that a late answer to a previous query is not taken for
  // this one.
  if (const int failed = reader.discard_waiting(); failed != 0) {
    return reading_error(address, failed);
  }
  const auto frame =
      pelco::position_frame(static_cast<std::uint8_t>(address), pelco::query_command(axis), 0);
  // The reader is told of the frame before any byte of it can be on the wire.
  reader.sending(frame);
  if (const int failed = line::write_all(fd(), frame); failed != 0) {
    return dome_error(address, std::string("query failed: ") + std::strerror(failed), failed,
                      Error::Direction::writing);
  }
  int read_error = 0;
  // The deadline counts from the end of the write, not from `now`, so a slow write does not
  // shorten the dome's time to answer.
  const auto word =
      reader.await(static_cast<std::uint8_t>(address), pelco::reply_command(axis),
                   std::chrono::steady_clock::now() + dome.settings.reply_wait, read_error);
  if (word) {
    dome.mute = false;
    return *word;
  }
  // A read error says nothing about the dome, so its mute state is left as it was.
  if (read_error != 0) {
    return reading_error(address, read_error);
  }
  // With a mute_retry of 5 s, a timeout at 10 s makes queries fail at once until 15 s; the next
  // one is sent, and an answer clears the mark.
  dome.mute = true;
  dome.ask_again = std::chrono::steady_clock::now() + dome.settings.mute_retry;
  return dome_error(address,
                    std::string("no answer to the ") + pelco::axis_name(axis) + " query within " +
                        std::to_string(dome.settings.reply_wait.count()) + " ms: marked mute");
}

Result<void> Line::set_position(int address, pelco::Axis axis, std::uint16_t word) {
  if (!valid_address(address)) {
    return dome_error(address, "no such address");
  }
  // Looked up before call_lock_ is taken, to keep the lock order. Without a loaded camera there is
  // no recorded movement to stop.
  Camera* const camera = find(address);
  const std::lock_guard hold(call_lock_);
  if (camera != nullptr) {
    const EntryPoints& module = camera->entry_points();
    // Cleared so that a value left by earlier code is not read as a failed write.
    errno = 0;
    const int stopped =
        axis == pelco::Axis::zoom ? module.set_control_stop() : module.set_move_stop();
    // -1 with errno untouched: nothing was recorded, so nothing was sent and
    // there is nothing to end. A failed write sets errno.
    if (stopped < 0 && errno != 0) {
      // Saved at once, as building the message may change errno.
      const int error = errno;
      return dome_error(
          address,
          std::string("stopping before the set-position frame failed: ") + std::strerror(error),
          error, Error::Direction::writing);
    }
  }
  const auto frame =
      pelco::position_frame(static_cast<std::uint8_t>(address), pelco::set_command(axis), word);
  replies().sending(frame);
  if (const int failed = line::write_all(fd(), frame); failed != 0) {
    return dome_error(
        address,
        std::string("set ") + pelco::axis_name(axis) + " position failed: " + std::strerror(failed),
        failed, Error::Direction::writing);
  }
  // Success means the frame was written; no reply is awaited.
  return {};
}

void Line::set_dome(int address, const DomeSettings& settings) {
  const std::lock_guard hold(call_lock_);
  // Leaves the mute mark and its retry time alone, so a new mute_retry counts from the next
  // timeout.
  domes_[address].settings = settings;
}

DomeSettings Line::dome(int address) {
  const std::lock_guard hold(call_lock_);
  return domes_[address].settings;
}

bool Line::mute(int address) {
  const std::lock_guard hold(call_lock_);
  // Uses find() so that asking creates no entry. The mark stays true after the retry time has
  // passed, until a query is answered.
  const auto found = domes_.find(address);
  return found != domes_.end() && found->second.mute;
}

ReplyCounters Line::reply_counters() {
  const std::lock_guard hold(call_lock_);
  return replies_ ? replies_->counters() : ReplyCounters{};
}

}  // namespace vazedada::host
