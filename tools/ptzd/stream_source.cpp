/*
 * Reads a camera's stream setting, a URI with an optional size and encoding, and the logins that
 * are kept apart from it in a file. parse_stream_source refuses a URI that carries a login;
 * load_stream_logins reads the logins by camera number, and uri_with_login joins one to a URI,
 * escaped by userinfo_escape. Bad settings and login entries are reported as
 * std::invalid_argument. No state is kept between calls.
 */
#include "ptzd/stream_source.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "cli/cli.hpp"
#include "ptzd/users.hpp"

namespace ptzd {
namespace {

// The error text in parse_form spells out both limits, so it has to change with them.
constexpr int SMALLEST_SIDE = 16;
constexpr int LARGEST_SIDE = 8192;

// Where the authority ends: the first '/', '?' or '#' after "scheme://".
std::size_t authority_end(const std::string& uri, std::size_t start) {
  // `start` lies past "://", whose own slashes would otherwise be found first.
  const auto end = uri.find_first_of("/?#", start);
  return end == std::string::npos ? uri.size() : end;
}

StreamForm parse_form(std::string_view size, std::string_view encoding) {
  const auto x = size.find_first_of("xX");
  const auto width = x == std::string_view::npos
                         ? std::nullopt
                         : cli::parse_integer(size.substr(0, x), SMALLEST_SIDE, LARGEST_SIDE);
  const auto height = x == std::string_view::npos
                          ? std::nullopt
                          : cli::parse_integer(size.substr(x + 1), SMALLEST_SIDE, LARGEST_SIDE);
  if (!width || !height) {
    throw std::invalid_argument("'" + std::string(size) + "' is not WIDTHxHEIGHT from 16x16 to " +
                                "8192x8192");
  }
  // Compared and stored in capitals, so "h264" and "H264" give the same form.
  std::string upper(encoding);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper != "H264" && upper != "H265" && upper != "JPEG") {
    throw std::invalid_argument("'" + std::string(encoding) +
                                "' is not an encoding: h264, h265 or jpeg");
  }
  return StreamForm{static_cast<int>(*width), static_cast<int>(*height), upper};
}

}  // namespace

StreamSource parse_stream_source(std::string_view text) {
  StreamSource source;
  // The first comma ends the URI (one that holds a comma writes it %2C).
  const auto comma = text.find(',');
  source.uri = std::string(text.substr(0, comma));
  if (comma != std::string_view::npos) {
    const auto rest = text.substr(comma + 1);
    const auto second = rest.find(',');
    if (second == std::string_view::npos || rest.find(',', second + 1) != std::string_view::npos) {
      throw std::invalid_argument("after the URI comes WIDTHxHEIGHT,ENCODING, not '" +
                                  std::string(rest) + "'");
    }
    source.form = parse_form(rest.substr(0, second), rest.substr(second + 1));
  }
  const auto scheme = source.uri.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 == source.uri.size()) {
    throw std::invalid_argument("'" + source.uri + "' is not a URI such as rtsp://HOST/PATH");
  }
  const auto authority =
      source.uri.substr(scheme + 3, authority_end(source.uri, scheme + 3) - (scheme + 3));
  if (authority.find('@') != std::string::npos) {
    throw std::invalid_argument("'" + source.uri.substr(0, scheme + 3) +
                                "...' carries a login: put it in the --stream-credentials "
                                "file (N:user:password), not on the command line");
  }
  if (authority.empty()) {
    throw std::invalid_argument("'" + source.uri + "' names no host");
  }
  return source;
}

// Expects raw text: '%' is escaped as well, so "%40" would become "%2540". "p@ss:1" becomes
// "p%40ss%3A1", which leaves the ':' and '@' of the finished URI unambiguous.
std::string userinfo_escape(std::string_view text) {
  static constexpr std::string_view may_stand = "-._~!$&'()*+,;=";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // isalnum depends on the locale, so the 0x80 limit makes sure that bytes of UTF-8 text are
    // escaped.
    if ((std::isalnum(byte) != 0 && byte < 0x80) || may_stand.find(c) != std::string_view::npos) {
      escaped += c;
    } else {
      // Room for the percent sign, two digits and the closing NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned>(byte));
      escaped += hex;
    }
  }
  return escaped;
}

std::string uri_with_login(const std::string& uri, const StreamLogin& login) {
  const auto scheme = uri.find("://");
  if (scheme == std::string::npos) {
    return uri;
  }
  return uri.substr(0, scheme + 3) + userinfo_escape(login.user) + ":" +
         userinfo_escape(login.password) + "@" + uri.substr(scheme + 3);
}

std::map<int, StreamLogin> parse_stream_logins(const std::string& text, const std::string& origin) {
  std::map<int, StreamLogin> logins;
  for_each_entry(text, [&](const std::string& line, int number) {
    const std::string where = origin + ":" + std::to_string(number) + ": ";
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    const auto camera = first == std::string::npos
                            ? std::nullopt
                            : cli::parse_integer(std::string_view(line).substr(0, first), 1, 100);
    // An empty user is refused, an empty password is not. The message gives the file and line
    // number but not the line, which may hold a password.
    if (!camera || second == std::string::npos || second == first + 1) {
      throw std::invalid_argument(where + "expected N:user:password (N from 1 to 100)");
    }
    const int key = static_cast<int>(*camera);
    if (logins.contains(key)) {
      throw std::invalid_argument(where + "camera " + std::to_string(key) + " is listed twice");
    }
    // Only the first two colons separate fields, so a password may contain more: "3:admin:a:b"
    // gives camera 3 the password "a:b".
    logins[key] = StreamLogin{line.substr(first + 1, second - first - 1), line.substr(second + 1)};
  });
  return logins;
}

std::map<int, StreamLogin> load_stream_logins(const std::string& path) {
  std::string text;
  // A value here is the reason the file was refused, and it is passed on as the exception's text.
  if (const auto refused = read_password_file(path, "", text)) {
    throw std::invalid_argument(*refused);
  }
  return parse_stream_logins(text, path);
}

}  // namespace ptzd
