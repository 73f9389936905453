/*
 * Answers WS-Discovery probes from a thread of its own. The constructor sets up a UDP socket in
 * the multicast group and a pipe, and starts serve() only when all of that worked. serve() waits
 * on both: a datagram goes through answer(), whose text is sent back to the sender unless it is
 * empty, and a byte in the pipe ends the loop. The destructor writes that byte and joins the
 * thread before it closes the descriptors.
 */
#include "ptzd/discovery.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ptzd/crypto.hpp"
#include "ptzd/log.hpp"
#include "ptzd/soap.hpp"

namespace ptzd {
namespace {

constexpr const char* GROUP = "239.255.255.250";
constexpr const char* DISCOVERY_NS = "http://schemas.xmlsoap.org/ws/2005/04/discovery";

// Shapes the first 32 of the 40 hex digits of a SHA-1 as 8-4-4-4-12. The same seed gives the same
// text, so a device keeps its identifier across restarts while its serial stays the same; a random
// seed gives a fresh one.
std::string uuid_from(const std::string& seed) {
  const std::string h = hex(sha1(seed));
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20, 12);
}

// The address this host uses towards `peer`: what a client there can reach.
std::string local_address_towards(const sockaddr_in& peer) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    return "127.0.0.1";
  }
  sockaddr_in local{};
  socklen_t size = sizeof local;
  std::string address = "127.0.0.1";
  // Connecting a UDP socket sends nothing: it only makes the system choose a route, and
  // getsockname then reads the source address that goes with it. On failure the loopback address
  // stands.
  if (::connect(probe, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &size) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
    address = text;
  }
  ::close(probe);
  return address;
}

bool wanted_types(const std::string& types) {
  // A probe that names no type asks for every device.
  if (types.empty()) {
    return true;
  }
  // A substring search, so the namespace prefix the client chose does not matter:
  // "dn:NetworkVideoTransmitter" and "x:NetworkVideoTransmitter" both match.
  return types.find("NetworkVideoTransmitter") != std::string::npos ||
         types.find("Device") != std::string::npos;
}

}  // namespace

std::string Discovery::answer(const std::string& probe, const DeviceIdentity& identity,
                              const std::string& address, const std::string& message_id) {
  SoapRequest request;
  // A true result from parse_soap ends here as well, so the name and namespace are looked at only
  // after it returned false.
  if (parse_soap(probe, request) || request.name != "Probe" || request.ns != DISCOVERY_NS) {
    return "";
  }
  if (!wanted_types(child_text(request.operation, "Types"))) {
    return "";
  }
  const std::string relates = child_text(request.header, "MessageID");
  // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1" becomes
  // "[::1]".
  const std::string host = address.find(':') != std::string::npos ? "[" + address + "]" : address;
  const std::string header =
      "<wsa:MessageID>urn:uuid:" + message_id + "</wsa:MessageID>" +
      (relates.empty() ? "" : "<wsa:RelatesTo>" + xml_escape(relates) + "</wsa:RelatesTo>") +
      "<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
      "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>";
  const std::string body =
      "<d:ProbeMatches><d:ProbeMatch><wsa:EndpointReference><wsa:Address>urn:uuid:" +
      uuid_from("ptzd device " + identity.serial) +
      "</wsa:Address></wsa:EndpointReference><d:Types>dn:NetworkVideoTransmitter "
      "tds:Device</d:Types><d:Scopes>onvif://www.onvif.org/type/ptz "
      "onvif://www.onvif.org/Profile/Streaming onvif://www.onvif.org/hardware/ptzd "
      "onvif://www.onvif.org/name/" +
      xml_escape(identity.name) + "</d:Scopes><d:XAddrs>" + identity.scheme + "://" + host + ":" +
      std::to_string(identity.listen_port) + DEVICE_PATH +
      "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch></d:ProbeMatches>";
  return soap_envelope(body, header);
}

// The identity is kept by reference and read by the thread for each probe, so it must outlive this
// object.
Discovery::Discovery(const DeviceIdentity& identity, int port)
    : identity_(identity), socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  const int on = 1;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(static_cast<std::uint16_t>(port));
  bound.sin_addr.s_addr = htonl(INADDR_ANY);
  ip_mreq group{};
  ::inet_pton(AF_INET, GROUP, &group.imr_multiaddr);
  group.imr_interface.s_addr = htonl(INADDR_ANY);
  // The chain stops at the first call that fails, so errno still belongs to that call when it is
  // logged, before close() can change it. The pipe comes last; if it is not made, wake_ keeps its
  // -1 values and the destructor skips them.
  if (socket_ < 0 || ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(socket_, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
      ::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    log_line(std::string("WS-Discovery off: ") + std::strerror(errno));
    if (socket_ >= 0) {
      ::close(socket_);
      socket_ = -1;
    }
    return;
  }
  // Started last, since serve() reads the socket and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

Discovery::~Discovery() {
  // Not joinable means the setup failed and there is no loop to wake.
  if (thread_.joinable()) {
    const char byte = 0;
    [[maybe_unused]] const auto wrote = ::write(wake_[1], &byte, 1);
    thread_.join();
  }
  // Closed only after the join, so that serve() never polls a descriptor that is gone or already
  // reused.
  for (const int fd : {socket_, wake_[0], wake_[1]}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
}

void Discovery::serve() {
  std::string buffer(MAX_REQUEST, '\0');
  for (;;) {
    // No timeout is needed, because the pipe interrupts the wait when the object is destroyed.
    pollfd watched[2] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Looked at before the socket, so a steady stream of probes cannot delay the shutdown.
    if (watched[1].revents != 0) {
      return;
    }
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&peer), &size);
    // Failed receives and empty datagrams are dropped and the loop goes on; one bad packet does
    // not end discovery.
    if (got <= 0 || size != sizeof peer) {
      continue;
    }
    // A wildcard is no address a client can connect to, so the one that faces this peer is
    // advertised instead.
    const bool any = identity_.listen_host == "0.0.0.0" || identity_.listen_host == "::";
    const std::string address = any ? local_address_towards(peer) : identity_.listen_host;
    const std::string reply = answer(buffer.substr(0, static_cast<std::size_t>(got)), identity_,
                                     address, uuid_from(random_bytes(16)));
    // Whatever is not a matching Probe gets silence, not an error.
    if (reply.empty()) {
      continue;
    }
    char peer_text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, peer_text, sizeof peer_text);
    ::sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&peer),
             sizeof peer);
    log_line(std::string("WS-Discovery: probe from ") + peer_text + ":" +
             std::to_string(ntohs(peer.sin_port)) + " answered");
  }
}

}  // namespace ptzd
