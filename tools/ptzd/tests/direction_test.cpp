// A joystick's velocity as the eight directions and the one speed a Pelco D
// camera takes.
#include <gtest/gtest.h>

#include <cmath>

#include "ptzd/pan_tilt_direction.hpp"

namespace {

using ptzd::nearest_direction;

double radians(double degrees) { return degrees * 3.14159265358979323846 / 180.0; }

TEST(NearestDirection, AVelocityIsTheNearestOfEightAndItsLengthTheSpeed) {
  struct Case {
    double x, y;
    int pan, tilt, speed;
  };
  const Case cases[] = {
      {0.8, 0.01, 1, 0, 80},                              // nearly level: pans alone
      {-0.8, -0.01, -1, 0, 80}, {0.01, -0.6, 0, -1, 60},  // nearly upright: tilts alone
      {0.5, 0.5, 1, 1, 71},                               // the diagonal moves both
      {-0.5, 0.5, -1, 1, 71},   {1, 1, 1, 1, 100},        // a corner is full speed, no more
      {0.3, 0.2, 1, 1, 36},     {0.3, 0.1, 1, 0, 32},
      {0, 0, 0, 0, 0},          {0.0005, 0.0005, 0, 0, 0},  // resting a hair off centre
      {0.002, 0, 1, 0, 1},                                  // the slowest move is speed 1
  };
  for (const auto& c : cases) {
    const auto got = nearest_direction(c.x, c.y);
    EXPECT_EQ(got.pan, c.pan) << c.x << "," << c.y;
    EXPECT_EQ(got.tilt, c.tilt) << c.x << "," << c.y;
    EXPECT_EQ(got.speed, c.speed) << c.x << "," << c.y;
  }
}

TEST(NearestDirection, TwentyTwoAndAHalfDegreesEitherSideOfAnAxisIsThatAxisAlone) {
  // Around the circle: each axis owns 45 degrees centred on it, each
  // diagonal the 45 between.
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const double base = 90.0 * quadrant;
    struct Edge {
      double offset;
      bool both;
    };
    for (const Edge edge : {Edge{0, false}, Edge{22.0, false}, Edge{23.0, true}, Edge{45, true},
                            Edge{67.0, true}, Edge{68.0, false}, Edge{-22.0, false}}) {
      const double angle = radians(base + edge.offset);
      const auto got = nearest_direction(0.9 * std::cos(angle), 0.9 * std::sin(angle));
      EXPECT_EQ(got.pan != 0 && got.tilt != 0, edge.both) << base + edge.offset << " degrees";
      EXPECT_TRUE(got.pan != 0 || got.tilt != 0) << base + edge.offset << " degrees";
      EXPECT_EQ(got.speed, 90);
    }
  }
}

}  // namespace
