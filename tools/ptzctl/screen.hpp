// The keyboard mode's screen: what each key does to the session, and the
// picture of it: the camera in hand, the last command and its frames, a
// status line for hints and the module's own messages, and the simulated
// camera when there is one. Needs ncurses running (interactive.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ptzctl/session.hpp"
#include "ptzctl/simulation.hpp"

namespace ptzctl {

class Screen {
 public:
  Screen(Session& session, Simulation* simulation, std::string line_name, std::optional<int> speed);

  // Takes one key; false when it asks to quit.
  bool on_key(int key);
  // After frames ptzctl sent by itself (the stops before a suspension):
  // `what` as the last command, with what the camera saw of them.
  void sent_by_itself(const std::string& what);
  // A line the module printed, for the status line.
  void module_message(const std::string& text) { status_ = "module: " + text; }
  void draw();

 private:
  bool run(std::string_view command, int argument);
  void change_speed(bool up);
  void take_pending(int key);
  [[nodiscard]] std::string address_prompt() const;
  void swallow_sequence();
  void draw_main();
  static void draw_help();

  // What the person is part way through typing.
  enum class Pending { NONE, STORE_PRESET, ADDRESS };

  Session& session_;
  Simulation* simulation_;
  std::string line_name_;
  std::optional<int> speed_;
  std::string last_;
  std::vector<std::string> frames_;
  std::string hint_;
  std::string status_;
  Pending pending_ = Pending::NONE;
  std::string typed_;
  bool showing_help_ = false;
};

}  // namespace ptzctl
