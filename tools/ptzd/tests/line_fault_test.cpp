// A lost line: the camera's end (ptzcam on a pseudo-terminal, reached
// through a link) goes away and comes back. ptzd reports the loss to its
// clients naming the line, goes on serving, reopens the line, and stops
// the camera that was moving when the line went.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "ptzd/tests/harness.hpp"

namespace ptzd_test {
namespace {

// ptzcam as the cameras' end of the line, its frames as text in a file;
// the link there once it has made its pseudo-terminal.
std::unique_ptr<FarEnd> ptzcam(const std::string& link, const std::string& output) {
  auto camera = std::make_unique<FarEnd>(
      std::vector<std::string>{PTZCAM_PATH, "--pty", "--link", link}, output);
  for (int i = 0; i < 500 && ::access(link.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  return camera;
}

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LineFault, ALostLineIsReportedAndReopened) {
  TempDir dir;
  const std::string link = dir.file("line");
  auto camera = ptzcam(link, dir.file("first.txt"));
  dir.write("users", std::string(USER) + ":" + PASSWORD + "\n");
  Ptzd ptzd({"--port", link, "--cameras", "2", "--listen", "127.0.0.1:0", "--users",
             dir.file("users"), "--no-discovery", "--module", MODULE_PATH});
  ASSERT_GT(ptzd.port(), 0) << ptzd.log();
  httplib::Client client("127.0.0.1", ptzd.port());
  client.set_digest_auth(USER, PASSWORD);
  auto move = [&](const char* direction) {
    return client.Post("/api/cameras/2/move",
                       nlohmann::json({{"direction", direction}, {"timeout_ms", 60000}}).dump(),
                       "application/json");
  };
  ASSERT_EQ(move("right")->status, 200);
  ASSERT_TRUE(eventually(
      [&] { return text_of(dir.file("first.txt")).find("pan right") != std::string::npos; }));

  camera->stop();  // unplugged
  std::string lost;
  ASSERT_TRUE(eventually([&] {
    const auto answer = move("left");
    lost = answer ? answer->body : "";
    return answer && answer->status == 503;
  })) << ptzd.log();
  EXPECT_NE(lost.find(link), std::string::npos) << lost;
  EXPECT_NE(ptzd.wait_for("line " + link + " lost"), "");
  // Still serving, and saying why it cannot move.
  const auto down = move("left");
  EXPECT_EQ(down->status, 503);
  EXPECT_NE(down->body.find("is down"), std::string::npos) << down->body;
  EXPECT_NE(ptzd.wait_for("still down"), "") << ptzd.log();

  camera = ptzcam(link, dir.file("second.txt"));  // plugged in again
  EXPECT_NE(ptzd.wait_for("line " + link + " is back", 20s), "") << ptzd.log();
  // The camera that was moving when the line went is stopped first.
  ASSERT_TRUE(eventually([&] {
    return text_of(dir.file("second.txt")).find("stop") != std::string::npos;
  })) << ptzd.log();
  ASSERT_EQ(move("up")->status, 200);
  EXPECT_TRUE(eventually(
      [&] { return text_of(dir.file("second.txt")).find("tilt up") != std::string::npos; }));
  EXPECT_EQ(ptzd.stop(), 0);
}

}  // namespace
}  // namespace ptzd_test
