#!/usr/bin/env bash
# Holds a built module to its contract as a host's loader sees it:
#   - the soname is vazedada.so;
#   - the dynamic symbol table defines exactly the 26 entry points;
#   - nothing but the C library is needed (no libstdc++, no libgcc_s);
#   - nothing is allocated and no C++ runtime is called;
#   - every C library symbol is at the oldest version the machine has
#     (GLIBC_2.2.5 on x86-64, GLIBC_2.4 on 32-bit ARM), so the module loads
#     on the old C libraries recorders keep for years.
# Usage: check_library.sh LIBRARY [--exports-only]
# --exports-only skips the dependency checks, for sanitizer builds, whose
# runtime the module needs by design.
set -euo pipefail

library=$1
exports_only=${2:-}
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

expected_exports="delay_usec ptz_alarm ptz_autoscan ptz_aux ptz_fan ptz_get_module_config
ptz_get_module_info ptz_heater ptz_light ptz_menu ptz_power ptz_preset_clear ptz_preset_input
ptz_preset_move ptz_pump ptz_set_address ptz_set_bypass ptz_set_control ptz_set_control_stop
ptz_set_move ptz_set_move_stop ptz_set_pan_speed ptz_set_speed ptz_set_tilt_speed
ptz_tour_move ptz_wiper"

dynamic=$(readelf -d -W "$library")
symbols=$(readelf --dyn-syms -W "$library")

soname=$(sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[[ $soname == vazedada.so ]] || fail "soname is '$soname', not vazedada.so"

# Defined symbols: column 7 (Ndx) is not UND, and the name is not empty.
# Local ones are no exports: the ARM linker puts section symbols (.init,
# .data) in the dynamic table, bound LOCAL.
defined=$(awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' \
  <<<"$symbols" | sort -u)
want=$(tr -s ' \n' '\n' <<<"$expected_exports" | sed '/^$/d' | sort -u)
if [[ $defined != "$want" ]]; then
  fail "exports differ from the 26 entry points:"
  diff <(echo "$want") <(echo "$defined") | sed 's/^/  /' || true
fi

# Every entry point is a function with C linkage (an unmangled name).
while read -r type name; do
  [[ $type == FUNC ]] || fail "$name is a $type, not a function"
done < <(awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "" { print $4, $8 }' <<<"$symbols")

if [[ $exports_only != --exports-only ]]; then
  needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic" | sort -u)
  [[ $needed == libc.so.6 ]] || fail "needs '$(tr '\n' ' ' <<<"$needed")', not only libc.so.6"

  undefined=$(awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' \
    <<<"$symbols" | sort -u)
  forbidden='^(malloc|calloc|realloc|free|reallocarray|posix_memalign|aligned_alloc|memalign|valloc|pvalloc|strdup|strndup|mmap|mmap64|sbrk|brk|_Zn.*|_Zd.*|__cxa_.*|_Unwind_.*|__gxx_personality.*|__aeabi_unwind_cpp_pr[0-9]|pthread_create|thrd_create|clone)$'
  # __cxa_finalize is the C library's own, called for every shared object.
  bad=$(grep -E "$forbidden" <<<"$undefined" | grep -v '^__cxa_finalize$' || true)
  [[ -z $bad ]] || fail "imports what the module must not use: $(tr '\n' ' ' <<<"$bad")"

  # The C library's first symbol versions on each machine: a symbol bound to
  # a later one (fstat@GLIBC_2.33, say) makes the loader refuse the module
  # on every older C library.
  machine=$(readelf -h -W "$library" | sed -n 's/^ *Machine: *//p')
  case $machine in
    "Advanced Micro Devices X86-64") oldest=GLIBC_2.2.5 ;;
    ARM) oldest=GLIBC_2.4 ;;
    AArch64) oldest=GLIBC_2.17 ;;
    *) oldest= ;;
  esac
  if [[ -z $oldest ]]; then
    fail "no oldest C library version known for machine '$machine'"
  else
    versions=$(readelf -V -W "$library" | sed -n '/\.gnu\.version_r/,$s/^ *0x[0-9a-f]*: *Name: *\([^ ]*\).*/\1/p' |
      sort -u)
    if [[ $versions != "$oldest" ]]; then
      newer=$(awk -v oldest="$oldest" '$7 == "UND" && $8 ~ /@/ && $8 !~ ("@" oldest "$") { print $8 }' \
        <<<"$symbols" | sort -u | tr '\n' ' ')
      fail "needs versions '$(tr '\n' ' ' <<<"$versions")', not only $oldest: $newer"
    fi
  fi
fi

if ((failed)); then
  exit 1
fi
if [[ $exports_only == --exports-only ]]; then
  echo "$library: soname vazedada.so, 26 exports (exports only)"
else
  echo "$library: soname vazedada.so, 26 exports, needs only libc.so.6 at $oldest"
fi
