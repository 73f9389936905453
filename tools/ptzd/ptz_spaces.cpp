// ONVIF's position and translation spaces, converted to where the dome
// goes. The generic spaces count pan in units of 180 degrees (so -1 to 1 is
// the whole turn) and tilt in units of 90 degrees below level; a generic
// translation is the difference of two generic positions.
#include "ptzd/ptz_spaces.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace ptzd {
namespace {

constexpr double PAN_UNIT = 180.0;  // degrees in one generic pan unit
constexpr double TILT_UNIT = 90.0;  // degrees in one generic tilt unit
constexpr double PICTURE_HEIGHT_PER_WIDTH = 9.0 / 16.0;
constexpr double INF = std::numeric_limits<double>::infinity();
// Listed bounds are printed to six digits and clients send xs:float, so a
// value a hair beyond a bound is taken as the bound.
constexpr double SLACK = 1e-5;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

double wrap_pan(double pan) {
  double wrapped = std::fmod(pan, 360.0);
  if (wrapped < 0) {
    wrapped += 360.0;
  }
  return wrapped >= 360.0 ? 0.0 : wrapped;
}

bool within(double value, Range range) {
  const double slack_below = SLACK * std::max(1.0, std::fabs(range.min));
  const double slack_above = SLACK * std::max(1.0, std::fabs(range.max));
  return std::isfinite(value) && value >= range.min - slack_below &&
         value <= range.max + slack_above;
}

double tilt_within(double below, const TiltRange& tilt) {
  return std::clamp(below, tilt.highest, tilt.lowest);
}

std::uint16_t zoom_word_of(double fraction) {
  return static_cast<std::uint16_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * ZOOM_WORD_TELE));
}

double zoom_fraction_of(std::uint16_t word) { return word / static_cast<double>(ZOOM_WORD_TELE); }

// The space a vector names, or the configuration's default when it names
// none.
bool in_space(const std::string& named, const char* space, const char* default_space) {
  return named.empty() ? std::strcmp(space, default_space) == 0 : named == space;
}

std::string range_text(Range range) {
  return "from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

SpaceFault out_of(const char* subcode, const char* what, Range range) {
  return {subcode, std::string(what) + " is " + range_text(range)};
}

SpaceFault unsupported(const std::string& space) {
  return {"ter:SpaceNotSupported", "the node lists the spaces it moves in, not " + space};
}

// Generic tilt is -below / 90: the dome's lowest tilt is the least y.
Range generic_tilt_positions(const TiltRange& tilt) {
  return {-tilt.lowest / TILT_UNIT, -tilt.highest / TILT_UNIT};
}
Range degree_tilt_positions(const TiltRange& tilt) { return {-tilt.lowest, -tilt.highest}; }
double tilt_span(const TiltRange& tilt) { return tilt.lowest - tilt.highest; }

constexpr Range GENERIC_PAN{-1.0, 1.0};
constexpr Range DEGREE_PAN{-180.0, 180.0};
constexpr Range DEGREE_PAN_TRANSLATION{-360.0, 360.0};
constexpr Range GENERIC_ZOOM{0.0, 1.0};
constexpr Range GENERIC_ZOOM_TRANSLATION{-1.0, 1.0};
constexpr Range UNBOUNDED{-INF, INF};

// Where the picture's point (x, y) lies, x = 1 its right edge and y = 1 its
// top, as pan and tilt: the ray through that point of the image plane,
// turned into the dome's axes. Near the horizon a sideways point is a pan of
// about atan(x tan(hfov / 2)); looking steeply down the same point needs
// more pan, as a dome's picture does.
void centre_on(double x, double y, const DomePosition& current, const Lens& lens, double& pan,
               double& below) {
  const double across = x * std::tan(radians(horizontal_fov(lens, current.zoom) / 2.0));
  const double up = y * std::tan(radians(vertical_fov(lens, current.zoom) / 2.0));
  const double p = radians(current.pan);
  const double e = radians(-current.tilt_below);  // elevation
  // East, north, up; pan turns clockwise from north.
  const double forward[3] = {std::cos(e) * std::sin(p), std::cos(e) * std::cos(p), std::sin(e)};
  const double right[3] = {std::cos(p), -std::sin(p), 0.0};
  const double top[3] = {-std::sin(e) * std::sin(p), -std::sin(e) * std::cos(p), std::cos(e)};
  double ray[3];
  for (int i = 0; i < 3; ++i) {
    ray[i] = forward[i] + across * right[i] + up * top[i];
  }
  const double level = std::hypot(ray[0], ray[1]);
  // Straight down a point at the centre has no heading: keep the pan.
  pan = level < 1e-9 ? current.pan : wrap_pan(degrees(std::atan2(ray[0], ray[1])));
  below = -degrees(std::atan2(ray[2], level));
}

}  // namespace

double horizontal_fov(const Lens& lens, std::uint16_t zoom) {
  // A zoom lens changes its focal length, and the field of view follows the
  // focal length through the tangent: tan(fov / 2) = sensor width / (2 f).
  // A dome's zoom word counts focal length (magnification) steps, so the
  // word is linear in f, not in degrees; interpolating degrees would make a
  // 20x lens at half zoom see 31 degrees instead of about 6.
  const double wide = 1.0 / std::tan(radians(lens.wide_degrees / 2.0));
  const double tele = 1.0 / std::tan(radians(lens.tele_degrees / 2.0));
  const double z = zoom_fraction_of(zoom);
  const double focal = wide + (tele - wide) * z;
  return 2.0 * degrees(std::atan(1.0 / focal));
}

double vertical_fov(const Lens& lens, std::uint16_t zoom) {
  const double half = std::tan(radians(horizontal_fov(lens, zoom) / 2.0));
  return 2.0 * degrees(std::atan(half * PICTURE_HEIGHT_PER_WIDTH));
}

GenericPosition generic_position(const DomePosition& position) {
  return {wrap_pan(position.pan) / PAN_UNIT - 1.0, -position.tilt_below / TILT_UNIT + 0.0,
          zoom_fraction_of(position.zoom)};
}

SpaceResult absolute_target(const MoveVector& position, const DomeGeometry& dome) {
  DomeTarget target;
  const auto& tilt = dome.tilt;
  if (const auto& v = position.pan_tilt) {
    if (in_space(v->space, space::PAN_TILT_POSITION_GENERIC, space::PAN_TILT_POSITION_GENERIC)) {
      if (!within(v->x, GENERIC_PAN)) {
        return out_of("ter:InvalidPosition", "generic pan", GENERIC_PAN);
      }
      if (!within(v->y, generic_tilt_positions(tilt))) {
        return out_of("ter:InvalidPosition", "generic tilt", generic_tilt_positions(tilt));
      }
      target.pan = wrap_pan((v->x + 1.0) * PAN_UNIT);
      target.tilt_below = tilt_within(-v->y * TILT_UNIT, tilt);
    } else if (v->space == space::PAN_TILT_POSITION_DEGREES) {
      if (!within(v->x, DEGREE_PAN)) {
        return out_of("ter:InvalidPosition", "pan in degrees", DEGREE_PAN);
      }
      if (!within(v->y, degree_tilt_positions(tilt))) {
        return out_of("ter:InvalidPosition", "tilt in degrees", degree_tilt_positions(tilt));
      }
      target.pan = wrap_pan(v->x);
      target.tilt_below = tilt_within(-v->y, tilt);
    } else {
      return unsupported(v->space);
    }
  }
  if (const auto& v = position.zoom) {
    if (!in_space(v->space, space::ZOOM_POSITION_GENERIC, space::ZOOM_POSITION_GENERIC)) {
      return unsupported(v->space);
    }
    if (!within(v->x, GENERIC_ZOOM)) {
      return out_of("ter:InvalidPosition", "generic zoom", GENERIC_ZOOM);
    }
    target.zoom = zoom_word_of(v->x);
  }
  return target;
}

SpaceResult relative_target(const MoveVector& translation, const DomePosition& current,
                            const DomeGeometry& dome) {
  DomeTarget target;
  const auto& tilt = dome.tilt;
  const double span = tilt_span(tilt);
  if (const auto& v = translation.pan_tilt) {
    const Range generic_tilt{-span / TILT_UNIT, span / TILT_UNIT};
    const Range degree_tilt{-span, span};
    double pan = current.pan;
    double below = current.tilt_below;
    if (in_space(v->space, space::PAN_TILT_TRANSLATION_FOV, space::PAN_TILT_TRANSLATION_FOV)) {
      if (!std::isfinite(v->x) || !std::isfinite(v->y)) {
        return SpaceFault{"ter:InvalidTranslation", "a translation in the picture is finite"};
      }
      centre_on(v->x, v->y, current, dome.lens, pan, below);
    } else if (v->space == space::PAN_TILT_TRANSLATION_GENERIC) {
      if (!within(v->x, GENERIC_PAN)) {
        return out_of("ter:InvalidTranslation", "a generic pan translation", GENERIC_PAN);
      }
      if (!within(v->y, generic_tilt)) {
        return out_of("ter:InvalidTranslation", "a generic tilt translation", generic_tilt);
      }
      pan += v->x * PAN_UNIT;
      below -= v->y * TILT_UNIT;
    } else if (v->space == space::PAN_TILT_TRANSLATION_DEGREES) {
      if (!within(v->x, DEGREE_PAN_TRANSLATION)) {
        return out_of("ter:InvalidTranslation", "a pan translation in degrees",
                      DEGREE_PAN_TRANSLATION);
      }
      if (!within(v->y, degree_tilt)) {
        return out_of("ter:InvalidTranslation", "a tilt translation in degrees", degree_tilt);
      }
      pan += v->x;
      below -= v->y;
    } else {
      return unsupported(v->space);
    }
    target.pan = wrap_pan(pan);
    target.tilt_below = tilt_within(below, tilt);
  }
  if (const auto& v = translation.zoom) {
    if (!in_space(v->space, space::ZOOM_TRANSLATION_GENERIC, space::ZOOM_TRANSLATION_GENERIC)) {
      return unsupported(v->space);
    }
    if (!within(v->x, GENERIC_ZOOM_TRANSLATION)) {
      return out_of("ter:InvalidTranslation", "a generic zoom translation",
                    GENERIC_ZOOM_TRANSLATION);
    }
    target.zoom = zoom_word_of(zoom_fraction_of(current.zoom) + v->x);
  }
  return target;
}

PositionSpaces position_spaces(const TiltRange& tilt) {
  const double span = tilt_span(tilt);
  return {
      {{space::PAN_TILT_POSITION_GENERIC, GENERIC_PAN, generic_tilt_positions(tilt)},
       {space::PAN_TILT_POSITION_DEGREES, DEGREE_PAN, degree_tilt_positions(tilt)}},
      {{space::ZOOM_POSITION_GENERIC, GENERIC_ZOOM, std::nullopt}},
      {{space::PAN_TILT_TRANSLATION_GENERIC, GENERIC_PAN,
        Range{-span / TILT_UNIT, span / TILT_UNIT}},
       {space::PAN_TILT_TRANSLATION_DEGREES, DEGREE_PAN_TRANSLATION, Range{-span, span}},
       {space::PAN_TILT_TRANSLATION_FOV, UNBOUNDED, UNBOUNDED}},
      {{space::ZOOM_TRANSLATION_GENERIC, GENERIC_ZOOM_TRANSLATION, std::nullopt}},
  };
}

}  // namespace ptzd
