#!/usr/bin/env bash
# The module on a booted 32-bit ARM Linux board: qemu-system-arm emulates a
# Versatile Express Cortex-A9 machine, which boots Debian's armmp kernel with
# an initramfs holding busybox, the C and C++ runtimes of both ARM ABIs from
# the cross toolchains, ptzctl's ncurses and libedit from the ARM sysroots
# (scripts/arm-sysroot.sh), and the armhf and armel builds: the test
# programs, ptzctl, ptzcam, and the module taken from each build's Debian
# package. The builds are at /opt/checkout/build/ABI on the board, whatever
# the checkout's path here, and the checkout's path links to /opt/checkout
# there for the paths compiled into the test programs.
#
# UART0 is the console. UART1 (/dev/ttyAMA1 on the board) is the camera
# line: on this machine it is a file of the bytes that crossed it, decoded
# with the native ptzcam and compared with scripts/board-line.expected.
#
# On the board, natively on its ARM kernel (no user-mode emulation), what
# qemu-arm on this machine's kernel cannot show, each once:
#   1. every test program of the armhf build runs directly: the suites on
#      an ARM kernel, the armhf build's only run of them (the test command
#      does not also run them under qemu-arm). The armhf checks that need
#      this machine's tools run here, with ctest. The armel build differs
#      from armhf in user space alone, which the armel preset runs under
#      qemu-arm;
#   2. each ABI's ptzctl, with the module from its package, opens the real
#      UART /dev/ttyAMA1, sets it up from the module's configuration record
#      and runs tools/demo.ptz (armhf for camera 1, armel for camera 2);
#   3. the board powers itself off.
# Any failing program, a wrong byte on the line, or a board that does not
# power off within the time limit fails the script, with the console log.
#
# Usage: board.sh [--shell] [--built] [--timeout SECONDS]
#   --built    the native and ARM builds are made: use them as they are
#              (the test command, whose other stages use them meanwhile)
#   --shell    boot to a shell on the console instead (Ctrl-A X leaves
#              qemu); the camera line is a pseudo-terminal for
#              ptzcam --device
#   --timeout  limit for the whole boot, tests and power-off (default 600;
#              BOARD_TIMEOUT in the environment also sets it)
# JOBS in the environment limits the builds' parallel jobs (default: one a
# core).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arm-packages.sh
source_dir=$PWD
work=$source_dir/build/board
# Where the board holds the checkout's builds.
board_checkout=/opt/checkout

mode=run
built=0
time_limit=${BOARD_TIMEOUT:-600}
while (($#)); do
  case $1 in
    --shell) mode=shell ;;
    --built) built=1 ;;
    --timeout)
      time_limit=${2:?--timeout needs seconds}
      shift
      ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "board.sh: unknown argument $1 (try --help)" >&2
      exit 2
      ;;
  esac
  shift
done

step() { echo "--- board: $*"; }

abis=(armhf armel)
# The ABI whose test programs run on the board.
suites_abi=armhf
# The board's cores, up to the four of its device tree but no more than
# this machine gives (a busier emulation only makes the tests wait); the
# test programs run side by side, one lane a core.
host_cpus=$(nproc)
cpus=$((host_cpus < 4 ? host_cpus : 4))
declare -A triple=([armhf]=arm-linux-gnueabihf [armel]=arm-linux-gnueabi)
declare -A address=([armhf]=1 [armel]=2)

scripts/install-deps.sh --board
scripts/arm-sysroot.sh "${abis[@]}"
mkdir -p "$work"

# The builds: the two ARM ones for the board, the native one for ptzcam.
jobs=${JOBS:-$(nproc)}
for preset in native "${abis[@]}"; do
  ((built == 0)) || break
  step "build $preset"
  log=$work/build-$preset.log
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
done

# Kernel and busybox from Debian's armhf architecture: downloaded once into
# the cache and unpacked here, never installed on this machine.
cache=$source_dir/build/arm-packages
arm_package_lists armhf linux-image-armmp busybox-static
# linux-image-armmp only depends on the current kernel's own package.
kernel_package=$(apt-cache depends linux-image-armmp:armhf |
  sed -n 's/^ *Depends: \(linux-image-[0-9][^:]*\)\(:armhf\)\{0,1\}$/\1/p' | head -n 1)
if [[ -z $kernel_package ]]; then
  echo "board.sh: cannot resolve linux-image-armmp:armhf to a kernel package" >&2
  exit 1
fi
kernel_deb=$(arm_fetch "$cache" armhf "$kernel_package")
busybox_deb=$(arm_fetch "$cache" armhf busybox-static)

unpacked=$work/unpacked
if [[ ! -f $unpacked/.from || $(cat "$unpacked/.from") != "$kernel_deb $busybox_deb" ]]; then
  step "unpack $(basename "$kernel_deb") and $(basename "$busybox_deb")"
  rm -rf "$unpacked"
  mkdir -p "$unpacked/kernel" "$unpacked/busybox"
  dpkg-deb --fsys-tarfile "$kernel_deb" |
    tar -x -C "$unpacked/kernel" --wildcards './boot/vmlinuz-*' './usr/lib/linux-image-*/vexpress-v2p-ca9.dtb'
  dpkg-deb -x "$busybox_deb" "$unpacked/busybox"
  echo "$kernel_deb $busybox_deb" >"$unpacked/.from"
fi
kernel=$(find "$unpacked/kernel/boot" -name 'vmlinuz-*' | head -n 1)
dtb=$(find "$unpacked/kernel/usr/lib" -name vexpress-v2p-ca9.dtb | head -n 1)

# The initramfs. Every ARM program of a build goes in at its path under
# /opt/checkout; the module itself comes from the build's package.
root=$work/root
rm -rf "$root" "$work/packages"
mkdir -p "$root"/{bin,sbin,usr/bin,usr/sbin,lib,proc,sys,dev,tmp,board}
cp "$unpacked/busybox/bin/busybox" "$root/bin/busybox"
cp tools/demo.ptz "$root/board/demo.ptz"
# The checkout's path here, which the board links to /opt/checkout.
printf '%s\n' "$source_dir" >"$root/board/checkout"
# The terminal ptzctl's keyboard mode is tested on (architecture-independent
# terminfo from this machine's ncurses-base).
vt100=$(find /etc/terminfo /lib/terminfo /usr/share/terminfo -path '*/v/vt100' 2>/dev/null | head -n 1)
[[ -n $vt100 ]] || {
  echo "board.sh: no terminfo entry for vt100 on this machine (ncurses-base)" >&2
  exit 1
}
mkdir -p "$root/lib/terminfo/v"
cp -L "$vt100" "$root/lib/terminfo/v/vt100"

# Copies an ARM ELF file's shared libraries, with its dynamic loader, from
# its ABI's cross toolchain or sysroot (ncurses, libedit and theirs),
# following their own NEEDED entries; libraries the file finds in the build
# tree (the module) are in the initramfs already.
declare -A copied=()
copy_libraries() {
  local file=$1 abi=$2 runtime=/usr/${triple[$2]}/lib name source dir interpreter
  local sysroot=$source_dir/build/sysroot-$2
  interpreter=$(readelf -l "$file" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
  if [[ -n $interpreter && -z ${copied[$abi:$interpreter]:-} ]]; then
    copied[$abi:$interpreter]=1
    mkdir -p "$root$(dirname "$interpreter")"
    cp -L "$runtime/$(basename "$interpreter")" "$root$interpreter"
  fi
  for name in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [[ -z ${copied[$abi:$name]:-} ]] || continue
    copied[$abi:$name]=1
    source=""
    for dir in "$runtime" "$sysroot/lib/${triple[$abi]}" "$sysroot/usr/lib/${triple[$abi]}"; do
      if [[ -e $dir/$name ]]; then
        source=$dir/$name
        break
      fi
    done
    if [[ -z $source ]]; then
      if [[ -n ${in_tree[$abi:$name]:-} ]]; then
        continue
      fi
      echo "board.sh: $file needs $name, which is neither in $runtime, in $sysroot nor in the build" >&2
      exit 1
    fi
    mkdir -p "$root/lib/${triple[$abi]}"
    cp -L "$source" "$root/lib/${triple[$abi]}/$name"
    copy_libraries "$source" "$abi"
  done
}

declare -A in_tree=()
for abi in "${abis[@]}"; do
  build=$source_dir/build/$abi
  step "package and stage $abi"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/packages/$abi" >"$work/cpack-$abi.log" 2>&1 ||
    {
      cat "$work/cpack-$abi.log"
      exit 1
    }
  deb=$(find "$work/packages/$abi" -maxdepth 1 -name "vazedada_*_$abi.deb")
  [[ -n $deb ]] || {
    echo "board.sh: cpack made no vazedada_*_$abi.deb" >&2
    exit 1
  }
  dpkg-deb -x "$deb" "$work/packages/$abi/root"
  programs=()
  while IFS= read -r file; do
    if readelf -h "$file" 2>/dev/null | grep -q 'Type: *\(EXEC\|DYN\)'; then
      in_tree[$abi:$(basename "$file")]=1
      if [[ $abi == "$suites_abi" || $file == "$build/ptzctl" ]]; then
        programs+=("$file")
      fi
    fi
  # Links too: a program needs a library by its soname, the link
  # (libvazedada-kit.so.1) beside the file it names.
  done < <(find "$build" \( -type f -o -type l \) \( -perm -u+x -o -name '*.so' \) \
    -not -path '*/CMakeFiles/*' -not -path '*/_CPack_Packages/*')
  for file in "${programs[@]}"; do
    on_board=$root$board_checkout${file#"$source_dir"}
    mkdir -p "$(dirname "$on_board")"
    "${triple[$abi]}-strip" --strip-debug -o "$on_board" "$file"
  done
  cp "$work/packages/$abi/root/usr/lib/vazedada.so" "$root$board_checkout/build/$abi/vazedada.so"
  for file in "${programs[@]}"; do
    copy_libraries "$file" "$abi"
  done
  # The tools' end-to-end test starts the programs through the emulator ctest
  # uses here; on the board that emulator runs them directly.
  emulator=$(sed -n 's/^VAZEDADA_QEMU_ARM:FILEPATH=//p' "$build/CMakeCache.txt")
  if [[ -n $emulator && ! -e $root$emulator ]]; then
    mkdir -p "$root$(dirname "$emulator")"
    cat >"$root$emulator" <<'EOF'
#!/bin/sh
# The board is ARM: run the program itself.
[ "$1" = -L ] && shift 2
exec "$@"
EOF
    chmod +x "$root$emulator"
  fi
  if [[ $abi == "$suites_abi" ]]; then
    python3 scripts/board_plan.py "$build" "$abi" "${emulator:-/usr/bin/qemu-arm}" \
      "$source_dir" "$board_checkout" >"$work/plan-$abi.sh" 2>"$work/host-side-$abi.txt"
    cat "$work/host-side-$abi.txt"
    cp "$work/plan-$abi.sh" "$root/board/plan-$abi.sh"
  else
    : >"$root/board/plan-$abi.sh"
  fi
  on_board=$board_checkout/build/$abi
  cat >"$root/board/line-$abi.sh" <<EOF
line $abi ${address[$abi]} $on_board/ptzctl --module $on_board/vazedada.so --port /dev/ttyAMA1 --address ${address[$abi]} --script /board/demo.ptz
EOF
done
# The module's cases on a line that dies race the kernel's hangup: with
# other programs beside them, a pty master closing during a non-blocking
# write now and then gave EPIPE for EIO. Those cases run first with the
# board to itself. Every other program then goes to one queue that each
# core's lane takes from, the longest known first, so no lane ends long
# after the others. The longest cases (20 to 40 s each on the board) are
# queue items of their own, beside one item for the rest of their
# program: that item excludes them by name, so a case renamed here still
# runs, in it.
alone_cases='vazedada_tests Lines/LineDies.*'
own_items=(
  'vazedada_tests ConcurrencyAsyncCancel.*'
  'vazedada_tests Soak.*:Sockets/SendTimeout.*'
  'tools.ptzd_unit HttpDigest.AFloodOfChallengesLeavesAFreshNonceUsable'
  'tools.ptzd_unit UsernameTokens.AFloodOfTokensNeitherLetsAReplayInNorLocksOut'
)
long_first=(tools.ptzd_unit vazedada_tests ptzd_camera_desk_test ptzctl_exit_test
  ptzctl_position_test ptzctl_frames_test ptzcam_line_test)
: >"$root/board/alone.sh"
queued=()
# The plan line $1 as the item NAME.PART running the cases FILTER.
item() { echo "${1/ $2 / $2.$3 } --gtest_filter=$4"; }
for abi in "${abis[@]}"; do
  while IFS= read -r planned; do
    read -r _ _ name _ <<<"$planned"
    excluded=""
    if [[ $alone_cases == "$name "* ]]; then
      item "$planned" "$name" alone "${alone_cases#* }" >>"$root/board/alone.sh"
      excluded=${alone_cases#* }
    fi
    part=0
    for own in "${own_items[@]}"; do
      [[ $own == "$name "* ]] || continue
      part=$((part + 1))
      queued+=("$(item "$planned" "$name" "$part" "${own#* }")")
      excluded=${excluded:+$excluded:}${own#* }
    done
    if [[ -n $excluded ]]; then
      planned=$(item "$planned" "$name" others "-$excluded")
    fi
    queued+=("$planned")
  done <"$root/board/plan-$abi.sh"
done
: >"$root/board/queue"
# Whether queue item $1 is program $2 or a part of it.
is_of() {
  local field
  read -r _ _ field _ <<<"$1"
  [[ $field == "$2" || $field == "$2".[0-9]* || $field == "$2".others ]]
}
for planned in "${queued[@]}"; do
  read -r _ _ field _ <<<"$planned"
  [[ $field != *.[0-9]* ]] || echo "$planned" >>"$root/board/queue"
done
for name in "${long_first[@]}"; do
  for planned in "${queued[@]}"; do
    if is_of "$planned" "$name" && ! grep -qxF -e "$planned" "$root/board/queue"; then
      echo "$planned" >>"$root/board/queue"
    fi
  done
done
for planned in "${queued[@]}"; do
  grep -qxF -e "$planned" "$root/board/queue" || echo "$planned" >>"$root/board/queue"
done
printf '%s\n' "$cpus" >"$root/board/lanes"

printf '%s\n' "${abis[@]}" >"$root/board/abis"
cat >"$root/board/run.sh" <<'EOF'
# What the board runs: each line of the plans is a test program (run) or
# ptzctl on the camera line (line). Results go to the console as
# "board-result: ABI NAME pass|skip|FAIL".
result() { echo "board-result: $1 $2 $3"; }
# The emulated board runs slower than qemu-arm: the tests' limits for the
# programs they start are this many times their own.
export VAZEDADA_TEST_TIME_SCALE=4

run() {
  abi=$1 name=$2 dir=$3 pattern=$4 skip=$5
  shift 6
  echo "board: $abi $name: $*"
  cd "$dir" || { result "$abi" "$name" "FAIL (no directory $dir)"; return; }
  out=/tmp/out.$(echo "$abi.$name" | tr '/ ' '__')
  started=$(date +%s)
  timeout 300 "$@" >"$out" 2>&1
  code=$?
  cat "$out"
  echo "board: $abi $name took $(($(date +%s) - started))s"
  if [ -n "$skip" ] && [ "$code" = "$skip" ]; then
    result "$abi" "$name" skip
  elif [ -n "$pattern" ]; then
    if grep -Eq -e "$pattern" "$out"; then result "$abi" "$name" pass; else result "$abi" "$name" "FAIL (output does not match /$pattern/)"; fi
  elif [ "$code" = 0 ]; then
    result "$abi" "$name" pass
  else
    result "$abi" "$name" "FAIL (exit $code)"
  fi
  cd /
}

line() {
  abi=$1 camera=$2
  shift 2
  echo "board: $abi line, camera $camera: $*"
  # ptzctl sets the UART up as the module says (2400 baud, 8N1, raw: the
  # host side reads it so, and a wrong setting shows there as damaged
  # frames) and puts the previous settings back on exit.
  before=$(stty -F /dev/ttyAMA1 -g 2>/dev/null)
  timeout 120 "$@"
  code=$?
  after=$(stty -F /dev/ttyAMA1 -g 2>/dev/null)
  if [ "$before" = "$after" ]; then
    echo "board: /dev/ttyAMA1 after ptzctl: as before it"
  else
    echo "board: /dev/ttyAMA1 after ptzctl: $after, before: $before"
  fi
  if [ "$code" != 0 ]; then
    result "$abi" line "FAIL (ptzctl exit $code)"
  elif [ "$before" != "$after" ]; then
    result "$abi" line "FAIL (line settings not put back)"
  else
    result "$abi" line pass
  fi
}

# Takes the queue's next program into $next under a lock; false when the
# queue is empty.
take() {
  until mkdir /tmp/queue.lock 2>/dev/null; do usleep 20000; done
  next=$(head -n 1 /tmp/queue)
  sed -i 1d /tmp/queue
  rmdir /tmp/queue.lock
  [ -n "$next" ]
}

# The dying-line cases alone, then one lane a core taking from the queue;
# then the camera line, one ABI after the other.
. /board/alone.sh
cp /board/queue /tmp/queue
lane=0
while [ "$lane" -lt "$(cat /board/lanes)" ]; do
  (while take; do eval "$next"; done) &
  lane=$((lane + 1))
done
wait
for abi in $(cat /board/abis); do
  . "/board/line-$abi.sh"
done
echo "board: done"
EOF

cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /tmp
# The checkout's path on the build machine, named by the paths compiled
# into the test programs, leads to the builds (made after the mounts, which
# could hide it: a checkout under /tmp).
checkout=$(cat /board/checkout)
if [ "$checkout" != /opt/checkout ] && [ ! -e "$checkout" ]; then
  mkdir -p "$(dirname "$checkout")" && ln -s /opt/checkout "$checkout"
fi
hostname board
# The loopback interface, for the tests that talk TCP to 127.0.0.1 (a port
# reached through a network serial server, ptzd's clients).
ifconfig lo 127.0.0.1 up
export PATH=/bin:/sbin:/usr/bin:/usr/sbin HOME=/tmp TERM=${TERM:-vt100}
echo "board: up: $(uname -srm), $(grep -c ^processor /proc/cpuinfo) CPUs, camera line $(ls /dev/ttyAMA1)"
case " $(cat /proc/cmdline) " in
  *" board.shell "*)
    cat /board/motd
    setsid cttyhack sh -l
    ;;
  *)
    sh /board/run.sh
    ;;
esac
echo "board: powering off"
sync
poweroff -f
EOF
chmod +x "$root/init"

cat >"$root/board/motd" <<EOF

A 32-bit ARM Linux board (vexpress-a9). The builds are at
$board_checkout/build/armhf and .../build/armel (each with the module from
its package). The camera line is /dev/ttyAMA1:
  $board_checkout/build/armhf/ptzctl --port /dev/ttyAMA1 --script /board/demo.ptz
Keyboard mode on a simulated camera:
  TERM=vt100 $board_checkout/build/armhf/ptzctl --simulate --interactive
What the test run does: sh /board/run.sh. Leave: exit (powers off), or Ctrl-A X.

EOF

# The suites' ABI runs its whole suite once: the test programs on the
# board, and here the checks that need this machine's tools (its readelf,
# compilers, pkg-config, tmux, dpkg).
host_side=$(sed -n "s/^$suites_abi: on this machine only: //p" "$work/host-side-$suites_abi.txt")
if [[ -n $host_side ]]; then
  step "$suites_abi on this machine: $host_side"
  ctest --preset "$suites_abi" -j "$jobs" -R "^($(sed 's/\./\\./g; s/ /|/g' <<<"$host_side"))\$"
fi

step "initramfs"
(cd "$root" && find . -print0 | cpio --null -o -H newc -R 0:0 --quiet) | gzip -1 >"$work/initramfs.gz"
echo "initramfs: $(du -h "$work/initramfs.gz" | cut -f1), kernel $(basename "$kernel")"

# shellcheck disable=SC2054 # qemu's option values have commas
qemu=(qemu-system-arm -M vexpress-a9 -smp "$cpus" -m 512 -no-reboot -display none
  -audiodev none,id=silent -global pl041.audiodev=silent
  -kernel "$kernel" -dtb "$dtb" -initrd "$work/initramfs.gz")
# The device tree names four cores; nr_cpus says how many the kernel starts.
append="console=ttyAMA0 panic=-1 quiet nr_cpus=$cpus"

if [[ $mode == shell ]]; then
  step "booting to a shell; the camera line is the pseudo-terminal qemu names for serial1:"
  echo "    build/native/ptzcam --device /dev/pts/N   (in another terminal)"
  exec "${qemu[@]}" -serial mon:stdio -serial pty -append "$append board.shell"
fi

console=$work/console.log
capture=$work/line.bin
rm -f "$console" "$capture"
step "boot (limit ${time_limit}s): the console goes to ${console#"$source_dir"/}"
started=$SECONDS
set +e
timeout -k 10 "$time_limit" "${qemu[@]}" -monitor none -serial stdio -serial "file:$capture" \
  -append "$append" </dev/null | tr -d '\r' | tee "$console" | grep --line-buffered '^board'
status=${PIPESTATUS[0]}
set -e
echo "board: qemu ended after $((SECONDS - started))s"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
if ((status == 124 || status == 137)); then
  fail "the board did not power off within ${time_limit}s"
elif ((status != 0)); then
  fail "qemu exited with $status"
fi
grep -q '^board: done$' "$console" || fail "the board did not finish its run"

# Every planned program and both line runs reported, and passed.
check_result() {
  local reported
  reported=$(sed -n "s/^board-result: $1 $2 //p" "$console" | tail -n 1)
  case $reported in
    pass | skip) ;;
    "") fail "$1 $2: no result on the console" ;;
    *) fail "$1 $2: $reported" ;;
  esac
}
while read -r kind abi name _; do
  [[ $kind == run ]] || continue
  check_result "$abi" "$(eval "echo $name")"
done < <(cat "$root/board/alone.sh" "$root/board/queue")
for abi in "${abis[@]}"; do
  check_result "$abi" line
done

# The camera line, byte for byte.
expected=$(sed -n 's/^\(arm[a-z]*\) \([0-9A-F ]\{20\}\).*/\1 \2/p' scripts/board-line.expected)
got=$(od -An -v -tx1 -w7 "$capture" 2>/dev/null | tr 'a-f' 'A-F' | sed 's/^ //')
abi_of() { sed -n "s/^\(arm[a-z]*\) FF $(printf '%02X' "$1") .*/\1/p" <<<"$expected" | head -n 1; }
labelled=$(while read -r frame; do
  [[ -n $frame ]] || continue
  echo "$(abi_of "0x${frame:3:2}") $frame"
done <<<"$got")
echo "camera line: $(wc -c <"$capture" 2>/dev/null || echo 0) bytes; frames as received (ABI by camera address):"
# shellcheck disable=SC2001
sed 's/^/  /' <<<"$labelled"
echo "decoded by this machine's ptzcam:"
build/native/ptzcam --input "$capture" 2>&1 | sed 's/^/  /' || true
if [[ $labelled != "$expected" ]]; then
  fail "the camera line differs from scripts/board-line.expected (< expected, > received):"
  diff <(echo "$expected") <(echo "$labelled") || true
fi

if ((failed)); then
  echo "=== console log (${console#"$source_dir"/}) ==="
  cat "$console"
  exit 1
fi
echo "board: everything passed on both ABIs"
