// Who holds a serial line, for a message that tells the technician whom to
// stop instead of just "busy".
#pragma once

#include <string>

namespace line {

// Who else has the device at `path` open, from /proc: "process 1234
// (ptzcam)", several joined by ", ", or "" when none is found (another
// user's processes may be hidden). The holder of its flock comes first:
// when there is one, it alone is named.
[[nodiscard]] std::string holders_of(const std::string& path);

}  // namespace line
