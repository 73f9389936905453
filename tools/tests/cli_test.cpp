// What both tools share as command-line programs: an option named in a
// message as it was written, and standard output checked to the end, its
// close included. The close is made to fail by this test program's own
// fclose, which stands in front of the C library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "cli.hpp"

namespace {

// Set in a child that wants its close of standard output to fail.
bool fail_stdout_close = false;

}  // namespace

extern "C" int fclose(std::FILE* stream) {
  using Fclose = int (*)(std::FILE*);
  static const auto real = reinterpret_cast<Fclose>(::dlsym(RTLD_NEXT, "fclose"));
  const bool fail = fail_stdout_close && stream == stdout;
  const int result = real(stream);
  if (fail) {
    // What a device that reports its error only at close gives.
    errno = EIO;
    return EOF;
  }
  return result;
}

namespace {

TEST(CliOptionName, IsTheOptionAsWrittenWithoutItsValue) {
  EXPECT_EQ(cli::option_name("--colour=red", '?'), "--colour");
  EXPECT_EQ(cli::option_name("--port=/dev/ttyS0=x", 'p'), "--port");
  EXPECT_EQ(cli::option_name("--speed", 's'), "--speed");
  EXPECT_EQ(cli::option_name("-s", 's'), "-s");
  // A short option among others: the one getopt stopped at.
  EXPECT_EQ(cli::option_name("-Sx", 'x'), "-x");
}

struct Finished {
  int status = -1;
  std::string err;
};

// Runs finish_output in a child whose standard output is `output` (a path)
// after writing `text` to it, with its close failing when asked.
Finished finish_in_child(const char* output, const char* text, bool close_fails, int status) {
  std::array<int, 2> err{};
  EXPECT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(output, O_WRONLY);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // Fully buffered, so what is written stays in the buffer until the end.
    static std::array<char, BUFSIZ> buffer{};
    static_cast<void>(std::setvbuf(stdout, buffer.data(), _IOFBF, buffer.size()));
    static_cast<void>(std::fputs(text, stdout));
    fail_stdout_close = close_fails;
    ::_exit(cli::finish_output("tool", status));
  }
  ::close(err[1]);
  Finished finished;
  std::array<char, 256> chunk{};
  for (ssize_t got = 0; (got = ::read(err[0], chunk.data(), chunk.size())) > 0;) {
    finished.err.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ::close(err[0]);
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  finished.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return finished;
}

TEST(CliFinishOutput, KeepsTheStatusWhenEverythingArrived) {
  const Finished finished = finish_in_child("/dev/null", "all of it\n", false, 2);
  EXPECT_EQ(finished.status, 2);
  EXPECT_EQ(finished.err, "");
}

TEST(CliFinishOutput, ReportsAFullDevice) {
  const Finished finished = finish_in_child("/dev/full", "lost\n", false, 0);
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err, "tool: write error: No space left on device\n");
}

TEST(CliFinishOutput, ReportsAFailedClose) {
  const Finished finished =
      finish_in_child("/dev/null", "written, then the close fails\n", true, 0);
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err, "tool: write error: Input/output error\n");
}

}  // namespace
