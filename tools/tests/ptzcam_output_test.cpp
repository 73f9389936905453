// What ptzcam shows of a capture: its filters, hex, times and colour, and
// output it cannot write, which is an error, never a silent success.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/ptzcam_line.hpp"

namespace {

using namespace ptzcam_line;

TEST(PtzcamOutput, LostOutputIsAnErrorNotASilentSuccess) {
  const std::string capture = temp_path("capture.bin");
  Bytes stream;
  // The size matters for the closed pipe below. A stop frame's text line takes 46 bytes, so 2000
  // make 92,000, more than the 65,536 a Linux pipe holds by default: ptzcam cannot finish writing
  // before the reader goes away.
  for (int i = 0; i < 2000; ++i) {
    stream.insert(stream.end(), STOP.begin(), STOP.end());
  }
  write_file(capture, stream);
  for (const bool json : {false, true}) {
    std::vector<std::string> args{"--input", capture};
    if (json) {
      args.emplace_back("--json");
    }
    // /dev/full opens normally and fails each write with ENOSPC, so the error can only show up
    // once output is written out.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    Ptzcam to_full(args, full);
    ::close(full);
    EXPECT_EQ(to_full.finish(), 1) << json;
    EXPECT_EQ(to_full.err(), "ptzcam: write error: No space left on device\n") << json;

    Ptzcam to_closed_pipe(args);
    // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. Status
    // 1 and the message below hold only if ptzcam outlives the signal and reports the failed
    // write.
    to_closed_pipe.close_output();
    EXPECT_EQ(to_closed_pipe.finish(), 1) << json;
    EXPECT_EQ(to_closed_pipe.err(), "ptzcam: write error: Broken pipe\n") << json;
  }
  // A camera line whose path cannot be told is no camera line: it stops.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  Ptzcam pty({"--pty"}, full);
  ::close(full);
  EXPECT_EQ(pty.finish(), 1);
  EXPECT_NE(pty.err().find("write error"), std::string::npos) << pty.err();
  ::unlink(capture.c_str());
}

TEST(PtzcamOutput, FiltersQuietHexAndColour) {
  const std::string capture = temp_path("filters.bin");
  Bytes damaged = STOP;
  // Byte 6 is the checksum: 0x02 becomes 0x03, so the frame keeps its length and address but no
  // longer adds up.
  damaged[6] ^= 0x01;
  write_file(capture, concat({PAN_RIGHT, frame(0x05, 0x00, 0x00, 0x00), damaged, {0x01, 0x02}}));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // An address filter hides lines but not counts: with address 5 the summary still says 2 frames.
  // The damaged frame goes by the address byte it carries, 2, and noise, having none, is hidden
  // under either filter. The first delta counts from the start of the capture: 7 bytes of 10 bits
  // at 2400 baud take 0.029 s.
  const std::vector<Case> cases{
      {{"--address", "5"}, {"cam 5 ", "summary: 2 frames"}, {"cam 2 ", "damaged  ", "noise    "}},
      {{"--address=2"}, {"cam 2 ", "damaged  FF"}, {"cam 5 ", "noise    "}},
      {{"-q"}, {"summary: 2 frames (cam 2: 1, cam 5: 1), 1 damaged"}, {"cam 2 ", "noise    "}},
      {{"--hex"},
       {"00000000  FF 02 00 02 20 00 24 FF 05 00 00 00 00 05 FF 02", "00000010  00 00 00 00 03"},
       {"cam 2    FF"}},
      {{"--color=always"}, {"\033[31m", "\033[0m"}, {}},
      {{}, {"damaged"}, {"\033"}},
      {{"-t", "delta"}, {"  +0.029  cam 2"}, {}},
      // The short letters are the long options.
      {{"-s"},
       {"   0.029  cam 2    FF 02 00 02 20 00 24  pan right 0x20\n          cam 2: pan 0.0 tilt "
        "0.0 zoom 0.0% focus 50.0% iris 50.0%, pan right 0x20\n"},
       {}},
      {{"-j", "-a", "5"}, {"\"event\":\"frame\"", "\"address\":5"}, {"\"address\":2", "cam 5 "}},
      // A frame's command without its words; the words and the whole camera
      // on request.
      {{"--json"},
       {"\"command\":{\"kind\":\"standard\",\"pan\":\"right\",\"pan_speed\":32},\"camera\":{"
        "\"pan\":0.0,"},
       {"\"text\":"}},
      {{"--json=changes"}, {"\"command\":{\"kind\":\"standard\",\"pan\":\"right\""}, {"\"text\":"}},
      {{"--json=full"},
       {"\"command\":{\"kind\":\"standard\",\"text\":\"pan right "
        "0x20\",\"pan\":\"right\",\"pan_speed\":32,"
        "\"turbo\":false,"},
       {}},
      {{"-x"}, {"00000000  FF 02"}, {"cam 2    FF"}},
      {{"--color"}, {"\033[31m"}, {}},
      {{"--color=never"}, {"damaged"}, {"\033"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--input", capture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ptzcam ptzcam(args);
    EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
    for (const auto& text : c.present) {
      EXPECT_NE(ptzcam.out().find(text), std::string::npos) << c.args[0] << ": " << ptzcam.out();
    }
    for (const auto& text : c.absent) {
      EXPECT_EQ(ptzcam.out().find(text), std::string::npos) << c.args[0] << ": " << ptzcam.out();
    }
  }
  ::unlink(capture.c_str());
}

TEST(PtzcamOutput, TimesAreRoundedToTheMillisecond) {
  // At 2400 baud the third frame's last byte lands at 0.0875 s: 0.088, as
  // every time is rounded, not cut.
  const std::string capture = temp_path("times.bin");
  write_file(capture, concat({PAN_RIGHT, STOP, STOP}));
  struct Case {
    std::vector<std::string> args;
    std::string third;  // the start of the third line
  };
  // The delta comes from the unrounded times: 0.0875 - 0.0583 gives 0.029, where subtracting the
  // rounded 0.058 from 0.088 would give 0.030. In JSON, t belongs to the frame's last byte but
  // offset to its first, 14 after two frames of 7 bytes.
  const std::vector<Case> cases{
      {{}, "   0.088  cam 2    FF 02 00 00 00 00 02  stop"},
      {{"--time", "delta"}, "  +0.029  cam 2    FF 02"},
      {{"--json=full"}, R"({"event":"frame","t":0.088,"offset":14,)"},
      {{"--json"}, R"({"event":"frame","t":0.088,"offset":14,)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--input", capture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Ptzcam ptzcam(args);
    EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
    std::istringstream lines(ptzcam.out());
    std::string line;
    for (int i = 0; i < 3; ++i) {
      std::getline(lines, line);
    }
    EXPECT_EQ(line.substr(0, c.third.size()), c.third) << ptzcam.out();
  }
  ::unlink(capture.c_str());
}

TEST(PtzcamOutput, ColourOnATerminalUnlessNoColorIsSet) {
  const std::string capture = temp_path("colour.bin");
  Bytes damaged = STOP;
  damaged[6] ^= 0x01;
  write_file(capture, concat({STOP, damaged}));
  // The null pointer stands for NO_COLOR left unset. Without the cast the two list elements would
  // have different types and the loop would not compile.
  for (const char* no_color : {static_cast<const char*>(nullptr), "1"}) {
    const Line terminal;
    const int slave = ::open(terminal.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    Ptzcam ptzcam({"--input", capture}, slave, no_color);
    ::close(slave);
    // ptzcam has ended before the test reads anything, so all its output must fit in the
    // terminal's buffer; two frames keep it short.
    EXPECT_EQ(ptzcam.finish(), 0) << ptzcam.err();
    std::string shown;
    for (const auto& piece : terminal.receive(1)) {
      shown.append(piece.bytes.begin(), piece.bytes.end());
    }
    // A terminal hands output over in pieces of any size, so reading goes on until the summary
    // appears. An empty answer ends the loop, and the checks below then judge what did arrive.
    while (shown.find("summary") == std::string::npos) {
      const auto more = terminal.receive(1);
      if (more.empty()) {
        break;
      }
      shown.append(more[0].bytes.begin(), more[0].bytes.end());
    }
    const std::size_t damaged_at = shown.find("damaged  FF");
    ASSERT_NE(damaged_at, std::string::npos) << shown;
    // The search runs backwards from the damaged frame's label, so a red escape counts only if it
    // comes before that label.
    const bool coloured = shown.rfind("\033[31m", damaged_at) != std::string::npos;
    EXPECT_EQ(coloured, no_color == nullptr) << shown;
    EXPECT_EQ(shown.find("\033[31m   0.007  cam"), std::string::npos) << "good frames stay plain";
  }
  ::unlink(capture.c_str());
}

}  // namespace
