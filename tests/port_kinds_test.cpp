// The descriptors hosts really hand the module: ports opened O_NONBLOCK,
// pseudo-terminals, sockets to a network serial server, lines whose far end
// goes away; and what the host learns when a frame fails.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

using namespace std::chrono_literals;

using Kind = Port::Kind;

constexpr Kind KINDS[] = {Kind::pipe, Kind::pseudo_terminal, Kind::socket};

// What reached the camera once `count` bytes have arrived (a
// pseudo-terminal hands them over asynchronously).
Bytes received(Port& port, std::size_t count) {
  port.wait_for_bytes(count);
  return port.take_bytes();
}

// A camera that reads its line only while the module waits for room on
// it, so the output buffer fills up again and again whatever the speed of
// the machine, and the module must wait each time without cutting a frame.
class NonBlockingPort : public ::testing::TestWithParam<Kind> {
 protected:
  SyscallFaultScope faults;
  LoadedModule module;
  Port port{GetParam()};
};

TEST_P(NonBlockingPort, SlowCameraGetsThousandsOfFramesWhole) {
  constexpr std::size_t LEAST_FRAMES = 2000;
  constexpr std::size_t MOST_FRAMES = 30000;
  constexpr std::size_t LEAST_WAITS = 3;
  port.shrink_buffer();
  port.make_nonblocking();
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  watch_writes(port.fd());

  std::atomic<bool> writing{true};
  ReceivedFrames camera(1);
  std::thread reader([&] {
    while (writing.load()) {
      if (watched_poll_waiting()) {
        camera.receive(port.take_bytes());
      }
      std::this_thread::sleep_for(100us);
    }
  });
  CapturedStderr stderr_text;
  std::size_t frames = 0;
  std::size_t failures = 0;
  while (frames < LEAST_FRAMES || (watched_polls() < LEAST_WAITS && frames < MOST_FRAMES)) {
    const int preset = static_cast<int>(frames % 256);
    ++frames;
    if (module->preset_move(preset) != preset) {
      ++failures;
      break;  // the captured standard error would fill up
    }
  }
  writing = false;
  reader.join();
  const std::string printed = stderr_text.text();
  const auto taken = static_cast<std::size_t>(camera.frames) * FRAME_SIZE + camera.left_over();
  camera.receive(received(port, frames * FRAME_SIZE - taken));

  EXPECT_GE(watched_polls(), LEAST_WAITS) << "the port never filled up";
  EXPECT_EQ(failures, 0U);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(camera.frames, static_cast<std::uint64_t>(frames));
  EXPECT_EQ(camera.bad_frames, 0U);
  EXPECT_EQ(camera.left_over(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonBlockingPort, ::testing::ValuesIn(KINDS),
                         [](const auto& test_info) { return kind_name(test_info.param); });

// How a frame fails, on each kind of port: the write of byte 3 fails, or
// finds the port full (EAGAIN). A blocking port that is full has run out of
// its send timeout: the frame fails. A non-blocking one is waited for; when
// poll then reports trouble, the byte is written again and that write's
// error is the reason, or, should the port still have no room, the name of
// the trouble (no second wait, no spinning). The call returns -1, errno says
// why, standard error says the same, and the bytes before stay on the line.
// A poll interrupted by a signal is repeated; a wait that finds room, or a
// write after trouble that goes through, lets the frame go on whole, and
// errno is as the host left it.
struct Trouble {
  std::string name;
  bool nonblocking;
  std::vector<int> write_errors;  // of the writes of byte 3, one after another
  std::vector<PollAnswer> polls;
  int error;  // errno after the call; 0: the frame goes out whole
  std::size_t polls_made;
};

std::ostream& operator<<(std::ostream& out, const Trouble& t) { return out << t.name; }

constexpr bool BLOCKING = false;
constexpr bool NONBLOCKING = true;

const Trouble TROUBLES[] = {
    {"write_fails_eio", BLOCKING, {EIO}, {}, EIO, 0},
    {"write_fails_ebadf", BLOCKING, {EBADF}, {}, EBADF, 0},
    {"blocking_port_full", BLOCKING, {EAGAIN}, {}, EAGAIN, 0},
    {"full_then_room", NONBLOCKING, {EAGAIN}, {}, 0, 1},
    {"full_twice_then_room", NONBLOCKING, {EAGAIN, EAGAIN}, {}, 0, 2},
    {"full_wait_interrupted_then_room", NONBLOCKING, {EAGAIN}, {{EINTR, 0}}, 0, 2},
    {"full_then_hang_up_write_says_why",
     NONBLOCKING,
     {EAGAIN, ECONNRESET},
     {{0, POLLHUP}},
     ECONNRESET,
     1},
    {"full_then_error_write_says_why", NONBLOCKING, {EAGAIN, EPIPE}, {{0, POLLERR}}, EPIPE, 1},
    {"full_then_not_open_write_says_why", NONBLOCKING, {EAGAIN, EBADF}, {{0, POLLNVAL}}, EBADF, 1},
    {"full_then_hang_up_write_interrupted_then_says_why",
     NONBLOCKING,
     {EAGAIN, EINTR, EIO},
     {{0, POLLHUP}},
     EIO,
     1},
    {"full_then_hang_up_still_full", NONBLOCKING, {EAGAIN, EAGAIN}, {{0, POLLHUP}}, EPIPE, 1},
    {"full_then_error_still_full", NONBLOCKING, {EAGAIN, EAGAIN}, {{0, POLLERR}}, EIO, 1},
    {"full_then_not_open_still_full", NONBLOCKING, {EAGAIN, EAGAIN}, {{0, POLLNVAL}}, EBADF, 1},
    {"full_then_hang_up_and_error_still_full",
     NONBLOCKING,
     {EAGAIN, EAGAIN},
     {{0, POLLHUP | POLLERR | POLLOUT}},
     EPIPE,
     1},
    {"full_wait_interrupted_then_hang_up_still_full",
     NONBLOCKING,
     {EAGAIN, EAGAIN},
     {{EINTR, 0}, {EINTR, 0}, {0, POLLHUP}},
     EPIPE,
     3},
    // A hang-up the next write shrugs off: the kernel's word counts.
    {"full_then_hang_up_then_write_goes_through", NONBLOCKING, {EAGAIN}, {{0, POLLHUP}}, 0, 1},
};

class PortTrouble : public ::testing::TestWithParam<std::tuple<Trouble, Kind>> {
 protected:
  SyscallFaultScope faults;
  LoadedModule module;
  Port port{std::get<1>(GetParam())};
};

TEST_P(PortTrouble, FailsTheFrameAndTellsWhy) {
  const Trouble& trouble = std::get<0>(GetParam());
  constexpr int FAILING_BYTE = 3;
  if (trouble.nonblocking) {
    port.make_nonblocking();
  }
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  watch_writes(port.fd());
  fail_writes_after(FAILING_BYTE, trouble.write_errors.front());
  for (std::size_t write = 1; write < trouble.write_errors.size(); ++write) {
    then_fail_writes_after(0, trouble.write_errors[write]);
  }
  answer_polls(trouble.polls);
  CapturedStderr stderr_text;
  errno = HOST_ERRNO;
  const int result = module->preset_move(9);
  const int error = errno;
  const std::string printed = stderr_text.text();
  const Bytes frame = frame_bytes(1, {0x00, 0x07, 0x00, 0x09});

  EXPECT_EQ(watched_polls(), trouble.polls_made);
  if (trouble.error == 0) {
    EXPECT_EQ(result, 9);
    EXPECT_EQ(error, HOST_ERRNO) << std::strerror(error);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(hex(received(port, frame.size())), hex(frame));
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, trouble.error) << std::strerror(error);
    EXPECT_EQ(printed, std::string("write: ") + std::strerror(trouble.error) + "\n");
    EXPECT_EQ(hex(received(port, FAILING_BYTE)), hex(Bytes(frame.begin(), frame.begin() + 3)));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, PortTrouble,
                         ::testing::Combine(::testing::ValuesIn(TROUBLES),
                                            ::testing::ValuesIn(KINDS)),
                         [](const auto& test_info) {
                           return std::get<0>(test_info.param).name + "_" +
                                  std::string(kind_name(std::get<1>(test_info.param)));
                         });

using SocketPort = ModuleTest;

TEST_F(SocketPort, FramesGoOutOneByteASendWithoutSignal) {
  Port line(Kind::socket);
  ASSERT_EQ(module->set_address(line.fd(), 1), 0);
  watch_writes(line.fd());
  EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  EXPECT_EQ(module->preset_move(5), 5);
  EXPECT_EQ(line.take_commands(), (Commands{{0x00, 0x04, 0x06, 0x06}, {0x00, 0x07, 0x00, 0x05}}));
  const auto writes = watched_writes();
  ASSERT_EQ(writes.size(), 2 * FRAME_SIZE);
  for (const WriteCall& call : writes) {
    EXPECT_EQ(call.length, 1U);
    EXPECT_EQ(call.send_flags, MSG_NOSIGNAL);
  }
}

// Binding asks the descriptor whether it is a socket: a socket is written
// with send, anything else with write. The question's answer for a pipe or
// a pseudo-terminal (ENOTSOCK) is no news to the host: binding succeeds and
// leaves errno as the host had it.
class Binding : public ::testing::TestWithParam<Kind> {
 protected:
  SyscallFaultScope faults;
  LoadedModule module;
  Port port{GetParam()};
};

TEST_P(Binding, TellsASocketAndKeepsErrno) {
  // Asked on every binding, also of the same number after the host put
  // another kind of port under it.
  const bool socket = GetParam() == Kind::socket || GetParam() == Kind::tcp;
  const Port before(socket ? Kind::pipe : Kind::socket);
  const int number = port.fd();
  const int kept = dup(number);
  ASSERT_EQ(dup2(before.fd(), number), number);
  ASSERT_EQ(module->set_address(number, 1), 0);
  ASSERT_EQ(dup2(kept, number), number);
  close(kept);
  errno = EDOM;
  ASSERT_EQ(module->set_address(number, 1), 0);
  EXPECT_EQ(errno, EDOM) << std::strerror(errno);
  watch_writes(port.fd());
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  const int expected_flags = GetParam() == Kind::socket ? MSG_NOSIGNAL : -1;
  const auto writes = watched_writes();
  ASSERT_EQ(writes.size(), FRAME_SIZE);
  for (const WriteCall& call : writes) {
    EXPECT_EQ(call.send_flags, expected_flags);
  }
  EXPECT_EQ(received(port, FRAME_SIZE).size(), FRAME_SIZE);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Binding, ::testing::ValuesIn(KINDS),
                         [](const auto& test_info) { return kind_name(test_info.param); });

// A number with nothing open under it cannot be asked: it is bound as a
// plain port, and errno is the host's still.
TEST_F(SocketPort, ClosedNumberBindsAsAPlainPort) {
  int numbers[2] = {-1, -1};
  ASSERT_EQ(pipe(numbers), 0);
  close(numbers[0]);
  close(numbers[1]);
  errno = EDOM;
  EXPECT_EQ(module->set_address(numbers[0], 1), 0);
  EXPECT_EQ(errno, EDOM) << std::strerror(errno);
}

// The camera's end goes away. The host keeps its default SIGPIPE action
// when its port is a socket; a host writing to a pipe must ignore SIGPIPE
// itself. Either way it lives on and hears of a broken pipe.
struct ClosedLine {
  Kind kind;
  void (*sigpipe)(int);
};

std::ostream& operator<<(std::ostream& out, const ClosedLine& line) {
  return out << line.kind << (line.sigpipe == SIG_IGN ? ", SIGPIPE ignored" : ", SIGPIPE default");
}

class ClosedPeer : public ModuleTest, public ::testing::WithParamInterface<ClosedLine> {};

TEST_P(ClosedPeer, FailsTheCallAndTheHostLives) {
  const SignalDisposition disposition(GetParam().sigpipe);
  Port line(GetParam().kind);
  ASSERT_EQ(module->set_address(line.fd(), 1), 0);
  ASSERT_EQ(module->preset_move(1), 1);
  line.close_camera_end();
  for (int call = 0; call < 2; ++call) {
    CapturedStderr stderr_text;
    errno = 0;
    EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), -1);
    const int error = errno;
    EXPECT_EQ(error, EPIPE) << std::strerror(error);
    EXPECT_EQ(stderr_text.text(), std::string("write: ") + std::strerror(EPIPE) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, ClosedPeer,
                         ::testing::Values(ClosedLine{Kind::socket, SIG_DFL},
                                           ClosedLine{Kind::pipe, SIG_IGN}),
                         [](const auto& test_info) { return kind_name(test_info.param.kind); });

// Before closing its socket the host puts /dev/null under the port's number,
// as the header asks: frames go there, quietly, and errno stays as the host
// left it. The one send that /dev/null refuses (ENOTSOCK) turns the port
// into a plain one: every later byte, of that frame and the next, is one
// plain write.
TEST_F(SocketPort, NullDeviceOverTheSocketTakesTheFrames) {
  Port line(Kind::socket);
  ASSERT_EQ(module->set_address(line.fd(), 1), 0);
  const int null_device = open("/dev/null", O_WRONLY);
  ASSERT_GE(null_device, 0);
  ASSERT_EQ(dup2(null_device, line.fd()), line.fd());
  close(null_device);
  watch_writes(line.fd());
  CapturedStderr stderr_text;
  errno = EDOM;
  EXPECT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  EXPECT_EQ(module->preset_move(5), 5);
  EXPECT_EQ(errno, EDOM);
  EXPECT_EQ(stderr_text.text(), "");
  const std::vector<WriteCall> writes = watched_writes();
  ASSERT_EQ(writes.size(), 1 + 2 * FRAME_SIZE);
  EXPECT_NE(writes.front().send_flags, -1);
  EXPECT_EQ(writes.front().error, ENOTSOCK);
  for (std::size_t i = 1; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].send_flags, -1) << "byte " << i;
    EXPECT_EQ(writes[i].error, 0) << "byte " << i;
  }
}

}  // namespace
}  // namespace vazedada::testing
