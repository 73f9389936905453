/*
 * Maps ncurses key codes to actions, lists the keys for the help and gives unknown keys readable
 * names. One static table feeds both the lookup in key_action and the help lines, so adding a row
 * there changes both; key_name works apart from it, from its own lists and ncurses' names. Built
 * without curses, the lookup finds no action, the help is empty and names are just numbers.
 */
#include "ptzctl/keys.hpp"

#include <algorithm>
#include <array>
#include <utility>

#ifdef PTZCTL_HAVE_CURSES
#include <curses.h>
#endif

namespace ptzctl {

#ifndef PTZCTL_HAVE_CURSES

bool have_terminal_support() { return false; }
std::vector<std::string> key_help_lines() { return {}; }
std::optional<KeyAction> key_action(int /*key*/) { return std::nullopt; }
std::string key_name(int key) {
  std::string name = "key ";  // not "key " + ...: see cli::option_name
  name += std::to_string(key);
  return name;
}

#else

bool have_terminal_support() { return true; }

namespace {

struct Binding {
  int key;
  KeyAction action;
};

// One line of the help and the keys it explains.
struct KeyRow {
  std::string_view keys;
  std::string_view what;
  std::vector<Binding> bindings;
};

constexpr int ESC = 27;
// The ASCII DEL code, which many terminals send for Backspace; key_name names it so. The Delete
// key is KEY_DC.
constexpr int DELETE = 127;

// The action keeps only a view of the name, so pass a string literal or other text that outlives
// the table.
KeyAction command(std::string_view name, int argument = -1) {
  return {KeyJob::COMMAND, name, argument};
}

KeyAction job(KeyJob what) { return {what, "", -1}; }

std::vector<Binding> preset_keys() {
  std::vector<Binding> keys;
  for (int digit = 0; digit <= 9; ++digit) {
    // Digits are consecutive character codes, so '0' + 7 is '7', bound to preset-go with argument
    // 7.
    keys.push_back({'0' + digit, command("preset-go", digit)});
  }
  return keys;
}

// Built on the first call and kept for the rest of the program, so the references and views handed
// out stay valid. Rows appear in the help in this order. A key bound twice would get its first
// action, because key_action stops at the first match.
const std::vector<KeyRow>& key_table() {
  static const std::vector<KeyRow> table{
      {"arrows",
       "tilt up and down, pan left and right",
       {{KEY_UP, command("up")},
        {KEY_DOWN, command("down")},
        {KEY_LEFT, command("left")},
        {KEY_RIGHT, command("right")}}},
      {"Home PgUp End PgDn",
       "the diagonals: up-left, up-right, down-left, down-right",
       {{KEY_HOME, command("up-left")},
        {KEY_PPAGE, command("up-right")},
        {KEY_END, command("down-left")},
        {KEY_NPAGE, command("down-right")}}},
      {"Space", "stop everything, whatever is open", {{' ', command("stop")}}},
      {"m, z",
       "end the movement only, end the zoom only",
       {{'m', command("move-stop")}, {'z', command("zoom-stop")}}},
      {"+, -",
       "zoom tele, zoom wide",
       {{'+', command("tele")},
        {'=', command("tele")},
        {'-', command("wide")},
        {'_', command("wide")}}},
      {"n, f",
       "focus near, focus far",
       {{'n', command("focus-near")}, {'f', command("focus-far")}}},
      {"o, c",
       "iris open, iris close",
       {{'o', command("iris-open")}, {'c', command("iris-close")}}},
      {"[, ]",
       "speed down, speed up (by 10, 0 to 100)",
       {{'[', job(KeyJob::SPEED_DOWN)}, {']', job(KeyJob::SPEED_UP)}}},
      {"0-9", "go to preset 0 to 9", preset_keys()},
      {"s 0-9", "store the current position as preset 0 to 9", {{'s', job(KeyJob::STORE_PRESET)}}},
      {"a", "camera address: type 1 to 100, then Enter", {{'a', job(KeyJob::ADDRESS)}}},
      {"p", "ask the dome where it is (pan, tilt, zoom)", {{'p', command("position")}}},
      {"?", "this list", {{'?', job(KeyJob::HELP)}}},
      {"Ctrl-Z", "stop every camera and suspend ptzctl (fg goes on)", {}},
      {"q",
       "quit, whatever is open (what still runs is stopped)",
       {{'q', job(KeyJob::QUIT)}, {'Q', job(KeyJob::QUIT)}}},
  };
  return table;
}

}  // namespace

std::vector<std::string> key_help_lines() {
  std::vector<std::string> lines;
  for (const auto& row : key_table()) {
    std::string keys(row.keys);
    // Widens to 20 characters so the descriptions line up; a longer key text would be kept whole
    // and push its own description right.
    keys.resize(std::max<std::size_t>(keys.size(), 20), ' ');
    lines.push_back("  " + keys + "  " + std::string(row.what));
  }
  return lines;
}

// A plain search through the rows is enough for one lookup per key press. The action comes back as
// a copy, and its command still points at the table's literal.
std::optional<KeyAction> key_action(int key) {
  for (const auto& row : key_table()) {
    for (const auto& binding : row.bindings) {
      if (binding.key == key) {
        return binding.action;
      }
    }
  }
  return std::nullopt;
}

// Goes from the specific to the general: function keys, fixed names, control characters, printable
// characters, then names from ncurses. The order matters, because several fixed names are control
// codes too: '\r' is 13 and would come out as "Ctrl-M" if the control test ran first.
std::string key_name(int key) {
  if (key >= KEY_F0 && key <= KEY_F(63)) {
    std::string name = "F";  // not "F" + ...: see cli::option_name
    name += std::to_string(key - KEY_F0);
    return name;
  }
  static const std::array<std::pair<int, std::string_view>, 14> PLAIN{{
      {KEY_BACKSPACE, "Backspace"},
      {DELETE, "Backspace"},
      {'\b', "Backspace"},
      {KEY_DC, "Delete"},
      {KEY_IC, "Insert"},
      {KEY_ENTER, "Enter"},
      {'\r', "Enter"},
      {'\n', "Enter"},
      {'\t', "Tab"},
      {KEY_BTAB, "Shift-Tab"},
      {ESC, "Esc"},
      {KEY_SR, "Shift-Up"},
      {KEY_SF, "Shift-Down"},
      {KEY_B2, "the keypad's 5"},
  }};
  for (const auto& [code, person] : PLAIN) {
    if (key == code) {
      return std::string(person);
    }
  }
  if (key > 0 && key < ' ') {
    // Control codes count from Ctrl-A at 1, so code 3 gives 'A' + 3 - 1 = 'C', "Ctrl-C". Zero is
    // left out, since it would give the character before 'A'.
    return "Ctrl-" + std::string(1, static_cast<char>('A' + key - 1));
  }
  if (key >= ' ' && key < DELETE) {
    // Quoted so that a space or a punctuation mark can be seen in a message: x becomes 'x'.
    return {'\'', static_cast<char>(key), '\''};
  }
  // keyname may return null, which becomes an empty name that matches none of the lists below.
  const char* curses_name = keyname(key);
  const std::string name = curses_name != nullptr ? curses_name : "";
  static const std::array<std::pair<std::string_view, std::string_view>, 4> SHIFTED{{
      {"KEY_SLEFT", "Shift-Left"},
      {"KEY_SRIGHT", "Shift-Right"},
      {"KEY_SHOME", "Shift-Home"},
      {"KEY_SEND", "Shift-End"},
  }};
  for (const auto& [curses, person] : SHIFTED) {
    if (name == curses) {
      return std::string(person);
    }
  }
  // The terminal's description names keys with modifiers "kRIT5" and the
  // like: the digit is 1 + the modifiers (1 Shift, 2 Alt, 4 Ctrl).
  static const std::array<std::pair<std::string_view, std::string_view>, 10> BASES{{
      {"kUP", "Up"},
      {"kDN", "Down"},
      {"kLFT", "Left"},
      {"kRIT", "Right"},
      {"kHOM", "Home"},
      {"kEND", "End"},
      {"kNXT", "PgDn"},
      {"kPRV", "PgUp"},
      {"kIC", "Insert"},
      {"kDC", "Delete"},
  }};
  for (const auto& [base, person] : BASES) {
    // One digit from 2 to 8 must follow the base directly, giving modifiers 1 to 7. "kLFT2" gives
    // 1, "Shift-Left"; "kEND7" gives 6 = 4 + 2, "Ctrl-Alt-End".
    if (name.size() == base.size() + 1 && name.starts_with(base) && name.back() >= '2' &&
        name.back() <= '8') {
      const int modifiers = name.back() - '1';
      std::string text;
      text += (modifiers & 4) != 0 ? "Ctrl-" : "";
      text += (modifiers & 2) != 0 ? "Alt-" : "";
      text += (modifiers & 1) != 0 ? "Shift-" : "";
      return text + std::string(person);
    }
  }
  // A name ncurses knows but the lists do not is dropped for the number, so terminal names such as
  // "kRIT5" do not reach the person.
  return "the key with code " + std::to_string(key);
}

#endif

// Shared by both builds: the last line ends in a newline too, and without curses the text is
// empty.
std::string key_help() {
  std::string text;
  for (const auto& line : key_help_lines()) {
    text += line + "\n";
  }
  return text;
}

}  // namespace ptzctl
