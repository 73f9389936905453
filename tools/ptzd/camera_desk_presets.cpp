// Presets, the home position and auxiliary outputs. A preset's position
// lives in the camera and its name in the state file, so every change
// touches both: it is undone on the camera when the file cannot take it,
// or reported with the list still true (it lists only what the camera
// has).
#include "ptzd/auxiliary_commands.hpp"
#include "ptzd/camera_desk.hpp"

namespace ptzd {
namespace {

std::string camera_text(int address) { return "camera " + std::to_string(address); }

Outcome no_preset(int address, int number) {
  return Outcome::error(Outcome::not_found,
                        camera_text(address) + " has no preset " + std::to_string(number));
}

// The name of a preset nobody named: 7 gives "Preset 7". Listing and storing both use it, so the
// two agree.
std::string number_name(int number) { return "Preset " + std::to_string(number); }

}  // namespace

// Replaces the whole set for each address given and leaves other addresses as they were; duplicate
// numbers collapse. No lock is taken here or in dome_has(), so the sets must be in place before
// other threads use the presets.
void CameraDesk::set_dome_presets(const std::map<int, std::vector<int>>& presets) {
  for (const auto& [address, numbers] : presets) {
    dome_presets_[address] = std::set<int>(numbers.begin(), numbers.end());
  }
}

bool CameraDesk::dome_has(int address, int number) const {
  const auto found = dome_presets_.find(address);
  return found != dome_presets_.end() && found->second.contains(number);
}

// Merges the saved presets with the dome's own. With 2 saved as "Gate" and the dome holding 1 and
// 2, the list has "Preset 1" and "Gate".
std::vector<Preset> CameraDesk::presets(int address) const {
  auto named = store_.camera(address).presets;
  if (const auto dome = dome_presets_.find(address); dome != dome_presets_.end()) {
    for (const int number : dome->second) {
      // try_emplace leaves an existing entry alone, so a client's name wins over the number's.
      named.try_emplace(number, Preset{number, number_name(number)});
    }
  }
  std::vector<Preset> list;
  list.reserve(named.size());
  for (const auto& [number, preset] : named) {
    list.push_back(preset);
  }
  return list;
}

// A given number must already exist, in the file or in the dome, and is overwritten; without one a
// free number is chosen. `stored` is written on success only.
Outcome CameraDesk::store_preset(int address, const std::string& name, std::optional<int> number,
                                 Preset& stored) {
  // An Outcome tests true on success, so !refusal means the camera was refused.
  if (auto refusal = refused(address); !refusal) {
    return refusal;
  }
  // Held from reading the record to saving it: two callers could otherwise choose the same free
  // number, or one could save over the other's change.
  const std::lock_guard changing(presets_lock_);
  auto camera = store_.camera(address);
  if (number && !camera.presets.contains(*number) && !dome_has(address, *number)) {
    return no_preset(address, *number);
  }
  // The preset being overwritten may keep its own name: storing 4 as "Gate" again passes, while
  // storing 5 as "Gate" conflicts.
  for (const auto& [other, preset] : camera.presets) {
    if (!name.empty() && preset.name == name && (!number || other != *number)) {
      return Outcome::error(Outcome::conflict,
                            camera_text(address) + " already has a preset named " + name);
    }
  }
  // 0 stands for not chosen yet. The loop takes the lowest assignable number that neither list
  // holds: with 1 and 2 taken it tries 3 next.
  int chosen = number.value_or(0);
  for (int candidate = 1; chosen == 0 && candidate <= 255; ++candidate) {
    if (assignable_preset(candidate) && !camera.presets.contains(candidate) &&
        !dome_has(address, candidate)) {
      chosen = candidate;
    }
  }
  if (chosen == 0) {
    return Outcome::error(Outcome::conflict, camera_text(address) + " has no free preset left");
  }
  // Worked out before the new entry goes into the copy below; after that it would be true for
  // every preset.
  const bool overwrites = camera.presets.contains(chosen) || dome_has(address, chosen);
  // The camera goes first: if it fails, the file is untouched and nothing is listed that was not
  // stored.
  if (auto sent =
          send(address, LineCommand::preset(LineCommand::Kind::preset_store, chosen), false);
      !sent) {
    return sent;
  }
  const Preset made{chosen, name.empty() ? number_name(chosen) : name};
  camera.presets[chosen] = made;
  try {
    store_.update(address, camera);
  } catch (const std::exception& error) {
    if (overwrites) {
      // The camera has the preset either way: the list keeps its old name.
      return Outcome::error(Outcome::failed,
                            "preset " + std::to_string(chosen) +
                                " moved on the camera, its name not saved: " + error.what());
    }
    // Only a number that was free gets here, so clearing it destroys no earlier preset.
    const auto undone =
        send(address, LineCommand::preset(LineCommand::Kind::preset_clear, chosen), false);
    return Outcome::error(Outcome::failed,
                          std::string("preset not saved: ") + error.what() +
                              (undone ? "; cleared on the camera again"
                                      : "; and not cleared on the camera: " + undone.message));
  }
  stored = made;
  return {};
}

Outcome CameraDesk::goto_preset(int address, int number) {
  if (auto refusal = refused(address); !refusal) {
    return refusal;
  }
  if (!store_.camera(address).presets.contains(number) && !dome_has(address, number)) {
    return no_preset(address, number);
  }
  return send(address, LineCommand::preset(LineCommand::Kind::preset_go, number), true);
}

// A preset of the dome's own gets no clear command, and removing it succeeds even when it had no
// client name.
Outcome CameraDesk::remove_preset(int address, int number) {
  if (auto refusal = refused(address); !refusal) {
    return refusal;
  }
  const std::lock_guard changing(presets_lock_);
  auto camera = store_.camera(address);
  // This erases from a copy; the saved record changes only with update().
  const bool named = camera.presets.erase(number) != 0;
  if (dome_has(address, number)) {
    // The dome's own: set at its menu, kept there. Removing it forgets a
    // client's name only, and it is listed by number again.
    if (named) {
      try {
        store_.update(address, camera);
      } catch (const std::exception& error) {
        return Outcome::error(Outcome::failed,
                              "preset " + std::to_string(number) +
                                  " keeps its name, the change not saved: " + error.what());
      }
    }
    return {};
  }
  if (!named) {
    return no_preset(address, number);
  }
  // The list first: one that cannot be saved leaves the preset on both
  // sides; a camera that then fails to clear it keeps a preset nobody
  // lists, which is harmless.
  try {
    store_.update(address, camera);
  } catch (const std::exception& error) {
    return Outcome::error(Outcome::failed, "preset " + std::to_string(number) +
                                               " kept, the change not saved: " + error.what());
  }
  if (auto sent =
          send(address, LineCommand::preset(LineCommand::Kind::preset_clear, number), false);
      !sent) {
    // The camera's own failure kind is passed on, though the list has already changed by now.
    return Outcome::error(sent.kind,
                          "preset " + std::to_string(number) +
                              " removed from the list, not cleared on the camera: " + sent.message);
  }
  return {};
}

// Home is an ordinary preset at a reserved number, with a flag in the saved record. It shares the
// presets' lock because update() is handed the camera's whole record, presets included.
Outcome CameraDesk::set_home(int address) {
  if (auto refusal = refused(address); !refusal) {
    return refusal;
  }
  const std::lock_guard changing(presets_lock_);
  auto camera = store_.camera(address);
  // Read before the flag is set below, as it decides whether a failed save can be undone.
  const bool was_set = camera.home_set;
  if (auto sent =
          send(address, LineCommand::preset(LineCommand::Kind::preset_store, HOME_PRESET), false);
      !sent) {
    return sent;
  }
  camera.home_set = true;
  try {
    store_.update(address, camera);
  } catch (const std::exception& error) {
    // The old home position is already overwritten. Clearing it too would leave a saved flag that
    // points at no preset.
    if (was_set) {
      return Outcome::error(Outcome::failed,
                            std::string("home moved on the camera, not saved: ") + error.what());
    }
    const auto undone =
        send(address, LineCommand::preset(LineCommand::Kind::preset_clear, HOME_PRESET), false);
    return Outcome::error(Outcome::failed,
                          std::string("home not saved: ") + error.what() +
                              (undone ? "; cleared on the camera again"
                                      : "; and not cleared on the camera: " + undone.message));
  }
  return {};
}

Outcome CameraDesk::goto_home(int address) {
  if (auto refusal = refused(address); !refusal) {
    return refusal;
  }
  // The saved flag decides; the camera is not asked.
  if (!store_.camera(address).home_set) {
    return Outcome::error(Outcome::not_found, camera_text(address) + " has no home position set");
  }
  return send(address, LineCommand::preset(LineCommand::Kind::preset_go, HOME_PRESET), true);
}

// Nothing about an output is saved, so there is no record to lock or undo.
Outcome CameraDesk::aux(int address, int output, bool on) {
  if (output < FIRST_AUX || output > LAST_AUX) {
    return Outcome::error(Outcome::bad_argument,
                          "auxiliary outputs are " + std::to_string(FIRST_AUX) + " to " +
                              std::to_string(LAST_AUX) + ", as the camera numbers them");
  }
  if (auto refusal = refused(address); !refusal) {
    return refusal;
  }
  // The values follow the field order of LineCommand: kind, drive, number, on. The target stays
  // empty.
  return send(address, LineCommand{LineCommand::Kind::aux, {}, output, on}, false);
}

}  // namespace ptzd
