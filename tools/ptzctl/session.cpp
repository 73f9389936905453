#include "ptzctl/session.hpp"

#include <algorithm>
#include <cstring>

#include "line/lost.hpp"

namespace ptzctl {
namespace {

constexpr int USEC_PER_MSEC = 1000;
// A wait sleeps in slices this long, so a signal ends it soon.
constexpr int WAIT_SLICE_MS = 50;

}  // namespace

std::string Running::words() const {
  std::string text;
  for (const std::string* part : {&movement, &zoom, &focus, &iris}) {
    if (!part->empty()) {
      text += (text.empty() ? "" : " and ") + *part;
    }
  }
  return text;
}

int Session::judged(const vazedada::host::Result<int>& done) {
  if (done) {
    last_error_.clear();
    return done.value();
  }
  last_error_ = done.error().message;
  // A refusal leaves no reason in errno; a write that failed does, and
  // the line room says which reasons mean the port is gone.
  if (line::is_lost(done.error().error_number) && !line_lost_) {
    line_lost_ = std::strerror(done.error().error_number);
  }
  return done.error().result;
}

bool Session::use(int address) {
  if (line_ == nullptr) {
    last_error_ = "no port open (--port)";
    return false;
  }
  const bool loaded = line_->find(address) != nullptr;
  auto camera = line_->camera(address);
  if (!camera) {
    last_error_ = camera.error().message;
    return false;
  }
  camera_ = camera.value();
  if (!loaded && first_speed) {
    if (call(&EntryPoints::set_speed, *first_speed) < 0) {
      return false;
    }
  }
  last_error_.clear();
  return true;
}

bool Session::wait(int ms) {
  int waited = 0;
  while (waited < ms) {
    if (interrupted && interrupted()) {
      return false;
    }
    if (between_slices) {
      between_slices();
    }
    const int slice = std::min(WAIT_SLICE_MS, ms - waited);
    messages_.around([&] {
      module().delay_usec(slice * USEC_PER_MSEC);
      return 0;
    });
    waited += slice;
  }
  return !(interrupted && interrupted());
}

bool Session::forget_recorded() {
  CameraNotes& camera = notes();
  bool ok = true;
  if (camera.movement.any()) {
    ok = call(&EntryPoints::set_move_stop) >= 0 && ok;
    camera.movement = {};
  }
  if (camera.zoom.any()) {
    ok = call(&EntryPoints::set_control_stop) >= 0 && ok;
    camera.zoom = {};
  }
  return ok;
}

Outcome Session::run(const Call& call) {
  const CommandEntry& entry = *call.entry;
  const Effect effect = entry.effect;
  // Focus, iris, preset, tour and scan frames carry no pan, tilt or zoom
  // bits, so the camera ends its movement and zoom; the module would still
  // put them into its next movement or zoom frame and start them again.
  if (camera_ != nullptr &&
      (effect == Effect::FOCUSES || effect == Effect::IRIS || effect == Effect::TAKES_OVER ||
       effect == Effect::TOUR) &&
      !forget_recorded()) {
    return Outcome{true, -1, false, "refused or failed: " + last_error()};
  }
  Outcome outcome = entry.run(*this, call.args);
  if (entry.effect == Effect::TOUR && camera_ != nullptr) {
    // The module records the tour whether or not its frame went out.
    notes().tour = true;
  }
  if (outcome.ok && camera_ != nullptr) {
    note(entry);
  }
  return outcome;
}

void Session::note(const CommandEntry& entry) {
  CameraNotes& camera = notes();
  const std::string what(entry.help);
  switch (entry.effect) {
    case Effect::MOVES:
      camera.movement = {entry.request, what};
      camera.running = Running{what, camera.zoom.words, "", ""};
      break;
    case Effect::ZOOMS:
      camera.zoom = {entry.request, what};
      camera.running = Running{camera.movement.words, what, "", ""};
      break;
    case Effect::FOCUSES:
      camera.running = Running{"", "", what, ""};
      break;
    case Effect::IRIS:
      camera.running = Running{"", "", "", what};
      break;
    case Effect::TAKES_OVER:
    case Effect::TOUR:
      camera.running = Running{};
      break;
    case Effect::TOUR_STOP:
      camera.tour = false;
      break;
    case Effect::NONE:
    case Effect::STOPS:
    case Effect::QUIT:
      break;
  }
}

Outcome Session::stop() {
  if (camera_ == nullptr) {
    return expect(-1, 0, "", "no camera bound");
  }
  CameraNotes& camera = notes();
  // The stop-all keeps the recorded zoom for the next movement frame; the
  // zoom stop goes first, since its frame would end a tour the stop-all
  // starts again.
  const bool had_zoom = camera.zoom.any();
  if (had_zoom) {
    if (call(&EntryPoints::set_control_stop) < 0) {
      return expect(-1, 0, "", "the zoom stop: " + last_error());
    }
    camera.zoom = {};
  }
  Outcome outcome = expect(call(&EntryPoints::set_move, PTZ_STOP), 0,
                           had_zoom ? "sent: stop, after a zoom stop" : "sent: stop",
                           "no link bound, or the write failed");
  if (outcome.ok) {
    camera.movement = {};
    camera.running = Running{};
    if (camera.tour) {
      outcome.meaning += " (the module starts its tour again)";
    }
  }
  return outcome;
}

namespace {

// A stop of a movement or zoom the module has not recorded: it sends
// nothing and reports -1, which is no failure of the camera.
Outcome nothing_to_stop(const char* what) {
  return Outcome{false, 0, true, std::string("note: no ") + what + " running, nothing sent"};
}

}  // namespace

Outcome Session::move_stop() {
  if (camera_ == nullptr) {
    return expect(-1, 0, "", "no camera bound");
  }
  CameraNotes& camera = notes();
  const int result = call(&EntryPoints::set_move_stop);
  if (result == -1 && !line_lost_ && !camera.movement.any()) {
    return nothing_to_stop("movement");
  }
  Outcome outcome = expect(result, 0, "sent: movement stop", "the write failed");
  if (!outcome.ok) {
    return outcome;
  }
  camera.movement = {};
  // Its frame halts the zoom too on the camera: the zoom the module keeps
  // recorded goes out again on its own.
  camera.running = Running{};
  if (camera.zoom.any()) {
    if (call(&EntryPoints::set_control, camera.zoom.request) != 0) {
      return expect(-1, 0, "",
                    "the movement stopped, but the zoom could not go on: " + last_error());
    }
    camera.running.zoom = camera.zoom.words;
    outcome.meaning += ", then " + camera.zoom.words + " again";
  }
  return outcome;
}

Outcome Session::zoom_stop() {
  if (camera_ == nullptr) {
    return expect(-1, 0, "", "no camera bound");
  }
  CameraNotes& camera = notes();
  const int result = call(&EntryPoints::set_control_stop);
  if (result == -1 && !line_lost_ && !camera.zoom.any()) {
    return nothing_to_stop("zoom");
  }
  Outcome outcome = expect(result, 0, "sent: zoom stop", "the write failed");
  if (!outcome.ok) {
    return outcome;
  }
  camera.zoom = {};
  // Likewise: the movement goes on with a frame of its own.
  camera.running = Running{};
  if (camera.movement.any()) {
    const int request = camera.movement.request;
    if (call(&EntryPoints::set_move, request) != move_success(request)) {
      return expect(-1, 0, "",
                    "the zoom stopped, but the movement could not go on: " + last_error());
    }
    camera.running.movement = camera.movement.words;
    outcome.meaning += ", then " + camera.movement.words + " again";
  }
  return outcome;
}

std::map<int, Running> Session::running() const {
  std::map<int, Running> still;
  for (const auto& [address, notes] : notes_) {
    if (notes.running.any()) {
      still.emplace(address, notes.running);
    }
  }
  return still;
}

std::vector<ExitStop> Session::stop_running(bool going_on) {
  std::vector<ExitStop> stops;
  if (line_ == nullptr) {
    return stops;
  }
  vazedada::host::Camera* const in_hand = camera_;
  std::vector<int> order;
  for (const auto& [address, notes] : notes_) {
    if (notes.running.any() && address != this->address()) {
      order.push_back(address);
    }
  }
  // The camera in hand last: the one a person watches.
  if (in_hand != nullptr && notes_[in_hand->address()].running.any()) {
    order.push_back(in_hand->address());
  }
  for (const int address : order) {
    // Each camera's own copy sends its stop: no other camera's recorded
    // state goes into the frame.
    camera_ = line_->find(address);
    CameraNotes& camera = notes_[address];
    ExitStop done{address, camera.running.words(), false, camera.tour};
    if (camera_ != nullptr) {
      // Where ptzctl goes on afterwards, the recorded zoom goes too, as
      // the stop command does it.
      done.ok = going_on ? stop().ok : call(&EntryPoints::set_move, PTZ_STOP) == 0;
    }
    if (done.ok) {
      camera.running = Running{};
      camera.movement = {};
    }
    stops.push_back(done);
  }
  camera_ = in_hand;
  return stops;
}

std::string exit_stop_line(const ExitStop& stop, const std::string& when) {
  const std::string camera = "camera " + std::to_string(stop.address) + "'s ";
  if (!stop.ok) {
    return "ptzctl: could not stop " + camera + stop.what + " " + when + ": the stop was not sent";
  }
  return "ptzctl: stopped " + camera + stop.what + " " + when +
         (stop.tour ? "; its tour runs on (the module's stop starts it again; tour-stop ends it)"
                    : "");
}

}  // namespace ptzctl
