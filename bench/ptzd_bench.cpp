// ptzd under load, measured from outside as its clients and its cameras see
// it: ptzd runs as its own process on a pseudo-terminal, the clients speak
// HTTP with digest credentials, and the line is read as the cameras read it.
//   ptzd_bench                 latency, move/stop pairs a second, the same
//                              through one ptzctl process per request, and
//                              60 s of 50 clients on 8 cameras
//   ptzd_bench hammer SECONDS  only the clients, for the suite: exits 1 when
//                              a frame was damaged or a stop went missing
//   ptzd_bench latency         only the first two
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <random>

#include "../tools/ptzd/tests/harness.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ptzd_test::PASSWORD;
using ptzd_test::USER;

// The cameras' end, read all the time on its own thread.
class LineWatch {
 public:
  explicit LineWatch(int master) : master_(master), thread_([this] { read(); }) {}
  ~LineWatch() {
    running_ = false;
    thread_.join();
  }
  // Bytes so far, and waits for more than `count`; the time the next came.
  std::size_t bytes() {
    const std::lock_guard hold(lock_);
    return bytes_;
  }
  Clock::time_point wait_past(std::size_t count) {
    std::unique_lock hold(lock_);
    changed_.wait_for(hold, 2s, [&] { return bytes_ > count; });
    return last_byte_;
  }
  struct Tally {
    std::size_t frames = 0;
    std::size_t damaged = 0;
    std::size_t stops = 0;
    std::map<int, bool> last_is_stop;  // by address
  };
  Tally tally() {
    const std::lock_guard hold(lock_);
    return tally_;
  }

 private:
  void read() {
    pelco::Framer framer([this](const pelco::FramerEvent& event) {
      if (event.kind != pelco::FramerEvent::FRAME) {
        ++tally_.damaged;
        return;
      }
      const auto frame = pelco::decode(event.frame());
      ++tally_.frames;
      const bool stop = ptzd_test::is_stop(frame, frame.address);
      tally_.stops += stop ? 1 : 0;
      if (!frame.extended) {
        tally_.last_is_stop[frame.address] = stop;
      }
    });
    while (running_) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 50) <= 0) {
        continue;
      }
      std::uint8_t buffer[4096];
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) {
        std::this_thread::sleep_for(1ms);  // no writer on the line just now
        continue;
      }
      const auto now = Clock::now();
      const std::lock_guard hold(lock_);
      last_byte_ = now;
      bytes_ += static_cast<std::size_t>(got);
      framer.feed({buffer, static_cast<std::size_t>(got)});
      changed_.notify_all();
    }
  }

  int master_;
  std::atomic<bool> running_{true};
  std::mutex lock_;
  std::condition_variable changed_;
  std::size_t bytes_ = 0;
  Clock::time_point last_byte_;
  Tally tally_;
  std::thread thread_;
};

// A client from 127.0.0.`source`: ptzd takes only so many connections
// from one address, and a site's clients come from many.
httplib::Client client(int port, int source = 1) {
  httplib::Client made("127.0.0.1", port);
  if (source > 1) {
    made.set_socket_options([source](int fd) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(source - 1));
      ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    });
  }
  made.set_digest_auth(USER, PASSWORD);
  made.set_keep_alive(true);
  made.set_tcp_nodelay(true);  // as ptzd does: no wait for a delayed acknowledgement
  return made;
}

bool post(httplib::Client& to, const std::string& path, const std::string& body) {
  auto answer = to.Post(path.c_str(), body, "application/json");
  if (!answer) {
    answer =
        to.Post(path.c_str(), body, "application/json");  // as a client retries a lost connection
  }
  if (answer && answer->status != 200) {
    std::fprintf(stderr, "%s: %d %s\n", path.c_str(), answer->status, answer->body.c_str());
  } else if (!answer) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), httplib::to_string(answer.error()).c_str());
  }
  return answer && answer->status == 200;
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

long ptzd_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return 0;
}

const std::string MOVE = R"({"direction":"right","speed":50,"timeout_ms":10000})";

void latency_and_rate(int port, LineWatch& line) {
  auto to = client(port);
  std::vector<double> latencies;
  for (int i = 0; i < 2000; ++i) {
    const auto before = line.bytes();
    const auto sent = Clock::now();
    const bool ok = (i % 2 == 0) ? post(to, "/api/cameras/2/move", MOVE)
                                 : post(to, "/api/cameras/2/stop", "{}");
    const auto first_byte = line.wait_past(before);
    if (ok && first_byte > sent) {
      latencies.push_back(std::chrono::duration<double, std::milli>(first_byte - sent).count());
    }
  }
  std::printf("ptzd: request to first byte on the line: p50 %.3f ms, p99 %.3f ms (%zu requests)\n",
              percentile(latencies, 0.5), percentile(latencies, 0.99), latencies.size());
  const auto start = Clock::now();
  int pairs = 0;
  while (Clock::now() - start < 3s) {
    pairs += post(to, "/api/cameras/2/move", MOVE) && post(to, "/api/cameras/2/stop", "{}") ? 1 : 0;
  }
  std::printf("ptzd: %.0f move/stop pairs a second from one client\n",
              pairs / std::chrono::duration<double>(Clock::now() - start).count());
}

// The same through a ptzctl process per request: it must load the module,
// take the line and set it up every time.
void through_ptzctl(const std::string& pty, LineWatch& line) {
  std::vector<double> latencies;
  const auto start = Clock::now();
  int runs = 0;
  for (; runs < 100; ++runs) {
    const auto before = line.bytes();
    const auto sent = Clock::now();
    const auto ran = ptzd_test::run({PTZCTL_PATH, "--module", MODULE_PATH, "--port", pty,
                                     "--address", "2", runs % 2 == 0 ? "right" : "stop"});
    const auto first_byte = line.wait_past(before);
    if (ran.status == 0 && first_byte > sent) {
      latencies.push_back(std::chrono::duration<double, std::milli>(first_byte - sent).count());
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf(
      "ptzctl per request: first byte p50 %.3f ms, p99 %.3f ms; %.0f move/stop pairs a "
      "second\n",
      percentile(latencies, 0.5), percentile(latencies, 0.99), runs / 2.0 / seconds);
}

// 50 clients, each moving and stopping cameras 1 to 8 at random, then
// stopping every camera it touched. Every frame must be whole, every stop
// that was answered must be on the line, and every camera stopped at the end.
bool hammer(int port, pid_t ptzd_pid, LineWatch& line, std::chrono::seconds length) {
  constexpr int CLIENTS = 50;
  std::atomic<long> stops_answered{0};
  std::atomic<long> requests{0};
  std::atomic<long> failures{0};
  const long rss_before = ptzd_rss_kb(ptzd_pid);
  const auto end = Clock::now() + length;
  std::vector<std::thread> clients;
  for (int number = 0; number < CLIENTS; ++number) {
    clients.emplace_back([&, number] {
      auto to = client(port, 2 + number);
      std::mt19937 random(static_cast<unsigned>(number));
      static const char* const directions[] = {"left", "right", "up", "down", "up-left"};
      while (Clock::now() < end) {
        const int camera = 1 + static_cast<int>(random() % 8);
        const std::string base = "/api/cameras/" + std::to_string(camera);
        const bool stop = random() % 2 == 0;
        const bool ok = stop ? post(to, base + "/stop", "{}")
                             : post(to, base + "/move",
                                    std::string(R"({"direction":")") + directions[random() % 5] +
                                        R"(","timeout_ms":5000})");
        ++requests;
        stops_answered += stop && ok ? 1 : 0;
        failures += ok ? 0 : 1;
      }
    });
  }
  for (auto& thread : clients) {
    thread.join();
  }
  auto to = client(port);
  for (int camera = 1; camera <= 8; ++camera) {
    stops_answered += post(to, "/api/cameras/" + std::to_string(camera) + "/stop", "{}") ? 1 : 0;
  }
  std::this_thread::sleep_for(300ms);
  const auto tally = line.tally();
  bool all_stopped = tally.last_is_stop.size() == 8;
  for (const auto& [address, stopped] : tally.last_is_stop) {
    all_stopped = all_stopped && stopped && address >= 1 && address <= 8;
  }
  std::printf(
      "hammer: %d clients, %lld s: %ld requests (%ld failed), %zu frames, %zu damaged, "
      "%zu stop frames for %ld stops answered; every camera stopped: %s; ptzd's memory "
      "%ld kB before, %ld kB after\n",
      CLIENTS, static_cast<long long>(length.count()), requests.load(), failures.load(),
      tally.frames, tally.damaged, tally.stops, stops_answered.load(), all_stopped ? "yes" : "no",
      rss_before, ptzd_rss_kb(ptzd_pid));
  return tally.damaged == 0 && failures == 0 && all_stopped &&
         static_cast<long>(tally.stops) >= stops_answered.load();
}

}  // namespace

int main(int argc, char** argv) {
  const bool only_hammer = argc >= 3 && std::string(argv[1]) == "hammer";
  const bool only_latency = argc >= 2 && std::string(argv[1]) == "latency";
  const auto length = std::chrono::seconds(only_hammer ? std::atoi(argv[2]) : 60);
  ::signal(SIGPIPE, SIG_IGN);
  ptzd_test::TempDir dir;
  auto pty = line::open_pty();
  dir.write("users", std::string(USER) + ":" + PASSWORD + "\n");
  bool ok = true;
  {
    LineWatch line(pty.master);
    ptzd_test::Ptzd ptzd({"--port", pty.path, "--cameras", "1-8", "--listen", "127.0.0.1:0",
                          "--users", dir.file("users"), "--no-discovery", "--module", MODULE_PATH});
    if (ptzd.port() == 0) {
      std::fprintf(stderr, "ptzd did not start:\n%s", ptzd.log().c_str());
      return 1;
    }
    if (!only_hammer) {
      latency_and_rate(ptzd.port(), line);
    }
    ok = only_latency || hammer(ptzd.port(), ptzd.pid(), line, length);
    if (!ok) {
      // The end of ptzd's log: what it said last.
      const std::string log = ptzd.log();
      std::fprintf(stderr, "%s", log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    }
  }
  if (!only_hammer && !only_latency) {
    LineWatch line(pty.master);
    through_ptzctl(pty.path, line);
  }
  return ok ? 0 : 1;
}
