// The JSON API, for scripts and the page:
//   GET    /api/cameras
//   POST   /api/cameras/N/move    {"direction":"left","speed":40,"timeout_ms":5000}
//   POST   /api/cameras/N/stop
//   POST   /api/cameras/N/zoom    {"direction":"tele"|"wide"|"stop"}  (focus: near/far,
//   POST   /api/cameras/N/focus                                        iris: open/close)
//   POST   /api/cameras/N/iris
//   GET    /api/cameras/N/presets
//   POST   /api/cameras/N/presets {"name":"door"}           stores the position
//   POST   /api/cameras/N/presets/TOKEN/go
//   DELETE /api/cameras/N/presets/TOKEN
//   POST   /api/cameras/N/aux     {"number":1,"on":true}
// Every request needs HTTP digest credentials; errors are {"error": "..."}.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "http_server.hpp"
#include "json_request.hpp"

namespace ptzd {
namespace {

using nlohmann::json;

void reply(httplib::Response& response, int status, const json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

void error(httplib::Response& response, int status, const std::string& message) {
  request_note().note = message;
  reply(response, status, {{"error", message}});
}

int status_of(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::ok:
      return 200;
    case Outcome::bad_argument:
      return 400;
    case Outcome::not_found:
      return 404;
    case Outcome::conflict:
      return 409;
    case Outcome::line_fault:
      return 503;
    case Outcome::failed:
      return 500;
  }
  return 500;
}

void answer(httplib::Response& response, const Outcome& outcome) {
  if (outcome) {
    reply(response, 200, {{"ok", true}});
  } else {
    error(response, status_of(outcome), outcome.message);
  }
}

json camera_json(Service& service, const DeviceIdentity& identity, int address) {
  const auto status = service.status(address);
  const auto& d = status.drive;
  json camera = {
      {"address", address},
      {"profile", "cam" + std::to_string(address)},
      {"moving", d.any()},
      {"motion",
       {{"pan", d.pan}, {"tilt", d.tilt}, {"zoom", d.zoom}, {"focus", d.focus}, {"iris", d.iris}}},
      {"position",
       {{"pan", status.position.pan},
        {"tilt", status.position.tilt},
        {"zoom", status.position.zoom},
        {"estimated", true}}},
  };
  if (const auto stream = identity.streams.find(address); stream != identity.streams.end()) {
    camera["stream"] = stream->second;
  }
  return camera;
}

json presets_json(Service& service, int address) {
  json list = json::array();
  for (const auto& preset : service.presets(address)) {
    list.push_back({{"token", preset.token()}, {"name", preset.name}});
  }
  return list;
}

}  // namespace

void add_json_api(httplib::Server& server, Service& service, Authenticator& auth,
                  const DeviceIdentity& identity) {
  // Every route: credentials, the camera, the body; then the work.
  using Work = std::function<void(int, const json&, const httplib::Request&, httplib::Response&)>;
  auto route = [&service, &auth](Work work, bool needs_camera) {
    return [&service, &auth, work, needs_camera](const httplib::Request& request,
                                                 httplib::Response& response) {
      std::string user;
      if (!http_authorised(request, response, auth, user)) {
        response.set_content("{\"error\":\"credentials needed\"}", "application/json");
        return;
      }
      request_note().user = user;
      int address = 0;
      if (needs_camera) {
        address = camera_in_path(request.matches.size() > 1 ? request.matches[1].str() : "");
        if (!service.has_camera(address)) {
          error(response, 404, "no such camera");
          return;
        }
      }
      json body = json::object();
      std::string problem;
      if (!request.body.empty() && !parse_json_body(request.body, body, problem)) {
        error(response, 400, problem);
        return;
      }
      work(address, body, request, response);
    };
  };

  server.Get("/api/cameras",
             route(
                 [&service, &identity](int, const json&, const httplib::Request&,
                                       httplib::Response& response) {
                   json cameras = json::array();
                   for (const int address : service.cameras()) {
                     cameras.push_back(camera_json(service, identity, address));
                   }
                   reply(response, 200,
                         {{"line", service.line_name()},
                          {"line_up", service.status(service.cameras().front()).line_up},
                          {"cameras", cameras}});
                 },
                 false));

  server.Post(R"(/api/cameras/(\d+)/move)",
              route(
                  [&service](int address, const json& body, const httplib::Request&,
                             httplib::Response& response) {
                    DriveRequest drive;
                    std::string problem;
                    if (!move_request(body, drive, problem)) {
                      error(response, 400, problem);
                      return;
                    }
                    answer(response, drive.pan && *drive.pan == 0 && *drive.tilt == 0
                                         ? service.stop(address, true, false)
                                         : service.drive(address, drive));
                  },
                  true));

  server.Post(R"(/api/cameras/(\d+)/stop)",
              route(
                  [&service](int address, const json&, const httplib::Request&,
                             httplib::Response& response) {
                    answer(response, service.stop(address, true, true));
                  },
                  true));

  for (const char* lens : {"zoom", "focus", "iris"}) {
    const std::string axis = lens;
    server.Post("/api/cameras/(\\d+)/" + axis,
                route(
                    [&service, axis](int address, const json& body, const httplib::Request&,
                                     httplib::Response& response) {
                      DriveRequest drive;
                      std::string problem;
                      if (!lens_request(axis, body, drive, problem)) {
                        error(response, 400, problem);
                        return;
                      }
                      answer(response, service.drive(address, drive));
                    },
                    true));
  }

  server.Get(R"(/api/cameras/(\d+)/presets)",
             route(
                 [&service](int address, const json&, const httplib::Request&,
                            httplib::Response& response) {
                   reply(response, 200, {{"presets", presets_json(service, address)}});
                 },
                 true));

  server.Post(R"(/api/cameras/(\d+)/presets)",
              route(
                  [&service](int address, const json& body, const httplib::Request&,
                             httplib::Response& response) {
                    if (!body.contains("name") || !body["name"].is_string() ||
                        body["name"].get<std::string>().empty() ||
                        body["name"].get<std::string>().size() > 64) {
                      error(response, 400, "a preset needs a name of 1 to 64 bytes");
                      return;
                    }
                    Preset stored;
                    const auto outcome = service.store_preset(
                        address, body["name"].get<std::string>(), std::nullopt, stored);
                    if (!outcome) {
                      error(response, status_of(outcome), outcome.message);
                      return;
                    }
                    reply(response, 200, {{"token", stored.token()}, {"name", stored.name}});
                  },
                  true));

  server.Post(R"(/api/cameras/(\d+)/presets/(\d{1,3})/go)",
              route(
                  [&service](int address, const json&, const httplib::Request& request,
                             httplib::Response& response) {
                    answer(response, service.goto_preset(address, std::stoi(request.matches[2])));
                  },
                  true));

  server.Delete(R"(/api/cameras/(\d+)/presets/(\d{1,3}))",
                route(
                    [&service](int address, const json&, const httplib::Request& request,
                               httplib::Response& response) {
                      answer(response,
                             service.remove_preset(address, std::stoi(request.matches[2])));
                    },
                    true));

  server.Post(
      R"(/api/cameras/(\d+)/aux)",
      route(
          [&service](int address, const json& body, const httplib::Request&,
                     httplib::Response& response) {
            if (!body.contains("number") || !body["number"].is_number_integer() ||
                !body.contains("on") || !body["on"].is_boolean()) {
              error(response, 400, "aux needs {\"number\": 1-255, \"on\": true|false}");
              return;
            }
            const auto number = body["number"].get<long long>();
            answer(response,
                   service.aux(address, number < 1 || number > 255 ? 0 : static_cast<int>(number),
                               body["on"].get<bool>()));
          },
          true));
}

}  // namespace ptzd
