// The monitor fed a byte stream in pieces, with every line and both JSON
// forms of every event it gave kept for a test to read.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pelco/event_json.hpp"
#include "pelco/json_fields.hpp"
#include "pelco/monitor_text.hpp"
#include "tests/frame_bytes.hpp"
#include "tests/json_tree.hpp"

namespace monitor_feed {

using frame_bytes::Bytes;

struct Fed {
  std::vector<std::string> lines;
  std::vector<std::string> json;
  std::vector<pelco::Json> reference;
  pelco::EventJsonWriter writer;
  std::unique_ptr<pelco::Monitor> monitor;
};

// Feeds the stream in pieces of `piece` bytes, one second apart, and keeps
// every line and both JSON forms of every event.
inline std::unique_ptr<Fed> feed(const Bytes& stream, std::size_t piece) {
  auto fed = std::make_unique<Fed>();
  Fed& f = *fed;
  f.monitor = std::make_unique<pelco::Monitor>([&f](const pelco::MonitorEvent& event) {
    f.lines.push_back(pelco::event_line(event));
    std::string line;
    f.writer.append(line, event);
    f.json.push_back(line);
    f.reference.push_back(pelco::event_json(event));
  });
  double t = 0.0;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::size_t count = std::min(piece, stream.size() - at);
    f.monitor->feed(std::span(stream).subspan(at, count), t);
    t += 1.0;
  }
  f.monitor->finish(t);
  return fed;
}

}  // namespace monitor_feed
