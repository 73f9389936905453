/*
 * Runs ptzd and a reference service, the floor, through the same loads and prints the figures
 * beside their goals. compare starts both, then hands them to one row-building function after
 * another; each appends Rows to a shared vector that is printed at the end. Latency and CPU
 * batches alternate between the two services so that a drift in the machine's load falls on both,
 * and medians damp a disturbed batch. System calls are counted by strace attached to the running
 * process. The flood test comes after both Served objects are destroyed, on a ptzd of its own.
 */
#include "ptzd_compare.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

namespace ptzd_bench {
namespace {

using namespace std::chrono_literals;

constexpr int ROUNDS = 5;
constexpr int SAMPLES_A_BATCH = 600;
constexpr int CAMERAS = 100;  // ptzd's most: 200 clients share them

// For 3.0 against 2.0 this gives " (1.50 x)". The closing bracket travels in as the unit, and a
// floor of zero gives no text instead of a division by zero.
std::string ratio(double of_ptzd, double of_floor) {
  return of_floor > 0 ? figure(of_ptzd / of_floor, 2, " x)").insert(0, " (") : "";
}

struct Percentiles {
  double p50 = 0;
  double p99 = 0;
};

// ROUNDS batches on each service, in turn and each round the other one
// first; the median over batches of each batch's p50 and p99.
std::pair<Percentiles, Percentiles> interleaved(Served& ptzd, Served& floor, Protocol protocol,
                                                int clients, long& failed) {
  // One client sends 600 requests, ten send 60 each, and fifty send 20 each, because 600 / 50 = 12
  // is below the minimum. The result is kept even since requests alternate move and stop, starting
  // with a move.
  const int per_client = std::max(20, SAMPLES_A_BATCH / clients) / 2 * 2;  // ends on a stop
  std::vector<double> p50[2];
  std::vector<double> p99[2];
  for (int round = 0; round < ROUNDS; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      // Index 0 is ptzd and 1 the floor: round 0 runs 0 then 1, round 1 runs 1 then 0. The same
      // index picks the vector the percentiles go into.
      const int which = (round + turn) % 2;
      Served& served = which == 0 ? ptzd : floor;
      const auto samples = first_byte_latencies(served, protocol, clients, per_client, failed);
      p50[which].push_back(percentile(samples, 0.5));
      p99[which].push_back(percentile(samples, 0.99));
    }
  }
  return {{median(p50[0]), median(p99[0])}, {median(p50[1]), median(p99[1])}};
}

void latency_rows(Served& ptzd, Served& floor, std::vector<Row>& rows) {
  for (const auto protocol : {Protocol::json, Protocol::onvif}) {
    for (const int clients : {1, 10, 50}) {
      // Counts failures of both services together, so one failed request on either side leaves
      // both rows of this load unmet.
      long failed = 0;
      const auto [of_ptzd, of_floor] = interleaved(ptzd, floor, protocol, clients, failed);
      const std::string what = std::string(protocol_name(protocol)) + ", " +
                               std::to_string(clients) + (clients == 1 ? " client" : " clients");
      const std::string failures =
          failed == 0 ? "" : " (" + std::to_string(failed) + " requests failed)";
      rows.push_back({"request to first byte p50, " + what,
                      figure(of_ptzd.p50, 3, " ms") + ratio(of_ptzd.p50, of_floor.p50),
                      figure(of_floor.p50, 3, " ms"), "within 1.5 x the floor" + failures,
                      failed == 0 && of_ptzd.p50 <= 1.5 * of_floor.p50});
      rows.push_back({"request to first byte p99, " + what,
                      figure(of_ptzd.p99, 3, " ms") + ratio(of_ptzd.p99, of_floor.p99),
                      figure(of_floor.p99, 3, " ms"), "within 2 x the floor" + failures,
                      failed == 0 && of_ptzd.p99 <= 2 * of_floor.p99});
    }
  }
}

// CPU time of the whole service process over JSON requests from one
// client, per request: the median of three interleaved batches.
void cpu_rows(Served& ptzd, Served& floor, std::vector<Row>& rows) {
  constexpr int REQUESTS = 2000;
  std::vector<double> per_request[2];
  for (int round = 0; round < 3; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (round + turn) % 2;
      Served& served = which == 0 ? ptzd : floor;
      long failed = 0;
      const auto before = cpu_time(served.process->pid());
      first_byte_latencies(served, Protocol::json, 1, REQUESTS, failed);
      const auto used = cpu_time(served.process->pid()) - before;
      // The extra one is the warm-up stop that first_byte_latencies sends before its timed
      // requests; it falls between the two CPU readings as well.
      per_request[which].push_back(static_cast<double>(used.count()) / (REQUESTS + 1));
    }
  }
  const double of_ptzd = median(per_request[0]);
  const double of_floor = median(per_request[1]);
  rows.push_back({"CPU time per JSON request (utime + stime)",
                  figure(of_ptzd, 0, " us") + ratio(of_ptzd, of_floor), figure(of_floor, 0, " us"),
                  "within 2 x the floor", of_ptzd <= 2 * of_floor});
}

// System calls of every thread of the service, counted by strace -c over
// JSON requests from one client, less those of an idle stretch as long.
long traced_calls(Served& served, const std::function<void()>& during) {
  TempDir dir;
  const std::string summary = dir.file("strace");
  Service strace(
      {"/usr/bin/strace", "-c", "-f", "-p", std::to_string(served.process->pid()), "-o", summary});
  if (strace.wait_for("attached", 10s).empty()) {
    std::fprintf(stderr, "strace did not attach:\n%s", strace.log().c_str());
    return -1;
  }
  std::this_thread::sleep_for(200ms);  // every thread attached
  during();
  // This has to come before the file is read, since strace writes its -c table only when it ends.
  strace.stop();  // detaches and writes the summary
  std::ifstream file(summary);
  std::string line;
  while (std::getline(file, line)) {
    // The table's last row ends in the word "total", and its fourth field is read as the number of
    // calls.
    if (line.size() > 5 && line.substr(line.size() - 5) == "total") {
      std::istringstream fields(line);
      std::string percent, seconds, per_call, calls;
      fields >> percent >> seconds >> per_call >> calls;
      return std::atol(calls.c_str());
    }
  }
  return 0;  // no summary: not one call was made
}

// Gives -1 when strace cannot be executed or either trace fails, which syscall_rows reports as not
// measured.
double calls_per_request(Served& served) {
  constexpr int REQUESTS = 1000;
  if (::access("/usr/bin/strace", X_OK) != 0) {
    return -1;
  }
  // Set by the busy run and read by the idle one, so the busy trace must come first for the two
  // stretches to be equally long.
  Clock::duration took{};
  const long busy = traced_calls(served, [&] {
    long failed = 0;
    const auto start = Clock::now();
    first_byte_latencies(served, Protocol::json, 1, REQUESTS, failed);
    took = Clock::now() - start;
  });
  const long idle = traced_calls(served, [&] { std::this_thread::sleep_for(took); });
  if (busy < 0 || idle < 0) {
    return -1;
  }
  // With 8100 busy calls and 92 idle ones, 8008 / 1001 gives 8 calls a request; the divisor again
  // includes the warm-up stop.
  return static_cast<double>(busy - idle) / (REQUESTS + 1);
}

void syscall_rows(Served& ptzd, Served& floor, std::vector<Row>& rows) {
  const double of_ptzd = calls_per_request(ptzd);
  const double of_floor = calls_per_request(floor);
  if (of_ptzd < 0 || of_floor < 0) {
    // has_goal keeps its default of true, so this row prints as "not met" and not as a blank.
    rows.push_back(
        {"system calls per JSON request", "not measured (strace)", "", "at most 12", false});
    return;
  }
  rows.push_back({"system calls per JSON request (strace -c, less an idle stretch)",
                  figure(of_ptzd, 1, ""), figure(of_floor, 1, ""), "at most 12", of_ptzd <= 12});
}

void print(const std::vector<Row>& rows) {
  std::printf("\n%-72s %-22s %-14s %-32s %s\n", "ptzd beside the floor", "ptzd", "floor", "goal",
              "");
  for (const auto& row : rows) {
    std::printf("%-72s %-22s %-14s %-32s %s\n", row.measure.c_str(), row.ptzd.c_str(),
                row.floor.c_str(), row.goal.c_str(),
                row.has_goal ? (row.met ? "met" : "not met") : "");
  }
}

}  // namespace

std::string figure(double value, int decimals, const std::string& unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text + unit;
}

bool compare(const std::string& only) {
  const auto wanted = [&](const char* part) { return only.empty() || only == part; };
  std::vector<Row> rows;
  {
    // The inner block destroys both services before after_floods starts another ptzd. Within it,
    // dir is declared first and so outlives the process that was given its users file.
    TempDir dir;
    auto ptzd = start_ptzd(dir, CAMERAS);
    auto floor = start_floor();
    if (!ptzd || !floor) {
      return false;
    }
    if (wanted("latency")) {
      latency_rows(*ptzd, *floor, rows);
    }
    if (wanted("cpu")) {
      cpu_rows(*ptzd, *floor, rows);
    }
    if (wanted("syscalls")) {
      syscall_rows(*ptzd, *floor, rows);
    }
    if (wanted("clients")) {
      many_clients(*ptzd, *floor, rows);
    }
    // Last: ptzd may be left holding what the idle connections took.
    if (wanted("idle")) {
      idle_connections(*ptzd, *floor, rows);
    }
  }
  // after_floods runs only when wanted. If its ptzd does not start, the rows gathered so far are
  // still printed and only the return value tells.
  const bool flooded = !wanted("floods") || after_floods(rows);
  print(rows);
  return flooded;
}

}  // namespace ptzd_bench
