/*
 * Keeps each camera's preset names in memory and, given a directory, in presets.json there. The
 * constructor probes the directory and loads the file through parse. An update changes a copy of
 * the map, has write put the serialised text on disk, and only then swaps the copy in, so memory
 * never runs ahead of the file. One mutex guards the map and stays held during the disk write,
 * which also keeps two updates from using the temporary file at once. What serialise writes must
 * stay acceptable to parse, or the next start sets the file aside as damaged.
 */
#include "ptzd/state_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "ptzd/config_error.hpp"

namespace ptzd {
namespace {

// parse throws on any other number and the constructor then moves the file aside, so raising this
// loses the names in existing files unless parse also reads the old form.
constexpr int FORMAT = 1;

// Reads errno, so it has to run before another call can change it.
std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// The state directory is where every preset change goes: one that cannot
// take a file is found at start, not at the first preset a client stores.
// Tried with a file of our own (removed at once), since permissions alone
// miss a read-only mount, a full inode table or a directory ACL.
void check_directory(const std::string& directory) {
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) {
    throw ConfigError(reason("state directory " + directory));
  }
  if (!S_ISDIR(status.st_mode)) {
    throw ConfigError("state directory " + directory + ": " + std::strerror(ENOTDIR));
  }
  std::string probe = directory + "/.ptzd-probe-XXXXXX";
  // mkstemp writes the name it chose over the X's in probe, and that is the name to unlink
  // afterwards.
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    throw ConfigError(reason("state directory " + directory + " cannot be written"));
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

}  // namespace

bool assignable_preset(int number) {
  // 32 numbers and 55 more make the 87 of MAX_PRESETS. HOME_PRESET, 99, lies outside both ranges.
  return (number >= 1 && number <= 32) || (number >= 35 && number <= 89);
}

StateStore::StateStore(std::string directory, void (*warning)(const std::string&))
    : directory_(std::move(directory)) {
  if (directory_.empty()) {
    // path_ stays empty, which is how update knows not to write.
    return;
  }
  check_directory(directory_);
  path_ = directory_ + "/presets.json";
  std::ifstream in(path_);
  if (!in) {
    return;  // a first start
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    cameras_ = parse(text.str());
  } catch (const std::exception& error) {
    // A name no earlier damaged file has, so none is ever replaced.
    std::string aside = path_ + ".corrupt-" + std::to_string(std::time(nullptr));
    // When the plain name is taken, endings -1, -2 and so on are tried until one is free.
    for (int again = 1; ::access(aside.c_str(), F_OK) == 0; ++again) {
      aside =
          path_ + ".corrupt-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(again);
    }
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
      warning(path_ + " is damaged (" + error.what() + "); moved it to " + aside +
              " and started with no preset names");
    } else {
      // Never overwrite what we could not set aside.
      throw std::runtime_error(path_ + " is damaged (" + error.what() + ") and " +
                               reason("cannot be moved aside"));
    }
  }
}

// Returns a copy taken under the lock, so later updates do not show in it. An address without an
// entry gives no presets and home_set false.
CameraPresets StateStore::camera(int address) const {
  const std::lock_guard hold(lock_);
  const auto found = cameras_.find(address);
  return found == cameras_.end() ? CameraPresets{} : found->second;
}

void StateStore::update(int address, const CameraPresets& presets) {
  const std::lock_guard hold(lock_);
  // The new entry replaces the camera's old one whole, so a preset the caller leaves out is
  // dropped.
  auto next = cameras_;
  next[address] = presets;
  if (!path_.empty()) {
    write(next);
  }
  cameras_ = std::move(next);
}

void StateStore::write(const std::map<int, CameraPresets>& cameras) const {
  const std::string text = serialise(cameras);
  // Sits beside the real file because rename replaces a file in one step only within one file
  // system.
  const std::string temporary = path_ + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error(reason("cannot write " + temporary));
  }
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take less than it is offered: if it takes 4096 of 5000 bytes, the next round
    // offers the remaining 904.
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      // Built before close and unlink, which may change errno.
      const std::string failure = reason("cannot write " + temporary);
      ::close(fd);
      ::unlink(temporary.c_str());
      throw std::runtime_error(failure);
    }
    done += static_cast<std::size_t>(wrote);
  }
  // The data has to be on disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd) != 0) {
    const std::string failure = reason("cannot sync " + temporary);
    ::close(fd);
    ::unlink(temporary.c_str());
    throw std::runtime_error(failure);
  }
  ::close(fd);
  if (::rename(temporary.c_str(), path_.c_str()) != 0) {
    const std::string failure = reason("cannot replace " + path_);
    ::unlink(temporary.c_str());
    throw std::runtime_error(failure);
  }
  // The rename itself lives in the directory.
  const int dir = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here, so a failure is passed over: throwing would leave
  // cameras_ older than the file.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string StateStore::serialise(const std::map<int, CameraPresets>& cameras) {
  nlohmann::json root = {{"format", FORMAT}, {"cameras", nlohmann::json::object()}};
  for (const auto& [address, camera] : cameras) {
    // Made an array explicitly: a default json value with nothing pushed would be written as null,
    // which parse refuses.
    nlohmann::json presets = nlohmann::json::array();
    for (const auto& [number, preset] : camera.presets) {
      presets.push_back({{"number", number}, {"name", preset.name}});
    }
    root["cameras"][std::to_string(address)] = {{"home_set", camera.home_set},
                                                {"presets", presets}};
  }
  return root.dump(2) + "\n";
}

std::map<int, CameraPresets> StateStore::parse(const std::string& text) {
  // With exceptions switched off, bad text yields a discarded value, tested next.
  const auto root = nlohmann::json::parse(text, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    throw std::runtime_error("not JSON");
  }
  if (!root.contains("format") || root["format"] != FORMAT || !root.contains("cameras") ||
      !root["cameras"].is_object()) {
    throw std::runtime_error("not a preset file of format 1");
  }
  std::map<int, CameraPresets> cameras;
  for (const auto& [key, value] : root["cameras"].items()) {
    int address = 0;
    try {
      address = std::stoi(key);
    } catch (const std::exception&) {
      throw std::runtime_error("camera '" + key + "' is not an address");
    }
    if (address < 1 || address > 100 || !value.is_object() || !value.contains("presets") ||
        !value["presets"].is_array()) {
      throw std::runtime_error("camera " + key + " is malformed");
    }
    CameraPresets camera;
    if (value.contains("home_set") && !value["home_set"].is_boolean()) {
      throw std::runtime_error("camera " + key + " is malformed");
    }
    // home_set may be absent and then counts as false; a value of another type was refused above.
    camera.home_set = value.contains("home_set") && value["home_set"].get<bool>();
    for (const auto& entry : value["presets"]) {
      if (!entry.is_object() || !entry.contains("number") || !entry["number"].is_number_integer() ||
          !entry.contains("name") || !entry["name"].is_string()) {
        throw std::runtime_error("a preset of camera " + key + " is malformed");
      }
      const auto wide = entry["number"].get<long long>();
      // The range is checked before narrowing to int. 300 becomes 0, which the next test refuses
      // together with the home preset and repeats.
      const int number = wide < 0 || wide > 255 ? 0 : static_cast<int>(wide);
      // A dome's own presets (any number but home's) may carry a name too.
      if (number < 1 || number == HOME_PRESET || camera.presets.contains(number)) {
        throw std::runtime_error("camera " + key + " has a bad or repeated preset number");
      }
      camera.presets[number] = Preset{number, entry["name"].get<std::string>()};
    }
    cameras[address] = std::move(camera);
  }
  return cameras;
}

}  // namespace ptzd
