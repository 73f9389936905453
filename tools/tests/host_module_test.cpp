// What the host kit loads and gives back: a file that is not the module is
// refused naming what it lacks, a line given up or refused leaves no copy
// or descriptor behind, and failures come back as errors that say what
// failed.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "line/descriptor.hpp"
#include "line/pty.hpp"
#include "tests/host_kit.hpp"
#include "tests/host_line_capture.hpp"

namespace {

using namespace host_test;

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

// A program the host starts inherits no copy of the module.
void expect_copies_close_on_exec() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path(), unreadable).string().starts_with("/memfd:")) {
      const int fd = std::stoi(entry.path().filename().string());
      EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << entry.path();
    }
  }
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
    expect_copies_close_on_exec();
  }
  EXPECT_EQ(open_descriptors().size(), descriptors);
  EXPECT_EQ(loaded_copies(), copies);
}

// A copy of the module still loaded under the name /proc/self/fd/N after
// its descriptor was closed (as a sanitizer's hold on a library keeps it)
// would be handed back by the loader for a new copy in descriptor N: the
// kit moves its copy to another number, which a program it starts must
// not inherit either.
TEST(HostKit, ACopyMovedFromANameStillLoadedIsNotInherited) {
  const auto image = module_image();
  host_test::PipeLine pipe;
  const int stale = static_cast<int>(::syscall(SYS_memfd_create, "stale", MFD_CLOEXEC));
  ASSERT_GE(stale, 0);
  ASSERT_EQ(line::write_all(stale, image->bytes()), 0);
  const std::string stale_name = "/proc/self/fd/" + std::to_string(stale);
  void* const held = ::dlopen(stale_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(held, nullptr) << ::dlerror();
  // The lowest free number again: the kit's next memfd gets it.
  ::close(stale);
  const int copies = loaded_copies();
  auto line = adopt(pipe.write_fd, image);
  ASSERT_TRUE(line);
  static_cast<void>(camera(*line, 1));
  EXPECT_EQ(loaded_copies(), copies + 1) << "the kit's copy is one of its own";
  expect_copies_close_on_exec();
  line.reset();
  ::dlclose(held);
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

}  // namespace
