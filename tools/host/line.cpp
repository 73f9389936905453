#include "host/line.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/camera.hpp"
#include "serial.hpp"

namespace vazedada::host {
namespace {

Error line_error(std::string message, int error = 0) {
  return Error{std::move(message), 0, "", 0, error};
}

// The spare copy: it proves the file is the module and gives its records.
Result<std::unique_ptr<ModuleCopy>> first_copy(const std::shared_ptr<const ModuleImage>& image) {
  if (!image) {
    return line_error("no module to drive the line with");
  }
  return ModuleCopy::load(image);
}

}  // namespace

Line::Line(int fd, std::string name, std::shared_ptr<const ModuleImage> image, bool owns)
    : fd_(fd), name_(std::move(name)), image_(std::move(image)), owns_(owns) {}

Result<std::unique_ptr<Line>> Line::open(const std::string& port,
                                         std::shared_ptr<const ModuleImage> image,
                                         std::optional<speed_t> speed) {
  auto copy = first_copy(image);
  if (!copy) {
    return copy.error();
  }
  int fd = -1;
  try {
    fd = pelco::open_device(port);
  } catch (const pelco::LineError& error) {
    const int reason = errno;
    if (reason == EBUSY) {
      const std::string holders = pelco::holders_of(port);
      return line_error(port + " is in use" +
                            (holders.empty() ? " (opened for exclusive use)" : " by " + holders),
                        EBUSY);
    }
    return line_error(error.what(), reason);
  }
  std::unique_ptr<Line> line(new Line(fd, port, std::move(image), true));
  line->spare_ = std::move(copy.value());
  line->speed_ = speed;
  if (auto taken = line->take(true); !taken) {
    return taken.error();
  }
  return line;
}

Result<std::unique_ptr<Line>> Line::adopt(int fd, std::string name,
                                          std::shared_ptr<const ModuleImage> image,
                                          Ownership ownership) {
  const bool owns = ownership == Ownership::own;
  auto copy = first_copy(image);
  if (!copy || fd < 0) {
    if (owns && fd >= 0) {
      ::close(fd);
    }
    return copy ? line_error(name + ": not an open descriptor", EBADF) : copy.error();
  }
  std::unique_ptr<Line> line(new Line(fd, std::move(name), std::move(image), owns));
  line->spare_ = std::move(copy.value());
  if (auto taken = line->take(::isatty(fd) != 0); !taken) {
    return taken.error();
  }
  return line;
}

Status Line::take(bool device) {
  spare_->entry_points().get_module_config(&config_);
  spare_->entry_points().get_module_info(&info_);
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) {
      return line_error("cannot lock " + name_ + ": " + std::strerror(error), error);
    }
    std::string holders = pelco::holders_of(name_);
    if (holders.empty()) {
      holders = pelco::holders_of("/proc/self/fd/" + std::to_string(fd_));
    }
    return line_error(
        name_ + " is in use" +
            (holders.empty() ? " (another program holds its lock)" : " by " + holders),
        error);
  }
  locked_ = true;
  if (!device) {
    return {};
  }
  if (::tcgetattr(fd_, &saved_) != 0) {
    const int error = errno;
    return line_error("cannot read the settings of " + name_ + ": " + std::strerror(error), error);
  }
  restore_ = true;
  // Root may still open it; the lock above keeps out every program that
  // asks for it.
  exclusive_ = ::ioctl(fd_, TIOCEXCL) == 0;
  try {
    pelco::configure_raw(fd_, speed_.value_or(static_cast<speed_t>(config_.termios_speed)),
                         static_cast<tcflag_t>(config_.termios_char_size));
  } catch (const pelco::LineError& error) {
    return line_error(name_ + ": " + error.what(), errno);
  }
  return {};
}

Line::~Line() {
  // Every copy goes before the port: none may write to a descriptor that
  // is about to be closed, and none can, once unloaded.
  cameras_.clear();
  spare_.reset();
  if (restore_) {
    // What the line was set to before; a line that has gone takes none.
    static_cast<void>(::tcsetattr(fd_, TCSANOW, &saved_));
  }
  if (exclusive_) {
    static_cast<void>(::ioctl(fd_, TIOCNXCL));
  }
  if (locked_) {
    static_cast<void>(::flock(fd_, LOCK_UN));
  }
  if (owns_) {
    ::close(fd_);
  }
}

Result<Camera*> Line::camera(int address) {
  if (address < FIRST_ADDRESS || address > LAST_ADDRESS) {
    return Error{"camera " + std::to_string(address) + ": no such address (the module drives " +
                     std::to_string(FIRST_ADDRESS) + " to " + std::to_string(LAST_ADDRESS) + ")",
                 address, "", 0, 0};
  }
  const std::lock_guard hold(cameras_lock_);
  if (auto found = cameras_.find(address); found != cameras_.end()) {
    return found->second.get();
  }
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
  auto bound = camera->call(&EntryPoints::set_address, fd_, address);
  if (!bound) {
    return bound.error();
  }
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
