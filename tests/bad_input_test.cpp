// Every exported function with the values a careless or hostile host passes:
// the result the header documents, the frames it documents, nothing on the
// wire where the call refuses, and afterwards, read back by bound calls,
// exactly the records the header says the call leaves (a refused call
// leaves them as they were).
#include <climits>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/module_test.hpp"
#include "support/reference_model.hpp"
#include "support/state_probe.hpp"

namespace vazedada::testing {
namespace {

constexpr int VALUES[] = {INT_MIN, -1, 0, 1, 100, 101, 254, 255, 256, INT_MAX};

// What a call with one value does, and what the state probe reads back
// after it.
struct Outcome {
  int result;
  Commands sent;
  std::vector<int> probed;
  Commands probe_sent;
};

Commands commands_of(const Bytes& bytes) {
  Commands commands;
  for (std::size_t at = 0; at + FRAME_SIZE <= bytes.size(); at += FRAME_SIZE) {
    commands.push_back(Command{bytes[at + 2], bytes[at + 3], bytes[at + 4], bytes[at + 5]});
  }
  return commands;
}

struct Sweep {
  std::string name;
  // Makes the call with `value`; `port` is the descriptor of the test's port.
  std::function<int(const ModuleApi&, int port, int value)> call;
  // The same call on the reference model.
  std::function<int(ReferenceModel&, int port, int value)> modelled;

  // What the header says the call does from the load-time state, with a
  // port bound to camera 1 or with nothing bound.
  [[nodiscard]] Outcome expected(bool bound, int value) const {
    ReferenceModel model(MODEL_PORT);
    if (bound) {
      static_cast<void>(model.set_address(MODEL_PORT, 1));
    }
    const int result = modelled(model, MODEL_PORT, value);
    const Commands sent = commands_of(model.out.a);
    model.out = Expected{};
    std::vector<int> probed = probe_state(model, MODEL_PORT);
    return Outcome{result, sent, std::move(probed), commands_of(model.out.a)};
  }
};

std::ostream& operator<<(std::ostream& out, const Sweep& sweep) { return out << sweep.name; }

// The entry points with fixed answers are not the model's business.
using Fixed = int (*ModuleApi::*)(int);

Sweep fixed(const std::string& name, Fixed function, int answer) {
  return Sweep{name, [function](auto& m, int, int v) { return (m.*function)(v); },
               [answer](ReferenceModel&, int, int) { return answer; }};
}

const Sweep SWEEPS[] = {
    {"set_address_address", [](auto& m, int port, int v) { return m.set_address(port, v); },
     [](ReferenceModel& m, int port, int v) { return m.set_address(port, v); }},
    {"set_address_fd", [](auto& m, int, int v) { return m.set_address(v, 1); },
     [](ReferenceModel& m, int, int v) { return m.set_address(v, 1); }},
    {"set_speed", [](auto& m, int, int v) { return m.set_speed(v); },
     [](ReferenceModel& m, int, int v) { return m.set_speed(v); }},
    {"preset_move", [](auto& m, int, int v) { return m.preset_move(v); },
     [](ReferenceModel& m, int, int v) { return m.preset(0x07, v); }},
    {"preset_clear", [](auto& m, int, int v) { return m.preset_clear(v); },
     [](ReferenceModel& m, int, int v) { return m.preset(0x05, v); }},
    {"preset_input", [](auto& m, int, int v) { return m.preset_input(v); },
     [](ReferenceModel& m, int, int v) { return m.preset(0x03, v); }},
    {"aux_number", [](auto& m, int, int v) { return m.aux(v, 1); },
     [](ReferenceModel& m, int, int v) { return m.aux(v, 1); }},
    {"aux_on", [](auto& m, int, int v) { return m.aux(7, v); },
     [](ReferenceModel& m, int, int v) { return m.aux(7, v); }},
    {"menu", [](auto& m, int, int v) { return m.menu(v); },
     [](ReferenceModel& m, int, int v) { return m.menu(v); }},
    {"set_move", [](auto& m, int, int v) { return m.set_move(v); },
     [](ReferenceModel& m, int, int v) { return m.set_move(v); }},
    {"set_control", [](auto& m, int, int v) { return m.set_control(v); },
     [](ReferenceModel& m, int, int v) { return m.set_control(v); }},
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

class BadInput : public ModuleTest, public ::testing::WithParamInterface<std::tuple<Sweep, int>> {
 protected:
  // The records the call left, as the probe reads them back.
  void expect_probed(const Outcome& expected) {
    static_cast<void>(port.take_bytes());
    EXPECT_EQ(probe_state(module.api(), port.fd()), expected.probed);
    EXPECT_EQ(port.take_commands(), expected.probe_sent);
  }
};

TEST_P(BadInput, Bound) {
  const auto& [sweep, value] = GetParam();
  ASSERT_EQ(module->set_address(port.fd(), 1), 0);
  const Outcome expected = sweep.expected(true, value);
  int result = 0;
  EXPECT_EQ(sent_by([&] { result = sweep.call(module.api(), port.fd(), value); }), expected.sent);
  EXPECT_EQ(result, expected.result);
  expect_probed(expected);
}

TEST_P(BadInput, Unbound) {
  const auto& [sweep, value] = GetParam();
  const Outcome expected = sweep.expected(false, value);
  ASSERT_EQ(expected.sent, Commands{});
  CapturedStderr stderr_text;
  int result = 0;
  EXPECT_EQ(sent_by([&] { result = sweep.call(module.api(), port.fd(), value); }), Commands{});
  EXPECT_EQ(result, expected.result);
  EXPECT_EQ(stderr_text.text(), "");
  expect_probed(expected);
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
