// ptzctl asking domes where they are, sending them to a position and
// scanning a bus: against ptzcam's answering dome (and a mute one) on a
// pseudo-terminal, and against a scripted dome that echoes our frames and
// puts noise, cut frames and other domes' replies around its own.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/ptzctl_run.hpp"

namespace {

using namespace ptzctl_run;
using Bytes = std::vector<std::uint8_t>;

constexpr int UNANSWERED = 3;
constexpr std::uint8_t QUERY_PAN = 0x51;
constexpr std::uint8_t REPLY_PAN = 0x59;

Frame frame(std::uint8_t address, std::uint8_t command, std::uint16_t word) {
  Frame bytes{0xFF,
              address,
              0,
              command,
              static_cast<std::uint8_t>(word >> 8),
              static_cast<std::uint8_t>(word & 0xFF),
              0};
  bytes[6] = static_cast<std::uint8_t>(bytes[1] + bytes[2] + bytes[3] + bytes[4] + bytes[5]);
  return bytes;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// ptzcam's simulated domes on a pseudo-terminal of their own, reached at a
// link in a fresh directory.
class Ptzcam {
 public:
  explicit Ptzcam(const std::vector<std::string>& extra)
      : directory_(make_directory()),
        link_(directory_ + "/line"),
        child_(command(link_, extra), quiet_launch()) {
    for (int waited = 0; waited < TIMEOUT_MS && !std::filesystem::exists(link_); waited += 10) {
      ::usleep(10000);
    }
  }
  ~Ptzcam() {
    child_.signal(SIGTERM);
    static_cast<void>(child_.finish());
    std::filesystem::remove_all(directory_);
  }
  Ptzcam(const Ptzcam&) = delete;
  Ptzcam& operator=(const Ptzcam&) = delete;
  [[nodiscard]] const std::string& path() const { return link_; }

 private:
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

  std::string directory_;
  std::string link_;
  support::Child child_;
};

// Runs ptzctl's commands to its end.
Ended run_ptzctl(const std::vector<std::string>& args) {
  Child run = start(args);
  return finish(run);
}

// ptzctl reading commands from a pipe, asked for the position until it
// says `wanted` (the dome moves at a finite speed).
bool position_reaches(Child& run, const std::string& wanted) {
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
  write_text(run, "goto 123.45 10 32768\n");
  EXPECT_TRUE(position_reaches(
      run, "pan 123.45 deg, tilt 10.00 deg below level, zoom 0.500 (words 12345 1000 32768)"));
  write_text(run, "goto 0 -5\n");
  EXPECT_TRUE(position_reaches(run, "tilt 5.00 deg above level, zoom 0.500 (words 0 35500 32768)"));
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.err << ended.out;
}

TEST(PtzctlPosition, AMuteDomeEndsTheRunWithItsOwnStatus) {
  const Ptzcam dome({"--mute", "2"});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
  };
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

// A dome played by the test on the camera's end of a line: it reads our
// frames and answers each pan query from an address in `answering` with
// `before` the reply and then the reply (pan 12345). It notes the line's
// speed at each query.
class ScriptedDome {
 public:
  ScriptedDome(std::set<int> answering, Bytes before, bool reply = true)
      : answering_(std::move(answering)), before_(std::move(before)), reply_(reply) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedDome() {
    done_ = true;
    thread_.join();
  }
  ScriptedDome(const ScriptedDome&) = delete;
  ScriptedDome& operator=(const ScriptedDome&) = delete;

  [[nodiscard]] const std::string& path() const { return pty_.path(); }
  [[nodiscard]] termios settings() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(pty_.slave(), &now), 0);
    return now;
  }
  // (baud code, address) of every pan query heard.
  std::vector<std::pair<speed_t, int>> queries() {
    const std::lock_guard hold(lock_);
    return queries_;
  }

 private:
  void serve() {
    Bytes pending;
    while (!done_) {
      if (!pty_.read_some(pending, 50)) {
        continue;
      }
      while (pending.size() >= FRAME) {
        if (pending[0] != 0xFF) {
          pending.erase(pending.begin());
          continue;
        }
        const Bytes got(pending.begin(), pending.begin() + FRAME);
        pending.erase(pending.begin(), pending.begin() + FRAME);
        if (got[3] == QUERY_PAN) {
          answer(got);
        }
      }
    }
  }
  void answer(const Bytes& query) {
    {
      const std::lock_guard hold(lock_);
      queries_.emplace_back(::cfgetospeed(&settings_now()), query[1]);
    }
    if (answering_.count(query[1]) == 0) {
      return;
    }
    Bytes out = before_;
    if (reply_) {
      const Frame reply = frame(query[1], REPLY_PAN, 12345);
      out.insert(out.end(), reply.begin(), reply.end());
    }
    pty_.send(out);
  }
  termios& settings_now() {
    static_cast<void>(::tcgetattr(pty_.slave(), &seen_));
    return seen_;
  }

  support::CameraPty pty_;
  std::set<int> answering_;
  Bytes before_;
  bool reply_;
  termios seen_{};
  std::mutex lock_;
  std::vector<std::pair<speed_t, int>> queries_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

Bytes join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

Bytes bytes(const Frame& f) { return Bytes(f.begin(), f.end()); }

TEST(PtzctlPosition, TheReplyIsFoundAmongEchoesNoiseAndOtherDomes) {
  const Bytes echo = bytes(frame(1, QUERY_PAN, 0));
  const Bytes other = bytes(frame(7, REPLY_PAN, 999));
  const Bytes noise{0x12, 0x34, 0x00};
  const Bytes cut{0xFF, 0x01, 0x00, 0x59};
  struct Case {
    const char* name;
    Bytes before;
    bool reply;
    int status;
  };
  const Case cases[] = {
      {"Plain", {}, true, 0},
      {"Echoed", echo, true, 0},
      {"AnotherDomesReplyFirst", other, true, 0},
      {"NoiseAndACutFrame", join({noise, cut, noise}), true, 0},
      {"EverythingAtOnce", join({echo, noise, other, cut}), true, 0},
      {"OnlyTheEcho", echo, false, UNANSWERED},
      {"OnlyAnotherDome", other, false, UNANSWERED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDome dome({1}, c.before, c.reply);
    // A bus scan asks for pan alone, the one query this dome answers.
    const Ended ended =
        run_ptzctl({"--port", dome.path(), "--reply-wait", "300", "bus-scan", "1-1"});
    EXPECT_EQ(ended.status, c.status) << ended.err << ended.out;
    EXPECT_EQ(contains(ended.out, "camera 1 answers, pan 123.45 deg"), c.status == 0) << ended.out;
  }
}

TEST(PtzctlPosition, BusScanTriesEachSpeedAndPutsTheLineBack) {
  ScriptedDome dome({2, 3}, {});
  Child run = start({"--port", dome.path(), "--baud", "19200", "--reply-wait", "100"});
  write_text(run, "bus-scan 1-3\n");
  std::string out;
  for (int lines = 0; lines < 12; ++lines) {
    const auto line = run.line();
    ASSERT_TRUE(line) << out;
    out += *line + "\n";
    if (contains(*line, "replies from")) {
      break;
    }
  }
  for (const char* said :
       {"2400 baud: camera 2 answers", "2400 baud: camera 3 answers", "4800 baud: camera 2",
        "9600 baud: camera 3 answers, pan 123.45 deg", "6 replies from addresses 1 to 3"}) {
    EXPECT_TRUE(contains(out, said)) << said << " not in\n" << out;
  }
  EXPECT_FALSE(contains(out, "camera 1 answers")) << out;
  // Put back while ptzctl still holds the line.
  const termios after = dome.settings();
  EXPECT_EQ(::cfgetospeed(&after), B19200);
  const Ended ended = finish(run);
  EXPECT_EQ(ended.status, 0) << ended.err;
  const std::vector<std::pair<speed_t, int>> expected{{B2400, 1}, {B2400, 2}, {B2400, 3},
                                                      {B4800, 1}, {B4800, 2}, {B4800, 3},
                                                      {B9600, 1}, {B9600, 2}, {B9600, 3}};
  EXPECT_EQ(dome.queries(), expected);
}

TEST(PtzctlPosition, BusScanWithNoDomeSaysSo) {
  ScriptedDome dome({}, {});
  const Ended ended =
      run_ptzctl({"--port", dome.path(), "--reply-wait", "20", "bus-scan", "4-5", "wait", "1"});
  EXPECT_EQ(ended.status, UNANSWERED) << ended.err << ended.out;
  EXPECT_TRUE(contains(ended.out, "no dome answered at addresses 4 to 5")) << ended.out;
  EXPECT_EQ(dome.queries().size(), 6U);
}

TEST(PtzctlPosition, GotoSendsTheSetPositionFrames) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<Frame> frames;
  };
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
    EXPECT_EQ(frames, c.frames) << hex(frames);
  }
}

TEST(PtzctlPosition, AMovementRecordedBeforeAGotoIsEndedFirst) {
  Line line;
  const Ended ended = run_ptzctl({"--port", line.path(), "right", "goto", "10", "0"});
  EXPECT_EQ(ended.status, 0) << ended.err << ended.out;
  const auto frames = line.frames();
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
  EXPECT_TRUE(line.frames().empty());
}

}  // namespace
