// ptzcam run from a test as its own process, the pseudo-terminals it is
// given as its line, and the bytes and files the ptzcam_line tests share.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/camera_pty.hpp"
#include "tests/support/child.hpp"

namespace ptzcam_line {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Timing checks are loose: ptzcam may run under an emulator or a sanitizer.
inline const int TIMEOUT_MS = support::TIMEOUT_MS;

// A running ptzcam with its output and errors on pipes (or its output on
// the given descriptor).
class Ptzcam : public support::Child {
 public:
  explicit Ptzcam(const std::vector<std::string>& args, int stdout_fd = -1,
                  const char* no_color = nullptr)
      : Child(command_line(args), launch(stdout_fd, no_color)) {}

 private:
  static std::vector<std::string> command_line(const std::vector<std::string>& args) {
    std::vector<std::string> program_and_args{PTZCAM_PATH};
    program_and_args.insert(program_and_args.end(), args.begin(), args.end());
    return program_and_args;
  }
  static support::Launch launch(int stdout_fd, const char* no_color) {
    support::Launch launch;
    launch.output_fd = stdout_fd;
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
  std::vector<Piece> receive(std::size_t count) const {
    std::vector<Piece> pieces;
    std::size_t got = 0;
    while (got < count) {
      Bytes bytes;
      if (!pty_.read_some(bytes, TIMEOUT_MS)) {
        ADD_FAILURE() << (pty_.ended() ? "the line closed after " : "only ") << got << " of "
                      << count << " bytes arrived";
        break;
      }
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

inline Bytes frame(std::uint8_t address, std::uint8_t cmd2, std::uint8_t data1,
                   std::uint8_t data2) {
  Bytes bytes{0xFF, address, 0x00, cmd2, data1, data2, 0};
  bytes[6] = static_cast<std::uint8_t>((0U + address + cmd2 + data1 + data2) & 0xFFU);
  return bytes;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

inline std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "ptzcam_line_test_" + std::to_string(::getpid()) + "_" + name;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline Bytes read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Waits for ptzcam's first line (it has the line open and set up).
inline void wait_ready(Ptzcam& ptzcam, const std::string& expected) {
  const auto first = ptzcam.line();
  ASSERT_TRUE(first) << "ptzcam said nothing: " << ptzcam.err();
  ASSERT_NE(first->find(expected), std::string::npos) << *first;
}

inline const Bytes PAN_RIGHT = frame(0x02, 0x02, 0x20, 0x00);
inline const Bytes STOP = frame(0x02, 0x00, 0x00, 0x00);
inline const Bytes GO_TO_1 = frame(0x02, 0x07, 0x00, 0x01);
inline constexpr auto GAP = std::chrono::milliseconds(400);

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace ptzcam_line
