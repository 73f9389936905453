// ptzcam as its own process on lines the test holds the other end of:
// pseudo-terminals standing in for a serial adapter, recordings sent back
// out, a second monitor on a taken line, a line that goes away, output that
// cannot be written, and the options refused before anything is opened.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/camera_pty.hpp"
#include "tests/support/child.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// Timing checks are loose: ptzcam may run under an emulator or a sanitizer.
const int TIMEOUT_MS = support::TIMEOUT_MS;

// A running ptzcam with its output and errors on pipes (or its output on
// the given descriptor).
class Ptzcam : public support::Child {
 public:
  // Both helpers in the initialiser are static because they run before the Child base exists, so
  // neither may touch the object.
  explicit Ptzcam(const std::vector<std::string>& args, int stdout_fd = -1,
                  const char* no_color = nullptr)
      : Child(command_line(args), launch(stdout_fd, no_color)) {}

 private:
  // Puts the program's path first, as argv[0], with the test's own arguments after it in their
  // order.
  static std::vector<std::string> command_line(const std::vector<std::string>& args) {
    std::vector<std::string> program_and_args{PTZCAM_PATH};
    program_and_args.insert(program_and_args.end(), args.begin(), args.end());
    return program_and_args;
  }
  static support::Launch launch(int stdout_fd, const char* no_color) {
    support::Launch launch;
    launch.output_fd = stdout_fd;
    // A null pointer adds nothing to the environment, while an empty string would still add
    // "NO_COLOR=", so the two are different cases for the child.
    if (no_color != nullptr) {
      launch.environment.push_back(std::string("NO_COLOR=") + no_color);
    }
    return launch;
  }
};

// A pseudo-terminal the test holds the master side of; ptzcam gets the
// slave's path as its "serial device".
class Line {
 public:
  [[nodiscard]] const std::string& path() const { return pty_.path(); }
  void send(const Bytes& bytes) const { pty_.send(bytes); }
  // What arrives from ptzcam: each piece with the time it came.
  struct Piece {
    Clock::time_point when;
    Bytes bytes;
  };
  // Collects pieces until at least count bytes have come. Their number and sizes depend on how the
  // reads fall, so callers join them before comparing contents, and the last piece may carry the
  // total past count. On a timeout or a closed line it records a test failure and returns what it
  // has, which may be nothing.
  std::vector<Piece> receive(std::size_t count) const {
    std::vector<Piece> pieces;
    std::size_t got = 0;
    while (got < count) {
      Bytes bytes;
      // The timeout starts afresh for each piece, so a slow replay is fine as long as no single
      // silence lasts longer than TIMEOUT_MS.
      if (!pty_.read_some(bytes, TIMEOUT_MS)) {
        // ADD_FAILURE and not an ASSERT: a fatal assertion can only be used in a function that
        // returns void, and the pieces that did arrive still help the caller's own comparison.
        ADD_FAILURE() << (pty_.ended() ? "the line closed after " : "only ") << got << " of "
                      << count << " bytes arrived";
        break;
      }
      // Counted before the move below, which leaves bytes empty.
      got += bytes.size();
      pieces.push_back({Clock::now(), std::move(bytes)});
    }
    return pieces;
  }
  // The adapter pulled out: the slave side sees a hang-up.
  void hang_up() { pty_.hang_up(); }

 private:
  support::CameraPty pty_{support::CameraPty::Slave::left};
};

// Builds a seven-byte frame: 0xFF, the address, a zero, the command, two data bytes and a
// checksum. The zero third byte is fixed, so commands that need it cannot be made here.
Bytes frame(std::uint8_t address, std::uint8_t cmd2, std::uint8_t data1, std::uint8_t data2) {
  Bytes bytes{0xFF, address, 0x00, cmd2, data1, data2, 0};
  // The checksum is the sum of the bytes after 0xFF, modulo 256; the third byte is zero and so
  // left out. For PAN_RIGHT that is 0x02 + 0x02 + 0x20 + 0x00 = 0x24, and for STOP just the
  // address, 0x02.
  bytes[6] = static_cast<std::uint8_t>((0U + address + cmd2 + data1 + data2) & 0xFFU);
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The process id keeps test programs running at the same time off each other's files. Within one
// process the name alone tells them apart, so tests need different names.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "ptzcam_line_test_" + std::to_string(::getpid()) + "_" + name;
}

// The stream is closed on return, so the bytes are in the file before a ptzcam started afterwards
// reads it.
void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Gives an empty vector when the file cannot be opened, so a caller that polls sees size 0 and not
// an error.
Bytes read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Waits for ptzcam's first line (it has the line open and set up).
void wait_ready(Ptzcam& ptzcam, const std::string& expected) {
  // This takes the first line off ptzcam's output, so the next call to line() in a test gives the
  // first event. A failed ASSERT here returns from this helper only; the test that called it
  // carries on.
  const auto first = ptzcam.line();
  ASSERT_TRUE(first) << "ptzcam said nothing: " << ptzcam.err();
  ASSERT_NE(first->find(expected), std::string::npos) << *first;
}

// Reads count bytes starting at at, lowest byte first, by going from the last byte down and
// shifting what it has up by eight bits. The bytes 20 A1 07 00 give 0x0007A120, which is 500000. A
// count above 8 would overflow the result, and at() throws if the bytes run out.
std::uint64_t little_endian(const Bytes& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8U) | bytes.at(at + static_cast<std::size_t>(i));
  }
  return value;
}

// One piece of a recording: the bytes that came together and their time in microseconds, so 500000
// is half a second.
struct Record {
  std::uint64_t time_us;
  Bytes bytes;
};

// The recording format as documented, read independently of ptzcam.
std::vector<Record> parse_recording(const Bytes& file) {
  std::vector<Record> records;
  EXPECT_GE(file.size(), 16U);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "PTZCAP1\n");
  // The header is 16 bytes: the eight-character mark checked above and eight more, which are not
  // looked at here.
  std::size_t at = 16;
  // A record starts with 12 bytes, eight of time and four of length, and its data follows. With
  // one seven-byte record the file is 16 + 12 + 7 = 35 bytes: at goes from 16 to 35 and the loop
  // ends, since 47 is past the end.
  while (at + 12 <= file.size()) {
    const std::uint64_t time = little_endian(file, at, 8);
    const auto length = static_cast<std::size_t>(little_endian(file, at + 8, 4));
    EXPECT_LE(at + 12 + length, file.size());
    records.push_back({time, Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 12),
                                   file.begin() + static_cast<std::ptrdiff_t>(at + 12 + length))});
    at += 12 + length;
  }
  // The loop also stops when fewer than 12 bytes remain, so anything left over shows up as at
  // falling short of the size.
  EXPECT_EQ(at, file.size()) << "a record cut short";
  return records;
}

// A recording written as the documented format says, for ptzcam to read.
Bytes make_recording(const std::vector<Record>& records) {
  // The eight zero bytes after the mark are the start time. Zero makes the recording begin at
  // midnight UTC, which the wall-clock test counts on.
  Bytes file{'P', 'T', 'Z', 'C', 'A', 'P', '1', '\n', 0, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& record : records) {
    for (int i = 0; i < 8; ++i) {
      // The cast keeps the low eight bits of each shift, so the lowest byte goes out first, the
      // order little_endian reads back.
      file.push_back(static_cast<std::uint8_t>(record.time_us >> (8 * i)));
    }
    for (int i = 0; i < 4; ++i) {
      file.push_back(static_cast<std::uint8_t>(record.bytes.size() >> (8 * i)));
    }
    file.insert(file.end(), record.bytes.begin(), record.bytes.end());
  }
  return file;
}

const Bytes PAN_RIGHT = frame(0x02, 0x02, 0x20, 0x00);
const Bytes STOP = frame(0x02, 0x00, 0x00, 0x00);
const Bytes GO_TO_1 = frame(0x02, 0x07, 0x00, 0x01);
// Long beside a seven-byte frame, which takes 70 bit times at 2400 baud, about 29 ms, so a pause
// of this length stands out clearly in a recording.
constexpr auto GAP = std::chrono::milliseconds(400);

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Follows one set of bytes through the whole path: recorded from a live line, parsed here, decoded
// by ptzcam, then replayed at its own pace and at four times that. The bytes must be equal at each
// stage, while the times only have to fall within wide bounds.
TEST(PtzcamRecording, KeepsEveryByteWithItsTimeAndReplaysItAsItCame) {
  const std::string recording = temp_path("record.cap");
  const Bytes noise{0x00, 0x13, 0x37};
  {
    const Line line;
    Ptzcam ptzcam({"--device", line.path(), "--record", recording});
    wait_ready(ptzcam, "listening on " + line.path());
    // Three writes with a pause between them. The noise shares a write with STOP, so the two
    // should carry the same time, which the check on the decoded frames relies on.
    line.send(PAN_RIGHT);
    std::this_thread::sleep_for(GAP);
    line.send(concat({noise, STOP}));
    std::this_thread::sleep_for(GAP);
    line.send(GO_TO_1);
    // Leaves ptzcam time to read the last frame before the signal ends the watch; otherwise the
    // summary could count two frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ptzcam.signal(SIGTERM);
    EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
    EXPECT_NE(ptzcam.out().find("summary: 3 frames (cam 2: 3), 0 damaged (bad checksum), 0 cut "
                                "short, 3 bytes of noise in 1 run"),
              std::string::npos)
        << ptzcam.out();
  }
  const Bytes sent = concat({PAN_RIGHT, noise, STOP, GO_TO_1});
  const std::vector<Record> records = parse_recording(read_file(recording));
  Bytes recorded;
  for (const auto& record : records) {
    recorded.insert(recorded.end(), record.bytes.begin(), record.bytes.end());
  }
  // Compared as one run of 7 + 3 + 7 + 7 = 24 bytes, because a write may reach ptzcam in more than
  // one read and so fill more than one record.
  ASSERT_EQ(recorded, sent);
  // The three writes came GAP apart; the recording says so.
  ASSERT_GE(records.size(), 3U);
  // Finds the time, in seconds, of the record that holds the given byte, by adding up record sizes
  // until the total passes it. With records of 7, 10 and 7 bytes, byte 7 is not below 7 but is
  // below 17, so it gets the second record's time. A byte past the end gives -1.
  const auto time_of = [&records](std::size_t byte) {
    std::size_t at = 0;
    for (const auto& record : records) {
      at += record.bytes.size();
      if (byte < at) {
        return static_cast<double>(record.time_us) / 1e6;
      }
    }
    return -1.0;
  };
  // From the first byte of PAN_RIGHT to the first noise byte, nominally 0.4 s; the checks take 0.2
  // s to 2 s.
  const double first_gap = time_of(PAN_RIGHT.size()) - time_of(0);
  EXPECT_GT(first_gap, 0.5 * seconds(GAP));
  EXPECT_LT(first_gap, 5 * seconds(GAP));

  // Decoded from the recording, the frames carry the recorded times.
  Ptzcam decoded({"--input", recording, "--json"});
  EXPECT_EQ(decoded.finish(), 0) << decoded.err();
  std::vector<Json> frames;
  std::istringstream lines(decoded.out());
  for (std::string text; std::getline(lines, text);) {
    const Json event = Json::parse(text);
    // Noise and the summary are events as well, so only frames are kept for the count and the
    // times.
    if (event.at("event") == "frame") {
      frames.push_back(event);
    }
  }
  ASSERT_EQ(frames.size(), 3U);
  // The second frame is STOP, whose time is that of the noise sent with it, so the distance
  // between the frames should match first_gap. The 10 ms allowed cover rounding of the printed
  // times.
  EXPECT_NEAR(frames[1].at("t").get<double>() - frames[0].at("t").get<double>(), first_gap, 0.01);

  // Sent into another line: the same bytes, the same spacing.
  {
    const Line line;
    Ptzcam replay({"--replay", recording, "--device", line.path()});
    const auto pieces = line.receive(sent.size());
    Bytes replayed;
    for (const auto& piece : pieces) {
      replayed.insert(replayed.end(), piece.bytes.begin(), piece.bytes.end());
    }
    EXPECT_EQ(replayed, sent);
    // Bytes sent without their pauses could arrive as a single piece, so fewer than three means
    // the spacing was lost.
    ASSERT_GE(pieces.size(), 3U);
    const double replayed_span = seconds(pieces.back().when - pieces.front().when);
    const double recorded_span = time_of(sent.size() - 1) - time_of(0);
    // With pauses of 0.4 s the recorded span is about 0.8 s, so the replay may take from 0.6 s to
    // 2.6 s. The upper bound is the looser one because a busy machine can only make it slower.
    EXPECT_GT(replayed_span, 0.75 * recorded_span);
    EXPECT_LT(replayed_span, 2 * recorded_span + 1.0);
    EXPECT_EQ(replay.finish(), 0) << replay.err();
    EXPECT_NE(replay.out().find("replayed " + std::to_string(sent.size()) + " bytes"),
              std::string::npos)
        << replay.out();
  }

  // Four times faster, into a pseudo-terminal ptzcam makes.
  {
    Ptzcam replay({"--replay", recording, "--pty", "--speed-up", "4"});
    const auto ready = replay.line();
    ASSERT_TRUE(ready) << replay.err();
    // The path is the last word of the ready line, so the text before it may change but nothing
    // may follow it.
    const std::string path = ready->substr(ready->rfind(' ') + 1);
    const int reader = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(reader, 0) << path;
    // The reader needs raw mode: a canonical terminal holds input back until a newline, which
    // these bytes do not contain, and with flow control on it would take the 0x13 in the noise as
    // a stop character and swallow it.
    termios raw{};
    ::tcgetattr(reader, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(reader, TCSANOW, &raw);
    Bytes replayed;
    const auto start = Clock::now();
    while (replayed.size() < sent.size()) {
      pollfd wanted{reader, POLLIN, 0};
      // A timeout or an error just ends the loop; the comparison with sent then fails on the
      // missing bytes.
      if (::poll(&wanted, 1, TIMEOUT_MS) <= 0) {
        break;
      }
      std::array<std::uint8_t, 256> buffer{};
      const ssize_t n = ::read(reader, buffer.data(), buffer.size());
      if (n <= 0) {
        break;
      }
      replayed.insert(replayed.end(), buffer.begin(), buffer.begin() + n);
    }
    const double span = seconds(Clock::now() - start);
    ::close(reader);
    EXPECT_EQ(replayed, sent);
    // About 0.8 s replayed four times faster is 0.2 s, and the limit is 0.6 s, so a replay that
    // ignored the factor would be caught even with some delay to spare.
    EXPECT_LT(span, 0.75 * (time_of(sent.size() - 1) - time_of(0)));
    EXPECT_EQ(replay.finish(), 0) << replay.err();
  }
  ::unlink(recording.c_str());
}

TEST(PtzcamRecording, IsOnDiskWhileTheLineRunsAndAKillLeavesWholeRecords) {
  const std::string recording = temp_path("live.cap");
  const Line line;
  Ptzcam ptzcam({"--device", line.path(), "--record", recording});
  wait_ready(ptzcam, "listening on");
  line.send(PAN_RIGHT);
  // No timing asserted: without writing as it goes, the record never comes.
  const auto deadline = Clock::now() + std::chrono::milliseconds(TIMEOUT_MS);
  // Waits for the header, one record head and the frame, 16 + 12 + 7 = 35 bytes. If they never
  // come the deadline ends the loop, and the checks on the records fail instead of the test
  // hanging.
  while (read_file(recording).size() < 16 + 12 + PAN_RIGHT.size() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This frame races the kill and may or may not be recorded, so nothing is asserted about it
  // beyond what parse_recording demands: no record may be cut short.
  line.send(STOP);
  ptzcam.signal(SIGKILL);
  // finish() gives 128 plus the signal's number for a process that a signal ended, as shells do,
  // here 128 + 9 = 137.
  EXPECT_EQ(ptzcam.finish(), 128 + SIGKILL);
  const auto records = parse_recording(read_file(recording));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].bytes, PAN_RIGHT);
  ::unlink(recording.c_str());
}

TEST(PtzcamRecording, AFileThatStopsTakingItIsReportedAtOnceAndTheSummaryKept) {
  // Refused before the line is opened.
  Ptzcam full({"--pty", "--record", "/dev/full"});
  EXPECT_EQ(full.finish(), 1);
  EXPECT_EQ(full.err(), "ptzcam: cannot write /dev/full: No space left on device\n");
  EXPECT_EQ(full.out(), "");

  // Lost while the line runs: a pipe whose reader goes away.
  const std::string fifo = temp_path("record.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // The reader is opened before ptzcam starts, and without blocking, since there is no writer yet.
  // With a reader in place ptzcam's own open of the pipe need not wait, and what it writes first
  // has somewhere to go.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Line line;
  Ptzcam ptzcam({"--device", line.path(), "--record", fifo});
  wait_ready(ptzcam, "listening on");
  ::close(reader);
  // The reader is gone by now, so recording this frame fails with a broken pipe. Exit status 1 and
  // a message also show that SIGPIPE did not kill ptzcam, which would have ended it with 128 + 13
  // = 141.
  line.send(PAN_RIGHT);
  // It ends by itself, with no signal: the recording is what was asked for.
  EXPECT_EQ(ptzcam.finish(), 1);
  EXPECT_EQ(ptzcam.err(), "ptzcam: cannot write " + fifo + ": Broken pipe\n");
  EXPECT_NE(ptzcam.out().find("pan right"), std::string::npos) << ptzcam.out();
  EXPECT_NE(ptzcam.out().find("summary: 1 frame "), std::string::npos) << ptzcam.out();
  ::unlink(fifo.c_str());
}

TEST(PtzcamRecording, OneCutShortIsReadToItsLastWholeRecordWithANote) {
  const std::string recording = temp_path("cut.cap");
  Bytes file = make_recording({{0, PAN_RIGHT}, {500000, STOP}});
  // The whole file is 16 + 19 + 19 = 54 bytes. Without the last three the second record keeps its
  // 12-byte head and 4 of its 7 data bytes, the 16 bytes the note speaks of.
  file.resize(file.size() - 3);
  write_file(recording, file);
  // Its times of day are the recording's, from the start in its header.
  ::setenv("TZ", "UTC0", 1);
  Ptzcam ptzcam({"--input", recording, "-t", "wall"});
  EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
  // rfind with position 0 can only match at the very start, so this tests a prefix: the one whole
  // frame comes first and the summary directly after it.
  EXPECT_EQ(ptzcam.out().rfind("00:00:00.000  cam 2    FF 02 00 02 20 00 24  pan right 0x20\n"
                               "summary: 1 frame (cam 2: 1), 0 damaged",
                               0),
            0U)
      << ptzcam.out();
  EXPECT_EQ(ptzcam.err(),
            "ptzcam: note: " + recording +
                " ends inside a record (cut short); its last 16 bytes are left out\n");
  ::unlink(recording.c_str());
}

TEST(PtzcamReplay, ASignalFinishesTheFrameStopsWhatMovedAndEndsByTheSignal) {
  const std::string recording = temp_path("interrupted.cap");
  const Bytes pan_left_3 = frame(0x03, 0x04, 0x20, 0x00);
  // The 5 is the camera's address; the last data byte is 1, as in GO_TO_1. This command counts as
  // movement, so camera 5 is among those told to stop.
  const Bytes go_to_5 = frame(0x05, 0x07, 0x00, 0x01);
  // The first read ends inside cam 3's frame; the rest of it comes ten
  // seconds later, as a line split it.
  // Camera 7 is only ever told to stop: the replay did not move it.
  const Bytes first = concat({STOP, frame(0x07, 0, 0, 0), PAN_RIGHT, go_to_5,
                              Bytes(pan_left_3.begin(), pan_left_3.begin() + 3)});
  // The signal comes during the ten seconds before the second record. Of that record only the four
  // bytes that complete camera 3's frame may go out, and the third must not be sent at all.
  write_file(
      recording,
      make_recording({{0, first},
                      {10000000, concat({Bytes(pan_left_3.begin() + 3, pan_left_3.end()), STOP})},
                      {20000000, GO_TO_1}}));
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const Line line;
    Ptzcam replay({"--replay", recording, "--device", line.path()});
    Bytes received;
    // All 31 bytes of the first record are awaited before the signal, so it finds the replay in
    // its wait and in the middle of a frame.
    for (const auto& piece : line.receive(first.size())) {
      received.insert(received.end(), piece.bytes.begin(), piece.bytes.end());
    }
    replay.signal(signal_number);
    // First the rest of the open frame, since a stop put inside it would spoil both, then one stop
    // for each camera that was moved, in order of address. Camera 2 was stopped at the beginning
    // but panned afterwards, so it gets one.
    const Bytes after = concat({Bytes(pan_left_3.begin() + 3, pan_left_3.end()),
                                frame(0x02, 0, 0, 0), frame(0x03, 0, 0, 0), frame(0x05, 0, 0, 0)});
    for (const auto& piece : line.receive(after.size())) {
      received.insert(received.end(), piece.bytes.begin(), piece.bytes.end());
    }
    EXPECT_EQ(received, concat({first, after}));
    EXPECT_EQ(replay.finish(), 128 + signal_number) << replay.err();
    // The 35 bytes are the 31 already sent and the 4 that finished the frame; the stops are not
    // counted. The mark is 0.000 s because the last record begun has time 0.
    EXPECT_EQ(replay.out(), "ptzcam: replay of " + recording +
                                " interrupted at the 0.000 s mark after 35 bytes; stop sent to "
                                "cams 2, 3, 5\n");
    EXPECT_EQ(replay.err(), "");
  }
  ::unlink(recording.c_str());
}

TEST(PtzcamPty, ALinkThatIsNotItsOwnIsRefusedAndLeftAlone) {
  const std::string link = temp_path("camL");
  Ptzcam first({"--pty", "--link", link});
  wait_ready(first, "camera line ready");
  std::array<char, 256> target{};
  // readlink does not end the text with a zero. Reading one byte less than the zero-filled array
  // holds leaves a terminator in place.
  ASSERT_GT(::readlink(link.c_str(), target.data(), target.size() - 1), 0);
  const std::string first_pty = target.data();

  Ptzcam second({"--pty", "--link", link});
  EXPECT_EQ(second.finish(), 1);
  EXPECT_NE(second.err().find("cannot link " + link + ": it is already a link to " + first_pty +
                              ", held by process " + std::to_string(first.pid())),
            std::string::npos)
      << second.err();
  // Cleared so that a shorter target could not keep the tail of the earlier one and compare
  // wrongly.
  target.fill(0);
  ASSERT_GT(::readlink(link.c_str(), target.data(), target.size() - 1), 0) << "link deleted";
  EXPECT_EQ(target.data(), first_pty);

  first.signal(SIGTERM);
  EXPECT_EQ(first.finish(), 0) << first.err();
  struct stat gone {};
  // lstat looks at the link itself; stat would follow it and fail for a dangling link too, which
  // would hide one left behind.
  EXPECT_NE(::lstat(link.c_str(), &gone), 0) << "its own link is removed at exit";

  // What a killed ptzcam leaves, a link to a line that is gone, is taken.
  ASSERT_EQ(::symlink("/dev/pts/nonexistent", link.c_str()), 0);
  Ptzcam after_kill({"--pty", "--link", link});
  wait_ready(after_kill, "camera line ready");
  after_kill.signal(SIGTERM);
  EXPECT_EQ(after_kill.finish(), 0) << after_kill.err();
  EXPECT_NE(::lstat(link.c_str(), &gone), 0);
}

TEST(PtzcamDevice, TakesTheLineAloneNamesItsHolderAndPutsTheSettingsBack) {
  const Line line;
  // The line as another program left it: 9600 baud, canonical, echoing,
  // two stop bits, even parity, waiting for carrier.
  const int other = ::open(line.path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(other, &before), 0);
  before.c_lflag |= ICANON | ECHO;
  before.c_cflag |= CSTOPB | PARENB;
  before.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  ::cfsetispeed(&before, B9600);
  ::cfsetospeed(&before, B9600);
  ASSERT_EQ(::tcsetattr(other, TCSANOW, &before), 0);
  // Read back because tcsetattr succeeds when any of the changes took effect; the later
  // comparisons need what the line really holds.
  ASSERT_EQ(::tcgetattr(other, &before), 0);

  // The test keeps its own descriptor on the line throughout, to look at the settings from
  // outside. A plain open like that does not count as holding the line, so ptzcam still starts.
  Ptzcam first({"--device", line.path()});
  wait_ready(first, "listening on");
  termios during{};
  ASSERT_EQ(::tcgetattr(other, &during), 0);
  EXPECT_EQ(during.c_lflag & ICANON, 0U) << "raw while ptzcam listens";
  EXPECT_EQ(during.c_cflag & (CSIZE | CSTOPB | PARENB), static_cast<tcflag_t>(CS8)) << "8N1";
  // Without CLOCAL a line with no carrier would block its reads.
  EXPECT_EQ(during.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  // No --baud was given, so 2400 is the default speed.
  EXPECT_EQ(::cfgetispeed(&during), static_cast<speed_t>(B2400));

  Ptzcam second({"--device", line.path(), "--json"});
  EXPECT_EQ(second.finish(), 1);
  EXPECT_NE(second.err().find(line.path() + " is in use by process " + std::to_string(first.pid())),
            std::string::npos)
      << second.err();
  EXPECT_EQ(std::count(second.err().begin(), second.err().end(), '\n'), 1) << second.err();
  EXPECT_EQ(second.out(), "");

  // The first still has the line: its frames are its own.
  line.send(STOP);
  const auto seen = first.line();
  ASSERT_TRUE(seen);
  EXPECT_NE(seen->find("cam 2"), std::string::npos) << *seen;
  first.signal(SIGINT);
  EXPECT_EQ(first.finish(), 0) << first.err();

  termios after{};
  ASSERT_EQ(::tcgetattr(other, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetispeed(&after), static_cast<speed_t>(B9600));

  // Put back on an error's way out too: here its output cannot be written.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  // No wait_ready here: the ready line itself goes to /dev/full, so there is nothing to read, and
  // finish() waits for ptzcam to give up.
  Ptzcam failing({"--device", line.path()}, full);
  ::close(full);
  EXPECT_EQ(failing.finish(), 1);
  EXPECT_NE(failing.err().find("write error"), std::string::npos) << failing.err();
  ASSERT_EQ(::tcgetattr(other, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetispeed(&after), static_cast<speed_t>(B9600));
  ::close(other);

  // Given up at exit: the next one takes it.
  Ptzcam next({"--device", line.path()});
  wait_ready(next, "listening on");
  next.signal(SIGTERM);
  EXPECT_EQ(next.finish(), 0) << next.err();
}

TEST(PtzcamDevice, ALineThatGoesAwayIsAnErrorAfterTheSummary) {
  Line line;
  Ptzcam ptzcam({"--device", line.path()});
  wait_ready(ptzcam, "listening on");
  // Noise in several writes, close together: one run.
  for (int i = 0; i < 4; ++i) {
    // Four writes of eight zero bytes, 20 ms apart, must be reported as a single run of 4 x 8 = 32
    // bytes. Zeros cannot start a frame, and the pan after them closes the run.
    line.send(Bytes(8, 0x00));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  line.send(PAN_RIGHT);
  const auto noise = ptzcam.line();
  ASSERT_TRUE(noise);
  EXPECT_NE(noise->find("32 bytes outside any frame"), std::string::npos) << *noise;
  const auto pan = ptzcam.line();
  ASSERT_TRUE(pan);
  EXPECT_NE(pan->find("pan right"), std::string::npos) << *pan;
  line.hang_up();
  // A hang-up is a failure, unlike a stop signal, which ends with 0. The summary still goes to the
  // output and the reason to the errors.
  EXPECT_EQ(ptzcam.finish(), 1);
  EXPECT_NE(ptzcam.out().find("summary: 1 frame "), std::string::npos) << ptzcam.out();
  EXPECT_NE(ptzcam.err().find("ptzcam: " + line.path() + ": the line went away"), std::string::npos)
      << ptzcam.err();
}

TEST(PtzcamOutput, LostOutputIsAnErrorNotASilentSuccess) {
  const std::string capture = temp_path("capture.bin");
  Bytes stream;
  // Enough frames to overfill a pipe: a text line for STOP takes 46 characters, so 2000 of them
  // make about 92000, more than the 65536 a Linux pipe holds by default. The output cannot all
  // slip into the pipe before its reader closes.
  for (int i = 0; i < 2000; ++i) {
    stream.insert(stream.end(), STOP.begin(), STOP.end());
  }
  write_file(capture, stream);
  for (const bool json : {false, true}) {
    std::vector<std::string> args{"--input", capture};
    if (json) {
      args.emplace_back("--json");
    }
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Ptzcam to_full(args, full);
    ::close(full);
    EXPECT_EQ(to_full.finish(), 1) << json;
    EXPECT_EQ(to_full.err(), "ptzcam: write error: No space left on device\n") << json;

    Ptzcam to_closed_pipe(args);
    // With the reading end closed the write must fail as an error that ptzcam reports; ending
    // silently by SIGPIPE would give neither the status nor the message.
    to_closed_pipe.close_output();
    EXPECT_EQ(to_closed_pipe.finish(), 1) << json;
    EXPECT_EQ(to_closed_pipe.err(), "ptzcam: write error: Broken pipe\n") << json;
  }
  // A camera line whose path cannot be told is no camera line: it stops.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  Ptzcam pty({"--pty"}, full);
  ::close(full);
  EXPECT_EQ(pty.finish(), 1);
  EXPECT_NE(pty.err().find("write error"), std::string::npos) << pty.err();
  ::unlink(capture.c_str());
}

TEST(PtzcamOutput, FiltersQuietHexAndColour) {
  const std::string capture = temp_path("filters.bin");
  Bytes damaged = STOP;
  // Flips the lowest bit of the checksum, 0x02 to 0x03, so the frame keeps its shape and its
  // address but no longer adds up.
  damaged[6] ^= 0x01;
  write_file(capture, concat({PAN_RIGHT, frame(0x05, 0x00, 0x00, 0x00), damaged, {0x01, 0x02}}));
  // Each text in present must appear somewhere in the output and none of those in absent may.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The capture has a good frame for camera 2, one for camera 5, a damaged one with address 2 and
  // two noise bytes. An address filter hides lines but not totals, so the summary still counts 2
  // frames, and the damaged one goes with address 2. Without a colour option there are no escape
  // codes, since the output is a pipe. The delta of 0.029 is one frame at 2400 baud: 70 bits /
  // 2400.
  const std::vector<Case> cases{
      {{"--address", "5"}, {"cam 5 ", "summary: 2 frames"}, {"cam 2 ", "damaged  ", "noise    "}},
      {{"--address=2"}, {"cam 2 ", "damaged  FF"}, {"cam 5 ", "noise    "}},
      {{"-q"}, {"summary: 2 frames (cam 2: 1, cam 5: 1), 1 damaged"}, {"cam 2 ", "noise    "}},
      {{"--hex"},
       {"00000000  FF 02 00 02 20 00 24 FF 05 00 00 00 00 05 FF 02", "00000010  00 00 00 00 03"},
       {"cam 2    FF"}},
      {{"--color=always"}, {"\033[31m", "\033[0m"}, {}},
      {{}, {"damaged"}, {"\033"}},
      {{"-t", "delta"}, {"  +0.029  cam 2"}, {}},
      // The short letters are the long options.
      {{"-s"},
       {"   0.029  cam 2    FF 02 00 02 20 00 24  pan right 0x20\n          cam 2: pan 0.0 tilt "
        "0.0 zoom 0.0% focus 50.0% iris 50.0%, pan right 0x20\n"},
       {}},
      {{"-j", "-a", "5"}, {"\"event\":\"frame\"", "\"address\":5"}, {"\"address\":2", "cam 5 "}},
      // A frame's command without its words; the words and the whole camera
      // on request.
      {{"--json"},
       {"\"command\":{\"kind\":\"standard\",\"pan\":\"right\",\"pan_speed\":32},\"camera\":{"
        "\"pan\":0.0,"},
       {"\"text\":"}},
      {{"--json=changes"}, {"\"command\":{\"kind\":\"standard\",\"pan\":\"right\""}, {"\"text\":"}},
      {{"--json=full"},
       {"\"command\":{\"kind\":\"standard\",\"text\":\"pan right "
        "0x20\",\"pan\":\"right\",\"pan_speed\":32,"
        "\"turbo\":false,"},
       {}},
      {{"-x"}, {"00000000  FF 02"}, {"cam 2    FF"}},
      {{"--color"}, {"\033[31m"}, {}},
      {{"--color=never"}, {"damaged"}, {"\033"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--input", capture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ptzcam ptzcam(args);
    EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
    for (const auto& text : c.present) {
      EXPECT_NE(ptzcam.out().find(text), std::string::npos) << c.args[0] << ": " << ptzcam.out();
    }
    for (const auto& text : c.absent) {
      EXPECT_EQ(ptzcam.out().find(text), std::string::npos) << c.args[0] << ": " << ptzcam.out();
    }
  }
  ::unlink(capture.c_str());
}

TEST(PtzcamOutput, TimesAreRoundedToTheMillisecond) {
  // At 2400 baud the third frame's last byte lands at 0.0875 s: 0.088, as
  // every time is rounded, not cut.
  const std::string capture = temp_path("times.bin");
  // Three frames of seven bytes make 21 bytes of ten bits each, 210 / 2400 = 0.0875 s. The third
  // starts at byte 14, the offset in the JSON.
  write_file(capture, concat({PAN_RIGHT, STOP, STOP}));
  struct Case {
    std::vector<std::string> args;
    std::string third;  // the start of the third line
  };
  const std::vector<Case> cases{
      {{}, "   0.088  cam 2    FF 02 00 00 00 00 02  stop"},
      {{"--time", "delta"}, "  +0.029  cam 2    FF 02"},
      {{"--json=full"}, R"({"event":"frame","t":0.088,"offset":14,)"},
      {{"--json"}, R"({"event":"frame","t":0.088,"offset":14,)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--input", capture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ptzcam ptzcam(args);
    EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
    std::istringstream lines(ptzcam.out());
    std::string line;
    for (int i = 0; i < 3; ++i) {
      std::getline(lines, line);
    }
    // Only the start of the third line is compared, so the rest of it may change without touching
    // this test.
    EXPECT_EQ(line.substr(0, c.third.size()), c.third) << ptzcam.out();
  }
  ::unlink(capture.c_str());
}

TEST(PtzcamOutput, ColourOnATerminalUnlessNoColorIsSet) {
  const std::string capture = temp_path("colour.bin");
  Bytes damaged = STOP;
  damaged[6] ^= 0x01;
  write_file(capture, concat({STOP, damaged}));
  // The cast gives both elements the type const char*; a bare nullptr beside a string would leave
  // the list's type undeducible.
  for (const char* no_color : {static_cast<const char*>(nullptr), "1"}) {
    const Line terminal;
    const int slave = ::open(terminal.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    // ptzcam's output is the slave side itself, so it sees a terminal there and decides on colour
    // by itself, with no --color given.
    Ptzcam ptzcam({"--input", capture}, slave, no_color);
    ::close(slave);
    EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
    std::string shown;
    for (const auto& piece : terminal.receive(1)) {
      shown.append(piece.bytes.begin(), piece.bytes.end());
    }
    // Output may come in pieces of any size, so reading goes on until the summary, the last thing
    // looked for, has arrived. An empty result means a timeout or a closed line, already recorded
    // as a failure by receive().
    while (shown.find("summary") == std::string::npos) {
      const auto more = terminal.receive(1);
      if (more.empty()) {
        break;
      }
      shown.append(more[0].bytes.begin(), more[0].bytes.end());
    }
    const std::size_t damaged_at = shown.find("damaged  FF");
    ASSERT_NE(damaged_at, std::string::npos) << shown;
    // Searches backwards from the damaged line for the red code. The good frame is printed
    // earlier, so a code found here could come from it as well as from the damaged line.
    const bool coloured = shown.rfind("\033[31m", damaged_at) != std::string::npos;
    EXPECT_EQ(coloured, no_color == nullptr) << shown;
    EXPECT_EQ(shown.find("\033[31m   0.007  cam"), std::string::npos) << "good frames stay plain";
  }
  ::unlink(capture.c_str());
}

TEST(PtzcamOptions, BadOnesAreRefusedOnOneLineBeforeAnythingIsOpened) {
  // Unknown options, missing or out-of-range values, and options that do not go together; the
  // empty list is no source at all. The names x, r and l are mere placeholders, as a refusal must
  // come before they are used.
  const std::vector<std::vector<std::string>> bad{
      {"--bogus"},
      {"--input"},
      {"--input", "x", "stray"},
      {"--baud", "1234", "--input", "x"},
      {"--address", "256", "--input", "x"},
      {"--address", "-1", "--input", "x"},
      {"--time", "noon", "--input", "x"},
      {"--color=pink", "--input", "x"},
      {"--json=some", "--input", "x"},
      {"--json=full", "--hex", "--input", "x"},
      {"--pty", "--device", "x"},
      {},
      {"--link", "l", "--input", "x"},
      {"--json", "--hex", "--input", "x"},
      {"--record", "r", "--input", "x"},
      {"--replay", "r"},
      {"--replay", "r", "--pty", "--json"},
      {"--replay", "r", "--pty", "--speed-up", "0"},
      {"--replay", "r", "--pty", "--speed-up", "1001"},
      {"--replay", "r", "--pty", "--device", "x"},
      {"--replay", "r", "--pty", "--input", "x"},
      {"--replay", "r", "--pty", "--record", "x"},
      {"--replay", "r", "--device", "x", "--address", "1"},
      {"--speed-up", "2", "--input", "x"},
  };
  for (const auto& args : bad) {
    Ptzcam ptzcam(args);
    std::string shown;
    for (const auto& arg : args) {
      shown += arg + " ";
    }
    // Status 2 is for a wrong command line; 1 is for a good one whose work failed. Were a file
    // tried first, the status and the message would be different.
    EXPECT_EQ(ptzcam.finish(), 2) << shown;
    EXPECT_EQ(std::count(ptzcam.err().begin(), ptzcam.err().end(), '\n'), 1)
        << shown << ptzcam.err();
    EXPECT_NE(ptzcam.err().find("(try 'ptzcam --help')"), std::string::npos)
        << shown << ptzcam.err();
    EXPECT_EQ(ptzcam.out(), "") << shown;
  }

  Ptzcam help({"-h"});
  EXPECT_EQ(help.finish(), 0);
  for (const char* option :
       {"--record FILE", "--replay FILE", "--speed-up N", "--address N", "--quiet", "--hex",
        "--time MODE", "--color", "damaged", "cut short", "noise"}) {
    EXPECT_NE(help.out().find(option), std::string::npos) << option;
  }
  Ptzcam version({"--version"});
  EXPECT_EQ(version.finish(), 0);
  // Only the beginning is checked, so a new version number does not break the test.
  EXPECT_EQ(version.out().rfind("ptzcam (vazedada tools) ", 0), 0U) << version.out();
}

TEST(PtzcamOptions, LinesAndFilesThatCannotBeUsedFailWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // These command lines are well formed, so the failure comes from using what they name. /dev/null
  // does open, but it is not a terminal, and as a recording it is empty and lacks the header.
  const std::vector<Case> cases{
      {{"--device", "/nonexistent/tty"}, "cannot open /nonexistent/tty: No such file or directory"},
      {{"--device", "/dev/null"}, "/dev/null is not a serial line"},
      {{"--input", "/nonexistent/capture"}, "cannot open /nonexistent/capture"},
      {{"--replay", "/dev/null", "--pty"}, "/dev/null is not a ptzcam recording"},
  };
  for (const auto& c : cases) {
    Ptzcam ptzcam(c.args);
    EXPECT_EQ(ptzcam.finish(), 1) << c.args[1];
    EXPECT_NE(ptzcam.err().find(c.reason), std::string::npos) << ptzcam.err();
  }
}

}  // namespace
