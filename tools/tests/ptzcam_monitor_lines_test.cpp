// Every field of the monitor's lines and summaries of a small capture, the
// words that follow a count, a frame's command in JSON, and the changes
// lines that rebuild the whole camera.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/monitor_feed.hpp"

namespace {

using frame_bytes::add;
using frame_bytes::Bytes;
using frame_bytes::frame;
using monitor_feed::Fed;
using monitor_feed::feed;

// A small capture in pieces with chosen arrival times: two cameras, every
// kind of event, presets, a camera switched off and on.
std::vector<std::pair<double, Bytes>> small_capture() {
  Bytes last{0x13};  // noise, then a damaged frame, a cut one, a frame, noise
  // The five bytes after the sync byte sum to 0x4D (0x01 + 0x00 + 0x04 + 0x24 + 0x24), which is
  // the checksum a sound frame carries.
  Bytes damaged = frame(0x01, 0x00, 0x04, 0x24, 0x24);
  // Byte 6 is the checksum. Flipping one bit makes 0x4D into 0x4F and leaves the other six bytes
  // whole, so the frame has its full length and fails on the sum alone. The expected line shows
  // both values, and the JSON gives 0x4D as 77.
  damaged[6] ^= 0x02;
  add(last, damaged);
  // Three bytes of a seven-byte frame. The piece added next must begin with 0xFF, since that sync
  // byte is what cuts this one short.
  add(last, {0xFF, 0x07, 0x00});
  // 0x88 is the sense bit 0x80 together with 0x08. With the sense bit 0x08 means camera on; alone,
  // as in the frame sent to camera 1 at 1.5, it means camera off.
  add(last, frame(0x07, 0x88, 0x00, 0x00, 0x00));
  // Twenty bytes are more than the 16 a noise line shows, so this run also covers the shortened
  // form.
  add(last, Bytes(20, 0x00));
  // Nothing follows this sync byte, so its event comes only from the monitor's finish, at 3.0 and
  // not at 2.5.
  add(last, {0xFF});
  // Arrival times are chosen so that motion gives round numbers: camera 1 pans at 3 degrees a
  // second from 0.0 to 1.0 and ends at 3.0. The step at 0.0009 is there for the rounding. Camera 7
  // tilts from 2.0 to 2.5 and ends at 24.0.
  return {
      {0.0, frame(0x01, 0x00, 0x12, 0x02, 0x02)}, {0.0009, frame(0x01, 0x00, 0x03, 0x00, 0x03)},
      {1.0, frame(0x01, 0x03, 0x00, 0x00, 0x00)}, {1.5, frame(0x01, 0x08, 0x00, 0x00, 0x00)},
      {2.0, frame(0x07, 0x00, 0x08, 0x40, 0x20)}, {2.5, last},
  };
}

// What one run over the small capture produced. The four vectors grow together, one entry for each
// event, so the same index in all of them means the same event.
struct Written {
  std::vector<std::string> text, states, changes, full;
  std::string summary_text, summary_json;
};

// Runs the small capture through one monitor and writes each event in all four forms from inside
// the callback, so that a camera is described as it stood at that event and not as later pieces
// left it.
Written write_small_capture() {
  Written written;
  // A changes line says only what differs from the lines before it, so one writer takes all the
  // events in order. A new writer for each event could not show that.
  pelco::EventJsonWriter changes(pelco::JsonDetail::CHANGES);
  pelco::EventJsonWriter full(pelco::JsonDetail::FULL);
  // The lambda holds references to the result and both writers, so they are declared before the
  // monitor and outlive it.
  pelco::Monitor monitor([&](const pelco::MonitorEvent& event) {
    written.text.push_back(pelco::event_line(event));
    // Noise, damaged and cut frames have no camera. The test for null comes first because the
    // address and the camera are read only for events that have one; the others get an empty
    // string, which keeps the indexes in step.
    written.states.push_back(
        event.camera == nullptr ? "" : pelco::camera_line(event.decoded->address, *event.camera));
    // The writer appends to the string it is given, so each event gets a fresh empty one and the
    // lines don't run together.
    written.changes.emplace_back();
    changes.append(written.changes.back(), event);
    written.full.emplace_back();
    full.append(written.full.back(), event);
  });
  for (const auto& [t, bytes] : small_capture()) {
    monitor.feed(bytes, t);
  }
  // Ends the input half a second after the last piece. This reports the pending sync byte as cut
  // by the end and brings the cameras to 3.0, the time both show in the summary.
  monitor.finish(3.0);
  written.summary_text = pelco::summary_text(monitor);
  written.summary_json = changes.summary(monitor);
  // The level of detail changes the event lines, not the summary, so one stored copy serves for
  // both writers.
  EXPECT_EQ(full.summary(monitor), written.summary_json);
  return written;
}

TEST(MonitorLines, EveryFieldOfEveryEventOfASmallCapture) {
  struct Line {
    const char* text;
    // Positions here have one decimal where the JSON has up to three. A tilt of -0.0027 is "-0.0"
    // in this column and -0.003 in the JSON; the sign stays in both.
    const char* state;    // the --states line ("" for no camera)
    // The first line for each address carries the whole camera, so camera 7 gets one at 2.0
    // although camera 1 had its own at 0.0. Later lines carry only the fields that changed, and
    // the command leaves out what is zero, "none" or "unchanged".
    const char* changes;  // --json
    const char* full;     // --json=full, where it says more ("" not checked)
  };
  // Eleven rows in the order of the events: five from the five single-frame pieces, five from the
  // last piece at 2.5, and one from the finish at 3.0. Offsets count bytes from the start of the
  // capture, so the last piece starts at 5 * 7 = 35, and its damaged frame at 36, after one byte
  // of noise.
  const std::
      vector<Line>
          expected{
              // cam 1 pans right and tilts down at 3 degrees a second; its first line has the whole
              // camera
              {R"(   0.000  cam 1    FF 01 00 12 02 02 17  pan right 0x02, tilt down 0x02)",
               R"(cam 1: pan 0.0 tilt 0.0 zoom 0.0% focus 50.0% iris 50.0%, pan right 0x02, tilt down 0x02)",
               R"({"event":"frame","t":0.0,"offset":0,"length":7,"bytes":"FF 01 00 12 02 02 17","address":1,"command":{"kind":"standard","pan":"right","pan_speed":2,"tilt":"down","tilt_speed":2},"camera":{"pan":0.0,"tilt":0.0,"zoom":0.0,"focus":50.0,"iris":50.0,"moving":{"pan":"right","pan_speed":2,"tilt":"down","tilt_speed":2,"zoom":"none","focus":"none","iris":"none"},"zoom_speed":1,"focus_speed":1,"power":true,"auto_scan":false,"pattern":null,"recording":null,"presets":{},"aux":[],"frames":1,"time":0.0,"note":""}})",
               R"({"event":"frame","t":0.0,"offset":0,"length":7,"bytes":"FF 01 00 12 02 02 17","address":1,"command":{"kind":"standard","text":"pan right 0x02, tilt down 0x02","pan":"right","pan_speed":2,"turbo":false,"tilt":"down","tilt_speed":2,"zoom":"none","focus":"none","iris":"none","sense":false,"camera":"unchanged","auto_scan":"unchanged"},"camera":{"pan":0.0,"tilt":0.0,"zoom":0.0,"focus":50.0,"iris":50.0,"moving":{"pan":"right","pan_speed":2,"tilt":"down","tilt_speed":2,"zoom":"none","focus":"none","iris":"none"},"zoom_speed":1,"focus_speed":1,"power":true,"auto_scan":false,"pattern":null,"recording":null,"presets":{},"aux":[],"frames":1,"time":0.0,"note":""}})"},
              // 0.9 ms later: the time and the positions rounded (0.0027 is 0.003, -0.0027 is
              // -0.003)
              {R"(   0.001  cam 1    FF 01 00 03 00 03 07  set preset 3  [preset 3 stored])",
               R"(cam 1: pan 0.0 tilt -0.0 zoom 0.0% focus 50.0% iris 50.0%, pan right 0x02, tilt down 0x02, presets 3@0.0/-0.0)", R"({"event":"frame","t":0.001,"offset":7,"length":7,"bytes":"FF 01 00 03 00 03 07","address":1,"command":{"kind":"extended","command":3,"name":"set preset","data2":3},"camera":{"pan":0.003,"tilt":-0.003,"presets":{"3":{"pan":0.003,"tilt":-0.003,"zoom":0.0,"focus":50.0,"iris":50.0}},"note":"preset 3 stored"}})", R"({"event":"frame","t":0.001,"offset":7,"length":7,"bytes":"FF 01 00 03 00 03 07","address":1,"command":{"kind":"extended","text":"set preset 3","command":3,"name":"set preset","data1":0,"data2":3},"camera":{"pan":0.003,"tilt":-0.003,"zoom":0.0,"focus":50.0,"iris":50.0,"moving":{"pan":"right","pan_speed":2,"tilt":"down","tilt_speed":2,"zoom":"none","focus":"none","iris":"none"},"zoom_speed":1,"focus_speed":1,"power":true,"auto_scan":false,"pattern":null,"recording":null,"presets":{"3":{"pan":0.003,"tilt":-0.003,"zoom":0.0,"focus":50.0,"iris":50.0}},"aux":[],"frames":2,"time":0.001,"note":"preset 3 stored"}})"},
              // a standard command stops the pan and tilt; the camera's motion is the command's
              {R"(   1.000  cam 1    FF 01 03 00 00 00 04  focus near, iris open)",
               R"(cam 1: pan 3.0 tilt -3.0 zoom 0.0% focus 50.0% iris 50.0%, focus near, iris open, presets 3@0.0/-0.0)",
               R"({"event":"frame","t":1.0,"offset":14,"length":7,"bytes":"FF 01 03 00 00 00 04","address":1,"command":{"kind":"standard","focus":"near","iris":"open"},"camera":{"pan":3.0,"tilt":-3.0}})",
               ""},
              // half a second of focus near and iris open at 20 % a second: 40 and 60
              {R"(   1.500  cam 1    FF 01 08 00 00 00 09  camera off)",
               R"(cam 1: pan 3.0 tilt -3.0 zoom 0.0% focus 40.0% iris 60.0%, still, camera off, presets 3@0.0/-0.0)", R"({"event":"frame","t":1.5,"offset":21,"length":7,"bytes":"FF 01 08 00 00 00 09","address":1,"command":{"kind":"standard","camera":"off"},"camera":{"focus":40.0,"iris":60.0,"power":false}})", R"({"event":"frame","t":1.5,"offset":21,"length":7,"bytes":"FF 01 08 00 00 00 09","address":1,"command":{"kind":"standard","text":"camera off","pan":"none","pan_speed":0,"turbo":false,"tilt":"none","tilt_speed":0,"zoom":"none","focus":"none","iris":"none","sense":false,"camera":"off","auto_scan":"unchanged"},"camera":{"pan":3.0,"tilt":-3.0,"zoom":0.0,"focus":40.0,"iris":60.0,"moving":{"pan":"none","pan_speed":0,"tilt":"none","tilt_speed":0,"zoom":"none","focus":"none","iris":"none"},"zoom_speed":1,"focus_speed":1,"power":false,"auto_scan":false,"pattern":null,"recording":null,"presets":{"3":{"pan":0.003,"tilt":-0.003,"zoom":0.0,"focus":50.0,"iris":50.0}},"aux":[],"frames":4,"time":1.5,"note":""}})"},
              // cam 7: a turbo speed byte with no pan is no turbo; the state line's tilt speed is
              // its own
              {R"(   2.000  cam 7    FF 07 00 08 40 20 6F  tilt up 0x20)",
               R"(cam 7: pan 0.0 tilt 0.0 zoom 0.0% focus 50.0% iris 50.0%, tilt up 0x20)", R"({"event":"frame","t":2.0,"offset":28,"length":7,"bytes":"FF 07 00 08 40 20 6F","address":7,"command":{"kind":"standard","pan_speed":64,"tilt":"up","tilt_speed":32},"camera":{"pan":0.0,"tilt":0.0,"zoom":0.0,"focus":50.0,"iris":50.0,"moving":{"pan":"none","pan_speed":64,"tilt":"up","tilt_speed":32,"zoom":"none","focus":"none","iris":"none"},"zoom_speed":1,"focus_speed":1,"power":true,"auto_scan":false,"pattern":null,"recording":null,"presets":{},"aux":[],"frames":1,"time":2.0,"note":""}})", R"({"event":"frame","t":2.0,"offset":28,"length":7,"bytes":"FF 07 00 08 40 20 6F","address":7,"command":{"kind":"standard","text":"tilt up 0x20","pan":"none","pan_speed":64,"turbo":false,"tilt":"up","tilt_speed":32,"zoom":"none","focus":"none","iris":"none","sense":false,"camera":"unchanged","auto_scan":"unchanged"},"camera":{"pan":0.0,"tilt":0.0,"zoom":0.0,"focus":50.0,"iris":50.0,"moving":{"pan":"none","pan_speed":64,"tilt":"up","tilt_speed":32,"zoom":"none","focus":"none","iris":"none"},"zoom_speed":1,"focus_speed":1,"power":true,"auto_scan":false,"pattern":null,"recording":null,"presets":{},"aux":[],"frames":1,"time":2.0,"note":""}})"},
              // one byte of noise
              {R"(   2.500  noise    13  1 byte outside any frame)", "",
               R"({"event":"noise","t":2.5,"offset":35,"length":1,"bytes":"13"})", ""},
              // seven bytes whose checksum is wrong
              {R"(   2.500  damaged  FF 01 00 04 24 24 4F  bad checksum: 0x4F, bytes 1 to 5 sum to 0x4D)",
               "",
               R"({"event":"damaged_frame","t":2.5,"offset":36,"length":7,"bytes":"FF 01 00 04 24 24 4F","expected_checksum":77})",
               ""},
              // cut short by the next sync byte
              {R"(   2.500  cut      FF 07 00  frame cut after 3 bytes by the next sync byte)", "",
               R"({"event":"cut_frame","t":2.5,"offset":43,"length":3,"bytes":"FF 07 00","cut_by":"sync"})",
               ""},
              // the sense bit switches the camera on; the tilt ran half a second at 48 degrees a
              // second
              {R"(   2.500  cam 7    FF 07 88 00 00 00 8F  camera on)",
               R"(cam 7: pan 0.0 tilt 24.0 zoom 0.0% focus 50.0% iris 50.0%, still)",
               R"({"event":"frame","t":2.5,"offset":46,"length":7,"bytes":"FF 07 88 00 00 00 8F","address":7,"command":{"kind":"standard","sense":true,"camera":"on"},"camera":{"tilt":24.0}})",
               ""},
              // a long run of noise shows its first 16 bytes
              {R"(   2.500  noise    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ...  20 bytes outside any frame)",
               "",
               R"({"event":"noise","t":2.5,"offset":53,"length":20,"bytes":"00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"})",
               ""},
              // a lone sync byte at the end
              {R"(   3.000  cut      FF  frame cut after 1 byte by the end of the input)", "",
               R"({"event":"cut_frame","t":3.0,"offset":73,"length":1,"bytes":"FF","cut_by":"end"})",
               ""},
          };
  const Written written = write_small_capture();
  // Stops the test on a different count, since the loop indexes the written lines by the number of
  // expected rows.
  ASSERT_EQ(written.text.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(written.text[i], expected[i].text) << "event " << i;
    EXPECT_EQ(written.states[i], expected[i].state) << "event " << i;
    EXPECT_EQ(written.changes[i], expected[i].changes) << "event " << i;
    // An empty string in the table means the full line was left out, not that it should be empty.
    if (*expected[i].full != '\0') {
      EXPECT_EQ(written.full[i], expected[i].full) << "event " << i;
    } else if (written.text[i].find(" cam ") == std::string::npos) {
      // Without a frame there is no command or camera to give in more detail, so both writers must
      // agree. The search for " cam " in the text line picks out the frames, whose full lines are
      // compared only where the table has one.
      EXPECT_EQ(written.full[i], expected[i].changes) << "event " << i << ": only frames differ";
    }
  }
}

// The totals follow from the capture: six good frames, four and two by camera, and 1 + 20 = 21
// bytes of noise. Neither camera moves after its last frame, so the positions are those of the
// last event lines even though the time has gone on to 3.0.
TEST(MonitorLines, BothSummariesOfASmallCapture) {
  const Written written = write_small_capture();
  // The raw string is compared byte for byte: the two spaces before each camera and the line break
  // after the last one belong to the expected text.
  EXPECT_EQ(
      written.summary_text,
      R"(summary: 6 frames (cam 1: 4, cam 7: 2), 1 damaged (bad checksum), 2 cut short, 21 bytes of noise in 2 runs, 0 interleaved
  cam 1: pan 3.0 tilt -3.0 zoom 0.0% focus 40.0% iris 60.0%, still, camera off, presets 3@0.0/-0.0
  cam 7: pan 0.0 tilt 24.0 zoom 0.0% focus 50.0% iris 50.0%, still
)");
  // Cut and damaged frames counted apart; every camera whole.
  EXPECT_EQ(
      written.summary_json,
      R"({"event":"summary","frames":{"1":4,"7":2},"damaged_frames":1,"cut_frames":2,"noise_bytes":21,"noise_runs":2,"interleaved_frames":0,"cameras":{"1":{"pan":3.0,"tilt":-3.0,"zoom":0.0,"focus":40.0,"iris":60.0,"moving":{"pan":"none","pan_speed":0,"tilt":"none","tilt_speed":0,"zoom":"none","focus":"none","iris":"none"},"zoom_speed":1,"focus_speed":1,"power":false,"auto_scan":false,"pattern":null,"recording":null,"presets":{"3":{"pan":0.003,"tilt":-0.003,"zoom":0.0,"focus":50.0,"iris":50.0}},"aux":[],"frames":4,"time":3.0,"note":""},"7":{"pan":0.0,"tilt":24.0,"zoom":0.0,"focus":50.0,"iris":50.0,"moving":{"pan":"none","pan_speed":0,"tilt":"none","tilt_speed":0,"zoom":"none","focus":"none","iris":"none"},"zoom_speed":1,"focus_speed":1,"power":true,"auto_scan":false,"pattern":null,"recording":null,"presets":{},"aux":[],"frames":2,"time":3.0,"note":""}}})");
}

// Singular and plural at their borders: one byte against two or more, one run against two, one
// frame against none. The noise rows of 16 and 17 bytes sit on either side of the length at which
// "..." appears.
TEST(MonitorLines, WordsFollowTheCount) {
  struct Case {
    Bytes stream;
    const char* line;     // the only event's line, after its time column
    // Each row gives only the part of the line it is about, so this is searched for in the summary
    // and not compared with the whole.
    const char* summary;  // in the summary's first line
  };
  const std::vector<Case> cases{
      {{0x13},
       "noise    13  1 byte outside any frame",
       "summary: 0 frames, 0 damaged (bad checksum), 0 cut short, 1 byte of noise in 1 run, "},
      {Bytes(16, 0x00),
       "noise    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  16 bytes outside any frame",
       "16 bytes of noise in 1 run, "},
      // A long run shows its first 16 bytes and says there were more.
      {Bytes(17, 0x00),
       "noise    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ...  17 bytes outside any frame",
       "17 bytes of noise in 1 run, "},
      {{0xFF}, "cut      FF  frame cut after 1 byte by the end of the input", "1 cut short"},
      {{0xFF, 0x01},
       "cut      FF 01  frame cut after 2 bytes by the end of the input",
       "1 cut short"},
      {frame(0x09, 0x00, 0x00, 0x00, 0x00), "cam 9    FF 09 00 00 00 00 09  stop",
       "summary: 1 frame (cam 9: 1), "},
  };
  for (const auto& c : cases) {
    const auto fed = feed(c.stream, c.stream.size());
    // Each stream is built to give exactly one event. The assertion also guards the access to the
    // first line below.
    ASSERT_EQ(fed->lines.size(), 1U) << c.line;
    // The time takes eight characters and two spaces follow it, so the rest of the line starts at
    // index 10.
    EXPECT_EQ(fed->lines[0].substr(10), c.line);
    const std::string summary = pelco::summary_text(*fed->monitor);
    EXPECT_NE(summary.find(c.summary), std::string::npos) << summary;
  }
  // Two runs of noise, a frame between them.
  Bytes two{0x13};
  // A good frame between two bytes of noise ends the first run, so the two bytes count as two runs
  // of one and not one run of two.
  add(two, frame(0x09, 0x00, 0x00, 0x00, 0x00));
  add(two, {0x13});
  const auto fed = feed(two, two.size());
  EXPECT_NE(pelco::summary_text(*fed->monitor).find("2 bytes of noise in 2 runs, 0 interleaved"),
            std::string::npos);
}

TEST(MonitorLines, AFramesCommandInJsonSaysWhatItSets) {
  struct Case {
    std::uint8_t cmd1, cmd2, data1, data2;
    // The exact text, so the order of the keys counts as well as their values.
    const char* set;  // --json
  };
  // Opposite directions cancel and are listed as ignored. In 0x06 both pan bits are set, so no pan
  // is given though its speed 16 stays. In 0x05, 0xE0 the two focus bits lie in different bytes,
  // 0x01 and 0x80, and the zoom bits are 0x20 and 0x40; only iris close, 0x04, has no opposite and
  // survives. An odd second byte makes the command extended: 0x45 is 69, and 0x5F, 95, has no name
  // to give.
  const std::vector<Case> cases{
      {0x00, 0x02, 0x40, 0x00, R"({"kind":"standard","pan":"right","pan_speed":64,"turbo":true})"},
      // A turbo speed byte without a pan is only a byte.
      {0x00, 0x08, 0xFF, 0x10,
       R"({"kind":"standard","pan_speed":255,"tilt":"up","tilt_speed":16})"},
      {0x60, 0x02, 0x20, 0x00,
       R"({"kind":"standard","pan":"right","pan_speed":32,"reserved_bits":96})"},
      {0x00, 0x06, 0x10, 0x00, R"({"kind":"standard","pan_speed":16,"ignored":["pan"]})"},
      {0x05, 0xE0, 0x00, 0x00, R"({"kind":"standard","iris":"close","ignored":["zoom","focus"]})"},
      {0x90, 0x00, 0x00, 0x00, R"({"kind":"standard","sense":true,"auto_scan":"on"})"},
      {0x08, 0x00, 0x00, 0x00, R"({"kind":"standard","camera":"off"})"},
      {0x00, 0x00, 0x00, 0x00, R"({"kind":"standard"})"},
      {0x00, 0x45, 0x00, 0x00, R"({"kind":"extended","command":69,"name":"query"})"},
      {0x00, 0x07, 0x00, 0x05,
       R"({"kind":"extended","command":7,"name":"go to preset","data2":5})"},
      {0x00, 0x5F, 0x01, 0x02, R"({"kind":"extended","command":95,"data1":1,"data2":2})"},
  };
  for (const auto& c : cases) {
    const pelco::Decoded decoded =
        pelco::decode(pelco::make_frame(0x01, c.cmd1, c.cmd2, c.data1, c.data2));
    // The command is written into a fixed buffer of the size the library names, and the value
    // returned marks where the text ends. The string is built from that and not from a terminating
    // zero.
    std::array<char, pelco::JSON_COMMAND_ROOM> text{};
    EXPECT_EQ(std::string(text.data(), pelco::put_json_command_set(text.data(), decoded)), c.set)
        << pelco::description(decoded);
  }
}

// The changes lines rebuild the whole camera: applied one after another to
// the first line's camera, they give what --json=full says after every
// frame. A busy line: moves, the lens, presets stored, recalled and
// cleared, auxiliaries, patterns, scans, resets and speed settings, to
// three cameras.
TEST(MonitorLines, ChangesRebuildTheWholeCameraAfterEveryFrame) {
  // The fixed seed gives the same stream each time the test is run, so a failure at some frame can
  // be repeated.
  std::mt19937 random(16);
  // Pairs of the two command bytes. The sixteen with an even second byte are standard commands and
  // the eight with an odd one are extended; the rebuilding below treats the two kinds differently,
  // so both must be present.
  const std::array<std::array<std::uint8_t, 2>, 24> commands{{
      {0x00, 0x02}, {0x00, 0x04}, {0x00, 0x08}, {0x00, 0x10}, {0x00, 0x0A}, {0x00, 0x14},
      {0x00, 0x20}, {0x00, 0x40}, {0x01, 0x00}, {0x00, 0x80}, {0x02, 0x00}, {0x04, 0x00},
      {0x00, 0x00}, {0x00, 0x03}, {0x00, 0x05}, {0x00, 0x07}, {0x00, 0x09}, {0x00, 0x0B},
      {0x00, 0x23}, {0x00, 0x25}, {0x00, 0x29}, {0x90, 0x00}, {0x08, 0x00}, {0x88, 0x00},
  }};
  Bytes stream;
  for (int i = 0; i < 3000; ++i) {
    const auto& command = commands.at(random() % commands.size());
    // Addresses run from 1 to 3. The first data byte goes up to 0x40, which takes in the turbo pan
    // speed, and the second stays within 0 to 3, so the same few preset numbers are stored,
    // recalled and cleared again and again.
    add(stream,
        frame(static_cast<std::uint8_t>(1 + random() % 3), command[0], command[1],
              static_cast<std::uint8_t>(random() % 0x41), static_cast<std::uint8_t>(random() % 4)));
  }
  std::vector<std::string> changes;
  std::vector<std::string> full;
  pelco::EventJsonWriter changes_writer(pelco::JsonDetail::CHANGES);
  pelco::EventJsonWriter full_writer(pelco::JsonDetail::FULL);
  pelco::Monitor monitor([&](const pelco::MonitorEvent& event) {
    changes.emplace_back();
    changes_writer.append(changes.back(), event);
    full.emplace_back();
    full_writer.append(full.back(), event);
  });
  // Seventy bytes are ten whole frames, so no frame is split between pieces. The time is the
  // offset over 240: pieces come about 0.29 seconds apart and the 21000 bytes end at 87.5. The
  // cameras move between pieces, which puts changed positions into the lines.
  for (std::size_t at = 0; at < stream.size(); at += 70) {
    monitor.feed(std::span(stream).subspan(at, std::min<std::size_t>(70, stream.size() - at)),
                 static_cast<double>(at) / 240.0);
  }
  monitor.finish(static_cast<double>(stream.size()) / 240.0);
  // One event for each frame and nothing else. The loop below reads an address from every line,
  // which noise or a damaged frame would not have.
  ASSERT_EQ(changes.size(), 3000U);
  std::map<int, pelco::Json> cameras;
  // Counts the lines after a camera's first that give the motion outright, to show at the end that
  // this case came up.
  std::size_t moving_given = 0;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const pelco::Json line = pelco::Json::parse(changes[i]);
    const pelco::Json whole = pelco::Json::parse(full[i]);
    const int address = line.at("address").get<int>();
    // Looking up a new address adds a null value, which is how the first line for a camera is
    // recognised. The reference lets the changes below build up in the map from frame to frame.
    pelco::Json& camera = cameras[address];
    if (camera.is_null()) {
      camera = line.at("camera");
    } else {
      // A note belongs to one frame only, and a changes line does not say when it goes away. In
      // the small capture "preset 3 stored" is gone at the next frame without a word, so it is
      // cleared here before the line's own fields are applied.
      camera["note"] = "";
      // A line may have no camera at all when nothing it would report has changed.
      if (line.contains("camera")) {
        for (const auto& [key, value] : line.at("camera").items()) {
          // Each field is replaced whole, not merged. A line that changes the presets must
          // therefore list all that remain, or a cleared one would stay behind here.
          camera[key] = value;
          moving_given += key == "moving" ? 1U : 0U;
        }
      }
      // Taken from the full line because the changes line leaves out zeros and "none", and those
      // are needed to stop a motion.
      const pelco::Json& command = whole.at("command");
      // A standard command sets the whole motion, so its changes line need not repeat it. "Focus
      // near, iris open" at 1.0 in the small capture also ends the pan and tilt, and its line
      // gives only the new positions. Extended commands have no such fields, so any change of
      // motion they cause has to come in the line's own camera.
      if (command.at("kind") == "standard") {
        for (const char* key :
             {"pan", "pan_speed", "tilt", "tilt_speed", "zoom", "focus", "iris"}) {
          camera["moving"][key] = command.at(key);
        }
      }
      // Changes lines leave out the camera's frame count and time, which move on with the frames.
      // They are copied from the full line so that the comparison can cover the whole object; what
      // it tests is the other fields.
      camera["frames"] = whole.at("camera").at("frames");
      camera["time"] = whole.at("camera").at("time");
    }
    // Stops at the first difference, because a wrong field would be carried into the frames after
    // it and hide where it began.
    ASSERT_EQ(camera, whole.at("camera")) << "frame " << i << ": " << changes[i];
  }
  // Without this the test could pass on a stream in which no later line ever gave the motion, and
  // that way of reporting it would go untested.
  EXPECT_GT(moving_given, 0U) << "some extended command stopped a moving camera";
}

}  // namespace
