// The host kit through the built module and real descriptors: every camera
// on a line has its own copy and state, every call on a line is whole on
// the wire whatever the threads, the line has one owner, and failures come
// back as errors that say what failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/camera.hpp"
#include "host/line.hpp"
#include "line/pty.hpp"
#include "tests/host_line_capture.hpp"

namespace {

using vazedada::host::Camera;
using vazedada::host::EntryPoints;
using vazedada::host::Line;
using vazedada::host::ModuleImage;

std::shared_ptr<const ModuleImage> module_image(const char* path = MODULE_PATH) {
  auto image = ModuleImage::read(path);
  if (!image) {
    ADD_FAILURE() << image.error().message;
    return nullptr;
  }
  return image.value();
}

std::unique_ptr<Line> adopt(int fd, const std::shared_ptr<const ModuleImage>& image) {
  auto line = Line::adopt(fd, "test pipe", image);
  if (!line) {
    ADD_FAILURE() << line.error().message;
    return nullptr;
  }
  return std::move(line.value());
}

Camera& camera(Line& line, int address) {
  auto found = line.camera(address);
  if (!found) {
    throw std::runtime_error(found.error().message);
  }
  return *found.value();
}

TEST(HostKit, SixtyFourCamerasLoadOnOneLineEachAtItsAddress) {
  host_test::PipeLine pipe;
  auto line = adopt(pipe.write_fd, module_image());
  ASSERT_TRUE(line);
  constexpr int CAMERAS = 64;
  // All loaded first: a camera sharing another's copy would send to the
  // address bound last.
  for (int address = 1; address <= CAMERAS; ++address) {
    static_cast<void>(camera(*line, address));
  }
  for (int address = 1; address <= CAMERAS; ++address) {
    auto sent = camera(*line, address).call(&EntryPoints::preset_move, address);
    ASSERT_TRUE(sent) << sent.error().message;
    EXPECT_EQ(sent.value(), address);
  }
  EXPECT_EQ(line->cameras().size(), static_cast<std::size_t>(CAMERAS));
  EXPECT_EQ(&camera(*line, 7), line->find(7));

  const auto received = host_test::split(pipe.drain());
  EXPECT_TRUE(received.other.empty());
  ASSERT_EQ(received.frames.size(), static_cast<std::size_t>(CAMERAS));
  int address = 0;
  for (const auto& frame : received.frames) {
    ++address;
    EXPECT_EQ(frame[1], address);
    EXPECT_EQ(frame[5], address);  // the preset
  }
}

// What one camera was told stays with it: camera 2 after camera 1 was set
// up sends exactly what a camera 2 alone on its line sends.
TEST(HostKit, NoRecordedStateCrossesBetweenCameras) {
  struct Step {
    const char* name;
    std::function<void(Camera&)> run;
  };
  const auto move = [](int request) {
    return [request](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_move, request)); };
  };
  const auto control = [](int request) {
    return [request](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_control, request)); };
  };
  const std::vector<Step> setups{
      {"pan right", move(PTZ_MOVE_RIGHT)},
      {"tilt up left", move(PTZ_MOVE_UP | PTZ_MOVE_LEFT)},
      {"zoom tele", control(PTZ_ZOOM_TELE)},
      {"focus near, iris open", control(PTZ_FOCUS_NEAR | PTZ_IRIS_OPEN)},
      {"speed 100", [](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_speed, 100)); }},
      {"tour", [](Camera& c) { static_cast<void>(c.call(&EntryPoints::tour_move)); }},
  };
  const std::vector<Step> actions{
      {"zoom tele", control(PTZ_ZOOM_TELE)},
      {"pan right", move(PTZ_MOVE_RIGHT)},
      {"stop", move(PTZ_STOP)},
      {"movement stop", [](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_move_stop)); }},
      {"lens stop", [](Camera& c) { static_cast<void>(c.call(&EntryPoints::set_control_stop)); }},
      {"focus far", control(PTZ_FOCUS_FAR)},
  };
  const auto image = module_image();
  for (const Step& action : actions) {
    host_test::PipeLine alone_pipe;
    auto alone = adopt(alone_pipe.write_fd, image);
    ASSERT_TRUE(alone);
    action.run(camera(*alone, 2));
    const auto expected = alone_pipe.drain();

    for (const Step& setup : setups) {
      host_test::PipeLine pipe;
      auto line = adopt(pipe.write_fd, image);
      ASSERT_TRUE(line);
      Camera& two = camera(*line, 2);  // loaded before camera 1 is set up
      setup.run(camera(*line, 1));
      static_cast<void>(pipe.drain());
      action.run(two);
      EXPECT_EQ(pipe.drain(), expected)
          << "camera 1: " << setup.name << ", camera 2: " << action.name;
    }
  }
}

TEST(HostKit, TheLineHasOneOwner) {
  const auto image = module_image();
  // A pipe: the lock alone.
  host_test::PipeLine pipe;
  auto first = adopt(pipe.write_fd, image);
  ASSERT_TRUE(first);
  const int other = ::dup(pipe.write_fd);
  // A dup shares the lock; a second opening of the same pipe does not.
  const int reopened =
      ::open(("/proc/self/fd/" + std::to_string(pipe.write_fd)).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(reopened, 0);
  auto second = Line::adopt(reopened, "the pipe again", image);
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("the pipe again is in use"), std::string::npos)
      << second.error().message;
  // Given up, a borrowed line keeps its descriptor and loses its lock.
  first.reset();
  EXPECT_GE(::fcntl(pipe.write_fd, F_GETFD), 0) << "the borrowed descriptor was closed";
  auto after_first = Line::adopt(reopened, "the pipe again", image);
  EXPECT_TRUE(after_first) << after_first.error().message;
  after_first.value().reset();
  ::close(reopened);
  ::close(other);

  // A serial line by its path: the holder is named.
  line::Pty pty = line::open_pty();
  auto owner = Line::open(pty.path, image);
  ASSERT_TRUE(owner) << owner.error().message;
  auto intruder = Line::open(pty.path, image);
  ASSERT_FALSE(intruder);
  // The program's name is the emulator's under a cross build.
  EXPECT_EQ(intruder.error().message.rfind(
                pty.path + " is in use by process " + std::to_string(::getpid()) + " (", 0),
            0U)
      << intruder.error().message;
  owner.value().reset();
  auto next = Line::open(pty.path, image);
  EXPECT_TRUE(next) << next.error().message;

  // Two pseudo-terminals' masters, as a simulated camera bus adopts them:
  // each is a line of its own, whatever else holds a master.
  line::Pty other_pty = line::open_pty();
  auto first_master = Line::adopt(pty.master, "first master", image);
  ASSERT_TRUE(first_master) << first_master.error().message;
  auto second_master = Line::adopt(other_pty.master, "second master", image);
  EXPECT_TRUE(second_master) << second_master.error().message;
}

TEST(HostKit, TheLineIsSetUpFromTheRecordAndPutBack) {
  const auto image = module_image();
  line::Pty pty = line::open_pty();
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
  // A new pseudo-terminal is raw already: bytes cross it unchanged.
  EXPECT_EQ(before.c_lflag & (ICANON | ECHO | ISIG), 0U);
  EXPECT_EQ(before.c_oflag & OPOST, 0U);
  EXPECT_EQ(before.c_iflag & (ICRNL | IXON), 0U);
  // Before: a cooked terminal at 9600 baud, with hardware and software flow
  // control and reads that return at once.
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag |= CRTSCTS;
  before.c_iflag |= IXOFF | IXANY;
  before.c_cc[VMIN] = 0;
  ASSERT_EQ(::cfsetospeed(&before, B9600), 0);
  ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &before), 0);
  {
    auto line = Line::open(pty.path, image);
    ASSERT_TRUE(line) << line.error().message;
    termios now{};
    ASSERT_EQ(::tcgetattr(pty.slave, &now), 0);
    EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(line.value()->config().termios_speed));
    EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B2400));
    EXPECT_EQ(now.c_cflag & (CSIZE | CRTSCTS), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(now.c_iflag & (IXON | IXOFF | IXANY), 0U);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0U);
    EXPECT_EQ(now.c_cc[VMIN], 1);
    // Opened without blocking on a missing carrier, but the module's
    // writes must block, not fail with EAGAIN.
    EXPECT_EQ(::fcntl(line.value()->fd(), F_GETFL) & O_NONBLOCK, 0);
    int exclusive = 0;
    // qemu-arm passes no TIOCGEXCL on: there the check is left out.
    if (::ioctl(pty.slave, TIOCGEXCL, &exclusive) == 0) {
      EXPECT_EQ(exclusive, 1) << "no other opening while the line is ours";
    }
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B9600));
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
  EXPECT_EQ(after.c_cflag & CRTSCTS, static_cast<tcflag_t>(CRTSCTS));
  int exclusive = 1;
  if (::ioctl(pty.slave, TIOCGEXCL, &exclusive) == 0) {
    EXPECT_EQ(exclusive, 0) << "the line is left exclusive";
  }
}

TEST(HostKit, AFileThatIsNotTheModuleIsRefusedNamingWhatItLacks) {
  auto image = module_image(INCOMPLETE_MODULE_PATH);
  ASSERT_TRUE(image);
  host_test::PipeLine pipe;
  auto line = Line::adopt(pipe.write_fd, "test pipe", image);
  ASSERT_FALSE(line);
  const std::string& message = line.error().message;
  EXPECT_NE(message.find(std::string("module ") + INCOMPLETE_MODULE_PATH +
                         " lacks the entry points ptz_preset_move, ptz_preset_clear"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find("ptz_set_address,"), std::string::npos) << message;
  EXPECT_NE(message.find("delay_usec"), std::string::npos) << message;
  EXPECT_TRUE(pipe.drain().empty());

  auto missing = ModuleImage::read("/nonexistent/vazedada.so");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("cannot read module /nonexistent/vazedada.so"),
            std::string::npos);

  // The module with one entry point renamed, and a file that is no
  // library at all: the person is told of the file they gave.
  auto real = module_image();
  ASSERT_TRUE(real);
  std::vector<unsigned char> renamed = real->bytes();
  const std::string name("\0ptz_get_module_info\0", 21);
  for (auto at = std::search(renamed.begin(), renamed.end(), name.begin(), name.end());
       at != renamed.end(); at = std::search(at + 1, renamed.end(), name.begin(), name.end())) {
    at[1] = 'q';
  }
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"one entry point short", renamed,
       "module /given/module.so lacks the entry point ptz_get_module_info"},
      {"not a library", {'n', 'o', 't', '\n'}, "/given/module.so is not an ELF file"},
  };
  for (const Case& c : cases) {
    host_test::PipeLine refused_pipe;
    auto refused = Line::adopt(refused_pipe.write_fd, "test pipe",
                               std::make_shared<const ModuleImage>("/given/module.so", c.bytes));
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().message.rfind(c.expected, 0), 0U)
        << c.what << ": " << refused.error().message;
    EXPECT_EQ(refused.error().message.find("/proc/self/fd/"), std::string::npos) << c.what;
  }

  // A bare file name is the dynamic loader's to find, as dlopen(3) does.
  auto system_library = ModuleImage::read("libc.so.6");
  ASSERT_TRUE(system_library) << system_library.error().message;
  EXPECT_EQ(system_library.value()->path().front(), '/') << system_library.value()->path();
}

// The descriptors this process has open, and the copies of the module it
// has loaded.
std::vector<std::string> open_descriptors() {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    found.push_back(std::filesystem::read_symlink(entry.path(), unreadable).string());
  }
  return found;
}

int loaded_copies() {
  int copies = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* count) {
        if (std::string_view(info->dlpi_name).starts_with("/proc/self/fd/")) {
          ++*static_cast<int*>(count);
        }
        return 0;
      },
      &copies);
  return copies;
}

TEST(HostKit, ALineGivenUpLeavesNoCopyOrDescriptorBehind) {
  const auto image = module_image();
  const auto incomplete = module_image(INCOMPLETE_MODULE_PATH);
  const std::size_t descriptors = open_descriptors().size();
  const int copies = loaded_copies();
  for (int round = 0; round < 3; ++round) {
    line::Pty pty = line::open_pty();
    auto line = Line::open(pty.path, image);
    ASSERT_TRUE(line) << line.error().message;
    for (int address = 1; address <= 3; ++address) {
      static_cast<void>(camera(*line.value(), address));
    }
    EXPECT_EQ(loaded_copies(), copies + 3);
    // Nor does a module refused for what it lacks stay loaded.
    EXPECT_FALSE(Line::adopt(pty.slave, "refused", incomplete));
    // A program the host starts inherits no copy of the module.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(entry.path(), unreadable).string().starts_with("/memfd:")) {
        const int fd = std::stoi(entry.path().filename().string());
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << entry.path();
      }
    }
  }
  EXPECT_EQ(open_descriptors().size(), descriptors);
  EXPECT_EQ(loaded_copies(), copies);
}

// A refused adoption closes the descriptor it was given to own, and only
// that; a borrowed one stays the caller's.
TEST(HostKit, ARefusedAdoptionClosesOnlyWhatItWasGiven) {
  const auto image = module_image();
  for (const auto ownership : {Line::Ownership::own, Line::Ownership::borrow}) {
    for (const bool taken : {false, true}) {
      host_test::PipeLine pipe;
      const int given = ::dup(pipe.write_fd);
      ASSERT_GE(given, 0);
      const int holder =
          ::open(("/proc/self/fd/" + std::to_string(given)).c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(::flock(holder, taken ? LOCK_EX : LOCK_UN), 0);
      auto refused = Line::adopt(given, "test pipe", taken ? image : nullptr, ownership);
      ASSERT_FALSE(refused);
      const bool owned = ownership == Line::Ownership::own;
      EXPECT_EQ(::fcntl(given, F_GETFD) >= 0, !owned) << "owned " << owned << ", taken " << taken;
      EXPECT_GE(::fcntl(pipe.write_fd, F_GETFD), 0);
      EXPECT_GE(::fcntl(holder, F_GETFD), 0);
      ::close(holder);
      if (!owned) {
        ::close(given);
      }
    }
  }
}

TEST(HostKit, FailuresAreErrorsNamingCameraCallResultAndReason) {
  const auto image = module_image();
  host_test::PipeLine pipe;
  auto line = adopt(pipe.write_fd, image);
  ASSERT_TRUE(line);
  for (const int address : {0, 101, -3}) {
    auto none = line->camera(address);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().address, address);
  }

  Camera& three = camera(*line, 3);
  auto refused = three.call(&EntryPoints::preset_move, 300);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "camera 3: ptz_preset_move(300) failed with -1");
  EXPECT_EQ(refused.error().call, "ptz_preset_move");
  EXPECT_EQ(refused.error().result, -1);
  EXPECT_EQ(refused.error().error_number, 0);

  // The reader goes: the write fails, with the system's reason.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  host_test::PipeLine dead;
  auto dead_line = adopt(dead.write_fd, image);
  ASSERT_TRUE(dead_line);
  Camera& five = camera(*dead_line, 5);
  dead.close_reader_for_test();
  auto lost = five.call(&EntryPoints::aux, 2, 1);
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message, "camera 5: ptz_aux(2, 1) failed with -1: Broken pipe");
  EXPECT_EQ(lost.error().error_number, EPIPE);
  EXPECT_EQ(lost.error().address, 5);
}

// 16 threads, each driving its own camera, on one line: every frame whole.
TEST(HostThreads, CallsOfManyCamerasNeverInterleave) {
  constexpr int CAMERAS = 16;
  constexpr int ROUNDS = 200;
  constexpr int FRAMES_PER_ROUND = 4;  // a preset, a pan, a zoom, a stop of both
  host_test::PipeLine pipe;
  auto line = adopt(pipe.write_fd, module_image());
  ASSERT_TRUE(line);
  for (int address = 1; address <= CAMERAS; ++address) {
    static_cast<void>(camera(*line, address));
  }
  pipe.read_in_background();
  std::vector<std::thread> hosts;
  for (int address = 1; address <= CAMERAS; ++address) {
    hosts.emplace_back([&line, address] {
      Camera& own = *line->find(address);
      for (int round = 0; round < ROUNDS; ++round) {
        EXPECT_TRUE(own.call(&EntryPoints::preset_move, address));
        EXPECT_TRUE(own.call(&EntryPoints::set_move, PTZ_MOVE_LEFT));
        EXPECT_TRUE(own.call(&EntryPoints::set_control, PTZ_ZOOM_WIDE));
        EXPECT_TRUE(own.call(&EntryPoints::set_move, PTZ_STOP));
      }
    });
  }
  for (std::thread& host : hosts) {
    host.join();
  }
  line.reset();
  const auto received = host_test::split(pipe.finish());
  EXPECT_TRUE(received.other.empty()) << received.other.size() << " damaged, cut or noise";
  std::map<int, int> per_camera;
  for (const auto& frame : received.frames) {
    ++per_camera[frame[1]];
  }
  ASSERT_EQ(per_camera.size(), static_cast<std::size_t>(CAMERAS));
  for (const auto& [address, frames] : per_camera) {
    EXPECT_EQ(frames, ROUNDS * FRAMES_PER_ROUND) << "camera " << address;
  }
}

}  // namespace
