// Which machine a module file was built for, read from its ELF header
// before the loader sees it. The loader turns down a library of another
// word size, machine or ARM float ABI with a misleading reason ("cannot open
// shared object file: No such file or directory" for the other float ABI);
// reading the header first lets the kit say what the file is and what this
// host is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vazedada::host {

// What a loader needs a shared object to match.
struct ElfTarget {
  enum class FloatAbi : std::uint8_t {
    none,     // not an ARM target: the question does not arise
    hard,     // EF_ARM_ABI_FLOAT_HARD: floating point in VFP registers
    soft,     // EF_ARM_ABI_FLOAT_SOFT: floating point in core registers
    unmarked  // an ARM object with neither flag: either loader takes it
  };

  int word_bits = 0;          // 32 or 64 (ELFCLASS32 / ELFCLASS64)
  bool little_endian = true;  // ELFDATA2LSB
  std::uint16_t machine = 0;  // e_machine: EM_ARM, EM_X86_64, ...
  int arm_eabi = 0;           // EABI version (e_flags' top byte), ARM only
  FloatAbi float_abi = FloatAbi::none;
};

// The target this program was compiled for.
[[nodiscard]] ElfTarget this_host();

// "32-bit ARM hard-float", "64-bit x86-64", "32-bit big-endian ARM
// EABI version 4 soft-float".
[[nodiscard]] std::string describe(const ElfTarget& target);

// The target of the ELF file whose first `size` bytes are `bytes`, or a
// reason it is not a shared object ("is not an ELF file", "is an ELF
// executable, not a shared object", "is cut short: 20 bytes").
struct ElfReading {
  std::optional<ElfTarget> target;
  std::string problem;
};
[[nodiscard]] ElfReading read_elf_target(const unsigned char* bytes, std::size_t size);

// Why the module at `name` (its bytes given) cannot be loaded by `host`,
// or nothing when its header matches: "vazedada.so is a 32-bit ARM
// soft-float module; this host is 32-bit ARM hard-float".
[[nodiscard]] std::optional<std::string> elf_mismatch(const std::string& name,
                                                      const unsigned char* bytes, std::size_t size,
                                                      const ElfTarget& host = this_host());

}  // namespace vazedada::host
