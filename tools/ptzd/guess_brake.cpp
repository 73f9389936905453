/*
 * Turns a run of refused sign-ins into a growing delay. A client address is first reduced to the
 * part one client holds, then hashed with its kind into a fixed-size table key. Each failure bumps
 * the address's count and, if a user was named, the name's; the higher one sets the pause. One
 * mutex covers both tables.
 */
#include "ptzd/guess_brake.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "ptzd/crypto.hpp"

namespace ptzd {
namespace {

TableKey key_of(std::string_view kind, const std::string& text) {
  const std::string digest = md5(std::string(kind) + '\n' + text);
  TableKey key{};
  std::memcpy(key.data(), digest.data(), std::min(key.size(), digest.size()));
  return key;
}

}  // namespace

std::string client_of_address(const std::string& remote) {
  in6_addr v6{};
  if (::inet_pton(AF_INET6, remote.c_str(), &v6) != 1) {
    return remote;
  }
  // Must come before the masking below: mapped IPv4 addresses all share their first eight bytes
  // and would fall into a single /64.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    char v4[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &v6.s6_addr[12], v4, sizeof v4) != nullptr ? v4 : remote;
  }
  std::memset(&v6.s6_addr[8], 0, 8);
  char text[INET6_ADDRSTRLEN];
  if (::inet_ntop(AF_INET6, &v6, text, sizeof text) == nullptr) {
    return remote;
  }
  return std::string(text) + "/64";
}

std::chrono::milliseconds GuessBrake::failed(const std::string& remote, const std::string& user,
                                             Clock::time_point now) {
  const auto bump = [now](ExpiringTable<int, Clock>& table, const TableKey& key) {
    const int* count = table.find(key, now);
    return table.put(key, (count != nullptr ? *count : 0) + 1, now, now);
  };
  const std::lock_guard hold(lock_);
  int count = bump(by_address_, key_of("address", client_of_address(remote)));
  if (!user.empty()) {
    count = std::max(count, bump(by_name_, key_of("name", user)));
  }
  if (count <= FREE_FAILURES) {
    return std::chrono::milliseconds(0);
  }
  // The fourth failure waits 500 ms, the fifth 1 s, the ninth and later 3 s.
  return PAUSE * std::min(count - FREE_FAILURES, MAX_PAUSES);
}

void GuessBrake::succeeded(const std::string& remote) {
  const std::lock_guard hold(lock_);
  by_address_.erase(key_of("address", client_of_address(remote)));
}

}  // namespace ptzd
