// Every exported function with the values a careless or hostile host passes:
// the result the header documents, the frames it documents, and nothing on
// the wire where the call refuses.
#include <climits>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

constexpr int VALUES[] = {INT_MIN, -1, 0, 1, 100, 101, 254, 255, 256, INT_MAX};

// What a call with one value does, bound, with nothing recorded.
struct Outcome {
  int result;
  Commands sent;
};

struct Sweep {
  std::string name;
  // Makes the call with `value`; `port` is the descriptor of the test's port.
  std::function<int(const ModuleApi&, int port, int value)> call;
  std::function<Outcome(int value)> bound;
  // Refused before anything is bound, whatever the value (the movement and
  // lens functions); otherwise only a call that would send is refused.
  bool needs_link = false;
};

std::ostream& operator<<(std::ostream& out, const Sweep& sweep) { return out << sweep.name; }

bool in(int value, int low, int high) { return value >= low && value <= high; }

Outcome nothing_sent(int result) { return Outcome{result, {}}; }

Outcome preset(std::uint8_t command2, int value) {
  if (!in(value, 0, 255)) {
    return nothing_sent(-1);
  }
  return Outcome{value, {{0x00, command2, 0x00, static_cast<std::uint8_t>(value)}}};
}

// Movement: left wins over right, up over down; no up, left or right bit
// moves down. Only 0 is a stop among these values.
Outcome movement(int value) {
  if (value == 0) {
    return Outcome{0, {{0x00, 0x00, 0x00, 0x00}}};
  }
  const auto bits = static_cast<unsigned>(value);
  const bool up = (bits & 1U) != 0;
  const bool left = (bits & 4U) != 0;
  const bool right = !left && (bits & 8U) != 0;
  const bool down = !up && ((bits & 2U) != 0 || (!left && !right));
  const auto command2 = static_cast<std::uint8_t>((up ? 0x08 : 0) | (down ? 0x10 : 0) |
                                                  (left ? 0x04 : 0) | (right ? 0x02 : 0));
  return Outcome{right && up ? 1 : 0, {{0x00, command2, 0x06, 0x06}}};
}

// Lens: zoom, focus, iris frames for the lens bits; everything else ignored.
Outcome lens(int value) {
  if (value == 0) {
    return Outcome{0, {{0x00, 0x00, 0x00, 0x00}}};
  }
  const auto bits = static_cast<unsigned>(value);
  Commands sent;
  if ((bits & 0x010U) != 0) {
    sent.push_back({0x00, 0x20, 0x00, 0x00});
  } else if ((bits & 0x020U) != 0) {
    sent.push_back({0x00, 0x40, 0x00, 0x00});
  }
  if ((bits & 0x040U) != 0) {
    sent.push_back({0x01, 0x00, 0x00, 0x00});
  } else if ((bits & 0x080U) != 0) {
    sent.push_back({0x00, 0x80, 0x00, 0x00});
  }
  if ((bits & 0x200U) != 0) {
    sent.push_back({0x04, 0x00, 0x00, 0x00});
  } else if ((bits & 0x100U) != 0) {
    sent.push_back({0x02, 0x00, 0x00, 0x00});
  }
  return Outcome{0, sent};
}

Outcome menu(int value) {
  switch (value) {
    case 1:
      return Outcome{0, {{0x00, 0x03, 0x00, 0x5F}}};
    case 2:
      return Outcome{0, {{0x01, 0x00, 0x00, 0x00}}};
    case 3:
      return Outcome{0, {{0x00, 0x80, 0x00, 0x00}}};
    default:
      return nothing_sent(1);
  }
}

using Fixed = int (*ModuleApi::*)(int);

Sweep fixed(const std::string& name, Fixed function, int answer) {
  return Sweep{name, [function](auto& m, int, int v) { return (m.*function)(v); },
               [answer](int) { return nothing_sent(answer); }};
}

const Sweep SWEEPS[] = {
    {"set_address_address", [](auto& m, int port, int v) { return m.set_address(port, v); },
     [](int v) { return nothing_sent(in(v, 1, 100) ? 0 : -1); }},
    {"set_address_fd", [](auto& m, int, int v) { return m.set_address(v, 1); },
     [](int v) { return nothing_sent(v >= 0 ? 0 : -1); }},
    {"set_speed", [](auto& m, int, int v) { return m.set_speed(v); },
     [](int v) { return nothing_sent(in(v, 0, 100) ? 0 : -1); }},
    {"preset_move", [](auto& m, int, int v) { return m.preset_move(v); },
     [](int v) { return preset(0x07, v); }},
    {"preset_clear", [](auto& m, int, int v) { return m.preset_clear(v); },
     [](int v) { return preset(0x05, v); }},
    {"preset_input", [](auto& m, int, int v) { return m.preset_input(v); },
     [](int v) { return preset(0x03, v); }},
    {"aux_number", [](auto& m, int, int v) { return m.aux(v, 1); },
     [](int v) {
       return in(v, 0, 254) ? Outcome{0, {{0x00, 0x09, 0x00, static_cast<std::uint8_t>(v + 1)}}}
                            : nothing_sent(-1);
     }},
    {"aux_on", [](auto& m, int, int v) { return m.aux(7, v); },
     [](int v) {
       return Outcome{0, {{0x00, static_cast<std::uint8_t>(v != 0 ? 0x09 : 0x0B), 0x00, 0x08}}};
     }},
    {"menu", [](auto& m, int, int v) { return m.menu(v); }, menu},
    {"set_move", [](auto& m, int, int v) { return m.set_move(v); }, movement, true},
    {"set_control", [](auto& m, int, int v) { return m.set_control(v); }, lens, true},
    fixed("set_pan_speed", &ModuleApi::set_pan_speed, 0),
    fixed("set_tilt_speed", &ModuleApi::set_tilt_speed, 0),
    fixed("wiper", &ModuleApi::wiper, -1),
    fixed("pump", &ModuleApi::pump, -1),
    fixed("fan", &ModuleApi::fan, -1),
    fixed("heater", &ModuleApi::heater, -1),
    fixed("power", &ModuleApi::power, -1),
    fixed("light", &ModuleApi::light, -1),
    fixed("alarm", &ModuleApi::alarm, -1),
    fixed("set_bypass", &ModuleApi::set_bypass, -1),
};

class BadInput : public ModuleTest, public ::testing::WithParamInterface<std::tuple<Sweep, int>> {};

TEST_P(BadInput, Bound) {
  const auto& [sweep, value] = GetParam();
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  const Outcome expected = sweep.bound(value);
  int result = 0;
  EXPECT_EQ(sent_by([&] { result = sweep.call(module.api(), port.fd(), value); }), expected.sent);
  EXPECT_EQ(result, expected.result);
}

TEST_P(BadInput, Unbound) {
  const auto& [sweep, value] = GetParam();
  const Outcome bound = sweep.bound(value);
  const bool refused = sweep.needs_link || !bound.sent.empty();
  CapturedStderr stderr_text;
  int result = 0;
  EXPECT_EQ(sent_by([&] { result = sweep.call(module.api(), port.fd(), value); }), Commands{});
  EXPECT_EQ(result, refused ? -1 : bound.result);
  EXPECT_EQ(stderr_text.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadInput, ::testing::Combine(::testing::ValuesIn(SWEEPS), ::testing::ValuesIn(VALUES)),
    [](const auto& test_info) {
      const int value = std::get<1>(test_info.param);
      return std::get<0>(test_info.param).name + "_" +
             (value < 0 ? "minus" + std::to_string(-static_cast<long long>(value))
                        : std::to_string(value));
    });

// The calls without an argument, in every state they can meet: unbound,
// bound with nothing recorded, and bound with a movement and a zoom.
using BadInputNoArguments = ModuleTest;

TEST_F(BadInputNoArguments, InEveryState) {
  for (const auto stop : {&ModuleApi::set_move_stop, &ModuleApi::set_control_stop}) {
    EXPECT_EQ(sent_by([&] { EXPECT_EQ((module.api().*stop)(), -1); }), Commands{});
  }
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), -1); }), Commands{});
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control_stop(), -1); }), Commands{});
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->autoscan(), 0); }), (Commands{{0x90, 0, 0, 0}}));
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->tour_move(), 0); }),
            (Commands{{0x00, 0x23, 0x00, 0x15}}));
  ASSERT_EQ(module->set_move(PTZ_MOVE_LEFT), 0);
  ASSERT_EQ(module->set_control(PTZ_ZOOM_WIDE), 0);
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_move_stop(), 0); }),
            (Commands{{0x00, 0x00, 0x06, 0x06}}));
  EXPECT_EQ(sent_by([&] { EXPECT_EQ(module->set_control_stop(), 0); }),
            (Commands{{0x00, 0x00, 0x06, 0x06}}));
}

TEST_F(BadInputNoArguments, NullRecordsAndExtremeDelays) {
  module->get_module_config(nullptr);
  module->get_module_info(nullptr);
  record_sleeps();
  for (const int usec : VALUES) {
    module->delay_usec(usec);
  }
  const auto sleeps = recorded_sleeps();
  ASSERT_EQ(sleeps.size(), 8U);  // the two negative values do not sleep
  EXPECT_EQ(sleeps.front().tv_sec, 0);
  EXPECT_EQ(sleeps.front().tv_nsec, 0);
  EXPECT_EQ(sleeps.back().tv_sec, INT_MAX / 1000000);
  EXPECT_EQ(sleeps.back().tv_nsec, INT_MAX % 1000000 * 1000L);
  EXPECT_TRUE(port.take_bytes().empty());
}

}  // namespace
}  // namespace vazedada::testing
