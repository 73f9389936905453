// Preset names and tokens, kept across restarts in the state directory.
// The camera keeps the positions; ptzd keeps which preset number carries
// which name. Written whole on every change: a temporary file, fsync, then
// rename over the old one, so a crash leaves the old or the new file and
// never half of one.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ptzd {

struct Preset {
  int number = 0;  // the camera's preset number, 1 to 255
  std::string name;
  [[nodiscard]] std::string token() const { return std::to_string(number); }
};

// The presets of one camera, by number.
struct CameraPresets {
  std::map<int, Preset> presets;
  bool home_set = false;
};

// Preset numbers ptzd hands out for named presets. Many domes give 33, 34
// and 90 up their own meanings (flip, zero pan, menus), so names live in
// 1-32 and 35-89; the home position is preset HOME_PRESET.
inline constexpr int HOME_PRESET = 99;
[[nodiscard]] bool assignable_preset(int number);
inline constexpr int MAX_PRESETS = 87;

class StateStore {
 public:
  // Without a directory nothing is written and nothing survives a restart.
  // With one, it must be a directory ptzd can write to (ConfigError, with
  // the directory and the reason, otherwise), and its presets.json is
  // read now. A file that cannot be parsed is
  // moved aside to presets.json.corrupt-<time> and reported through
  // `warning`; ptzd starts with no names then, and the bad file is kept
  // for a person to look at.
  explicit StateStore(std::string directory, void (*warning)(const std::string&));

  [[nodiscard]] CameraPresets camera(int address) const;
  // Replaces a camera's presets and writes the file. Throws
  // std::runtime_error (with the reason) when the file cannot be written;
  // the state in memory is unchanged then.
  void update(int address, const CameraPresets& presets);

  [[nodiscard]] const std::string& path() const { return path_; }

  // The file's text for `cameras`, and back; parse throws
  // std::runtime_error for anything malformed.
  [[nodiscard]] static std::string serialise(const std::map<int, CameraPresets>& cameras);
  [[nodiscard]] static std::map<int, CameraPresets> parse(const std::string& text);

 private:
  void write(const std::map<int, CameraPresets>& cameras) const;

  std::string directory_;
  std::string path_;
  mutable std::mutex lock_;
  std::map<int, CameraPresets> cameras_;
};

}  // namespace ptzd
