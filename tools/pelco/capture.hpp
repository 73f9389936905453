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
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelco {

inline constexpr std::string_view CAPTURE_MAGIC = "PTZCAP1\n";

class CaptureWriter {
 public:
  // Creates (or truncates) `path` and writes the header. Throws LineError.
  CaptureWriter(const std::string& path, std::uint64_t start_wall_us);
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;
  ~CaptureWriter();

  // Throws LineError when the file cannot take it (a full disk).
  void add(std::uint64_t time_us, std::span<const std::uint8_t> bytes);
  // Writes out what is buffered and closes; throws LineError on failure.
  void close();

 private:
  void check() const;

  std::string path_;
  std::FILE* file_ = nullptr;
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
  // The next record, or nothing at the end of the file. A file cut short in
  // a record ends it there; LineError on a read error or a broken record.
  [[nodiscard]] bool next(CaptureRecord& record);

 private:
  bool fill(std::size_t count);

  int fd_;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::uint64_t start_wall_us_ = 0;
  std::uint64_t last_time_ = 0;
};

// Reads up to `count` bytes, short only at the end of the input; LineError
// on a read error.
[[nodiscard]] std::vector<std::uint8_t> read_up_to(int fd, std::size_t count,
                                                   const std::string& name);

}  // namespace pelco
