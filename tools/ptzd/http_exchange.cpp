/*
 * Carries one HTTP request from its request line to its queued answer, as libmicrohttpd calls
 * back. The request line creates an Exchange owned by its Peer; the headers are checked, the body
 * gathered, then the connection is suspended while a pool thread runs the handler. The worker
 * hands the exchange back through a locked list and a wake-up write, and once resumed the
 * connection gets its answer. Requests over a limit are answered directly, without the pool.
 */
#include <cstdlib>

#include "ptzd/http_loop.hpp"
#include "ptzd/log.hpp"

namespace ptzd {

// Ties a connection to its Peer by socket number, so the peer must be in the map before
// libmicrohttpd reports the start. A connection with no peer keeps a null context, and its
// requests are then refused in on_request.
void HttpServer::Loop::on_connection(void* self, MHD_Connection* connection, void** socket_context,
                                     MHD_ConnectionNotificationCode code) {
  auto& loop = *static_cast<Loop*>(self);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const auto found = info != nullptr ? loop.peers.find(info->connect_fd) : loop.peers.end();
    *socket_context = found != loop.peers.end() ? found->second.get() : nullptr;
  } else if (*socket_context != nullptr) {
    loop.forget(static_cast<Peer*>(*socket_context));
    *socket_context = nullptr;
  }
}

// Runs before the headers are parsed. The pointer returned here comes back as the context of
// on_request and on_completed, and the URI still has its query, which the later url argument
// lacks.
void* HttpServer::Loop::on_request_line(void* /*self*/, const char* uri,
                                        MHD_Connection* connection) {
  const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  auto* peer = info != nullptr ? static_cast<Peer*>(info->socket_context) : nullptr;
  if (peer == nullptr) {
    return nullptr;
  }
  // The peer owns its exchange: a request libmicrohttpd refuses by itself
  // (a header block too big for its pool) is never completed to us.
  peer->exchange = std::make_unique<Exchange>();
  auto& exchange = *peer->exchange;
  exchange.peer = peer;
  exchange.connection = connection;
  exchange.request.target = uri;
  exchange.request.remote = peer->address;
  return &exchange;
}

void HttpServer::Loop::on_completed(void* self, MHD_Connection* /*connection*/, void** context,
                                    MHD_RequestTerminationCode /*code*/) {
  auto& loop = *static_cast<Loop*>(self);
  auto* exchange = static_cast<Exchange*>(*context);
  *context = nullptr;
  if (exchange == nullptr) {
    return;
  }
  Peer* peer = exchange->peer;
  // A kept-alive connection's next request has the same time to come whole.
  peer->deadline = Clock::now() + loop.limits.whole_request;
  // Frees the exchange only if the peer still holds this very one; the request and response go
  // with it.
  if (peer->exchange.get() == exchange) {
    peer->exchange.reset();
  }
}

// Called several times per request: once with the headers, then for each piece of body, then with
// a size of zero at the end. The exchange's state tells these calls apart. Setting the size to
// zero reports the piece as fully consumed.
MHD_Result HttpServer::Loop::on_request(void* self, MHD_Connection* /*connection*/, const char* url,
                                        const char* method, const char* /*version*/,
                                        const char* data, std::size_t* size, void** context) {
  auto& loop = *static_cast<Loop*>(self);
  auto* exchange = static_cast<Exchange*>(*context);
  if (exchange == nullptr) {
    return MHD_NO;
  }
  using State = Exchange::State;
  switch (exchange->state) {
    case State::fresh:
      return loop.begin(*exchange, url, method);
    case State::reading:
    case State::too_big:
      if (*size > 0) {
        auto& body = exchange->request.body;
        // Checked before appending, so the stored body never exceeds the limit even when no length
        // was announced, as with a chunked body.
        if (exchange->state == State::reading && body.size() + *size <= loop.limits.max_body) {
          body.append(data, *size);
        } else {
          // Read and thrown away to the end (the deadline bounds it), then 413.
          exchange->state = State::too_big;
          body.clear();
          body.shrink_to_fit();
        }
        *size = 0;
        return MHD_YES;
      }
      if (exchange->state == State::too_big) {
        answer_now(*exchange, 413, "body over the limit");
      } else {
        loop.dispatch(*exchange);
      }
      return MHD_YES;
    case State::working:
      // Resumed: the handler's answer is ready.
      respond(exchange->connection, exchange->response, false);
      exchange->state = State::answered;
      return MHD_YES;
    case State::answered:
      return MHD_YES;
  }
  return MHD_NO;
}

MHD_Result HttpServer::Loop::begin(Exchange& exchange, const char* url, const char* method) const {
  auto& request = exchange.request;
  request.method = method;
  request.path = url;
  MHD_get_connection_values(
      exchange.connection, MHD_HEADER_KIND,
      [](void* into, MHD_ValueKind, const char* key, const char* value) {
        static_cast<HttpRequest*>(into)->headers.emplace_back(key, value != nullptr ? value : "");
        return MHD_YES;
      },
      &request);
  // Rebuilds the header block's size from its parsed parts. GET of / with one header Host: abc
  // counts 3 + 1 + 11, then 4 + 3 + 4, so 26.
  std::size_t block = request.method.size() + request.target.size() + 11;
  for (const auto& [key, value] : request.headers) {
    block += key.size() + value.size() + 4;
  }
  if (block > limits.max_header_block) {
    answer_now(exchange, 431, "header block over the limit");
    return MHD_YES;
  }
  // libmicrohttpd has checked the number; a body it announces over the
  // limit is refused before it is read.
  const char* length =
      MHD_lookup_connection_value(exchange.connection, MHD_HEADER_KIND, "Content-Length");
  // A number too large for the type comes back from strtoull as the maximum, so it is over the
  // limit too. Without the header, the count kept while reading does the work.
  if (length != nullptr && std::strtoull(length, nullptr, 10) > limits.max_body) {
    answer_now(exchange, 413, "body over the limit");
    return MHD_YES;
  }
  exchange.state = Exchange::State::reading;
  return MHD_YES;
}

// The order matters: state, deadline and suspension are all settled before the job is submitted,
// since a worker may finish it at once, and a stopped pool drops it inside submit. Clearing the
// deadline keeps the handler's own time from counting against the client. From here until
// finished, the exchange belongs to the job.
void HttpServer::Loop::dispatch(Exchange& exchange) {
  exchange.state = Exchange::State::working;
  exchange.peer->deadline.reset();
  MHD_suspend_connection(exchange.connection);
  Exchange* const job = &exchange;
  pool.submit({[this, job] {
                 job->response = handler(job->request);
                 log_line(request_log_line(job->request, job->response));
                 finished(job);
               },
               [this, job] {
                 job->response = HttpResponse{};
                 job->response.set(503, R"({"error":"stopping"})", "application/json");
                 finished(job);
               }});
}

// Answers on the loop's thread and closes the connection afterwards. The reason is placed in the
// JSON unescaped, so it must hold no quotes or backslashes.
void HttpServer::Loop::answer_now(Exchange& exchange, int status, const std::string& why) {
  HttpResponse response;
  response.set(status, R"({"error":")" + why + "\"}", "application/json");
  response.note.note = why;
  respond(exchange.connection, response, true);
  exchange.state = Exchange::State::answered;
  log_line(request_log_line(exchange.request, response));
}

// The body is copied because answer_now passes a local response that is gone before the bytes are
// sent. Destroying the response at the end only gives up our reference; a queued one keeps its
// own.
void HttpServer::Loop::respond(MHD_Connection* connection, const HttpResponse& response,
                               bool close) {
  MHD_Response* made = MHD_create_response_from_buffer(
      response.body.size(),
      const_cast<char*>(response.body.data()),  // NOLINT(*-const-cast): copied, never written
      MHD_RESPMEM_MUST_COPY);
  if (made == nullptr) {
    return;
  }
  if (!response.content_type.empty()) {
    MHD_add_response_header(made, "Content-Type", response.content_type.c_str());
  }
  for (const auto& [key, value] : response.headers) {
    MHD_add_response_header(made, key.c_str(), value.c_str());
  }
  if (close) {
    MHD_add_response_header(made, "Connection", "close");
  }
  MHD_queue_response(connection, static_cast<unsigned>(response.status), made);
  MHD_destroy_response(made);
}

// Called from a worker, or from whichever thread drops the job. The exchange is listed before the
// wake-up is written, so the loop finds it when it looks; the lock also makes the worker's
// response visible there.
void HttpServer::Loop::finished(Exchange* exchange) {
  {
    const std::lock_guard hold(finished_lock);
    finished_exchanges.push_back(exchange);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto wrote = ::write(wake, &one, sizeof one);
}

}  // namespace ptzd
