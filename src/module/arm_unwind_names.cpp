// The module keeps unwind tables so that a host thread cancelled as a call
// returns is unwound through the module's frames to the host's own cleanup.
// On 32-bit ARM each table entry of the compact form names a personality
// routine, and the linker would pull the C++ runtime's unwinder (with its
// imports) into the module to satisfy that name. The unwinder that reads the
// tables is the host's: the C library loads it to unwind a cancelled thread,
// and it decodes compact entries with its own routines, never calling one
// found through the module's tables. So the names only have to link: they
// are defined here, hidden, and are never called.
#if defined(__arm__)

extern "C" {
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
[[gnu::visibility("hidden"), gnu::used]] void __aeabi_unwind_cpp_pr0() {}
[[gnu::visibility("hidden"), gnu::used]] void __aeabi_unwind_cpp_pr1() {}
[[gnu::visibility("hidden"), gnu::used]] void __aeabi_unwind_cpp_pr2() {}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
}

#endif
