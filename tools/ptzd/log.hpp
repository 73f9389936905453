// ptzd's log: one line per event on standard error, whole lines even when
// several threads write at once (a journal or a terminal reads them).
#pragma once

#include <string>

namespace ptzd {

void log_line(const std::string& message);
// For StateStore's warnings and the like.
void log_warning(const std::string& message);

}  // namespace ptzd
