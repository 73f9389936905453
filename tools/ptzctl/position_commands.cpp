/*
 * Asks a dome for its position, sends it to one, and looks for domes on the bus, using the
 * session's line directly instead of the module's entry points. add_position_commands puts the
 * three functions in the command table, and Session::run calls the one in the entry with its
 * parsed numbers. Their outcomes carry no result number, so Runner::print shows the text alone. A
 * dome that stays silent is marked unanswered, which keeps it apart from other failures.
 */
#include "ptzctl/position_commands.hpp"

#include <string>

#include "host/addresses.hpp"
#include "ptzctl/dome_position.hpp"
#include "ptzctl/session.hpp"

namespace ptzctl {
namespace {

using Args = std::vector<int>;

// Degrees in hundredths, as the dome counts them; tilt below level
// positive, as the dome counts it by default.
constexpr Argument PAN{"PAN", 0, 35999, "a pan angle in degrees", false, 2};
// Positive is down: 45 degrees below level arrives as 4500, and go_to turns the sign round for
// tilt_word.
constexpr Argument TILT{"TILT", -9000, 9000, "a tilt in degrees below level", false, 2};
// May be left out, so go_to checks the number of arguments before it reads args[2].
constexpr Argument ZOOM{"ZOOM", 0, 65535, "a zoom position", false, 0, true};
// One word as typed, but two numbers in args: bus_scan takes the first address from args[0] and
// the last from args[1].
constexpr Argument SCAN_RANGE{"N-M",
                              vazedada::host::FIRST_ADDRESS,
                              vazedada::host::LAST_ADDRESS,
                              "a range of camera addresses",
                              false,
                              0,
                              true,
                              true};

Outcome no_line() { return Outcome{false, 0, false, "no port open (--port)"}; }

Outcome position(Session& session, const Args& /*unused*/) {
  if (session.line() == nullptr || session.address() == 0) {
    return no_line();
  }
  const auto words = query_position(*session.line(), session.address(), session.reply_wait);
  if (!words) {
    Outcome outcome{false, 0, false, words.error().message};
    // Runner counts an unanswered question apart from other failures; a write that failed must not
    // set this.
    outcome.unanswered = unanswered(words.error());
    return outcome;
  }
  return Outcome{false, 0, true, position_text(words.value())};
}

Outcome go_to(Session& session, const Args& args) {
  if (session.line() == nullptr || session.address() == 0) {
    return no_line();
  }
  // 35999 at most, so the cast to 16 bits loses nothing. For the tilt, -3000 (30 degrees above
  // level) becomes 30.0 and then the word 36000 - 3000 = 33000.
  const auto pan = static_cast<std::uint16_t>(args[0]);
  // Hundredths below level: the word below level, 36000 less the angle
  // above.
  const std::uint16_t tilt = pelco::tilt_word(-args[1] / 100.0);
  // Zoom 0 is a real position (wide), so a zoom left out is nullopt and not 0.
  const std::optional<std::uint16_t> zoom =
      args.size() > 2 ? std::optional(static_cast<std::uint16_t>(args[2])) : std::nullopt;
  const auto sent = send_position(*session.line(), session.address(), pan, tilt, zoom);
  if (!sent) {
    return Outcome{false, 0, false, sent.error().message};
  }
  std::string meaning =
      "sent: pan position " + std::to_string(pan) + ", tilt position " + std::to_string(tilt);
  if (zoom) {
    meaning += ", zoom position " + std::to_string(*zoom);
  }
  return Outcome{false, 0, true, meaning};
}

// Needs a port but no camera in hand, since it goes through addresses of its own; Runner therefore
// runs it once, however many cameras are chosen.
Outcome bus_scan(Session& session, const Args& args) {
  if (session.line() == nullptr) {
    return no_line();
  }
  std::string lines;
  // With a progress callback each line is shown as it is found and `lines` stays empty; without
  // one they gather here and precede the summary in the outcome.
  const auto found = [&](const std::string& line) {
    if (session.progress) {
      session.progress(line);
    } else {
      lines += line + "\n";
    }
  };
  const ScanResult result =
      scan_bus(*session.line(), args[0], args[1], session.reply_wait, found, session.interrupted);
  Outcome outcome{false, 0, result.error_number == 0 && !result.interrupted && result.answered > 0,
                  lines};
  // An error outranks an interruption, and only a scan that met neither may say that no dome
  // answered. Lines gathered before the scan broke off are kept.
  if (result.error_number != 0) {
    outcome.meaning += result.error;
  } else if (result.interrupted) {
    outcome.meaning += "interrupted";
  } else if (result.answered == 0) {
    outcome.meaning += "no dome answered at addresses " + std::to_string(args[0]) + " to " +
                       std::to_string(args[1]);
    outcome.unanswered = true;
  } else {
    outcome.meaning += std::to_string(result.answered) + " repl" +
                       (result.answered == 1 ? "y" : "ies") + " from addresses " +
                       std::to_string(args[0]) + " to " + std::to_string(args[1]);
  }
  return outcome;
}

}  // namespace

void add_position_commands(std::vector<CommandEntry>& table) {
  table.push_back({"position", {}, "ask the dome where it is: pan, tilt and zoom", position});
  // The arguments stand in the order go_to reads them. TAKES_OVER makes Session::run stop the
  // recorded movement and zoom first, so the module does not put them into a later frame.
  table.push_back({"goto",
                   {PAN, TILT, ZOOM},
                   "send the dome to PAN degrees (0 to 359.99),\n"
                   "                    TILT degrees below level (-90 to 90) and ZOOM\n"
                   "                    (0 wide to 65535 tele; left out, the zoom stays)",
                   go_to,
                   Effect::TAKES_OVER});
  table.push_back({"bus-scan",
                   {SCAN_RANGE},
                   "which addresses (default 1-100) answer at 2400, 4800\n"
                   "                    and 9600 baud; a silent one costs --reply-wait:\n"
                   "                    100 addresses take 30 s at 100 ms",
                   bus_scan});
}

}  // namespace ptzctl
