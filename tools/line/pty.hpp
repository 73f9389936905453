// Pseudo-terminals standing in for a camera's serial line.
#pragma once

#include <string>

#include "line/error.hpp"

namespace line {

// A pseudo-terminal pair: the host opens `path` (the slave side); the
// camera reads `master`. The slave is kept open too (unless left to the
// host), so the line survives a host closing and reopening it.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;

  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  Pty(Pty&& other) noexcept;
  Pty& operator=(Pty&& other) noexcept;
  ~Pty();
};

enum class PtySlave {
  held,  // opened here too: `slave`
  left,  // never opened here: the master sees a hang-up once the host closes it
};

// A new pair, raw at 2400 baud 8N1 from the start. Throws LineError.
[[nodiscard]] Pty open_pty(PtySlave slave = PtySlave::held);

}  // namespace line
