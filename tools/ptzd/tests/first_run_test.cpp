// ptzd as an installer first meets it: a user added by ptzd itself, HTTPS
// from a certificate and key, and settings it cannot start with ending it
// with the status systemd does not restart, the reason in its log.
#include <sys/stat.h>

#include "ptzd/tests/harness.hpp"
#include "ptzd/tests/tls_support.hpp"

namespace ptzd_test {
namespace {

// Each test builds its users, certificate and key files in a temporary directory, then runs ptzd
// on a pseudo-terminal and judges it by port, log and exit status. The first goes from adding a
// user to fetching a page; the second starts ptzd once per bad setting.
TEST(FirstRun, AUserAddedByPtzdIsServedOverHttps) {
  TempDir dir;
  const std::string users = dir.file("users");
  // The shell takes the two arguments after its script as $0 and $1, so neither path needs
  // escaping; the pipeline's status is that of ptzd, its last command.
  const auto added = run_client(
      {"/bin/sh", "-c", "printf 'a long password\\n' | \"$0\" --add-user operator --users \"$1\"",
       PTZD_PATH, users});
  ASSERT_EQ(added.status, 0) << added.out;
  struct stat made {};
  ASSERT_EQ(::stat(users.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0600U);

  const auto pair = tls_test::make_pair("127.0.0.1");
  tls_test::write_file(dir.file("cert.pem"), pair.certificate, 0644);
  tls_test::write_file(dir.file("key.pem"), pair.key, 0600);
  CameraEnd line;
  Ptzd ptzd({"--port", line.path(), "--cameras", "1", "--listen", "127.0.0.1:0", "--users", users,
             "--no-discovery", "--module", MODULE_PATH, "--tls-cert", dir.file("cert.pem"),
             "--tls-key", dir.file("key.pem")});
  ASSERT_GT(ptzd.port(), 0) << ptzd.log();
  // The port is parsed from either scheme, so only this check tells https from http.
  EXPECT_NE(ptzd.log().find("https://127.0.0.1:"), std::string::npos) << ptzd.log();
  tls_test::Client client(ptzd.port(), pair.certificate);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.get("/").rfind("HTTP/1.1 200", 0), 0U);
  EXPECT_EQ(ptzd.stop(), 0) << ptzd.log();
}

TEST(FirstRun, SettingsPtzdCannotStartWithEndItWithStatusTwo) {
  TempDir dir;
  dir.write("users", std::string(USER) + ":" + PASSWORD + "\n");
  // Written with mode 0600 by default, then opened to 0644, so the mode is all that differs from
  // the good users file.
  dir.write("open_users", std::string(USER) + ":" + PASSWORD + "\n");
  ::chmod(dir.file("open_users").c_str(), 0644);
  const auto pair = tls_test::make_pair("127.0.0.1");
  const auto other = tls_test::make_pair("elsewhere");
  tls_test::write_file(dir.file("cert.pem"), pair.certificate, 0644);
  tls_test::write_file(dir.file("other_key.pem"), other.key, 0600);
  struct Case {
    const char* what;
    std::vector<std::string> more;
    const char* logged;
  };
  const std::vector<Case> cases{
      {"no users file", {"--users", dir.file("missing")}, "missing"},
      {"a users file others can read", {"--users", dir.file("open_users")}, "mode 0644"},
      {"a certificate without its key", {"--tls-cert", dir.file("cert.pem")}, "--tls-key"},
      {"another certificate's key",
       {"--tls-cert", dir.file("cert.pem"), "--tls-key", dir.file("other_key.pem")},
       "key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before ptzd, so the line outlives the process in each round.
    CameraEnd line;
    std::vector<std::string> arguments{
        "--port",  line.path(),       "--cameras",      "1",        "--listen", "127.0.0.1:0",
        "--users", dir.file("users"), "--no-discovery", "--module", MODULE_PATH};
    // Appended last: a case's --users follows the default one and has to override it.
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    Ptzd ptzd(arguments);
    EXPECT_EQ(ptzd.port(), 0);
    // A ptzd still running would give -1, not 2.
    EXPECT_EQ(ptzd.exit_status(5s), 2) << ptzd.log();
    EXPECT_NE(ptzd.log().find(c.logged), std::string::npos) << ptzd.log();
  }
}

}  // namespace
}  // namespace ptzd_test
