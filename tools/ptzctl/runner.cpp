/*
 * Carries parsed calls through the session, prints what came of them, and keeps the flags that
 * decide whether the run goes on. A line goes from run_lines to run_all, then to run, which picks
 * the cameras, and to run_one, which executes and prints. ended() is asked before each call and
 * each camera, so a failure, quit, signal or lost line takes effect between commands. Results go
 * out through emit, which remembers the first write that failed.
 */
#include "ptzctl/runner.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "ptzctl/signals.hpp"

namespace ptzctl {
namespace {

// One line of a ParseError: its first (the rest lists the commands).
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// False for commands that are not about one camera. A new one of that kind must be named here:
// with cameras 1, 2 and 3 chosen, "wait" would otherwise wait three times.
bool per_camera(const Call& call) {
  const std::string_view name = call.entry->name;
  return name != "address" && name != "wait" && name != "info" && name != "help" &&
         name != "quit" && name != "bus-scan";
}

}  // namespace

bool Runner::ended() const {
  return quit_ || output_error_ != 0 || session_.line_lost() || stop_signal() != 0 ||
         (failed_ && end_on_failure_);
}

void Runner::run(const Call& call) {
  if (!per_camera(call) || cameras_.size() < 2) {
    run_one(call, "");
    // Compares with the session's address after the call, so an address that was refused leaves
    // the chosen cameras as they were.
    if (call.entry->name == "address" && session_.address() == call.args[0]) {
      cameras_ = {call.args[0]};
    }
    return;
  }
  for (const int address : cameras_) {
    // In a script a failure on camera 1 leaves cameras 2 and 3 without the command; at a prompt
    // the loop goes on to them.
    if (ended()) {
      return;
    }
    // Makes the camera current before the call; the last one reached stays in hand after the loop.
    if (!session_.use(address)) {
      std::fprintf(stderr, "ptzctl: %s\n", session_.last_error().c_str());
      set_failed();
      continue;
    }
    run_one(call, " (camera " + std::to_string(address) + ")");
  }
}

void Runner::run_one(const Call& call, const std::string& tag) {
  const Outcome outcome = session_.run(call);
  if (call.entry->effect == Effect::QUIT) {
    quit_ = true;
  }
  if (!outcome.ok) {
    failed_ = true;
    (outcome.unanswered ? unanswered_ : other_failure_) = true;
  }
  print(call, tag, outcome);
  // Comes after print, so the command's own result is read first. line_reported_ keeps the message
  // to one, though the line stays lost.
  if (const auto& lost = session_.line_lost(); lost && !line_reported_) {
    line_reported_ = true;
    std::fflush(stdout);
    std::fprintf(stderr, "ptzctl: the line went away (%s)\n", lost->c_str());
  }
}

void Runner::print(const Call& call, const std::string& tag, const Outcome& outcome) {
  if (output_error_ != 0) {
    return;
  }
  std::string head = "  " + call.text + tag;
  // Pads to 20 columns so the results line up; a longer head is kept whole, as resize would
  // otherwise cut it.
  head.resize(std::max<std::size_t>(head.size(), 20), ' ');
  std::string text;
  if (outcome.has_result) {
    std::array<char, 8> result{};
    std::snprintf(result.data(), result.size(), "%2d", outcome.result);
    text = head + " -> " + result.data() + "  " + outcome.meaning +
           (outcome.ok ? "" : "  [FAILED]") + "\n";
  } else if (outcome.meaning.find('\n') != std::string::npos) {
    std::string indented = "      " + outcome.meaning;
    // Looks on from at + 1, past the line break just handled; from `at` itself it would find the
    // same one for ever. "a\nb" ends with six spaces before both a and b.
    for (auto at = indented.find('\n'); at != std::string::npos; at = indented.find('\n', at + 1)) {
      indented.insert(at + 1, "      ");
    }
    text = head + "\n" + indented + "\n";
  } else {
    text = head + "        " + outcome.meaning + "\n";
  }
  if (simulation_ != nullptr && session_.fd() >= 0) {
    for (const auto& line : simulation_->collect(session_.fd())) {
      text += "      camera |" + line + "\n";
    }
    // Simulated time moves on here only after a wait, and the camera's state is shown after that
    // tick.
    if (call.entry->name == "wait") {
      simulation_->tick();
      for (const auto& camera : simulation_->camera_lines()) {
        text += "      camera |          " + camera + "\n";
      }
    }
  }
  static_cast<void>(emit(text));
}

bool Runner::emit(const std::string& text) {
  if (output_error_ != 0) {
    return false;
  }
  // Cleared so that an old errno is not taken for this write's; EIO stands in when the failure
  // sets none. Flushing at once ties a loss to the text that suffered it.
  errno = 0;
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    output_error_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

void Runner::run_all(const std::vector<Call>& calls) {
  for (const auto& call : calls) {
    // Before ended(), so a signal that came while ptzctl was suspended is seen before the next
    // call starts.
    suspend();
    if (ended()) {
      return;
    }
    run(call);
  }
}

void Runner::run_lines(LineInput& input) {
  end_on_failure_ = !input.is_terminal();
  // Ctrl-Z is also served while waiting for input and between the slices of a wait. Both hooks
  // hold `this`, so they must not be called once the Runner is gone.
  input.on_suspend = [this] { suspend(); };
  session_.between_slices = [this] { suspend(); };
  while (!ended()) {
    const std::optional<std::string> line = input.next();
    if (!line) {
      return;
    }
    // The whole line is parsed before run_all starts, so a line with a mistake in it runs none of
    // its commands.
    try {
      run_all(parse_line(*line));
    } catch (const ParseError& error) {
      std::fflush(stdout);
      if (input.is_terminal()) {
        std::fprintf(stderr, "ptzctl: %s (type help for the commands)\n",
                     first_line(error.what()).c_str());
      } else {
        std::fprintf(stderr, "ptzctl: %s:%d: %s\n", input.name().c_str(), input.line_number(),
                     first_line(error.what()).c_str());
      }
      set_failed();
    }
  }
}

void Runner::suspend() {
  if (!suspend_asked()) {
    return;
  }
  std::fflush(stdout);
  // The stops go out before suspend_now, since a suspended ptzctl could not send them and the
  // cameras would keep moving. Passing true also drops the recorded zoom, as the stop command
  // does.
  for (const auto& stop : session_.stop_running(true)) {
    std::fprintf(stderr, "%s\n", exit_stop_line(stop, "before suspending").c_str());
  }
  std::fflush(stderr);
  suspend_now();
}

bool stop_on_exit(Session& session) {
  bool ok = true;
  // Goes through the whole list even after a stop that failed, so each camera gets its message.
  for (const auto& stop : session.stop_running()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", exit_stop_line(stop).c_str());
    ok = ok && stop.ok;
  }
  return ok;
}

}  // namespace ptzctl
