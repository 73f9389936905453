// What the camera desk makes of a line's failures by their errno: a port
// that is gone is reopened, a write that only failed this once is not; a
// line that cannot be opened at start is down until it can. Then the kit's
// own line, whose failures carry the errno and message the desk sees.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "line/pty.hpp"
#include "ptzd/camera_desk.hpp"
#include "ptzd/tests/desk_recorder.hpp"
#include "ptzd/tests/recording_line.hpp"

namespace ptzd_test {
namespace {

namespace fs = std::filesystem;
using ptzd::Outcome;
using Kind = ptzd::LineCommand::Kind;

// Whether every one of `cameras` was sent a full stop at or after `from`.
bool all_stopped(const std::vector<Sent>& sent, std::size_t from, const std::vector<int>& cameras) {
  for (const int address : cameras) {
    bool found = false;
    for (auto at = from; at < sent.size(); ++at) {
      found = found || sent[at].full_stop(address);
    }
    if (!found) {
      return false;
    }
  }
  return true;
}

ptzd::DriveRequest pan_right() {
  ptzd::DriveRequest request;
  request.pan = 1;
  request.tilt = 0;
  return request;
}

class DeskReopen : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path().string() + "/ptzd-reopen-XXXXXX";
    dir_ = ::mkdtemp(pattern.data());
    store_ = std::make_unique<ptzd::StateStore>(dir_, [](const std::string&) {});
  }
  void TearDown() override {
    desk_.reset();
    fs::remove_all(dir_);
  }
  ptzd::CameraDesk& start() {
    desk_ = std::make_unique<ptzd::CameraDesk>([wire = wire_] { return wire->open(wire); },
                                               "test-line", std::vector<int>{1, 2}, *store_,
                                               std::chrono::seconds(60), std::chrono::seconds(600));
    return *desk_;
  }

  std::string dir_;
  std::shared_ptr<Wire> wire_ = std::make_shared<Wire>();
  std::unique_ptr<ptzd::StateStore> store_;
  std::unique_ptr<ptzd::CameraDesk> desk_;
};

// The errno of a failed send decides: the reasons of a port that is gone
// take the line down and have it reopened; the rest fail the one command
// on a line that stays up.
TEST_F(DeskReopen, OnlyTheErrnoOfAPortThatIsGoneTakesTheLineDown) {
  struct Case {
    int error;
    bool lost;
  };
  for (const Case& test :
       {Case{EIO, true}, Case{ENXIO, true}, Case{EAGAIN, false}, Case{EINTR, false}}) {
    SCOPED_TRACE(std::strerror(test.error));
    auto& desk = start();
    DeskRecorder told;
    desk.observe(&told);
    ASSERT_TRUE(wire_->until([](const auto& sent) { return all_stopped(sent, 0, {1, 2}); }));
    wire_->unplug(test.error);
    const auto failed = desk.drive(1, pan_right());
    EXPECT_EQ(failed.kind, Outcome::line_fault);
    EXPECT_EQ(failed.message, "line test-line: write: " + std::string(std::strerror(test.error)));
    EXPECT_EQ(desk.status(1).line_up, !test.lost);
    wire_->plug_in();
    if (test.lost) {
      EXPECT_TRUE(eventually([&] { return desk.status(1).line_up; }));
      EXPECT_EQ(wire_->opened(), 2);
      EXPECT_TRUE(eventually([&] {
        return told.lines() == std::vector<bool>{false, true};
      })) << "the events' clients were not told the line went and came back";
    } else {
      EXPECT_TRUE(desk.drive(1, pan_right()));
      EXPECT_EQ(wire_->opened(), 1) << "a line that is still there was reopened";
      EXPECT_TRUE(told.lines().empty());
    }
    desk.observe(nullptr);
    desk_.reset();
    wire_ = std::make_shared<Wire>();
  }
}

// A port that cannot be opened at start is a line down from the start:
// refused commands say why, and once it opens every camera is stopped.
TEST_F(DeskReopen, ALineThatDoesNotOpenAtStartIsReopenedUntilItDoes) {
  wire_->unplug();
  auto& desk = start();
  EXPECT_EQ(wire_->opened(), 0);
  const auto status = desk.status(2);
  EXPECT_FALSE(status.line_up);
  EXPECT_EQ(status.line_fault, "test-line: no such device");
  const auto refused = desk.drive(2, pan_right());
  EXPECT_EQ(refused.kind, Outcome::line_fault);
  EXPECT_EQ(refused.message, "line test-line is down (test-line: no such device); reopening");

  wire_->plug_in();
  EXPECT_TRUE(wire_->until([](const auto& sent) {
    return all_stopped(sent, 0, {1, 2});
  })) << "no stops once the line opened";
  EXPECT_EQ(wire_->opened(), 1);
  EXPECT_TRUE(eventually([&] { return desk.status(2).line_up; }));
  EXPECT_TRUE(desk.drive(2, pan_right()));
}

// The kit's line as ptzd opens it: a failure to open keeps the kit's
// message and its errno, and a refusal on an open line (no errno) is no
// loss of it.
TEST(KitLineFailures, CarryTheirErrnoAndMessage) {
  const auto pty = line::open_pty();
  struct Case {
    const char* what;
    std::string port;
    std::string module;
    std::string named;  // what the message names
    int error;
    bool rs485 = false;
  };
  const std::vector<Case> cases = {
      {"no such port", "/nonexistent/ttyUSB9", MODULE_PATH, "/nonexistent/ttyUSB9", ENOENT},
      {"no such module", pty.path, "/nonexistent/vazedada.so",
       "cannot read module /nonexistent/vazedada.so", ENOENT},
      // A pseudo-terminal's driver has no RS-485 mode: ENOTTY from the
      // kernel, ENOSYS from qemu-arm, whichever it is (0 here) kept.
      {"no RS-485 mode", pty.path, MODULE_PATH, "no RS-485 mode", 0, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    ptzd::LineSetup setup;
    setup.cameras = {1};
    setup.rs485 = test.rs485;
    const auto opened = ptzd::open_kit_line(test.port, test.module, setup);
    ASSERT_FALSE(opened);
    const auto& error = opened.error();
    if (test.error != 0) {
      EXPECT_EQ(error.error_number, test.error);
    } else {
      EXPECT_NE(error.error_number, 0);
    }
    EXPECT_NE(error.message.find(test.named), std::string::npos) << error.message;
    EXPECT_NE(error.message.find(std::strerror(error.error_number)), std::string::npos)
        << error.message;
  }

  const auto kit = ptzd::open_kit_line(pty.path, MODULE_PATH, {1});
  ASSERT_TRUE(kit) << kit.error().message;
  const auto refused = kit->send(101, ptzd::LineCommand::full_stop());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->error_number, 0);
  EXPECT_FALSE(refused->line_lost) << refused->message;
  EXPECT_NE(refused->message.find("camera 101"), std::string::npos) << refused->message;
}

}  // namespace
}  // namespace ptzd_test
