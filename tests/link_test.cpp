// Binding the link, choosing the speed, and how a frame goes on the wire.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ostream>
#include <string>

#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

using LinkTest = ModuleTest;

TEST_F(LinkTest, FrameGoesOutWholeOneBytePerWrite) {
  bind();
  watch_writes(port.fd());
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  EXPECT_EQ(hex(port.take_bytes()), "FF 01 00 04 24 24 4D");
  const auto writes = watched_writes();
  ASSERT_EQ(writes.size(), 7U);
  for (const WriteCall& call : writes) {
    EXPECT_EQ(call.length, 1U);
  }
}

TEST_F(LinkTest, ChecksumWrapsAndAddressGoesOut) {
  ASSERT_EQ(module->set_address(port.fd(), 100), 0);
  ASSERT_EQ(module->preset_move(255), 255);
  EXPECT_EQ(hex(port.take_bytes()), "FF 64 00 07 00 FF 6A");
}

struct AddressBinding {
  int fd;  // PORT: the test's port
  int address;
};
constexpr int PORT = -100;

std::ostream& operator<<(std::ostream& out, const AddressBinding& b) {
  return out << "fd " << (b.fd == PORT ? std::string("port") : std::to_string(b.fd)) << " address "
             << b.address;
}

class RefusedBinding : public ModuleTest, public ::testing::WithParamInterface<AddressBinding> {};

TEST_P(RefusedBinding, ChangesNothing) {
  const AddressBinding binding = GetParam();
  const int fd = binding.fd == PORT ? port.fd() : binding.fd;
  // Unbound, a refused binding leaves the module unbound.
  EXPECT_EQ(module->set_address(fd, binding.address), -1);
  EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), -1);
  EXPECT_TRUE(port.take_bytes().empty());
  // Bound, a refused binding keeps the earlier one.
  ASSERT_EQ(module->set_address(port.fd(), 7), 0);
  EXPECT_EQ(module->set_address(fd, binding.address), -1);
  EXPECT_EQ(module->preset_move(3), 3);
  EXPECT_EQ(port.take_commands(7), (Commands{{0x00, 0x07, 0x00, 0x03}}));
}

INSTANTIATE_TEST_SUITE_P(Addresses, RefusedBinding,
                         ::testing::Values(AddressBinding{PORT, 0}, AddressBinding{PORT, 101},
                                           AddressBinding{PORT, -5}, AddressBinding{PORT, INT_MIN},
                                           AddressBinding{PORT, INT_MAX}, AddressBinding{-1, 5},
                                           AddressBinding{INT_MIN, 1}));

TEST_F(LinkTest, AcceptsAddressesOneToHundred) {
  for (const int address : {1, 100, 55}) {
    ASSERT_EQ(module->set_address(port.fd(), address), 0);
    EXPECT_EQ(module->preset_move(1), 1);
    EXPECT_EQ(port.take_commands(static_cast<std::uint8_t>(address)).size(), 1U);
  }
}

// A host that closed its standard input gets its serial port as
// descriptor 0; the camera must still be driven through it.
TEST_F(LinkTest, DescriptorZeroIsAPort) {
  const int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  ASSERT_EQ(dup2(port.fd(), STDIN_FILENO), STDIN_FILENO);
  EXPECT_EQ(module->set_address(0, 1), 0);
  EXPECT_EQ(module->set_move(PTZ_MOVE_UP), 0);
  EXPECT_EQ(module->preset_input(9), 9);
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  EXPECT_EQ(port.take_commands(), (Commands{{0x00, 0x08, 0x06, 0x06}, {0x00, 0x03, 0x00, 0x09}}));
}

TEST_F(LinkTest, RebindKeepsSpeedAndWhatTheCameraWasDoing) {
  bind();
  ASSERT_EQ(module->set_control(PTZ_ZOOM_TELE), 0);
  Port second;
  ASSERT_EQ(module->set_address(second.fd(), 2), 0);
  EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  EXPECT_EQ(second.take_commands(2), (Commands{{0x00, 0x24, 0x24, 0x24}}));
  EXPECT_EQ(port.take_commands().size(), 1U);  // only the zoom, before the rebind
}

struct SpeedCase {
  int speed;
  std::uint8_t code;
};

std::ostream& operator<<(std::ostream& out, const SpeedCase& c) {
  return out << "speed " << c.speed << " -> " << static_cast<int>(c.code);
}

class SpeedTable : public ModuleTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTable, SetsTheCodeOfLaterFrames) {
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  EXPECT_EQ(module->set_speed(GetParam().speed), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_DOWN), 0);
  const std::uint8_t code = GetParam().code;
  EXPECT_EQ(port.take_commands(), (Commands{{0x00, 0x10, code, code}}));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SpeedTable,
    ::testing::Values(SpeedCase{0, 0x06}, SpeedCase{1, 0x06}, SpeedCase{10, 0x06},
                      SpeedCase{11, 0x0C}, SpeedCase{20, 0x0C}, SpeedCase{21, 0x12},
                      SpeedCase{30, 0x12}, SpeedCase{31, 0x18}, SpeedCase{40, 0x18},
                      SpeedCase{41, 0x1E}, SpeedCase{50, 0x1E}, SpeedCase{51, 0x24},
                      SpeedCase{60, 0x24}, SpeedCase{61, 0x2A}, SpeedCase{70, 0x2A},
                      SpeedCase{71, 0x30}, SpeedCase{80, 0x30}, SpeedCase{81, 0x36},
                      SpeedCase{90, 0x36}, SpeedCase{91, 0x3F}, SpeedCase{100, 0x3F}));

TEST_F(LinkTest, SpeedDefaultsToSixAndRefusalsKeepThePreviousCode) {
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  EXPECT_EQ(port.take_commands(), (Commands{{0x00, 0x04, 0x06, 0x06}}));
  ASSERT_EQ(module->set_speed(75), 0);
  for (const int refused : {101, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(module->set_speed(refused), -1) << refused;
  }
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  EXPECT_EQ(port.take_commands(), (Commands{{0x00, 0x04, 0x30, 0x30}}));
}

TEST_F(LinkTest, SettingUpSendsNothing) {
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  ASSERT_EQ(module->set_speed(40), 0);
  ASSERT_EQ(module->set_address(port.fd(), 2), 0);
  EXPECT_TRUE(port.take_bytes().empty());
}

TEST_F(LinkTest, MovementAndLensNeedABoundLink) {
  ASSERT_EQ(module->set_speed(50), 0);  // the speed alone binds nothing
  EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), -1);
  EXPECT_EQ(module->set_move(0), -1);
  EXPECT_EQ(module->set_move(PTZ_TOUR_STOP), -1);
  EXPECT_EQ(module->set_move_stop(), -1);
  EXPECT_EQ(module->set_control(PTZ_ZOOM_TELE), -1);
  EXPECT_EQ(module->set_control(0), -1);
  EXPECT_EQ(module->set_control_stop(), -1);
  // Nothing was recorded either: once bound, there is nothing to stop.
  bind();
  EXPECT_EQ(module->set_move_stop(), -1);
  EXPECT_EQ(module->set_control_stop(), -1);
  EXPECT_TRUE(port.take_bytes().empty());
}

// Failed writes at each byte of every kind of frame are in the fault
// matrix; these are the ways a write can go wrong without failing.
class FailingByte : public ModuleTest, public ::testing::WithParamInterface<int> {};

// Signals arriving one after another during a write do not cut the frame:
// the byte is written again, silently, as often as it takes.
TEST_P(FailingByte, InterruptedWriteIsRepeated) {
  const int failing_byte = GetParam();
  bind();
  watch_writes(port.fd());
  fail_writes_after(failing_byte, EINTR, 2);
  CapturedStderr stderr_text;
  EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  EXPECT_EQ(stderr_text.text(), "");
  EXPECT_EQ(hex(port.take_bytes()), "FF 01 00 04 24 24 4D");
  EXPECT_EQ(watched_writes().size(), 9U);
}

// A write that reports 0 bytes taken is not an error: the frame goes on with
// the next byte, and that byte is lost on the wire.
TEST_P(FailingByte, WriteTakingNothingCountsAsDone) {
  const int failing_byte = GetParam();
  bind();
  watch_writes(port.fd());
  fail_writes_after(failing_byte, WRITE_TAKES_NOTHING);
  CapturedStderr stderr_text;
  EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  EXPECT_EQ(stderr_text.text(), "");
  Bytes expected{0xFF, 0x01, 0x00, 0x04, 0x24, 0x24, 0x4D};
  expected.erase(expected.begin() + failing_byte);
  EXPECT_EQ(hex(port.take_bytes()), hex(expected));
  EXPECT_EQ(watched_writes().size(), 7U);
}

INSTANTIATE_TEST_SUITE_P(EachByte, FailingByte, ::testing::Range(0, 7));

TEST_F(LinkTest, NoPortMeansNoSuccessAndNoMessage) {
  CapturedStderr stderr_text;
  EXPECT_EQ(module->preset_move(5), -1);
  EXPECT_EQ(module->aux(0, 1), -1);
  EXPECT_EQ(module->autoscan(), -1);
  EXPECT_EQ(stderr_text.text(), "");
}

// Through a pseudo-terminal set up raw, as a host configures the camera
// line, every byte value arrives as written.
TEST(LinkOverPseudoTerminal, BytesArriveUnchanged) {
  const SyscallFaultScope faults;
  const LoadedModule module;
  Port tty(Port::Kind::pseudo_terminal);
  ASSERT_EQ(module->set_address(tty.fd(), 0x0D), 0);
  // Carriage return, line feed, XON, XOFF, and the sync value as data.
  EXPECT_EQ(module->preset_move(0x0A), 0x0A);
  EXPECT_EQ(module->preset_input(0x11), 0x11);
  EXPECT_EQ(module->preset_clear(0x13), 0x13);
  EXPECT_EQ(module->preset_move(0xFF), 0xFF);
  tty.wait_for_bytes(4 * 7);
  EXPECT_EQ(tty.take_commands(0x0D), (Commands{{0x00, 0x07, 0x00, 0x0A},
                                               {0x00, 0x03, 0x00, 0x11},
                                               {0x00, 0x05, 0x00, 0x13},
                                               {0x00, 0x07, 0x00, 0xFF}}));
}

}  // namespace
}  // namespace vazedada::testing
