/*
 * Writes timed recordings of a line and reads them back. The writer goes through stdio and tests
 * the stream's error flag after its writes, while close() reports what shows only once the buffer
 * is flushed. The reader holds unread bytes in buffer_ from at_ on: next() asks fill() for a
 * record's head, then for the whole record, and steps at_ past it only when all of it is there.
 */
#include "capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial.hpp"

namespace pelco {
namespace {

constexpr std::size_t HEADER_SIZE = 16;
constexpr std::size_t RECORD_HEAD = 12;
// A record longer than this is a broken file, not a read from a line.
constexpr std::uint32_t RECORD_MAX = 1U << 24U;
constexpr std::size_t READ_SIZE = 1U << 16U;

// Low byte first: 300 in 4 bytes goes out as 2C 01 00 00, and get() rebuilds it from the top byte
// down.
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

CaptureWriter::CaptureWriter(const std::string& path, std::uint64_t start_wall_us) : path_(path) {
  file_ = std::fopen(path.c_str(), "wbe");
  if (file_ == nullptr) {
    throw LineError("cannot create " + path + ": " + errno_text(errno));
  }
  std::vector<std::uint8_t> header(CAPTURE_MAGIC.begin(), CAPTURE_MAGIC.end());
  put(header, start_wall_us, 8);
  std::fwrite(header.data(), 1, header.size(), file_);
  check();
}

CaptureWriter::~CaptureWriter() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void CaptureWriter::check() const {
  if (std::ferror(file_) != 0) {
    throw LineError("cannot write " + path_ + ": " + errno_text(errno));
  }
}

// The reader's rules are not checked here: next() rejects an empty record, one over RECORD_MAX and
// a time earlier than the last, so the caller must keep to them.
void CaptureWriter::add(std::uint64_t time_us, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> head;
  put(head, time_us, 8);
  put(head, bytes.size(), 4);
  std::fwrite(head.data(), 1, head.size(), file_);
  std::fwrite(bytes.data(), 1, bytes.size(), file_);
  check();
}

void CaptureWriter::close() {
  // Cleared first, so the destructor does not close the file again when this throws. Nothing may
  // be added afterwards.
  std::FILE* const file = file_;
  file_ = nullptr;
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  // Saved before fclose() can overwrite it. The test below calls fclose() first, so the file is
  // closed even after a failed flush.
  const int error = errno;
  if (std::fclose(file) != 0 || !flushed) {
    throw LineError("cannot write " + path_ + ": " + errno_text(flushed ? errno : error));
  }
}

std::vector<std::uint8_t> read_up_to(int fd, std::size_t count, const std::string& name) {
  std::vector<std::uint8_t> bytes(count);
  std::size_t got = 0;
  while (got < count) {
    // A pipe may hand over less than asked, so reading goes on until `count` or the end.
    const ssize_t n = ::read(fd, bytes.data() + got, count - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw LineError("cannot read " + name + ": " + errno_text(errno));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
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

bool CaptureReader::fill(std::size_t count) {
  if (buffer_.size() - at_ >= count) {
    return true;
  }
  // Moves the unread bytes to the front, so a pointer into the buffer taken before the call no
  // longer holds.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
  at_ = 0;
  while (buffer_.size() < count) {
    const std::size_t had = buffer_.size();
    // Grows by at least READ_SIZE, so one read can bring in many small records. Every way out cuts
    // the buffer back to what was read, or the filler zeros would pass for data.
    buffer_.resize(had + std::max(READ_SIZE, count - had));
    const ssize_t n = ::read(fd_, buffer_.data() + had, buffer_.size() - had);
    if (n < 0 && errno == EINTR) {
      buffer_.resize(had);
      continue;
    }
    if (n < 0) {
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
    return false;
  }
  const std::uint64_t time = get(buffer_.data() + at_, 8);
  const auto length = static_cast<std::uint32_t>(get(buffer_.data() + at_ + 8, 4));
  // Tested before the next fill, so a damaged length of up to 4 GiB is never buffered.
  if (length == 0 || length > RECORD_MAX || time < last_time_) {
    throw LineError(name_ + ": broken record at the " + std::to_string(time) + " us mark");
  }
  if (!fill(RECORD_HEAD + length)) {
    return false;
  }
  last_time_ = time;
  record.time_us = time;
  const auto* const start = buffer_.data() + at_ + RECORD_HEAD;
  record.bytes.assign(start, start + length);
  at_ += RECORD_HEAD + length;
  return true;
}

}  // namespace pelco
