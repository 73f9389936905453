// The events hub's bounds: what a client can make it hold.
#include <gtest/gtest.h>

#include <thread>

#include "ptzd/event_hub.hpp"

namespace {

using namespace std::chrono_literals;
using ptzd::EventHub;

// Drives an EventHub directly, with limits small enough to reach in a few calls. Each test creates
// a subscription, whose id comes back through the last argument, and then publishes, takes or
// waits by that id. The number given here travels as the message's PresetToken, so a test can tell
// which messages survived and in what order.
ptzd::EventMessage numbered(int n) {
  ptzd::EventMessage message;
  message.topic = "tns1:PTZController/PTZPresets/Reached";
  message.data = {{"PresetToken", std::to_string(n)}};
  return message;
}

TEST(EventHub, SubscriptionsAreBoundedPerClientAndInAll) {
  EventHub hub(ptzd::EventLimits{.per_client = 2, .total = 3});
  std::string id;
  struct Case {
    const char* client;
    EventHub::Made made;
  };
  for (const auto& [client, made] : std::initializer_list<Case>{
           {"10.0.0.1", EventHub::Made::ok},
           {"10.0.0.1", EventHub::Made::ok},
           {"10.0.0.1", EventHub::Made::per_client},
           {"10.0.0.2", EventHub::Made::ok},
           {"10.0.0.3", EventHub::Made::total},
       }) {
    EXPECT_EQ(hub.create(client, 1min, id), made) << client;
  }
  // One gone makes room again.
  ASSERT_TRUE(hub.remove(id));
  EXPECT_EQ(hub.create("10.0.0.3", 1min, id), EventHub::Made::ok);
}

TEST(EventHub, AFullQueueDropsItsOldestAndTakesInOrder) {
  EventHub hub(ptzd::EventLimits{.queue = 3});
  std::string id;
  ASSERT_EQ(hub.create("a", 1min, id), EventHub::Made::ok);
  for (int n = 1; n <= 5; ++n) {
    hub.publish(numbered(n));
  }
  // Five messages into a queue of 3 push out 1 and 2, leaving 3, 4 and 5; this takes two, and the
  // next take gets only the 5.
  auto first = hub.take(id, 2);
  ASSERT_EQ(first.size(), 2U);
  EXPECT_EQ(first[0].data[0].second, "3");
  EXPECT_EQ(first[1].data[0].second, "4");
  EXPECT_EQ(hub.take(id, 10).size(), 1U);
  EXPECT_TRUE(hub.take(id, 10).empty());
}

TEST(EventHub, ExpiredOrRemovedSubscriptionsEndTheirWaitAndAreGone) {
  EventHub hub(ptzd::EventLimits{.longest_life = 50ms});
  std::string id;
  // Asked for an hour, kept for the longest life.
  ASSERT_EQ(hub.create("a", 1h, id), EventHub::Made::ok);
  int woken = 0;
  hub.wait(id, [&] { ++woken; });
  EXPECT_EQ(woken, 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(hub.exists(id));
  // Expiry has to call the waiting callback, or whoever waits would never learn that the
  // subscription ended.
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(hub.count(), 0U);
  EXPECT_FALSE(hub.renew(id, 1min));
}

TEST(EventHub, AWaitIsWokenByAPublishAndNeverAfterStopWaiting) {
  EventHub hub;
  std::string id;
  ASSERT_EQ(hub.create("a", 1min, id), EventHub::Made::ok);
  int woken = 0;
  hub.wait(id, [&] { ++woken; });
  hub.publish(numbered(1));
  EXPECT_EQ(woken, 1);
  hub.stop_waiting(id);
  hub.publish(numbered(2));
  EXPECT_EQ(woken, 1);
  // Messages already queued wake a new wait at once.
  hub.wait(id, [&] { ++woken; });
  // Nothing was taken, so messages 1 and 2 are still queued and wait calls back before it returns.
  EXPECT_EQ(woken, 2);
}

TEST(EventHub, ASynchronisationPointQueuesEveryPropertyAsInitialized) {
  EventHub hub;
  auto line = numbered(0);
  line.topic = "ptzd:Line/State";
  line.property = "Changed";
  // Published before any subscription exists, so the hub itself must remember the property's last
  // state for synchronize to queue it later.
  hub.publish(line);
  hub.publish(numbered(1));  // an event, not a property: not repeated
  std::string id;
  ASSERT_EQ(hub.create("a", 1min, id), EventHub::Made::ok);
  ASSERT_TRUE(hub.synchronize(id));
  const auto taken = hub.take(id, 10);
  ASSERT_EQ(taken.size(), 1U);
  EXPECT_EQ(taken[0].topic, "ptzd:Line/State");
  EXPECT_EQ(taken[0].property, "Initialized");
}

}  // namespace
