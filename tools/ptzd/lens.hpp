// A camera's lens as ptzd knows it: how wide the picture is at either end
// of the zoom. A dome's zoom position says where between them it is.
#pragma once

namespace ptzd {

// Horizontal field of view in degrees at wide and at tele.
struct Lens {
  double wide = 60.0;
  double tele = 3.0;
  friend bool operator==(const Lens&, const Lens&) = default;
};

}  // namespace ptzd
