// What the authenticator remembers about clients (the nonces it gave out,
// the tokens it has seen, who keeps failing), bounded in time and in size.
// Entries leave in the order they were last written: when they are older
// than the table's life, or, once the table is full, the oldest first, so
// a flood of new entries pushes out old ones and never stops new ones from
// being stored. Every call costs O(log n) at most: the oldest entries are
// found at the front of a queue, never by walking the table.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string_view>

namespace ptzd {

// Keys are fixed-size digests of what a client sent, so an entry costs the
// same however long the client's text was.
using TableKey = std::array<unsigned char, 16>;

template <class Value, class Clock = std::chrono::system_clock>
class ExpiringTable {
 public:
  using Time = typename Clock::time_point;

  ExpiringTable(std::size_t capacity, typename Clock::duration life)
      : capacity_(capacity), life_(life) {}

  // The entry written within the table's life before `now`, or nullptr.
  Value* find(const TableKey& key, Time now) {
    expire(now);
    const auto found = entries_.find(key);
    if (found == entries_.end() || found->second.written < now - life_) {
      return nullptr;
    }
    return &found->second.value;
  }

  // Stores `value` under `key` as written at `when` (usually `now`; a
  // token's own time for tokens), replacing what was there, which then
  // counts as new; returns the stored value. Makes room by dropping the
  // oldest entry when the table is full; the latest `when` of an entry
  // dropped that way is kept in `dropped_until`.
  Value& put(const TableKey& key, Value value, Time when, Time now) {
    expire(now);
    const auto serial = ++serial_;
    auto& entry = entries_[key];
    entry = Entry{std::move(value), when, serial};
    order_.push_back({when, serial, key});
    while (order_.size() > capacity_) {
      drop_front(true);
    }
    return entry.value;
  }

  void erase(const TableKey& key) { entries_.erase(key); }

  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  // The newest write that fell out for want of room, before its time.
  [[nodiscard]] Time dropped_until() const { return dropped_until_; }

 private:
  struct Entry {
    Value value{};
    Time written;
    std::uint64_t serial = 0;
  };
  struct Written {
    Time when;
    std::uint64_t serial;
    TableKey key;
  };

  void expire(Time now) {
    while (!order_.empty() && order_.front().when < now - life_) {
      drop_front(false);
    }
  }

  // The queue holds every write; an entry written again, or erased, leaves
  // a stale record behind, which is dropped here without touching the
  // entry that replaced it.
  void drop_front(bool for_room) {
    const auto& oldest = order_.front();
    const auto found = entries_.find(oldest.key);
    if (found != entries_.end() && found->second.serial == oldest.serial) {
      if (for_room && oldest.when > dropped_until_) {
        dropped_until_ = oldest.when;
      }
      entries_.erase(found);
    }
    order_.pop_front();
  }

  std::size_t capacity_;
  typename Clock::duration life_;
  std::map<TableKey, Entry> entries_;
  std::deque<Written> order_;
  std::uint64_t serial_ = 0;
  Time dropped_until_{};
};

}  // namespace ptzd
