#include "http_server.hpp"

#include <httplib.h>

#include <thread>

#include "log.hpp"

namespace ptzd {
namespace {

constexpr std::size_t WORKERS = 64;

}  // namespace

RequestNote& request_note() {
  // The server runs a request's handler and then its logger on one
  // thread, so the handler leaves its note here.
  thread_local RequestNote note;
  return note;
}

std::string base_url(const httplib::Request& request, const DeviceIdentity& identity) {
  const std::string host = request.get_header_value("Host");
  // A Host header is a client's word: only what an address may hold.
  const bool usable = !host.empty() && host.size() < 256 &&
                      host.find_first_not_of(
                          "abcdefghijklmnopqrstuvwxyz"
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") == std::string::npos;
  if (usable) {
    return "http://" + host;
  }
  const bool v6 = identity.listen_host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + identity.listen_host + "]" : identity.listen_host) + ":" +
         std::to_string(identity.listen_port);
}

bool http_authorised(const httplib::Request& request, httplib::Response& response,
                     Authenticator& auth, std::string& user) {
  const auto checked = auth.check_http_digest(request.get_header_value("Authorization"),
                                              request.method, request.target);
  user = checked.user;
  if (checked.verdict == AuthResult::ok) {
    auth.succeeded(request.remote_addr, user);
    return true;
  }
  response.status = 401;
  response.set_header("WWW-Authenticate",
                      auth.challenge(checked.reason == Authenticator::STALE_NONCE));
  if (checked.verdict == AuthResult::refused) {
    request_note().note =
        "refused: " + checked.reason + (checked.detail.empty() ? "" : " (" + checked.detail + ")");
    std::this_thread::sleep_for(auth.failed(request.remote_addr, user));
  }
  return false;
}

HttpServer::HttpServer(Service& service, Authenticator& auth, const DeviceIdentity& identity)
    : server_(std::make_unique<httplib::Server>()) {
  auto& server = *server_;
  server.set_payload_max_length(MAX_REQUEST);
  // Headers and body go out as separate writes: without this, Nagle's
  // algorithm holds the body for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  // A worker stays with a kept-alive connection: enough of them that every
  // recorder, joystick and phone on a site is served at once.
  server.new_task_queue = [] { return new httplib::ThreadPool(WORKERS); };
  server.set_read_timeout(10, 0);
  server.set_keep_alive_timeout(10);
  // Clients that answer a digest challenge on a connection the server has
  // just closed fail that request: close kept-alive connections seldom.
  server.set_keep_alive_max_count(1000);

  auto onvif = [&service, &auth, &identity](const httplib::Request& request,
                                            httplib::Response& response) {
    std::string http_user;
    // Only digest credentials are HTTP's to check here: a Basic header
    // beside a UsernameToken is ignored, and the token decides.
    const bool digest = request.get_header_value("Authorization").rfind("Digest ", 0) == 0;
    if (digest && !http_authorised(request, response, auth, http_user)) {
      response.set_content(
          soap_fault(SoapFault::sender("ter:NotAuthorized", "sender not authorized")),
          "application/soap+xml; charset=utf-8");
      return;
    }
    auto reply =
        answer_onvif(request.body, service, auth, identity, base_url(request, identity), http_user);
    auto& note = request_note();
    note.operation = reply.operation;
    note.user = reply.user;
    note.note = reply.note;
    if (reply.status == 400 && reply.note.rfind("ter:NotAuthorized", 0) == 0) {
      std::this_thread::sleep_for(auth.failed(request.remote_addr, reply.user));
    } else if (!reply.user.empty()) {
      auth.succeeded(request.remote_addr, reply.user);
    }
    if (reply.challenge) {
      response.set_header("WWW-Authenticate", auth.challenge());
    }
    response.status = reply.status;
    response.set_content(reply.body, "application/soap+xml; charset=utf-8");
  };
  for (const char* path : {DEVICE_PATH, MEDIA_PATH, PTZ_PATH}) {
    server.Post(path, onvif);
  }
  add_json_api(server, service, auth, identity);
  add_web_page(server);

  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
        std::string what = "internal error";
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          what += std::string(": ") + error.what();
        } catch (...) {
        }
        request_note().note = what;
        response.status = 500;
        response.set_content("{\"error\":\"internal error\"}", "application/json");
      });
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    auto& note = request_note();
    std::string line = request.remote_addr + " " + request.method + " " + request.path;
    if (!note.operation.empty()) {
      line += " " + note.operation;
    }
    if (!note.user.empty()) {
      line += " user " + note.user;
    }
    line += " -> " + std::to_string(response.status);
    if (!note.note.empty()) {
      line += " (" + note.note + ")";
    }
    log_line(line);
    note = RequestNote{};
  });
}

HttpServer::~HttpServer() = default;

bool HttpServer::bind(const std::string& host, int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port(host);
    return port_ > 0;
  }
  port_ = port;
  return server_->bind_to_port(host, port);
}

void HttpServer::run() { server_->listen_after_bind(); }

void HttpServer::stop() { server_->stop(); }

}  // namespace ptzd
