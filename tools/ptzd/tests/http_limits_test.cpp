// What a client can make ptzd hold: connections, memory and time. Idle and
// slow connections, floods of headers and bodies, and too many connections
// cost ptzd no worker and no unbounded memory, and a user's requests are
// answered all along.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/raw_http.hpp"

namespace ptzd_test {
namespace {

class HttpLimits : public PtzdTest {
 protected:
  void SetUp() override {
    allow_descriptors(4096);
    start();
  }
  void TearDown() override {
    for (const int fd : held_) {
      ::close(fd);
    }
  }
  // A user's request (digest, a fresh connection); how long it took, or a
  // minute when it failed.
  std::chrono::milliseconds user_request(const std::string& path = "/api/cameras") {
    httplib::Client client("127.0.0.1", ptzd_->port());
    client.set_digest_auth(USER, PASSWORD);
    client.set_read_timeout(30, 0);
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.Get(path.c_str());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return answer && answer->status == 200 ? took : std::chrono::milliseconds(60000);
  }
  int hold(int fd) {
    EXPECT_GE(fd, 0);
    held_.push_back(fd);
    return fd;
  }

  std::vector<int> held_;
};

const std::string PAGE_REQUEST = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST_F(HttpLimits, IdleKeptAliveConnectionsLeaveUsersServed) {
  // 120 connections, each served once and then left open and idle, from
  // several addresses (one address may hold only so many).
  for (int i = 0; i < 120; ++i) {
    const int fd = hold(connect_from(ptzd_->port(), 2 + i / 20));
    ASSERT_TRUE(send_all(fd, PAGE_REQUEST));
    ASSERT_EQ(status_of(read_answer(fd, 5s)), 200) << i;
  }
  EXPECT_LT(user_request(), 1s);
  httplib::Client client("127.0.0.1", ptzd_->port());
  client.set_digest_auth(USER, PASSWORD);
  ASSERT_EQ(client.Post("/api/cameras/2/stop", "", "application/json")->status, 200);
  const auto frames = line_.read(1s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_TRUE(is_stop(frames[0], 2));
}

TEST_F(HttpLimits, SlowClientsAreDroppedAndNeverStarveUsers) {
  // 200 connections from other addresses, each sending its request a byte
  // a second: it never arrives whole in time.
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(hold(connect_from(ptzd_->port(), 10 + i / 25)));
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::chrono::milliseconds> answered;
  std::size_t at = 0;
  std::vector<bool> dropped(slow.size(), false);
  while (std::chrono::steady_clock::now() - start < 15s &&
         std::count(dropped.begin(), dropped.end(), false) > 0) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (!dropped[i]) {
        dropped[i] = !send_all(slow[i], PAGE_REQUEST.substr(at % 16, 1)) || peer_closed(slow[i]);
      }
    }
    ++at;
    if (std::chrono::steady_clock::now() - start < 8s) {
      answered.push_back(user_request());
    }
    std::this_thread::sleep_for(1s);
  }
  ASSERT_FALSE(answered.empty());
  for (const auto took : answered) {
    EXPECT_LT(took, 1s);
  }
  // Every slow connection ended by ptzd once its time was up.
  EXPECT_EQ(std::count(dropped.begin(), dropped.end(), true), 200);
  EXPECT_LT(user_request(), 1s);
}

TEST_F(HttpLimits, OversizedRequestsAreRefusedWithinBoundedMemory) {
  const long before = resident_kb(ptzd_->pid());
  std::string small_headers;
  while (small_headers.size() < 16 * 1024 * 1024) {
    small_headers += "a: b\r\n";
  }
  std::string chunked_body;
  for (int i = 0; i < 20; ++i) {
    chunked_body += "1000\r\n" + std::string(4096, 'x') + "\r\n";
  }
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases{
      {"16 MB of small headers", "GET / HTTP/1.1\r\nHost: x\r\n" + small_headers + "\r\n", 431},
      {"one header of 1 MB",
       "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(1 << 20, 'a') + "\r\n\r\n", 431},
      {"a header block just over 16 KB",
       "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(16 * 1024, 'a') + "\r\n\r\n", 431},
      {"a header block just under 16 KB",
       "GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(15 * 1024, 'a') + "\r\n\r\n", 200},
      {"a body of 64 KB, no more",
       "POST /onvif/ptz_service HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n" +
           std::string(65536, 'x'),
       400},
      {"a body announced over 64 KB",
       "POST /onvif/ptz_service HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n" +
           std::string(1000, 'x'),
       413},
      {"a chunked body over 64 KB",
       "POST /onvif/ptz_service HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           chunked_body + "0\r\n\r\n",
       413},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& test : cases) {
      SCOPED_TRACE(test.what);
      const int fd = connect_from(ptzd_->port());
      ASSERT_GE(fd, 0);
      send_all(fd, test.request);
      EXPECT_EQ(status_of(read_answer(fd, 5s)), test.status);
      ::close(fd);
    }
  }
  const long after = resident_kb(ptzd_->pid());
  EXPECT_LE(after - before, 32 * 1024) << before << " kB before, " << after << " kB after";
  EXPECT_LT(user_request(), 1s);
  EXPECT_TRUE(line_.read(300ms).empty());
}

TEST_F(HttpLimits, ConnectionsBeyondTheLimitsAreAnsweredOrMakeRoom) {
  struct Case {
    const char* what;
    int addresses;         // held open first, from 127.0.1.x
    int per_address;       // connections from each
    bool extra_from_held;  // the one more from a held address or a new one
    int extra_status;      // what the one more is answered
  };
  // One address has its share and no more; a full table of connections
  // that wait for nothing gives way, the longest waiting first, so idle
  // connections never lock a user out.
  const std::vector<Case> cases{
      // First, while no connection of an earlier case waits to be closed.
      {"1,024 idle in all", 32, 32, false, 200},
      {"32 from one address", 1, 32, true, 503},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<int> open;
    for (int address = 0; address < test.addresses; ++address) {
      for (int i = 0; i < test.per_address; ++i) {
        open.push_back(connect_from(ptzd_->port(), 257 + address));
        ASSERT_GE(open.back(), 0);
      }
    }
    // The last held connection is served: ptzd has taken them all.
    ASSERT_TRUE(send_all(open.back(), PAGE_REQUEST));
    ASSERT_EQ(status_of(read_answer(open.back(), 5s)), 200);
    const int extra = connect_from(ptzd_->port(), test.extra_from_held ? 257 : 250);
    ASSERT_GE(extra, 0);
    send_all(extra, PAGE_REQUEST);
    EXPECT_EQ(status_of(read_answer(extra, 5s)), test.extra_status);
    if (test.extra_status == 503) {
      EXPECT_TRUE(closed_within(extra, 5s));
    } else {
      // One that waited (all of them did, as long) made room; the one just
      // served, which waits the least, is not it.
      std::this_thread::sleep_for(200ms);
      const auto made_room = std::count_if(open.begin(), open.end(), peer_closed);
      EXPECT_EQ(made_room, 1);
      EXPECT_FALSE(peer_closed(open.back()));
    }
    ::close(extra);
    if (test.extra_from_held) {
      // Another address is not held back by this one's connections.
      const int other = connect_from(ptzd_->port(), 251);
      send_all(other, PAGE_REQUEST);
      EXPECT_EQ(status_of(read_answer(other, 5s)), 200);
      ::close(other);
    }
    for (const int fd : open) {
      ::close(fd);
    }
    // Closed connections count no more.
    bool served = false;
    for (int attempt = 0; attempt < 50 && !served; ++attempt) {
      const int again = connect_from(ptzd_->port(), 257);
      send_all(again, PAGE_REQUEST);
      served = status_of(read_answer(again, 5s)) == 200;
      ::close(again);
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(served);
  }
}

TEST_F(HttpLimits, AStopWithNoBodyAndNoLengthReachesTheLine) {
  const std::string base = "http://127.0.0.1:" + std::to_string(ptzd_->port());
  const auto ran = run_client({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time",
                               "5", "--digest", "-u", std::string(USER) + ":" + PASSWORD, "-X",
                               "POST", base + "/api/cameras/2/stop"});
  EXPECT_EQ(ran.out, "200");
  const auto frames = line_.read(1s, [](const auto& got) { return !got.empty(); });
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_TRUE(is_stop(frames[0], 2));
}

}  // namespace
}  // namespace ptzd_test
