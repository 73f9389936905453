// The public header as a C++ host compiles it: its static_asserts on the
// layout of ptz_module_config and ptz_module_info hold for this target's ABI,
// or this file does not compile.
#include "vazedada.h"
