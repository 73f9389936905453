/*
 * Writes and reads recordings of a line. The writer puts the header straight into the file, then
 * gathers records in a buffer that goes out when it is large or old enough, or on flush and close.
 * The reader keeps its unread bytes in buffer_ from at_ onwards; fill tops them up from the
 * descriptor, and next takes one whole record at a time.
 */
#include "line/capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "line/descriptor.hpp"
#include "line/error.hpp"

namespace line {
namespace {

// Eight bytes of magic and eight of start time.
constexpr std::size_t HEADER_SIZE = 16;
constexpr std::size_t RECORD_HEAD = 12;
// A record longer than this is a broken file, not a read from a line.
constexpr std::uint32_t RECORD_MAX = 1U << 24U;
constexpr std::size_t READ_SIZE = 1U << 16U;
// The writer's buffer is written out once it holds this much.
constexpr std::size_t FLUSH_SIZE = 1U << 16U;

// Low byte first on any host: the value 0x0102 in 4 bytes becomes 02 01 00 00.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

std::uint64_t get(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8U) | in[i];
  }
  return value;
}

}  // namespace

CaptureWriter::CaptureWriter(const std::string& path, std::uint64_t start_wall_us)
    : path_(path), fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  if (fd_ < 0) {
    throw LineError("cannot create " + path + ": " + errno_text(errno));
  }
  std::vector<std::uint8_t> header(CAPTURE_MAGIC.begin(), CAPTURE_MAGIC.end());
  put(header, start_wall_us, 8);
  write_out(header);
  buffer_.reserve(FLUSH_SIZE);
}

CaptureWriter::~CaptureWriter() {
  if (fd_ >= 0) {
    try {
      // An exception must not leave a destructor, so a failed flush is swallowed here. After
      // close() fd_ is -1 and this is skipped.
      flush();
    } catch (const LineError&) {
    }
    ::close(fd_);
  }
}

void CaptureWriter::write_out(std::span<const std::uint8_t> bytes) {
  if (const int error = write_all(fd_, bytes); error != 0) {
    throw LineError("cannot write " + path_ + ": " + errno_text(error), error);
  }
}

void CaptureWriter::add(std::uint64_t time_us, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) {
    return;
  }
  if (buffer_.empty()) {
    oldest_us_ = time_us;
  }
  put(buffer_, time_us, 8);
  put(buffer_, bytes.size(), 4);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  // Age is measured against the oldest record held: with that one at 1000000 us, a record at
  // 1500000 us sends both out. Times must not decrease, as the unsigned difference would wrap.
  if (buffer_.size() >= FLUSH_SIZE || time_us - oldest_us_ >= FLUSH_AFTER_US) {
    flush();
  }
}

void CaptureWriter::flush() {
  if (buffer_.empty()) {
    return;
  }
  // Emptied first: after a failure the same bytes are not tried again.
  std::vector<std::uint8_t> out;
  out.swap(buffer_);
  buffer_.reserve(FLUSH_SIZE);
  write_out(out);
}

void CaptureWriter::close() {
  flush();
  const int fd = fd_;
  // Cleared before the result is known, so the destructor does not close the same number again,
  // even when this close fails.
  fd_ = -1;
  if (::close(fd) != 0) {
    throw LineError("cannot write " + path_ + ": " + errno_text(errno));
  }
}

CaptureReader::CaptureReader(int fd, std::string name, std::span<const std::uint8_t> already)
    : fd_(fd), name_(std::move(name)), buffer_(already.begin(), already.end()) {
  if (!fill(HEADER_SIZE) ||
      std::memcmp(buffer_.data(), CAPTURE_MAGIC.data(), CAPTURE_MAGIC.size()) != 0) {
    throw LineError(name_ + " is not a ptzcam recording");
  }
  start_wall_us_ = get(buffer_.data() + CAPTURE_MAGIC.size(), 8);
  at_ = HEADER_SIZE;
}

// Makes `count` unread bytes available from at_, or returns false at the end of the input with the
// partial bytes still in buffer_. It may move the buffer, so pointers into it must be taken
// afterwards.
bool CaptureReader::fill(std::size_t count) {
  if (buffer_.size() - at_ >= count) {
    return true;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
  at_ = 0;
  while (buffer_.size() < count) {
    const std::size_t had = buffer_.size();
    buffer_.resize(had + std::max(READ_SIZE, count - had));
    const ssize_t n = ::read(fd_, buffer_.data() + had, buffer_.size() - had);
    if (n < 0 && errno == EINTR) {
      buffer_.resize(had);
      continue;
    }
    if (n < 0) {
      // Saved before the resize, which could change errno.
      const int error = errno;
      buffer_.resize(had);
      throw LineError("cannot read " + name_ + ": " + errno_text(error));
    }
    buffer_.resize(had + static_cast<std::size_t>(n));
    if (n == 0) {
      return false;
    }
  }
  return true;
}

bool CaptureReader::next(CaptureRecord& record) {
  if (!fill(RECORD_HEAD)) {
    cut_short_ = buffer_.size() - at_;
    return false;
  }
  const std::uint64_t time = get(buffer_.data() + at_, 8);
  const auto length = static_cast<std::uint32_t>(get(buffer_.data() + at_ + 8, 4));
  // Checked before the bytes are fetched, so a broken length cannot ask for a huge buffer. Equal
  // times are allowed.
  if (length == 0 || length > RECORD_MAX || time < last_time_) {
    throw LineError(name_ + ": broken record at the " + std::to_string(time) + " us mark");
  }
  // The head has not been consumed yet, so it is counted again: 5 bytes of data need 17, and at_
  // then moves on by 17.
  if (!fill(RECORD_HEAD + length)) {
    cut_short_ = buffer_.size() - at_;
    return false;
  }
  last_time_ = time;
  record.time_us = time;
  const auto* const start = buffer_.data() + at_ + RECORD_HEAD;
  record.bytes.assign(start, start + length);
  at_ += RECORD_HEAD + length;
  return true;
}

}  // namespace line
