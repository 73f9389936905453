/*
 * Turns typed words into checked calls and module results into sentences, both driven by one
 * table. parse_line cuts a line into words, and parse_words matches them to table entries and
 * converts their arguments, so a Call holds an entry and values already in range. Running the
 * entry with those values reaches the module through the Session, and expect judges what most of
 * these calls return. The run functions index their arguments without checking the count, so they
 * rely on parse_words having filled them. The table is built once and not changed afterwards,
 * which keeps the entry pointers in the calls valid.
 */
#include "ptzctl/commands.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>

#include "cli/cli.hpp"
#include "host/addresses.hpp"
#include "ptzctl/module.hpp"
#include "ptzctl/position_commands.hpp"
#include "ptzctl/session.hpp"

namespace ptzctl {
namespace {

using Args = std::vector<int>;

constexpr const char* NOT_BOUND = "no link bound, or the write failed";

// The values commands take, with what the camera or the module allows.
constexpr Argument PRESET{"N", 0, 255, "a preset"};
// The camera's number is one higher, so 254 here is its output 255.
constexpr Argument AUX{"N", 0, 254, "an auxiliary output"};
constexpr Argument ON_OFF{"on|off", 0, 1, "on or off", true};
constexpr Argument MENU{"N", 1, 3, "a menu request"};
constexpr Argument SPEED{"N", 0, 100, "a speed"};
constexpr Argument ADDRESS{"N", vazedada::host::FIRST_ADDRESS, vazedada::host::LAST_ADDRESS,
                           "a camera address"};
constexpr Argument MILLISECONDS{"MS", 0, MAX_WAIT_MS, "a number of milliseconds"};

// The request code is used three times: as the module's argument, to look up which result means
// success, and in the entry for the host to read. The name is captured as a view, so it has to
// outlive the table; the callers pass literals.
CommandEntry direction(std::string_view name, int request, std::string_view help) {
  return {name,
          {},
          help,
          [request, name](Session& s, const Args&) {
            return expect(s.call(&EntryPoints::set_move, request), move_success(request),
                          "sent: move " + std::string(name), NOT_BOUND);
          },
          Effect::MOVES,
          request};
}

// Unlike a direction, a lens request has 0 as its success for every code. The help text doubles as
// the report, so "zoom tele" gives "sent: zoom tele".
CommandEntry lens_command(std::string_view name, int request, std::string_view help,
                          Effect effect) {
  return {name,
          {},
          help,
          [request, help](Session& s, const Args&) {
            return expect(s.call(&EntryPoints::set_control, request), 0,
                          "sent: " + std::string(help), NOT_BOUND);
          },
          effect,
          request};
}

// The success value is the preset number itself: storing preset 5 has to return 5, and preset 0
// has to return 0. That is why the expected value is taken from the argument and not fixed.
CommandEntry preset_command(std::string_view name, int (*EntryPoints::*function)(int),
                            std::string_view help, std::string what, Effect effect = Effect::NONE) {
  return {name,
          {PRESET},
          help,
          [function, what = std::move(what)](Session& s, const Args& a) {
            const int preset = a[0];
            return expect(s.call(function, preset), preset,
                          "sent: " + what + " " + std::to_string(preset), NOT_BOUND);
          },
          effect};
}

// For module functions without arguments that return 0 when done. The report is moved into the
// closure, which owns it as long as the table lives.
CommandEntry simple(std::string_view name, std::string_view help, int (*EntryPoints::*function)(),
                    std::string done, Effect effect) {
  return {name,
          {},
          help,
          [function, done = std::move(done)](Session& s, const Args&) {
            return expect(s.call(function), 0, done, NOT_BOUND);
          },
          effect};
}

// Calls a Session method and not a module function, because the session has its own record of what
// runs and builds the Outcome itself.
CommandEntry stop_command(std::string_view name, std::string_view help,
                          Outcome (Session::*stop)()) {
  return {name, {}, help, [stop](Session& s, const Args&) { return (s.*stop)(); }, Effect::STOPS};
}

// The order of the entries is the order of the help list.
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
  table.push_back(
      stop_command("stop", "stop everything (a tour the camera ran is resumed)", &Session::stop));
  table.push_back(
      stop_command("move-stop", "end the pan/tilt movement, keep the zoom", &Session::move_stop));
  table.push_back(lens_command("tele", PTZ_ZOOM_TELE, "zoom tele", Effect::ZOOMS));
  table.push_back(lens_command("wide", PTZ_ZOOM_WIDE, "zoom wide", Effect::ZOOMS));
  table.push_back(
      stop_command("zoom-stop", "end the zoom, keep the movement", &Session::zoom_stop));
  table.push_back(lens_command("focus-near", PTZ_FOCUS_NEAR, "focus near", Effect::FOCUSES));
  table.push_back(lens_command("focus-far", PTZ_FOCUS_FAR, "focus far", Effect::FOCUSES));
  table.push_back(lens_command("iris-open", PTZ_IRIS_OPEN, "iris open", Effect::IRIS));
  table.push_back(lens_command("iris-close", PTZ_IRIS_CLOSE, "iris close", Effect::IRIS));
  table.push_back(preset_command("preset-go", &EntryPoints::preset_move,
                                 "go to preset N (0 to 255)", "go to preset", Effect::TAKES_OVER));
  table.push_back(preset_command("preset-set", &EntryPoints::preset_input,
                                 "store the current position as preset N", "store preset"));
  table.push_back(preset_command("preset-clear", &EntryPoints::preset_clear, "forget preset N",
                                 "clear preset"));
  table.push_back(
      {"aux",
       {AUX, ON_OFF},
       "switch auxiliary output N, 0 to 254 (the camera's N+1)",
       [](Session& s, const Args& a) {
         // Only the text shows the camera's number; the module gets the user's. "aux 2 on" reports
         // "aux 2 on (camera aux 3)".
         const std::string what = "aux " + std::to_string(a[0]) + (a[1] != 0 ? " on" : " off") +
                                  " (camera aux " + std::to_string(a[0] + 1) + ")";
         return expect(s.call(&EntryPoints::aux, a[0], a[1]), 0, "sent: " + what, NOT_BOUND);
       }});
  table.push_back(simple("tour", "start the tour (pattern 21)", &EntryPoints::tour_move,
                         "sent: run the tour", Effect::TOUR));
  table.push_back({"tour-stop",
                   {},
                   "end the tour",
                   [](Session& s, const Args&) {
                     // The module reports its tour stop as 1 whatever was written.
                     return expect(s.call(&EntryPoints::set_move, PTZ_TOUR_STOP), 1,
                                   "sent: tour stop", NOT_BOUND);
                   },
                   Effect::TOUR_STOP});
  table.push_back(simple("scan", "start auto scan", &EntryPoints::autoscan, "sent: auto scan",
                         Effect::TAKES_OVER));
  // Appended at this place, so the position commands are listed between scan and menu.
  add_position_commands(table);
  table.push_back({"menu",
                   {MENU},
                   "camera menu: 1 open, 2 and 3 move within it",
                   [](Session& s, const Args& a) {
                     return expect(s.call(&EntryPoints::menu, a[0]), 0,
                                   "sent: menu request " + std::to_string(a[0]), NOT_BOUND);
                   }});
  table.push_back(
      {"speed", {SPEED}, "speed of later movements, 0 to 100", [](Session& s, const Args& a) {
         // On -1 the text says what still holds, and not that no link is bound.
         return expect(s.call(&EntryPoints::set_speed, a[0]), 0,
                       "speed " + std::to_string(a[0]) + " for later movements",
                       "the previous speed is kept");
       }});
  table.push_back({"address",
                   {ADDRESS},
                   "camera N (1 to 100) from now on, through its own module copy",
                   [](Session& s, const Args& a) {
                     // No module result comes back here, only a yes or no, so a refusal is given
                     // the -1 that expect treats as failure. The reason comes from the session.
                     if (!s.use(a[0])) {
                       return Outcome{true, -1, false, "refused: " + s.last_error()};
                     }
                     return Outcome{true, 0, true, "bound to camera " + std::to_string(a[0])};
                   }});
  table.push_back({"wait",
                   {MILLISECONDS},
                   "wait MS milliseconds (0 to 3600000)",
                   [](Session& s, const Args& a) {
                     // A wait cut short is not ok, so the caller can tell it from one that ran its
                     // full time.
                     if (!s.wait(a[0])) {
                       return Outcome{false, 0, false, "interrupted"};
                     }
                     return Outcome{false, 0, true, "waited " + std::to_string(a[0]) + " ms"};
                   }});
  table.push_back({"info",
                   {},
                   "the module's name, version, vendor and configuration",
                   [](Session& s, const Args&) {
                     return Outcome{false, 0, true, module_description(s.module())};
                   }});
  // The list is made when the command runs, not while the table is built: command_list reads
  // command_table, whose static would still be initialising.
  table.push_back({"help", {}, "this list", [](Session&, const Args&) {
                     return Outcome{false, 0, true, command_list()};
                   }});
  // Running it stops nothing; the QUIT effect is what tells the host to leave.
  table.push_back({"quit",
                   {},
                   "leave, stopping what runs (also exit, q, Ctrl-D)",
                   [](Session&, const Args&) {
                     return Outcome{false, 0, true, "leaving"};
                   },
                   Effect::QUIT});
  return table;
}

// "123.45" with `decimals` 2 as 12345: an optional sign, digits and at most
// that many places.
std::optional<long> parse_decimal(const std::string& word, int decimals) {
  const std::size_t point = word.find('.');
  // A value without a point is scaled up to the same unit: "12" with 2 decimals becomes 1200. With
  // 0 decimals a word holding a point comes here too and is left to parse_integer.
  if (point == std::string::npos || decimals == 0) {
    const auto whole = cli::parse_integer(word, -1000000000L, 1000000000L);
    if (!whole) {
      return std::nullopt;
    }
    long scaled = *whole;
    for (int place = 0; place < decimals; ++place) {
      scaled *= 10;
    }
    return scaled;
  }
  std::string places = word.substr(point + 1);
  // "5." has no places and is refused, and so is a third digit when 2 are allowed, rather than
  // being rounded. The digit test keeps a second sign or point out of the fraction, as in "1.-5".
  if (places.empty() || places.size() > static_cast<std::size_t>(decimals) ||
      places.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // Padded on the right so the digits keep their weight: with 2 decimals "123.4" has "40"
  // hundredths, not 4.
  places.resize(static_cast<std::size_t>(decimals), '0');
  const std::string head = word.substr(0, point);
  // Read from the text because the number loses it: the whole part of "-0.5" is 0, which has no
  // sign.
  const bool negative = !head.empty() && head[0] == '-';
  // Nothing or a bare sign before the point counts as zero, so ".5" is read like "0.5".
  const std::string digits = head.empty() || head == "-" || head == "+" ? head + "0" : head;
  const auto whole = cli::parse_integer(digits, -1000000L, 1000000L);
  const auto fraction = cli::parse_integer(places, 0, 1000000L);
  if (!whole || !fraction) {
    return std::nullopt;
  }
  long scale = 1;
  for (int place = 0; place < decimals; ++place) {
    scale *= 10;
  }
  // The fraction has to point the same way as the whole part: "-1.25" is -100 - 25 = -125, where
  // adding it would give -75.
  return *whole * scale + (negative ? -*fraction : *fraction);
}

// 35999 with 2 decimals as "359.99", 9000 as "90".
std::string decimal_text(long value, int decimals) {
  long scale = 1;
  for (int place = 0; place < decimals; ++place) {
    scale *= 10;
  }
  // The sign is written apart from the quotient, since -50 / 100 is 0 and would drop it; with 2
  // decimals -50 becomes "-0.5".
  std::string text = (value < 0 ? "-" : "") + std::to_string(std::labs(value) / scale);
  if (const long rest = std::labs(value) % scale; rest != 0) {
    std::string places = std::to_string(rest);
    // Leading zeros lost by to_string are put back: a rest of 5 with 2 decimals is "05", so 1205
    // reads "12.05". Trailing zeros are then cut, and as the rest is not 0 at least one digit
    // stays.
    places.insert(0, static_cast<std::size_t>(decimals) - places.size(), '0');
    text += "." + places.substr(0, places.find_last_not_of('0') + 1);
  }
  return text;
}

// Gives the value in the argument's own unit, so the limits are compared after scaling and turned
// back into decimals for the message. An on/off argument is decided by the word alone, without min
// and max. The result is an int, so limits have to fit one.
int parse_value(const std::string& command, const Argument& argument, const std::string& word) {
  if (argument.on_off) {
    if (word == "on" || word == "1") {
      return 1;
    }
    if (word == "off" || word == "0") {
      return 0;
    }
    throw ParseError(command + ": '" + word + "' is not on or off");
  }
  const auto value = parse_decimal(word, argument.decimals);
  if (!value || *value < argument.min || *value > argument.max) {
    throw ParseError(command + ": '" + word + "' is not " + std::string(argument.what) + " from " +
                     decimal_text(argument.min, argument.decimals) + " to " +
                     decimal_text(argument.max, argument.decimals));
  }
  return static_cast<int>(*value);
}

// "3-8" or "5" as first and last.
std::pair<int, int> parse_range(const std::string& command, const Argument& argument,
                                const std::string& word) {
  // The search starts at the second character, so a leading minus is a sign and not the separator:
  // in "-3-8" the dash found is the one before 8. Without a dash the first part is the whole word.
  const std::size_t dash = word.find('-', 1);
  const auto first = cli::parse_integer(word.substr(0, dash), argument.min, argument.max);
  // A single number is a range of one: "5" gives 5 and 5.
  const auto last = dash == std::string::npos
                        ? first
                        : cli::parse_integer(word.substr(dash + 1), argument.min, argument.max);
  if (!first || !last || *last < *first) {
    throw ParseError(command + ": '" + word + "' is not " + std::string(argument.what) + " from " +
                     std::to_string(argument.min) + " to " + std::to_string(argument.max) +
                     " (N or N-M, the first not above the last)");
  }
  return {static_cast<int>(*first), static_cast<int>(*last)};
}

// Whether `word` can be a value at all, for an optional argument: no
// command begins with a digit, a sign or a point.
bool looks_like_value(const std::string& word) {
  // Only the first character counts. A malformed value such as "-x" is therefore taken as the
  // argument and reported as a bad value, not as an unknown command.
  return !word.empty() && std::string_view("0123456789+-.").find(word[0]) != std::string::npos;
}

}  // namespace

// The whole code is compared, so right alone or up alone still expects 0.
int move_success(int request) { return request == (PTZ_MOVE_RIGHT | PTZ_MOVE_UP) ? 1 : 0; }

// Sorts a result into three: the expected value, -1, and anything else. The last is a failure too,
// and its text names the value that was expected: 0 from up-right gives "unexpected result (1
// means done)".
Outcome expect(int result, int success, std::string done, std::string refused) {
  Outcome outcome;
  outcome.result = result;
  outcome.ok = result == success && result != -1;
  if (outcome.ok) {
    outcome.meaning = std::move(done);
  } else if (result == -1) {
    outcome.meaning = "refused or failed: " + std::move(refused);
  } else {
    outcome.meaning = "unexpected result (" + std::to_string(success) + " means done)";
  }
  return outcome;
}

// Built on the first call and kept until the program ends, so pointers to its entries can be
// stored.
const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = make_table();
  return table;
}

const CommandEntry* find_command(std::string_view name) {
  // The aliases are mapped before the search, so they need no entries and do not show up as
  // commands of their own. An unknown name gives a null pointer.
  if (name == "exit" || name == "q") {
    name = "quit";
  }
  for (const auto& entry : command_table()) {
    if (entry.name == name) {
      return &entry;
    }
  }
  return nullptr;
}

std::string arg_names(const CommandEntry& entry) {
  std::string names;
  for (const auto& argument : entry.args) {
    if (!names.empty()) {
      names += ' ';  // not " " + ...: see cli::option_name
    }
    // Brackets mark an argument that may be left out.
    names +=
        argument.optional ? "[" + std::string(argument.name) + "]" : std::string(argument.name);
  }
  return names;
}

std::string command_list() {
  std::string list = "commands:\n";
  for (const auto& entry : command_table()) {
    std::string usage(entry.name);
    if (!entry.args.empty()) {
      usage += ' ';
      usage += arg_names(entry);
    }
    // Pads to 16 columns so the help texts line up: "preset-clear N" has 14 characters and gets 2
    // spaces. The maximum keeps a longer usage from being cut; it only pushes its own help text to
    // the right.
    usage.resize(std::max<std::size_t>(usage.size(), 16), ' ');
    list += "  " + usage + "  " + std::string(entry.help) + "\n";
  }
  return list;
}

// All or nothing: a bad word anywhere throws before any call is returned, so a mistake at the end
// of a line also keeps its earlier commands from running.
std::vector<Call> parse_words(const std::vector<std::string>& words) {
  std::vector<Call> calls;
  for (std::size_t i = 0; i < words.size();) {
    const std::string& name = words[i++];
    const CommandEntry* entry = find_command(name);
    if (entry == nullptr) {
      throw ParseError("unknown command '" + name + "'\n" + command_list());
    }
    // The text starts with the name as typed, so "q" stays "q" although the entry is quit.
    Call call{entry, {}, name};
    for (const Argument& argument : entry->args) {
      // A required argument takes the next word whatever it is: "preset-go stop" fails because
      // 'stop' is not a preset, and does not run stop. An optional one takes the word only if it
      // looks like a value; otherwise the word is left to begin the next command.
      const bool given = i < words.size() && (!argument.optional || looks_like_value(words[i]));
      if (!given) {
        if (!argument.optional) {
          throw ParseError(name + " needs " + arg_names(*entry));
        }
        // A left-out range still fills its two places with the full span. Any other left-out
        // argument adds nothing, so the run function has to look at how many values it got.
        if (argument.range) {
          call.args.push_back(static_cast<int>(argument.min));
          call.args.push_back(static_cast<int>(argument.max));
        }
        continue;
      }
      const std::string& word = words[i++];
      if (argument.range) {
        const auto [first, last] = parse_range(name, argument, word);
        call.args.push_back(first);
        call.args.push_back(last);
      } else {
        call.args.push_back(parse_value(name, argument, word));
      }
      // The words as typed, not the converted values; defaults filled in for a left-out range do
      // not appear.
      call.text += " " + word;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<Call> parse_line(std::string_view line) {
  // The mark counts even inside a word, so "stop#now" is stop. Without one, the position is npos
  // and substr keeps the whole line.
  const auto comment = line.find('#');
  std::istringstream stream(std::string(line.substr(0, comment)));
  std::vector<std::string> words;
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  // A blank or comment-only line has no words and gives an empty list, not an error.
  return parse_words(words);
}

}  // namespace ptzctl
