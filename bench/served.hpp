// A service under measurement on its own pseudo-terminal line: ptzd or the
// floor, started as a process, with the line read as the cameras read it,
// and the requests both are sent (the same bytes to each).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "http_client.hpp"
#include "line/pty.hpp"
#include "line_watch.hpp"
#include "process.hpp"

namespace ptzd_bench {

inline constexpr const char* USER = "operator";
inline constexpr const char* PASSWORD = "s3cret:with colon";

enum class Protocol { json, onvif };

struct Served {
  std::string name;
  bool is_floor = false;
  line::Pty pty;
  std::unique_ptr<LineWatch> line;
  std::unique_ptr<Service> process;
  int port = 0;
};

// ptzd for cameras 1 to `cameras` (users in `dir`), or the floor; null when
// it did not start (what it said is on standard error).
std::unique_ptr<Served> start_ptzd(const TempDir& dir, int cameras);
std::unique_ptr<Served> start_floor();

// A client as a user of `served` makes one: HTTP digest for JSON (the floor
// never challenges, so the client signs with a made-up nonce from the
// start and sends the same header); ONVIF requests carry their own token.
// From `source` (client_address), or 127.0.0.1 when "".
std::unique_ptr<HttpClient> user_client(
    const Served& served, Protocol protocol,
    std::chrono::milliseconds timeout = std::chrono::seconds(30), const std::string& source = "");
// A move (pan right) or a stop for `camera`.
Answer command(HttpClient& client, Protocol protocol, int camera, bool stop);

// Request sent to the first byte of its frame on the line, in ms: `clients`
// kept-alive clients at once, each from an address and alternating moves
// and stops of a camera of its own (1 to `clients`), `per_client` requests
// each. A request whose
// answer or frame did not come counts in `failed`.
std::vector<double> first_byte_latencies(Served& served, Protocol protocol, int clients,
                                         int per_client, long& failed);

const char* protocol_name(Protocol protocol);

}  // namespace ptzd_bench
