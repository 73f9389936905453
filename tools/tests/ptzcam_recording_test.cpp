// ptzcam's recordings: every byte of a line with its time, written as it
// comes, decoded again and replayed into another line at its own pace or
// faster; a file that stops taking it, one cut short, and a replay
// interrupted by a signal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/ptzcam_line.hpp"

namespace {

using namespace ptzcam_line;
using Json = nlohmann::json;

std::uint64_t little_endian(const Bytes& bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8U) | bytes.at(at + static_cast<std::size_t>(i));
  }
  return value;
}

struct Record {
  std::uint64_t time_us;
  Bytes bytes;
};

// The recording format as documented, read independently of ptzcam.
std::vector<Record> parse_recording(const Bytes& file) {
  std::vector<Record> records;
  EXPECT_GE(file.size(), 16U);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "PTZCAP1\n");
  std::size_t at = 16;
  while (at + 12 <= file.size()) {
    const std::uint64_t time = little_endian(file, at, 8);
    const auto length = static_cast<std::size_t>(little_endian(file, at + 8, 4));
    EXPECT_LE(at + 12 + length, file.size());
    records.push_back({time, Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 12),
                                   file.begin() + static_cast<std::ptrdiff_t>(at + 12 + length))});
    at += 12 + length;
  }
  EXPECT_EQ(at, file.size()) << "a record cut short";
  return records;
}

// A recording written as the documented format says, for ptzcam to read.
Bytes make_recording(const std::vector<Record>& records) {
  Bytes file{'P', 'T', 'Z', 'C', 'A', 'P', '1', '\n', 0, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& record : records) {
    for (int i = 0; i < 8; ++i) {
      file.push_back(static_cast<std::uint8_t>(record.time_us >> (8 * i)));
    }
    for (int i = 0; i < 4; ++i) {
      file.push_back(static_cast<std::uint8_t>(record.bytes.size() >> (8 * i)));
    }
    file.insert(file.end(), record.bytes.begin(), record.bytes.end());
  }
  return file;
}

TEST(PtzcamRecording, KeepsEveryByteWithItsTimeAndReplaysItAsItCame) {
  const std::string recording = temp_path("record.cap");
  const Bytes noise{0x00, 0x13, 0x37};
  {
    const Line line;
    Ptzcam ptzcam({"--device", line.path(), "--record", recording});
    wait_ready(ptzcam, "listening on " + line.path());
    line.send(PAN_RIGHT);
    std::this_thread::sleep_for(GAP);
    line.send(concat({noise, STOP}));
    std::this_thread::sleep_for(GAP);
    line.send(GO_TO_1);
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
  ASSERT_EQ(recorded, sent);
  // The three writes came GAP apart; the recording says so.
  ASSERT_GE(records.size(), 3U);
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
    if (event.at("event") == "frame") {
      frames.push_back(event);
    }
  }
  ASSERT_EQ(frames.size(), 3U);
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
    ASSERT_GE(pieces.size(), 3U);
    const double replayed_span = seconds(pieces.back().when - pieces.front().when);
    const double recorded_span = time_of(sent.size() - 1) - time_of(0);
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
    const std::string path = ready->substr(ready->rfind(' ') + 1);
    const int reader = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(reader, 0) << path;
    termios raw{};
    ::tcgetattr(reader, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(reader, TCSANOW, &raw);
    Bytes replayed;
    const auto start = Clock::now();
    while (replayed.size() < sent.size()) {
      pollfd wanted{reader, POLLIN, 0};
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
  while (read_file(recording).size() < 16 + 12 + PAN_RIGHT.size() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  line.send(STOP);
  ptzcam.signal(SIGKILL);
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

  // Lost while the line runs: a pipe whose reader goes away. The bytes
  // held go out when the line falls quiet, or as ptzcam finishes when the
  // line goes away first; either way the loss is said.
  const std::string fifo = temp_path("record.fifo");
  for (const bool line_goes : {false, true}) {
    SCOPED_TRACE(line_goes ? "the line goes away" : "the line falls quiet");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Line line;
    Ptzcam ptzcam({"--device", line.path(), "--record", fifo});
    wait_ready(ptzcam, "listening on");
    ::close(reader);
    line.send(PAN_RIGHT);
    if (line_goes) {
      const auto heard = ptzcam.line();
      ASSERT_TRUE(heard);
      line.hang_up();
    }
    // It ends by itself, with no signal: the recording is what was asked for.
    EXPECT_EQ(ptzcam.finish(), 1);
    const std::string lost = "ptzcam: cannot write " + fifo + ": Broken pipe\n";
    if (line_goes) {
      EXPECT_EQ(ptzcam.err().rfind(lost + "ptzcam: " + line.path() + ": the line went away: ", 0),
                0U)
          << ptzcam.err();
    } else {
      EXPECT_EQ(ptzcam.err(), lost);
    }
    EXPECT_NE(ptzcam.out().find("pan right"), std::string::npos) << ptzcam.out();
    EXPECT_NE(ptzcam.out().find("summary: 1 frame "), std::string::npos) << ptzcam.out();
    ::unlink(fifo.c_str());
  }
}

TEST(PtzcamRecording, OneCutShortIsReadToItsLastWholeRecordWithANote) {
  const std::string recording = temp_path("cut.cap");
  Bytes file = make_recording({{0, PAN_RIGHT}, {500000, STOP}});
  file.resize(file.size() - 3);
  write_file(recording, file);
  // Its times of day are the recording's, from the start in its header.
  ::setenv("TZ", "UTC0", 1);
  Ptzcam ptzcam({"--input", recording, "-t", "wall"});
  EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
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
  const Bytes go_to_5 = frame(0x05, 0x07, 0x00, 0x01);
  // The first read ends inside cam 3's frame; the rest of it comes ten
  // seconds later, as a line split it.
  // Camera 7 is only ever told to stop: the replay did not move it.
  const Bytes first = concat({STOP, frame(0x07, 0, 0, 0), PAN_RIGHT, go_to_5,
                              Bytes(pan_left_3.begin(), pan_left_3.begin() + 3)});
  write_file(
      recording,
      make_recording({{0, first},
                      {10000000, concat({Bytes(pan_left_3.begin() + 3, pan_left_3.end()), STOP})},
                      {20000000, GO_TO_1}}));
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    const Line line;
    Ptzcam replay({"--replay", recording, "--device", line.path()});
    Bytes received;
    for (const auto& piece : line.receive(first.size())) {
      received.insert(received.end(), piece.bytes.begin(), piece.bytes.end());
    }
    replay.signal(signal_number);
    const Bytes after = concat({Bytes(pan_left_3.begin() + 3, pan_left_3.end()),
                                frame(0x02, 0, 0, 0), frame(0x03, 0, 0, 0), frame(0x05, 0, 0, 0)});
    for (const auto& piece : line.receive(after.size())) {
      received.insert(received.end(), piece.bytes.begin(), piece.bytes.end());
    }
    EXPECT_EQ(received, concat({first, after}));
    EXPECT_EQ(replay.finish(), 128 + signal_number) << replay.err();
    EXPECT_EQ(replay.end_signal(), signal_number) << "killed by the signal, not an exit code";
    EXPECT_EQ(replay.out(), "ptzcam: replay of " + recording +
                                " interrupted at the 0.000 s mark after 35 bytes; stop sent to "
                                "cams 2, 3, 5\n");
    EXPECT_EQ(replay.err(), "");
  }
  ::unlink(recording.c_str());
}

}  // namespace
