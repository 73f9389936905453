/* The kit's public header compiles on its own as C, from C89 on. */
#include "vazedada_kit.h"

int vazedada_kit_header_c_compiles(void);
int vazedada_kit_header_c_compiles(void) {
  vazedada_kit_reply_counters counters;
  counters.replies = 0;
  return (int)counters.replies + VAZEDADA_KIT_ZOOM + VAZEDADA_KIT_INTERNAL + PTZ_MOVE_UP;
}
