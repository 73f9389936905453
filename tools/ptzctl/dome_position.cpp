/*
 * Turns a dome's position words into text, asks for them or sends them one axis at a time over the
 * host kit's line, and searches a range of addresses at several speeds. Queries and the scan first
 * give the line dome settings that hold the caller's wait, because a query itself takes no time
 * limit. The first failure ends a query or a send and goes back to the caller. The scan also
 * changes the port's speed, so it saves the port and dome settings before its loops and restores
 * them after.
 */
#include "ptzctl/dome_position.hpp"

#include <termios.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "line/termios.hpp"

namespace ptzctl {
namespace {

using vazedada::host::DomeSettings;
using vazedada::host::Error;
using vazedada::host::Line;

std::string fixed(double value, int places) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", places, value);
  return text.data();
}

std::string pan_text(std::uint16_t word) { return "pan " + fixed(pelco::pan_degrees(word), 2); }

// The dome's settings for a query that waits `wait`.
DomeSettings waiting(Line& line, int address, std::chrono::milliseconds wait) {
  DomeSettings settings = line.dome(address);
  settings.reply_wait = wait;
  return settings;
}

}  // namespace

std::string position_text(const DomeWords& words, const pelco::DomeConventions& dome) {
  // Exactly level counts as "below" and is printed from a plain 0.0: negating a zero would give
  // -0.0, which printf writes as "-0.00".
  const double up = pelco::tilt_degrees(words.tilt, dome);
  const std::string tilt = up > 0 ? fixed(up, 2) + " deg above level"
                                  : fixed(up == 0 ? 0.0 : -up, 2) + " deg below level";
  return pan_text(words.pan) + " deg, tilt " + tilt + ", zoom " +
         fixed(pelco::zoom_fraction(words.zoom, dome), 3) + " (words " + std::to_string(words.pan) +
         " " + std::to_string(words.tilt) + " " + std::to_string(words.zoom) + ")";
}

// Error number 0 stands for silence, any other value for an errno from the line; scan_bus relies
// on this to pass over silent addresses.
bool unanswered(const Error& error) { return error.error_number == 0; }

vazedada::host::Result<DomeWords> query_position(Line& line, int address,
                                                 std::chrono::milliseconds wait) {
  line.set_dome(address, waiting(line, address, wait));
  DomeWords words;
  const std::pair<pelco::Axis, std::uint16_t*> axes[] = {
      {pelco::Axis::pan, &words.pan},
      {pelco::Axis::tilt, &words.tilt},
      {pelco::Axis::zoom, &words.zoom},
  };
  for (const auto& [axis, word] : axes) {
    auto answer = line.query(address, axis);
    if (!answer) {
      // Words already read are dropped, so a caller gets three fresh words or an error, never a
      // mix with the zero defaults.
      return answer.error();
    }
    *word = answer.value();
  }
  return words;
}

vazedada::host::Status send_position(Line& line, int address, std::uint16_t pan, std::uint16_t tilt,
                                     std::optional<std::uint16_t> zoom) {
  // The kit writes each frame under the line's lock, heard back as an
  // echo on a two-wire adapter, after ending what the camera's copy
  // recorded.
  std::vector<std::pair<pelco::Axis, std::uint16_t>> frames{{pelco::Axis::pan, pan},
                                                            {pelco::Axis::tilt, tilt}};
  if (zoom) {
    frames.emplace_back(pelco::Axis::zoom, *zoom);
  }
  for (const auto& [axis, word] : frames) {
    // Frames already sent are not taken back: if tilt fails, pan has gone out and zoom is not
    // tried.
    if (auto sent = line.set_position(address, axis, word); !sent) {
      return sent.error();
    }
  }
  return {};
}

ScanResult scan_bus(Line& line, int first, int last, std::chrono::milliseconds wait,
                    const std::function<void(const std::string&)>& found,
                    const std::function<bool()>& stop) {
  ScanResult result;
  termios saved{};
  // Nothing has been changed yet, so this early return has nothing to restore.
  if (::tcgetattr(line.fd(), &saved) != 0) {
    result.error_number = errno;
    result.error = std::string("reading the line's settings: ") + std::strerror(errno);
    return result;
  }
  std::map<int, DomeSettings> domes;
  for (int address = first; address <= last; ++address) {
    domes[address] = line.dome(address);
    // A dome silent at one speed is asked again at the next.
    DomeSettings settings = waiting(line, address, wait);
    settings.mute_retry = std::chrono::milliseconds(0);
    line.set_dome(address, settings);
  }
  for (const unsigned baud : SCAN_BAUDS) {
    termios at_speed = saved;
    // The result is dereferenced unchecked, so a speed added to SCAN_BAUDS must be one that
    // baud_code knows.
    const speed_t code = *line::baud_code(baud);
    ::cfsetispeed(&at_speed, code);
    ::cfsetospeed(&at_speed, code);
    // TCSADRAIN lets pending output leave at the old speed before the new one applies.
    if (::tcsetattr(line.fd(), TCSADRAIN, &at_speed) != 0) {
      result.error_number = errno;
      result.error = "setting " + std::to_string(baud) + " baud: " + std::strerror(errno);
      break;
    }
    for (int address = first; address <= last && result.error_number == 0; ++address) {
      if (stop && stop()) {
        result.interrupted = true;
        break;
      }
      const auto answer = line.query(address, pelco::Axis::pan);
      if (answer) {
        ++result.answered;
        found(std::to_string(baud) + " baud: camera " + std::to_string(address) + " answers, " +
              pan_text(answer.value()) + " deg");
      } else if (!unanswered(answer.error())) {
        result.error_number = answer.error().error_number;
        result.error = answer.error().message;
      }
    }
    // The break on `stop` leaves only the address loop; this one ends the speeds too, while still
    // reaching the restoring code below.
    if (result.interrupted || result.error_number != 0) {
      break;
    }
  }
  for (const auto& [address, settings] : domes) {
    line.set_dome(address, settings);
  }
  // Put back even when the line failed: a pseudo-terminal whose other end
  // went keeps its settings.
  if (::tcsetattr(line.fd(), TCSADRAIN, &saved) != 0 && result.error_number == 0) {
    result.error_number = errno;
    result.error = std::string("putting the line's settings back: ") + std::strerror(errno);
  }
  return result;
}

}  // namespace ptzctl
