// The events clients pull: every subscription a bounded queue of the
// messages published since it was made, kept for a while and then dropped.
// A pull that finds its queue empty leaves a wake-up here instead of a
// waiting thread; a publish calls it.
//
// Bounds: subscriptions expire at their termination time; at most
// `per_client` of them for one address and `total` in all; each queue
// holds `queue` messages, the oldest dropped first.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ptzd {

struct EventMessage {
  std::string topic;  // "tns1:PTZController/PTZPresets/Reached"
  std::chrono::system_clock::time_point time;
  std::string property;  // "" for an event, else "Initialized" or "Changed"
  std::vector<std::pair<std::string, std::string>> source;
  std::vector<std::pair<std::string, std::string>> data;
};

struct EventLimits {
  std::size_t per_client = 4;
  std::size_t total = 32;
  std::size_t queue = 64;
  std::chrono::milliseconds longest_life = std::chrono::minutes(10);
};

class EventHub {
 public:
  using Clock = std::chrono::steady_clock;
  using Limits = EventLimits;

  explicit EventHub(Limits limits = {});

  enum class Made { ok, per_client, total };
  // Which topics a subscription takes; empty takes all.
  using Accepts = std::function<bool(const std::string& topic)>;
  // A new subscription for `client` living `life` (within the longest),
  // its id in `id`, queueing only the messages `accepts` takes.
  Made create(const std::string& client, std::chrono::milliseconds life, std::string& id,
              Accepts accepts = {});
  // Extends it to `life` from now; false when there is no such (live) one.
  bool renew(const std::string& id, std::chrono::milliseconds life);
  // Keeps it alive at least `life` from now (a pull does).
  bool keep(const std::string& id, std::chrono::milliseconds life);
  bool remove(const std::string& id);
  [[nodiscard]] bool exists(const std::string& id);
  // When it ends, nothing when there is no such one.
  [[nodiscard]] std::optional<Clock::time_point> ends(const std::string& id);

  // Up to `limit` of its queued messages, taken off the queue.
  std::vector<EventMessage> take(const std::string& id, std::size_t limit);
  // Calls `wake` (under the hub's lock: it must only note and return) as
  // soon as its queue holds a message, maybe at once; replaces a wake-up
  // left before, which is called first so its pull ends.
  void wait(const std::string& id, std::function<void()> wake);
  // After this returns, the wake-up left for `id` is never called.
  void stop_waiting(const std::string& id);

  // To every subscription. Properties (messages with `property` set) are
  // also remembered per topic and source, for a synchronisation point.
  void publish(EventMessage message);
  // Queues every property's current state as "Initialized".
  bool synchronize(const std::string& id);

  [[nodiscard]] std::size_t count();

 private:
  struct Subscription {
    std::string client;
    Clock::time_point ends;
    std::vector<EventMessage> queue;
    std::function<void()> wake;
    Accepts accepts;
  };
  void expire(Clock::time_point now);
  void push(Subscription& subscription, const EventMessage& message) const;
  Subscription* find(const std::string& id);

  Limits limits_;
  std::mutex lock_;
  std::map<std::string, Subscription> subscriptions_;
  std::map<std::string, EventMessage> properties_;  // by topic and source
  std::uint64_t made_ = 0;
};

}  // namespace ptzd
