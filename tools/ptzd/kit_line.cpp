// The camera line through the host kit: the port taken for ptzd alone, a
// private module copy per camera, every call under the line's lock.
#include <cerrno>
#include <map>
#include <stdexcept>

#include "camera_line.hpp"
#include "host/camera.hpp"
#include "host/line.hpp"

namespace ptzd {
namespace {

using vazedada::host::EntryPoints;

// The reasons a write gives when the port itself is gone: an adapter
// unplugged, a pseudo-terminal's other side closed.
bool port_gone(int error_number) {
  return error_number == EIO || error_number == EPIPE || error_number == EBADF ||
         error_number == ENXIO || error_number == ENODEV;
}

class KitLine final : public CameraLine {
 public:
  explicit KitLine(std::unique_ptr<vazedada::host::Line> line) : line_(std::move(line)) {}

  std::optional<LineFailure> call(int address, LineCall what, int a, int b) override {
    const auto found = line_->camera(address);
    if (!found) {
      return LineFailure{found.error().message, false};
    }
    auto& camera = *found.value();
    const auto answer = [&]() -> vazedada::host::Result<int> {
      switch (what) {
        case LineCall::set_speed:
          return camera.call(&EntryPoints::set_speed, a);
        case LineCall::set_move:
          return camera.call(&EntryPoints::set_move, a);
        case LineCall::set_move_stop:
          return camera.call(&EntryPoints::set_move_stop);
        case LineCall::set_control:
          return camera.call(&EntryPoints::set_control, a);
        case LineCall::set_control_stop:
          return camera.call(&EntryPoints::set_control_stop);
        case LineCall::preset_move:
          return camera.call(&EntryPoints::preset_move, a);
        case LineCall::preset_input:
          return camera.call(&EntryPoints::preset_input, a);
        case LineCall::preset_clear:
          return camera.call(&EntryPoints::preset_clear, a);
        case LineCall::aux:
          return camera.call(&EntryPoints::aux, a, b);
      }
      return 0;
    }();
    if (answer) {
      return std::nullopt;
    }
    return LineFailure{answer.error().message, port_gone(answer.error().error_number)};
  }

  [[nodiscard]] const std::string& name() const override { return line_->name(); }

 private:
  std::unique_ptr<vazedada::host::Line> line_;
};

}  // namespace

std::unique_ptr<CameraLine> open_kit_line(const std::string& port, const std::string& module,
                                          const std::vector<int>& cameras) {
  auto image = vazedada::host::ModuleImage::read(module);
  if (!image) {
    throw std::runtime_error(image.error().message);
  }
  auto line = vazedada::host::Line::open(port, image.value());
  if (!line) {
    throw std::runtime_error(line.error().message);
  }
  // Every copy loaded now, so a camera's first move does not wait for it.
  for (const int address : cameras) {
    const auto camera = line.value()->camera(address);
    if (!camera) {
      throw std::runtime_error(camera.error().message);
    }
  }
  return std::make_unique<KitLine>(std::move(line.value()));
}

}  // namespace ptzd
