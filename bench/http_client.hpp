// A small blocking HTTP/1.1 client for the benchmark: one kept-alive
// connection, one write a request, HTTP digest that reuses its nonce with
// the next count (one round trip a request once challenged), and
// WS-UsernameToken signing for ONVIF bodies. Cheaper per request than a
// general client library, so a comparison of two services measures the
// services.
#pragma once

#include <chrono>
#include <string>

namespace ptzd_bench {

struct Answer {
  int status = 0;  // 0: no answer (`error` says why)
  std::string body;
  std::string error;
  std::string challenge;  // WWW-Authenticate
};

class HttpClient {
 public:
  // `source`: the loopback address to connect from ("" for the system's
  // choice).
  explicit HttpClient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                      std::string source = "");
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Signs every request with HTTP digest; the first is challenged.
  void use_digest(const std::string& user, const std::string& password);
  // Signs from the first request with this nonce, as for a service that
  // never challenges: the request carries the same header it would carry
  // to one that does.
  void assume_nonce(const std::string& nonce);

  // A request and its answer. A kept-alive connection the service closed
  // before answering is opened again and the request sent again, as
  // clients do.
  Answer post(const std::string& path, const std::string& body, const std::string& type);

 private:
  bool connect_();
  void close_();
  Answer exchange(const std::string& request, bool& sent_nothing_back);
  std::string request_text(const std::string& path, const std::string& body,
                           const std::string& type);

  int port_;
  std::chrono::milliseconds timeout_;
  std::string source_;
  int socket_ = -1;
  std::string buffer_;
  std::string user_;
  std::string password_;
  std::string realm_;
  std::string nonce_;
  std::string opaque_;
  std::string cnonce_;
  unsigned long count_ = 0;
};

// Client `number`'s own loopback address, 127.0.0.10 on: clients on a site
// come from hosts of their own, and a service may bound the connections
// one address holds.
std::string client_address(int number);

// A SOAP envelope around `body` with a WS-UsernameToken PasswordDigest:
// a fresh 16-byte nonce and the current UTC time, as ONVIF clients sign.
std::string signed_envelope(const std::string& user, const std::string& password,
                            const std::string& body);

}  // namespace ptzd_bench
