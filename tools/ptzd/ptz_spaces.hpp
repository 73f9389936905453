// ONVIF's coordinate spaces for moves to a position and by a translation,
// and where they put a dome: pan in degrees 0 to 360 (clockwise seen from
// above), tilt in degrees below level, zoom as the dome's word 0 (wide) to
// 65535 (tele). Values only: nothing here reads a line or a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ptzd {

namespace space {
inline constexpr const char* PAN_TILT_POSITION_GENERIC =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
inline constexpr const char* PAN_TILT_POSITION_DEGREES =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees";
inline constexpr const char* PAN_TILT_TRANSLATION_GENERIC =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationGenericSpace";
inline constexpr const char* PAN_TILT_TRANSLATION_DEGREES =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalTranslationSpaceDegrees";
inline constexpr const char* PAN_TILT_TRANSLATION_FOV =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov";
inline constexpr const char* ZOOM_POSITION_GENERIC =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";
inline constexpr const char* ZOOM_TRANSLATION_GENERIC =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace";
}  // namespace space

inline constexpr std::uint16_t ZOOM_WORD_TELE = 65535;

// The lens's horizontal field of view at each end of its zoom.
struct Lens {
  double wide_degrees = 60.0;
  double tele_degrees = 3.0;
};

// How far the dome tilts, in degrees below level (a negative bound is
// above level).
struct TiltRange {
  double highest = 0.0;  // the least below level
  double lowest = 90.0;  // the most below level
};

struct DomeGeometry {
  Lens lens;
  TiltRange tilt;
};

struct DomePosition {
  double pan = 0.0;         // 0 to 360
  double tilt_below = 0.0;  // degrees below level
  std::uint16_t zoom = 0;   // the zoom word
};

// Where a move puts the dome; an axis the request left out stays as it is.
struct DomeTarget {
  std::optional<double> pan;         // 0 to 360, never 360 itself
  std::optional<double> tilt_below;  // within the dome's tilt range
  std::optional<std::uint16_t> zoom;
};

// A request's vectors as the client sent them; an empty space is the
// configuration's default for that kind of move.
struct PanTiltVector {
  double x = 0.0;
  double y = 0.0;
  std::string space;
};
struct ZoomVector {
  double x = 0.0;
  std::string space;
};
struct MoveVector {
  std::optional<PanTiltVector> pan_tilt;
  std::optional<ZoomVector> zoom;
};

// A refused vector: the ONVIF subcode under ter:InvalidArgVal
// ("ter:InvalidPosition", "ter:InvalidTranslation", "ter:SpaceNotSupported")
// and why.
struct SpaceFault {
  const char* subcode;
  std::string message;
};

using SpaceResult = std::variant<DomeTarget, SpaceFault>;

// AbsoluteMove: a position out of its space's range is refused, not
// clamped, and pan -1 and 1 (or -180 and 180 degrees) are the same place.
[[nodiscard]] SpaceResult absolute_target(const MoveVector& position, const DomeGeometry& dome);
// RelativeMove from `current`: a translation out of its space's range is
// refused; one that leads past the dome's tilt or zoom ends stops at the
// end, and pan goes round.
[[nodiscard]] SpaceResult relative_target(const MoveVector& translation,
                                          const DomePosition& current, const DomeGeometry& dome);

// The lens's fields of view at a zoom word, in degrees, for a 16:9 picture.
[[nodiscard]] double horizontal_fov(const Lens& lens, std::uint16_t zoom);
[[nodiscard]] double vertical_fov(const Lens& lens, std::uint16_t zoom);

// The generic position of a dome position (x = pan / 180 - 1,
// y = -below / 90, zoom = word / 65535).
struct GenericPosition {
  double x = 0.0;
  double y = 0.0;
  double zoom = 0.0;
};
[[nodiscard]] GenericPosition generic_position(const DomePosition& position);

// What a node lists: each space with its true range for this dome.
struct Range {
  double min = 0.0;
  double max = 0.0;
};
struct SpaceRanges {
  const char* uri = nullptr;
  Range x;
  std::optional<Range> y;  // none for a zoom space
};
struct PositionSpaces {
  std::vector<SpaceRanges> absolute_pan_tilt;
  std::vector<SpaceRanges> absolute_zoom;
  std::vector<SpaceRanges> relative_pan_tilt;
  std::vector<SpaceRanges> relative_zoom;
};
[[nodiscard]] PositionSpaces position_spaces(const TiltRange& tilt);

}  // namespace ptzd
