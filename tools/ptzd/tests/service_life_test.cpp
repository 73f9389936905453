// ptzd's life as a service: an address of its own, systemd told how it is,
// a stop that no client can hold up, and authentication that a flood of
// strangers cannot turn against its users.
#include <httplib.h>
#include <sys/un.h>

#include <atomic>

#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/raw_http.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace ptzd_test {
namespace {

// A listening socket of the test's own on an ephemeral port.
struct Listener {
  // The port in `at` stays 0, so the kernel picks a free one, and getsockname has to come after
  // bind to read it back. EXPECT is used because the ASSERT macros return, which a constructor
  // does not allow.
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(::listen(fd, 8), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
  }
  ~Listener() { ::close(fd); }
  int fd = -1;
  int port = 0;
};

TEST(ServiceLife, AnAddressInUseEndsPtzdAtOnceNamingIt) {
  TempDir dir;
  CameraEnd first_line;
  Ptzd first(standard_arguments(first_line, dir));
  ASSERT_GT(first.port(), 0);
  Listener plain;
  struct Case {
    const char* held_by;
    int port;
  };
  // An address held by a second ptzd and one held by a foreign socket must fail alike: ptzd must
  // neither share the port with its own kind nor wait for it to come free.
  for (const auto& test :
       {Case{"another ptzd", first.port()}, Case{"a plain socket", plain.port}}) {
    SCOPED_TRACE(test.held_by);
    // A camera line of its own for the second ptzd, so the address is the only thing the two
    // compete for.
    CameraEnd line;
    auto arguments = standard_arguments(line, dir);
    const std::string address = "127.0.0.1:" + std::to_string(test.port);
    arguments.push_back("--listen");
    arguments.push_back(address);
    Ptzd second(arguments);
    // Port 0 means that it never came to listen; the exit status and the log then tell why.
    EXPECT_EQ(second.port(), 0);
    EXPECT_EQ(second.exit_status(5s), 1) << second.log();
    EXPECT_NE(second.log().find("cannot listen on " + address + ": Address already in use"),
              std::string::npos)
        << second.log();
  }
  // The first one still has its clients to itself.
  httplib::Client client("127.0.0.1", first.port());
  EXPECT_EQ(client.Get("/")->status, 200);
}

TEST(ServiceLife, SystemdHearsReadyWatchdogAndStopping) {
  TempDir dir;
  CameraEnd line;
  const std::string path = dir.file("notify");
  const int heard = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::snprintf(at.sun_path, sizeof at.sun_path, "%s", path.c_str());
  // The test stands in for systemd. The socket must be bound before ptzd starts, or there would be
  // nobody to receive READY=1.
  ASSERT_EQ(::bind(heard, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // A watchdog time of 400000 microseconds is 0.4 s, so three pets arrive far inside the five
  // seconds that each next() allows.
  Ptzd ptzd(standard_arguments(line, dir), {"NOTIFY_SOCKET=" + path, "WATCHDOG_USEC=400000"});
  ASSERT_GT(ptzd.port(), 0);
  // Each recv takes one datagram, and so exactly one message. An empty string means that none came
  // within five seconds.
  auto next = [heard] {
    pollfd ready{heard, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) {
      return std::string();
    }
    char buffer[256];
    const ssize_t got = ::recv(heard, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  };
  EXPECT_EQ(next(), "READY=1");
  for (int pet = 0; pet < 3; ++pet) {
    EXPECT_EQ(next(), "WATCHDOG=1");
  }
  EXPECT_EQ(ptzd.stop(), 0);
  std::string said;
  // Pets sent before the stop may still be queued ahead of the last message, so they are read away
  // until STOPPING=1 turns up or nothing more comes. The datagrams outlive their sender, so
  // reading after the exit is early enough.
  for (std::string one = next(); !one.empty(); one = next()) {
    said = one;
    if (one == "STOPPING=1") {
      break;
    }
  }
  EXPECT_EQ(said, "STOPPING=1");
  ::close(heard);
}

TEST(ServiceLife, SigtermWithClientsConnectedStopsTheCamerasWithinFiveSeconds) {
  allow_descriptors(4096);
  TempDir dir;
  CameraEnd line;
  Ptzd ptzd(standard_arguments(line, dir));
  ASSERT_GT(ptzd.port(), 0);
  // The stops sent at start are read off the line here; otherwise they could be taken for the
  // move's frame or for the stop at the end.
  ASSERT_EQ(stops_for_every_camera(line, 1, 3).size(), 3U) << "the stops at start";
  httplib::Client client("127.0.0.1", ptzd.port());
  client.set_digest_auth(USER, PASSWORD);
  ASSERT_EQ(
      client.Post("/api/cameras/1/move", R"({"direction":"left"})", "application/json")->status,
      200);
  // The move's frame has gone out, so camera 1 is under way when the signal comes.
  ASSERT_EQ(line.read(3s, [](const auto& got) { return !got.empty(); }).size(), 1U);
  // Idle connections, half-sent requests and a body that never comes.
  std::vector<int> clients;
  for (int i = 0; i < 300; ++i) {
    clients.push_back(connect_from(ptzd.port(), 2 + i / 30));
    const int fd = clients.back();
    // A third of them send nothing, a third stop in the middle of a header, and a third finish
    // their headers but send one byte of the hundred they promise.
    if (i % 3 == 1) {
      send_all(fd, "GET / HTTP/1.1\r\nHost: 127.0");
    } else if (i % 3 == 2) {
      send_all(fd, "POST /api/cameras/1/stop HTTP/1.1\r\nContent-Length: 100\r\n\r\n{");
    }
  }
  const auto start = std::chrono::steady_clock::now();
  ::kill(ptzd.pid(), SIGTERM);
  EXPECT_EQ(ptzd.exit_status(5s), 0) << ptzd.log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The first frame after the signal must be the stop for camera 1.
  const auto frames = line.read(1s, [](const auto& got) { return !got.empty(); });
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(is_stop(frames[0], 1));
  // Closed only now, so that every client was still connected on its own side while ptzd stopped.
  for (const int fd : clients) {
    ::close(fd);
  }
}

class Authentication : public PtzdTest {
 protected:
  void SetUp() override { start(); }
  // The median time of a user's requests on one kept-alive connection.
  std::chrono::microseconds user_median() {
    // A new client for each call, so the second measurement starts from the same state as the
    // first.
    httplib::Client client("127.0.0.1", ptzd_->port());
    client.set_digest_auth(USER, PASSWORD);
    client.set_keep_alive(true);
    std::vector<std::chrono::microseconds> times;
    for (int i = 0; i < 21; ++i) {
      const auto start = std::chrono::steady_clock::now();
      const auto answer = client.Get("/api/cameras/1/presets");
      EXPECT_TRUE(answer && answer->status == 200);
      times.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    // Of 21 sorted times this is the eleventh, with ten on either side, so a few slow requests do
    // not move it.
    return times[times.size() / 2];
  }
};

TEST_F(Authentication, UnansweredChallengesLeaveUsersAsFast) {
  const auto before = user_median();
  // 5,000 requests without credentials on kept-alive connections, each
  // answered with a challenge that is never taken up.
  const int fd = connect_from(ptzd_->port(), 2);
  ASSERT_GE(fd, 0);
  int challenged = 0;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(send_all(fd, "GET /api/cameras HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // One request at a time: the answer is read before the next is sent. A connection closed on
    // the way would give status 0 and leave the count short of 5,000.
    challenged += status_of(read_answer(fd, 5s)) == 401 ? 1 : 0;
  }
  ::close(fd);
  EXPECT_EQ(challenged, 5000);
  const auto after = user_median();
  // The fixed 20 ms keep a very short first median from making the bound too tight: 2 ms before
  // allows 26 ms after.
  EXPECT_LE(after, 3 * before + std::chrono::microseconds(20000))
      << before.count() << " us before, " << after.count() << " us after";
}

TEST_F(Authentication, HeldRefusalsHoldNoWorker) {
  // Guessers on many addresses, more of them than ptzd has handler
  // threads, each refused again and again and so held back ever longer.
  std::atomic<bool> guessing{true};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 24; ++i) {
    guessers.emplace_back([this, i, &guessing] {
      httplib::Client guesser("127.0.0.1", ptzd_->port());
      guesser.set_socket_options([i](int fd) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(20 + i));
        ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
      });
      guesser.set_digest_auth(("guesser" + std::to_string(i)).c_str(), "wrong");
      while (guessing) {
        guesser.Get("/api/cameras");
      }
    });
  }
  // Gives the guessers time to be refused repeatedly before the user is timed.
  std::this_thread::sleep_for(3s);
  httplib::Client client("127.0.0.1", ptzd_->port());
  client.set_digest_auth(USER, PASSWORD);
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.Get("/api/cameras");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
  guessing = false;
  // ptzd is stopped before the joins, since a guesser may still be waiting for a held answer; its
  // end breaks the connection and lets that Get return. The flag is cleared first so that the
  // loops do not go on after it.
  ptzd_->stop();
  for (auto& guesser : guessers) {
    guesser.join();
  }
}

TEST_F(Authentication, OtherSchemesBesideAUsernameTokenAreIgnored) {
  int direction = 1;
  // These headers are unusable in several ways: a scheme with credentials, one with a token, one
  // with nothing after it, and one that merely begins like Digest.
  for (const char* authorization :
       {"Basic b3BlcmF0b3I6d3Jvbmc=", "Bearer abc", "Basic", "Digestive x"}) {
    SCOPED_TRACE(authorization);
    // Each move the other way, so each one reaches the line.
    direction = -direction;
    const std::string move =
        "<tptz:ContinuousMove><tptz:ProfileToken>cam2</tptz:ProfileToken><tptz:Velocity>"
        "<tt:PanTilt x=\"" +
        std::to_string(0.5 * direction) + "\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>";
    // No digest login is set on this client, so the only valid credentials are those in the
    // envelope. Nonce and time are made anew for each post, as a token is meant to be used once.
    httplib::Client client("127.0.0.1", ptzd_->port());
    const auto answer = client.Post(
        "/onvif/ptz_service", {{"Authorization", authorization}},
        envelope(security_header(USER, PASSWORD, ptzd::random_bytes(16), utc_now()), move),
        "application/soap+xml");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    const auto frames = line_.read(
        3s, [direction](const auto& got) { return !got.empty() && has_pan(got.back(), 2); });
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().motion.pan, direction);
  }
}

}  // namespace
}  // namespace ptzd_test
