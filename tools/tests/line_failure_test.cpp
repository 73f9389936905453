// A line that cannot be taken, reported as a value: the message and the
// errno behind it reach the caller whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "line/error.hpp"
#include "line/exclusive.hpp"
#include "line/pty.hpp"

namespace {

TEST(LineFailure, TheMessageAndTheReasonSurvive) {
  struct Case {
    const char* path;
    int error_number;
    const char* why;
  };
  for (const Case& c : {Case{"/nonexistent/ttyQ9", ENOENT, "No such file or directory"},
                        Case{"/dev/null", ENOTTY, "not a serial line"}}) {
    const auto failed = line::attempt([&] { line::ExclusiveLine port(c.path, B2400); });
    ASSERT_TRUE(failed) << c.path;
    EXPECT_EQ(failed->error_number, c.error_number) << failed->message;
    EXPECT_NE(failed->message.find(c.path), std::string::npos) << failed->message;
    EXPECT_NE(failed->message.find(c.why), std::string::npos) << failed->message;
  }
}

TEST(LineFailure, NothingWhenTheLineWasTaken) {
  line::Pty pty = line::open_pty();
  EXPECT_FALSE(line::attempt([&] { line::ExclusiveLine port(pty.path, B2400); }));
}

}  // namespace
