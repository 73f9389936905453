// A module file of another machine, word size or ARM float ABI is refused
// before the loader sees it, with a message that says what the file is and
// what this host is; the real builds of the presets are read as what they
// are.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/line.hpp"
#include "host/module_elf.hpp"
#include "tests/host_line_capture.hpp"

namespace {

using vazedada::host::ElfTarget;
using vazedada::host::Line;
using vazedada::host::ModuleImage;
using Abi = ElfTarget::FloatAbi;

// On ARM the top byte of e_flags holds the EABI version, so this is version 5. The float ABI flags
// sit in lower bits and are or-ed in; the case below that starts from 0x04000000 reads as "EABI
// version 4".
constexpr std::uint32_t EABI5 = 0x05000000;

// Writes the low `size` bytes of `value` at offset `at` in the wanted byte order: 0x1234 in two
// bytes becomes 34 12 when little, 12 34 when big. Nothing is resized or bounds-checked, so the
// vector must already reach `at + size`.
void put(std::vector<unsigned char>& bytes, std::size_t at, std::uint64_t value, int size,
         bool little) {
  for (int i = 0; i < size; ++i) {
    // The byte at i = 0 is the lowest one when little and the highest one when big: for size 4 the
    // shifts run 0, 8, 16, 24 or 24, 16, 8, 0.
    const int shift = 8 * (little ? i : size - 1 - i);
    bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> shift);
  }
}

// An ELF header alone, as a compiler for that target writes it.
std::vector<unsigned char> elf_header(int bits, std::uint16_t machine, std::uint32_t flags,
                                      std::uint16_t type = ET_DYN, bool little = true) {
  // The larger 64-bit size is taken for both classes, so every put() below stays inside the
  // vector. Fields that are not set stay zero.
  std::vector<unsigned char> bytes(sizeof(Elf64_Ehdr), 0);
  bytes[EI_MAG0] = ELFMAG0;
  bytes[EI_MAG1] = ELFMAG1;
  bytes[EI_MAG2] = ELFMAG2;
  bytes[EI_MAG3] = ELFMAG3;
  bytes[EI_CLASS] = bits == 32 ? ELFCLASS32 : ELFCLASS64;
  bytes[EI_DATA] = little ? ELFDATA2LSB : ELFDATA2MSB;
  bytes[EI_VERSION] = EV_CURRENT;
  // e_type and e_machine follow the 16 identification bytes directly, at 16 and 18 in both
  // classes, so the 32-bit offsets serve for 64-bit headers too. e_flags comes after address-sized
  // fields and needs the offset of its own class: 36 or 48.
  put(bytes, offsetof(Elf32_Ehdr, e_type), type, 2, little);
  put(bytes, offsetof(Elf32_Ehdr, e_machine), machine, 2, little);
  put(bytes, bits == 32 ? offsetof(Elf32_Ehdr, e_flags) : offsetof(Elf64_Ehdr, e_flags), flags, 4,
      little);
  // Cut back to the 52 bytes of a 32-bit header once all fields are in, so that the length given
  // to the check is a true one for its class.
  if (bits == 32) {
    bytes.resize(sizeof(Elf32_Ehdr));
  }
  return bytes;
}

// An ARM target with no EABI given gets version 5, to agree with EABI5 in the headers; for other
// machines the 0 stays. An ARM target of EABI 0 therefore cannot be made with this helper.
ElfTarget target(int bits, std::uint16_t machine, Abi abi = Abi::none, int eabi = 0) {
  ElfTarget made;
  made.word_bits = bits;
  made.machine = machine;
  made.float_abi = abi;
  made.arm_eabi = machine == EM_ARM && eabi == 0 ? 5 : eabi;
  return made;
}

// Fixed hosts, so that the verdicts in the table are the same whichever machine runs the tests.
const ElfTarget ARM_HARD = target(32, EM_ARM, Abi::hard);
const ElfTarget ARM_SOFT = target(32, EM_ARM, Abi::soft);
const ElfTarget X86_64 = target(64, EM_X86_64);

// One header, the host it is judged against and the whole message expected.
struct HeaderCase {
  const char* what;
  std::vector<unsigned char> header;
  ElfTarget host;
  const char* expected;  // nullptr: the module matches
};

// The messages are compared in full, so a change of wording in elf_mismatch or in the target
// descriptions shows up here. The unknown machine is named by its number in decimal: 0x1234 is
// 4660.
TEST(ModuleElf, EachHeaderIsJudgedAgainstTheHostAndNamed) {
  const std::vector<HeaderCase> cases = {
      {"armel on armhf", elf_header(32, EM_ARM, EABI5 | EF_ARM_ABI_FLOAT_SOFT), ARM_HARD,
       "m.so is a 32-bit ARM soft-float module; this host is 32-bit ARM hard-float"},
      {"armhf on armel", elf_header(32, EM_ARM, EABI5 | EF_ARM_ABI_FLOAT_HARD), ARM_SOFT,
       "m.so is a 32-bit ARM hard-float module; this host is 32-bit ARM soft-float"},
      {"armhf on x86-64", elf_header(32, EM_ARM, EABI5 | EF_ARM_ABI_FLOAT_HARD), X86_64,
       "m.so is a 32-bit ARM hard-float module; this host is 64-bit x86-64"},
      {"x86-64 on armhf", elf_header(64, EM_X86_64, 0), ARM_HARD,
       "m.so is a 64-bit x86-64 module; this host is 32-bit ARM hard-float"},
      {"32-bit x86 on x86-64", elf_header(32, EM_386, 0), X86_64,
       "m.so is a 32-bit x86 module; this host is 64-bit x86-64"},
      {"AArch64 on armhf", elf_header(64, EM_AARCH64, 0), ARM_HARD,
       "m.so is a 64-bit AArch64 module; this host is 32-bit ARM hard-float"},
      {"an older EABI", elf_header(32, EM_ARM, 0x04000000 | EF_ARM_ABI_FLOAT_SOFT), ARM_SOFT,
       "m.so is a 32-bit ARM EABI version 4 soft-float module; this host is 32-bit ARM "
       "soft-float"},
      {"big-endian ARM", elf_header(32, EM_ARM, EABI5 | EF_ARM_ABI_FLOAT_SOFT, ET_DYN, false),
       ARM_SOFT,
       "m.so is a 32-bit big-endian ARM soft-float module; this host is 32-bit ARM soft-float"},
      {"unknown machine", elf_header(64, 0x1234, 0), X86_64,
       "m.so is a 64-bit machine 4660 module; this host is 64-bit x86-64"},
      {"an executable", elf_header(64, EM_X86_64, 0, ET_EXEC), X86_64,
       "m.so is an executable for 64-bit x86-64, not a shared object"},
      {"an object file", elf_header(32, EM_ARM, EABI5 | EF_ARM_ABI_FLOAT_HARD, ET_REL), ARM_HARD,
       "m.so is an object file for 32-bit ARM hard-float, not a shared object"},
      {"text",
       {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n', 0, 0, 0, 0, 0, 0, 0, 0},
       X86_64,
       "m.so is not an ELF file"},
      {"empty", {}, X86_64, "m.so is not an ELF file"},
      {"cut short",
       [] {
         // Thirty bytes keep the magic, the class and the machine but not the whole 64-byte
         // header, so the answer must be "cut short" with the length, not "not an ELF file".
         auto cut = elf_header(64, EM_X86_64, 0);
         cut.resize(30);
         return cut;
       }(),
       X86_64, "m.so is cut short: 30 bytes"},
      {"armhf on armhf", elf_header(32, EM_ARM, EABI5 | EF_ARM_ABI_FLOAT_HARD), ARM_HARD, nullptr},
      {"armel on armel", elf_header(32, EM_ARM, EABI5 | EF_ARM_ABI_FLOAT_SOFT), ARM_SOFT, nullptr},
      // Neither flag: the loaders of both ABIs take it.
      {"unmarked ARM on armhf", elf_header(32, EM_ARM, EABI5), ARM_HARD, nullptr},
      {"unmarked ARM on armel", elf_header(32, EM_ARM, EABI5), ARM_SOFT, nullptr},
      {"x86-64 on x86-64", elf_header(64, EM_X86_64, 0), X86_64, nullptr},
  };
  for (const HeaderCase& test : cases) {
    SCOPED_TRACE(test.what);
    const auto mismatch =
        vazedada::host::elf_mismatch("m.so", test.header.data(), test.header.size(), test.host);
    // A match is an empty result. The message is dereferenced in the failure text only, which
    // gtest evaluates just when the expectation fails, and after the ASSERT in the other branch.
    if (test.expected == nullptr) {
      EXPECT_FALSE(mismatch) << *mismatch;
    } else {
      ASSERT_TRUE(mismatch);
      EXPECT_EQ(*mismatch, test.expected);
    }
  }
}

// Reads the whole file. One that cannot be opened gives an empty vector and no error, so callers
// check that the path exists, check the size, or let the empty bytes fail as no ELF file.
std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The builds of the presets in this checkout, read as what they are; each
// is refused by a host it does not match and passes the check on one it
// does. A preset that was not built is left out.
TEST(ModuleElf, ThePresetBuildsAreReadAsTheirTargets) {
  struct Preset {
    const char* name;
    std::string expected;
  };
  const std::vector<Preset> presets = {{"armhf", "32-bit ARM hard-float"},
                                       {"armel", "32-bit ARM soft-float"}};
  // This build's own module is of this host.
  const auto own = file_bytes(MODULE_PATH);
  EXPECT_FALSE(vazedada::host::elf_mismatch(MODULE_PATH, own.data(), own.size()));
  // Counts the builds that were really read, so that a checkout without any is reported as
  // skipped, not as passed.
  int found = 0;
  for (const Preset& preset : presets) {
    const std::string path = std::string(PRESET_TREES) + "/" + preset.name + "/vazedada.so";
    if (!std::filesystem::exists(path)) {
      continue;
    }
    SCOPED_TRACE(path);
    ++found;
    const auto bytes = file_bytes(path);
    const auto reading = vazedada::host::read_elf_target(bytes.data(), bytes.size());
    ASSERT_TRUE(reading.target) << reading.problem;
    EXPECT_EQ(describe(*reading.target), preset.expected);
    // A module's own target taken as the host must match it, which ties read_elf_target and
    // elf_mismatch to the same reading.
    EXPECT_FALSE(vazedada::host::elf_mismatch(path, bytes.data(), bytes.size(), *reading.target));
    for (const ElfTarget& host : {ARM_HARD, ARM_SOFT, X86_64}) {
      // Targets are compared by their descriptions: the armhf build is left alone for ARM_HARD and
      // must be refused for ARM_SOFT and X86_64.
      if (describe(host) != preset.expected) {
        EXPECT_EQ(
            vazedada::host::elf_mismatch("vazedada.so", bytes.data(), bytes.size(), host),
            "vazedada.so is a " + preset.expected + " module; this host is " + describe(host));
      }
    }
  }
  if (found == 0) {
    GTEST_SKIP() << "no preset build under " << PRESET_TREES;
  }
}

// Each preset's module that is not of this host, given to the kit as it
// is: refused by name before the loader's misleading reason.
TEST(ModuleElf, TheKitRefusesThePresetBuildsOfOtherTargets) {
  const ElfTarget host = vazedada::host::this_host();
  int refused = 0;
  // Which of these are foreign depends on the host: a hard-float ARM host passes over armhf and
  // must refuse armel. Builds whose description equals the host's are skipped below.
  for (const char* preset : {"armhf", "armel", "native"}) {
    const std::string path = std::string(PRESET_TREES) + "/" + preset + "/vazedada.so";
    if (!std::filesystem::exists(path)) {
      continue;
    }
    const auto bytes = file_bytes(path);
    const auto reading = vazedada::host::read_elf_target(bytes.data(), bytes.size());
    ASSERT_TRUE(reading.target) << path << ": " << reading.problem;
    if (describe(*reading.target) == describe(host)) {
      continue;
    }
    SCOPED_TRACE(path);
    ++refused;
    // Reading the file must succeed even for a foreign module; the refusal is expected from
    // Line::adopt, where the image is put to use.
    auto image = ModuleImage::read(path);
    ASSERT_TRUE(image) << image.error().message;
    host_test::PipeLine pipe;
    auto line = Line::adopt(pipe.write_fd, "test pipe", image.value());
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message, path + " is a " + describe(*reading.target) +
                                        " module; this host is " + describe(host));
  }
  if (refused == 0) {
    GTEST_SKIP() << "no preset build of another target under " << PRESET_TREES;
  }
}

// A file in /tmp with the given bytes, which lasts as long as the object.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::vector<unsigned char>& bytes) {
    // A writable array, because mkstemp replaces the X's in place; the path is copied from it only
    // afterwards, when it holds the real name.
    char name[] = "/tmp/vazedada-elf-XXXXXX";
    const int fd = ::mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      const auto written = ::write(fd, bytes.data(), bytes.size());
      static_cast<void>(written);
      ::close(fd);
    }
  }
  // Not copyable: two objects with one path would both remove it, and the first to go would take
  // the file from the other.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { std::filesystem::remove(path_); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The built module with its header changed to another target: the kit
// names the file and both targets, and writes nothing to the line.
TEST(ModuleElf, TheKitRefusesAModuleOfAnotherTargetBeforeLoadingIt) {
  auto bytes = file_bytes(MODULE_PATH);
  // The header is indexed and overwritten below, so the bytes must reach past it. This also stops
  // the test when the module could not be read.
  ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr));
  const ElfTarget host = vazedada::host::this_host();
  // The patched fields have to be in the module's own byte order, or they would be read back as
  // other values.
  const bool little = bytes[EI_DATA] == ELFDATA2LSB;
  std::string expected;
  if (host.machine == EM_ARM) {
    // The other float ABI: what the loader reports as a missing file.
    const std::size_t flags_at = offsetof(Elf32_Ehdr, e_flags);
    const bool hard = host.float_abi == Abi::hard;
    // The whole flags word is replaced, so the old float flag goes as the new one comes: on a
    // hard-float host the file becomes EABI 5 soft-float and the message must say "soft-float
    // module".
    put(bytes, flags_at, EABI5 | (hard ? EF_ARM_ABI_FLOAT_SOFT : EF_ARM_ABI_FLOAT_HARD), 4, little);
    expected = std::string(" is a 32-bit ARM ") + (hard ? "soft" : "hard") + "-float module";
  } else {
    // Only the machine is changed; class and flags remain those of the real module. On x86-64 the
    // message thus begins "is a 64-bit ARM", and the expected text stops there because what
    // follows would depend on the leftover flags.
    put(bytes, offsetof(Elf32_Ehdr, e_machine), EM_ARM, 2, little);
    expected = " is a " + std::to_string(host.word_bits) + "-bit ARM";
  }
  const TemporaryFile file(bytes);
  auto image = ModuleImage::read(file.path());
  ASSERT_TRUE(image) << image.error().message;
  host_test::PipeLine pipe;
  auto line = Line::adopt(pipe.write_fd, "test pipe", image.value());
  ASSERT_FALSE(line);
  const std::string& message = line.error().message;
  // rfind from position 0 can match only at the very start, so this asks whether the message
  // begins with the path and the expected text.
  EXPECT_EQ(message.rfind(file.path() + expected, 0), 0U) << message;
  EXPECT_NE(message.find("; this host is " + describe(host)), std::string::npos) << message;
  EXPECT_EQ(message.find("No such file"), std::string::npos) << message;
  // The reason is also given as an errno, "exec format error", for callers that do not read the
  // message.
  EXPECT_EQ(line.error().error_number, ENOEXEC);
  // The refusal must come before any byte has gone to the line.
  EXPECT_TRUE(pipe.drain().empty());
}

}  // namespace
