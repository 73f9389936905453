// A camera's stream as the command line and the credentials file give it:
// the forms taken, the ones refused, and the login as it reaches a URI.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ptzd/stream_source.hpp"

namespace {

namespace fs = std::filesystem;

TEST(StreamSource, AUriAndTheFormGivenAfterIt) {
  struct Case {
    const char* text;
    const char* uri;
    int width;  // 0: no form given
    int height;
    const char* encoding;
  };
  const Case cases[] = {
      {"rtsp://10.0.0.5/main", "rtsp://10.0.0.5/main", 0, 0, ""},
      {"rtsp://10.0.0.5:554/main,1280x720,h264", "rtsp://10.0.0.5:554/main", 1280, 720, "H264"},
      {"rtsp://cam/a?b=1,3840X2160,H265", "rtsp://cam/a?b=1", 3840, 2160, "H265"},
      {"rtsp://cam/s,16x16,Jpeg", "rtsp://cam/s", 16, 16, "JPEG"},
      {"rtsp://cam/s,8192x8192,jpeg", "rtsp://cam/s", 8192, 8192, "JPEG"},
      {"rtsp://[::1]:8554/s%2Cx", "rtsp://[::1]:8554/s%2Cx", 0, 0, ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    const auto source = ptzd::parse_stream_source(each.text);
    EXPECT_EQ(source.uri, each.uri);
    ASSERT_EQ(source.form.has_value(), each.width != 0);
    if (source.form) {
      EXPECT_EQ(source.form->width, each.width);
      EXPECT_EQ(source.form->height, each.height);
      EXPECT_EQ(source.form->encoding, each.encoding);
    }
  }
}

TEST(StreamSource, WhatIsRefusedAndWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"rtsp://cam/s,1280x720", "WIDTHxHEIGHT,ENCODING"},
      {"rtsp://cam/s,1280x720,h264,extra", "WIDTHxHEIGHT,ENCODING"},
      {"rtsp://cam/s,1280x720,mpeg2", "h264, h265 or jpeg"},
      {"rtsp://cam/s,1280,h264", "WIDTHxHEIGHT"},
      {"rtsp://cam/s,15x720,h264", "16x16"},
      {"rtsp://cam/s,1280x8193,h264", "16x16"},
      {"rtsp://cam/s,-1280x720,h264", "WIDTHxHEIGHT"},
      {"rtsp://cam/s,x,h264", "WIDTHxHEIGHT"},
      {"cam/stream", "not a URI"},
      {"rtsp://", "not a URI"},
      {"rtsp:///path", "names no host"},
      {"rtsp://admin:secret@cam/s", "--stream-credentials"},
      {"rtsp://admin@cam:554/s", "--stream-credentials"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    try {
      (void)ptzd::parse_stream_source(text);
      ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& error) {
      const std::string said = error.what();
      EXPECT_NE(said.find(reason), std::string::npos) << said;
      EXPECT_EQ(said.find("secret"), std::string::npos) << "a password repeated: " << said;
    }
  }
  // An '@' past the authority is the path's, not a login.
  EXPECT_EQ(ptzd::parse_stream_source("rtsp://cam/user@stream").uri, "rtsp://cam/user@stream");
}

TEST(StreamLogin, EscapedAsAUriLetsItStandBeforeTheHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"admin", "admin"},
      {"a-b.c_d~", "a-b.c_d~"},
      {"p:ss", "p%3Ass"},
      {"p@ss/w?rd#", "p%40ss%2Fw%3Frd%23"},
      {"!$&'()*+,;=", "!$&'()*+,;="},
      {"100% sure", "100%25%20sure"},
      {"[x]", "%5Bx%5D"},
      {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},
      {"", ""},
  };
  for (const auto& [plain, escaped] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(ptzd::userinfo_escape(plain), escaped);
  }
  EXPECT_EQ(ptzd::uri_with_login("rtsp://10.0.0.5:554/main", {"viewer", "p@ss:1"}),
            "rtsp://viewer:p%40ss%3A1@10.0.0.5:554/main");
}

TEST(StreamLogin, LinesOfTheCredentialsFile) {
  const auto logins = ptzd::parse_stream_logins(
      "# camera:user:password\n1:admin:pa:ss\r\n\n12:viewer:v\n", "creds");
  ASSERT_EQ(logins.size(), 2U);
  EXPECT_EQ(logins.at(1).user, "admin");
  EXPECT_EQ(logins.at(1).password, "pa:ss");
  EXPECT_EQ(logins.at(12).user, "viewer");
  EXPECT_EQ(logins.at(12).password, "v");
  for (const char* bad : {"1\n", "1:admin\n", "1::pass\n", "0:a:b\n", "101:a:b\n", "x:a:b\n",
                          ":a:b\n", "1:a:b\n1:c:d\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW((void)ptzd::parse_stream_logins(bad, "creds"), std::invalid_argument);
  }
}

TEST(StreamLogin, TheFileIsItsOwnersAlone) {
  std::string dir = (fs::temp_directory_path() / "ptzd-logins-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/logins";
  std::ofstream(path) << "1:admin:secret\n";
  using fs::perms;
  fs::permissions(path, perms::owner_read | perms::owner_write);
  EXPECT_EQ(ptzd::load_stream_logins(path).at(1).password, "secret");
  fs::permissions(path, perms::owner_read);
  EXPECT_EQ(ptzd::load_stream_logins(path).size(), 1U);
  for (const auto mode : {perms::owner_read | perms::group_read,
                          perms::owner_read | perms::owner_write | perms::others_read}) {
    fs::permissions(path, mode);
    try {
      (void)ptzd::load_stream_logins(path);
      ADD_FAILURE() << "a credentials file others can read was taken";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find("make it 0600"), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW((void)ptzd::load_stream_logins(dir + "/missing"), std::invalid_argument);
  EXPECT_THROW((void)ptzd::load_stream_logins(dir), std::invalid_argument);
  fs::remove_all(dir);
}

}  // namespace
