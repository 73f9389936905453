// The simulated domes' side of a conversation: a position query heard on
// the line is answered with a reply frame from the dome asked, giving
// where its simulated camera is at that moment.
#pragma once

#include <set>
#include <vector>

#include "pelco/monitor.hpp"
#include "pelco/position.hpp"

namespace ptzcam {

class Answerer {
 public:
  explicit Answerer(std::set<int> mute) : mute_(std::move(mute)) {}

  // Every event the monitor reports; a query to a dome that answers
  // queues its reply.
  void heard(const pelco::MonitorEvent& event);
  // Writes the queued replies to `fd`; throws line::LineError.
  void send(int fd);

 private:
  std::set<int> mute_;
  std::vector<std::uint8_t> waiting_;
};

}  // namespace ptzcam
