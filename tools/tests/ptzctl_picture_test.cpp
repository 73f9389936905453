// The simulated camera's picture in the keyboard mode: the dial's pointer
// shows the pan, the scale's marker the tilt, the bars the lens.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ptzctl/simulation.hpp"

namespace {

using ptzctl::camera_picture;
using ptzctl::DIAL_COLUMNS;
using ptzctl::DIAL_ROWS;

// A default Cell, row and column both -1, stands for a mark that was not found. It equals no cell
// a test expects, so a missing pointer fails the comparison instead of passing unseen.
struct Cell {
  int row = -1;
  int column = -1;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Where `c` stands within the dial (the picture's lines after its heading).
Cell find_in_dial(const std::vector<std::string>& picture, char c) {
  for (int row = 0; row < DIAL_ROWS; ++row) {
    const std::string dial = picture[static_cast<std::size_t>(row) + 1].substr(0, DIAL_COLUMNS);
    if (const auto at = dial.find(c); at != std::string::npos) {
      return {row, static_cast<int>(at)};
    }
  }
  return {};
}

constexpr int TOP = 0;
constexpr int MIDDLE = DIAL_ROWS / 2;
constexpr int BOTTOM = DIAL_ROWS - 1;
constexpr int CENTRE = DIAL_COLUMNS / 2;
// The dial is about twice as wide as high, as terminal cells are.
constexpr int LEFT = CENTRE - 9;
constexpr int RIGHT = CENTRE + 9;

struct Pan {
  double degrees;
  Cell pointer;
};

class PanDial : public testing::TestWithParam<Pan> {};

TEST_P(PanDial, PointsWhereTheCameraPoints) {
  pelco::Position position;
  position.pan = GetParam().degrees;
  const auto picture = camera_picture(position);
  EXPECT_EQ(find_in_dial(picture, '@'), GetParam().pointer) << GetParam().degrees;
  // The hub has to survive at every angle: a pointer drawn over it would leave no '+' to find.
  EXPECT_EQ(find_in_dial(picture, '+'), (Cell{MIDDLE, CENTRE}));
}

// 0 at the top, clockwise; angles outside 0 to 360 wrap.
INSTANTIATE_TEST_SUITE_P(Picture, PanDial,
                         testing::Values(Pan{0.0, {TOP, CENTRE}}, Pan{180.0, {BOTTOM, CENTRE}},
                                         Pan{90.0, {MIDDLE, RIGHT}}, Pan{270.0, {MIDDLE, LEFT}},
                                         Pan{-90.0, {MIDDLE, LEFT}}, Pan{450.0, {MIDDLE, RIGHT}}));

TEST(Picture, TheTiltMarkerRunsFromPlus90AtTheTopToMinus90AtTheBottom) {
  // The last two pairs pin the scale as linear: over nine rows, 45 degrees is a quarter of the way
  // down the eight steps, row 2, and -45 is three quarters, row 6.
  for (const auto& [tilt, row] : std::vector<std::pair<double, int>>{
           {90.0, TOP}, {0.0, MIDDLE}, {-90.0, BOTTOM}, {45.0, 2}, {-45.0, 6}}) {
    pelco::Position position;
    position.tilt = tilt;
    const auto picture = camera_picture(position);
    std::vector<int> marked;
    for (int i = 0; i < DIAL_ROWS; ++i) {
      // Every row is looked at and every hit kept, so a second marker fails the test just as a
      // missing one does.
      if (picture[static_cast<std::size_t>(i) + 1][ptzctl::TILT_COLUMN] == '#') {
        marked.push_back(i);
      }
    }
    EXPECT_EQ(marked, std::vector<int>{row}) << tilt;
  }
}

TEST(Picture, TheLensBarsFillWithTheirPercentage) {
  pelco::Position position;
  position.zoom = 100.0;
  position.focus = 0.0;
  position.iris = 25.0;
  const auto picture = camera_picture(position);
  // One heading, the dial's rows, then three bars. This has to be an ASSERT because the lines
  // below index up to DIAL_ROWS + 3.
  ASSERT_EQ(picture.size(), 1U + DIAL_ROWS + 3U);
  const auto filled = [&](std::size_t line) {
    return std::count(picture[line].begin(), picture[line].end(), '#');
  };
  EXPECT_TRUE(picture[DIAL_ROWS + 1].starts_with("zoom")) << picture[DIAL_ROWS + 1];
  EXPECT_EQ(filled(DIAL_ROWS + 1), ptzctl::BAR_WIDTH);
  EXPECT_EQ(filled(DIAL_ROWS + 2), 0);
  EXPECT_EQ(filled(DIAL_ROWS + 3), ptzctl::BAR_WIDTH / 4);
  EXPECT_NE(picture[DIAL_ROWS + 3].find("25.0%"), std::string::npos) << picture[DIAL_ROWS + 3];
}

}  // namespace
