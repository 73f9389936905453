// A camera's video stream as ptzd hands it to clients: the RTSP address
// given on the command line, the picture's size and encoding when the
// installer said them, and the login the camera's RTSP server wants, which
// comes from a file so that it never shows in the process's arguments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ptzd {

struct StreamForm {
  int width = 0;
  int height = 0;
  std::string encoding;  // "H264", "H265" or "JPEG"
};

struct StreamSource {
  std::string uri;
  std::optional<StreamForm> form;  // none: ptzd does not know it
};

struct StreamLogin {
  std::string user;
  std::string password;
};

// "URI" or "URI,WIDTHxHEIGHT,ENCODING" (h264, h265 or jpeg, in any case;
// 16x16 to 8192x8192). Throws std::invalid_argument naming what is wrong,
// including a URI that carries its own user or password.
StreamSource parse_stream_source(std::string_view text);

// Percent-encodes a user name or password for a URI's userinfo: only the
// characters RFC 3986 lets stand there are left, and ':' is encoded since it
// separates the two.
std::string userinfo_escape(std::string_view text);

// The URI with the login in its authority: rtsp://user:pass@host/path.
std::string uri_with_login(const std::string& uri, const StreamLogin& login);

// "N:user:password" lines (the password may hold ':'); '#' starts a
// comment line. Throws std::invalid_argument naming the line at fault.
std::map<int, StreamLogin> parse_stream_logins(const std::string& text, const std::string& origin);

// Reads the file, which must be a regular file no one but its owner may
// read; throws std::invalid_argument otherwise.
std::map<int, StreamLogin> load_stream_logins(const std::string& path);

}  // namespace ptzd
