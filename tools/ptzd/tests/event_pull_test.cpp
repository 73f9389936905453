// Pull points as a process sees them: pulls parked on many connections hold
// no handler thread, a message wakes them, a stop ends them, and a
// subscription's filter decides what it is sent.
#include <httplib.h>
#include <signal.h>

#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/raw_http.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace ptzd_test {
namespace {

std::string event_envelope(const std::string& body) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" "
         "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
         "xmlns:tns1=\"http://www.onvif.org/ver10/topics\" "
         "xmlns:ptzd=\"urn:vazedada:ptzd:events\" "
         "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
         "xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
         security_header(USER, PASSWORD, ptzd::random_bytes(16), utc_now()) + "<s:Body>" + body +
         "</s:Body></s:Envelope>";
}

std::string post_request(const std::string& path, const std::string& body) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string pull(const char* timeout, int limit = 10) {
  return event_envelope(std::string("<tev:PullMessages><tev:Timeout>") + timeout +
                        "</tev:Timeout><tev:MessageLimit>" + std::to_string(limit) +
                        "</tev:MessageLimit></tev:PullMessages>");
}

class PullPoints : public PtzdTest {
 protected:
  void SetUp() override {
    allow_descriptors(1024);
    start({"--presets", "1=1-4"});
  }
  void TearDown() override {
    for (const int fd : open_) {
      ::close(fd);
    }
  }

  // A request on a connection of its own from 127.0.0.`source`, left open.
  int send_from(int source, const std::string& path, const std::string& body) {
    const int fd = connect_from(ptzd_->port(), source);
    EXPECT_GE(fd, 0);
    open_.push_back(fd);
    EXPECT_TRUE(send_all(fd, post_request(path, body)));
    return fd;
  }
  std::string call(int source, const std::string& path, const std::string& body) {
    return read_answer(send_from(source, path, body), 10s);
  }
  // A new pull point's path ("" when refused), `filter` inside the request.
  std::string subscribe(int source, const std::string& filter = "") {
    const auto answer = call(source, "/onvif/events_service",
                             event_envelope("<tev:CreatePullPointSubscription>" + filter +
                                            "</tev:CreatePullPointSubscription>"));
    const auto start = answer.find("/onvif/events_service/");
    const auto end = answer.find('<', start);
    return status_of(answer) == 200 && start != std::string::npos
               ? answer.substr(start, end - start)
               : std::string();
  }

  std::vector<int> open_;
};

TEST_F(PullPoints, ParkedPullsHoldNoWorkerWakeOnAMessageAndEndWithTheStop) {
  // Six addresses with four pull points each (the most one address may
  // have): 24 parked pulls, three times the handler threads.
  struct Parked {
    int source;
    std::string path;
    int fd;
  };
  std::vector<Parked> pulls;
  for (int source = 2; source < 8; ++source) {
    for (int i = 0; i < 4; ++i) {
      const auto path = subscribe(source);
      ASSERT_FALSE(path.empty()) << ptzd_->log();
      // A minute, the longest a pull may wait.
      pulls.push_back({source, path, send_from(source, path, pull("PT60S"))});
    }
  }
  std::this_thread::sleep_for(500ms);
  for (const auto& parked : pulls) {
    pollfd ready{parked.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 0), 0) << "a pull with nothing to take answered early";
  }

  // Everyone else is answered at once: a stop reaches the line, a status
  // comes back.
  httplib::Client client("127.0.0.1", ptzd_->port());
  client.set_digest_auth(USER, PASSWORD);
  client.set_read_timeout(2s);
  const auto stop = client.Post("/api/cameras/2/stop", "", "application/json");
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->status, 200);
  const auto frames = line_.read(2s, [](const auto& got) { return !got.empty(); });
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(is_stop(frames[0], 2));
  const auto status = call(9, "/onvif/ptz_service",
                           event_envelope("<tptz:GetStatus><tptz:ProfileToken>cam1"
                                          "</tptz:ProfileToken></tptz:GetStatus>"));
  EXPECT_EQ(status_of(status), 200) << status;

  // A goto wakes every pull with the preset's news: invoked, and reached
  // in the same answer or the next, as the pull wakes at the first.
  const auto go = client.Post("/api/cameras/1/presets/1/go", "", "application/json");
  ASSERT_TRUE(go);
  ASSERT_EQ(go->status, 200) << go->body;
  for (const auto& parked : pulls) {
    const auto answer = read_answer(parked.fd, 5s);
    EXPECT_EQ(status_of(answer), 200) << answer;
    EXPECT_NE(answer.find("tns1:PTZController/PTZPresets/"), std::string::npos) << answer;
  }

  // Parked again on the same connections, then stopped: ptzd ends within
  // 5 s and every pull is answered or closed.
  for (auto& parked : pulls) {
    ASSERT_TRUE(send_all(parked.fd, post_request(parked.path, pull("PT50S"))));
  }
  std::this_thread::sleep_for(500ms);
  const auto start = std::chrono::steady_clock::now();
  ::kill(ptzd_->pid(), SIGTERM);
  EXPECT_EQ(ptzd_->exit_status(5s), 0) << ptzd_->log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  for (const auto& parked : pulls) {
    const auto answer = read_answer(parked.fd, 1s);
    EXPECT_TRUE(answer.empty() || status_of(answer) == 200) << answer;
  }
}

// A pull keeps its pull point for as long as it may wait, beyond the life
// the subscription was made with.
TEST_F(PullPoints, APullKeepsItsPullPointAlive) {
  const auto path = subscribe(2, "<tev:InitialTerminationTime>PT1S</tev:InitialTerminationTime>");
  ASSERT_FALSE(path.empty()) << ptzd_->log();
  send_from(2, path, pull("PT10S"));  // parked: there is nothing to take
  std::this_thread::sleep_for(2s);
  const auto again = call(2, path, pull("PT0S"));
  EXPECT_EQ(status_of(again), 200) << again;
}

std::string topic_expression(const std::string& dialect, const std::string& text) {
  return "<tev:Filter><wsnt:TopicExpression Dialect=\"" + dialect + "\">" + text +
         "</wsnt:TopicExpression></tev:Filter>";
}

TEST_F(PullPoints, AFilteredSubscriptionIsSentOnlyItsTopics) {
  const auto reached =
      subscribe(2, topic_expression("http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet",
                                    "tns1:PTZController/PTZPresets/Reached"));
  const auto line = subscribe(
      2,
      topic_expression("http://docs.oasis-open.org/wsn/t-1/TopicExpression/Simple", "ptzd:Line"));
  const auto everything = subscribe(2);
  ASSERT_FALSE(reached.empty() || line.empty() || everything.empty()) << ptzd_->log();
  httplib::Client client("127.0.0.1", ptzd_->port());
  client.set_digest_auth(USER, PASSWORD);
  const auto go = client.Post("/api/cameras/1/presets/2/go", "", "application/json");
  ASSERT_TRUE(go);
  ASSERT_EQ(go->status, 200) << go->body;
  const auto filtered = call(2, reached, pull("PT5S"));
  EXPECT_NE(filtered.find("PTZPresets/Reached"), std::string::npos) << filtered;
  EXPECT_EQ(filtered.find("PTZPresets/Invoked"), std::string::npos) << filtered;
  const auto all = call(2, everything, pull("PT5S"));
  EXPECT_NE(all.find("PTZPresets/Invoked"), std::string::npos) << all;
  // Nothing for the line's subscription, even after a synchronisation
  // point but its own topic.
  EXPECT_EQ(call(2, line, pull("PT0S")).find("wsnt:NotificationMessage"), std::string::npos);
  call(2, line, event_envelope("<tev:SetSynchronizationPoint/>"));
  const auto synchronised = call(2, line, pull("PT0S"));
  EXPECT_NE(synchronised.find("ptzd:Line/State"), std::string::npos) << synchronised;
  EXPECT_EQ(synchronised.find("MoveStatus"), std::string::npos) << synchronised;
}

TEST_F(PullPoints, FiltersAndPullsOutOfRangeAreAnsweredWithTheirFaults) {
  const auto point = subscribe(3);
  ASSERT_FALSE(point.empty());
  struct Case {
    const char* what;
    std::string path;
    std::string body;
    int status;
    std::vector<const char*> said;
  };
  const std::string create = "/onvif/events_service";
  auto subscribing = [](const std::string& filter) {
    return event_envelope("<tev:CreatePullPointSubscription>" + filter +
                          "</tev:CreatePullPointSubscription>");
  };
  const std::vector<Case> cases{
      {"an unknown dialect",
       create,
       subscribing(topic_expression("http://docs.oasis-open.org/wsn/t-1/TopicExpression/Full",
                                    "tns1:PTZController")),
       500,
       {"<s:Value>wsnt:TopicExpressionDialectUnknownFault</s:Value>",
        "<wsnt:TopicExpressionDialectUnknownFault><wsrf-bf:Timestamp>"}},
      {"an undeclared prefix",
       create,
       subscribing(topic_expression("http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet",
                                    "nowhere:PTZController//.")),
       500,
       {"<s:Value>wsnt:InvalidTopicExpressionFault</s:Value>",
        "<wsnt:InvalidTopicExpressionFault><wsrf-bf:Timestamp>"}},
      {"a pull longer than a minute",
       point,
       pull("PT2M"),
       400,
       {"ter:InvalidArgVal", "<tev:MaxTimeout>PT60S</tev:MaxTimeout>",
        "<tev:MaxMessageLimit>100</tev:MaxMessageLimit>"}},
      {"a limit of none", point, pull("PT0S", 0), 400, {"ter:InvalidArgVal"}},
      {"a negative limit", point, pull("PT0S", -5), 400, {"ter:InvalidArgVal"}},
      // More than ptzd gives is as many as it gives.
      {"a limit over ours", point, pull("PT0S", 2147483647), 200, {"<tev:PullMessagesResponse"}},
      {"a limit over xs:int",
       point,
       event_envelope("<tev:PullMessages><tev:Timeout>PT0S</tev:Timeout><tev:MessageLimit>"
                      "99999999999999999999</tev:MessageLimit></tev:PullMessages>"),
       200,
       {"<tev:PullMessagesResponse"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const auto answer = call(3, test.path, test.body);
    EXPECT_EQ(status_of(answer), test.status) << answer;
    for (const char* said : test.said) {
      EXPECT_NE(answer.find(said), std::string::npos) << said << "\n" << answer;
    }
  }
  // A refused filter made no subscription: the address still has room for
  // three more.
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(subscribe(3).empty()) << i;
  }
}

}  // namespace
}  // namespace ptzd_test
