// What the module tells the host about itself.
#include <array>
#include <cstdint>
#include <cstring>

#include "vazedada.h"

namespace vazedada::module {
namespace {

// By position. Words 0 and 1 are the Linux termios codes B2400 and CS8: the
// serial settings the host should give the port.
inline constexpr std::array<std::int32_t, PTZ_MODULE_CONFIG_WORDS> MODULE_CONFIG_WORDS{
    11, 48, 0, 4, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1};

// String literals with their terminating zeros: exactly these bytes are
// copied, the rest of each field is the host's.
inline constexpr char MODULE_NAME[] = "P/T/Z Module";
inline constexpr char MODULE_VERSION[] = "1.00";
inline constexpr char MODULE_VENDOR[] = "TALVO";

static_assert(sizeof MODULE_NAME == 13 && sizeof MODULE_NAME <= PTZ_MODULE_NAME_SIZE);
static_assert(sizeof MODULE_VERSION == 5 && sizeof MODULE_VERSION <= PTZ_MODULE_VERSION_SIZE);
static_assert(sizeof MODULE_VENDOR == 6 && sizeof MODULE_VENDOR <= PTZ_MODULE_VENDOR_SIZE);
static_assert(sizeof(ptz_module_config) == sizeof MODULE_CONFIG_WORDS);

}  // namespace

extern "C" VAZEDADA_EXPORT void ptz_get_module_config(ptz_module_config* config) {
  if (config == nullptr) {
    return;
  }
  std::memcpy(config, MODULE_CONFIG_WORDS.data(), sizeof MODULE_CONFIG_WORDS);
}

extern "C" VAZEDADA_EXPORT void ptz_get_module_info(ptz_module_info* info) {
  if (info == nullptr) {
    return;
  }
  std::memcpy(info->name, MODULE_NAME, sizeof MODULE_NAME);
  std::memcpy(info->version, MODULE_VERSION, sizeof MODULE_VERSION);
  std::memcpy(info->vendor, MODULE_VENDOR, sizeof MODULE_VENDOR);
}

}  // namespace vazedada::module
