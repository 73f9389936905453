// The loads that show whether a client can hold ptzd shut: many kept-alive
// clients, thousands of idle connections, and the tables a flood of
// challenges and signed requests leaves behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <thread>

#include "ptzd_compare.hpp"

namespace ptzd_bench {
namespace {

using namespace std::chrono_literals;

struct ManyClients {
  double p99_ms = 0;
  int starved = 0;  // clients with no answer in the whole run
  // Counts answers that came before the deadline; later ones still enter the p99.
  long answers = 0;
  long failed = 0;
};

// `clients` kept-alive clients moving and stopping cameras 1 to 100 for
// `length`, timed from request to answer (two clients share a camera, so
// frames cannot be told apart on the line).
ManyClients kept_alive(Served& served, int clients, std::chrono::seconds length) {
  // Each thread writes only the elements at its own number, and the vectors are never resized
  // while threads run, so samples and answered need no lock. Only failed is shared, hence atomic.
  std::vector<std::vector<double>> samples(static_cast<std::size_t>(clients));
  std::vector<long> answered(static_cast<std::size_t>(clients), 0);
  std::atomic<long> failed{0};
  const auto end = Clock::now() + length;
  std::vector<std::thread> threads;
  for (int number = 0; number < clients; ++number) {
    threads.emplace_back([&, number] {
      auto client = user_client(served, Protocol::json, 15s, client_address(number));
      // With 200 clients, numbers 0 and 100 both drive camera 1, and 99 and 199 both drive camera
      // 100.
      const int camera = 1 + number % 100;
      // The deadline is checked only before a request is sent, so the last one may finish after it
      // and the run can last longer than `length`.
      for (int request = 0; Clock::now() < end; ++request) {
        const auto sent = Clock::now();
        const auto answer = command(*client, Protocol::json, camera, request % 2 == 1);
        const auto now = Clock::now();
        if (answer.status != 200) {
          ++failed;
          continue;
        }
        samples[static_cast<std::size_t>(number)].push_back(
            std::chrono::duration<double, std::milli>(now - sent).count());
        // A request sent at 4.9 s and answered at 5.3 s of a 5 s run adds a 400 ms sample but no
        // answer here. A client whose only answers came late therefore counts as starved.
        answered[static_cast<std::size_t>(number)] += now < end ? 1 : 0;
      }
      // The loop can end right after a move, so a last stop is sent whichever request came last;
      // its answer is not counted.
      command(*client, Protocol::json, camera, true);
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  ManyClients result;
  std::vector<double> all;
  for (int number = 0; number < clients; ++number) {
    all.insert(all.end(), samples[static_cast<std::size_t>(number)].begin(),
               samples[static_cast<std::size_t>(number)].end());
    result.starved += answered[static_cast<std::size_t>(number)] == 0 ? 1 : 0;
    result.answers += answered[static_cast<std::size_t>(number)];
  }
  result.p99_ms = percentile(all, 0.99);
  result.failed = failed;
  return result;
}

// Each socket that was opened lands in exactly one of held, refused and waiting, so their sum is
// the number opened, which is below the number asked for if socket() failed on the way.
struct Idle {
  int held = 0;     // established, neither closed nor answered
  int refused = 0;  // closed, reset or answered (503 or anything) by the service
  int waiting = 0;  // the connection itself never completed
  double user_ms = -1;
  int user_status = 0;
  long resident_kb = 0;
  int sockets = 0;  // open in the service, by its own count
};

// `count` connections that never send a byte, from 127.0.0.2 on (40 an
// address, as many hosts would open them), then a user's first request on
// a connection of its own, from 127.0.0.1.
Idle hold_idle(Served& served, int count) {
  constexpr int PER_ADDRESS = 40;
  std::vector<pollfd> sockets;
  for (int number = 0; number < count; ++number) {
    // Non-blocking, so that connect returns at once and thousands of handshakes can be under way
    // together; their outcome is collected by the poll loop below.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Running out of descriptors ends the opening early, and the test goes on with the sockets it
    // has.
    if (fd < 0) {
      break;
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // Integer division groups the sockets: 0 to 39 bind to INADDR_LOOPBACK + 1, 40 to 79 to the
    // next address, and number 9999 to INADDR_LOOPBACK + 250.
    source.sin_addr.s_addr =
        htonl(INADDR_LOOPBACK + 1 + static_cast<unsigned>(number / PER_ADDRESS));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(served.port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
    sockets.push_back({fd, POLLOUT, 0});
  }
  // Connections a full backlog left to TCP's retries complete within a few
  // seconds or not at all.
  const auto until = Clock::now() + 5s;
  std::vector<bool> connected(sockets.size(), false);
  std::size_t done = 0;
  while (done < sockets.size() && Clock::now() < until) {
    ::poll(sockets.data(), sockets.size(), 100);
    for (std::size_t at = 0; at < sockets.size(); ++at) {
      // Any event settles the attempt, a failure as well as a success, because poll reports errors
      // without being asked. So connected means no longer pending; the SO_ERROR check further down
      // tells the two apart.
      if (!connected[at] && sockets[at].revents != 0) {
        connected[at] = true;
        // A connected socket stays writable, so leaving POLLOUT set would make each later poll
        // return at once and turn the wait into a busy loop.
        sockets[at].events = 0;
        ++done;
      }
    }
  }
  Idle idle;
  {
    auto user = user_client(served, Protocol::json, 15s);
    const auto sent = Clock::now();
    const auto answer = command(*user, Protocol::json, 1, true);
    idle.user_ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    idle.user_status = answer.status;
  }
  // Both readings are taken while the idle sockets are still open on this side; after the closing
  // loop below they would no longer show what the connections cost.
  idle.resident_kb = resident_kb(served.process->pid());
  idle.sockets = open_sockets(served.process->pid());
  for (std::size_t at = 0; at < sockets.size(); ++at) {
    const int fd = sockets[at].fd;
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    char byte = 0;
    // Peeking tells the states apart without waiting: 0 means the service closed the connection, 1
    // that it sent something, and -1 with EAGAIN that it is open and silent. errno is read two
    // conditions later, so no other call may come between.
    const ssize_t peeked = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (!connected[at]) {
      idle.waiting += 1;
    } else if (error != 0 || peeked >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      idle.refused += 1;
    } else {
      idle.held += 1;
    }
    ::close(fd);
  }
  return idle;
}

// Latency of a new JSON client on `ptzd`: the median p50 of three batches.
double fresh_p50(Served& ptzd, long& failed) {
  std::vector<double> p50;
  for (int batch = 0; batch < 3; ++batch) {
    p50.push_back(percentile(first_byte_latencies(ptzd, Protocol::json, 1, 400, failed), 0.5));
  }
  return median(p50);
}

// `total` requests from 8 kept-alive clients, or as many as `budget`
// allows; each must get `status`. The number sent.
long flood(Served& ptzd, long total, std::chrono::seconds budget, int status,
           const std::function<Answer(HttpClient&)>& request, long& wrong) {
  // Serves as a shared ticket counter: a thread takes a number before each request and stops at
  // the first one it may not use.
  std::atomic<long> sent{0};
  std::atomic<long> unexpected{0};
  const auto end = Clock::now() + budget;
  std::vector<std::thread> threads;
  for (int number = 0; number < 8; ++number) {
    threads.emplace_back([&, number] {
      // A plain client without digest credentials, so what a request carries is up to `request`
      // alone. That function is called from eight threads at once and must not change shared
      // state.
      HttpClient client(ptzd.port, 15s, client_address(number));
      while (sent++ < total && Clock::now() < end) {
        unexpected += request(client).status == status ? 0 : 1;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  wrong += unexpected;
  // Each of the eight threads takes exactly one ticket it does not use, whether the total or the
  // time ran out. A full flood of 100,000 leaves the counter at 100,008; one cut short at 60,008
  // tickets has sent 60,000.
  return std::min(sent.load() - 8, total);
}

}  // namespace

void many_clients(Served& ptzd, Served& floor, std::vector<Row>& rows) {
  constexpr int CLIENTS = 200;
  // The floor runs first and the two never overlap, so neither run competes with the other's
  // clients for the machine.
  const auto of_floor = kept_alive(floor, CLIENTS, 5s);
  const auto of_ptzd = kept_alive(ptzd, CLIENTS, 5s);
  const auto failures = [](const ManyClients& run) {
    return run.failed == 0 ? std::string() : ", " + std::to_string(run.failed) + " failed";
  };
  // The p99 covers only requests answered with 200, so the goal also asks for no failures;
  // otherwise a service that refused slow requests would look fast.
  rows.push_back({"200 kept-alive clients for 5 s: request to answer p99",
                  figure(of_ptzd.p99_ms, 1, " ms") + failures(of_ptzd),
                  figure(of_floor.p99_ms, 1, " ms") + failures(of_floor),
                  "under 50 ms (answered ones)", of_ptzd.p99_ms < 50 && of_ptzd.failed == 0});
  rows.push_back(
      {"200 kept-alive clients: clients never answered within the 5 s",
       std::to_string(of_ptzd.starved) + " (" + std::to_string(of_ptzd.answers) + " answers)",
       std::to_string(of_floor.starved) + " (" + std::to_string(of_floor.answers) + " answers)",
       "none", of_ptzd.starved == 0});
}

void idle_connections(Served& ptzd, Served& floor, std::vector<Row>& rows) {
  constexpr int COUNT = 10000;
  const auto of_floor = hold_idle(floor, COUNT);
  const auto of_ptzd = hold_idle(ptzd, COUNT);
  const auto held = [](const Idle& idle) {
    return std::to_string(idle.held) + " held, " + std::to_string(idle.refused) +
           " closed or answered, " + std::to_string(idle.waiting) +
           " never connected; the service has " + std::to_string(idle.sockets) + " sockets open";
  };
  const auto user = [](const Idle& idle) {
    // Status 0 is taken as no answer at all, and the time shown is then how long the attempt
    // lasted. Any other status but 200 is printed with its time and leaves the goal unmet.
    return idle.user_status == 200 ? figure(idle.user_ms, 1, " ms")
           : idle.user_status == 0
               ? "no answer in " + figure(idle.user_ms, 0, " ms")
               : std::to_string(idle.user_status) + " in " + figure(idle.user_ms, 1, " ms");
  };
  // The two trailing values are met and has_goal: this row only informs, and print leaves its
  // verdict blank.
  rows.push_back({"10,000 idle connections (40 an address)", held(of_ptzd), held(of_floor),
                  "(bounded by the service)", false, false});
  rows.push_back({"  meanwhile a new user's request (connection, challenge, answer)", user(of_ptzd),
                  user(of_floor), "under 10 ms",
                  of_ptzd.user_status == 200 && of_ptzd.user_ms < 10});
  rows.push_back({"  meanwhile resident memory",
                  figure(static_cast<double>(of_ptzd.resident_kb) / 1024.0, 1, " MB"),
                  figure(static_cast<double>(of_floor.resident_kb) / 1024.0, 1, " MB"),
                  "under 64 MB", of_ptzd.resident_kb < 64 * 1024});
}

// Uses one ptzd throughout, so that the second latency reading meets whatever state the floods
// left in it. Returns false only when that ptzd does not start; missed goals show in the rows
// alone.
bool after_floods(std::vector<Row>& rows) {
  constexpr long EACH = 100000;
  constexpr auto BUDGET = 60s;
  TempDir dir;
  auto ptzd = start_ptzd(dir, 8);
  if (!ptzd) {
    return false;
  }
  long failed = 0;
  const double before = fresh_p50(*ptzd, failed);
  long wrong = 0;
  auto start = Clock::now();
  // These posts carry no credentials, so 401 is the expected answer, and anything else counts in
  // `wrong`.
  const long challenges = flood(
      *ptzd, EACH, BUDGET, 401,
      [](HttpClient& client) {
        return client.post("/api/cameras/1/stop", "{}", "application/json");
      },
      wrong);
  const double challenge_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  const std::string status_request =
      "<tptz:GetStatus><tptz:ProfileToken>cam1</tptz:ProfileToken></tptz:GetStatus>";
  // The envelope is built and signed anew for each request. The lambda refers to status_request by
  // reference, which holds because flood joins its threads before it returns.
  const long signed_requests = flood(
      *ptzd, EACH, BUDGET, 200,
      [&](HttpClient& client) {
        return client.post("/onvif/ptz_service", signed_envelope(USER, PASSWORD, status_request),
                           "application/soap+xml; charset=utf-8");
      },
      wrong);
  const double signed_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double after = fresh_p50(*ptzd, failed);
  // Meeting the goal takes both full counts, so each flood must sustain about 1,667 requests a
  // second (100,000 / 60). `wrong` is the sum over both floods.
  rows.push_back({"digest challenges, then signed ONVIF requests, 8 clients",
                  figure(static_cast<double>(challenges), 0, "") + std::string(" (") +
                      figure(static_cast<double>(challenges) / challenge_seconds, 0, "/s), ") +
                      figure(static_cast<double>(signed_requests), 0, "") + std::string(" (") +
                      figure(static_cast<double>(signed_requests) / signed_seconds, 0, "/s)") +
                      (wrong == 0 ? "" : ", " + std::to_string(wrong) + " answered otherwise"),
                  "", "100,000 each within 60 s",
                  challenges == EACH && signed_requests == EACH && wrong == 0});
  // With 0.500 ms before, the reading after the floods may be at most 0.600 ms. `failed` covers
  // both readings.
  rows.push_back({"  then a new JSON client's p50 against the fresh service's",
                  figure(after, 3, " ms") + std::string(" / ") + figure(before, 3, " ms") +
                      std::string(" = ") + figure(after / before, 2, " x") +
                      (failed == 0 ? "" : ", " + std::to_string(failed) + " failed"),
                  "", "within 1.2 x", failed == 0 && after <= 1.2 * before});
  return true;
}

}  // namespace ptzd_bench
