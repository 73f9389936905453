// `ptzd --add-user`: the users file it writes (whole, at 0600, owned as a
// service's file should be), the names and passwords it refuses, and the
// password read from a terminal (a pseudo-terminal here) or a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/cli.hpp"
#include "ptzd/add_user.hpp"
#include "ptzd/users.hpp"
#include "tests/support/camera_pty.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* NO_SUCH_USER = "ptzd-test-nobody-has-this-name";

class UsersDir {
 public:
  UsersDir() {
    std::string name = (fs::temp_directory_path() / "ptzd-users-XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  ~UsersDir() { fs::remove_all(path_); }
  [[nodiscard]] std::string users() const { return path_ + "/users"; }
  [[nodiscard]] std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path_), {}));
  }

 private:
  std::string path_;
};

std::string read_whole(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct stat stat_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

// A pipe holding `text` and then its end, as a redirected standard input.
int input_of(const std::string& text) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  return ends[0];
}

int add(const std::string& path, const std::string& name, const std::string& typed) {
  const int input = input_of(typed);
  const int status = ptzd::add_user_command(path, name, input, NO_SUCH_USER);
  ::close(input);
  return status;
}

struct FileCase {
  const char* name;
  const char* before;  // nullptr: no file yet
  mode_t before_mode;
  const char* user;
  const char* typed;
  int status;
  const char* after;  // nullptr: the file as it was (or still none)
};

class UsersFile : public testing::TestWithParam<FileCase> {};

TEST_P(UsersFile, IsWrittenWholeAtMode0600OrLeftAlone) {
  const auto& given = GetParam();
  UsersDir dir;
  if (given.before != nullptr) {
    std::ofstream(dir.users()) << given.before;
    ::chmod(dir.users().c_str(), given.before_mode);
  }
  EXPECT_EQ(add(dir.users(), given.user, given.typed), given.status);
  // No temporary file left behind, whatever happened.
  EXPECT_EQ(dir.entries(), given.before != nullptr || given.after != nullptr ? 1u : 0u);
  if (given.after == nullptr) {
    if (given.before != nullptr) {
      EXPECT_EQ(read_whole(dir.users()), given.before);
    }
    return;
  }
  EXPECT_EQ(read_whole(dir.users()), given.after);
  EXPECT_EQ(stat_of(dir.users()).st_mode & 07777, 0600u);
  // ptzd reads what was written.
  EXPECT_EQ(ptzd::Users::load(dir.users()).password(given.user),
            std::string(given.typed).substr(0, std::string(given.typed).find_first_of("\r\n")));
}

constexpr const char* KEPT = "# who may drive line 1\r\nbob:b0b\n\n#alice:old comment\ncarol:c\n";

INSTANTIATE_TEST_SUITE_P(
    AddUser, UsersFile,
    testing::Values(
        FileCase{"new_file", nullptr, 0, "alice", "s3cret\n", cli::EXIT_OK, "alice:s3cret\n"},
        FileCase{"without_a_final_newline", nullptr, 0, "alice", "s3cret", cli::EXIT_OK,
                 "alice:s3cret\n"},
        FileCase{"crlf_typed", nullptr, 0, "alice", "pass word:x\r\n", cli::EXIT_OK,
                 "alice:pass word:x\n"},
        FileCase{"added_after_the_others", KEPT, 0600, "alice", "new\n", cli::EXIT_OK,
                 "# who may drive line 1\r\nbob:b0b\n\n#alice:old comment\ncarol:c\nalice:new\n"},
        FileCase{"replaced_in_place", "bob:b0b\r\nalice:old\r\n# end\ncarol:c", 0644, "alice",
                 "new\n", cli::EXIT_OK, "bob:b0b\r\nalice:new\n# end\ncarol:c\n"},
        FileCase{"a_name_that_prefixes_another", "alicia:a\n", 0600, "alice", "new\n", cli::EXIT_OK,
                 "alicia:a\nalice:new\n"},
        FileCase{"empty_password", KEPT, 0600, "alice", "\n", cli::EXIT_USAGE, nullptr},
        FileCase{"no_input", nullptr, 0, "alice", "", cli::EXIT_USAGE, nullptr},
        FileCase{"control_in_password", nullptr, 0, "alice", "a\tb\n", cli::EXIT_USAGE, nullptr},
        FileCase{"colon_in_name", KEPT, 0600, "al:ice", "x\n", cli::EXIT_USAGE, nullptr},
        FileCase{"empty_name", nullptr, 0, "", "x\n", cli::EXIT_USAGE, nullptr},
        FileCase{"control_in_name", nullptr, 0, "al\x1bice", "x\n", cli::EXIT_USAGE, nullptr},
        FileCase{"delete_in_name", nullptr, 0, "alice\x7f", "x\n", cli::EXIT_USAGE, nullptr},
        FileCase{"comment_name", nullptr, 0, "#alice", "x\n", cli::EXIT_USAGE, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(AddUser, AMissingDirectoryIsAFailureNamingIt) {
  EXPECT_EQ(add("/nonexistent/ptzd/users", "alice", "x\n"), cli::EXIT_FAILED);
}

// Ownership needs root: a new file goes to the service's user, an
// existing one keeps its owner.
TEST(AddUser, ANewFileBelongsToTheServiceUserAndAnOldOneKeepsItsOwner) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to give files away";
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    GTEST_SKIP() << "no user nobody to give files to (a board's bare initramfs)";
  }
  const uid_t nobody_uid = nobody->pw_uid;
  UsersDir dir;
  {
    const int input = input_of("x\n");
    EXPECT_EQ(ptzd::add_user_command(dir.users(), "alice", input, "nobody"), cli::EXIT_OK);
    ::close(input);
  }
  EXPECT_EQ(stat_of(dir.users()).st_uid, nobody_uid);

  UsersDir other;
  EXPECT_EQ(add(other.users(), "alice", "x\n"), cli::EXIT_OK);
  EXPECT_EQ(stat_of(other.users()).st_uid, 0u) << "no such service user: the caller's";
  ASSERT_EQ(::chown(other.users().c_str(), nobody_uid, nobody->pw_gid), 0);
  EXPECT_EQ(add(other.users(), "bob", "y\n"), cli::EXIT_OK);
  EXPECT_EQ(stat_of(other.users()).st_uid, nobody_uid);
  EXPECT_EQ(read_whole(other.users()), "alice:x\nbob:y\n");
}

// --- On a terminal ---

// A pseudo-terminal, cooked as a person's: the command reads its side, the
// test types on the other and sees what the command shows.
class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    terminal_ = ::open(pty_.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal_, 0);
  }
  void TearDown() override { ::close(terminal_); }

  // Reads what the terminal shows until `wanted` appears (or 20 s pass).
  bool wait_for(const std::string& wanted) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown_.find(wanted, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) {
        return false;
      }
      pollfd ready{controller_, POLLIN, 0};
      if (::poll(&ready, 1, 100) == 1) {
        char buffer[256];
        const ssize_t got = ::read(controller_, buffer, sizeof buffer);
        if (got > 0) {
          shown_.append(buffer, static_cast<std::size_t>(got));
        }
      }
    }
    seen_ = shown_.find(wanted, seen_) + wanted.size();
    return true;
  }
  void type(const std::string& text) {
    ASSERT_EQ(::write(controller_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Runs the command on the terminal, typing `first` and `second` at its
  // two prompts.
  int run(const std::string& path, const std::string& first, const std::string& second) {
    int status = -1;
    std::thread command(
        [&] { status = ptzd::add_user_command(path, "alice", terminal_, NO_SUCH_USER); });
    EXPECT_TRUE(wait_for("Password: ")) << shown_;
    type(first + "\n");
    EXPECT_TRUE(wait_for("again: ")) << shown_;
    type(second + "\n");
    command.join();
    return status;
  }

  support::CameraPty pty_{support::CameraPty::Slave::terminal};
  const int controller_ = pty_.master();
  int terminal_ = -1;
  std::string shown_;
  std::size_t seen_ = 0;
};

TEST_F(Terminal, AsksTwiceWithoutEchoAndWritesWhenBothAgree) {
  UsersDir dir;
  EXPECT_EQ(run(dir.users(), "typed-twice", "typed-twice"), cli::EXIT_OK);
  EXPECT_EQ(read_whole(dir.users()), "alice:typed-twice\n");
  wait_for("\n");
  EXPECT_EQ(shown_.find("typed-twice"), std::string::npos) << "echoed: " << shown_;
  termios after{};
  ASSERT_EQ(::tcgetattr(terminal_, &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo left off";
}

TEST_F(Terminal, TwoDifferentPasswordsWriteNothing) {
  UsersDir dir;
  EXPECT_EQ(run(dir.users(), "first-try", "second-try"), cli::EXIT_USAGE);
  EXPECT_FALSE(fs::exists(dir.users()));
  EXPECT_EQ(dir.entries(), 0u);
}

}  // namespace
