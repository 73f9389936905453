// A request and its answer as ptzd's handlers see them, whatever server
// carries them: the handlers (ONVIF, the JSON API, the page) never meet the
// server library, and the server never meets a camera.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ptzd {

struct HttpRequest {
  std::string method;  // "GET", "POST", ...
  std::string target;  // path and query as the request line has them
  std::string path;    // the path, percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remote;  // the peer's address, without its port

  // The first header named `name` (any case), "" when there is none.
  [[nodiscard]] std::string header(std::string_view name) const;
  [[nodiscard]] bool has_header(std::string_view name) const;
};

// What a handler says about its request, for the request's log line.
struct RequestNote {
  std::string operation;
  std::string user;
  std::string note;
};

struct HttpResponse;

// An answer that waits for something to happen (a pull of events): the
// server parks the connection with no thread and asks for the answer when
// woken, at the deadline or when it stops, whichever comes first.
class LongPoll {
 public:
  LongPoll() = default;
  LongPoll(const LongPoll&) = delete;
  LongPoll& operator=(const LongPoll&) = delete;
  virtual ~LongPoll() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point deadline() const = 0;
  // `wake` may be called from any thread, at once or later, until
  // disarm() returns.
  virtual void arm(std::function<void()> wake) = 0;
  virtual void disarm() = 0;
  // Once, on the server's loop: it must not wait.
  virtual HttpResponse answer() = 0;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  RequestNote note;
  // How long the answer is held back (the brake on guessed passwords):
  // the connection waits without a thread.
  std::chrono::milliseconds hold{0};
  // When set, the answer comes from it later (and the rest is ignored).
  std::shared_ptr<LongPoll> long_poll;

  void set(int code, std::string content, std::string type) {
    status = code;
    body = std::move(content);
    content_type = std::move(type);
  }
};

// One line for the log: who asked what and how it was answered.
std::string request_log_line(const HttpRequest& request, const HttpResponse& response);

}  // namespace ptzd
