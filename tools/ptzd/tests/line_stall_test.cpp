// A line that takes nothing more (its reader stopped and the kernel's
// buffer full) and a ptzd killed with cameras moving. ptzd answers reads at
// once and commands with the line's fault, still ends on SIGTERM, and a new
// ptzd on the line stops every camera as it starts.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "ptzd/crypto.hpp"
#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/soap_wire.hpp"

namespace ptzd_test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// An answer kept apart from its client: status -1 when none came.
struct Answer {
  int status = -1;
  std::string body;
};
Answer kept(const httplib::Result& result) {
  return result ? Answer{result->status, result->body} : Answer{};
}

// How long `work` took.
template <typename Work>
std::chrono::milliseconds timed(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// ptzd on cameras 1-3 of a line the test can stall, and a JSON client that
// waits long for answers: a stall must not be what times it out.
class LineStall : public PtzdTest {
 protected:
  void start() {
    ASSERT_NO_FATAL_FAILURE(PtzdTest::start());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", ptzd_->port());
    client_->set_digest_auth(USER, PASSWORD);
    client_->set_read_timeout(20, 0);
  }

  std::unique_ptr<httplib::Client> client_;
};

TEST_F(LineStall, ReadsAnswerAtOnceCommandsFaultAndSigtermStillEndsPtzd) {
  ASSERT_NO_FATAL_FAILURE(start());
  Ptzd& ptzd = *ptzd_;
  CameraEnd& line = line_;
  httplib::Client& client = *client_;
  const auto move = [&](const char* direction) {
    return client.Post("/api/cameras/1/move", json({{"direction", direction}}).dump(),
                       "application/json");
  };
  ASSERT_EQ(move("right")->status, 200);
  ASSERT_EQ(line.read(3s, [](const auto& got) { return !got.empty(); }).size(), 1U);

  line.fill();
  // The first command finds the line full, and is answered with its fault
  // once its frame has waited a second.
  Answer moved;
  const auto move_took = timed([&] { moved = kept(move("left")); });
  EXPECT_EQ(moved.status, 503);
  EXPECT_NE(moved.body.find("stalled"), std::string::npos) << moved.body;
  EXPECT_LT(move_took, 3s);

  // Reads answer with what ptzd knows; commands with the fault at once.
  struct Read {
    const char* what;
    std::function<httplib::Result()> ask;
    int status;
    const char* says;
  };
  const std::string get_status =
      "<tptz:GetStatus><tptz:ProfileToken>cam1</tptz:ProfileToken></tptz:GetStatus>";
  const Read reads[] = {
      {"JSON status", [&] { return client.Get("/api/cameras"); }, 200, "\"line_up\":false"},
      {"JSON presets", [&] { return client.Get("/api/cameras/2/presets"); }, 200, "presets"},
      {"ONVIF GetStatus",
       [&] {
         httplib::Client soap("127.0.0.1", ptzd.port());
         soap.set_read_timeout(20, 0);
         return soap.Post(
             "/onvif/ptz_service",
             envelope(security_header(USER, PASSWORD, ptzd::random_bytes(16), utc_now()),
                      get_status),
             "application/soap+xml");
       },
       200, "stalled"},
      {"a stop", [&] { return client.Post("/api/cameras/2/stop", "{}", "application/json"); }, 503,
       "stalled"},
      {"another move", [&] { return move("up"); }, 503, "stalled"},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.what);
    Answer answer;
    EXPECT_LT(timed([&] { answer = kept(read.ask()); }), 2s);
    EXPECT_EQ(answer.status, read.status);
    EXPECT_NE(answer.body.find(read.says), std::string::npos) << answer.body;
  }

  EXPECT_LT(timed([&] { EXPECT_EQ(ptzd.stop(SIGTERM), 0); }), 5s);
  EXPECT_NE(ptzd.wait_for("not stopped"), "") << ptzd.log();
}

TEST_F(LineStall, WhenTheLineMovesAgainWhatMovedIsStoppedAndNothingIsSentLate) {
  ASSERT_NO_FATAL_FAILURE(start());
  Ptzd& ptzd = *ptzd_;
  CameraEnd& line = line_;
  httplib::Client& client = *client_;
  const auto move = [&](int camera, const char* direction) {
    return kept(client.Post("/api/cameras/" + std::to_string(camera) + "/move",
                            json({{"direction", direction}, {"timeout_ms", 60000}}).dump(),
                            "application/json"));
  };
  ASSERT_EQ(move(1, "right").status, 200);
  ASSERT_EQ(line.read(3s, [](const auto& got) { return !got.empty(); }).size(), 1U);

  line.fill();
  EXPECT_EQ(move(1, "left").status, 503);  // stuck in its write
  EXPECT_EQ(move(3, "up").status, 503);
  EXPECT_EQ(kept(client.Post("/api/cameras/2/stop", "{}", "application/json")).status, 503);

  // The cameras read again: the frame that was stuck goes out, then the
  // stop asked meanwhile and a stop of the camera it moved.
  const auto after = line.read(10s, [](const auto& got) {
    return std::count_if(got.begin(), got.end(),
                         [](const auto& frame) { return is_stop(frame, frame.address); }) >= 2;
  });
  ASSERT_GE(after.size(), 3U) << ptzd.log();
  EXPECT_EQ(after[0].address, 1);
  EXPECT_EQ(after[0].motion.pan, -1);
  EXPECT_TRUE(is_stop(after[1], 2));
  EXPECT_TRUE(is_stop(after[2], 1));
  EXPECT_TRUE(line.read(500ms).empty()) << "camera 3's move sent late";
  EXPECT_NE(ptzd.wait_for("moves again"), "") << ptzd.log();
  EXPECT_EQ(move(3, "up").status, 200);
  EXPECT_EQ(line.read(3s, [](const auto& got) { return !got.empty(); }).size(), 1U);
}

TEST_F(LineStall, AfterKillNineTheNextPtzdStopsEveryCameraAsItStarts) {
  CameraEnd& line = line_;
  {
    ASSERT_NO_FATAL_FAILURE(start());
    Ptzd& first = *ptzd_;
    ASSERT_EQ(
        client_
            ->Post("/api/cameras/2/move",
                   json({{"direction", "left"}, {"timeout_ms", 60000}}).dump(), "application/json")
            ->status,
        200);
    const auto moving = line.read(3s, [](const auto& got) { return !got.empty(); });
    ASSERT_EQ(moving.size(), 1U);
    EXPECT_TRUE(has_pan(moving[0], 2));
    EXPECT_EQ(first.stop(SIGKILL), 128 + SIGKILL);
  }
  EXPECT_TRUE(line.read(500ms).empty()) << "a killed ptzd sends nothing";
  Ptzd second(standard_arguments(line, dir_));
  ASSERT_GT(second.port(), 0) << second.log();
  const auto stops = stops_for_every_camera(line, 1, 3);
  ASSERT_EQ(stops.size(), 3U) << second.log();
  for (const auto& frame : stops) {
    EXPECT_TRUE(is_stop(frame, frame.address));
  }
}

}  // namespace
}  // namespace ptzd_test
