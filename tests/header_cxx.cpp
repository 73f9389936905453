// The public header compiles on its own as C++, from C++98 on.
#include "vazedada.h"

namespace {
const int REQUEST = PTZ_ZOOM_TELE | PTZ_MOVE_LEFT;
}  // namespace

int vazedada_header_cxx_compiles();
int vazedada_header_cxx_compiles() { return REQUEST; }
