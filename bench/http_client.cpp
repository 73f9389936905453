/*
 * Sends one POST at a time over a blocking socket and reads the answer into a buffer that outlives
 * the call. post() runs the cycle: it connects if no socket is open, has request_text() build and
 * sign the request, hands it to exchange(), and goes round again after a dropped connection or a
 * digest challenge. The realm, nonce, opaque and count taken from a challenge stay in the client,
 * so later requests are signed at once. signed_envelope() stands apart from that state and signs
 * the SOAP body itself.
 */
#include "http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/support/soap_envelope.hpp"

namespace ptzd_bench {
namespace {

using Clock = std::chrono::steady_clock;

// Returns the raw hash bytes, not text. The length is passed to the string because a hash may hold
// zero bytes, which would otherwise cut it short.
std::string digest(const EVP_MD* kind, const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), out, &length, kind, nullptr);
  return {reinterpret_cast<const char*>(out), length};
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char each : bytes) {
    // Plain char may be signed, and a byte such as 0xE9 would then give a negative index after the
    // shift. As unsigned, 0xAF gives digits[10] and digits[15], "af".
    const auto byte = static_cast<unsigned char>(each);
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

std::string md5_hex(const std::string& text) { return hex(digest(EVP_md5(), text)); }

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the terminator
  // EVP_EncodeBlock writes: 16 bytes need 24 + 1. The resize below drops that extra character.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
  return bytes;
}

// A parameter of a WWW-Authenticate header, quoted or not.
std::string parameter(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while ((at = header.find(name + "=", at)) != std::string::npos) {
    // The name must stand at the start or after a space or comma, so a search for "nonce" passes
    // over the tail of "cnonce=". `at` has already moved past the match when the loop continues,
    // so the search always advances.
    const bool starts = at == 0 || header[at - 1] == ' ' || header[at - 1] == ',';
    at += name.size() + 1;
    if (!starts) {
      continue;
    }
    if (at < header.size() && header[at] == '"') {
      const auto end = header.find('"', at + 1);
      return header.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    const auto end = header.find_first_of(", ", at);
    return header.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return "";
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

HttpClient::HttpClient(int port, std::chrono::milliseconds timeout, std::string source)
    : port_(port), timeout_(timeout), source_(std::move(source)), cnonce_(hex(random_bytes(8))) {}

std::string client_address(int number) { return "127.0.0." + std::to_string(10 + number % 240); }

HttpClient::~HttpClient() { close_(); }

// Only stores the credentials. Nothing is signed until a nonce is known too, from a challenge or
// from assume_nonce().
void HttpClient::use_digest(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
}

// The realm is fixed here because no challenge will supply one. use_digest() is still needed,
// since request_text() signs only with both a user and a nonce.
void HttpClient::assume_nonce(const std::string& nonce) {
  realm_ = "service";
  nonce_ = nonce;
  count_ = 0;
}

bool HttpClient::connect_() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) {
    return false;
  }
  const int on = 1;
  // As the services' own clients do: no wait for a delayed acknowledgement.
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // The port in `from` stays zero, so the system picks a free one and only the address is fixed.
  if (!source_.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source_.c_str(), &from.sin_addr) != 1 ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close_();
      return false;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close_();
    return false;
  }
  return true;
}

// Can be called again on a closed client. Clearing the buffer matters: bytes left from the old
// connection would be read as the start of the next answer.
void HttpClient::close_() {
  if (socket_ >= 0) {
    ::close(socket_);
  }
  socket_ = -1;
  buffer_.clear();
}

std::string HttpClient::request_text(const std::string& path, const std::string& body,
                                     const std::string& type) {
  std::string text = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                     "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (!user_.empty() && !nonce_.empty()) {
    // Eight hex digits and the terminator. The count goes up before use, so a new nonce starts at
    // 00000001, and a request that is sent again is rebuilt with the next count.
    char count[9];
    std::snprintf(count, sizeof count, "%08lx", ++count_);
    const std::string ha1 = md5_hex(user_ + ":" + realm_ + ":" + password_);
    const std::string ha2 = md5_hex("POST:" + path);
    const std::string response =
        md5_hex(ha1 + ":" + nonce_ + ":" + count + ":" + cnonce_ + ":auth:" + ha2);
    text += "Authorization: Digest username=\"" + user_ + "\", realm=\"" + realm_ + "\", nonce=\"" +
            nonce_ + "\", uri=\"" + path + "\", algorithm=MD5, qop=auth, nc=" + count +
            ", cnonce=\"" + cnonce_ + "\", response=\"" + response + "\"" +
            (opaque_.empty() ? "" : ", opaque=\"" + opaque_ + "\"") + "\r\n";
  }
  return text + "\r\n" + body;
}

// At most three exchanges: the first, one more after a dropped connection and one more after a
// challenge. Each flag allows its own retry once, so a service that keeps refusing or closing
// cannot hold the loop.
Answer HttpClient::post(const std::string& path, const std::string& body, const std::string& type) {
  Answer answer;
  bool reconnected = false;
  bool challenged = false;
  for (;;) {
    const bool reused = socket_ >= 0;
    if (!reused && !connect_()) {
      answer.error = std::string("connect: ") + std::strerror(errno);
      return answer;
    }
    bool nothing_back = false;
    answer = exchange(request_text(path, body, type), nothing_back);
    // Only a reused connection earns a second try; a new one that brings nothing back is a real
    // failure, returned with its error.
    if (answer.status == 0 && nothing_back && reused && !reconnected) {
      reconnected = true;  // a kept-alive connection closed under us: once more on a new one
      continue;
    }
    // A first challenge, or a nonce the service has since forgotten.
    if (answer.status != 401 || user_.empty() || challenged ||
        answer.challenge.rfind("Digest ", 0) != 0) {
      return answer;
    }
    // A second 401 is returned to the caller as the answer, since signing with the new nonce did
    // not help.
    challenged = true;
    realm_ = parameter(answer.challenge, "realm");
    nonce_ = parameter(answer.challenge, "nonce");
    opaque_ = parameter(answer.challenge, "opaque");
    count_ = 0;
  }
}

// The deadline is set once and covers the whole answer, however many reads it takes.
// `nothing_back` tells post() that no byte of an answer arrived.
Answer HttpClient::exchange(const std::string& request, bool& nothing_back) {
  Answer answer;
  const auto deadline = Clock::now() + timeout_;
  // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a SIGPIPE that
  // would end the process.
  if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    answer.error = std::string("send: ") + std::strerror(errno);
    nothing_back = true;
    close_();
    return answer;
  }
  std::size_t header_end = std::string::npos;
  std::size_t body_start = 0;
  long length = -1;
  bool close_after = false;
  for (;;) {
    if (header_end == std::string::npos) {
      header_end = buffer_.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        body_start = header_end + 4;
        const std::string head = buffer_.substr(0, header_end);
        // The code follows the nine characters of "HTTP/1.1 ". The minimum keeps the pointer
        // inside a shorter head, where atoi then gives 0.
        answer.status = std::atoi(head.c_str() + std::min<std::size_t>(head.size(), 9));
        std::size_t at = head.find("\r\n");
        while (at != std::string::npos && at < head.size()) {
          const auto next = head.find("\r\n", at + 2);
          // `at` is the line break before each header. On the last one `next` is npos, substr
          // stops at the end of the head, and the loop ends.
          const std::string line = head.substr(at + 2, next - at - 2);
          const auto colon = line.find(':');
          const std::string name = lower(line.substr(0, colon));
          const auto value_at = colon == std::string::npos ? std::string::npos
                                                           : line.find_first_not_of(' ', colon + 1);
          const std::string value = value_at == std::string::npos ? "" : line.substr(value_at);
          if (name == "content-length") {
            length = std::atol(value.c_str());
          } else if (name == "connection") {
            close_after = lower(value) == "close";
          } else if (name == "www-authenticate") {
            answer.challenge = value;
          }
          at = next;
        }
        // These services answer with a length; without one the body ends
        // with the connection.
        close_after = close_after || length < 0;
      }
    }
    // With the head ending at 60 and a length of 2, the body starts at 64 and 66 bytes must be
    // there. Only those are erased; the rest stays for the next exchange.
    if (header_end != std::string::npos && length >= 0 &&
        buffer_.size() >= body_start + static_cast<std::size_t>(length)) {
      answer.body = buffer_.substr(body_start, static_cast<std::size_t>(length));
      buffer_.erase(0, body_start + static_cast<std::size_t>(length));
      if (close_after) {
        close_();
      }
      return answer;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd ready{socket_, POLLIN, 0};
    // Time already used up must be caught before poll, which waits forever on a negative timeout.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      // The head may already have set a status, and post() takes 0 to mean no answer.
      answer.status = 0;
      answer.error = "no answer within " + std::to_string(timeout_.count()) + " ms";
      close_();
      return answer;
    }
    char bytes[16384];
    const ssize_t got = ::recv(socket_, bytes, sizeof bytes, 0);
    if (got <= 0) {
      nothing_back = buffer_.empty();
      // With no length given, the closing of the connection marks the end of the body, so this is
      // a complete answer.
      if (header_end != std::string::npos && length < 0) {
        answer.body = buffer_.substr(body_start);
        close_();
        return answer;
      }
      answer.status = 0;
      answer.error = got == 0 ? "connection closed" : std::string("recv: ") + std::strerror(errno);
      close_();
      return answer;
    }
    buffer_.append(bytes, static_cast<std::size_t>(got));
  }
}

std::string signed_envelope(const std::string& user, const std::string& password,
                            const std::string& body) {
  // The hash takes the raw nonce bytes while the header carries them in base64, and both must use
  // the same `created` text, or the service would compute another digest.
  const std::string nonce = random_bytes(16);
  const std::string created = support::utc_now();
  return support::envelope(
      support::username_token_header(user, base64(digest(EVP_sha1(), nonce + created + password)),
                                     base64(nonce), created),
      body);
}

}  // namespace ptzd_bench
