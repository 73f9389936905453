#include "commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "cli.hpp"
#include "line/termios.hpp"

namespace ptzctl {
namespace {

using Args = std::vector<int>;

constexpr int USEC_PER_MSEC = 1000;
// A wait sleeps in slices this long, so a signal ends it soon.
constexpr int WAIT_SLICE_MS = 50;

// A call whose success is one known value. -1 is the module's refusal or
// failure for every call, whatever the value asked for.
Outcome expect(int result, int success, std::string done, std::string refused) {
  Outcome outcome;
  outcome.result = result;
  outcome.ok = result == success && result != -1;
  if (outcome.ok) {
    outcome.meaning = std::move(done);
  } else if (result == -1) {
    outcome.meaning = "refused or failed: " + refused;
  } else {
    outcome.meaning = "unexpected result (" + std::to_string(success) + " means done)";
  }
  return outcome;
}

const std::string NOT_BOUND = "no link bound, or the write failed";

Outcome move(Session& s, int request, const std::string& what) {
  // The module reports a written right-and-up movement as 1, every other
  // direction as 0.
  const int success = request == (PTZ_MOVE_RIGHT | PTZ_MOVE_UP) ? 1 : 0;
  return expect(s.call(&EntryPoints::set_move, request), success, "sent: move " + what, NOT_BOUND);
}

Outcome lens(Session& s, int request, const std::string& what) {
  return expect(s.call(&EntryPoints::set_control, request), 0, "sent: " + what, NOT_BOUND);
}

CommandEntry direction(std::string_view name, int request, std::string_view help) {
  return {name,
          {},
          "",
          help,
          [request, name](Session& s, const Args&) { return move(s, request, std::string(name)); },
          Effect::MOVES};
}

CommandEntry lens_command(std::string_view name, int request, std::string_view help,
                          Effect effect) {
  return {name,
          {},
          "",
          help,
          [request, help](Session& s, const Args&) { return lens(s, request, std::string(help)); },
          effect};
}

CommandEntry preset_command(std::string_view name, int (*EntryPoints::*function)(int),
                            std::string_view help, std::string what, Effect effect = Effect::NONE) {
  return {name,
          {ArgKind::NUMBER},
          "N",
          help,
          [function, what](Session& s, const Args& a) {
            const int preset = a[0];
            return expect(s.call(function, preset), preset,
                          "sent: " + what + " " + std::to_string(preset),
                          "preset outside 0 to 255, " + NOT_BOUND);
          },
          effect};
}

std::vector<CommandEntry> make_table() {
  std::vector<CommandEntry> table;
  table.push_back(direction("up", PTZ_MOVE_UP, "tilt up"));
  table.push_back(direction("down", PTZ_MOVE_DOWN, "tilt down"));
  table.push_back(direction("left", PTZ_MOVE_LEFT, "pan left"));
  table.push_back(direction("right", PTZ_MOVE_RIGHT, "pan right"));
  table.push_back(direction("up-left", PTZ_MOVE_UP | PTZ_MOVE_LEFT, "diagonal up and left"));
  table.push_back(direction("up-right", PTZ_MOVE_UP | PTZ_MOVE_RIGHT, "diagonal up and right"));
  table.push_back(direction("down-left", PTZ_MOVE_DOWN | PTZ_MOVE_LEFT, "diagonal down and left"));
  table.push_back(
      direction("down-right", PTZ_MOVE_DOWN | PTZ_MOVE_RIGHT, "diagonal down and right"));
  table.push_back({"stop",
                   {},
                   "",
                   "stop everything (a running tour is resumed)",
                   [](Session& s, const Args&) {
                     return expect(s.call(&EntryPoints::set_move, PTZ_STOP), 0, "sent: stop",
                                   NOT_BOUND);
                   },
                   Effect::STOPS_ALL});
  table.push_back({"move-stop",
                   {},
                   "",
                   "end the pan/tilt movement, keep the lens",
                   [](Session& s, const Args&) {
                     return expect(s.call(&EntryPoints::set_move_stop), 0, "sent: movement stop",
                                   "no movement to stop, " + NOT_BOUND);
                   },
                   Effect::STOPS_MOVE});
  table.push_back(lens_command("tele", PTZ_ZOOM_TELE, "zoom tele", Effect::ZOOMS));
  table.push_back(lens_command("wide", PTZ_ZOOM_WIDE, "zoom wide", Effect::ZOOMS));
  table.push_back({"zoom-stop",
                   {},
                   "",
                   "end the zoom, keep the movement",
                   [](Session& s, const Args&) {
                     return expect(s.call(&EntryPoints::set_control_stop), 0, "sent: zoom stop",
                                   "no zoom to stop, " + NOT_BOUND);
                   },
                   Effect::STOPS_ZOOM});
  table.push_back(lens_command("focus-near", PTZ_FOCUS_NEAR, "focus near", Effect::FOCUSES));
  table.push_back(lens_command("focus-far", PTZ_FOCUS_FAR, "focus far", Effect::FOCUSES));
  table.push_back(lens_command("iris-open", PTZ_IRIS_OPEN, "iris open", Effect::IRIS));
  table.push_back(lens_command("iris-close", PTZ_IRIS_CLOSE, "iris close", Effect::IRIS));
  table.push_back(preset_command("preset-go", &EntryPoints::preset_move, "go to preset N",
                                 "go to preset", Effect::TAKES_OVER));
  table.push_back(preset_command("preset-set", &EntryPoints::preset_input,
                                 "store the current position as preset N", "store preset"));
  table.push_back(preset_command("preset-clear", &EntryPoints::preset_clear, "forget preset N",
                                 "clear preset"));
  table.push_back({"aux",
                   {ArgKind::NUMBER, ArgKind::ON_OFF},
                   "N on|off",
                   "switch auxiliary output N (the camera's N+1)",
                   [](Session& s, const Args& a) {
                     const std::string what = "aux " + std::to_string(a[0]) +
                                              (a[1] != 0 ? " on" : " off") + " (camera aux " +
                                              std::to_string(a[0] + 1) + ")";
                     return expect(s.call(&EntryPoints::aux, a[0], a[1]), 0, "sent: " + what,
                                   "aux outside 0 to 254, " + NOT_BOUND);
                   }});
  table.push_back({"tour",
                   {},
                   "",
                   "start the tour (pattern 21)",
                   [](Session& s, const Args&) {
                     return expect(s.call(&EntryPoints::tour_move), 0, "sent: run the tour",
                                   NOT_BOUND);
                   },
                   Effect::TAKES_OVER});
  table.push_back({"tour-stop", {}, "", "end the tour", [](Session& s, const Args&) {
                     return expect(s.call(&EntryPoints::set_move, PTZ_TOUR_STOP), 1,
                                   "sent: tour stop", NOT_BOUND);
                   }});
  table.push_back({"scan",
                   {},
                   "",
                   "start auto scan",
                   [](Session& s, const Args&) {
                     return expect(s.call(&EntryPoints::autoscan), 0, "sent: auto scan", NOT_BOUND);
                   },
                   Effect::TAKES_OVER});
  table.push_back({"menu",
                   {ArgKind::NUMBER},
                   "N",
                   "camera menu: 1 open, 2 and 3 move within it",
                   [](Session& s, const Args& a) {
                     const int result = s.call(&EntryPoints::menu, a[0]);
                     if (result == 1) {
                       return Outcome{true, result, false, "nothing sent: not a menu request"};
                     }
                     return expect(result, 0, "sent: menu request " + std::to_string(a[0]),
                                   NOT_BOUND);
                   }});
  table.push_back({"speed",
                   {ArgKind::NUMBER},
                   "N",
                   "speed of later movements, 0 to 100",
                   [](Session& s, const Args& a) {
                     return expect(s.call(&EntryPoints::set_speed, a[0]), 0,
                                   "speed " + std::to_string(a[0]) + " for later movements",
                                   "speed outside 0 to 100, the previous one is kept");
                   }});
  table.push_back({"address",
                   {ArgKind::NUMBER},
                   "N",
                   "talk to the camera at address N (1 to 100), with its own module copy",
                   [](Session& s, const Args& a) {
                     if (!s.use(a[0])) {
                       return Outcome{true, -1, false, "refused: " + s.last_error()};
                     }
                     return Outcome{true, 0, true, "bound to camera " + std::to_string(a[0])};
                   }});
  table.push_back(
      {"wait",
       {ArgKind::MILLISECONDS},
       "MS",
       "wait MS milliseconds (0 to 3600000)",
       [](Session& s, const Args& a) {
         int waited = 0;
         while (waited < a[0] && !(s.interrupted && s.interrupted())) {
           const int slice = std::min(WAIT_SLICE_MS, a[0] - waited);
           s.module().delay_usec(slice * USEC_PER_MSEC);
           waited += slice;
         }
         if (s.on_wait) {
           s.on_wait(waited);
         }
         if (waited < a[0]) {
           return Outcome{false, 0, false, "interrupted after " + std::to_string(waited) + " ms"};
         }
         return Outcome{false, 0, true, "waited " + std::to_string(waited) + " ms"};
       }});
  table.push_back({"info",
                   {},
                   "",
                   "the module's name, version, vendor and configuration",
                   [](Session& s, const Args&) {
                     return Outcome{false, 0, true, module_description(s.module())};
                   }});
  table.push_back({"help", {}, "", "this list", [](Session&, const Args&) {
                     return Outcome{false, 0, true, command_list()};
                   }});
  return table;
}

int parse_number(const std::string& command, const std::string& word) {
  constexpr long LIMIT = 1000000000L;
  const auto value = cli::parse_integer(word, -LIMIT, LIMIT);
  if (!value) {
    throw ParseError(command + ": '" + word + "' is not a number");
  }
  return static_cast<int>(*value);
}

int parse_milliseconds(const std::string& command, const std::string& word) {
  const auto value = cli::parse_integer(word, 0, MAX_WAIT_MS);
  if (!value) {
    throw ParseError(command + ": '" + word + "' is not a number of milliseconds from 0 to " +
                     std::to_string(MAX_WAIT_MS));
  }
  return static_cast<int>(*value);
}

int parse_on_off(const std::string& command, const std::string& word) {
  if (word == "on" || word == "1") {
    return 1;
  }
  if (word == "off" || word == "0") {
    return 0;
  }
  throw ParseError(command + ": '" + word + "' is not on or off");
}

}  // namespace

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = make_table();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : command_table()) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

std::string command_list() {
  std::string list = "commands:\n";
  for (const auto& entry : command_table()) {
    std::string usage(entry.name);
    if (!entry.arg_names.empty()) {
      usage += " " + std::string(entry.arg_names);
    }
    usage.resize(std::max<std::size_t>(usage.size(), 16), ' ');
    list += "  " + usage + "  " + std::string(entry.help) + "\n";
  }
  return list;
}

std::vector<Call> parse_words(const std::vector<std::string>& words) {
  std::vector<Call> calls;
  for (std::size_t i = 0; i < words.size();) {
    const std::string& name = words[i++];
    const CommandEntry* entry = find_command(name);
    if (entry == nullptr) {
      throw ParseError("unknown command '" + name + "'\n" + command_list());
    }
    Call call{entry, {}, name};
    for (const ArgKind kind : entry->args) {
      if (i >= words.size()) {
        throw ParseError(name + " needs " + std::string(entry->arg_names));
      }
      const std::string& word = words[i++];
      switch (kind) {
        case ArgKind::NUMBER:
          call.args.push_back(parse_number(name, word));
          break;
        case ArgKind::ON_OFF:
          call.args.push_back(parse_on_off(name, word));
          break;
        case ArgKind::MILLISECONDS:
          call.args.push_back(parse_milliseconds(name, word));
          break;
      }
      call.text += " " + word;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<Call> parse_line(std::string_view line) {
  const auto comment = line.find('#');
  std::istringstream stream(std::string(line.substr(0, comment)));
  std::vector<std::string> words;
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return parse_words(words);
}

std::string Running::words() const {
  std::string text;
  for (const std::string* part : {&movement, &zoom, &focus, &iris}) {
    if (!part->empty()) {
      text += (text.empty() ? "" : " and ") + *part;
    }
  }
  return text;
}

bool Session::use(int address) {
  if (line_ == nullptr) {
    last_error_ = "no port open (--port)";
    return false;
  }
  const bool loaded = line_->find(address) != nullptr;
  auto camera = line_->camera(address);
  if (!camera) {
    last_error_ = camera.error().message;
    return false;
  }
  camera_ = camera.value();
  if (!loaded && first_speed) {
    if (auto set = camera_->call(&EntryPoints::set_speed, *first_speed); !set) {
      last_error_ = set.error().message;
      return false;
    }
  }
  last_error_.clear();
  return true;
}

Outcome Session::run(const Call& call) {
  Outcome outcome = call.entry->run(*this, call.args);
  if (!outcome.ok || camera_ == nullptr) {
    return outcome;
  }
  // Every standard frame tells the camera all it should be doing, so the
  // camera does what the last one said. A movement frame carries the zoom
  // this camera's copy has recorded, a zoom frame its recorded movement;
  // the stops send an all-zero command.
  CameraNotes& notes = notes_[camera_->address()];
  Running& camera = notes.running;
  const std::string what(call.entry->help);
  switch (call.entry->effect) {
    case Effect::NONE:
      break;
    case Effect::MOVES:
      notes.recorded_movement = what;
      camera = Running{what, notes.recorded_zoom, "", ""};
      break;
    case Effect::ZOOMS:
      notes.recorded_zoom = what;
      camera = Running{notes.recorded_movement, what, "", ""};
      break;
    case Effect::FOCUSES:
      camera = Running{"", "", what, ""};
      break;
    case Effect::IRIS:
      camera = Running{"", "", "", what};
      break;
    case Effect::STOPS_ALL:
    case Effect::STOPS_MOVE:
      notes.recorded_movement.clear();
      camera = Running{};
      break;
    case Effect::STOPS_ZOOM:
      notes.recorded_zoom.clear();
      camera = Running{};
      break;
    case Effect::TAKES_OVER:
      camera = Running{};
      break;
  }
  return outcome;
}

std::map<int, Running> Session::running() const {
  std::map<int, Running> still;
  for (const auto& [address, notes] : notes_) {
    if (notes.running.any()) {
      still.emplace(address, notes.running);
    }
  }
  return still;
}

std::vector<ExitStop> Session::stop_running() {
  std::vector<ExitStop> stops;
  if (line_ == nullptr) {
    return stops;
  }
  for (auto& [address, notes] : notes_) {
    if (!notes.running.any()) {
      continue;
    }
    ExitStop done{address, notes.running.words(), false};
    // Each camera's own copy sends its stop: no other camera's recorded
    // state goes into the frame.
    if (vazedada::host::Camera* camera = line_->find(address); camera != nullptr) {
      done.ok = static_cast<bool>(camera->call(&EntryPoints::set_move, PTZ_STOP));
    }
    if (done.ok) {
      notes = CameraNotes{};
    }
    stops.push_back(done);
  }
  return stops;
}

std::string exit_stop_line(const ExitStop& stop) {
  const std::string camera = "camera " + std::to_string(stop.address) + "'s ";
  if (stop.ok) {
    return "ptzctl: stopped " + camera + stop.what + " on exit";
  }
  return "ptzctl: could not stop " + camera + stop.what + " on exit: the stop was not sent";
}

std::string module_description(const EntryPoints& module) {
  ptz_module_info info{};
  module.get_module_info(&info);
  ptz_module_config config{};
  module.get_module_config(&config);
  // The strings are the module's; their fields end wherever its zero is, or
  // at the field's end.
  const auto field = [](const char* text, std::size_t size) {
    return std::string(text, ::strnlen(text, size));
  };
  std::string text = "module: " + field(info.name, sizeof info.name) + ", version " +
                     field(info.version, sizeof info.version) + ", vendor " +
                     field(info.vendor, sizeof info.vendor) + "\n";
  const unsigned baud = line::baud_of_code(static_cast<speed_t>(config.termios_speed));
  text += "line: termios speed " + std::to_string(config.termios_speed) + " (" +
          (baud != 0 ? std::to_string(baud) + " baud" : std::string("unknown")) +
          "), character size " + std::to_string(config.termios_char_size) +
          (config.termios_char_size == CS8 ? " (8 data bits)" : "") + "\n";
  text += "configuration words 2 to 17:";
  for (const auto word : config.words) {
    text += " " + std::to_string(word);
  }
  return text;
}

}  // namespace ptzctl
