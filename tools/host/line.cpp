#include "host/line.hpp"

#include <unistd.h>

#include <cerrno>

#include "host/camera.hpp"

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

Line::Line(std::string name, std::shared_ptr<const ModuleImage> image,
           std::unique_ptr<ModuleCopy> spare)
    : name_(std::move(name)), image_(std::move(image)), spare_(std::move(spare)) {
  spare_->entry_points().get_module_config(&config_);
  spare_->entry_points().get_module_info(&info_);
}

Result<std::unique_ptr<Line>> Line::open(const std::string& port,
                                         std::shared_ptr<const ModuleImage> image) {
  auto copy = first_copy(image);
  if (!copy) {
    return copy.error();
  }
  std::unique_ptr<Line> opened(new Line(port, std::move(image), std::move(copy.value())));
  try {
    opened->port_.emplace(port, opened->speed(), opened->char_size());
  } catch (const line::LineError& error) {
    return line_error(error.what(), error.error());
  }
  return opened;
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
  std::unique_ptr<Line> adopted(
      new Line(std::move(name), std::move(image), std::move(copy.value())));
  try {
    adopted->port_.emplace(
        fd, adopted->name_, adopted->speed(), adopted->char_size(),
        owns ? line::ExclusiveLine::Ownership::own : line::ExclusiveLine::Ownership::borrow);
  } catch (const line::LineError& error) {
    return line_error(error.what(), error.error());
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
  auto bound = camera->call(&EntryPoints::set_address, fd(), address);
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
