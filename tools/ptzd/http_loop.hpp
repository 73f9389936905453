// The server's insides, shared by its parts: http_server.cpp (the event
// loop: accepting, limits, timers), http_exchange.cpp (one request through
// libmicrohttpd and the handler pool) and http_long_poll.cpp (requests
// parked until a message comes). Everything here runs
// on the loop's thread but for the handlers and `finished`.
#pragma once

#include <microhttpd.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ptzd/handler_pool.hpp"
#include "ptzd/http_server.hpp"
#include "ptzd/listen_socket.hpp"

namespace ptzd {

struct HttpServer::Loop {
  using Clock = std::chrono::steady_clock;
  using milliseconds = std::chrono::milliseconds;

  struct Exchange;
  // One accepted connection, from accept() until libmicrohttpd closes it.
  struct Peer {
    int fd = -1;
    std::string address;
    std::optional<Clock::time_point> deadline;  // for the request under way
    bool dropping = false;                      // shut down by us, not yet closed by libmicrohttpd
    std::unique_ptr<Exchange> exchange;
  };
  // One request and its answer.
  struct Exchange {
    enum class State { fresh, reading, too_big, working, answered };
    Peer* peer = nullptr;
    MHD_Connection* connection = nullptr;
    State state = State::fresh;
    HttpRequest request;
    HttpResponse response;
  };

  Loop(Handler handler_, HttpLimits limits_, std::optional<TlsCredentials> tls_)
      : handler(std::move(handler_)),
        limits(limits_),
        tls(std::move(tls_)),
        pool(limits.handler_threads) {}
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop();

  void start();
  void serve(const std::function<void()>& tick, milliseconds every);
  void finish();

  // libmicrohttpd's callbacks, all on the loop's thread.
  static void on_connection(void* self, MHD_Connection* connection, void** socket_context,
                            MHD_ConnectionNotificationCode code);
  static void* on_request_line(void* self, const char* uri, MHD_Connection* connection);
  static MHD_Result on_request(void* self, MHD_Connection* connection, const char* url,
                               const char* method, const char* version, const char* data,
                               std::size_t* size, void** context);
  static void on_completed(void* self, MHD_Connection* connection, void** context,
                           MHD_RequestTerminationCode code);

  MHD_Result begin(Exchange& exchange, const char* url, const char* method) const;
  void dispatch(Exchange& exchange);
  static void answer_now(Exchange& exchange, int status, const std::string& why);
  static void respond(MHD_Connection* connection, const HttpResponse& response, bool close);
  void finished(Exchange* exchange);

  void accept_some(Clock::time_point now);
  void turn_away(int fd, Clock::time_point now);
  void forget(Peer* peer);
  void drop(Peer& peer);
  // Makes room for a new connection when every place is taken: drops the
  // connection that has waited longest for a request (an idle kept-alive
  // one, or one that never sent one); false when none waits.
  bool drop_longest_waiting();
  void resume_finished(Clock::time_point now);
  // Long polls: parked with no thread until woken, due or stopping.
  void park(Exchange* exchange, Clock::time_point now);
  void answer_parked(std::uint64_t id);
  void wake_parked(Clock::time_point now);
  void expire(Clock::time_point now);
  void drain_closing(const std::vector<pollfd>& polled, std::size_t first, Clock::time_point now);

  Handler handler;
  HttpLimits limits;
  std::optional<TlsCredentials> tls;  // kept while the daemon runs
  ListeningSocket listener;
  MHD_Daemon* daemon = nullptr;
  int epoll_fd = -1;
  int wake = -1;
  HandlerPool pool;
  std::atomic<bool> stopping{false};

  std::unordered_map<int, std::unique_ptr<Peer>> peers;
  std::unordered_map<std::string, std::size_t> per_address;
  std::size_t dropping = 0;  // peers shut down and not yet closed
  std::multimap<Clock::time_point, Exchange*> held;
  struct Closing {
    int fd = -1;
    Clock::time_point until;
  };
  std::vector<Closing> closing;
  Clock::time_point next_scan;
  Clock::time_point accept_paused_until;
  std::size_t turned_away = 0;
  Clock::time_point turned_away_logged;

  struct Parked {
    Exchange* exchange = nullptr;
    std::multimap<Clock::time_point, std::uint64_t>::iterator due;
  };
  std::map<std::uint64_t, Parked> parked;
  std::multimap<Clock::time_point, std::uint64_t> parked_due;
  std::uint64_t parked_made = 0;

  std::mutex finished_lock;
  std::vector<Exchange*> finished_exchanges;  // from the handlers
  std::vector<std::uint64_t> woken;           // parked ones, from anywhere
};

}  // namespace ptzd
