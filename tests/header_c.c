/* The public header compiles as C99 on its own. */
#include "vazedada.h"

int vazedada_header_c_compiles(void);
int vazedada_header_c_compiles(void) { return PTZ_MOVE_UP; }
