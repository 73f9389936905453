// The floor ptzd is measured against: the cheapest service that still does
// ptzd's job on the wire. An epoll loop a core (up to 8), each taking the
// connections it accepts, kept alive; each whole request puts one 7-byte
// Pelco D frame on the line (a stop for a stop, a pan right for anything
// else, at the camera the path or the ONVIF profile names) in one write,
// which the terminal keeps whole whatever the other loops write, then gets
// a fixed 200. It checks no credentials and parses nothing else. One loop
// alone would measure one core's throughput at 50 clients, not a request's
// cost. SIGTERM ends it (nothing to put back).
//   ptzd_floor --port TTY --listen 127.0.0.1:PORT   (PORT 0: any free port)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t MAX_HEADER = 16 * 1024;
constexpr std::size_t MAX_BODY = 64 * 1024;
constexpr char ANSWER[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

std::array<std::uint8_t, 7> frame_for(const std::string& head, const std::string& body) {
  int address = 1;
  const auto line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const auto cameras = request_line.find("/cameras/");
  const auto profile = body.find("ProfileToken>cam");
  if (cameras != std::string::npos) {
    address = std::atoi(request_line.c_str() + cameras + 9);
  } else if (profile != std::string::npos) {
    address = std::atoi(body.c_str() + profile + 16);
  }
  const bool stop =
      request_line.find("/stop") != std::string::npos || body.find(":Stop>") != std::string::npos;
  std::array<std::uint8_t, 7> frame{0xFF,
                                    static_cast<std::uint8_t>(address),
                                    0,
                                    static_cast<std::uint8_t>(stop ? 0 : 0x02),
                                    static_cast<std::uint8_t>(stop ? 0 : 0x20),
                                    0,
                                    0};
  frame[6] = static_cast<std::uint8_t>(frame[1] + frame[2] + frame[3] + frame[4] + frame[5]);
  return frame;
}

long content_length(const std::string& head) {
  std::string lowered(head.size(), '\0');
  std::transform(head.begin(), head.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lowered.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::atol(lowered.c_str() + at + 17);
}

// Answers every whole request in `pending`; false when the connection is to
// be closed (a request too big for the floor's bounds, or a failed write).
bool serve(int connection, int line, std::string& pending) {
  for (;;) {
    const auto header_end = pending.find("\r\n\r\n");
    if (header_end == std::string::npos) {
      return pending.size() <= MAX_HEADER;
    }
    const std::string head = pending.substr(0, header_end);
    const long length = content_length(head);
    if (length < 0 || static_cast<std::size_t>(length) > MAX_BODY) {
      return false;
    }
    const std::size_t whole = header_end + 4 + static_cast<std::size_t>(length);
    if (pending.size() < whole) {
      return true;
    }
    const auto frame =
        frame_for(head, pending.substr(header_end + 4, static_cast<std::size_t>(length)));
    if (::write(line, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
      return false;
    }
    if (::send(connection, ANSWER, sizeof ANSWER - 1, MSG_NOSIGNAL) !=
        static_cast<ssize_t>(sizeof ANSWER - 1)) {
      return false;
    }
    pending.erase(0, whole);
  }
}

// One loop: it accepts when the listener wakes it (one loop a connection,
// EPOLLEXCLUSIVE) and serves what it accepted.
[[noreturn]] void serve_loop(int listener, int line) {
  const int on = 1;
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN | EPOLLEXCLUSIVE;
  event.data.fd = listener;
  ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
  std::unordered_map<int, std::string> pending;
  std::array<epoll_event, 256> ready{};
  for (;;) {
    const int count = ::epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), -1);
    for (int at = 0; at < count; ++at) {
      const int fd = ready[static_cast<std::size_t>(at)].data.fd;
      if (fd == listener) {
        int connection = -1;
        while ((connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >=
               0) {
          ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          event.events = EPOLLIN;
          event.data.fd = connection;
          ::epoll_ctl(poller, EPOLL_CTL_ADD, connection, &event);
          pending[connection].clear();
        }
        continue;
      }
      char bytes[16384];
      const ssize_t got = ::read(fd, bytes, sizeof bytes);
      auto& buffer = pending[fd];
      if (got > 0) {
        buffer.append(bytes, static_cast<std::size_t>(got));
      }
      if (got == 0 || (got < 0 && errno != EAGAIN) || !serve(fd, line, buffer)) {
        ::close(fd);  // also leaves the epoll set
        pending.erase(fd);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string tty;
  std::string listen_at = "127.0.0.1:0";
  for (int at = 1; at + 1 < argc; at += 2) {
    if (std::strcmp(argv[at], "--port") == 0) {
      tty = argv[at + 1];
    } else if (std::strcmp(argv[at], "--listen") == 0) {
      listen_at = argv[at + 1];
    }
  }
  const auto colon = listen_at.rfind(':');
  if (tty.empty() || colon == std::string::npos) {
    std::fprintf(stderr, "usage: ptzd_floor --port TTY --listen HOST:PORT\n");
    return 2;
  }
  const int line = ::open(tty.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (line < 0) {
    std::fprintf(stderr, "floor: %s: %s\n", tty.c_str(), std::strerror(errno));
    return 1;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(listen_at.c_str() + colon + 1)));
  if (::inet_pton(AF_INET, listen_at.substr(0, colon).c_str(), &address.sin_addr) != 1 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, SOMAXCONN) != 0) {
    std::fprintf(stderr, "floor: %s: %s\n", listen_at.c_str(), std::strerror(errno));
    return 1;
  }
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

  std::fprintf(stderr, "floor: serving http://127.0.0.1:%d/ on %s\n", ntohs(address.sin_port),
               tty.c_str());
  const unsigned loops = std::clamp(std::thread::hardware_concurrency(), 1U, 8U);
  std::vector<std::thread> threads;
  for (unsigned number = 0; number < loops; ++number) {
    threads.emplace_back([listener, line] { serve_loop(listener, line); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  return 0;
}
