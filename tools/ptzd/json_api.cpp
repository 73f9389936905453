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
//   POST   /api/cameras/N/home                              goes to the home position
//   GET    /api/cameras/N/position   where it is: degrees (tilt below level), the
//                                    generic scale, whether estimated and moving
//   POST   /api/cameras/N/absolute {"pan":270,"tilt":10,"zoom":0.5} or {"x":0.5,"y":0}
//   POST   /api/cameras/N/relative {"pan":-5,"tilt":2} or {"x":0.1,"zoom":0.2}
// Every request needs HTTP digest credentials; errors are {"error": "..."}.
#include <nlohmann/json.hpp>

#include <functional>

#include "ptzd/http_handlers.hpp"
#include "ptzd/json_request.hpp"

namespace ptzd {
namespace {

using nlohmann::json;

// dump() throws on a string that is not valid UTF-8, so text put into the body has to be UTF-8 by
// the time it gets here.
void reply(HttpResponse& response, int status, const json& body) {
  response.set(status, body.dump(), "application/json");
}

// The message goes to the client as {"error": message} and is also kept in the response's note, so
// both carry the same wording.
void error(HttpResponse& response, int status, const std::string& message) {
  response.note.note = message;
  reply(response, status, {{"error", message}});
}

// Maps the desk's result to an HTTP status. The switch has no default, so a compiler that checks
// enum switches can point out a new kind; until it gets a case, the return at the end answers it
// with 500.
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

// For routes with nothing to report but success or failure. Success is a fixed {"ok": true}; a
// failure sends the desk's own message under the status its kind maps to.
void reply_outcome(HttpResponse& response, const Outcome& outcome) {
  if (outcome) {
    reply(response, 200, {{"ok", true}});
  } else {
    error(response, status_of(outcome), outcome.message);
  }
}

// Pan, tilt and zoom go out exactly as the desk holds them, whereas position_json turns the tilt's
// sign round and scales the zoom. "stream" is left out, not null, for a camera the identity has no
// stream for.
json camera_json(CameraDesk& desk, const DeviceIdentity& identity, int address) {
  const auto status = desk.status(address);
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
        {"estimated", status.estimated}}},
  };
  if (const auto stream = identity.streams.find(address); stream != identity.streams.end()) {
    camera["stream"] = stream->second.uri;  // without its login
  }
  return camera;
}

// Gives one position on two scales. The desk's tilt counts upwards and the degrees in the answer
// count downwards, so a held tilt of 45 becomes -45 degrees and y = 0.5; pan 270 becomes x = 270 /
// 180 - 1 = 0.5. pan_tilt_of and absolute_request do the reverse sums, so a position read here can
// be sent back to the absolute route. Change the two sides together.
json position_json(CameraDesk& desk, int address) {
  const auto status = desk.status(address);
  const auto& at = status.position;
  // 0 - x, never -0: level is 0 in the answer.
  const double below = 0.0 - at.tilt;
  const double zoom = at.zoom / pelco::LENS_MAX;
  return {
      {"degrees", {{"pan", at.pan}, {"tilt", below}}},
      {"zoom", zoom},
      {"generic", {{"x", at.pan / 180.0 - 1.0}, {"y", 0.0 - below / 90.0}, {"zoom", zoom}}},
      {"estimated", status.estimated},
      {"moving",
       {{"pan_tilt", status.pan_tilt == MoveStatus::moving},
        {"zoom", status.zoom == MoveStatus::moving}}},
      {"line_up", status.line_up},
  };
}

json presets_json(CameraDesk& desk, int address) {
  // Made an array explicitly, so that a camera without presets answers [] and not null.
  json list = json::array();
  for (const auto& preset : desk.presets(address)) {
    list.push_back({{"token", preset.token()}, {"name", preset.name}});
  }
  return list;
}

// What a route's work gets: the request, its answer, the camera and preset
// numbers from the path and the body as JSON (an empty object when none).
struct Call {
  const HttpRequest& request;
  HttpResponse& response;
  int camera = 0;
  int preset = 0;
  // Refers to a local of JsonApi::answer, as request and response refer to its arguments: a
  // route's work must not keep the Call after it returns.
  const json& body;
};

// A path pattern, one part per segment: a literal, "{camera}" (digits, a
// camera address) or "{preset}" (one to three digits, a preset token).
bool match(std::string_view pattern, std::string_view path, int& camera, int& preset) {
  // Each round takes one "/segment" off both views. For "/api/cameras/{camera}/stop" and
  // "/api/cameras/3/stop" the first two rounds compare literals, the third sets camera to 3 and
  // the fourth compares "stop". A mismatch in a later segment still leaves camera or preset
  // written, so the caller uses them only after a true result.
  while (!pattern.empty() && !path.empty()) {
    if (pattern[0] != '/' || path[0] != '/') {
      return false;
    }
    pattern.remove_prefix(1);
    path.remove_prefix(1);
    // In the last segment find() gives npos; it is cut to the view's size because remove_prefix
    // below must not take off more than is there.
    const auto pattern_end = std::min(pattern.find('/'), pattern.size());
    const auto path_end = std::min(path.find('/'), path.size());
    const auto part = pattern.substr(0, pattern_end);
    const auto segment = path.substr(0, path_end);
    const bool digits =
        !segment.empty() && segment.find_first_not_of("0123456789") == std::string_view::npos;
    if (part == "{camera}") {
      // Ten digits or more do not match at all and end as "no such resource". Shorter numbers go
      // through camera_in_path, which gives 0 for one it does not accept, and has_camera then
      // decides.
      if (!digits || segment.size() > 9) {
        return false;
      }
      camera = camera_in_path(std::string(segment));
    } else if (part == "{preset}") {
      if (!digits || segment.size() > 3) {
        return false;
      }
      // Three digits at most, checked just above, so stoi can neither throw nor overflow.
      preset = std::stoi(std::string(segment));
    } else if (part != segment) {
      return false;
    }
    pattern.remove_prefix(pattern_end);
    path.remove_prefix(path_end);
  }
  // Both must be used up together: a path with a segment too many or too few, or with a trailing
  // slash, does not match.
  return pattern.empty() && path.empty();
}

}  // namespace

// One entry of the table that answer() searches. The pattern is a std::string because the lens
// routes put theirs together at run time.
struct JsonApi::Route {
  const char* method;
  std::string pattern;
  std::function<void(Call&)> work;
};

// Fills the route table once. The handlers hold desk and identity by reference, so both must
// outlive this object. No two entries can match the same method and path, so their order does not
// matter; a new pattern that overlaps an older one would make it matter, since the first match
// wins.
JsonApi::JsonApi(CameraDesk& desk, Authenticator& auth, const DeviceIdentity& identity)
    : auth_(auth), desk_(desk) {
  routes_.push_back({"GET", "/api/cameras", [&desk, &identity](Call& call) {
                       json cameras = json::array();
                       for (const int address : desk.cameras()) {
                         cameras.push_back(camera_json(desk, identity, address));
                       }
                       reply(call.response, 200,
                             {{"line", desk.line_name()},
                              {"line_up", desk.status(desk.cameras().front()).line_up},
                              {"cameras", cameras}});
                     }});

  routes_.push_back({"POST", "/api/cameras/{camera}/move", [&desk](Call& call) {
                       DriveRequest drive;
                       std::string problem;
                       if (!move_request(call.body, drive, problem)) {
                         error(call.response, 400, problem);
                         return;
                       }
                       // The direction "stop" arrives as pan 0 and tilt 0 and becomes a stop call
                       // instead of a drive. move_request sets pan and tilt together, so testing
                       // pan is enough before tilt is read. The second flag is false here, while
                       // the stop route passes true for both.
                       reply_outcome(call.response, drive.pan && *drive.pan == 0 && *drive.tilt == 0
                                                        ? desk.stop(call.camera, true, false)
                                                        : desk.drive(call.camera, drive));
                     }});

  routes_.push_back({"POST", "/api/cameras/{camera}/stop", [&desk](Call& call) {
                       reply_outcome(call.response, desk.stop(call.camera, true, true));
                     }});

  for (const char* lens : {"zoom", "focus", "iris"}) {
    // Captured by value, because the handler runs long after this loop's variables are gone.
    const std::string axis = lens;
    routes_.push_back({"POST", "/api/cameras/{camera}/" + axis, [&desk, axis](Call& call) {
                         DriveRequest drive;
                         std::string problem;
                         if (!lens_request(axis, call.body, drive, problem)) {
                           error(call.response, 400, problem);
                           return;
                         }
                         reply_outcome(call.response, desk.drive(call.camera, drive));
                       }});
  }

  routes_.push_back({"GET", "/api/cameras/{camera}/position", [&desk](Call& call) {
                       reply(call.response, 200, position_json(desk, call.camera));
                     }});

  routes_.push_back({"POST", "/api/cameras/{camera}/absolute", [&desk](Call& call) {
                       PositionTarget target;
                       std::string problem;
                       if (!absolute_request(call.body, target, problem)) {
                         error(call.response, 400, problem);
                         return;
                       }
                       reply_outcome(call.response, desk.move_to(call.camera, target));
                     }});

  routes_.push_back({"POST", "/api/cameras/{camera}/relative", [&desk](Call& call) {
                       PositionStep step;
                       std::string problem;
                       if (!relative_request(call.body, step, problem)) {
                         error(call.response, 400, problem);
                         return;
                       }
                       reply_outcome(call.response, desk.move_by(call.camera, step));
                     }});

  routes_.push_back({"GET", "/api/cameras/{camera}/presets", [&desk](Call& call) {
                       reply(call.response, 200, {{"presets", presets_json(desk, call.camera)}});
                     }});

  routes_.push_back(
      {"POST", "/api/cameras/{camera}/presets", [&desk](Call& call) {
         // The key is looked for first because operator[] on a const json must not be given a
         // missing one. The null json() used in its place then fails the is_string test, so a
         // missing name and a name of the wrong type get the same 400.
         const auto& name = call.body.contains("name") ? call.body["name"] : json();
         if (!name.is_string() || name.get<std::string>().empty() ||
             name.get<std::string>().size() > 64) {
           error(call.response, 400, "a preset needs a name of 1 to 64 bytes");
           return;
         }
         Preset stored;
         const auto outcome =
             desk.store_preset(call.camera, name.get<std::string>(), std::nullopt, stored);
         if (!outcome) {
           error(call.response, status_of(outcome), outcome.message);
           return;
         }
         // Answers from the preset the desk filled in, not from the request, so the client learns
         // the token it needs for the go and DELETE routes.
         reply(call.response, 200, {{"token", stored.token()}, {"name", stored.name}});
       }});

  routes_.push_back({"POST", "/api/cameras/{camera}/presets/{preset}/go", [&desk](Call& call) {
                       reply_outcome(call.response, desk.goto_preset(call.camera, call.preset));
                     }});

  routes_.push_back({"POST", "/api/cameras/{camera}/home", [&desk](Call& call) {
                       reply_outcome(call.response, desk.goto_home(call.camera));
                     }});

  routes_.push_back({"DELETE", "/api/cameras/{camera}/presets/{preset}", [&desk](Call& call) {
                       reply_outcome(call.response, desk.remove_preset(call.camera, call.preset));
                     }});

  routes_.push_back(
      {"POST", "/api/cameras/{camera}/aux", [&desk](Call& call) {
         const auto& body = call.body;
         if (!body.contains("number") || !body["number"].is_number_integer() ||
             !body.contains("on") || !body["on"].is_boolean()) {
           error(call.response, 400,
                 R"(aux needs {"number": 1-255 (the camera's numbering), "on": true|false})");
           return;
         }
         // Read as long long and brought into range before the cast, so a large number cannot wrap
         // round to a valid one: 257 is handed to the desk as 0, not as 1.
         const auto number = body["number"].get<long long>();
         reply_outcome(
             call.response,
             desk.aux(call.camera, number < 1 || number > 255 ? 0 : static_cast<int>(number),
                      body["on"].get<bool>()));
       }});
}

// Defined here, where Route is a complete type, because destroying the route table needs its full
// definition.
JsonApi::~JsonApi() = default;

// Returns false only for a path outside /api, with the response untouched; otherwise the response
// is filled in and the result is true. Credentials come before the route search, so a caller
// without them cannot tell existing paths from missing ones. A known path with the wrong method
// falls through to the same 404 as an unknown path.
bool JsonApi::answer(const HttpRequest& request, HttpResponse& response) {
  if (request.path.rfind("/api/", 0) != 0 && request.path != "/api") {
    return false;
  }
  // Every route: credentials, the camera, the body; then the work.
  std::string user;
  if (!http_authorised(request, response, auth_, user)) {
    // Only the body and its type are replaced; the rest of the response stays as http_authorised
    // left it.
    response.body = R"({"error":"credentials needed"})";
    response.content_type = "application/json";
    return true;
  }
  response.note.user = user;
  for (const auto& route : routes_) {
    // Fresh for each route, since a failed match may already have written to them.
    int camera = 0;
    int preset = 0;
    if (request.method != route.method || !match(route.pattern, request.path, camera, preset)) {
      continue;
    }
    // The camera list has no camera in its path; its 0 must not be put to has_camera.
    const bool needs_camera = route.pattern.find("{camera}") != std::string::npos;
    if (needs_camera && !desk_.has_camera(camera)) {
      error(response, 404, "no such camera");
      return true;
    }
    // An empty request body leaves this empty object, so stop, home and go work without one, while
    // routes with required keys report what is missing.
    json body = json::object();
    std::string problem;
    if (!request.body.empty() && !parse_json_body(request.body, body, problem)) {
      error(response, 400, problem);
      return true;
    }
    Call call{request, response, camera, preset, body};
    route.work(call);
    return true;
  }
  error(response, 404, "no such resource");
  return true;
}

}  // namespace ptzd
