// ptzd's HTTP server: libmicrohttpd parses and writes HTTP, one event loop
// of ours accepts, keeps the limits and the timers, and a small pool runs
// the handlers. An idle or slow connection costs memory within its limit
// and never a thread:
// - at most `max_connections` connections and `max_per_address` from one
//   address; beyond, a 503 at once and the connection closed;
// - a header block over `max_header_block` gets 431, a body over
//   `max_body` 413;
// - a request must arrive whole within `whole_request` of its connection's
//   start or of the previous answer, else the connection is dropped;
// - a handler's answer may be held back (the brake on guessed passwords)
//   with the connection set aside, no thread waiting.
// Given TLS credentials it speaks HTTPS only (TLS 1.2 and 1.3), under the
// same limits: the handshake runs in the event loop like the rest of a
// request and must end within `whole_request` too.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ptzd/http_message.hpp"
#include "ptzd/tls_credentials.hpp"

namespace ptzd {

struct HttpLimits {
  std::size_t max_connections = 1024;
  std::size_t max_per_address = 32;
  std::size_t max_header_block = std::size_t{16} * 1024;
  std::size_t max_body = std::size_t{64} * 1024;
  std::chrono::seconds whole_request{10};
  std::size_t handler_threads = 8;
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Throws ConfigError when libmicrohttpd cannot take the credentials.
  explicit HttpServer(Handler handler, HttpLimits limits = {},
                      std::optional<TlsCredentials> tls = std::nullopt);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; throws ListenError naming the address and
  // the reason when it cannot be had.
  void listen(const std::string& host, int port);
  [[nodiscard]] int port() const;
  // "https" with TLS credentials, else "http": for the addresses ptzd
  // hands out.
  [[nodiscard]] const char* scheme() const;

  // Serves until stop(). `tick` is called from the event loop every
  // `every` (if not zero) while the handlers keep up: a watchdog fed there
  // starves when ptzd goes deaf.
  void run(const std::function<void()>& tick = nullptr,
           std::chrono::milliseconds every = std::chrono::milliseconds(0));
  // From any thread: run() stops accepting, lets running handlers end,
  // answers the rest 503 and returns.
  void stop();

  struct Loop;

 private:
  std::unique_ptr<Loop> loop_;
};

}  // namespace ptzd
