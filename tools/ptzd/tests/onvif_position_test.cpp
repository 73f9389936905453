// ONVIF's GetStatus, AbsoluteMove and RelativeMove with an answering dome
// at camera 1 and a mute one at camera 2, as a client signs them.
#include <pugixml.hpp>

#include <cmath>

#include "crypto.hpp"
#include "dome_wire.hpp"
#include "soap_wire.hpp"

namespace ptzd_test {
namespace {

constexpr const char* GENERIC =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
constexpr const char* FOV = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov";

struct OnvifStatus {
  bool ok = false;
  double x = 0;
  double y = 0;
  double zoom = 0;
  std::string pan_tilt;  // MOVING, IDLE
  std::string zoom_status;
  bool estimated = false;
};

class OnvifPositions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(site_.ptzd().port(), 0) << site_.ptzd().log(); }

  // The operation's response element, or an empty document on a fault.
  std::string call(const std::string& operation) {
    const std::string header = security_header(USER, PASSWORD, ptzd::random_bytes(16), utc_now());
    httplib::Client client("127.0.0.1", site_.ptzd().port());
    const auto got =
        client.Post("/onvif/ptz_service", envelope(header, operation), "application/soap+xml");
    return got && got->status == 200 ? got->body : std::string();
  }
  OnvifStatus status(int camera) {
    OnvifStatus read;
    pugi::xml_document document;
    const std::string body = call("<tptz:GetStatus><tptz:ProfileToken>cam" +
                                  std::to_string(camera) + "</tptz:ProfileToken></tptz:GetStatus>");
    if (!document.load_string(body.c_str())) {
      return read;
    }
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
    read.pan_tilt = moves.first_child().text().get();
    read.zoom_status = moves.last_child().text().get();
    read.estimated = std::string_view(named("PositionEstimated").text().get()) == "true";
    return read;
  }
  OnvifStatus answered(int camera) {
    OnvifStatus read;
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

  DomeSite site_{DomeWire::Faults{}};
};

TEST_F(OnvifPositions, GetStatusGivesTheAnsweredPositionAndEstimatesOnlyTheMuteDome) {
  const auto at = answered(1);
  ASSERT_TRUE(at.ok) << site_.ptzd().log();
  EXPECT_FALSE(at.estimated);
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
  const double turned = (after.x - before.x) * 180.0;
  EXPECT_GT(turned, 2.0);
  EXPECT_LT(turned, 15.0);
  EXPECT_NEAR(after.y, before.y, 0.003);
}

}  // namespace
}  // namespace ptzd_test
