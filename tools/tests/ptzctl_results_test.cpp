// How ptzctl judges what the module gives back, waits, stops on its way
// out and reads its options. Where the real module can never give the
// answer a case needs (an odd success value, a stop that fails on the way
// out), ptzctl loads a scripted module instead, which answers as the test
// says and notes every call it was given; everything else runs the built
// module on a pseudo-terminal.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/ptzctl_run.hpp"

namespace {

using namespace ptzctl_run;

const Frame UP{0xFF, 0x01, 0x00, 0x08, 0x06, 0x06, 0x15};
const Frame LEFT{0xFF, 0x01, 0x00, 0x04, 0x06, 0x06, 0x11};
const Frame RIGHT{0xFF, 0x01, 0x00, 0x02, 0x06, 0x06, 0x0F};
const Frame TELE{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "ptzctl_results_" + std::to_string(::getpid()) + "_" + name;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
}

// ptzctl on a line with the scripted module: `results` are its answers
// ("ptz_set_move(1024)=-1"), calls() what it was asked, in order.
class Scripted {
 public:
  explicit Scripted(const std::string& results) : log_(temp_path("calls.log")) {
    ::unlink(log_.c_str());
    ::setenv("SCRIPTED_MODULE_RESULTS", results.c_str(), 1);
    ::setenv("SCRIPTED_MODULE_LOG", log_.c_str(), 1);
  }
  Scripted(const Scripted&) = delete;
  Scripted& operator=(const Scripted&) = delete;
  Scripted(Scripted&&) = delete;
  Scripted& operator=(Scripted&&) = delete;
  ~Scripted() {
    ::unsetenv("SCRIPTED_MODULE_RESULTS");
    ::unsetenv("SCRIPTED_MODULE_LOG");
    ::unlink(log_.c_str());
  }

  Ended run(const std::vector<std::string>& words) {
    std::vector<std::string> args{"--module", SCRIPTED_MODULE_PATH, "--port", line_.path()};
    args.insert(args.end(), words.begin(), words.end());
    Child child = start(args);
    return finish(child);
  }

  // "camera 1: ptz_set_move(8) = 0", one a call.
  [[nodiscard]] std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // The argument of every call of `name`, in order.
  [[nodiscard]] std::vector<long> arguments_of(const std::string& name) const {
    std::vector<long> arguments;
    const std::string opening = ": " + name + "(";
    for (const std::string& line : calls()) {
      if (const auto at = line.find(opening); at != std::string::npos) {
        arguments.push_back(std::stol(line.substr(at + opening.size())));
      }
    }
    return arguments;
  }

 private:
  Line line_;
  std::string log_;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line + "\n";
  }
  return text;
}

// One command and what the module answers it: done only when the answer is
// the one the module documents for success.
struct Judged {
  const char* name;
  std::vector<std::string> words;
  const char* answers;
  int status;
};

std::ostream& operator<<(std::ostream& out, const Judged& judged) { return out << judged.name; }

class Judging : public testing::TestWithParam<Judged> {};

TEST_P(Judging, IsDoneOnlyOnTheDocumentedResult) {
  Scripted module(GetParam().answers);
  const Ended ended = module.run(GetParam().words);
  EXPECT_EQ(ended.status, GetParam().status) << ended.out << ended.err << joined(module.calls());
  EXPECT_EQ(has(ended.out, "[FAILED]"), GetParam().status != 0) << ended.out;
}

INSTANTIATE_TEST_SUITE_P(
    Ptzctl, Judging,
    testing::Values(
        Judged{"TheUsualAnswers",
               {"right",     "stop", "up-right",     "preset-set", "7",
                "preset-go", "7",    "preset-clear", "0",          "tour",
                "tour-stop", "scan", "menu",         "1",          "aux",
                "3",         "off",  "wide",         "focus-far",  "iris-open",
                "speed",     "40"},
               "",
               0},
        Judged{"APresetAnsweredWithAnotherNumber", {"preset-go", "5"}, "ptz_preset_move=0", 1},
        Judged{
            "AStoredPresetAnsweredWithAnotherNumber", {"preset-set", "5"}, "ptz_preset_input=6", 1},
        Judged{"AClearedPresetAnsweredZero", {"preset-clear", "5"}, "ptz_preset_clear=0", 1},
        Judged{"RightAnsweredOne", {"right"}, "ptz_set_move(8)=1", 1},
        Judged{"UpRightAnsweredZero", {"up-right"}, "ptz_set_move(9)=0", 1},
        Judged{"StopAnsweredOne", {"stop"}, "ptz_set_move(1024)=1", 1},
        Judged{"TourStopAnsweredZero", {"tour-stop"}, "ptz_set_move(2048)=0", 1},
        Judged{"TourAnsweredOne", {"tour"}, "ptz_tour_move=1", 1},
        Judged{"ScanAnsweredOne", {"scan"}, "ptz_autoscan=1", 1},
        Judged{"AMenuRequestThatSentNothing", {"menu", "2"}, "ptz_menu=1", 1},
        Judged{"AuxAnsweredTwo", {"aux", "1", "on"}, "ptz_aux=2", 1},
        Judged{"ZoomAnsweredOne", {"tele"}, "ptz_set_control=1", 1},
        Judged{"SpeedAnsweredOne", {"speed", "50"}, "ptz_set_speed(50)=1", 1},
        Judged{"ARefusal", {"left"}, "ptz_set_move=-1", 1}),
    [](const testing::TestParamInfo<Judged>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(PtzctlExitStop, ACallThatFailedLeavesNothingToStop) {
  Scripted module("ptz_set_move(8)=-1");
  const Ended ended = module.run({"right"});
  EXPECT_EQ(ended.status, 1) << ended.out << ended.err;
  EXPECT_FALSE(has(ended.err, "stop")) << ended.err;
  EXPECT_EQ(module.arguments_of("ptz_set_move"), (std::vector<long>{8}))  // pan right
      << joined(module.calls());
}

TEST(PtzctlExitStop, AStopThatFailsOnTheWayOutFailsTheRun) {
  Scripted module("ptz_set_move(1024)=-1");
  const Ended ended = module.run({"tele", "right"});
  EXPECT_EQ(ended.status, 1) << ended.out << ended.err;
  EXPECT_FALSE(has(ended.err, "stopped camera 1")) << ended.err;
  EXPECT_NE(joined(module.calls()).find("camera 1: ptz_set_move(1024) = -1\n"), std::string::npos)
      << joined(module.calls());
}

TEST(PtzctlExitStop, EachCameraIsStoppedThroughItsOwnCopy) {
  Scripted module("");
  const Ended ended = module.run({"--address", "3,5", "right", "address", "3", "tele"});
  EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
  std::vector<std::string> stops;
  for (const auto& line : module.calls()) {
    if (has(line, "ptz_set_move(1024)")) {
      stops.push_back(line);
    }
  }
  // The camera bound last (3) is stopped last, so the module copy a host
  // would call next is the one that sent the line's last frame.
  EXPECT_EQ(stops, (std::vector<std::string>{"camera 5: ptz_set_move(1024) = 0",
                                             "camera 3: ptz_set_move(1024) = 0"}))
      << joined(module.calls());
}

// A wait sleeps through the module's delay_usec in slices of at most 50 ms,
// the last one only what is left.
struct Wait {
  const char* ms;
  std::vector<long> slices_us;
};

std::ostream& operator<<(std::ostream& out, const Wait& wait) { return out << wait.ms << " ms"; }

class Waits : public testing::TestWithParam<Wait> {};

TEST_P(Waits, SleepExactlyAsLong) {
  Scripted module("");
  const Ended ended = module.run({"wait", GetParam().ms});
  EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
  EXPECT_EQ(module.arguments_of("delay_usec"), GetParam().slices_us) << joined(module.calls());
}

INSTANTIATE_TEST_SUITE_P(Ptzctl, Waits,
                         testing::Values(Wait{"0", {}}, Wait{"1", {1000}}, Wait{"49", {49000}},
                                         Wait{"50", {50000}}, Wait{"51", {50000, 1000}},
                                         Wait{"120", {50000, 50000, 20000}}));

// The longest wait, an hour, sleeps in whole slices from its start, where a
// wait counted in microseconds of an int would already have gone wrong; the
// hour is 72,000 of them by the slicing the table above pins down. The
// module stops the run at its fourth slice, so the test costs four slices
// however slowly the machine runs the other 71,996.
TEST(PtzctlWait, TheLongestWaitSleepsInWholeSlicesFromItsStart) {
  Scripted module("");
  ::setenv("SCRIPTED_MODULE_TERMINATE_AT", "delay_usec:4", 1);
  const Ended ended = module.run({"wait", "3600000"});
  ::unsetenv("SCRIPTED_MODULE_TERMINATE_AT");
  EXPECT_EQ(ended.signal, SIGTERM) << "status " << ended.status << ended.err;
  EXPECT_EQ(module.arguments_of("delay_usec"), (std::vector<long>{50000, 50000, 50000, 50000}))
      << joined(module.calls());
}

// A stop signal: the command in progress ends, nothing after it runs, the
// camera is stopped, and ptzctl ends by that signal.
struct Stopped {
  const char* name;
  std::vector<std::string> args;  // after --port
  std::string input;
  int signal_number;
  std::vector<Frame> frames;  // all the line carries, the exit stop last
  bool in_a_wait;             // the signal is meant to land in a wait
};

std::ostream& operator<<(std::ostream& out, const Stopped& stopped) { return out << stopped.name; }

class StopSignals : public testing::TestWithParam<Stopped> {};

// Reads ptzctl's output line by line until a line holds `marker`.
void read_past(Child& run, const std::string& marker) {
  while (const auto next = run.line()) {
    if (has(*next, marker)) {
      return;
    }
  }
  ADD_FAILURE() << "no '" << marker << "' in " << run.out();
}

TEST_P(StopSignals, EndTheRunAsTheSignal) {
  const Stopped& stopped = GetParam();
  // SIGQUIT's own end writes a core file; none is wanted here.
  const rlimit no_core{0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
  Line line;
  std::vector<std::string> args{"--port", line.path()};
  args.insert(args.end(), stopped.args.begin(), stopped.args.end());
  Child run = start(args);
  write_text(run, stopped.input);
  line.read_until(1);
  // Once the first command's result is out, ptzctl goes on to the wait; a
  // moment later it is in it.
  read_past(run, "sent: ");
  if (stopped.in_a_wait) {
    ::usleep(100000);
  }
  ASSERT_EQ(::kill(run.pid(), stopped.signal_number), 0);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.signal, stopped.signal_number) << "status " << ended.status << ended.err;
  EXPECT_EQ(hex(line.frames()), hex(stopped.frames));
  // A wait the signal cut short is not reported as done.
  EXPECT_FALSE(has(ended.out, "waited")) << ended.out;
  if (stopped.in_a_wait && has(ended.out, "  wait ")) {
    EXPECT_TRUE(has(ended.out, "interrupted")) << ended.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Ptzctl, StopSignals,
                         testing::Values(Stopped{"SigintInAWait",
                                                 {"right", "wait", "600000", "left", "preset-go",
                                                  "3"},
                                                 "",
                                                 SIGINT,
                                                 {RIGHT, stop_frame(1)},
                                                 true},
                                         Stopped{"SigtermInTheLongestWait",
                                                 {"up", "wait", "3600000", "tele"},
                                                 "",
                                                 SIGTERM,
                                                 {UP, stop_frame(1)},
                                                 true},
                                         Stopped{"SighupInAWaitOnOneLine",
                                                 {},
                                                 "tele wait 600000 right\n",
                                                 SIGHUP,
                                                 {TELE, stop_frame(1)},
                                                 true},
                                         Stopped{"SigquitInAWait",
                                                 {"--script", "-"},
                                                 "left\nwait 600000\nright\n",
                                                 SIGQUIT,
                                                 {LEFT, stop_frame(1)},
                                                 true},
                                         Stopped{"SigtermBetweenLines",
                                                 {},
                                                 "left\nwait 600000\nright\n",
                                                 SIGTERM,
                                                 {LEFT, stop_frame(1)},
                                                 false}),
                         [](const testing::TestParamInfo<Stopped>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Options and command sources. "LINE", "SCRIPT" and "DIRECTORY" stand for a
// line, a good script and a directory the test makes.
struct Invocation {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message = nullptr;  // the whole of standard error, when pinned
};

std::ostream& operator<<(std::ostream& out, const Invocation& invocation) {
  return out << invocation.name;
}

class Invocations : public testing::TestWithParam<Invocation> {};

TEST_P(Invocations, AreTakenOrRefusedWithNothingSent) {
  Line line;
  const std::string script = temp_path("good.ptz");
  const std::string directory = temp_path("directory");
  write_file(script, "right\nstop\n");
  ::mkdir(directory.c_str(), 0700);
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) {
    if (arg == "LINE") {
      args.push_back(line.path());
    } else if (arg == "SCRIPT") {
      args.push_back(script);
    } else if (arg == "DIRECTORY") {
      args.push_back(directory);
    } else {
      args.push_back(arg);
    }
  }
  Child run = start(args);
  const Ended ended = finish(run);
  ::unlink(script.c_str());
  ::rmdir(directory.c_str());
  EXPECT_EQ(ended.status, GetParam().status) << ended.out << ended.err;
  EXPECT_TRUE(line.frames().empty());
  if (GetParam().status == 2) {
    // One line, the tool's name first.
    EXPECT_EQ(ended.err.rfind("ptzctl: ", 0), 0U) << ended.err;
    EXPECT_EQ(ended.err.find('\n'), ended.err.size() - 1) << ended.err;
  }
  if (GetParam().message != nullptr) {
    EXPECT_EQ(ended.err, GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ptzctl, Invocations,
    testing::Values(
        Invocation{"ScriptAndCommands", {"--port", "LINE", "--script", "SCRIPT", "right"}, 2},
        Invocation{"StandardInputAndCommands", {"--port", "LINE", "--script", "-", "right"}, 2},
        Invocation{"InteractiveAndCommands", {"--port", "LINE", "--interactive", "right"}, 2},
        Invocation{
            "ScriptAndInteractive", {"--port", "LINE", "--interactive", "--script", "SCRIPT"}, 2},
        Invocation{"AScriptThatIsNotThere", {"--port", "LINE", "--script", "/nonexistent.ptz"}, 2},
        Invocation{"AScriptThatIsADirectory", {"--port", "LINE", "--script", "DIRECTORY"}, 2},
        Invocation{"HelpWithoutALine", {"help"}, 0, ""},
        Invocation{"InfoAndHelpWithoutALine", {"info", "help"}, 0, ""},
        Invocation{"AMovementWithoutALine", {"help", "right"}, 2},
        // An option is named as it was written, without its value.
        Invocation{"AnUnknownOptionWithAValue",
                   {"--port", "LINE", "--colour=red", "right"},
                   2,
                   "ptzctl: unknown option --colour (try 'ptzctl --help')\n"},
        Invocation{"AnUnknownShortOption",
                   {"--port", "LINE", "-x", "right"},
                   2,
                   "ptzctl: unknown option -x (try 'ptzctl --help')\n"}),
    [](const testing::TestParamInfo<Invocation>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
