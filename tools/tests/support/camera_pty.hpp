// The camera's end of a line in a test: a pseudo-terminal whose master the
// test holds, reads and writes, while the tool opens the slave's path as
// its serial device or terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace support {

class CameraPty {
 public:
  enum class Slave {
    held,  // kept open here, so nothing written is lost when the tool closes its side
    left,  // opened by the tool alone: the master sees a hang-up once the tool is gone
  };

  explicit CameraPty(Slave slave = Slave::held);
  CameraPty(const CameraPty&) = delete;
  CameraPty& operator=(const CameraPty&) = delete;
  ~CameraPty();

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] int master() const { return master_; }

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

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  mutable bool ended_ = false;  // what a read found, as send() writes: the line's state
};

inline CameraPty::CameraPty(Slave slave) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  path_ = ::ptsname(master_);
  if (slave == Slave::held) {
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave_, 0) << path_ << ": " << std::strerror(errno);
  }
}

inline CameraPty::~CameraPty() {
  if (slave_ >= 0) {
    ::close(slave_);
  }
  hang_up();
}

inline void CameraPty::send(const std::vector<std::uint8_t>& bytes) const {
  ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

inline void CameraPty::send(const std::string& text) const {
  ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

inline bool CameraPty::read_some(std::vector<std::uint8_t>& into, int timeout_ms) const {
  return read_into(into, timeout_ms);
}

inline bool CameraPty::read_some(std::string& into, int timeout_ms) const {
  return read_into(into, timeout_ms);
}

template <typename Buffer>
inline bool CameraPty::read_into(Buffer& into, int timeout_ms) const {
  pollfd wanted{master_, POLLIN, 0};
  if (master_ < 0 || ::poll(&wanted, 1, timeout_ms) <= 0) {
    return false;
  }
  std::array<typename Buffer::value_type, 4096> buffer{};
  const ssize_t got = ::read(master_, buffer.data(), buffer.size());
  if (got <= 0) {
    ended_ = true;  // EIO: no slave open any more
    return false;
  }
  into.insert(into.end(), buffer.begin(), buffer.begin() + got);
  return true;
}

inline void CameraPty::hang_up() {
  if (master_ >= 0) {
    ::close(master_);
    master_ = -1;
  }
}

}  // namespace support
