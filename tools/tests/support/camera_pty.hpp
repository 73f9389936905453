// The camera's end of a line in a test: a pseudo-terminal (line::open_pty,
// raw from the start) whose master the test holds, reads and writes, while
// the tool opens the slave's path as its serial device or terminal.
#pragma once

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "line/error.hpp"
#include "line/pty.hpp"

namespace support {

class CameraPty {
 public:
  enum class Slave {
    held,  // kept open here, so nothing written is lost when the tool closes its side
    left,  // opened by the tool alone: the master sees a hang-up once the tool is gone
    // A person's terminal, opened by the tool alone as `left`, and cooked
    // (canonical, echoing) as a new terminal is until a program makes it raw.
    terminal,
  };

  explicit CameraPty(Slave slave = Slave::held);
  CameraPty(const CameraPty&) = delete;
  CameraPty& operator=(const CameraPty&) = delete;
  ~CameraPty();

  [[nodiscard]] const std::string& path() const { return pty_.path; }
  [[nodiscard]] int master() const { return pty_.master; }
  // The slave held open here (Slave::held), or -1.
  [[nodiscard]] int slave() const { return pty_.slave; }

  void send(const std::vector<std::uint8_t>& bytes) const;
  void send(const std::string& text) const;

  // Appends what comes within `timeout_ms`; false when nothing came in
  // time or the line has ended (ended() then says so).
  bool read_some(std::vector<std::uint8_t>& into, int timeout_ms) const;
  bool read_some(std::string& into, int timeout_ms) const;
  [[nodiscard]] bool ended() const { return ended_; }

  // The adapter pulled out: the tool's side sees a hang-up.
  void hang_up();

 private:
  template <typename Buffer>
  bool read_into(Buffer& into, int timeout_ms) const;

  line::Pty pty_;
  mutable bool ended_ = false;  // what a read found, as send() writes: the line's state
};

inline CameraPty::CameraPty(Slave slave) {
  try {
    pty_ = line::open_pty(slave == Slave::held ? line::PtySlave::held : line::PtySlave::left);
  } catch (const line::LineError& error) {
    ADD_FAILURE() << "no pseudo-terminal: " << error.what();
    return;
  }
  if (slave == Slave::terminal) {
    // Settings belong to the pair: set through the master, they hold when
    // the tool opens the slave.
    termios cooked{};
    ::tcgetattr(pty_.master, &cooked);
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    EXPECT_EQ(::tcsetattr(pty_.master, TCSANOW, &cooked), 0) << std::strerror(errno);
  }
}

inline CameraPty::~CameraPty() { hang_up(); }

inline void CameraPty::send(const std::vector<std::uint8_t>& bytes) const {
  ASSERT_EQ(::write(pty_.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

inline void CameraPty::send(const std::string& text) const {
  ASSERT_EQ(::write(pty_.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

inline bool CameraPty::read_some(std::vector<std::uint8_t>& into, int timeout_ms) const {
  return read_into(into, timeout_ms);
}

inline bool CameraPty::read_some(std::string& into, int timeout_ms) const {
  return read_into(into, timeout_ms);
}

template <typename Buffer>
inline bool CameraPty::read_into(Buffer& into, int timeout_ms) const {
  pollfd wanted{pty_.master, POLLIN, 0};
  if (pty_.master < 0 || ::poll(&wanted, 1, timeout_ms) <= 0) {
    return false;
  }
  std::array<typename Buffer::value_type, 4096> buffer{};
  const ssize_t got = ::read(pty_.master, buffer.data(), buffer.size());
  if (got <= 0) {
    ended_ = true;  // EIO: no slave open any more
    return false;
  }
  into.insert(into.end(), buffer.begin(), buffer.begin() + got);
  return true;
}

inline void CameraPty::hang_up() {
  if (pty_.master >= 0) {
    ::close(std::exchange(pty_.master, -1));
  }
}

}  // namespace support
