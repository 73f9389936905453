// The keyboard mode's keys: one table gives both what each key does and
// the help that lists them (--help and the ? screen), so the two cannot
// disagree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ptzctl {

// Whether this build has the keyboard mode (it needs ncurses for the
// target; a cross build may have none).
[[nodiscard]] bool have_terminal_support();

// The keys and what they do, a line each: for the `?` screen, and joined
// with newlines for --help. Empty without the keyboard mode.
[[nodiscard]] std::vector<std::string> key_help_lines();
[[nodiscard]] std::string key_help();

enum class KeyJob { COMMAND, SPEED_DOWN, SPEED_UP, STORE_PRESET, ADDRESS, HELP, QUIT };

// What a key asks for: a command (with its argument, or -1 for none) or a
// job of the keyboard mode's own.
struct KeyAction {
  KeyJob job = KeyJob::COMMAND;
  std::string_view command;
  int argument = -1;
};

// The action of a key as ncurses reads it, or nothing for a key with no
// meaning here.
[[nodiscard]] std::optional<KeyAction> key_action(int key);

// A key as a person calls it: "F5", "Ctrl-Right", "Shift-Up", "Backspace",
// "Enter", "'x'"; never a name from the terminal's description.
[[nodiscard]] std::string key_name(int key);

}  // namespace ptzctl
