// HTTPS: the credentials ptzd starts with, and its server speaking TLS
// under the same limits as plain HTTP. The certificates are made here, at
// test time, with OpenSSL (tls_support.hpp).
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ptzd/config_error.hpp"
#include "ptzd/discovery.hpp"
#include "ptzd/http_handlers.hpp"
#include "ptzd/http_server.hpp"
#include "ptzd/tests/tls_support.hpp"
#include "ptzd/tls_credentials.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
 public:
  TempDir() {
    std::string name = (fs::temp_directory_path() / "ptzd-tls-XXXXXX").string();
    path_ = ::mkdtemp(name.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// --- The credentials read at start ---

struct CredentialCase {
  const char* name;
  bool give_certificate;
  bool give_key;
  bool other_key;  // the key of another certificate
  mode_t key_mode;
  const char* pass_phrase;       // the key encrypted with it
  const char* certificate_text;  // instead of the certificate, when set
  const char* refusal;           // in the ConfigError; nullptr when accepted
};

class Credentials : public testing::TestWithParam<CredentialCase> {};

TEST_P(Credentials, AreAcceptedOnlyWhenWholeMatchingAndPrivate) {
  const auto& given = GetParam();
  TempDir dir;
  const auto pair = tls_test::make_pair("camera.test", given.pass_phrase);
  const std::string certificate = dir.file("cert.pem");
  const std::string key = dir.file("key.pem");
  tls_test::write_file(
      certificate, given.certificate_text != nullptr ? given.certificate_text : pair.certificate,
      0644);
  tls_test::write_file(key, given.other_key ? tls_test::make_pair("other").key : pair.key,
                       given.key_mode);
  const std::string certificate_path = given.give_certificate ? certificate : "";
  const std::string key_path = given.give_key ? key : "";
  if (given.refusal == nullptr) {
    const auto loaded = ptzd::load_tls_credentials(certificate_path, key_path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->certificate_pem, pair.certificate);
    EXPECT_NE(loaded->summary.find("camera.test"), std::string::npos) << loaded->summary;
    return;
  }
  try {
    ptzd::load_tls_credentials(certificate_path, key_path);
    ADD_FAILURE() << "accepted";
  } catch (const ptzd::ConfigError& error) {
    EXPECT_NE(std::string(error.what()).find(given.refusal), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tls, Credentials,
    testing::Values(
        CredentialCase{"matching", true, true, false, 0600, nullptr, nullptr, nullptr},
        CredentialCase{"key_of_another", true, true, true, 0600, nullptr, nullptr,
                       "is not the key of the certificate"},
        CredentialCase{"key_readable_by_others", true, true, false, 0644, nullptr, nullptr,
                       "has mode 0644"},
        CredentialCase{"key_readable_by_group", true, true, false, 0640, nullptr, nullptr,
                       "has mode 0640"},
        CredentialCase{"certificate_alone", true, false, false, 0600, nullptr, nullptr,
                       "needs both"},
        CredentialCase{"key_alone", false, true, false, 0600, nullptr, nullptr, "needs both"},
        CredentialCase{"encrypted_key", true, true, false, 0600, "secret", nullptr, "is encrypted"},
        CredentialCase{"not_a_certificate", true, true, false, 0600, nullptr, "hello\n",
                       "holds no PEM certificate"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TlsCredentials, NeitherFileMeansPlainHttp) {
  EXPECT_FALSE(ptzd::load_tls_credentials("", ""));
}

TEST(TlsCredentials, AMissingFileIsNamed) {
  try {
    ptzd::load_tls_credentials("/nonexistent/cert.pem", "/nonexistent/key.pem");
    ADD_FAILURE() << "accepted";
  } catch (const ptzd::ConfigError& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/cert.pem"), std::string::npos);
  }
}

// --- The server over TLS ---

// A server on an ephemeral 127.0.0.1 port, run on its own thread. "/slow"
// is answered after a hold (the connection set aside and taken back).
class TlsServer : public testing::Test {
 protected:
  void start(std::chrono::seconds whole_request = 10s) {
    pair_ = tls_test::make_pair("127.0.0.1");
    ptzd::TlsCredentials credentials;
    credentials.certificate_pem = pair_.certificate;
    credentials.key_pem = pair_.key;
    ptzd::HttpLimits limits;
    limits.whole_request = whole_request;
    server_ = std::make_unique<ptzd::HttpServer>(
        [this](const ptzd::HttpRequest& request) {
          answered_ += 1;
          ptzd::HttpResponse response;
          response.set(200, "served " + request.path, "text/plain");
          if (request.path == "/slow") {
            response.hold = 300ms;
          }
          return response;
        },
        limits, credentials);
    server_->listen("127.0.0.1", 0);
    runner_ = std::thread([this] { server_->run(); });
  }
  void TearDown() override {
    if (server_) {
      server_->stop();
      runner_.join();
    }
  }

  tls_test::PemPair pair_;
  std::unique_ptr<ptzd::HttpServer> server_;
  std::thread runner_;
  std::atomic<int> answered_{0};
};

TEST_F(TlsServer, AnswersHttpsOnAKeptAliveConnectionAndAfterAHold) {
  start();
  EXPECT_STREQ(server_->scheme(), "https");
  tls_test::Client client(server_->port(), pair_.certificate);
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(client.version() == "TLSv1.3" || client.version() == "TLSv1.2") << client.version();
  for (const std::string path : {"/first", "/slow", "/again"}) {
    const std::string answer = client.get(path);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << path << ": " << answer;
    EXPECT_NE(answer.find("served " + path), std::string::npos) << answer;
  }
}

TEST_F(TlsServer, RefusesTlsOlderThanOnePointTwo) {
  start();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
  const int fd = tls_test::connect_to(server_->port());
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  EXPECT_NE(SSL_connect(ssl), 1);
  ERR_clear_error();
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(fd);
}

// Reads what the server sends until it closes (or the socket's own limit).
std::string read_until_closed(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
    if (size <= 0) {
      return got;
    }
    got.append(buffer, static_cast<std::size_t>(size));
  }
}

TEST_F(TlsServer, PlainHttpOnTheTlsPortIsNotServed) {
  start();
  const int fd = tls_test::connect_to(server_->port());
  ASSERT_GE(fd, 0);
  const std::string request = "GET /plain HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  const std::string answer = read_until_closed(fd);
  ::close(fd);
  EXPECT_EQ(answer.find("HTTP/"), std::string::npos) << answer;
  EXPECT_EQ(answered_.load(), 0);
}

TEST_F(TlsServer, AStalledHandshakeIsDroppedAtTheDeadlineAndBlocksNobody) {
  start(2s);
  // Connected and silent: a handshake that never starts; and one that
  // stops halfway, a record header promising bytes that never come.
  const int silent = tls_test::connect_to(server_->port(), 30);
  const int halfway = tls_test::connect_to(server_->port(), 30);
  ASSERT_GE(silent, 0);
  ASSERT_GE(halfway, 0);
  const unsigned char partial_record[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01};
  ASSERT_EQ(::send(halfway, partial_record, sizeof partial_record, MSG_NOSIGNAL),
            static_cast<ssize_t>(sizeof partial_record));

  const auto started = std::chrono::steady_clock::now();
  {
    tls_test::Client client(server_->port(), pair_.certificate);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.get("/meanwhile").rfind("HTTP/1.1 200", 0), 0u);
  }
  for (const int fd : {silent, halfway}) {
    char byte = 0;
    // Closed by the server: the end of input (or a reset), not the
    // socket's own 30 s limit.
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << got << " " << errno;
    ::close(fd);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(TlsServerStart, CredentialsThatDoNotParseStopTheStart) {
  ptzd::TlsCredentials broken;
  broken.certificate_pem = "not a certificate";
  broken.key_pem = "not a key";
  EXPECT_THROW(ptzd::HttpServer([](const ptzd::HttpRequest&) { return ptzd::HttpResponse{}; },
                                ptzd::HttpLimits{}, broken),
               ptzd::ConfigError);
}

// Every address ptzd hands out (XAddrs in the ONVIF answers, which take
// theirs from base_url, and WS-Discovery's) carries the server's scheme.
TEST(TlsAddresses, SayHttpsWhenTheServerSpeaksTls) {
  ptzd::DeviceIdentity identity;
  identity.serial = "abc";
  identity.listen_host = "10.1.2.3";
  identity.listen_port = 8443;
  identity.scheme = "https";
  ptzd::HttpRequest request;
  EXPECT_EQ(ptzd::base_url(request, identity), "https://10.1.2.3:8443");
  request.headers.emplace_back("Host", "camera.local:8443");
  EXPECT_EQ(ptzd::base_url(request, identity), "https://camera.local:8443");
  const std::string probe =
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
      "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Body><d:Probe/></s:Body>"
      "</s:Envelope>";
  const std::string answer = ptzd::Discovery::answer(probe, identity, "10.1.2.3", "id");
  EXPECT_NE(answer.find("<d:XAddrs>https://10.1.2.3:8443/onvif/device_service</d:XAddrs>"),
            std::string::npos)
      << answer;
}

}  // namespace
