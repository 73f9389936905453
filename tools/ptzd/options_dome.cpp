// The options that say how each dome on the line behaves: its lens, how it
// counts and how long it takes to answer.
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "cli/cli.hpp"
#include "ptzd/options.hpp"

namespace ptzd {
namespace {

// The whole text has to be a finite number. std::from_chars stops at the first character it cannot
// use, so the end test refuses "60deg"; it also reads "inf" and "nan", which the last test
// refuses.
double parse_number(std::string_view text) {
  double value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    throw std::invalid_argument("'" + std::string(text) + "' is not a number");
  }
  return value;
}

// The bounds serve both the test and the message, so the two cannot drift apart.
long parse_whole(std::string_view text, long min, long max, const std::string& what) {
  const auto value = cli::parse_integer(text, min, max);
  if (!value) {
    throw std::invalid_argument(what + " takes " + std::to_string(min) + " to " +
                                std::to_string(max) + ", not '" + std::string(text) + "'");
  }
  return *value;
}

}  // namespace

Lens parse_lens(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    throw std::invalid_argument("takes WIDE:TELE in degrees, not '" + std::string(text) + "'");
  }
  // Only the first colon splits, so "60:3:1" leaves "3:1" for tele, which parse_number refuses.
  const Lens lens{parse_number(text.substr(0, colon)), parse_number(text.substr(colon + 1))};
  // "60:3" passes and "3:60" does not. Equal ends such as "60:60" are allowed, for a lens that
  // does not zoom.
  if (!(lens.tele_degrees > 0 && lens.tele_degrees <= lens.wide_degrees &&
        lens.wide_degrees <= 180)) {
    throw std::invalid_argument(
        "the field of view narrows from WIDE (up to 180 degrees) to TELE "
        "(above 0), not '" +
        std::string(text) + "'");
  }
  return lens;
}

// Starts from the defaults and changes only the keys given; a repeated key keeps its last value.
vazedada::host::DomeSettings parse_dome_settings(std::string_view text) {
  vazedada::host::DomeSettings settings;
  std::size_t start = 0;
  // For "wait=150,tilt=up" start goes 0, 9, 17 and stops beyond the size of 16. The test is <= so
  // that an empty text or a trailing comma yields one empty part, which the last branch refuses.
  while (start <= text.size()) {
    const auto comma = std::min(text.find(',', start), text.size());
    const auto part = text.substr(start, comma - start);
    const auto equals = part.find('=');
    const auto key = part.substr(0, equals);
    const auto value =
        equals == std::string_view::npos ? std::string_view{} : part.substr(equals + 1);
    if (key == "wait") {
      settings.reply_wait = std::chrono::milliseconds(parse_whole(value, 10, 5000, "wait"));
    } else if (key == "retry") {
      settings.mute_retry = std::chrono::milliseconds(parse_whole(value, 0, 3600000, "retry"));
    } else if (key == "tele") {
      // The upper bound of 65535 makes the cast lossless.
      settings.conventions.zoom_tele =
          static_cast<std::uint16_t>(parse_whole(value, 1, 65535, "tele"));
    } else if (key == "tilt" && (value == "down" || value == "up")) {
      settings.conventions.tilt_down_positive = value == "down";
    } else {
      throw std::invalid_argument("'" + std::string(part) +
                                  "' is not wait=MS, retry=MS, tilt=down|up or tele=WORD");
    }
    start = comma + 1;
  }
  return settings;
}

}  // namespace ptzd
