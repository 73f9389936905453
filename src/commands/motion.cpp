// Pan and tilt: the eight directions, the movement stop, stop-all and the
// tour stop.
#include <array>
#include <cerrno>
#include <cstdint>

#include "commands/directions.hpp"
#include "commands/stop_all.hpp"
#include "link/activity.hpp"
#include "link/frame.hpp"
#include "link/module_lock.hpp"
#include "link/module_state.hpp"
#include "link/sender.hpp"
#include "vazedada.h"

namespace vazedada::commands {
namespace {

using link::module_state;
using link::SEND_FAILED;
using link::SEND_OK;

// A request picks its direction by its horizontal part (left wins over
// right) and its vertical part (up wins over down). A request with no
// horizontal part and no up bit moves down, even without the down bit.
enum Horizontal : std::uint8_t { H_NONE, H_LEFT, H_RIGHT };
enum Vertical : std::uint8_t { V_NONE, V_UP, V_DOWN };

inline constexpr std::array<std::array<Direction, 3>, 3> DIRECTION_BY_PARTS{{
    //  V_NONE      V_UP       V_DOWN
    {{DOWN, UP, DOWN}},               // H_NONE
    {{LEFT, LEFT_UP, LEFT_DOWN}},     // H_LEFT
    {{RIGHT, RIGHT_UP, RIGHT_DOWN}},  // H_RIGHT
}};

[[nodiscard]] constexpr Horizontal horizontal_part(std::uint32_t request) {
  if ((request & PTZ_MOVE_LEFT) != 0) {
    return H_LEFT;
  }
  return (request & PTZ_MOVE_RIGHT) != 0 ? H_RIGHT : H_NONE;
}

[[nodiscard]] constexpr Vertical vertical_part(std::uint32_t request) {
  if ((request & PTZ_MOVE_UP) != 0) {
    return V_UP;
  }
  return (request & PTZ_MOVE_DOWN) != 0 ? V_DOWN : V_NONE;
}

[[nodiscard]] constexpr Direction direction_for(std::uint32_t request) {
  return DIRECTION_BY_PARTS[horizontal_part(request)][vertical_part(request)];
}

static_assert(direction_for(PTZ_MOVE_LEFT | PTZ_MOVE_RIGHT).activity_bit == link::ACT_LEFT);
static_assert(direction_for(PTZ_MOVE_UP | PTZ_MOVE_DOWN).activity_bit == link::ACT_UP);
static_assert(direction_for(0x010).activity_bit == link::ACT_DOWN);
static_assert(direction_for(0x404).activity_bit == link::ACT_LEFT);

[[nodiscard]] int start_movement(std::uint32_t request) {
  const Direction direction = direction_for(request);
  const std::uint32_t movement_before = module_state.activity & link::ACT_MOVE_MASK;
  link::replace_activity(module_state, link::ACT_MOVE_MASK, direction.activity_bit);
  const std::uint8_t speed = module_state.speed_code;
  const auto command2 = static_cast<std::uint8_t>(direction.direction_bits |
                                                  recorded_zoom_bits(module_state.activity));
  const auto result = link::ptz_send_frame(link::Command{link::CMD1_NONE, command2, speed, speed});
  if (result != SEND_OK) {
    // The camera drops a cut frame and goes on with what it was last told.
    // Recording the new direction would make the next zoom frame start a
    // pan nobody sent it (after a lost line and a rebind, say).
    link::replace_activity(module_state, link::ACT_MOVE_MASK, movement_before);
  }
  // Hosts have always been told 1 for a right-and-up movement that went out.
  if (direction.activity_bit == link::ACT_RIGHT_UP && result == SEND_OK) {
    return 1;
  }
  return result;
}

// Breaks the camera out of its tour and stops it. Both frames are sent
// whatever the first one's fate; the tour record is dropped after them.
[[nodiscard]] int stop_tour() {
  const auto break_result = link::ptz_send_frame(link::TOUR_BREAK_COMMAND);
  const auto stop_result = link::ptz_send_frame(link::STOP_COMMAND);
  module_state.activity &= ~static_cast<std::uint32_t>(link::ACT_TOUR);
  return break_result == SEND_OK && stop_result == SEND_OK ? 1 : SEND_FAILED;
}

}  // namespace

link::SendResult ptz_stop_all() {
  module_state.activity &= ~link::ACT_STOP_ALL_MASK;
  const auto stop_result = link::ptz_send_frame(link::STOP_COMMAND);
  if (link::activity_has(module_state, link::ACT_TOUR)) {
    // The stop halts the tour too; ask the camera to take it up again.
    // Whether that frame went out is not part of the stop's result, nor of
    // its errno: a failure is printed, and errno stays as the stop left it.
    const int stop_errno = errno;
    static_cast<void>(link::ptz_send_frame(link::TOUR_COMMAND));
    errno = stop_errno;
  }
  return stop_result;
}

extern "C" VAZEDADA_EXPORT int ptz_set_move(int request) {
  const link::ModuleLock lock;
  if (!link::link_is_bound(module_state)) {
    return -1;
  }
  switch (request) {
    case 0:
    case PTZ_STOP:
      return ptz_stop_all();
    case PTZ_TOUR_STOP:
      return stop_tour();
    default:
      return start_movement(static_cast<std::uint32_t>(request));
  }
}

int end_recorded(std::uint32_t mask) {
  const link::ModuleLock lock;
  if (!link::link_is_bound(module_state) || !link::activity_has(module_state, mask)) {
    return -1;
  }
  link::replace_activity(module_state, mask, link::ACT_NONE);
  return link::ptz_send_frame(link::speed_stop_command(module_state.speed_code));
}

extern "C" VAZEDADA_EXPORT int ptz_set_move_stop(void) { return end_recorded(link::ACT_MOVE_MASK); }

}  // namespace vazedada::commands
