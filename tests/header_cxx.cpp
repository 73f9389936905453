// The public header compiles as C++ on its own.
#include "vazedada.h"

namespace {
[[maybe_unused]] constexpr int REQUEST = PTZ_ZOOM_TELE | PTZ_MOVE_LEFT;
}  // namespace
