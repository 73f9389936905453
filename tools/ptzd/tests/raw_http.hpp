// Connections by hand, for clients no library would be: ones that send
// nothing, a byte at a time, or far too much, from any 127.0.0.x address.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace ptzd_test {

// A connection to 127.0.0.1:`port` from 127.0.0.`source`; -1 if refused.
inline int connect_from(int port, int source = 1) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(source - 1));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends what it can of `text` (the peer may close early); false if not all.
inline bool send_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

// What arrives within `wait`, up to the end of one answer's headers and
// its Content-Length body, or until the peer closes.
inline std::string read_answer(int fd, std::chrono::milliseconds wait) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end) {
    const auto head_end = got.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const auto length_at = got.find("Content-Length: ");
      const std::size_t length =
          length_at < head_end ? std::strtoul(got.c_str() + length_at + 16, nullptr, 10) : 0;
      if (got.size() >= head_end + 4 + length) {
        break;
      }
    }
    pollfd ready{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
      continue;
    }
    char buffer[4096];
    const ssize_t read = ::recv(fd, buffer, sizeof buffer, 0);
    if (read <= 0) {
      break;
    }
    got.append(buffer, static_cast<std::size_t>(read));
  }
  return got;
}

// The status of an answer's first line, 0 when there is none.
inline int status_of(const std::string& answer) {
  return answer.rfind("HTTP/1.", 0) == 0 && answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

// Whether the peer has closed `fd` within `wait` (reading what comes).
inline bool closed_within(int fd, std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t read = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (read == 0 || (read < 0 && errno != EAGAIN)) {
        return true;
      }
    }
  }
  return false;
}

// Whether the peer has closed `fd` by now.
inline bool peer_closed(int fd) {
  char buffer[4096];
  const ssize_t read = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  return read == 0 || (read < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

inline long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return -1;
}

// Room for many connections in this process.
inline void allow_descriptors(rlim_t wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace ptzd_test
