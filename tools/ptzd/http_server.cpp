#include "ptzd/http_server.hpp"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ptzd/config_error.hpp"
#include "ptzd/http_loop.hpp"
#include "ptzd/log.hpp"

namespace ptzd {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Connections over a limit are answered with this at once; then they wait
// a moment, their input read and thrown away, so the client reads the
// answer instead of a reset. Only so many wait: the rest close at once.
constexpr std::string_view BUSY_BODY = R"({"error":"too many connections"})";
const std::string& busy_answer() {
  static const std::string answer =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(BUSY_BODY.size()) + "\r\nRetry-After: 1\r\nConnection: close\r\n\r\n" +
      std::string(BUSY_BODY);
  return answer;
}
constexpr std::size_t MAX_CLOSING = 256;
constexpr auto CLOSING_TIME = std::chrono::seconds(1);
// Accepts per turn of the loop, so a burst of connects cannot starve the
// connections already open.
constexpr int ACCEPTS_PER_TURN = 64;
// The watchdog is fed only while no request has waited this long for a
// handler.
constexpr auto HANDLERS_BEHIND = std::chrono::seconds(5);
// HTTPS: TLS 1.2 and 1.3 only, GnuTLS's usual ciphers for them.
constexpr const char* TLS_PRIORITIES = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

std::string address_of(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text,
                sizeof text);
  } else if (address.ss_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text,
                sizeof text);
  }
  return text;
}

int until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) {
    return 0;
  }
  // Rounded up, so the loop never wakes just before its deadline.
  return static_cast<int>(std::chrono::ceil<milliseconds>(when - now).count());
}

}  // namespace

HttpServer::Loop::~Loop() {
  pool.stop();
  if (daemon != nullptr) {
    MHD_stop_daemon(daemon);
  }
  for (const auto& waiting : closing) {
    ::close(waiting.fd);
  }
  if (listener.fd >= 0) {
    ::close(listener.fd);
  }
  if (wake >= 0) {
    ::close(wake);
  }
}

void HttpServer::Loop::start() {
  wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    throw std::runtime_error("cannot make the server's wake-up event");
  }
  // libmicrohttpd's pool holds a connection's request line, headers and
  // read buffer: twice the header block bounds each connection's memory
  // and leaves room for the block's bookkeeping.
  const auto pool_size = static_cast<std::size_t>(2 * limits.max_header_block + 4096);
  unsigned flags = MHD_USE_EPOLL | MHD_USE_NO_LISTEN_SOCKET | MHD_ALLOW_SUSPEND_RESUME;
  std::vector<MHD_OptionItem> tls_options;
  if (tls) {
    if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
      throw ConfigError("HTTPS asked for, but this libmicrohttpd was built without TLS");
    }
    flags |= MHD_USE_TLS;
    tls_options = {{MHD_OPTION_HTTPS_MEM_CERT, 0, tls->certificate_pem.data()},
                   {MHD_OPTION_HTTPS_MEM_KEY, 0, tls->key_pem.data()},
                   // NOLINTNEXTLINE(*-const-cast): libmicrohttpd only reads the option's text
                   {MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(TLS_PRIORITIES)}};
  }
  tls_options.push_back({MHD_OPTION_END, 0, nullptr});
  daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Loop::on_request, this, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      pool_size, MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(limits.max_connections + ACCEPTS_PER_TURN),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limits.whole_request.count()),
      MHD_OPTION_URI_LOG_CALLBACK, &Loop::on_request_line, this, MHD_OPTION_NOTIFY_COMPLETED,
      &Loop::on_completed, this, MHD_OPTION_NOTIFY_CONNECTION, &Loop::on_connection, this,
      MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, MHD_OPTION_ARRAY, tls_options.data(), MHD_OPTION_END);
  if (daemon == nullptr) {
    // OpenSSL took the pair at start, so GnuTLS refusing it is rare (a
    // key type or curve it lacks).
    throw ConfigError(tls ? "cannot start the HTTPS server: GnuTLS refused the certificate or key"
                          : "cannot start the HTTP server");
  }
  epoll_fd = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD)->epoll_fd;
}

void HttpServer::Loop::forget(Peer* peer) {
  if (peer->dropping) {
    dropping -= 1;
  }
  const auto count = per_address.find(peer->address);
  if (count != per_address.end() && --count->second == 0) {
    per_address.erase(count);
  }
  peers.erase(peer->fd);
}

void HttpServer::Loop::accept_some(Clock::time_point now) {
  for (int turn = 0; turn < ACCEPTS_PER_TURN; ++turn) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(listener.fd, reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the queue waits a little instead of
        // spinning the loop on a listener that stays readable.
        accept_paused_until = now + milliseconds(100);
      }
      return;
    }
    std::string from = address_of(address);
    const auto count = per_address.find(from);
    // Idle connections give way to a new one, so a table filled with them
    // (a client that opens many and sends nothing) never locks users out;
    // the ones dropped count until libmicrohttpd has closed them.
    const bool full =
        peers.size() - dropping >= limits.max_connections &&
        (peers.size() >= limits.max_connections + ACCEPTS_PER_TURN || !drop_longest_waiting());
    if (full || (count != per_address.end() && count->second >= limits.max_per_address)) {
      turn_away(fd, now);
      continue;
    }
    per_address[from] += 1;
    auto peer = std::make_unique<Peer>();
    Peer* const added = peer.get();
    peer->fd = fd;
    peer->address = std::move(from);
    peer->deadline = now + limits.whole_request;
    peers[fd] = std::move(peer);
    if (MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&address), length) != MHD_YES) {
      // libmicrohttpd has closed it.
      const auto found = peers.find(fd);
      if (found != peers.end() && found->second.get() == added) {
        forget(added);
      }
    }
  }
}

void HttpServer::Loop::drop(Peer& peer) {
  // libmicrohttpd sees the connection end and closes it; the descriptor is
  // still its own until then.
  ::shutdown(peer.fd, SHUT_RDWR);
  peer.deadline.reset();
  if (!peer.dropping) {
    peer.dropping = true;
    dropping += 1;
  }
}

bool HttpServer::Loop::drop_longest_waiting() {
  Peer* longest = nullptr;
  for (auto& [fd, peer] : peers) {
    if (peer->deadline && !peer->dropping &&
        (longest == nullptr || *peer->deadline < *longest->deadline)) {
      longest = peer.get();
    }
  }
  if (longest == nullptr) {
    return false;
  }
  drop(*longest);
  return true;
}

void HttpServer::Loop::turn_away(int fd, Clock::time_point now) {
  // Over TLS a plain answer would only be a protocol error to the client:
  // the connection is closed at once instead.
  if (!tls) {
    const std::string& busy = busy_answer();
    ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
  }
  if (!tls && closing.size() < MAX_CLOSING) {
    closing.push_back({fd, now + CLOSING_TIME});
  } else {
    ::close(fd);
  }
  turned_away += 1;
  if (now - turned_away_logged >= std::chrono::seconds(10)) {
    log_line("turned away " + std::to_string(turned_away) + " connections over the limits (503)");
    turned_away = 0;
    turned_away_logged = now;
  }
}

void HttpServer::Loop::resume_finished(Clock::time_point now) {
  std::vector<Exchange*> done;
  {
    const std::lock_guard hold(finished_lock);
    done.swap(finished_exchanges);
  }
  for (Exchange* exchange : done) {
    if (exchange->response.long_poll) {
      park(exchange, now);
      continue;
    }
    if (exchange->response.hold > milliseconds(0) && !stopping) {
      held.emplace(now + exchange->response.hold, exchange);
    } else {
      MHD_resume_connection(exchange->connection);
    }
  }
  while (!held.empty() && (held.begin()->first <= now || stopping)) {
    MHD_resume_connection(held.begin()->second->connection);
    held.erase(held.begin());
  }
}

void HttpServer::Loop::expire(Clock::time_point now) {
  if (now < next_scan) {
    return;
  }
  next_scan = now + std::chrono::seconds(1);
  for (auto& [fd, peer] : peers) {
    if (!peer->deadline) {
      continue;
    }
    if (*peer->deadline <= now) {
      drop(*peer);
    } else {
      next_scan = std::min(next_scan, *peer->deadline);
    }
  }
}

void HttpServer::Loop::drain_closing(const std::vector<pollfd>& polled, std::size_t first,
                                     Clock::time_point now) {
  std::vector<Closing> left;
  for (std::size_t i = 0; i < closing.size(); ++i) {
    bool done = closing[i].until <= now;
    if (!done && first + i < polled.size() && polled[first + i].revents != 0) {
      char discard[4096];
      const ssize_t got = ::recv(closing[i].fd, discard, sizeof discard, MSG_DONTWAIT);
      done = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
    if (done) {
      ::close(closing[i].fd);
    } else {
      left.push_back(closing[i]);
    }
  }
  closing.swap(left);
}

void HttpServer::Loop::serve(const std::function<void()>& tick, milliseconds every) {
  auto next_tick = Clock::now();
  std::vector<pollfd> polled;
  while (!stopping) {
    auto now = Clock::now();
    if (tick && every > milliseconds(0) && now >= next_tick) {
      if (pool.oldest_wait() < HANDLERS_BEHIND) {
        tick();
      }
      next_tick = now + every;
    }
    int timeout = 1000;
    MHD_UNSIGNED_LONG_LONG mhd_timeout = 0;
    if (MHD_get_timeout(daemon, &mhd_timeout) == MHD_YES) {
      timeout = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(mhd_timeout, 1000));
    }
    if (!held.empty()) {
      timeout = std::min(timeout, until(held.begin()->first, now));
    }
    if (!parked_due.empty()) {
      timeout = std::min(timeout, until(parked_due.begin()->first, now));
    }
    timeout = std::min(timeout, until(next_scan, now));
    for (const auto& waiting : closing) {
      timeout = std::min(timeout, until(waiting.until, now));
    }
    if (tick && every > milliseconds(0)) {
      timeout = std::min(timeout, until(next_tick, now));
    }
    const bool accepting = now >= accept_paused_until;
    if (!accepting) {
      timeout = std::min(timeout, until(accept_paused_until, now));
    }

    polled.clear();
    polled.push_back({wake, POLLIN, 0});
    polled.push_back({epoll_fd, POLLIN, 0});
    polled.push_back({accepting ? listener.fd : -1, POLLIN, 0});
    const std::size_t first_closing = polled.size();
    for (const auto& waiting : closing) {
      polled.push_back({waiting.fd, POLLIN, 0});
    }
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) {
      log_line(std::string("the server's poll failed: ") + std::strerror(errno));
      return;
    }
    now = Clock::now();
    if ((polled[0].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto got = ::read(wake, &count, sizeof count);
    }
    if (accepting && (polled[2].revents & POLLIN) != 0) {
      accept_some(now);
    }
    resume_finished(now);
    wake_parked(now);
    MHD_run(daemon);
    expire(now);
    drain_closing(polled, first_closing, now);
  }
}

void HttpServer::Loop::finish() {
  // No new connection, no new request: the handlers running end (the
  // camera desk bounds how long), the queued ones are answered 503, and every
  // connection set aside is taken back before the daemon stops, as
  // libmicrohttpd requires.
  if (listener.fd >= 0) {
    ::close(listener.fd);
    listener.fd = -1;
  }
  pool.stop();
  resume_finished(Clock::now());
  wake_parked(Clock::now());
  MHD_run(daemon);
  MHD_stop_daemon(daemon);
  daemon = nullptr;
}

HttpServer::HttpServer(Handler handler, HttpLimits limits, std::optional<TlsCredentials> tls)
    : loop_(std::make_unique<Loop>(std::move(handler), limits, std::move(tls))) {
  loop_->start();
}

HttpServer::~HttpServer() = default;

void HttpServer::listen(const std::string& host, int port) {
  loop_->listener = listen_on(host, port);
}

int HttpServer::port() const { return loop_->listener.port; }

const char* HttpServer::scheme() const { return loop_->tls ? "https" : "http"; }

void HttpServer::run(const std::function<void()>& tick, milliseconds every) {
  loop_->serve(tick, every);
  loop_->finish();
}

void HttpServer::stop() {
  loop_->stopping = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto wrote = ::write(loop_->wake, &one, sizeof one);
}

}  // namespace ptzd
