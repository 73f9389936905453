/*
 * Turns a host and port into one bound, listening TCP socket, using the first address the resolver
 * gives. Failures to resolve, create, bind or listen go through refuse, which throws; on success
 * the caller owns the descriptor.
 */
#include "ptzd/listen_socket.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ptzd {
namespace {

std::string address_text(const std::string& host, int port) {
  // Brackets keep an IPv6 address's colons apart from the port's: "::1" with 80 reads "[::1]:80".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

[[noreturn]] void refuse(const std::string& host, int port, const std::string& reason) {
  throw ListenError("cannot listen on " + address_text(host, port) + ": " + reason);
}

}  // namespace

ListeningSocket listen_on(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // An empty host becomes a null node, which AI_PASSIVE resolves to the wildcard address.
  const int resolved =
      ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    refuse(host, port, ::gai_strerror(resolved));
  }
  // Copied because the list is freed next; after that only the plain fields of address may be
  // used, not its pointers.
  const addrinfo address = *found;
  sockaddr_storage bound{};
  std::memcpy(&bound, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);

  const int fd =
      ::socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    refuse(host, port, std::strerror(errno));
  }
  // SO_REUSEADDR only lets a restarted ptzd bind while its old
  // connections linger in TIME_WAIT; a live listener still holds the port.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), address.ai_addrlen) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    // Saved first, since close may overwrite errno.
    const int failure = errno;
    ::close(fd);
    refuse(host, port, std::strerror(failure));
  }
  // Reads back the real address, so a requested port 0 becomes the one the kernel picked.
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  const int bound_port = bound.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                             : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  return {fd, bound_port};
}

}  // namespace ptzd
