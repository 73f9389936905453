/*
 * Runs a full-screen keyboard mode on ncurses, or stubs that report it absent when built without.
 * The loop in run_interactive reads a key with a short timeout, hands it to Screen::on_key, moves
 * the simulated camera on and redraws. A key becomes a command for the session, a change of the
 * screen's own state (help, a preset or address being typed), or a hint that it does nothing. The
 * Curses object must exist before the first draw and outlive the screen, since it sets up the
 * terminal and restores it.
 */
#include "interactive.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#ifdef PTZCTL_HAVE_CURSES
#include <curses.h>
#include <unistd.h>

#include <cstdlib>

#include "line/error.hpp"
#include "signals.hpp"
#endif

namespace ptzctl {
namespace {

struct KeyHelp {
  std::string_view keys;
  std::string_view what;
};

// These rows only describe: what a key does is decided in direct_key and Screen::on_key, so a
// change there needs its row changed here.
constexpr std::array EXPLAINED_KEYS{
    KeyHelp{"arrows", "tilt up and down, pan left and right"},
    KeyHelp{"Home PgUp End PgDn", "the diagonals: up-left, up-right, down-left, down-right"},
    KeyHelp{"space", "stop everything"},
    KeyHelp{"m, z", "end the movement only, end the zoom only"},
    KeyHelp{"+, -", "zoom tele, zoom wide"},
    KeyHelp{"n, f", "focus near, focus far"},
    KeyHelp{"o, c", "iris open, iris close"},
    KeyHelp{"[, ]", "speed down, speed up (by 10, 0 to 100)"},
    KeyHelp{"0-9", "go to preset 0 to 9"},
    KeyHelp{"s 0-9", "store the current position as preset 0 to 9"},
    KeyHelp{"a", "camera address: type 1 to 100, then Enter"},
    KeyHelp{"?", "this list"},
    KeyHelp{"q", "quit (a movement or zoom still running is stopped)"},
};

}  // namespace

std::vector<std::string> key_help_lines() {
  std::vector<std::string> lines;
  for (const auto& key : EXPLAINED_KEYS) {
    std::string keys(key.keys);
    // Pads short key texts and never cuts long ones. "Home PgUp End PgDn" has 18 characters and
    // gets two spaces, so with the indent and the gap its description starts at column 24, like
    // the others.
    keys.resize(std::max<std::size_t>(keys.size(), 20), ' ');
    lines.push_back("  " + keys + "  " + std::string(key.what));
  }
  return lines;
}

std::string key_help() {
  std::string text;
  for (const auto& line : key_help_lines()) {
    text += line + "\n";
  }
  return text;
}

#ifndef PTZCTL_HAVE_CURSES

bool have_terminal_support() { return false; }

// Returns at once without touching the session.
int run_interactive(Session& /*session*/, Simulation* /*simulation*/,
                    const std::string& /*line_name*/, std::optional<int> /*speed*/) {
  return 2;
}

#else

bool have_terminal_support() { return true; }

namespace {

constexpr int POLL_MS = 100;     // how often the simulated camera is redrawn
constexpr int SEQUENCE_MS = 30;  // the rest of an escape sequence comes within this
// How long ncurses itself waits after an Esc byte for the rest of a key it knows, before handing
// over a bare Esc.
constexpr int ESCAPE_DELAY_MS = 25;
constexpr int SPEED_STEP = 10;
constexpr int MAX_SPEED = 100;
// The module's speed before any is set (its code 6 is the 0-10 band).
constexpr int DEFAULT_SPEED = 10;
constexpr int ESC = 27;
constexpr int MAX_FRAMES_SHOWN = 3;

// True between a successful newterm and endwin. The destructor and the exit handler both go
// through it, so endwin runs once whichever comes first.
bool curses_active = false;

// Covers std::exit, which does not destroy automatic objects and so would skip ~Curses and leave
// the terminal in curses mode.
extern "C" void end_curses_at_exit() {
  if (curses_active) {
    endwin();
    curses_active = false;
  }
}

// The terminal in curses mode for the session's length: the alternate
// screen, keys decoded by the terminal's description, no echo; endwin()
// puts it back whichever way the session ends.
class Curses {
 public:
  Curses() {
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
      throw line::LineError("--interactive needs a terminal on standard input and output");
    }
    set_escdelay(ESCAPE_DELAY_MS);
    // Unlike initscr, which ends the program on an unknown terminal, newterm returns null, so the
    // failure can be thrown as an error. The flag is still false then and there is no screen to
    // end.
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) {
      throw line::LineError("--interactive: this terminal is not known (TERM)");
    }
    curses_active = true;
    // A static, so that the handler is registered once however many Curses objects are made.
    static const bool registered = std::atexit(end_curses_at_exit) == 0;
    static_cast<void>(registered);
    cbreak();  // Ctrl-C still interrupts; ptzctl then stops the camera
    noecho();
    // With nonl the Enter key arrives as '\r' instead of '\n'; take_pending accepts both.
    nonl();
    keypad(stdscr, TRUE);
    curs_set(0);
    // Makes getch return ERR after this long without a key, which is what lets run_interactive
    // move the simulated camera on.
    timeout(POLL_MS);
  }
  Curses(const Curses&) = delete;
  Curses& operator=(const Curses&) = delete;
  ~Curses() {
    // The terminal is restored first, while the screen that delscreen frees still exists.
    end_curses_at_exit();
    delscreen(screen_);
  }

 private:
  SCREEN* screen_ = nullptr;
};

// What a key asks for.
struct KeyCall {
  std::string_view command;  // "" for none
  int argument = -1;
};

// The keys that run one command straight away.
KeyCall direct_key(int key) {
  switch (key) {
    case KEY_UP:
      return {"up"};
    case KEY_DOWN:
      return {"down"};
    case KEY_LEFT:
      return {"left"};
    case KEY_RIGHT:
      return {"right"};
    case KEY_HOME:
      return {"up-left"};
    case KEY_PPAGE:
      return {"up-right"};
    case KEY_END:
      return {"down-left"};
    case KEY_NPAGE:
      return {"down-right"};
    case ' ':
      return {"stop"};
    case 'm':
      return {"move-stop"};
    case 'z':
      return {"zoom-stop"};
    case '+':
    case '=':
      return {"tele"};
    case '-':
    case '_':
      return {"wide"};
    case 'n':
      return {"focus-near"};
    case 'f':
      return {"focus-far"};
    case 'o':
      return {"iris-open"};
    case 'c':
      return {"iris-close"};
    default:
      break;
  }
  if (key >= '0' && key <= '9') {
    // The character's distance from '0' is the preset: '7' gives preset-go with argument 7.
    return {"preset-go", key - '0'};
  }
  return {};
}

// A key as a person calls it: "F5", "Ctrl-Right", "Shift-Up". The
// terminal's description names keys with modifiers "kRIT5" and the like: the
// digit is 1 + the modifiers (1 Shift, 2 Alt, 4 Ctrl).
std::string key_name(int key) {
  if (key >= KEY_F0 && key <= KEY_F(63)) {
    return "F" + std::to_string(key - KEY_F0);
  }
  const char* curses_name = keyname(key);
  const std::string name = curses_name != nullptr ? curses_name : "";
  static const std::array<std::pair<std::string_view, std::string_view>, 6> SHIFTED{{
      {"KEY_SR", "Shift-Up"},
      {"KEY_SF", "Shift-Down"},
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
    // The length test requires exactly one character after the base. "kRIT5" gives 5 - 1 = 4, so
    // "Ctrl-Right"; "kUP6" gives 5 = 4 + 1, so "Ctrl-Shift-Up".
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
  return name.empty() ? "key " + std::to_string(key) : "key " + name;
}

// What the person is part way through typing.
enum class Pending { NONE, STORE_PRESET, ADDRESS };

// Keeps what the person sees and is part way through typing, and turns keys into session commands.
// It holds the session by reference and the simulation by pointer and owns neither, so both must
// outlive it.
class Screen {
 public:
  Screen(Session& session, Simulation* simulation, std::string line_name, std::optional<int> speed)
      : session_(session),
        simulation_(simulation),
        line_name_(std::move(line_name)),
        speed_(speed) {}

  // Returns false when the key asks to quit.
  bool on_key(int key) {
    if (key == KEY_RESIZE) {
      // A resize is reported as a key but nobody pressed one, so the help or a half-typed address
      // stays. clear() makes the next refresh repaint the whole terminal.
      clear();
      return true;
    }
    if (showing_help_) {
      // The key that closes the help is used up, so leaving it with an arrow does not move the
      // camera; 'q' alone goes on to quit.
      showing_help_ = false;
      clear();
      if (key != 'q') {
        return true;
      }
    }
    // Comes before the command keys, so that a digit typed for an address or a preset to store
    // does not send the camera to that preset.
    if (pending_ != Pending::NONE) {
      take_pending(key);
      return true;
    }
    // A hint lasts until the next key. Clearing it only after the pending case leaves the prompts
    // in place while typing goes on.
    hint_.clear();
    if (key == ESC) {
      swallow_sequence();
      return true;
    }
    if (key == 'q' || key == 'Q') {
      return false;
    }
    if (const KeyCall call = direct_key(key); !call.command.empty()) {
      run(call.command, call.argument);
    } else if (key == '[' || key == ']') {
      // With no speed set, the step starts from the default: the first ']' asks for 20 and the
      // first '[' for 0. Near the ends the result is held, so 95 goes to 100.
      const int now = speed_.value_or(DEFAULT_SPEED);
      const int next =
          key == '[' ? std::max(0, now - SPEED_STEP) : std::min(MAX_SPEED, now + SPEED_STEP);
      // The new speed is kept only when the command succeeded, so a refused step leaves the title
      // and the next step at the old value.
      if (run("speed", next)) {
        speed_ = next;
        // The keyboard's speed is the line's: a camera chosen later starts
        // at it too.
        session_.first_speed = next;
      }
    } else if (key == 's') {
      pending_ = Pending::STORE_PRESET;
      hint_ = "store as preset: press 0 to 9 (any other key cancels)";
    } else if (key == 'a') {
      pending_ = Pending::ADDRESS;
      typed_.clear();
      hint_ = address_prompt();
    } else if (key == '?') {
      showing_help_ = true;
      clear();
    } else {
      unknown_key(key);
    }
    return true;
  }

  void draw() {
    // erase() blanks the window without forcing a full repaint, so refresh() sends just what
    // differs from the last drawing and frequent redraws do not flicker.
    erase();
    if (showing_help_) {
      draw_help();
    } else {
      draw_main();
    }
    refresh();
  }

 private:
  bool run(std::string_view command, int argument) {
    Call call{find_command(command), {}, std::string(command)};
    // A negative argument means none. run("preset-go", 5) passes one argument and shows "preset-go
    // 5", while run("up", -1) passes an empty list.
    if (argument >= 0) {
      call.args.push_back(argument);
      call.text += " " + std::to_string(argument);
    }
    const Outcome outcome = session_.run(call);
    // Frames belong to the latest command, so the old ones go even when nothing new can be
    // collected: no simulation, or a session without an open descriptor.
    frames_.clear();
    if (simulation_ != nullptr && session_.fd() >= 0) {
      frames_ = simulation_->collect(session_.fd());
    }
    last_ = call.text + " -> " + (outcome.has_result ? std::to_string(outcome.result) : "") + "  " +
            outcome.meaning;
    if (!outcome.ok) {
      last_ += "  (refused or failed)";
    }
    return outcome.ok;
  }

  [[nodiscard]] std::string address_prompt() const {
    return "camera address, 1 to 100 (Enter binds, Esc cancels): " + typed_;
  }

  void take_pending(int key) {
    if (pending_ == Pending::STORE_PRESET) {
      pending_ = Pending::NONE;
      hint_.clear();
      if (key >= '0' && key <= '9') {
        run("preset-set", key - '0');
      } else {
        if (key == ESC) {
          swallow_sequence();
        }
        hint_ = "preset not stored";
      }
      return;
    }
    // The address, digit by digit.
    if (key >= '0' && key <= '9' && typed_.size() < 3) {
      // Three digits are enough for 100 and keep std::stoi below from overflowing. A fourth digit
      // falls through and merely shows the prompt again.
      typed_ += static_cast<char>(key);
    } else if ((key == KEY_BACKSPACE || key == 127 || key == '\b') && !typed_.empty()) {
      typed_.pop_back();
    } else if (key == '\r' || key == '\n' || key == KEY_ENTER) {
      pending_ = Pending::NONE;
      hint_.clear();
      if (!typed_.empty()) {
        // Enter with nothing typed runs no command. The number is passed on unchecked, so 0 or 999
        // reaches the session too, and the "last" line shows the outcome.
        run("address", std::stoi(typed_));
      }
      return;
    } else if (key == ESC) {
      // Swallowing comes first because it may set a hint of its own, which "address unchanged"
      // then replaces.
      swallow_sequence();
      pending_ = Pending::NONE;
      hint_ = "address unchanged";
      return;
    }
    hint_ = address_prompt();
  }

  // After an escape: the rest of a sequence the terminal's description does
  // not know (Ctrl-Right, Shift-Up on many terminals) is read whole and
  // dropped, so none of its characters counts as a key.
  void swallow_sequence() {
    // The shorter timeout tells a lone Esc, with nothing after it, from a sequence. It must be set
    // back before returning, or the main loop would keep polling at this rate.
    timeout(SEQUENCE_MS);
    const int second = getch();
    if (second == '[') {
      // Parameters lie below 0x40 and the final byte from 0x40 to 0x7E. Ctrl-Right often comes as
      // Esc [ 1 ; 5 C: reading stops at 'C' (0x43), and '1' and '5' are not taken for presets.
      for (int c = getch(); c != ERR; c = getch()) {
        if (c >= 0x40 && c <= 0x7E) {
          break;  // the final byte
        }
      }
    } else if (second == 'O') {
      static_cast<void>(getch());
    }
    timeout(POLL_MS);
    if (second != ERR) {
      hint_ = "that key does nothing here (? lists the keys)";
    }
  }

  void unknown_key(int key) { hint_ = key_name(key) + " does nothing here (? lists the keys)"; }

  // Text is cut at the screen's width and rows below its last line are skipped. The row is counted
  // either way, so callers need not check the height.
  void line(int& row, const std::string& text, attr_t attributes = A_NORMAL) {
    if (row < LINES) {
      attron(attributes);
      mvaddnstr(row, 0, text.c_str(), COLS);
      attroff(attributes);
    }
    ++row;
  }

  void draw_main() {
    int row = 0;
    std::string title = "ptzctl: camera " + std::to_string(session_.address()) + " on " +
                        line_name_ + (simulation_ != nullptr ? " (simulated camera)" : "") +
                        ", speed " +
                        (speed_ ? std::to_string(*speed_) : std::string("as the module starts"));
    line(row, title, A_BOLD);
    std::string others;
    for (const auto& [address, running] : session_.running()) {
      // The bound camera is in the title already; this row names others left running after a
      // change of address.
      if (address != session_.address()) {
        others += (others.empty() ? "" : ", ") + std::string("camera ") + std::to_string(address) +
                  " (" + running.words() + ")";
      }
    }
    if (!others.empty()) {
      line(row, "also moving: " + others);
    }
    line(row, "keys: arrows move, space stop, + / - zoom, 0-9 go to preset, ? all keys, q quit");
    ++row;
    line(row, "last: " + (last_.empty() ? std::string("(none yet)") : last_));
    for (std::size_t i = 0; i < frames_.size() && i < MAX_FRAMES_SHOWN; ++i) {
      line(row, "  line: " + frames_[i]);
    }
    if (!hint_.empty()) {
      line(row, "hint: " + hint_, A_REVERSE);
    }
    if (simulation_ == nullptr) {
      return;
    }
    ++row;
    for (const auto& camera : simulation_->camera_lines()) {
      line(row, camera);
    }
    ++row;
    // The bound address may have no simulated camera, and then no picture is drawn.
    if (const auto* camera = simulation_->camera(session_.address()); camera != nullptr) {
      for (const auto& picture_line : camera_picture(camera->position)) {
        line(row, "  " + picture_line);
      }
    }
  }

  void draw_help() {
    int row = 0;
    line(row, "ptzctl keys (any key returns)", A_BOLD);
    ++row;
    for (const auto& key : key_help_lines()) {
      line(row, key);
    }
  }

  Session& session_;
  Simulation* simulation_;
  std::string line_name_;
  // Empty until a speed is known, which the title shows as "as the module starts".
  std::optional<int> speed_;
  std::string last_;
  std::vector<std::string> frames_;
  std::string hint_;
  Pending pending_ = Pending::NONE;
  std::string typed_;
  bool showing_help_ = false;
};

}  // namespace

int run_interactive(Session& session, Simulation* simulation, const std::string& line_name,
                    std::optional<int> speed) {
  // Declared before the screen, so it is destroyed last, and each return or exception below
  // restores the terminal.
  const Curses terminal;
  Screen screen(session, simulation, line_name, speed);
  screen.draw();
  for (;;) {
    const int key = getch();
    // Checked before the key is looked at: a signal can interrupt getch, which then returns ERR
    // and would otherwise pass for an idle moment.
    if (stop_signal() != 0) {
      return EXIT_FAILURE;  // main ends as the signal asked
    }
    if (key == ERR) {
      // Nothing typed: the simulated camera moves on by itself. A terminal
      // that has gone (a hang-up) reads as nothing at once, again and again.
      if (::isatty(STDIN_FILENO) == 0) {
        return EXIT_SUCCESS;
      }
      // Without a simulation nothing on the screen changes by itself, so idle polls draw nothing.
      if (simulation != nullptr) {
        simulation->tick();
        screen.draw();
      }
      continue;
    }
    if (!screen.on_key(key)) {
      return EXIT_SUCCESS;
    }
    if (simulation != nullptr) {
      // Ticks after a key as well, since a key held down can keep getch from timing out and the
      // simulated camera would stand still.
      simulation->tick();
    }
    screen.draw();
  }
}

#endif

}  // namespace ptzctl
