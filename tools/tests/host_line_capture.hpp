// A pipe standing in for a line with several cameras: the kit writes to
// one end, the test reads the other, and the Pelco D framer splits what
// arrived into frames.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pelco/framer.hpp"

namespace host_test {

struct Split {
  std::vector<pelco::FrameBytes> frames;
  std::vector<pelco::FramerEvent> other;  // damaged, cut or noise
};

inline Split split(const std::vector<std::uint8_t>& bytes) {
  Split result;
  pelco::Framer framer([&](const pelco::FramerEvent& event) {
    if (event.kind == pelco::FramerEvent::FRAME) {
      result.frames.push_back(event.frame());
    } else {
      result.other.push_back(event);
    }
  });
  framer.feed(bytes);
  framer.finish();
  return result;
}

class PipeLine {
 public:
  PipeLine() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2 failed");
    }
    read_fd_ = ends[0];
    write_fd = ends[1];
  }
  PipeLine(const PipeLine&) = delete;
  PipeLine& operator=(const PipeLine&) = delete;
  ~PipeLine() {
    if (reader_.joinable()) {
      static_cast<void>(finish());
    }
    close_writer();
    if (read_fd_ >= 0) {
      ::close(read_fd_);
    }
  }

  // What has arrived so far, for calls that have returned (their bytes are
  // in the pipe by then).
  std::vector<std::uint8_t> drain() {
    const int flags = ::fcntl(read_fd_, F_GETFL);
    ::fcntl(read_fd_, F_SETFL, flags | O_NONBLOCK);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
      const ssize_t got = ::read(read_fd_, chunk.data(), chunk.size());
      if (got <= 0) {
        break;
      }
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    ::fcntl(read_fd_, F_SETFL, flags);
    return bytes;
  }

  // Reads everything from now on in a thread, for more than the pipe holds.
  void read_in_background() {
    reader_ = std::thread([this] {
      std::array<std::uint8_t, 4096> chunk{};
      for (;;) {
        const ssize_t got = ::read(read_fd_, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
          continue;
        }
        if (got <= 0) {
          return;
        }
        received_.insert(received_.end(), chunk.begin(), chunk.begin() + got);
      }
    });
  }
  // Closes the writing end (after the line is gone) and returns all read.
  std::vector<std::uint8_t> finish() {
    close_writer();
    reader_.join();
    return received_;
  }

  void close_writer() {
    if (write_fd >= 0) {
      ::close(write_fd);
      write_fd = -1;
    }
  }

  // The camera's end goes away: the next write fails.
  void close_reader_for_test() {
    ::close(read_fd_);
    read_fd_ = -1;
  }

  int write_fd = -1;

 private:
  int read_fd_ = -1;
  std::thread reader_;
  std::vector<std::uint8_t> received_;
};

}  // namespace host_test
