// ptzctl asking domes where they are and sending them to a position:
// against ptzcam's answering dome (and a mute one) on a pseudo-terminal,
// the set-position frames goto sends, values out of range, and the RS-485
// mode refused on a line without it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/ptzctl_position.hpp"

namespace {

using namespace ptzctl_position;

// ptzcam's simulated domes on a pseudo-terminal of their own, reached at a
// link in a fresh directory.
class Ptzcam {
 public:
  // The members are built in the order they are declared: the link's path needs the directory, and
  // the child's command line needs the link. The body then waits for the link to appear, since
  // ptzctl can't open the line before that.
  explicit Ptzcam(const std::vector<std::string>& extra)
      : directory_(make_directory()),
        link_(directory_ + "/line"),
        child_(command(link_, extra), quiet_launch()) {
    // Each pass sleeps 10 ms and counts 10 towards TIMEOUT_MS. Running out of time raises no
    // failure here; it shows later, when a test uses the path.
    for (int waited = 0; waited < TIMEOUT_MS && !std::filesystem::exists(link_); waited += 10) {
      ::usleep(10000);
    }
  }
  // The process is ended before its directory is removed, so ptzcam doesn't lose its link while
  // still running.
  ~Ptzcam() {
    child_.signal(SIGTERM);
    static_cast<void>(child_.finish());
    std::filesystem::remove_all(directory_);
  }
  // A copy would signal the same process and remove the same directory a second time.
  Ptzcam(const Ptzcam&) = delete;
  Ptzcam& operator=(const Ptzcam&) = delete;
  [[nodiscard]] const std::string& path() const { return link_; }

 private:
  // mkdtemp writes the unique name over the X's in place, so the string returned is the directory
  // made. The check is an EXPECT because ASSERT can't be used in a function that returns a value.
  static std::string make_directory() {
    std::string pattern = ::testing::TempDir() + "ptzctl_position_XXXXXX";
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    return pattern;
  }
  static std::vector<std::string> command(const std::string& link,
                                          const std::vector<std::string>& extra) {
    std::vector<std::string> words{PTZCAM_PATH, "--pty", "--link", link, "--quiet", "--answer"};
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
  }
  static support::Launch quiet_launch() { return {}; }

  // Keep these three in this order: the constructor's initialisers read directory_ for link_, and
  // link_ for child_.
  std::string directory_;
  std::string link_;
  support::Child child_;
};

// ptzctl reading commands from a pipe, asked for the position until it
// says `wanted` (the dome moves at a finite speed).
bool position_reaches(Child& run, const std::string& wanted) {
  // At 50 ms a pass, a hundred answers give the dome at least five seconds to arrive. Each pass
  // writes one query and reads one line, so after a banner or a goto's line the answers read lag
  // behind the queries. An old answer doesn't hold the wanted text and costs only a try.
  for (int tries = 0; tries < 100; ++tries) {
    write_text(run, "position\n");
    const auto line = run.line();
    if (!line) {
      return false;
    }
    if (contains(*line, wanted)) {
      return true;
    }
    if (!contains(*line, "position")) {
      --tries;  // the banner, or a goto's line
    }
    ::usleep(50000);
  }
  return false;
}

TEST(PtzctlPosition, TheAnsweringDomeGoesWhereItIsSentAndSaysSo) {
  const Ptzcam dome({});
  Child run = start({"--port", dome.path(), "--reply-wait", "1000"});
  EXPECT_TRUE(position_reaches(run, "pan 0.00 deg, tilt 0.00 deg below level, zoom 0.000"));
  // Angles travel as hundredths of a degree, 123.45 as 12345 and 10 as 1000. Zoom is a raw word,
  // shown as a share of its range: 32768 of 65535 is 0.500.
  write_text(run, "goto 123.45 10 32768\n");
  EXPECT_TRUE(position_reaches(
      run, "pan 123.45 deg, tilt 10.00 deg below level, zoom 0.500 (words 12345 1000 32768)"));
  // A negative tilt is above level and wraps below 36000: -5 becomes 36000 - 500 = 35500. With no
  // zoom given, the dome keeps 32768 from the goto before.
  write_text(run, "goto 0 -5\n");
  EXPECT_TRUE(position_reaches(run, "tilt 5.00 deg above level, zoom 0.500 (words 0 35500 32768)"));
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.err << ended.out;
}

TEST(PtzctlPosition, AMuteDomeEndsTheRunWithItsOwnStatus) {
  // Only camera 2 is mute; camera 1 on the same line still answers, which the last two cases rely
  // on.
  const Ptzcam dome({"--mute", "2"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
  };
  // In OneOfTwoMute the answer from camera 1 is still printed, but one silent camera is enough to
  // make the whole run end with UNANSWERED.
  const Case cases[] = {
      {"Mute",
       {"--address", "2", "position"},
       UNANSWERED,
       {"camera 2: no answer to the pan query"}},
      {"OneOfTwoMute",
       {"--address", "1,2", "position"},
       UNANSWERED,
       {"position (camera 1)", "pan 0.00 deg", "position (camera 2)", "no answer"}},
      {"Answering", {"--address", "1", "position"}, 0, {"words 0 0 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--port", dome.path(), "--reply-wait", "1000"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ended ended = run_ptzctl(args);
    EXPECT_EQ(ended.status, c.status) << ended.err << ended.out;
    for (const auto& part : c.said) {
      EXPECT_TRUE(contains(ended.out, part)) << part << " not in\n" << ended.out;
    }
  }
}

TEST(PtzctlPosition, GotoSendsTheSetPositionFrames) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<Frame> frames;
  };
  // The expected words are worked out by hand: -0.5 degrees is 36000 - 50 = 35950, and 12345 is
  // 0x3039, sent as data bytes 0x30 and 0x39. Without a ZOOM word there is no 0x4F frame at all,
  // while an explicit 0 does send one.
  const Case cases[] = {
      {"PanTiltZoom",
       {"goto", "123.45", "10", "32768"},
       {frame(1, 0x4B, 12345), frame(1, 0x4D, 1000), frame(1, 0x4F, 32768)}},
      {"AboveLevelNoZoom",
       {"goto", "359.99", "-0.5"},
       {frame(1, 0x4B, 35999), frame(1, 0x4D, 35950)}},
      {"StraightDown",
       {"goto", "0", "90", "0"},
       {frame(1, 0x4B, 0), frame(1, 0x4D, 9000), frame(1, 0x4F, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line;
    std::vector<std::string> args{"--port", line.path()};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Ended ended = run_ptzctl(args);
    EXPECT_EQ(ended.status, 0) << ended.err << ended.out;
    const auto frames = line.frames();
    // The whole list is compared, so a stray stop before or after the goto's frames fails too.
    EXPECT_EQ(frames, c.frames) << hex(frames);
  }
}

TEST(PtzctlPosition, AMovementRecordedBeforeAGotoIsEndedFirst) {
  Line line;
  const Ended ended = run_ptzctl({"--port", line.path(), "right", "goto", "10", "0"});
  EXPECT_EQ(ended.status, 0) << ended.err << ended.out;
  const auto frames = line.frames();
  // The four are the pan right, its stop, the set-pan and the set-tilt. Stopping here on a wrong
  // count protects the indexing below.
  ASSERT_EQ(frames.size(), 4U) << hex(frames);
  EXPECT_EQ(frames[1][3], 0) << "a stop before the set-position frames: " << hex(frames);
  EXPECT_EQ(frames[2], frame(1, 0x4B, 1000)) << hex(frames);
  // Nothing moving is left to stop on the way out.
  EXPECT_FALSE(contains(ended.err, "stopped camera 1")) << ended.err;
}

TEST(PtzctlPosition, ValuesOutOfRangeAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> words;
    const char* said;
  };
  // Most values sit just past a limit: 360 where 359.99 is the last pan, 90.01 for tilt, 65536 for
  // a 16-bit zoom. 10.001 is within range but finer than the hundredths a frame can carry.
  const Case cases[] = {
      {{"goto", "360", "0"}, "goto: '360' is not a pan angle in degrees from 0 to 359.99"},
      {{"goto", "-1", "0"}, "goto: '-1' is not a pan angle"},
      {{"goto", "10", "90.01"},
       "goto: '90.01' is not a tilt in degrees below level from -90 to 90"},
      {{"goto", "10.001", "0"}, "goto: '10.001' is not a pan angle"},
      {{"goto", "10", "0", "65536"}, "goto: '65536' is not a zoom position from 0 to 65535"},
      {{"goto", "10"}, "goto needs PAN TILT [ZOOM]"},
      {{"goto", "x", "0"}, "goto: 'x' is not a pan angle"},
      {{"bus-scan", "0-5"}, "bus-scan: '0-5' is not a range of camera addresses from 1 to 100"},
      {{"bus-scan", "9-3"}, "bus-scan: '9-3' is not a range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    Line line;
    // The valid "right" comes first on purpose: the line staying empty shows that all the words
    // are checked before the first command runs.
    std::vector<std::string> args{"--port", line.path(), "right"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    const Ended ended = run_ptzctl(args);
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_TRUE(contains(ended.err, c.said)) << ended.err;
    EXPECT_TRUE(line.frames().empty());
  }
}

TEST(PtzctlPosition, Rs485OnALineWithoutIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* said;
  };
  Line line;
  // A driver that refuses the mode is a failure at run time, status 1; options that don't fit
  // together or can't be parsed are usage errors, status 2.
  const Case cases[] = {
      {"PtyHasNone",
       {"--port", line.path(), "--rs485", "position"},
       1,
       "the driver has no RS-485 mode"},
      {"DelaysAlone",
       {"--port", line.path(), "--rs485-delays", "1:2", "position"},
       2,
       "--rs485-delays goes with --rs485"},
      {"BadDelays",
       {"--port", line.path(), "--rs485", "--rs485-delays", "1", "position"},
       2,
       "--rs485-delays: '1' is not BEFORE:AFTER"},
      {"Simulated", {"--simulate", "--rs485", "position"}, 2, "--rs485 goes with --port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended = run_ptzctl(c.args);
    EXPECT_EQ(ended.status, c.status) << ended.err;
    EXPECT_TRUE(contains(ended.err, c.said)) << ended.err;
  }
  // The cases share one line, so this single check after the loop covers them all: even with the
  // mode refused by the driver, no position query went out.
  EXPECT_TRUE(line.frames().empty());
}

}  // namespace
