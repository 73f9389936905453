/*
 * Starts the measured services on pseudo-terminals and sends them requests whose effect is timed
 * on the line itself. Each start function opens the terminal and its watcher first, passes the
 * terminal's path to the process, and lets started wait for the ready text and the port.
 * first_byte_latencies then runs one thread per client and pairs each request with the next frame
 * the watcher sees for that client's camera. This pairing works only while no other client drives
 * the same camera.
 */
#include "served.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ptzd_bench {
namespace {

using namespace std::chrono_literals;

const std::string JSON_MOVE = R"({"direction":"right","speed":50,"timeout_ms":10000})";

// Takes ownership, and returns it only once a port is known. The port is looked for only after
// `ready` has appeared, so a port of 0 covers both failures; the log is then printed and the
// Served destroyed.
std::unique_ptr<Served> started(std::unique_ptr<Served> served, const std::string& ready) {
  if (!served->process->wait_for(ready, 20s).empty()) {
    served->port = served->process->wait_for_port(1s);
  }
  if (served->port == 0) {
    std::fprintf(stderr, "%s did not start:\n%s", served->name.c_str(),
                 served->process->log().c_str());
    return nullptr;
  }
  return served;
}

}  // namespace

std::unique_ptr<Served> start_ptzd(const TempDir& dir, int cameras) {
  auto served = std::make_unique<Served>();
  served->name = "ptzd";
  served->pty = line::open_pty();
  served->line = std::make_unique<LineWatch>(served->pty.master);
  // The users file must exist before the process is started with its path.
  dir.write("users", std::string(USER) + ":" + PASSWORD + "\n");
  // PTZD names another build's ptzd to measure (this build's by default).
  const char* other = std::getenv("PTZD");
  const std::string program = other != nullptr && *other != '\0' ? other : PTZD_PATH;
  // Listening on port 0 lets the system choose a free port, which is why started has to learn it
  // from the process.
  served->process = std::make_unique<Service>(std::vector<std::string>{
      program, "--port", served->pty.path, "--cameras", "1-" + std::to_string(cameras), "--listen",
      "127.0.0.1:0", "--users", dir.file("users"), "--no-discovery", "--module", MODULE_PATH});
  return started(std::move(served), "/ (ONVIF");
}

std::unique_ptr<Served> start_floor() {
  auto served = std::make_unique<Served>();
  served->name = "floor";
  served->is_floor = true;
  served->pty = line::open_pty();
  served->line = std::make_unique<LineWatch>(served->pty.master);
  served->process = std::make_unique<Service>(
      std::vector<std::string>{FLOOR_PATH, "--port", served->pty.path, "--listen", "127.0.0.1:0"});
  return started(std::move(served), "floor: serving");
}

std::unique_ptr<HttpClient> user_client(const Served& served, Protocol protocol,
                                        std::chrono::milliseconds timeout,
                                        const std::string& source) {
  auto client = std::make_unique<HttpClient>(served.port, timeout, source);
  // An ONVIF client gets no credentials here, because command signs each envelope itself.
  if (protocol == Protocol::json) {
    client->use_digest(USER, PASSWORD);
    if (served.is_floor) {
      client->assume_nonce("8f2b0c6d4e1a9f3b7c5d2e8a1b4f6c09");
    }
  }
  return client;
}

// Camera 3 with stop false becomes a post to /api/cameras/3/move in JSON, or a ContinuousMove for
// profile cam3 in ONVIF.
Answer command(HttpClient& client, Protocol protocol, int camera, bool stop) {
  const std::string number = std::to_string(camera);
  if (protocol == Protocol::json) {
    return client.post("/api/cameras/" + number + (stop ? "/stop" : "/move"),
                       stop ? "{}" : JSON_MOVE, "application/json");
  }
  const std::string token = "<tptz:ProfileToken>cam" + number + "</tptz:ProfileToken>";
  const std::string body =
      stop ? "<tptz:Stop>" + token + "</tptz:Stop>"
           : "<tptz:ContinuousMove>" + token +
                 "<tptz:Velocity><tt:PanTilt x=\"0.5\" y=\"0\"/></tptz:Velocity>"
                 "</tptz:ContinuousMove>";
  return client.post("/onvif/ptz_service", signed_envelope(USER, PASSWORD, body),
                     "application/soap+xml; charset=utf-8");
}

std::vector<double> first_byte_latencies(Served& served, Protocol protocol, int clients,
                                         int per_client, long& failed) {
  std::vector<std::vector<double>> samples(static_cast<std::size_t>(clients));
  std::atomic<long> failures{0};
  std::vector<std::thread> threads;
  for (int number = 0; number < clients; ++number) {
    threads.emplace_back([&, number] {
      // Cameras run from 1 to `clients`, so the service must have been started with at least that
      // many.
      const int camera = number + 1;
      auto client = user_client(served, protocol, 30s, client_address(number));
      auto& mine = samples[static_cast<std::size_t>(number)];
      // Not measured: the connection, and for ptzd the digest challenge.
      const auto warm = served.line->frames(camera);
      command(*client, protocol, camera, true);
      // Waits for the warm-up's frame, so that it cannot be taken for the frame of the first timed
      // request.
      served.line->frame_time(camera, warm, 2s);
      for (int request = 0; request < per_client; ++request) {
        // The count has to be read before sending: frame_time looks for a frame beyond it, and a
        // later reading could already include the one being timed.
        const auto before = served.line->frames(camera);
        const auto sent = Clock::now();
        const auto answer = command(*client, protocol, camera, request % 2 == 1);
        const auto first_byte = served.line->frame_time(camera, before, 2s);
        if (answer.status != 200 || !first_byte) {
          ++failures;
          // Keeps a broken service from flooding standard error: once five failures are counted,
          // nothing more is printed.
          if (answer.status != 200 && failures < 5) {
            std::fprintf(stderr, "%s: %d %s%s\n", served.name.c_str(), answer.status,
                         answer.error.c_str(), answer.body.substr(0, 200).c_str());
          }
          // A failed request leaves no sample, so the result can hold fewer than clients *
          // per_client values.
          continue;
        }
        mine.push_back(std::chrono::duration<double, std::milli>(*first_byte - sent).count());
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // Added after the joins, so the caller's plain counter is touched by one thread only.
  failed += failures;
  std::vector<double> all;
  for (const auto& mine : samples) {
    all.insert(all.end(), mine.begin(), mine.end());
  }
  return all;
}

const char* protocol_name(Protocol protocol) {
  return protocol == Protocol::json ? "JSON" : "ONVIF";
}

}  // namespace ptzd_bench
