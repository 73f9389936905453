// ptzd's HTTP side: the ONVIF services, the JSON API and the page, on one
// cpp-httplib server. One log line per request.
#pragma once

#include <memory>
#include <string>

#include "auth.hpp"
#include "onvif.hpp"
#include "service.hpp"

namespace httplib {
class Server;
class Request;
class Response;
}  // namespace httplib

namespace ptzd {

// What a handler says about its request, for the request's log line.
struct RequestNote {
  std::string operation;
  std::string user;
  std::string note;
};
RequestNote& request_note();

// "http://HOST:PORT" as the client addressed us (its Host header).
std::string base_url(const httplib::Request& request, const DeviceIdentity& identity);

// Checks HTTP digest credentials; on failure fills a 401 with a challenge
// (and waits a little after repeated failures) and returns false.
bool http_authorised(const httplib::Request& request, httplib::Response& response,
                     Authenticator& auth, std::string& user);

class HttpServer {
 public:
  HttpServer(Service& service, Authenticator& auth, const DeviceIdentity& identity);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; false when it cannot be had.
  bool bind(const std::string& host, int port);
  [[nodiscard]] int port() const { return port_; }
  // Serves until stop() (from any thread).
  void run();
  void stop();

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
};

// Adds /api/... to `server` (json_api.cpp) and / (web_page.cpp).
void add_json_api(httplib::Server& server, Service& service, Authenticator& auth,
                  const DeviceIdentity& identity);
void add_web_page(httplib::Server& server);

}  // namespace ptzd
