// ptzctl's position query and bus scan against a scripted dome that echoes
// our frames and puts noise, cut frames and other domes' replies around its
// own.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/ptzctl_position.hpp"

namespace {

using namespace ptzctl_position;

// A dome played by the test on the camera's end of a line: it reads our
// frames and answers each pan query from an address in `answering` with
// `before` the reply and then the reply (pan 12345). It notes the line's
// speed at each query.
class ScriptedDome {
 public:
  // With `reply` false an address in `answering` still gets `before`, but no reply after it. This
  // is how a line carrying only an echo or another dome's reply is played.
  ScriptedDome(std::set<int> answering, Bytes before, bool reply = true)
      : answering_(std::move(answering)), before_(std::move(before)), reply_(reply) {
    // Started in the body, once every member it uses has been built.
    thread_ = std::thread([this] { serve(); });
  }
  // The thread uses the other members, so it must be joined before they are destroyed. It looks at
  // done_ between reads, whose short time limit keeps the join from hanging on a silent line.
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
  // Collects bytes until a whole frame is there, since a read may end in the middle of one. Bytes
  // ahead of an 0xFF are dropped one at a time to find the next frame's start. Frames other than
  // pan queries are taken off and ignored.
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
  // Notes the query before deciding whether to answer, so queries() also lists the addresses that
  // stay silent.
  void answer(const Bytes& query) {
    {
      // Held only while the note is made, not during the send; the test's thread reads the same
      // list through queries().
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
  // Returns a member because cfgetospeed() needs the address of a termios that lives on. Only the
  // serving thread touches seen_.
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

// Order and adjacency matter to the callers: a cut frame swallows whatever is placed right after
// it if a reader counts on from its 0xFF.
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
  // Four bytes of a seven-byte frame. With the three noise bytes behind it, it has a frame's full
  // length, but the sum of its middle bytes is 0xA0 where the last byte is 0x00. Placed last, as
  // in EverythingAtOnce, it runs straight into the real reply, so a reader must look for a new
  // start inside it.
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
    // Checked both ways: the camera is reported when the run succeeds and must not be when it goes
    // unanswered. The reply's 12345 is in hundredths of a degree, hence 123.45.
    EXPECT_EQ(contains(ended.out, "camera 1 answers, pan 123.45 deg"), c.status == 0) << ended.out;
  }
}

TEST(PtzctlPosition, BusScanTriesEachSpeedAndPutsTheLineBack) {
  ScriptedDome dome({2, 3}, {});
  // 19200 is not among the speeds the scan tries, so finding it again afterwards shows that it was
  // put back and not merely left over from the last try.
  Child run = start({"--port", dome.path(), "--baud", "19200", "--reply-wait", "100"});
  // Sent through standard input, which stays open, so that ptzctl is still running when the
  // settings are read below.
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
  // A pseudo-terminal carries bytes whatever its speed, so both domes answer at all three speeds:
  // 2 x 3 = 6 replies.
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
  // Pins the order, speed by speed and by address within each, and that each address is asked once
  // per speed, the silent camera 1 included.
  EXPECT_EQ(dome.queries(), expected);
}

// The wait after the scan must not turn the exit code back into success. Two addresses at three
// speeds make the six queries.
TEST(PtzctlPosition, BusScanWithNoDomeSaysSo) {
  ScriptedDome dome({}, {});
  const Ended ended =
      run_ptzctl({"--port", dome.path(), "--reply-wait", "20", "bus-scan", "4-5", "wait", "1"});
  EXPECT_EQ(ended.status, UNANSWERED) << ended.err << ended.out;
  EXPECT_TRUE(contains(ended.out, "no dome answered at addresses 4 to 5")) << ended.out;
  EXPECT_EQ(dome.queries().size(), 6U);
}

}  // namespace
