// ptzd under load, measured from outside as its clients and its cameras see
// it: ptzd runs as its own process on a pseudo-terminal, the clients speak
// HTTP with digest credentials (or ONVIF with a signed token), and the line
// is read as the cameras read it.
//   ptzd_bench                 all of the below
//   ptzd_bench hammer SECONDS  only the 50 clients, for the suite: exits 1
//                              when a request failed, a frame was damaged
//                              or a stop went missing
//   ptzd_bench latency         one client's latency and move/stop pairs a
//                              second, and the same through ptzctl
//   ptzd_bench compare [PART]  ptzd beside the floor service (line_floor.cpp)
//                              and the table of goals (ptzd_compare.cpp);
//                              PART: latency, cpu, syscalls, clients, idle
//                              or floods alone
// PTZD=/path/to/ptzd measures that ptzd instead of this build's.
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>

#include "ptzd_compare.hpp"
#include "served.hpp"

namespace ptzd_bench {
namespace {

using namespace std::chrono_literals;

void latency_and_rate(Served& ptzd) {
  long failed = 0;
  const auto latencies = first_byte_latencies(ptzd, Protocol::json, 1, 2000, failed);
  std::printf("ptzd: request to first byte on the line: p50 %.3f ms, p99 %.3f ms (%zu requests)\n",
              percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.size());
  auto client = user_client(ptzd, Protocol::json);
  const auto start = Clock::now();
  int pairs = 0;
  while (Clock::now() - start < 3s) {
    pairs += command(*client, Protocol::json, 2, false).status == 200 &&
                     command(*client, Protocol::json, 2, true).status == 200
                 ? 1
                 : 0;
  }
  std::printf("ptzd: %.0f move/stop pairs a second from one client\n",
              pairs / std::chrono::duration<double>(Clock::now() - start).count());
}

// The same through a ptzctl process per request: it must load the module,
// take the line and set it up every time.
void through_ptzctl() {
  auto pty = line::open_pty();
  LineWatch line(pty.master);
  std::vector<double> latencies;
  const auto start = Clock::now();
  int runs = 0;
  for (; runs < 100; ++runs) {
    const auto before = line.frames(2);
    const auto sent = Clock::now();
    const int status = run({PTZCTL_PATH, "--module", MODULE_PATH, "--port", pty.path, "--address",
                            "2", runs % 2 == 0 ? "right" : "stop"});
    const auto first_byte = line.frame_time(2, before, 2s);
    if (status == 0 && first_byte) {
      latencies.push_back(std::chrono::duration<double, std::milli>(*first_byte - sent).count());
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "ptzctl per request: first byte p50 %.3f ms, p99 %.3f ms; %.0f move/stop pairs a "
      "second\n",
      percentile(latencies, 0.5), percentile(latencies, 0.99), runs / 2.0 / seconds);
}

// 50 clients, each from its own address, moving and stopping cameras 1 to
// 8 at random, then
// stopping every camera it touched. Every request must be answered, every
// frame whole, every stop that was answered on the line, and every camera
// stopped at the end. The clients start at once, a burst of connections a
// loaded machine may leave waiting for TCP's retries: they wait as long as
// it takes (a client that gave up on a move while ptzd still had it could
// see it land after the last stop).
bool hammer(Served& ptzd, std::chrono::seconds length) {
  constexpr int CLIENTS = 50;
  std::atomic<long> stops_answered{0};
  std::atomic<long> requests{0};
  std::atomic<long> failures{0};
  std::atomic<long> slowest_us{0};
  const long rss_before = resident_kb(ptzd.process->pid());
  const auto end = Clock::now() + length;
  std::vector<std::thread> clients;
  for (int number = 0; number < CLIENTS; ++number) {
    clients.emplace_back([&, number] {
      auto client = user_client(ptzd, Protocol::json, 120s, client_address(number));
      std::mt19937 random(static_cast<unsigned>(number));
      static const char* const directions[] = {"left", "right", "up", "down", "up-left"};
      while (Clock::now() < end) {
        const std::string base = "/api/cameras/" + std::to_string(1 + random() % 8);
        const bool stop = random() % 2 == 0;
        const auto sent = Clock::now();
        const auto answer =
            stop ? client->post(base + "/stop", "{}", "application/json")
                 : client->post(base + "/move",
                                std::string(R"({"direction":")") + directions[random() % 5] +
                                    R"(","timeout_ms":5000})",
                                "application/json");
        const long took =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
        long seen = slowest_us;
        while (took > seen && !slowest_us.compare_exchange_weak(seen, took)) {
        }
        ++requests;
        const bool ok = answer.status == 200;
        stops_answered += stop && ok ? 1 : 0;
        failures += ok ? 0 : 1;
        if (!ok) {
          std::fprintf(stderr, "%s: %d %s%s\n", base.c_str(), answer.status, answer.error.c_str(),
                       answer.body.c_str());
        }
      }
    });
  }
  for (auto& thread : clients) {
    thread.join();
  }
  auto client = user_client(ptzd, Protocol::json, 120s);
  for (int camera = 1; camera <= 8; ++camera) {
    stops_answered += command(*client, Protocol::json, camera, true).status == 200 ? 1 : 0;
  }
  // Every stop was answered after its frame was written: once the line has
  // been quiet a while, the reader has counted them all.
  ptzd.line->settle(300ms, 30s);
  const auto tally = ptzd.line->tally();
  bool all_stopped = tally.last_is_stop.size() == 8;
  for (const auto& [address, stopped] : tally.last_is_stop) {
    all_stopped = all_stopped && stopped && address >= 1 && address <= 8;
  }
  std::printf(
      "hammer: %d clients, %lld s: %ld requests (%ld failed, slowest answer %.0f ms), %zu "
      "frames, %zu damaged, %zu stop frames for %ld stops answered; every camera stopped: %s; "
      "ptzd's memory %ld kB before, %ld kB after\n",
      CLIENTS, static_cast<long long>(length.count()), requests.load(), failures.load(),
      static_cast<double>(slowest_us.load()) / 1000, tally.frames, tally.damaged, tally.stops,
      stops_answered.load(), all_stopped ? "yes" : "no", rss_before,
      resident_kb(ptzd.process->pid()));
  return tally.damaged == 0 && failures == 0 && all_stopped &&
         static_cast<long>(tally.stops) >= stops_answered.load();
}

}  // namespace
}  // namespace ptzd_bench

int main(int argc, char** argv) {
  using namespace ptzd_bench;
  const std::string mode = argc >= 2 ? argv[1] : "all";
  if (mode != "all" && mode != "latency" && mode != "compare" && !(mode == "hammer" && argc >= 3)) {
    std::fprintf(stderr, "usage: ptzd_bench [hammer SECONDS | latency | compare [PART]]\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  raise_descriptor_limit();
  bool ok = true;
  if (mode == "all" || mode == "latency" || mode == "hammer") {
    TempDir dir;
    auto ptzd = start_ptzd(dir, 8);
    if (!ptzd) {
      return 1;
    }
    if (mode != "hammer") {
      latency_and_rate(*ptzd);
    }
    if (mode != "latency") {
      ok = hammer(*ptzd, std::chrono::seconds(mode == "hammer" ? std::atoi(argv[2]) : 60));
    }
    if (!ok) {
      // The end of ptzd's log: what it said last.
      const std::string log = ptzd->process->log();
      std::fprintf(stderr, "%s", log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    }
  }
  if (mode == "all" || mode == "latency") {
    through_ptzctl();
  }
  if (mode == "all" || mode == "compare") {
    ok = compare(mode == "compare" && argc >= 3 ? argv[2] : "") && ok;
  }
  return ok ? 0 : 1;
}
