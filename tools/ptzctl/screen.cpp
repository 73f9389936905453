/*
 * Turns keys into session commands and draws the screen from what they leave behind. on_key looks
 * up a key's action and, through run, hands a command to the session; the outcome stays in last_,
 * frames_, hint_ and status_ until draw shows it. pending_ and showing_help_ change how the next
 * key is read, so the order of the tests in on_key matters. Curses must be running before keys are
 * taken or anything is drawn.
 */
#include "ptzctl/screen.hpp"

#include <curses.h>

#include <algorithm>
#include <utility>

#include "ptzctl/keys.hpp"

namespace ptzctl {
namespace {

constexpr int POLL_MS = 100;     // how often the simulated camera is redrawn
constexpr int SEQUENCE_MS = 30;  // the rest of an escape sequence comes within this
constexpr int SPEED_STEP = 10;
constexpr int MAX_SPEED = 100;
// The module's speed before any is set (its code 6 is the 0-10 band).
constexpr int DEFAULT_SPEED = 10;
constexpr int ESC = 27;
constexpr int DELETE = 127;
constexpr int MAX_FRAMES_SHOWN = 3;

// Writes one line, cut at the screen's width, and moves `row` on. Below the last row nothing is
// written but `row` still counts, so callers need not check the height.
void put_line(int& row, const std::string& text, attr_t attributes = A_NORMAL) {
  if (row < LINES) {
    attron(attributes);
    mvaddnstr(row, 0, text.c_str(), COLS);
    attroff(attributes);
  }
  ++row;
}

}  // namespace

// An empty `speed` means none was set: the title says so, and change_speed counts from
// DEFAULT_SPEED.
Screen::Screen(Session& session, Simulation* simulation, std::string line_name,
               std::optional<int> speed)
    : session_(session), simulation_(simulation), line_name_(std::move(line_name)), speed_(speed) {}

bool Screen::on_key(int key) {
  // Handled before all else, so resizing the window neither closes the help nor cancels a
  // half-typed address.
  if (key == KEY_RESIZE) {
    clear();
    return true;
  }
  const std::optional<KeyAction> action = key_action(key);
  // Space and q do what they say whatever is open: a camera must never
  // keep moving because a help screen or a half-typed number was showing.
  const bool overrides = action && (action->command == "stop" || action->job == KeyJob::QUIT);
  // The key that closes the help is used up by that, except Space and q, which go on to do their
  // work below.
  if (showing_help_) {
    showing_help_ = false;
    clear();
    if (!overrides) {
      return true;
    }
  }
  // While something is being typed, digits belong to it: 5 is then a preset to store or part of an
  // address, not "go to preset 5".
  if (pending_ != Pending::NONE) {
    if (!overrides) {
      take_pending(key);
      return true;
    }
    pending_ = Pending::NONE;
  }
  hint_.clear();
  // Tested only after the pending input, where Esc means cancel.
  if (key == ESC) {
    swallow_sequence();
    return true;
  }
  if (!action) {
    hint_ = key_name(key) + " does nothing here (? lists the keys)";
    return true;
  }
  switch (action->job) {
    case KeyJob::COMMAND:
      run(action->command, action->argument);
      break;
    case KeyJob::SPEED_DOWN:
    case KeyJob::SPEED_UP:
      change_speed(action->job == KeyJob::SPEED_UP);
      break;
    case KeyJob::STORE_PRESET:
      pending_ = Pending::STORE_PRESET;
      hint_ = "store as preset: press 0 to 9 (any other key cancels)";
      break;
    case KeyJob::ADDRESS:
      pending_ = Pending::ADDRESS;
      typed_.clear();
      hint_ = address_prompt();
      break;
    case KeyJob::HELP:
      showing_help_ = true;
      clear();
      break;
    case KeyJob::QUIT:
      return false;
  }
  return true;
}

// Runs one command as if typed; a negative `argument` means none, as 0 is a real value.
// run("speed", 40) gets the text "speed 40". The name must be in the command table, because
// Session::run uses the entry unchecked.
bool Screen::run(std::string_view command, int argument) {
  Call call{find_command(command), {}, std::string(command)};
  if (argument >= 0) {
    call.args.push_back(argument);
    call.text += ' ';  // not " " + ...: see cli::option_name
    call.text += std::to_string(argument);
  }
  // Cleared before the call and not after it, so a module message set meanwhile is kept.
  status_.clear();
  const Outcome outcome = session_.run(call);
  // Emptied even without a simulation, so frames of an earlier command never stand under this one.
  frames_.clear();
  if (simulation_ != nullptr && session_.fd() >= 0) {
    frames_ = simulation_->collect(session_.fd());
  }
  last_ = call.text + (outcome.has_result ? " -> " + std::to_string(outcome.result) : "") + "  " +
          outcome.meaning;
  if (!outcome.ok) {
    last_ += "  (refused or failed)";
  }
  return outcome.ok;
}

void Screen::sent_by_itself(const std::string& what) {
  frames_.clear();
  if (simulation_ != nullptr && session_.fd() >= 0) {
    frames_ = simulation_->collect(session_.fd());
  }
  last_ = what;
}

void Screen::change_speed(bool up) {
  const int now = speed_.value_or(DEFAULT_SPEED);
  // Steps stay within 0 to 100: from 95 up gives 100, from 5 down gives 0. With no speed set, the
  // first step up gives 10 + 10 = 20.
  const int next = up ? std::min(MAX_SPEED, now + SPEED_STEP) : std::max(0, now - SPEED_STEP);
  // A refused speed changes nothing here, so the title and the next step still go by the last one
  // accepted.
  if (run("speed", next)) {
    speed_ = next;
    // The keyboard's speed is the line's: a camera chosen later starts at
    // it too.
    session_.first_speed = next;
  }
}

std::string Screen::address_prompt() const {
  return "camera address, 1 to 100 (Enter binds, Esc cancels): " + typed_;
}

// Takes a key for the input in progress. A preset is settled by a single key; an address collects
// digits until Enter or Esc, and any other key leaves it open.
void Screen::take_pending(int key) {
  if (pending_ == Pending::STORE_PRESET) {
    pending_ = Pending::NONE;
    hint_.clear();
    if (key >= '0' && key <= '9') {
      run("preset-set", key - '0');
    } else {
      if (key == ESC) {
        swallow_sequence();
      }
      // Set after swallow_sequence, which may put a hint of its own there.
      hint_ = "preset not stored";
    }
    return;
  }
  // The address, digit by digit.
  if (key >= '0' && key <= '9' && typed_.size() < 3) {
    // Three digits are enough for 100 and keep std::stoi below 1000, far from overflow; a fourth
    // is ignored and the prompt stays.
    typed_ += static_cast<char>(key);
  } else if ((key == KEY_BACKSPACE || key == DELETE || key == '\b') && !typed_.empty()) {
    typed_.pop_back();
  } else if (key == '\r' || key == '\n' || key == KEY_ENTER) {
    // Enter ends the input whatever was typed: with no digits the address stays, and one out of
    // range, such as 0 or 101, only leaves a hint.
    pending_ = Pending::NONE;
    hint_.clear();
    if (!typed_.empty()) {
      const int address = std::stoi(typed_);
      if (address < 1 || address > 100) {
        hint_ = "no camera " + typed_ + ": addresses are 1 to 100";
      } else {
        run("address", address);
      }
    }
    return;
  } else if (key == ESC) {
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
void Screen::swallow_sequence() {
  // getch now gives up after 30 ms and returns ERR, which is how a lone Esc is told from the start
  // of a sequence.
  timeout(SEQUENCE_MS);
  const int second = getch();
  if (second == '[') {
    // Reads up to the final byte, 0x40 to 0x7E. For Esc [ 1 ; 5 C, the bytes 1, ; and 5 lie below
    // 0x40 and C (0x43) ends it; a pause ends it too.
    for (int c = getch(); c != ERR; c = getch()) {
      if (c >= 0x40 && c <= 0x7E) {
        break;  // the final byte
      }
    }
  } else if (second == 'O') {
    // This form has one more character after the O.
    static_cast<void>(getch());
  }
  // Puts back the usual wait, or later reads of the keyboard would go on timing out after 30 ms.
  timeout(POLL_MS);
  if (second != ERR) {
    hint_ = "that key does nothing here (? lists the keys)";
  }
}

void Screen::draw() {
  // erase only blanks curses' own copy, so refresh sends just the differences; clear would repaint
  // the whole terminal at each draw.
  erase();
  if (showing_help_) {
    draw_help();
  } else {
    draw_main();
  }
  refresh();
}

void Screen::draw_main() {
  int row = 0;
  const std::string title =
      "ptzctl: camera " + std::to_string(session_.address()) + " on " + line_name_ +
      (simulation_ != nullptr ? " (simulated camera)" : "") + ", speed " +
      (speed_ ? std::to_string(*speed_) : std::string("as the module starts"));
  put_line(row, title, A_BOLD);
  std::string others;
  // Cameras left moving when another was chosen stay in view here; the one in hand is left out, as
  // the title names it.
  for (const auto& [address, running] : session_.running()) {
    if (address != session_.address()) {
      others += (others.empty() ? "" : ", ") + std::string("camera ") + std::to_string(address) +
                " (" + running.words() + ")";
    }
  }
  if (!others.empty()) {
    put_line(row, "also moving: " + others);
  }
  put_line(row, "keys: arrows move, Space stop, + / - zoom, 0-9 go to preset, ? all keys, q quit");
  ++row;
  put_line(row, "last: " + (last_.empty() ? std::string("(none yet)") : last_));
  // Frames past the third are not shown.
  for (std::size_t i = 0; i < frames_.size() && i < MAX_FRAMES_SHOWN; ++i) {
    put_line(row, "  line: " + frames_[i]);
  }
  if (!hint_.empty()) {
    put_line(row, "hint: " + hint_, A_REVERSE);
  }
  if (!status_.empty()) {
    put_line(row, status_, A_REVERSE);
  }
  if (const auto& lost = session_.line_lost(); lost) {
    put_line(row, "the line went away (" + *lost + "): nothing more reaches the camera; q quits",
             A_REVERSE);
  }
  if (simulation_ == nullptr) {
    return;
  }
  ++row;
  for (const auto& camera : simulation_->camera_lines()) {
    put_line(row, camera);
  }
  ++row;
  // Null when the simulation has no camera at this address; the picture is then left out.
  if (const auto* camera = simulation_->camera(session_.address()); camera != nullptr) {
    for (const auto& picture_line : camera_picture(camera->position)) {
      put_line(row, "  " + picture_line);
    }
  }
}

// Static, since it shows only the key table; on_key sees to leaving it.
void Screen::draw_help() {
  int row = 0;
  put_line(row, "ptzctl keys (Space stops, q quits, any other key returns)", A_BOLD);
  ++row;
  for (const auto& key : key_help_lines()) {
    put_line(row, key);
  }
}

}  // namespace ptzctl
