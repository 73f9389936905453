// Recordings of a line: every byte with the time it arrived, so a problem
// seen once can be looked at again or sent into another line as it came.
//
// The file, all numbers little-endian:
//   8 bytes   "PTZCAP1\n"
//   8 bytes   wall-clock time of the start, microseconds since 1970 (UTC)
//   then one record per read from the line, until the end of the file:
//     8 bytes   arrival time, microseconds since the start
//     4 bytes   N, the number of bytes (1 or more)
//     N bytes   the bytes, as they arrived
// Times never decrease from one record to the next.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line/error.hpp"

namespace line {

inline constexpr std::string_view CAPTURE_MAGIC = "PTZCAP1\n";

// Writes a recording as the line delivers it. Records are buffered and
// written out at least every FLUSH_AFTER_US of arrival time and whenever the
// line goes quiet, so a recorder that is killed leaves all but the last
// moments on disk.
class CaptureWriter {
 public:
  static constexpr std::uint64_t FLUSH_AFTER_US = 500000;

  // Creates (or truncates) `path` and writes the header at once, so a file
  // that cannot be written is known before the line is opened. Throws
  // LineError.
  CaptureWriter(const std::string& path, std::uint64_t start_wall_us);
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;
  // Writes what it can of the buffer, without a word on failure: a way out
  // that has an error to report calls close() first.
  ~CaptureWriter();

  // Keeps one read from the line (an empty one is no record and is
  // dropped). Throws LineError when the file does not take what is written
  // out (a full disk).
  void add(std::uint64_t time_us, std::span<const std::uint8_t> bytes);
  // Writes out the buffer now; throws LineError on failure.
  void flush();
  // Flushes and closes; throws LineError on failure.
  void close();

 private:
  void write_out(std::span<const std::uint8_t> bytes);

  std::string path_;
  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t oldest_us_ = 0;  // arrival time of the first record in buffer_
};

struct CaptureRecord {
  std::uint64_t time_us = 0;
  std::vector<std::uint8_t> bytes;
};

// Reads a recording record by record from a descriptor (a file or a pipe).
class CaptureReader {
 public:
  // `fd` is left open. `already` are bytes read from it before (at most the
  // header). Throws LineError if the header is not a recording's.
  CaptureReader(int fd, std::string name, std::span<const std::uint8_t> already = {});

  [[nodiscard]] std::uint64_t start_wall_us() const { return start_wall_us_; }
  // The next record, or nothing at the end of the file. A file that ends
  // inside a record (a recorder killed, a disk that filled up) ends there,
  // cleanly: the records before it are sound, and cut_short() says so.
  // LineError on a read error or a broken record (no bytes, too long, or a
  // time before the last one).
  [[nodiscard]] bool next(CaptureRecord& record);
  // Bytes of an unfinished record left at the end of the file, or 0.
  [[nodiscard]] std::size_t cut_short() const { return cut_short_; }

 private:
  bool fill(std::size_t count);

  int fd_;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::uint64_t start_wall_us_ = 0;
  std::uint64_t last_time_ = 0;
  std::size_t cut_short_ = 0;
};

}  // namespace line
