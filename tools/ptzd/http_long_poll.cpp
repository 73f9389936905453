// Long polls (an event pull that waits for a message): the exchange is
// parked with its connection suspended and no thread held, until a message
// wakes it, its time is up or the server stops.
#include <unistd.h>

#include <mutex>
#include <vector>

#include "ptzd/http_loop.hpp"
#include "ptzd/log.hpp"

namespace ptzd {

void HttpServer::Loop::park(Exchange* exchange, Clock::time_point now) {
  const auto id = ++parked_made;
  const auto due = parked_due.emplace(exchange->response.long_poll->deadline(), id);
  parked[id] = {exchange, due};
  if (stopping) {
    answer_parked(id);
    return;
  }
  (void)now;
  exchange->response.long_poll->arm([this, id] {
    {
      const std::lock_guard hold(finished_lock);
      woken.push_back(id);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto wrote = ::write(wake, &one, sizeof one);
  });
}

void HttpServer::Loop::answer_parked(std::uint64_t id) {
  const auto found = parked.find(id);
  if (found == parked.end()) {
    return;  // answered already (woken twice, or due and woken)
  }
  Exchange* const exchange = found->second.exchange;
  parked_due.erase(found->second.due);
  parked.erase(found);
  const auto poll = std::move(exchange->response.long_poll);
  poll->disarm();
  exchange->response = poll->answer();
  exchange->response.long_poll.reset();
  log_line(request_log_line(exchange->request, exchange->response));
  MHD_resume_connection(exchange->connection);
}

void HttpServer::Loop::wake_parked(Clock::time_point now) {
  std::vector<std::uint64_t> ids;
  {
    const std::lock_guard hold(finished_lock);
    ids.swap(woken);
  }
  for (const auto id : ids) {
    answer_parked(id);
  }
  while (!parked_due.empty() && (parked_due.begin()->first <= now || stopping)) {
    answer_parked(parked_due.begin()->second);
  }
}

}  // namespace ptzd
