// The cameras of a line from C: the module's requests at an address, and
// the positions of domes that answer.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "host/c_line.hpp"
#include "host/camera.hpp"

using vazedada::host::Camera;
using vazedada::host::EntryPoints;
using vazedada::host::c_api::guarded;

namespace {

bool valid_address(int address) {
  return address >= vazedada::host::FIRST_ADDRESS && address <= vazedada::host::LAST_ADDRESS;
}

// The text spells the range out, so it has to change together with FIRST_ADDRESS and LAST_ADDRESS.
int bad_address(vazedada_kit_line* line, int address) {
  return line->fail(VAZEDADA_KIT_ARGUMENT, "camera " + std::to_string(address) +
                                               ": no such address (the module drives 1 to 100)");
}

// The camera at `address`, loaded on first use; nullptr with `code` set.
Camera* camera_at(vazedada_kit_line* line, int address, int& code) {
  // Checked before the line is asked for a camera, so a bad address is reported as the caller's
  // argument and not as a fault of the module.
  if (!valid_address(address)) {
    code = bad_address(line, address);
    return nullptr;
  }
  auto found = line->line->camera(address);
  if (!found) {
    code = line->fail(VAZEDADA_KIT_MODULE, found.error().message);
    return nullptr;
  }
  return found.value();
}

// One module request on one camera. A success leaves errno as the caller
// had it; a failed frame leaves the module's reason there.
template <typename... Params, typename... Args>
int camera_call(vazedada_kit_line* line, int address, const char* doing,
                int (*EntryPoints::*slot)(Params...), Args... args) {
  // Without a handle there is nowhere to keep a text, so the code is all the caller gets.
  if (line == nullptr) {
    return VAZEDADA_KIT_ARGUMENT;
  }
  // Saved before any work starts, because loading a copy or making system calls may change errno
  // even when the request succeeds.
  const int caller_errno = errno;
  return guarded(line, doing, [&] {
    int code = VAZEDADA_KIT_OK;
    Camera* const camera = camera_at(line, address, code);
    // camera_at has already stored the text and set the code. No frame failed here, so the
    // caller's errno is put back.
    if (camera == nullptr) {
      errno = caller_errno;
      return code;
    }
    auto result = camera->call(slot, args...);
    if (result) {
      errno = caller_errno;
      // The value from the call is passed through as it is, not replaced by VAZEDADA_KIT_OK.
      return result.value();
    }
    // The error number picks the code: nonzero means a frame could not be written, zero means the
    // request was turned down with no system error behind it.
    const int reason = result.error().error_number;
    code =
        line->fail(reason != 0 ? VAZEDADA_KIT_WRITE : VAZEDADA_KIT_REFUSED, result.error().message);
    // Set after fail has run, since storing the text may allocate and disturb errno.
    errno = reason != 0 ? reason : caller_errno;
    return code;
  });
}

// `found` is written only when the result is true, so callers test the result before they use the
// axis.
bool axis_of(int axis, pelco::Axis& found) {
  switch (axis) {
    case VAZEDADA_KIT_PAN:
      found = pelco::Axis::pan;
      return true;
    case VAZEDADA_KIT_TILT:
      found = pelco::Axis::tilt;
      return true;
    case VAZEDADA_KIT_ZOOM:
      found = pelco::Axis::zoom;
      return true;
    default:
      return false;
  }
}

// A query that failed on the line failed writing its frame or reading the
// reply; one that failed neither way went unanswered (the dome said nothing
// in time, or is marked mute).
int query_code(vazedada::host::Error::Direction direction) {
  // There is no default label, so a compiler that checks enum switches can point out a direction
  // added later and not handled here.
  switch (direction) {
    case vazedada::host::Error::Direction::writing:
      return VAZEDADA_KIT_WRITE;
    case vazedada::host::Error::Direction::reading:
      return VAZEDADA_KIT_READ;
    case vazedada::host::Error::Direction::none:
      break;
  }
  return VAZEDADA_KIT_NO_ANSWER;
}

int bad_axis(vazedada_kit_line* line, int axis) {
  return line->fail(VAZEDADA_KIT_ARGUMENT,
                    "axis " + std::to_string(axis) + ": not pan (0), tilt (1) or zoom (2)");
}

// Clamps instead of cutting off the high bits: 4294967296 becomes 4294967295, where a plain cast
// would give 0 and make a busy counter look unused.
std::uint32_t saturated(std::uint64_t count) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

extern "C" {

// Lets a host load a camera ahead of its first request, so that a module failure shows here. The
// pointer is dropped because `code` already holds the outcome: camera_at changes it only on
// failure.
VAZEDADA_KIT_EXPORT int vazedada_kit_camera(vazedada_kit_line* line, int address) {
  if (line == nullptr) {
    return VAZEDADA_KIT_ARGUMENT;
  }
  return guarded(line, "loading a camera", [&] {
    int code = VAZEDADA_KIT_OK;
    static_cast<void>(camera_at(line, address, code));
    return code;
  });
}

// The C entry points, one a line by the module's name; `arg` is the
// parameter's name, not an expression to bracket.
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)
#define VAZEDADA_KIT_CALL0(name)                                                      \
  VAZEDADA_KIT_EXPORT int vazedada_kit_##name(vazedada_kit_line* line, int address) { \
    return camera_call(line, address, "ptz_" #name, &EntryPoints::name);              \
  }
// `name` is used three times: CALL1(fan, on) defines vazedada_kit_fan, reports itself as "ptz_fan"
// and calls through EntryPoints::fan. A name that is not a member of EntryPoints does not compile.
#define VAZEDADA_KIT_CALL1(name, arg)                                                          \
  VAZEDADA_KIT_EXPORT int vazedada_kit_##name(vazedada_kit_line* line, int address, int arg) { \
    return camera_call(line, address, "ptz_" #name, &EntryPoints::name, arg);                  \
  }
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

VAZEDADA_KIT_CALL1(set_speed, speed)
VAZEDADA_KIT_CALL1(preset_move, preset)
VAZEDADA_KIT_CALL1(preset_clear, preset)
VAZEDADA_KIT_CALL1(preset_input, preset)
VAZEDADA_KIT_CALL0(tour_move)
VAZEDADA_KIT_CALL0(autoscan)
VAZEDADA_KIT_CALL1(menu, request)
VAZEDADA_KIT_CALL1(set_move, request)
VAZEDADA_KIT_CALL0(set_move_stop)
VAZEDADA_KIT_CALL1(set_control, request)
VAZEDADA_KIT_CALL0(set_control_stop)
VAZEDADA_KIT_CALL1(set_pan_speed, speed)
VAZEDADA_KIT_CALL1(set_tilt_speed, speed)
VAZEDADA_KIT_CALL1(wiper, on)
VAZEDADA_KIT_CALL1(pump, on)
VAZEDADA_KIT_CALL1(fan, on)
VAZEDADA_KIT_CALL1(heater, on)
VAZEDADA_KIT_CALL1(power, on)
VAZEDADA_KIT_CALL1(light, on)
VAZEDADA_KIT_CALL1(alarm, on)
VAZEDADA_KIT_CALL1(set_bypass, on)

#undef VAZEDADA_KIT_CALL0
#undef VAZEDADA_KIT_CALL1

VAZEDADA_KIT_EXPORT int vazedada_kit_aux(vazedada_kit_line* line, int address, int aux, int on) {
  // Written out by hand because the macros above pass on one argument at most, and this request
  // takes two.
  return camera_call(line, address, "ptz_aux", &EntryPoints::aux, aux, on);
}

// Writes `word` only when the dome answered; after any other result it still holds what the caller
// put there.
VAZEDADA_KIT_EXPORT int vazedada_kit_query(vazedada_kit_line* line, int address, int axis,
                                           unsigned* word) {
  if (line == nullptr || word == nullptr) {
    return VAZEDADA_KIT_ARGUMENT;
  }
  return guarded(line, "querying a dome", [&] {
    pelco::Axis which{};
    // Axis and address are checked before the line is used, so a bad argument puts no query on the
    // wire and cannot be mistaken for a silent dome.
    if (!axis_of(axis, which)) {
      return bad_axis(line, axis);
    }
    if (!valid_address(address)) {
      return bad_address(line, address);
    }
    auto answer = line->line->query(address, which);
    if (answer) {
      *word = answer.value();
      // A lambda with a deduced return type needs the same type from every return; the cast
      // matches the int that fail gives.
      return static_cast<int>(VAZEDADA_KIT_OK);
    }
    const auto& error = answer.error();
    return line->fail(query_code(error.direction), error.message);
  });
}

VAZEDADA_KIT_EXPORT int vazedada_kit_set_position(vazedada_kit_line* line, int address, int axis,
                                                  unsigned word) {
  if (line == nullptr) {
    return VAZEDADA_KIT_ARGUMENT;
  }
  return guarded(line, "setting a dome's position", [&] {
    pelco::Axis which{};
    if (!axis_of(axis, which)) {
      return bad_axis(line, axis);
    }
    if (!valid_address(address)) {
      return bad_address(line, address);
    }
    // Tested while the value still has its full width: the cast below would turn 65536 into 0 and
    // send the dome to a wrong position.
    if (word > std::numeric_limits<std::uint16_t>::max()) {
      return line->fail(VAZEDADA_KIT_ARGUMENT, "camera " + std::to_string(address) + ": position " +
                                                   std::to_string(word) + " is outside 0 to 65535");
    }
    auto sent = line->line->set_position(address, which, static_cast<std::uint16_t>(word));
    // Axis, address and word have passed their checks by now, so what fails here is reported as a
    // write.
    if (!sent) {
      return line->fail(VAZEDADA_KIT_WRITE, sent.error().message);
    }
    return static_cast<int>(VAZEDADA_KIT_OK);
  });
}

VAZEDADA_KIT_EXPORT int vazedada_kit_set_reply_timing(vazedada_kit_line* line, int address,
                                                      int reply_wait_ms, int mute_retry_ms) {
  if (line == nullptr) {
    return VAZEDADA_KIT_ARGUMENT;
  }
  return guarded(line, "setting a dome's reply timing", [&] {
    if (!valid_address(address)) {
      return bad_address(line, address);
    }
    // Both timings are tested before either is stored, so one bad value leaves the dome's settings
    // as they were.
    if (reply_wait_ms < 1 || mute_retry_ms < 1) {
      return line->fail(VAZEDADA_KIT_ARGUMENT, "camera " + std::to_string(address) +
                                                   ": reply timings must be 1 ms or more");
    }
    // set_dome takes the settings as a whole, so they are read, changed in two fields and written
    // back. Starting from a fresh value would reset whatever else they hold.
    auto settings = line->line->dome(address);
    settings.reply_wait = std::chrono::milliseconds(reply_wait_ms);
    settings.mute_retry = std::chrono::milliseconds(mute_retry_ms);
    line->line->set_dome(address, settings);
    return static_cast<int>(VAZEDADA_KIT_OK);
  });
}

VAZEDADA_KIT_EXPORT int vazedada_kit_get_reply_counters(vazedada_kit_line* line,
                                                        vazedada_kit_reply_counters* counters) {
  if (line == nullptr || counters == nullptr) {
    return VAZEDADA_KIT_ARGUMENT;
  }
  return guarded(line, "reading the reply counters", [&] {
    // All the fields come from this one result, not from a call for each. Each count is clamped to
    // 32 bits on its way out, so a very large one stays at the maximum and does not start again
    // from 0.
    const auto counted = line->line->reply_counters();
    counters->replies = saturated(counted.replies);
    counters->echoes = saturated(counted.echoes);
    counters->commands = saturated(counted.commands);
    counters->other_address = saturated(counted.other_address);
    counters->unexpected = saturated(counted.unexpected);
    counters->noise_bytes = saturated(counted.noise_bytes);
    counters->cut = saturated(counted.cut);
    counters->damaged = saturated(counted.damaged);
    return static_cast<int>(VAZEDADA_KIT_OK);
  });
}

}  // extern "C"
