/*
 * Turns received bytes into timed, counted events and keeps a simulated camera per address up to
 * date. feed() runs the framer, which calls on_event() as it goes: a good frame is decoded,
 * applied to its camera and counted before the sink hears of it, and the rest goes to on_fault().
 * Damaged frames, and those cut by a sync byte, also mark places for the interleave finder, which
 * is fed second. Times come from now_, or from byte offsets once a line speed is set.
 */
#include "pelco/monitor.hpp"

namespace pelco {

std::uint64_t LineCounts::total_frames() const {
  std::uint64_t total = 0;
  for (const std::uint64_t count : frames) {
    total += count;
  }
  return total;
}

Monitor::Monitor(Sink sink)
    : sink_(std::move(sink)),
      framer_(FramerEvents{this}),
      finder_([this](const Interleaving& found) { on_interleaved(found); }) {}

void Monitor::feed(std::span<const std::uint8_t> bytes, double t) {
  // Set before the framer runs, because events raised inside it are stamped with this time.
  now_ = t;
  framer_.feed(bytes);
  // After the framer, which names the places to look at.
  finder_.feed(bytes);
}

void Monitor::on_interleaved(const Interleaving& found) {
  counts_.interleaved_frames = finder_.frames();
  if (interleaving_sink_) {
    const double t = seconds_per_byte_ > 0.0
                         ? static_cast<double>(found.offset + found.length) * seconds_per_byte_
                         : now_;
    interleaving_sink_(found, t);
  }
}

void Monitor::time_by_line_speed(unsigned baud) {
  // At 2400 baud a byte takes 10 / 2400 s, so a seven-byte frame at offset 0 is timed at 0.029 s.
  // A baud of 0 goes back to the caller's times.
  seconds_per_byte_ = baud == 0 ? 0.0 : 10.0 / static_cast<double>(baud);
}

void Monitor::quiet(double t) {
  now_ = t;
  framer_.end_noise();
  finder_.quiet();
}

void Monitor::finish(double t) {
  now_ = t;
  framer_.finish();
  finder_.quiet();
  bus_.advance(
      seconds_per_byte_ > 0.0 ? static_cast<double>(framer_.bytes_seen()) * seconds_per_byte_ : t);
}

void Monitor::advance(double t) {
  now_ = t;
  bus_.advance(t);
}

std::map<int, std::uint64_t> Monitor::frames() const {
  std::map<int, std::uint64_t> frames;
  for (std::size_t address = 0; address < counts_.frames.size(); ++address) {
    if (counts_.frames[address] != 0) {
      frames[static_cast<int>(address)] = counts_.frames[address];
    }
  }
  return frames;
}

// Inlined into the framer's loop: most of a busy line takes this path.
[[gnu::always_inline]] inline void Monitor::on_event(const FramerEvent& event) {
  const double t = seconds_per_byte_ > 0.0
                       ? static_cast<double>(event.offset + event.length) * seconds_per_byte_
                       : now_;
  if (event.kind != FramerEvent::FRAME) [[unlikely]] {
    on_fault(event, t);
    return;
  }
  // The event for the sink is made only when there is one.
  decode(event.frame_view(), decoded_);
  CameraModel& camera = bus_.camera(decoded_.address);
  camera.apply(decoded_, t);
  ++counts_.frames[decoded_.address];
  if (sink_) {
    // The event points into decoded_, which the next good frame overwrites, so a sink that wants
    // to keep the contents has to copy them.
    sink_(MonitorEvent{event, t, &decoded_, &camera.state()});
  }
}

void Monitor::on_fault(const FramerEvent& event, double t) {
  switch (event.kind) {
    case FramerEvent::FRAME:
      break;
    case FramerEvent::DAMAGED:
      ++counts_.damaged_frames;
      finder_.look_at(event.offset);
      break;
    case FramerEvent::CUT:
      ++counts_.cut_frames;
      // A frame that merely ran out with the input has no sync byte breaking into it, so it gives
      // the finder nothing to look at.
      if (!event.cut_by_end) {
        finder_.look_at(event.offset);
      }
      break;
    case FramerEvent::NOISE:
      counts_.noise_bytes += event.length;
      ++counts_.noise_runs;
      break;
  }
  if (sink_) {
    sink_(MonitorEvent{event, t, nullptr, nullptr});
  }
}

}  // namespace pelco
