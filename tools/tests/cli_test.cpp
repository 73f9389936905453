// What the tools share as programs: the option named in a message as the
// person wrote it, and standard output's loss reported whenever it shows,
// at the last flush or only when the file is closed. fclose is interposed
// here, so the close can fail after every byte was flushed (an NFS or
// device file reports its errors that late).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/cli.hpp"

namespace {
bool fail_stdout_close = false;
}  // namespace

extern "C" int fclose(FILE* stream) {
  using Close = int (*)(FILE*);
  static const auto real = reinterpret_cast<Close>(::dlsym(RTLD_NEXT, "fclose"));
  const bool fail = fail_stdout_close && stream == stdout;
  const int result = real(stream);
  if (fail) {
    errno = EIO;
    return EOF;
  }
  return result;
}

namespace {

TEST(Cli, AnOptionIsNamedWithoutItsValue) {
  struct Case {
    const char* given;
    int short_option;
    const char* named;
  };
  for (const Case& option :
       {Case{"--port=/dev/ttyS0", 'p', "--port"}, Case{"--port", 'p', "--port"},
        Case{"--colour=red", 0, "--colour"}, Case{"-p", 'p', "-p"}, Case{"-pvalue", 'p', "-p"},
        Case{"-Sx", 'x', "-x"}}) {
    EXPECT_EQ(cli::option_name(option.given, option.short_option), option.named) << option.given;
  }
}

struct Ending {
  const char* name;
  const char* output;  // where standard output goes
  bool close_fails;
  int status;
  const char* told;  // on standard error
};

class Output : public testing::TestWithParam<Ending> {};

TEST_P(Output, ItsLossIsToldWhereverItShows) {
  const Ending& ending = GetParam();
  std::array<int, 2> err{};
  ASSERT_EQ(::pipe(err.data()), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(ending.output, O_WRONLY);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    fail_stdout_close = ending.close_fails;
    std::printf("a line\n");
    ::_exit(cli::finish_output("tool", 0));
  }
  ::close(err[1]);
  std::string told;
  std::array<char, 256> buffer{};
  for (ssize_t got = 0; (got = ::read(err[0], buffer.data(), buffer.size())) > 0;) {
    told.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), ending.status);
  EXPECT_EQ(told, ending.told);
}

INSTANTIATE_TEST_SUITE_P(Cli, Output,
                         testing::Values(Ending{"Kept", "/dev/null", false, 0, ""},
                                         Ending{"LostAtTheFlush", "/dev/full", false, 1,
                                                "tool: write error: No space left on device\n"},
                                         Ending{"LostAtTheClose", "/dev/null", true, 1,
                                                "tool: write error: Input/output error\n"}),
                         [](const testing::TestParamInfo<Ending>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
