/*
 * Keeps one message queue per subscription and hands published messages out to pulls. publish()
 * and synchronize() both go through push(), which filters, bounds the queue and calls the wake-up
 * a pull left with wait(); the pull then collects with take(). One mutex guards the subscriptions
 * and the remembered properties, and wake-ups run while it is held, so a wake-up that called back
 * into the hub would deadlock. There is no timer: expired subscriptions go when a later call runs
 * expire().
 */
#include "ptzd/event_hub.hpp"

#include <algorithm>
#include <utility>

#include "ptzd/crypto.hpp"

namespace ptzd {

EventHub::EventHub(Limits limits) : limits_(limits) {}

void EventHub::expire(Clock::time_point now) {
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    if (it->second.ends <= now) {
      // A pull parked on it ends now, with nothing.
      if (it->second.wake) {
        it->second.wake();
      }
      it = subscriptions_.erase(it);
    } else {
      ++it;
    }
  }
}

// The caller holds lock_. Expiring first means that a pointer returned here is to a live
// subscription; it is good until that entry is erased, so it must not be kept past the lock.
EventHub::Subscription* EventHub::find(const std::string& id) {
  expire(Clock::now());
  const auto found = subscriptions_.find(id);
  return found == subscriptions_.end() ? nullptr : &found->second;
}

EventHub::Made EventHub::create(const std::string& client, std::chrono::milliseconds life,
                                std::string& id, Accepts accepts) {
  const std::lock_guard hold(lock_);
  expire(Clock::now());
  // Tested before the client's own share, so a full hub reports `total` even to a client that is
  // also at its limit.
  if (subscriptions_.size() >= limits_.total) {
    return Made::total;
  }
  const auto theirs =
      std::count_if(subscriptions_.begin(), subscriptions_.end(),
                    [&](const auto& entry) { return entry.second.client == client; });
  if (static_cast<std::size_t>(theirs) >= limits_.per_client) {
    return Made::per_client;
  }
  // The address is the only key to a subscription: not one to guess.
  id = std::to_string(++made_) + "-" + hex(random_bytes(8));
  // The life asked for is capped: with the default limits, an hour becomes ten minutes.
  subscriptions_[id] = {
      client, Clock::now() + std::min(life, limits_.longest_life), {}, {}, std::move(accepts)};
  return Made::ok;
}

bool EventHub::renew(const std::string& id, std::chrono::milliseconds life) {
  const std::lock_guard hold(lock_);
  auto* subscription = find(id);
  if (subscription == nullptr) {
    return false;
  }
  // Sets the end outright, so a renewal can also shorten the life, unlike keep().
  subscription->ends = Clock::now() + std::min(life, limits_.longest_life);
  return true;
}

bool EventHub::keep(const std::string& id, std::chrono::milliseconds life) {
  const std::lock_guard hold(lock_);
  auto* subscription = find(id);
  if (subscription == nullptr) {
    return false;
  }
  // Only ever moves the end later: with five minutes left, keeping it for one minute changes
  // nothing.
  subscription->ends =
      std::max(subscription->ends, Clock::now() + std::min(life, limits_.longest_life));
  return true;
}

bool EventHub::remove(const std::string& id) {
  const std::lock_guard hold(lock_);
  auto* subscription = find(id);
  if (subscription == nullptr) {
    return false;
  }
  // Called before the entry goes, or a pull parked on it would not learn that it has ended.
  if (subscription->wake) {
    subscription->wake();
  }
  subscriptions_.erase(id);
  return true;
}

bool EventHub::exists(const std::string& id) {
  const std::lock_guard hold(lock_);
  return find(id) != nullptr;
}

std::optional<EventHub::Clock::time_point> EventHub::ends(const std::string& id) {
  const std::lock_guard hold(lock_);
  const auto* subscription = find(id);
  if (subscription == nullptr) {
    return std::nullopt;
  }
  return subscription->ends;
}

std::vector<EventMessage> EventHub::take(const std::string& id, std::size_t limit) {
  const std::lock_guard hold(lock_);
  auto* subscription = find(id);
  std::vector<EventMessage> taken;
  if (subscription == nullptr) {
    return taken;
  }
  auto& queue = subscription->queue;
  const auto count = std::min(limit, queue.size());
  taken.assign(std::make_move_iterator(queue.begin()),
               std::make_move_iterator(queue.begin() + static_cast<std::ptrdiff_t>(count)));
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  return taken;
}

void EventHub::wait(const std::string& id, std::function<void()> wake) {
  const std::lock_guard hold(lock_);
  auto* subscription = find(id);
  if (subscription == nullptr) {
    // An unknown or expired id wakes the pull at once, as no publish would ever do it.
    wake();
    return;
  }
  if (subscription->wake) {
    subscription->wake();
  }
  subscription->wake = std::move(wake);
  // Messages may have come in since the pull last looked. The lock covers both this test and the
  // storing above, so no publish can slip between them.
  if (!subscription->queue.empty()) {
    subscription->wake();
  }
}

void EventHub::stop_waiting(const std::string& id) {
  const std::lock_guard hold(lock_);
  // Looks in the map directly instead of using find(), which could expire this very entry and call
  // the wake-up being withdrawn.
  const auto found = subscriptions_.find(id);
  if (found != subscriptions_.end()) {
    found->second.wake = nullptr;
  }
}

void EventHub::push(Subscription& subscription, const EventMessage& message) const {
  // Filtered before the bound is applied, so a topic the client did not ask for never pushes out
  // one it did.
  if (subscription.accepts && !subscription.accepts(message.topic)) {
    return;
  }
  if (subscription.queue.size() >= limits_.queue) {
    subscription.queue.erase(subscription.queue.begin());
  }
  subscription.queue.push_back(message);
  // The wake-up stays in place after the call, so each further message calls it again until
  // stop_waiting() or another wait().
  if (subscription.wake) {
    subscription.wake();
  }
}

void EventHub::publish(EventMessage message) {
  const std::lock_guard hold(lock_);
  expire(Clock::now());
  // Has to come before the message is moved into properties_ below.
  for (auto& [id, subscription] : subscriptions_) {
    push(subscription, message);
  }
  if (!message.property.empty()) {
    // Topic and source make the key, as in "topic|name=value", so a newer state replaces the older
    // one from the same source.
    std::string key = message.topic;
    for (const auto& [name, value] : message.source) {
      key.append("|").append(name).append("=").append(value);
    }
    properties_[key] = std::move(message);
  }
}

bool EventHub::synchronize(const std::string& id) {
  const std::lock_guard hold(lock_);
  auto* subscription = find(id);
  if (subscription == nullptr) {
    return false;
  }
  for (const auto& [key, property] : properties_) {
    // A copy, so the remembered property keeps its own marking. The filter and the queue bound
    // hold here too.
    auto state = property;
    state.property = "Initialized";
    push(*subscription, state);
  }
  return true;
}

std::size_t EventHub::count() {
  const std::lock_guard hold(lock_);
  expire(Clock::now());
  return subscriptions_.size();
}

}  // namespace ptzd
