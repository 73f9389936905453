// What the camera desk takes from the host kit and the module: a port that
// is gone is a lost line (write(2) interposed), and the speed bytes are the
// module's own.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "host/camera.hpp"
#include "host/line.hpp"
#include "line/pty.hpp"
#include "ptzd/camera_desk.hpp"
#include "ptzd/tests/camera_desk_fixture.hpp"
#include "vazedada.h"

namespace ptzd_test {
namespace {

// What a write gives when the port itself is gone (an adapter unplugged,
// a terminal hung up) is a lost line, to be reopened.
TEST(KitLine, APortThatIsGoneIsALostLine) {
  const auto pty = line::open_pty();
  const auto kit = ptzd::open_kit_line(pty.path, MODULE_PATH, {1});
  for (const int error : {EIO, ENXIO, ENODEV, EPIPE}) {
    SCOPED_TRACE(std::strerror(error));
    failing_write = error;
    const auto failed = kit->send(1, ptzd::LineCommand{Kind::stop, {}, 0, false});
    failing_write = 0;
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->line_lost) << failed->message;
  }
}

// The model's speed bytes are the module's own: each speed sent through
// the built module on a pipe and the frame read back.
TEST(MotionModel, SpeedBytesAreTheModules) {
  using vazedada::host::EntryPoints;
  auto image = vazedada::host::ModuleImage::read(MODULE_PATH);
  ASSERT_TRUE(image) << image.error().message;
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  {
    auto line = vazedada::host::Line::adopt(fds[1], "speed pipe", image.value());
    ASSERT_TRUE(line) << line.error().message;
    auto camera = line.value()->camera(1);
    ASSERT_TRUE(camera) << camera.error().message;
    for (int speed = 0; speed <= 100; ++speed) {
      SCOPED_TRACE(speed);
      ASSERT_TRUE(camera.value()->call(&EntryPoints::set_speed, speed));
      ASSERT_TRUE(camera.value()->call(&EntryPoints::set_move, PTZ_MOVE_RIGHT));
      std::uint8_t frame[7];
      ASSERT_EQ(::read(fds[0], frame, sizeof frame), 7);
      EXPECT_EQ(frame[4], ptzd::speed_byte(speed));
    }
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace ptzd_test
