// What the module has recorded, read back through bound calls: whether a
// zoom is recorded, which movement a zoom frame carries, the speed code,
// whether a movement is recorded (and nothing but a movement counts for
// the movement stop), and whether a tour is recorded. The probe rebinds to
// `port` with camera address 1 first, so it also works after a call that
// bound elsewhere. It runs alike on the loaded module and on the reference
// model, whose member functions have the exported functions' names.
#pragma once

#include <vector>

#include "vazedada.h"

namespace vazedada::testing {

template <typename Api>
std::vector<int> probe_state(Api& api, int port) {
  return {
      api.set_address(port, 1),
      api.set_control_stop(),          // a zoom is recorded: 0 and a speed stop
      api.set_control(PTZ_ZOOM_TELE),  // the frame carries the recorded movement
      api.set_control_stop(),          // a speed stop with the speed code
      api.set_move_stop(),             // a movement is recorded: 0 and a speed stop
      api.set_move(0),                 // a tour is recorded: the tour frame follows
  };
}

}  // namespace vazedada::testing
