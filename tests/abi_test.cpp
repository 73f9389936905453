// The binary interface as hosts compiled against a released header see it:
// the request values, record sizes and offsets written out as numbers, not
// taken from the header, so that a header whose values or layouts moved
// (and a module built from it) fails here even though the rest of the suite
// builds from the same header. The module is driven with the bare numbers
// and fills bare buffers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "support/call_case.hpp"
#include "support/expected_commands.hpp"
#include "support/module_test.hpp"

namespace vazedada::testing {
namespace {

static_assert(PTZ_MOVE_UP == 0x001);
static_assert(PTZ_MOVE_DOWN == 0x002);
static_assert(PTZ_MOVE_LEFT == 0x004);
static_assert(PTZ_MOVE_RIGHT == 0x008);
static_assert(PTZ_ZOOM_TELE == 0x010);
static_assert(PTZ_ZOOM_WIDE == 0x020);
static_assert(PTZ_FOCUS_NEAR == 0x040);
static_assert(PTZ_FOCUS_FAR == 0x080);
static_assert(PTZ_IRIS_OPEN == 0x100);
static_assert(PTZ_IRIS_CLOSE == 0x200);
static_assert(PTZ_STOP == 0x400);
static_assert(PTZ_TOUR_STOP == 0x800);

static_assert(PTZ_MODULE_CONFIG_WORDS == 18);
static_assert(sizeof(ptz_module_config) == 72);
static_assert(offsetof(ptz_module_config, termios_speed) == 0);
static_assert(offsetof(ptz_module_config, termios_char_size) == 4);
static_assert(offsetof(ptz_module_config, words) == 8);
static_assert(sizeof(ptz_module_config::words) == 64);

static_assert(PTZ_MODULE_NAME_SIZE == 50);
static_assert(PTZ_MODULE_VERSION_SIZE == 10);
static_assert(PTZ_MODULE_VENDOR_SIZE == 20);
static_assert(sizeof(ptz_module_info) == 80);
static_assert(offsetof(ptz_module_info, name) == 0);
static_assert(offsetof(ptz_module_info, version) == 50);
static_assert(offsetof(ptz_module_info, vendor) == 60);

// Each request value, as a number, and the frames it sends from a module
// bound at speed code 0x24 with nothing recorded.
const CallCase REQUEST_VALUES[] = {
    {"move_0x001_up", [](auto& m) { return m.set_move(0x001); }, 0, {{0x00, 0x08, 0x24, 0x24}}},
    {"move_0x002_down", [](auto& m) { return m.set_move(0x002); }, 0, {{0x00, 0x10, 0x24, 0x24}}},
    {"move_0x004_left", [](auto& m) { return m.set_move(0x004); }, 0, {{0x00, 0x04, 0x24, 0x24}}},
    {"move_0x008_right", [](auto& m) { return m.set_move(0x008); }, 0, {{0x00, 0x02, 0x24, 0x24}}},
    {"move_0x009_right_up",
     [](auto& m) { return m.set_move(0x009); },
     1,
     {{0x00, 0x0A, 0x24, 0x24}}},
    {"move_0x400_stop", [](auto& m) { return m.set_move(0x400); }, 0, {STOP}},
    {"move_0x800_tour_stop", [](auto& m) { return m.set_move(0x800); }, 1, {TOUR_BREAK, STOP}},
    {"control_0x010_zoom_tele", [](auto& m) { return m.set_control(0x010); }, 0, {ZOOM_TELE}},
    {"control_0x020_zoom_wide", [](auto& m) { return m.set_control(0x020); }, 0, {ZOOM_WIDE}},
    {"control_0x040_focus_near", [](auto& m) { return m.set_control(0x040); }, 0, {FOCUS_NEAR}},
    {"control_0x080_focus_far", [](auto& m) { return m.set_control(0x080); }, 0, {FOCUS_FAR}},
    {"control_0x100_iris_open", [](auto& m) { return m.set_control(0x100); }, 0, {IRIS_OPEN}},
    {"control_0x200_iris_close", [](auto& m) { return m.set_control(0x200); }, 0, {IRIS_CLOSE}},
};

class RequestValue : public ModuleTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(RequestValue, SendsWhatHostsWereToldItSends) {
  bind();
  int result = 0;
  EXPECT_EQ(sent_by([&] { result = GetParam().call(module.api()); }), GetParam().sent);
  EXPECT_EQ(result, GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Numbers, RequestValue, ::testing::ValuesIn(REQUEST_VALUES), case_name);

using RecordLayout = ModuleTest;

// The records as a host lays them out by hand: 18 words, and 80 bytes with
// the strings at offsets 0, 50 and 60.
TEST_F(RecordLayout, ModuleFillsBareBuffers) {
  std::array<std::int32_t, 18 + 1> words{};
  words.fill(-1);
  module->get_module_config(reinterpret_cast<ptz_module_config*>(words.data()));
  EXPECT_EQ(words, (std::array<std::int32_t, 19>{11, 48, 0, 4, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1,
                                                 0, 1, -1}));

  std::array<char, 80 + 1> bytes{};
  bytes.fill('#');
  module->get_module_info(reinterpret_cast<ptz_module_info*>(bytes.data()));
  EXPECT_EQ(std::string(bytes.data() + 0), "P/T/Z Module");
  EXPECT_EQ(std::string(bytes.data() + 50), "1.00");
  EXPECT_EQ(std::string(bytes.data() + 60), "TALVO");
  EXPECT_EQ(bytes[80], '#');
}

}  // namespace
}  // namespace vazedada::testing
