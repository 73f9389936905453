// Runs ptzctl's commands from its command line, a script or standard
// input, printing each result; ends the run at the first command that
// fails (but at a prompt), a line that goes away, output that is lost,
// quit, or a signal.
#pragma once

#include <string>
#include <vector>

#include "ptzctl/commands.hpp"
#include "ptzctl/line_input.hpp"
#include "ptzctl/session.hpp"
#include "ptzctl/simulation.hpp"

namespace ptzctl {

class Runner {
 public:
  Runner(Session& session, Simulation* simulation, std::vector<int> cameras)
      : session_(session), simulation_(simulation), cameras_(std::move(cameras)) {}

  // Runs `call` on every camera chosen, in turn; "address N" chooses
  // camera N alone.
  void run(const Call& call);
  // Runs `call` on the current camera only and prints its result after
  // `tag` (" (camera 2)").
  void run_one(const Call& call, const std::string& tag);
  // Runs calls until the list ends or the run does.
  void run_all(const std::vector<Call>& calls);
  // Reads lines as they come and runs each. At a prompt a bad or failed
  // line is reported and the next one read; from a pipe or file it ends
  // the run, as in a script.
  void run_lines(LineInput& input);

  // Ctrl-Z: stops every camera still moving, says so, and suspends
  // ptzctl; returns once it is continued.
  void suspend();

  // The run has ended: quit, a failure, a lost line or output, a signal.
  [[nodiscard]] bool ended() const;
  [[nodiscard]] bool failed() const { return failed_; }
  // Every failure was a dome that did not answer.
  [[nodiscard]] bool only_unanswered() const { return unanswered_ && !other_failure_; }
  void set_failed() { failed_ = other_failure_ = true; }
  // errno of the first write to standard output that failed, or 0.
  [[nodiscard]] int output_error() const { return output_error_; }
  // Writes `text` on standard output at once; false (with output_error())
  // when it is lost, and from then on.
  bool emit(const std::string& text);

 private:
  void print(const Call& call, const std::string& tag, const Outcome& outcome);

  Session& session_;
  Simulation* simulation_;
  std::vector<int> cameras_;
  bool failed_ = false;
  bool unanswered_ = false;
  bool other_failure_ = false;
  bool quit_ = false;
  // Whether a failed command ends the run: not at a prompt.
  bool end_on_failure_ = true;
  int output_error_ = 0;
  bool line_reported_ = false;
};

// Stops what is still running and says so on standard error; false when a
// stop could not be sent.
bool stop_on_exit(Session& session);

}  // namespace ptzctl
