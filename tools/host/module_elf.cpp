/*
 * Reads the ELF header fields that a loader compares and sets them against those of the running
 * program. read_elf_target fills an ElfTarget from the bytes, this_host fills one from the
 * compiler's predefined macros, and elf_mismatch compares the two and words a difference through
 * describe. Problems are phrased to follow a name, so elf_mismatch can put the module's name in
 * front.
 */
#include "host/module_elf.hpp"

#include <elf.h>

namespace vazedada::host {
namespace {

// Joins two bytes in the file's byte order, whatever the host's own is: 28 00 (hex) gives 0x0028,
// EM_ARM, when little and 0x2800 when not.
std::uint16_t half(const unsigned char* at, bool little) {
  return little ? static_cast<std::uint16_t>(at[0] | (at[1] << 8))
                : static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

std::uint32_t word(const unsigned char* at, bool little) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // Picks the most significant byte first in either order, so one shift serves both: 00 04 00 05
    // read as little gives 0x05000400.
    const unsigned char byte = little ? at[3 - i] : at[i];
    value = (value << 8) | byte;
  }
  return value;
}

std::string machine_name(std::uint16_t machine) {
  switch (machine) {
    case EM_386:
      return "x86";
    case EM_X86_64:
      return "x86-64";
    case EM_ARM:
      return "ARM";
    case EM_AARCH64:
      return "AArch64";
    case EM_RISCV:
      return "RISC-V";
    case EM_PPC:
      return "PowerPC";
    case EM_PPC64:
      return "PowerPC64";
    case EM_MIPS:
      return "MIPS";
    default:
      return "machine " + std::to_string(machine);
  }
}

// The host's own EABI version: every ARM Linux C library since 2006 is
// EABI version 5.
constexpr int HOST_ARM_EABI = 5;

}  // namespace

ElfTarget this_host() {
  ElfTarget host;
  // The pointer size of this build, not of the kernel: a 32-bit program on a 64-bit system gives
  // 32.
  host.word_bits = static_cast<int>(sizeof(void*) * 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  host.little_endian = false;
#endif
#if defined(__x86_64__)
  host.machine = EM_X86_64;
#elif defined(__i386__)
  host.machine = EM_386;
#elif defined(__aarch64__)
  host.machine = EM_AARCH64;
#elif defined(__arm__)
  host.machine = EM_ARM;
  host.arm_eabi = HOST_ARM_EABI;
#if defined(__ARM_PCS_VFP)
  host.float_abi = ElfTarget::FloatAbi::hard;
#else
  host.float_abi = ElfTarget::FloatAbi::soft;
#endif
#elif defined(__riscv)
  host.machine = EM_RISCV;
#elif defined(__powerpc64__)
  host.machine = EM_PPC64;
#elif defined(__powerpc__)
  host.machine = EM_PPC;
#elif defined(__mips__)
  host.machine = EM_MIPS;
#endif
  return host;
}

std::string describe(const ElfTarget& target) {
  std::string text = std::to_string(target.word_bits) + "-bit ";
  if (target.machine == EM_ARM || target.machine == EM_MIPS || target.machine == EM_PPC ||
      target.machine == EM_PPC64 || target.machine == EM_AARCH64) {
    // Byte order is part of the name only where a machine has both.
    if (!target.little_endian) {
      text += "big-endian ";
    }
  }
  text += machine_name(target.machine);
  if (target.machine == EM_ARM) {
    // Version 5 goes unmentioned, so a name without an EABI part means 5.
    if (target.arm_eabi != HOST_ARM_EABI) {
      text +=
          target.arm_eabi == 0 ? " old-ABI" : " EABI version " + std::to_string(target.arm_eabi);
    }
    switch (target.float_abi) {
      case ElfTarget::FloatAbi::hard:
        text += " hard-float";
        break;
      case ElfTarget::FloatAbi::soft:
        text += " soft-float";
        break;
      case ElfTarget::FloatAbi::unmarked:
        text += " (float ABI unmarked)";
        break;
      case ElfTarget::FloatAbi::none:
        break;
    }
  }
  return text;
}

ElfReading read_elf_target(const unsigned char* bytes, std::size_t size) {
  // The size test must come first: the identification bytes may be read only when EI_NIDENT of
  // them are there.
  if (size < EI_NIDENT || bytes[EI_MAG0] != ELFMAG0 || bytes[EI_MAG1] != ELFMAG1 ||
      bytes[EI_MAG2] != ELFMAG2 || bytes[EI_MAG3] != ELFMAG3) {
    return {std::nullopt, "is not an ELF file"};
  }
  ElfTarget target;
  const unsigned char elf_class = bytes[EI_CLASS];
  if (elf_class != ELFCLASS32 && elf_class != ELFCLASS64) {
    return {std::nullopt, "is an ELF file of unknown class " + std::to_string(elf_class)};
  }
  target.word_bits = elf_class == ELFCLASS32 ? 32 : 64;
  const unsigned char data = bytes[EI_DATA];
  if (data != ELFDATA2LSB && data != ELFDATA2MSB) {
    return {std::nullopt, "is an ELF file of unknown byte order " + std::to_string(data)};
  }
  target.little_endian = data == ELFDATA2LSB;
  const std::size_t header_size = elf_class == ELFCLASS32 ? sizeof(Elf32_Ehdr) : sizeof(Elf64_Ehdr);
  // A 32-bit header takes 52 bytes and a 64-bit one 64. A file of 20 bytes passes the
  // identification test and stops here, which keeps the reads below inside the buffer.
  if (size < header_size) {
    return {std::nullopt, "is cut short: " + std::to_string(size) + " bytes"};
  }
  // e_type and e_machine lie at the same offsets in both classes; e_flags
  // follows the three addresses, which differ in size.
  const std::uint16_t type = half(bytes + offsetof(Elf32_Ehdr, e_type), target.little_endian);
  target.machine = half(bytes + offsetof(Elf32_Ehdr, e_machine), target.little_endian);
  // Three 4-byte addresses put the flags at 36, three 8-byte ones at 48.
  const std::size_t flags_at =
      elf_class == ELFCLASS32 ? offsetof(Elf32_Ehdr, e_flags) : offsetof(Elf64_Ehdr, e_flags);
  const std::uint32_t flags = word(bytes + flags_at, target.little_endian);
  if (target.machine == EM_ARM) {
    // The macro leaves the version in the top byte, hence the shift: 0x05000400 gives version 5,
    // and its 0x400 bit then marks hard-float.
    target.arm_eabi = static_cast<int>(EF_ARM_EABI_VERSION(flags) >> 24);
    if ((flags & EF_ARM_ABI_FLOAT_HARD) != 0) {
      target.float_abi = ElfTarget::FloatAbi::hard;
    } else if ((flags & EF_ARM_ABI_FLOAT_SOFT) != 0) {
      target.float_abi = ElfTarget::FloatAbi::soft;
    } else {
      target.float_abi = ElfTarget::FloatAbi::unmarked;
    }
  }
  // Tested last, when the target is complete, so the refusal can name the machine too. This return
  // carries both a target and a problem.
  if (type != ET_DYN) {
    const char* kind = type == ET_EXEC ? "an executable" : type == ET_REL ? "an object file" : "";
    return {target, std::string("is ") + (kind[0] != '\0' ? kind : "an ELF file") + " for " +
                        describe(target) + ", not a shared object"};
  }
  return {target, ""};
}

std::optional<std::string> elf_mismatch(const std::string& name, const unsigned char* bytes,
                                        std::size_t size, const ElfTarget& host) {
  const ElfReading reading = read_elf_target(bytes, size);
  // Must precede the dereference below: a problem may come without a target, while an empty
  // problem comes with one.
  if (!reading.problem.empty()) {
    return name + " " + reading.problem;
  }
  const ElfTarget& module = *reading.target;
  bool matches = module.word_bits == host.word_bits && module.little_endian == host.little_endian &&
                 module.machine == host.machine;
  if (matches && module.machine == EM_ARM) {
    // A module that marks no float ABI is taken by either loader.
    const bool float_clash =
        module.float_abi != ElfTarget::FloatAbi::unmarked && module.float_abi != host.float_abi;
    matches = module.arm_eabi == host.arm_eabi && !float_clash;
  }
  if (matches) {
    return std::nullopt;
  }
  return name + " is a " + describe(module) + " module; this host is " + describe(host);
}

}  // namespace vazedada::host
