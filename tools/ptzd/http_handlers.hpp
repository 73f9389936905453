// What ptzd answers over HTTP: the ONVIF services, the JSON API and the
// keypad page, as functions of a request. They run on the server's handler
// threads and may wait on the desk (about a second at most).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ptzd/auth.hpp"
#include "ptzd/camera_desk.hpp"
#include "ptzd/http_message.hpp"
#include "ptzd/onvif.hpp"

namespace ptzd {

// "http://HOST:PORT" (https with TLS) as the client addressed us (its
// Host header).
std::string base_url(const HttpRequest& request, const DeviceIdentity& identity);

// Checks HTTP digest credentials made for this request's method and
// target; on failure fills a 401 with a challenge (held back a while after
// repeated failures) and returns false.
bool http_authorised(const HttpRequest& request, HttpResponse& response, Authenticator& auth,
                     std::string& user);

// Whether an Authorization header is HTTP digest (any other scheme is not
// credentials ptzd checks).
bool is_digest(const std::string& authorization);

class JsonApi;

class HttpHandlers {
 public:
  HttpHandlers(CameraDesk& desk, Authenticator& auth, const DeviceIdentity& identity,
               EventHub* events = nullptr);
  ~HttpHandlers();
  HttpHandlers(const HttpHandlers&) = delete;
  HttpHandlers& operator=(const HttpHandlers&) = delete;

  // The answer to any request; never throws.
  HttpResponse answer(const HttpRequest& request);

 private:
  void answer_onvif_request(const HttpRequest& request, HttpResponse& response);

  CameraDesk& desk_;
  Authenticator& auth_;
  const DeviceIdentity& identity_;
  EventHub* events_;
  std::unique_ptr<JsonApi> json_api_;
};

// /api/... (json_api.cpp): false when the path is not the API's.
class JsonApi {
 public:
  JsonApi(CameraDesk& desk, Authenticator& auth, const DeviceIdentity& identity);
  ~JsonApi();
  JsonApi(const JsonApi&) = delete;
  JsonApi& operator=(const JsonApi&) = delete;
  bool answer(const HttpRequest& request, HttpResponse& response);

  struct Route;

 private:
  Authenticator& auth_;
  CameraDesk& desk_;
  std::vector<Route> routes_;
};

// / (web_page.cpp): false for any other path.
bool answer_web_page(const HttpRequest& request, HttpResponse& response);

}  // namespace ptzd
