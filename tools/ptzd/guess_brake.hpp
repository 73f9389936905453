// The brake on password guessing: refusals are answered later and later
// once an address, or a user name, has failed a few times in a row. Kept
// per name as well as per address, since a guesser with many addresses
// (a botnet, an IPv6 prefix) still aims at the few names a site has. Only
// refusals are ever held: a request with the right password is answered
// at once, even while its name is under attack.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "ptzd/expiring_table.hpp"

namespace ptzd {

class GuessBrake {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int FREE_FAILURES = 3;
  static constexpr std::chrono::milliseconds PAUSE{500};
  static constexpr int MAX_PAUSES = 6;
  // How long a run of failures is remembered after its last one, and how
  // many addresses and names at most (the oldest are forgotten first).
  static constexpr std::chrono::minutes MEMORY{15};
  static constexpr std::size_t CAPACITY = 10000;

  // A refusal for `user` (empty when none was named) from `remote`: how
  // long to hold its answer.
  std::chrono::milliseconds failed(const std::string& remote, const std::string& user,
                                   Clock::time_point now = Clock::now());
  // A request that signed in: its address starts afresh. Its name does
  // not: others may be guessing it from elsewhere, and their run must not
  // begin again each time the name's owner signs in. A name's run fades
  // after MEMORY without a failure.
  void succeeded(const std::string& remote);

 private:
  std::mutex lock_;
  ExpiringTable<int, Clock> by_address_{CAPACITY, MEMORY};
  ExpiringTable<int, Clock> by_name_{CAPACITY, MEMORY};
};

// The part of an address one client is taken to hold: all of an IPv4
// address, the /64 prefix of an IPv6 one (a host is usually given a whole
// /64).
std::string client_of_address(const std::string& remote);

}  // namespace ptzd
