// Entry points whose answer never varies. Hosts look them up by name, so they
// exist; none of them reads its argument or touches the camera.
#include "vazedada.h"

namespace vazedada::module {
namespace {

// Separate pan and tilt speeds are not kept: ptz_set_speed sets both.
inline constexpr int ACCEPTED = 0;
// Camera functions this module does not offer.
inline constexpr int NOT_OFFERED = -1;

}  // namespace

extern "C" VAZEDADA_EXPORT int ptz_set_pan_speed(int /*speed*/) { return ACCEPTED; }
extern "C" VAZEDADA_EXPORT int ptz_set_tilt_speed(int /*speed*/) { return ACCEPTED; }

extern "C" VAZEDADA_EXPORT int ptz_wiper(int /*on*/) { return NOT_OFFERED; }
extern "C" VAZEDADA_EXPORT int ptz_pump(int /*on*/) { return NOT_OFFERED; }
extern "C" VAZEDADA_EXPORT int ptz_fan(int /*on*/) { return NOT_OFFERED; }
extern "C" VAZEDADA_EXPORT int ptz_heater(int /*on*/) { return NOT_OFFERED; }
extern "C" VAZEDADA_EXPORT int ptz_power(int /*on*/) { return NOT_OFFERED; }
extern "C" VAZEDADA_EXPORT int ptz_light(int /*on*/) { return NOT_OFFERED; }
extern "C" VAZEDADA_EXPORT int ptz_alarm(int /*on*/) { return NOT_OFFERED; }
extern "C" VAZEDADA_EXPORT int ptz_set_bypass(int /*on*/) { return NOT_OFFERED; }

}  // namespace vazedada::module
