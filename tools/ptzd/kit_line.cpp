// The camera line through the host kit: the port taken for ptzd alone, a
// private module copy per camera, and ptzd's commands turned into the
// module's calls. Only the line writer calls in, one command at a time.
#include <map>
#include <set>
#include <utility>

#include "host/camera.hpp"
#include "host/line.hpp"
#include "line/error.hpp"
#include "pelco/position.hpp"
#include "ptzd/camera_line.hpp"
#include "vazedada.h"

namespace ptzd {
namespace {

using vazedada::host::EntryPoints;

int move_bits(const Drive& drive) {
  int bits = 0;
  bits |= drive.pan > 0 ? PTZ_MOVE_RIGHT : drive.pan < 0 ? PTZ_MOVE_LEFT : 0;
  bits |= drive.tilt > 0 ? PTZ_MOVE_UP : drive.tilt < 0 ? PTZ_MOVE_DOWN : 0;
  return bits;
}

int lens_bits(const Drive& drive) {
  int bits = 0;
  bits |= drive.zoom > 0 ? PTZ_ZOOM_TELE : drive.zoom < 0 ? PTZ_ZOOM_WIDE : 0;
  bits |= drive.focus > 0 ? PTZ_FOCUS_FAR : drive.focus < 0 ? PTZ_FOCUS_NEAR : 0;
  bits |= drive.iris > 0 ? PTZ_IRIS_OPEN : drive.iris < 0 ? PTZ_IRIS_CLOSE : 0;
  return bits;
}

class KitLine final : public CameraLine {
 public:
  explicit KitLine(std::unique_ptr<vazedada::host::Line> line) : line_(std::move(line)) {}

  std::optional<LineFailure> send(int address, const LineCommand& command) override {
    const auto found = line_->camera(address);
    if (!found) {
      return LineFailure{found.error().message, found.error().error_number};
    }
    auto& camera = *found.value();
    std::optional<LineFailure> failed;
    const auto run = [&](auto slot, auto... args) {
      if (failed) {
        return;
      }
      const auto answer = camera.call(slot, args...);
      if (!answer) {
        failed = LineFailure{answer.error().message, answer.error().error_number};
      }
    };
    switch (command.kind) {
      case LineCommand::Kind::drive:
      case LineCommand::Kind::stop:
        drive(address, command.drive, command.kind == LineCommand::Kind::stop, run);
        break;
      case LineCommand::Kind::preset_go:
        run(&EntryPoints::preset_move, command.number);
        break;
      case LineCommand::Kind::preset_store:
        run(&EntryPoints::preset_input, command.number);
        break;
      case LineCommand::Kind::preset_clear:
        run(&EntryPoints::preset_clear, command.number);
        break;
      case LineCommand::Kind::aux:
        run(&EntryPoints::aux, command.number - 1, command.on ? 1 : 0);
        break;
      case LineCommand::Kind::position:
        failed = set_position(address, command.target);
        break;
      case LineCommand::Kind::query:
        break;  // asked through query()
    }
    if (command.kind == LineCommand::Kind::drive || command.kind == LineCommand::Kind::stop) {
      if (failed) {
        // Part of it may have gone out: the next drive starts from a stop.
        told_.erase(address);
        uncertain_.insert(address);
      } else {
        told_[address] = command.drive;
        uncertain_.erase(address);
      }
    }
    return failed;
  }

  std::optional<LineFailure> query(int address, DomeReading& reading) override {
    reading = {};
    const auto conventions = line_->dome(address).conventions;
    std::uint16_t words[3] = {};
    const pelco::Axis axes[3] = {pelco::Axis::pan, pelco::Axis::tilt, pelco::Axis::zoom};
    for (int at = 0; at < 3; ++at) {
      const auto word = line_->query(address, axes[at]);
      if (!word) {
        const int error = word.error().error_number;
        if (error == 0) {
          return std::nullopt;  // mute: no failure of the line
        }
        return LineFailure{word.error().message, error};
      }
      words[at] = word.value();
    }
    reading.answered = true;
    reading.position.pan = pelco::pan_degrees(words[0]);
    reading.position.tilt = pelco::tilt_degrees(words[1], conventions);
    reading.position.zoom = pelco::zoom_fraction(words[2], conventions) * pelco::LENS_MAX;
    return std::nullopt;
  }

  [[nodiscard]] bool reads() const override { return true; }

  [[nodiscard]] const std::string& name() const override { return line_->name(); }

 private:
  // The set-position frames, pan, then tilt, then zoom. Each ends what the
  // module's copy was told of its axes (the kit clears its record), so the
  // next drive is sent whole.
  std::optional<LineFailure> set_position(int address, const PositionTarget& target) {
    const auto conventions = line_->dome(address).conventions;
    const auto send = [&](pelco::Axis axis, std::uint16_t word) -> std::optional<LineFailure> {
      const auto sent = line_->set_position(address, axis, word);
      if (!sent) {
        return LineFailure{sent.error().message, sent.error().error_number};
      }
      return std::nullopt;
    };
    // The kit ends the module's record of one group only, with a stop frame
    // that halts the other on the camera too: the next drive starts from a
    // stop of everything.
    told_.erase(address);
    uncertain_.insert(address);
    if (target.pan) {
      if (auto failed = send(pelco::Axis::pan, pelco::pan_word(*target.pan))) {
        return failed;
      }
    }
    if (target.tilt) {
      if (auto failed = send(pelco::Axis::tilt, pelco::tilt_word(-*target.tilt, conventions))) {
        return failed;
      }
    }
    if (target.zoom) {
      const double fraction = static_cast<double>(*target.zoom) / 65535.0;
      if (auto failed = send(pelco::Axis::zoom, pelco::zoom_word(fraction, conventions))) {
        return failed;
      }
    }
    return std::nullopt;
  }

  // Takes the camera from what its module copy was last told to `next`.
  template <typename Run>
  void drive(int address, const Drive& next, bool stop_first, const Run& run) {
    const Drive current = told_[address];
    // Pelco D has no stop for one axis alone: ending any motion is the stop
    // frame, then whatever goes on is sent again.
    const bool ends = stop_first || uncertain_.contains(address) ||
                      (current.pan_tilt() && !next.pan_tilt()) ||
                      (current.zoom != 0 && next.zoom == 0) ||
                      (current.focus != 0 && current.focus != next.focus) ||
                      (current.iris != 0 && current.iris != next.iris);
    // The module's record of the zoom, which every movement frame carries.
    int recorded_zoom = current.zoom;
    if (ends) {
      run(&EntryPoints::set_move, PTZ_STOP);
      if (current.zoom != 0 && next.zoom == 0) {
        run(&EntryPoints::set_control_stop);
        recorded_zoom = 0;
      }
    }
    if (next.focus != 0 || next.iris != 0) {
      if (ends || next.focus != current.focus || next.iris != current.iris) {
        run(&EntryPoints::set_control, lens_bits(next));
      }
      return;
    }
    const bool move_changed =
        next.pan_tilt() && (ends || next.pan != current.pan || next.tilt != current.tilt ||
                            next.speed != current.speed);
    // A zoom frame carries the recorded movement, so the zoom goes first
    // and the movement frame after it carries both.
    if (next.zoom != 0 && (next.zoom != recorded_zoom || (ends && !move_changed))) {
      run(&EntryPoints::set_control, lens_bits(next));
    }
    if (move_changed) {
      run(&EntryPoints::set_speed, next.speed);
      run(&EntryPoints::set_move, move_bits(next));
    }
  }

  std::unique_ptr<vazedada::host::Line> line_;
  std::map<int, Drive> told_;  // what each module copy was last told
  std::set<int> uncertain_;    // a drive failed part way
};

}  // namespace

OpenedLine open_kit_line(const std::string& port, const std::string& module,
                         const LineSetup& setup) {
  auto image = vazedada::host::ModuleImage::read(module);
  if (!image) {
    return image.error();
  }
  auto line = vazedada::host::Line::open(port, image.value());
  if (!line) {
    return line.error();
  }
  if (setup.rs485) {
    if (auto failed = line::attempt(
            [&] { line::enable_rs485(line.value()->fd(), port, setup.rs485_delays); })) {
      return vazedada::host::Error{std::move(failed->message), 0, "", 0, failed->error_number};
    }
  }
  for (const auto& [address, settings] : setup.domes) {
    line.value()->set_dome(address, settings);
  }
  // Every copy loaded now, so a camera's first move does not wait for it.
  for (const int address : setup.cameras) {
    const auto camera = line.value()->camera(address);
    if (!camera) {
      return camera.error();
    }
  }
  return std::make_unique<KitLine>(std::move(line.value()));
}

}  // namespace ptzd
