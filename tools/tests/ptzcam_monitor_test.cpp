// The monitor's words and JSON: the counts an engineer reads, the columns
// that line up, and full JSON lines that say exactly what the JSON library
// says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/monitor_feed.hpp"

namespace {

using frame_bytes::add;
using frame_bytes::Bytes;
using frame_bytes::frame;
using monitor_feed::Fed;
using monitor_feed::feed;

TEST(Monitor, CountsDamagedAndCutFramesAndNoiseApart) {
  // 107 good frames, 12 damaged (a bit flipped), 8 cut short by the next
  // frame, and runs of noise: every rejected sync byte is no frame of its own.
  Bytes stream;
  std::uint64_t noise = 0;
  for (int i = 0; i < 107; ++i) {
    const auto speed = static_cast<std::uint8_t>(i % 0x40);
    if (i < 12) {
      Bytes damaged = frame(0x01, 0x00, 0x02, speed, 0x00);
      damaged[4] ^= 0x01;
      add(stream, damaged);
    } else if (i < 20) {
      const Bytes cut = frame(0x01, 0x00, 0x04, 0x20, 0x00);
      add(stream, Bytes(cut.begin(), cut.begin() + 1 + i % 5));
    }
    add(stream, frame(static_cast<std::uint8_t>(1 + i % 3), 0x00, 0x02, speed, 0x00));
    if (i % 10 == 0) {
      add(stream, Bytes(static_cast<std::size_t>(1 + i % 7), 0x55));
      noise += static_cast<std::uint64_t>(1 + i % 7);
    }
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, stream.size()}) {
    const auto fed = feed(stream, piece);
    const pelco::Monitor* const monitor = fed->monitor.get();
    const pelco::LineCounts& counts = monitor->counts();
    EXPECT_EQ(counts.total_frames(), 107U) << "in pieces of " << piece;
    EXPECT_EQ(counts.damaged_frames, 12U) << piece;
    EXPECT_EQ(counts.cut_frames, 8U) << piece;
    EXPECT_EQ(counts.noise_bytes, noise) << piece;
    EXPECT_EQ(counts.noise_runs, 11U) << piece;
    const std::string summary = pelco::summary_text(*monitor);
    EXPECT_NE(summary.find("summary: 107 frames (cam 1: 36, cam 2: 36, cam 3: 35), 12 damaged "
                           "(bad checksum), 8 cut short, " +
                           std::to_string(noise) + " bytes of noise in 11 runs"),
              std::string::npos)
        << summary;
  }
}

TEST(Monitor, BytesStartInOneColumnWhateverTheAddressOrEvent) {
  Bytes stream;
  for (const int address : {0x01, 0x0A, 0x64, 0xFE}) {
    add(stream, frame(static_cast<std::uint8_t>(address), 0x00, 0x00, 0x00, 0x00));
  }
  add(stream, Bytes(40, 0x00));  // a long run of noise, shown in part
  add(stream, {0xFF, 0x01, 0x00});
  add(stream, frame(0x02, 0x00, 0x00, 0x00, 0x00));
  Bytes damaged = frame(0x02, 0x00, 0x00, 0x00, 0x00);
  damaged[6] ^= 0x10;
  add(stream, damaged);
  const auto run = feed(stream, stream.size());
  const Fed& fed = *run;
  ASSERT_EQ(fed.lines.size(), 8U);
  for (const auto& line : fed.lines) {
    // Time, two spaces, a nine-wide kind column ("cam 100  ", "noise    ").
    ASSERT_GT(line.size(), 20U);
    EXPECT_EQ(line.substr(17, 2), "  ") << line;
    EXPECT_NE(std::string_view("0123456789ABCDEF").find(line[19]), std::string::npos) << line;
  }
  EXPECT_EQ(fed.lines[2].substr(10, 30), "cam 100  FF 64 00 00 00 00 64 ");
  EXPECT_NE(fed.lines[4].find("noise    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ...  "
                              "40 bytes outside any frame"),
            std::string::npos)
      << fed.lines[4];
  EXPECT_NE(fed.lines[5].find("cut      FF 01 00  frame cut after 3 bytes by the next sync byte"),
            std::string::npos)
      << fed.lines[5];
  EXPECT_NE(fed.lines[7].find("bad checksum: 0x12, bytes 1 to 5 sum to 0x02"), std::string::npos)
      << fed.lines[7];
}

TEST(Monitor, JsonLinesAreWhatTheJsonLibraryMakesOfTheSameEvents) {
  // Every kind of event and every part of a camera: presets stored, stored
  // again elsewhere and cleared (the written-out presets must follow),
  // auxiliaries, a pattern, negative tilts, notes, an unknown command.
  Bytes stream(12345, 0x00);                         // long noise first: offsets of five digits
  add(stream, frame(0x03, 0x00, 0x12, 0x20, 0x3F));  // left and down
  add(stream, frame(0x03, 0x00, 0x03, 0x00, 0x01));  // set preset 1
  add(stream, frame(0x03, 0x00, 0x03, 0x00, 0x02));
  add(stream, frame(0x03, 0x00, 0x0A, 0x3F, 0x3F));  // right and up
  add(stream, frame(0x03, 0x00, 0x03, 0x00, 0x01));  // preset 1 again, elsewhere
  add(stream, frame(0x03, 0x00, 0x05, 0x00, 0x02));  // clear preset 2
  add(stream, frame(0x03, 0x00, 0x09, 0x00, 0x04));  // aux 4 on
  add(stream, frame(0x03, 0x00, 0x23, 0x00, 0x07));  // run pattern 7
  add(stream, frame(0xC8, 0x90, 0x00, 0x00, 0x00));  // another camera, auto scan
  add(stream, frame(0xC8, 0x00, 0x5F, 0x01, 0x02));  // no such command
  add(stream, {0x10, 0x20});
  Bytes damaged = frame(0x03, 0x00, 0x00, 0x00, 0x00);
  damaged[3] = 0x40;
  add(stream, damaged);
  add(stream, {0xFF, 0x03});
  const auto run = feed(stream, 3);
  const Fed& fed = *run;
  ASSERT_EQ(fed.json.size(), 14U);
  for (std::size_t i = 0; i < fed.json.size(); ++i) {
    const pelco::Json written = pelco::Json::parse(fed.json[i]);
    EXPECT_EQ(written, fed.reference[i]) << fed.json[i] << "\n" << fed.reference[i].dump();
    EXPECT_EQ(fed.json[i].find('\n'), std::string::npos);
  }
  const pelco::Json after_clear = pelco::Json::parse(fed.json[6]);
  EXPECT_EQ(after_clear.at("camera").at("presets").size(), 1U);
  EXPECT_GT(
      after_clear.at("camera").at("presets").at("1").at("tilt").get<double>(),
      pelco::Json::parse(fed.json[2]).at("camera").at("presets").at("1").at("tilt").get<double>());
  EXPECT_EQ(pelco::Json::parse(fed.json[0]).at("length"), 12345);
  EXPECT_EQ(pelco::Json::parse(fed.json[12]).at("event"), "damaged_frame");
  EXPECT_EQ(pelco::Json::parse(fed.json[13]).at("cut_by"), "end");
  const pelco::Json summary = pelco::summary_json(*fed.monitor);
  EXPECT_EQ(summary.at("frames").dump(), R"({"3":8,"200":2})");
  EXPECT_EQ(summary.at("noise_bytes"), 12345 + 2);
  EXPECT_EQ(summary.at("damaged_frames"), 1);
  EXPECT_EQ(summary.at("cut_frames"), 1);
}

}  // namespace
