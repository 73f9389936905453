/* The public header compiles on its own as C, from C89 on. */
#include "vazedada.h"

int vazedada_header_c_compiles(void);
int vazedada_header_c_compiles(void) { return PTZ_MOVE_UP; }
