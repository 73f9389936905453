// The kit's public header compiles on its own as C++, from C++98 on.
#include "vazedada_kit.h"

namespace {
const int CODE = VAZEDADA_KIT_REFUSED;
}  // namespace

int vazedada_kit_header_cxx_compiles();
int vazedada_kit_header_cxx_compiles() {
  int (*open)(const char*, const char*, int, vazedada_kit_line**, char*, size_t) =
      &vazedada_kit_open;
  return open != 0 ? CODE : 0;
}
