// Recordings of a line: what the reader accepts and refuses, where a file
// cut short ends, and that the writer's failures are not lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "line/capture.hpp"
#include "line/error.hpp"
#include "tests/support/bytes.hpp"

namespace {

using support::Bytes;
using support::concat;

void put(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

Bytes header(std::uint64_t start_wall_us) {
  Bytes file(line::CAPTURE_MAGIC.begin(), line::CAPTURE_MAGIC.end());
  put(file, start_wall_us, 8);
  return file;
}

// A record as the format lays it out; `length` may lie about its bytes.
Bytes record(std::uint64_t time_us, const Bytes& bytes, std::optional<std::uint32_t> length = {}) {
  Bytes out;
  put(out, time_us, 8);
  put(out, length.value_or(static_cast<std::uint32_t>(bytes.size())), 4);
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

struct Read {
  std::uint64_t start = 0;
  std::vector<line::CaptureRecord> records;
  std::size_t cut_short = 0;
  std::string error;
};

// Reads `file` through a pipe, as ptzcam reads standard input.
Read read_all(const Bytes& file) {
  std::array<int, 2> pipe{};
  EXPECT_EQ(::pipe(pipe.data()), 0);
  EXPECT_EQ(::write(pipe[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
  ::close(pipe[1]);
  Read read;
  try {
    line::CaptureReader reader(pipe[0], "line.cap");
    read.start = reader.start_wall_us();
    line::CaptureRecord next;
    while (reader.next(next)) {
      read.records.push_back(next);
    }
    read.cut_short = reader.cut_short();
  } catch (const line::LineError& error) {
    read.error = error.what();
  }
  ::close(pipe[0]);
  return read;
}

const Bytes FRAME{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23};

struct ReaderCase {
  const char* name;
  Bytes file;
  std::vector<std::uint64_t> times;  // of the records read
  std::size_t cut_short;
  std::string error;
};

TEST(CaptureReader, TakesSoundRecordsEndsCleanlyWhereAFileIsCutAndRefusesBrokenOnes) {
  const std::vector<ReaderCase> cases{
      {"no records", header(0), {}, 0, ""},
      {"equal times", concat({header(0), record(5, FRAME), record(5, FRAME)}), {5, 5}, 0, ""},
      // A recorder killed or a full disk: the records before are sound.
      {"cut in a record's head", concat({header(0), record(5, FRAME), Bytes(5, 0x00)}), {5}, 5, ""},
      {"cut in a record's bytes",
       concat({header(0), record(5, FRAME), record(9, Bytes(FRAME.begin(), FRAME.begin() + 3), 7)}),
       {5},
       12 + 3,
       ""},
      {"an empty record",
       concat({header(0), record(5, {})}),
       {},
       0,
       "line.cap: broken record at the 5 us mark"},
      {"time running back",
       concat({header(0), record(9, FRAME), record(5, FRAME)}),
       {9},
       0,
       "line.cap: broken record at the 5 us mark"},
      {"a length no read has",
       concat({header(0), record(5, FRAME, 1U << 30U)}),
       {},
       0,
       "line.cap: broken record at the 5 us mark"},
      {"not a recording", Bytes{'P', 'T', 'Z'}, {}, 0, "line.cap is not a ptzcam recording"},
  };
  for (const auto& c : cases) {
    const Read read = read_all(c.file);
    EXPECT_EQ(read.error, c.error) << c.name;
    std::vector<std::uint64_t> times;
    for (const auto& r : read.records) {
      times.push_back(r.time_us);
      EXPECT_EQ(r.bytes, FRAME) << c.name;
    }
    EXPECT_EQ(times, c.times) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(read.cut_short, c.cut_short) << c.name;
    }
  }
  // The start is all eight bytes of the header's time.
  EXPECT_EQ(read_all(header(0x0123456789ABCDEFULL)).start, 0x0123456789ABCDEFULL);
}

std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "capture_test_" + std::to_string(::getpid()) + "_" + name;
}

Bytes file_bytes(const std::string& path) {
  Bytes bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::array<std::uint8_t, 4096> buffer{};
  for (ssize_t n = 0; fd >= 0 && (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
  }
  ::close(fd);
  return bytes;
}

TEST(CaptureWriter, WritesTheFormatAndDropsEmptyReads) {
  const std::string path = temp_path("written.cap");
  {
    line::CaptureWriter writer(path, 0x0123456789ABCDEFULL);
    // The header is on disk at once.
    EXPECT_EQ(file_bytes(path), header(0x0123456789ABCDEFULL));
    writer.add(7, FRAME);
    writer.add(8, {});
    writer.add(7 + line::CaptureWriter::FLUSH_AFTER_US, FRAME);
    // Old enough to be written out without a flush.
    EXPECT_EQ(file_bytes(path), concat({header(0x0123456789ABCDEFULL), record(7, FRAME),
                                        record(7 + line::CaptureWriter::FLUSH_AFTER_US, FRAME)}));
    writer.add(600000, FRAME);
    writer.close();
  }
  const Read read = read_all(file_bytes(path));
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.start, 0x0123456789ABCDEFULL);
  ASSERT_EQ(read.records.size(), 3U);
  EXPECT_EQ(read.records[2].time_us, 600000U);

  // A writer given up without close(), on an error's way out, still
  // writes out what it holds.
  {
    line::CaptureWriter writer(path, 0);
    writer.add(5, FRAME);
  }
  const Read unclosed = read_all(file_bytes(path));
  ASSERT_EQ(unclosed.records.size(), 1U);
  EXPECT_EQ(unclosed.records[0].time_us, 5U);
  ::unlink(path.c_str());
}

TEST(CaptureWriter, AFileThatStopsTakingRecordsIsAnError) {
  EXPECT_THROW(line::CaptureWriter("/dev/full", 0), line::LineError);
  EXPECT_THROW(line::CaptureWriter("/nonexistent/line.cap", 0), line::LineError);

  // A pipe whose reader goes away once the header is through.
  const std::string fifo = temp_path("line.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    line::CaptureWriter writer(fifo, 0);
    ::close(reader);
    writer.add(1, FRAME);  // still in the buffer
    try {
      writer.flush();
      ADD_FAILURE() << "the lost record was not reported";
    } catch (const line::LineError& error) {
      EXPECT_EQ(std::string(error.what()), "cannot write " + fifo + ": Broken pipe");
    }
    writer.add(2, FRAME);
    EXPECT_THROW(writer.close(), line::LineError);
  }
  std::signal(SIGPIPE, previous);
  ::unlink(fifo.c_str());
}

}  // namespace
