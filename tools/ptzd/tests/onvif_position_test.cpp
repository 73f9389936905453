// ONVIF's GetStatus, AbsoluteMove and RelativeMove with an answering dome
// at camera 1 and a mute one at camera 2, as a client signs them.
#include <pugixml.hpp>

#include <cmath>

#include "ptzd/crypto.hpp"
#include "ptzd/tests/dome_wire.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace ptzd_test {
namespace {

// Checks ptzd's positions and move states from the client's side, over HTTP, and compares them
// with what reached the simulated domes. Requests pass through call(), which signs and posts them;
// status() turns a GetStatus answer into numbers, and answered() and idle() poll it until a
// condition holds. For events, subscribe() gives a path that pull_moves() then reads from. Tests
// that move camera 1 first wait in answered(1), so that they start from a position the dome
// reported and not from an estimate.
constexpr const char* GENERIC =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
constexpr const char* FOV = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov";

// When ok is false the other fields mean nothing: a part absent from the answer reads as zero or
// as an empty string, which could pass for a real position.
struct OnvifStatus {
  bool ok = false;
  double x = 0;
  double y = 0;
  double zoom = 0;
  std::string pan_tilt;  // MOVING, IDLE
  std::string zoom_status;
  bool estimated = false;
};

// One MoveStatus message of a pull point: which camera, and its states.
struct MoveEvent {
  std::string camera;  // "ptz1"
  std::string pan_tilt;
  std::string zoom;
};

class OnvifPositions : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to post to a
  // port that was never opened.
  void SetUp() override { ASSERT_GT(site_.ptzd().port(), 0) << site_.ptzd().log(); }

  // The operation's response element, or an empty document on a fault.
  std::string call(const std::string& operation, const std::string& path = "/onvif/ptz_service") {
    const std::string header = security_header(USER, PASSWORD, ptzd::random_bytes(16), utc_now());
    httplib::Client client("127.0.0.1", site_.ptzd().port());
    // Must stay longer than the two seconds a pull may wait on the server, or a quiet pull would
    // look like a failed call.
    client.set_read_timeout(10s);
    const auto got = client.Post(path, envelope(header, operation), "application/soap+xml");
    // A failed connection and any status other than 200 also end as an empty string, so callers
    // test for "" alone.
    return got && got->status == 200 ? got->body : std::string();
  }
  OnvifStatus status(int camera) {
    OnvifStatus read;
    pugi::xml_document document;
    const std::string body = call("<tptz:GetStatus><tptz:ProfileToken>cam" +
                                  std::to_string(camera) + "</tptz:ProfileToken></tptz:GetStatus>");
    // An empty body has no root element and fails to load, so a refused call returns here with ok
    // still false.
    if (!document.load_string(body.c_str())) {
      return read;
    }
    // Matches by local name, so the prefixes ptzd chooses do not matter. If nothing matches, the
    // node is null, and pugixml lets lookups on a null node yield null or default values, so the
    // reads below need no checks of their own.
    const auto named = [&](const char* name) {
      return document.select_node((std::string("//*[local-name()='") + name + "']").c_str()).node();
    };
    const auto position = named("Position");
    const auto pan_tilt = position.find_child(
        [](pugi::xml_node node) { return std::string_view(node.name()).ends_with("PanTilt"); });
    const auto zoom = position.find_child(
        [](pugi::xml_node node) { return std::string_view(node.name()).ends_with("Zoom"); });
    const auto moves = named("MoveStatus");
    read.ok = pan_tilt && zoom && moves;
    read.x = pan_tilt.attribute("x").as_double();
    read.y = pan_tilt.attribute("y").as_double();
    read.zoom = zoom.attribute("x").as_double();
    // Relies on MoveStatus holding PanTilt first and Zoom last.
    read.pan_tilt = moves.first_child().text().get();
    read.zoom_status = moves.last_child().text().get();
    read.estimated = std::string_view(named("PositionEstimated").text().get()) == "true";
    return read;
  }
  OnvifStatus answered(int camera) {
    OnvifStatus read;
    // The result of the wait is ignored and the last reading is returned even after a timeout, so
    // callers must check ok and estimated themselves.
    eventually([&] {
      read = status(camera);
      return read.ok && !read.estimated;
    });
    return read;
  }
  OnvifStatus idle(int camera) {
    OnvifStatus read;
    EXPECT_TRUE(eventually([&] {
      read = status(camera);
      return read.ok && read.pan_tilt == "IDLE" && read.zoom_status == "IDLE";
    }));
    return read;
  }
  std::string absolute(int camera, double x, double y, double zoom) {
    char vector[256];
    std::snprintf(vector, sizeof vector,
                  "<tt:PanTilt x=\"%g\" y=\"%g\" space=\"%s\"/><tt:Zoom x=\"%g\"/>", x, y, GENERIC,
                  zoom);
    return call("<tptz:AbsoluteMove><tptz:ProfileToken>cam" + std::to_string(camera) +
                "</tptz:ProfileToken><tptz:Position>" + vector +
                "</tptz:Position></tptz:AbsoluteMove>");
  }

  // A pull point's path for everything published from now on.
  std::string subscribe() {
    const auto answer = call(
        "<tev:CreatePullPointSubscription xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\"/>",
        "/onvif/events_service");
    // The answer holds a full address; the path is cut from the service prefix up to the next tag,
    // giving for example "/onvif/events_service/7", which call() can post to directly.
    const auto start = answer.find("/onvif/events_service/");
    return start == std::string::npos ? std::string()
                                      : answer.substr(start, answer.find('<', start) - start);
  }

  // The MoveStatus messages a pull of up to two seconds takes; false when
  // the pull failed.
  bool pull_moves(const std::string& path, std::vector<MoveEvent>& moves) {
    const auto answer = call(
        "<tev:PullMessages xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\"><tev:Timeout>PT2S"
        "</tev:Timeout><tev:MessageLimit>20</tev:MessageLimit></tev:PullMessages>",
        path);
    pugi::xml_document document;
    if (answer.empty() || !document.load_string(answer.c_str())) {
      return false;
    }
    for (const auto& found : document.select_nodes("//*[local-name()='NotificationMessage']")) {
      const auto message = found.node();
      const auto topic = message.select_node("*[local-name()='Topic']").node();
      if (!std::string_view(topic.text().get()).ends_with("/MoveStatus")) {
        continue;
      }
      const auto item = [&](const char* part, const char* name) {
        return std::string(message
                               .select_node((std::string(".//*[local-name()='") + part +
                                             "']/*[@Name='" + name + "']")
                                                .c_str())
                               .node()
                               .attribute("Value")
                               .value());
      };
      // Appends to what earlier pulls found, so a caller can gather one move's history over
      // several pulls.
      moves.push_back(
          {item("Source", "PTZConfigurationToken"), item("Data", "PanTilt"), item("Data", "Zoom")});
    }
    return true;
  }

  // GoogleTest builds a new fixture for each test, so every test has its own ptzd and domes and no
  // position carries over.
  DomeSite site_{DomeWire::Faults{}};
};

// Events tell what GetStatus says of a move to a position: MOVING when it
// is sent, IDLE once the dome is there (and GetStatus says so too), each
// change once; nobody but the pull point asks meanwhile.
TEST_F(OnvifPositions, MoveStatusEventsFollowAMoveToAPosition) {
  ASSERT_FALSE(answered(1).estimated) << site_.ptzd().log();
  struct Case {
    int camera;
    double x, y, zoom;
  };
  const Case cases[] = {{1, 0.5, 0.0, 0.5}, {2, -0.5, -0.5, 0.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE("camera " + std::to_string(c.camera));
    const auto path = subscribe();
    ASSERT_FALSE(path.empty()) << site_.ptzd().log();
    ASSERT_NE(absolute(c.camera, c.x, c.y, c.zoom), "") << site_.ptzd().log();
    const std::string token = "ptz" + std::to_string(c.camera);
    std::vector<MoveEvent> moves;
    const auto end = std::chrono::steady_clock::now() + 30s;
    OnvifStatus when_idle;
    while (std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(pull_moves(path, moves)) << site_.ptzd().log();
      // Looks at the newest message of any camera; those of the other camera are removed only
      // after the loop.
      const bool idle = !moves.empty() && moves.back().camera == token &&
                        moves.back().pan_tilt == "IDLE" && moves.back().zoom == "IDLE";
      if (idle) {
        when_idle = status(c.camera);
        break;
      }
    }
    std::erase_if(moves, [&](const MoveEvent& move) { return move.camera != token; });
    // The shortest history is both axes MOVING, then both IDLE. A third message fits between them
    // when one axis stops before the other.
    ASSERT_GE(moves.size(), 2U);
    EXPECT_EQ(moves.front().pan_tilt, "MOVING");
    EXPECT_EQ(moves.front().zoom, "MOVING");
    EXPECT_EQ(moves.back().pan_tilt, "IDLE");
    EXPECT_EQ(moves.back().zoom, "IDLE");
    // One message per change: the axes stop apart at most.
    EXPECT_LE(moves.size(), 3U);
    for (std::size_t i = 1; i < moves.size(); ++i) {
      EXPECT_TRUE(moves[i].pan_tilt != moves[i - 1].pan_tilt || moves[i].zoom != moves[i - 1].zoom)
          << i;
    }
    ASSERT_TRUE(when_idle.ok);
    EXPECT_EQ(when_idle.pan_tilt, "IDLE");
    EXPECT_EQ(when_idle.zoom_status, "IDLE");
    EXPECT_NEAR(when_idle.x, c.x, 0.01);
    EXPECT_NEAR(when_idle.y, c.y, 0.01);
    EXPECT_NEAR(when_idle.zoom, c.zoom, 0.01);
  }
}

TEST_F(OnvifPositions, GetStatusGivesTheAnsweredPositionAndEstimatesOnlyTheMuteDome) {
  const auto at = answered(1);
  ASSERT_TRUE(at.ok) << site_.ptzd().log();
  EXPECT_FALSE(at.estimated);
  // Pan maps 0 to 360 degrees onto -1 to 1, so 123.45 degrees gives about -0.314. Tilt is divided
  // by 90 and negated, so 10 degrees gives about -0.111.
  EXPECT_NEAR(at.x, 123.45 / 180.0 - 1.0, 0.003);
  EXPECT_NEAR(at.y, -10.0 / 90.0, 0.003);
  EXPECT_EQ(at.pan_tilt, "IDLE");

  const auto mute = status(2);
  ASSERT_TRUE(mute.ok);
  EXPECT_TRUE(mute.estimated);
}

TEST_F(OnvifPositions, AbsoluteMoveIsMovingThenIdleThereOnBothDomes) {
  ASSERT_FALSE(answered(1).estimated) << site_.ptzd().log();
  ASSERT_NE(absolute(1, 0.5, 0.0, 0.5), "") << site_.ptzd().log();
  const auto sent = site_.wire().set_positions(3);
  ASSERT_EQ(sent.size(), 3U);
  // Pan 0.5 is (0.5 + 1) * 180 = 270 degrees, sent in hundredths as 27000. Zoom 0.5 is half the
  // 16-bit range, where rounding may fall either way, hence the tolerance of 1 below.
  EXPECT_EQ(sent[0].word, 27000);
  EXPECT_EQ(sent[2].axis, pelco::Axis::zoom);
  EXPECT_NEAR(sent[2].word, 32768, 1);
  EXPECT_EQ(status(1).pan_tilt, "MOVING");
  const auto there = idle(1);
  EXPECT_NEAR(there.x, 0.5, 0.01);
  EXPECT_NEAR(there.y, 0.0, 0.01);
  EXPECT_NEAR(there.zoom, 0.5, 0.01);
  EXPECT_FALSE(there.estimated);

  ASSERT_NE(absolute(2, -0.5, -0.5, 0.0), "");
  // The count includes the three commands of camera 1's move, so index 3 is the first one for
  // camera 2: (-0.5 + 1) * 180 = 90 degrees, or 9000.
  const auto to_mute = site_.wire().set_positions(4);
  ASSERT_GT(to_mute.size(), 3U);
  EXPECT_EQ(to_mute[3].address, 2);
  EXPECT_EQ(to_mute[3].word, 9000);
  const auto estimate = idle(2);
  EXPECT_TRUE(estimate.estimated);
  EXPECT_NEAR(estimate.x, -0.5, 0.01);
  EXPECT_NEAR(estimate.y, -0.5, 0.01);
}

TEST_F(OnvifPositions, ARelativeMoveInTheFieldOfViewTurnsRightBySomeDegrees) {
  const auto before = answered(1);
  ASSERT_FALSE(before.estimated) << site_.ptzd().log();
  const std::string moved =
      call(std::string("<tptz:RelativeMove><tptz:ProfileToken>cam1</tptz:ProfileToken>"
                       "<tptz:Translation><tt:PanTilt x=\"0.2\" y=\"0\" space=\"") +
           FOV + "\"/></tptz:Translation></tptz:RelativeMove>");
  ASSERT_NE(moved, "") << site_.ptzd().log();
  const auto after = idle(1);
  // One unit of x is 180 degrees. The bounds are loose because a field-of-view translation depends
  // on the view's width, but they still exclude 0.2 being taken as a plain step in x, which would
  // turn 36 degrees.
  const double turned = (after.x - before.x) * 180.0;
  EXPECT_GT(turned, 2.0);
  EXPECT_LT(turned, 15.0);
  EXPECT_NEAR(after.y, before.y, 0.003);
}

}  // namespace
}  // namespace ptzd_test
