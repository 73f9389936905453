// Presets, auxiliary outputs, the tour, auto scan and the camera menu: one
// frame per call, or none. These need no link guard of their own: the sender
// refuses when no port is bound.
#include <cstdint>

#include "link/activity.hpp"
#include "link/frame.hpp"
#include "link/module_lock.hpp"
#include "link/module_state.hpp"
#include "link/pelco_codes.hpp"
#include "link/sender.hpp"
#include "vazedada.h"

namespace vazedada::commands {
namespace {

using link::Command;
using link::SEND_OK;

// A preset or auxiliary number is one byte on the wire. A number that does
// not fit is refused rather than cut to its low 8 bits, which would act on
// another preset than the host asked for.
inline constexpr int HIGHEST_PRESET = 255;
// The camera numbers auxiliaries from 1, so host auxiliary 254 is camera
// auxiliary 255, the highest that fits.
inline constexpr int HIGHEST_AUX = 254;

// The camera menu is opened by storing this preset.
inline constexpr std::uint8_t MENU_PRESET = 95;

enum MenuRequest : int {
  MENU_OPEN = 1,
  MENU_FOCUS_NEAR = 2,
  MENU_FOCUS_FAR = 3,
};

[[nodiscard]] constexpr Command extended_command(link::ExtendedCommand command,
                                                 std::uint8_t number) {
  return Command{link::CMD1_NONE, command, 0x00, number};
}

// Returns the preset on success, as the host expects, and -1 otherwise.
[[nodiscard]] int send_preset_command(link::ExtendedCommand command, int preset) {
  if (preset < 0 || preset > HIGHEST_PRESET) {
    return -1;
  }
  const link::ModuleLock lock;
  const auto result = link::ptz_send_frame(extended_command(command, link::low_byte(preset)));
  return result == SEND_OK ? preset : -1;
}

}  // namespace
}  // namespace vazedada::commands

// The exported entry points are defined inside the namespace so they can name
// the internals briefly; C linkage makes them the header's global functions.
namespace vazedada {

extern "C" VAZEDADA_EXPORT int ptz_preset_move(int preset) {
  return commands::send_preset_command(link::EXT_GO_TO_PRESET, preset);
}

extern "C" VAZEDADA_EXPORT int ptz_preset_clear(int preset) {
  return commands::send_preset_command(link::EXT_CLEAR_PRESET, preset);
}

extern "C" VAZEDADA_EXPORT int ptz_preset_input(int preset) {
  return commands::send_preset_command(link::EXT_SET_PRESET, preset);
}

extern "C" VAZEDADA_EXPORT int ptz_aux(int aux, int on) {
  if (aux < 0 || aux > commands::HIGHEST_AUX) {
    return -1;
  }
  const link::ModuleLock lock;
  const auto command = on != 0 ? link::EXT_SET_AUX : link::EXT_CLEAR_AUX;
  return link::ptz_send_frame(commands::extended_command(command, link::low_byte(aux + 1)));
}

extern "C" VAZEDADA_EXPORT int ptz_tour_move(void) {
  const link::ModuleLock lock;
  // Recorded before sending, and kept when the frame fails: the host asked
  // for a tour, and stop-all will keep asking the camera for it.
  link::module_state.activity |= link::ACT_TOUR;
  return link::ptz_send_frame(link::TOUR_COMMAND);
}

extern "C" VAZEDADA_EXPORT int ptz_autoscan(void) {
  const link::ModuleLock lock;
  return link::ptz_send_frame(link::Command{link::CMD1_AUTO_SCAN_ON, link::CMD2_NONE, 0x00, 0x00});
}

extern "C" VAZEDADA_EXPORT int ptz_menu(int request) {
  link::Command command{};
  switch (request) {
    case commands::MENU_OPEN:
      command = commands::extended_command(link::EXT_SET_PRESET, commands::MENU_PRESET);
      break;
    // Focus near and far move within the menu; they are not recorded as a
    // focus movement.
    case commands::MENU_FOCUS_NEAR:
      command = link::Command{link::CMD1_FOCUS_NEAR, link::CMD2_NONE, 0x00, 0x00};
      break;
    case commands::MENU_FOCUS_FAR:
      command = link::Command{link::CMD1_NONE, link::CMD2_FOCUS_FAR, 0x00, 0x00};
      break;
    default:
      return 1;
  }
  const link::ModuleLock lock;
  return link::ptz_send_frame(command);
}

}  // namespace vazedada
