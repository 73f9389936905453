/* The public header as a C host compiles it: its layout checks of
 * ptz_module_config and ptz_module_info hold for this target's ABI, or this
 * file does not compile. */
#include "vazedada.h"
