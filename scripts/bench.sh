#!/usr/bin/env bash
# Whole-process figures of the shipped executables against their floors:
#   scripts/bench.sh
# Builds the musl preset (dotfold) and the windows preset (Dotfold.exe),
# and into build/bench-tools/ the floor (bench/startup/floor.c: no C library,
# one write(2), exit), the hardened hello (bench/startup/hello_hardened.c: a
# musl static-pie that only fputs the line, with dotfold's hardening), the
# mingw-w64 hello (bench/startup/hello_win.c) and the timing harness
# (bench/startup/rounds.c). Then prints each figure with its goal and PASS or
# MISS, and at the end all of them as a Markdown table:
#   1. `dotfold /b 3232235521 >/dev/null` over the hardened hello, the floor
#      in the same rounds;
#   2. the summary drawn on a pseudo-terminal over the /b run on one;
#   3. `dotfold --version` over the /b run;
#   4. 1 MB command lines of every shape (10 arguments of 100 KB, or many
#      short ones), each over the floor given the same argv;
#   5. Dotfold.exe /b over the mingw hello under a warm Wine (only where
#      mingw-w64 and Wine are installed: otherwise a line says why not);
#   6. peak resident memory (VmHWM) of every kind of run;
#   7. the aarch64 dotfold /b over the aarch64 hardened hello under qemu-user
#      (only where the aarch64 preset is built and qemu-aarch64 installed);
#   and the stripped sizes.
# It is a report, never a test: it exits 0 whether the goals are met or not,
# and nothing in scripts/test.sh or CTest runs it.
#
# Every timing is paired: each round runs every command of a comparison once,
# in a new random order, and the figure is the median over the rounds of the
# round's own ratio. Beside it stand the 10th and 90th percentiles of those
# per-round figures, the distribution-free 95% interval of the median (the
# rounds ranked n/2 -+ 0.98 sqrt(n)) and the round count. The harness starts
# each command with posix_spawn and times it with CLOCK_MONOTONIC up to wait4;
# no shell runs between the clock readings. Every command gets /dev/null as
# standard input, output and error, except on the pseudo-terminal, and a small
# fixed environment. The executables timed are fresh copies side by side in
# one folder of a tmpfs where /dev/shm is one (else of build/bench-tools/),
# read once before the rounds, so that all are in the page cache alike; the
# output says where they are.
#
# ROUNDS (default 4000) sets the rounds of rows 1 to 3, LONG_ROUNDS (400)
# those of each shape of row 4, WINE_ROUNDS (1000) those of row 5, QEMU_ROUNDS
# (400) those of row 7, WARMUP (20) the rounds run first and dropped,
# MEMORY_RUNS (9) the runs of row 6; JOBS (4) the build jobs. The raw rounds
# stay in build/bench-tools/*.rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-4000}
long_rounds=${LONG_ROUNDS:-400}
wine_rounds=${WINE_ROUNDS:-1000}
qemu_rounds=${QEMU_ROUNDS:-400}
warmup=${WARMUP:-20}
memory_runs=${MEMORY_RUNS:-9}
jobs=${JOBS:-4}
tools=$root/build/bench-tools
address=3232235521

[ "$(uname -sm)" = "Linux x86_64" ] || { echo "bench.sh: the floor program is for x86-64 Linux" >&2; exit 1; }
scripts/deps.sh cmake make g++ libc6-dev musl-tools binutils >&2

step() { printf '\n=== %s\n' "$*"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
load_before=$(load)

step "Building (musl and windows presets, floor, harness, mingw hello)"
# The shipped dotfold: the musl preset's tree.
CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset musl >/dev/null
dotfold=$root/build/musl/dotfold
mkdir -p "$tools"
floor=$tools/floor
harness=$tools/rounds
cc -O2 -static -nostdlib -ffreestanding -fno-stack-protector -fno-asynchronous-unwind-tables -no-pie \
  -Wall -Wextra -Werror -o "$floor" bench/startup/floor.c
cc -O2 -Wall -Wextra -Werror -Itests/support -o "$harness" bench/startup/rounds.c tests/support/pty_open.c
# hardened_hello CPU GNU-PREFIX OUT: bench/startup/hello_hardened.c as a musl
# static-pie for CPU, linked as cmake/linux-musl.cmake links dotfold, with the
# hardening of cmake/hardening.cmake. Fails where that CPU's musl is missing.
hardened_hello() {
  local cpu=$1 gcc=${2}gcc out=$3 lib=/usr/lib/$1-linux-musl
  [ -f "$lib/libc.a" ] || return 1
  "$gcc" -O2 -nostdinc -isystem "/usr/include/$cpu-linux-musl" -isystem "$("$gcc" -print-file-name=include)" \
    -fPIE -fstack-protector-strong -fno-asynchronous-unwind-tables -Wall -Wextra -Werror \
    -c -o "$out.o" bench/startup/hello_hardened.c
  "$gcc" -static-pie -nostdlib -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,separate-code -o "$out" \
    "$lib/rcrt1.o" "$lib/crti.o" "$("$gcc" -print-file-name=crtbeginS.o)" "$out.o" \
    "$lib/libc.a" "$("$gcc" -print-libgcc-file-name)" "$("$gcc" -print-file-name=crtendS.o)" "$lib/crtn.o"
}
hardened=$tools/hello_hardened
hardened_hello x86_64 "" "$hardened"

# Row 5 needs mingw-w64 for both programs and Wine to run them.
exe=""
hello=""
no_windows=""
if ! command -v x86_64-w64-mingw32-gcc >/dev/null; then
  no_windows="x86_64-w64-mingw32-gcc is not installed (Debian: g++-mingw-w64-x86-64)"
else
  CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset windows >/dev/null
  exe=$root/build/windows/Dotfold.exe
  hello=$tools/hello_win.exe
  x86_64-w64-mingw32-gcc -O2 -s -Wall -Wextra -Werror -o "$hello" bench/startup/hello_win.c
fi
wine64=""
wineserver=""
for w in /usr/lib/wine/wine64 "$(command -v wine64 || true)"; do [ -x "$w" ] && { wine64=$w; break; }; done
for w in /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do [ -x "$w" ] && { wineserver=$w; break; }; done
if [ -z "$no_windows" ] && { [ -z "$wine64" ] || [ -z "$wineserver" ]; }; then
  no_windows="Wine's wine64 or wineserver is not installed (Debian: wine64 wine)"
fi

# How the measured dotfold is linked: static or static-pie, RELRO, BIND_NOW.
shape() {
  local link pie relro now
  readelf -lW "$1" | grep -q INTERP && link=dynamic || link=static
  [ "$(readelf -hW "$1" | awk '/Type:/ { print $2 }')" = DYN ] && pie="$link-pie" || pie="$link, no PIE"
  readelf -lW "$1" | grep -q GNU_RELRO && relro=RELRO || relro="no RELRO"
  readelf -dW "$1" | grep -Eq 'FLAGS.*NOW' && now=BIND_NOW || now="no BIND_NOW"
  echo "$pie, $relro, $now"
}
# The executables timed, as fresh copies side by side in one folder, on a
# tmpfs where /dev/shm is one: none of them then waits on a disk, their pages
# are all in memory alike (each is read once here), and none is the file a
# build is rewriting.
timed_root=$tools
[ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && timed_root=/dev/shm
timed=$(mktemp -d "$timed_root/dotfold-bench.XXXXXX")
cleanup() { rm -rf "$timed"; }
trap cleanup EXIT
for program in "$dotfold" "$floor" "$hardened"; do
  cp "$program" "$timed/"
  cat "$timed/$(basename "$program")" >/dev/null
done
built_dotfold=$dotfold
dotfold=$timed/dotfold
floor=$timed/floor
hardened=$timed/hello_hardened
page_cache="the executables timed are fresh copies in $timed ($(stat -f -c %T "$timed"), read once before the rounds)"

echo "dotfold:     $built_dotfold ($(stat -c %s "$dotfold") bytes; $(shape "$dotfold"))"
echo "hello:       $hardened ($(stat -c %s "$hardened") bytes; $(shape "$hardened"))"
echo "floor:       $floor ($(stat -c %s "$floor") bytes)"
[ -n "$exe" ] && echo "Dotfold.exe: $exe ($(stat -c %s "$exe") bytes); hello: $hello ($(stat -c %s "$hello") bytes)"
echo "Page cache:  $page_cache"

# The 1 MB command lines of row 4, one file each (NUL after every argument).
# The kernel takes at most 128 KB an argument and the tool reads every
# argument as one, so most are 10 arguments of 100 KB (102 400 bytes):
#   options   10 options, /b padded with x (the address after them);
#   numbers   10 number texts, zeros then the number: the first is the
#             address, the tool reads past the other nine (after /b);
#   and, after `/b 3232235521`, arguments the tool reads past:
#   dash      all "-": a help-marker candidate at every byte;
#   slash     all "/": the same for the other marker;
#   dash-x    "-x" again and again: a candidate every second byte;
#   tab       "x<TAB>" again and again: every argument needs quotes, so the
#             line is the quoted copy;
#   plain     all "x": the line is argv itself;
#   many      32 768 arguments of 31 bytes.
piece=102400
fill() { head -c "$1" /dev/zero | tr '\0' "$2"; }
repeat() { head -c "$1" /dev/zero | tr '\0' x | sed "s/xx/$2/g" | head -c "$1"; }
ten() { for _ in $(seq 10); do printf '%s\0' "$1"; done; }
{
  x=$(fill $((piece - 2)) x)
  for _ in $(seq 10); do printf '/b%s\0' "$x"; done
} >"$tools/options.args"
ten "$(fill $((piece - ${#address})) 0)$address" >"$tools/numbers.args"
ten "$(fill $piece -)" >"$tools/dash.args"
ten "$(fill $piece /)" >"$tools/slash.args"
ten "$(repeat $piece -x)" >"$tools/dash-x.args"
ten "$(repeat $piece 'x\t')" >"$tools/tab.args"
ten "$(fill $piece x)" >"$tools/plain.args"
fill 31 x | awk '{ for (i = 0; i < 32768; ++i) printf "%s%c", $0, 0 }' >"$tools/many.args"
# shape NAME: the argv of that shape, as the harness reads it.
shape_argv() {
  case $1 in
  options) echo "@$tools/options.args $address" ;;
  numbers) echo "/b @$tools/numbers.args" ;;
  *) echo "/b $address @$tools/$1.args" ;;
  esac
}
shapes=(options numbers dash slash dash-x tab plain many)
declare -A shape_text=(
  [options]="10 options /bxx... of 100 KB" [numbers]="\`/b\` and 10 number texts of 100 KB"
  [dash]="10 arguments of 100 KB of \`-\`" [slash]="10 arguments of 100 KB of \`/\`"
  [dash-x]="10 arguments of 100 KB of \`-x\`" [tab]="10 arguments of 100 KB of \`x<TAB>\` (quoted)"
  [plain]="10 arguments of 100 KB of \`x\`" [many]="32 768 arguments of 31 bytes")

# A small fixed environment for every native run.
native() { env -i TERM=xterm LANG=C "$harness" "$@"; }

# Each measured command prints the address line and nothing else on standard
# output (a run that printed something else would time the wrong thing); on
# the pseudo-terminal the address is somewhere in what is drawn.
expect() {
  local what=$1 got
  shift
  got=$("$@" | od -An -c | tr -s ' ')
  [ "$got" = " 1 9 2 . 1 6 8 . 0 . 1 \r \n" ] || { echo "bench.sh: $what printed$got" >&2; exit 1; }
}
expect "dotfold /b" native -x "$dotfold" /b $address
expect "the floor" native -x "$floor"
expect "the hardened hello" native -x "$hardened"
for s in "${shapes[@]}"; do
  # shellcheck disable=SC2046
  expect "the 1 MB line ($s)" native -x "$dotfold" $(shape_argv "$s")
done
[[ $(native -x "$dotfold" --version) == "dotfold "* ]] || { echo "bench.sh: dotfold --version printed no version line" >&2; exit 1; }
for summary in "" /b; do
  drawn=$(native -x -t "$dotfold" $summary $address)
  [[ $drawn == *192.168.0.1* ]] || { echo "bench.sh: dotfold $summary on a pseudo-terminal drew no address" >&2; exit 1; }
done

# figure EXPRESSION FILE: EXPRESSION (awk, over the columns $1, $2... of a
# round) for every round in FILE, then "median p10 p90 low high rounds": the
# median, the 10th and 90th percentiles (nearest rank), the 95% interval of
# the median and the round count.
figure() {
  awk '!/^#/ { print '"$1"' }' "$2" | sort -g | awk '
    function rank(p, r) { r = int(p * n + 0.999999); return r < 1 ? 1 : r }
    { v[NR] = $1 }
    END {
      n = NR
      if (n == 0) exit 1
      median = (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      h = 0.98 * sqrt(n); low = int(n / 2 - h); high = int(n / 2 + 1 + h + 0.999999)
      if (low < 1) low = 1
      if (high > n) high = n
      print median, v[rank(0.1)], v[rank(0.9)], v[low], v[high], n
    }'
}
# The median alone, in the unit the expression gives.
median() { figure "$1" "$2" | cut -d' ' -f1; }
verdict() { awk -v f="$1" -v g="$2" 'BEGIN { print (f <= g) ? "PASS" : "MISS" }'; }

rows=()
# row NAME GOAL-TEXT GOAL FORMAT MEDIAN P10 P90 LOW HIGH ROUNDS [MEASURED-EXTRA]
row() {
  local name=$1 goal_text=$2 goal=$3 format=$4 m=$5 p10=$6 p90=$7 low=$8 high=$9 n=${10} extra=${11:-}
  local measured spread interval
  # shellcheck disable=SC2059
  measured=$(printf "$format" "$m")
  # shellcheck disable=SC2059
  spread="$(printf "$format" "$p10")..$(printf "$format" "$p90")"
  # shellcheck disable=SC2059
  interval="$(printf "$format" "$low")..$(printf "$format" "$high")"
  printf '%s: %s%s (rounds p10..p90 %s, median within %s, %s rounds), goal %s: %s\n' \
    "$name" "$measured" "${extra:+ ($extra)}" "$spread" "$interval" "$n" "$goal_text" "$(verdict "$m" "$goal")"
  rows+=("| $name | $measured${extra:+ ($extra)} | $spread | $interval | $n | $goal_text | $(verdict "$m" "$goal") |")
}
ms() { awk -v t="$1" 'BEGIN { printf "%.2f", t / 1e6 }'; }

step "0. The instrument: the floor against itself ($rounds rounds)"
# Two copies of the same command: a harness without bias gives 1 here, and the
# interval shows how finely a median of this many rounds can tell two commands
# apart on this machine.
data=$tools/itself.rounds
native -n "$rounds" -w "$warmup" "$floor" /b $address :: "$floor" /b $address >"$data"
read -r m p10 p90 low high n < <(figure '$1 / $2' "$data")
itself=$(printf 'the floor against itself %.3f (rounds p10..p90 %.3f..%.3f, median within %.3f..%.3f, %s rounds)' \
  "$m" "$p10" "$p90" "$low" "$high" "$n")
echo "$itself"
rows+=("| 0. the floor against itself (the instrument) | $(printf '%.3f' "$m") | $(printf '%.3f..%.3f' "$p10" "$p90") | $(printf '%.3f..%.3f' "$low" "$high") | $n | 1.000 within the interval | |")

step "1. dotfold /b against the hardened hello and the floor ($rounds rounds)"
data=$tools/startup.rounds
native -n "$rounds" -w "$warmup" "$dotfold" /b $address :: "$hardened" /b $address :: "$floor" /b $address >"$data"
read -r m p10 p90 low high n < <(figure '$1 / $2' "$data")
row "1. \`dotfold /b $address >/dev/null\` / the hardened static-pie musl hello, same argv" "<= 1.03" 1.03 '%.3f' \
  "$m" "$p10" "$p90" "$low" "$high" "$n" \
  "hello / floor $(printf '%.3f' "$(median '$2 / $3' "$data")"), /b / floor $(printf '%.3f' "$(median '$1 / $3' "$data")")"

step "2. The summary on a pseudo-terminal against /b on one ($rounds rounds)"
data=$tools/summary.rounds
native -n "$rounds" -w "$warmup" -t "$dotfold" $address :: -t "$dotfold" /b $address >"$data"
read -r m p10 p90 low high n < <(figure '$1 / $2' "$data")
row "2. the summary on an 80x24 pty / \`/b\` on one" "<= 1.04" 1.04 '%.3f' \
  "$m" "$p10" "$p90" "$low" "$high" "$n" "$(printf '%+.1f' "$(median '($1 - $2) / 1000' "$data")") us"

step "3. dotfold --version against /b ($rounds rounds)"
data=$tools/version.rounds
native -n "$rounds" -w "$warmup" "$dotfold" --version :: "$dotfold" /b $address >"$data"
read -r m p10 p90 low high n < <(figure '$1 / $2' "$data")
row "3. \`dotfold --version >/dev/null\` / \`/b\`" "<= 1.04" 1.04 '%.3f' "$m" "$p10" "$p90" "$low" "$high" "$n"

step "4. 1 MB command lines against the floor given them ($long_rounds rounds a shape)"
for s in "${shapes[@]}"; do
  data=$tools/line-$s.rounds
  # shellcheck disable=SC2046
  native -n "$long_rounds" -w "$warmup" "$dotfold" $(shape_argv "$s") :: "$floor" $(shape_argv "$s") >"$data"
  read -r m p10 p90 low high n < <(figure '$1 / $2' "$data")
  row "4. 1 MB line, ${shape_text[$s]} / the floor, same argv" "<= 1.3" 1.3 '%.2f' \
    "$m" "$p10" "$p90" "$low" "$high" "$n" "$(ms "$(median '$1' "$data")") / $(ms "$(median '$2' "$data")") ms"
done

step "5. Dotfold.exe /b against a mingw hello under a warm Wine ($wine_rounds rounds)"
wine_name="5. \`Dotfold.exe /b $address\` / mingw CRT hello, warm Wine"
if [ -z "$no_windows" ]; then
  # A prefix of the benchmark's own, made once (seconds); a wineserver kept
  # running for the whole row, so that every run finds Wine warm.
  prefix=$root/build/bench-wine
  wine_env=(env -i HOME="${HOME:-/root}" PATH=/usr/bin:/bin WINEPREFIX="$prefix" WINEDEBUG=-all
    WINEDLLOVERRIDES="mscoree,mshtml=" WINELOADER="$wine64")
  mkdir -p "$prefix"
  # (One already serving the prefix, from an interrupted run, is as warm.)
  "${wine_env[@]}" timeout 30 "$wineserver" -p60 </dev/null >/dev/null 2>&1 || true
  trap 'cleanup; "${wine_env[@]}" timeout 30 "$wineserver" -k >/dev/null 2>&1 || true' EXIT
  if [ ! -f "$prefix/bench-prefix-ready" ]; then
    if "${wine_env[@]}" timeout 240 "$wine64" wineboot -i </dev/null >"$tools/wineboot.log" 2>&1; then
      touch "$prefix/bench-prefix-ready"
    else
      no_windows="wineboot -i failed in $prefix (see $tools/wineboot.log)"
    fi
  fi
fi
if [ -n "$no_windows" ]; then
  echo "$wine_name: not measured: $no_windows"
  rows+=("| $wine_name | not measured: $no_windows | | | | <= 1.00 | |")
else
  expect "Dotfold.exe /b" "${wine_env[@]}" "$harness" -x "$wine64" "$exe" /b $address
  expect "the mingw hello" "${wine_env[@]}" "$harness" -x "$wine64" "$hello" /b $address
  data=$tools/wine.rounds
  : >"$tools/wine.stderr"
  # A Wine run that fails now and then (seen about once in a few thousand)
  # costs its round, which is said; many failures stop the row.
  if "${wine_env[@]}" "$harness" -e "$tools/wine.stderr" -k -n "$wine_rounds" -w "$warmup" \
    "$wine64" "$exe" /b $address :: "$wine64" "$hello" /b $address >"$data" 2>"$tools/wine.failure"; then
    read -r m p10 p90 low high n < <(figure '$1 / $2' "$data")
    dropped=$(grep -c '^# dropped' "$data" || true)
    failures=""
    if [ "$dropped" -gt 0 ]; then
      failures="; $dropped round(s) dropped, as $(sed "s|^rounds: ||; s|$root/||g; s|[^ ]*/wine64 |wine64 |" \
        "$tools/wine.failure" | sort | uniq -c | awk '{ n = $1; $1 = ""; printf "%s%s (%sx)", sep, substr($0, 2), n; sep = "; " }')"
      echo "Wine's messages about the failed runs: $tools/wine.stderr"
    fi
    row "$wine_name" "<= 1.00" 1.00 '%.3f' "$m" "$p10" "$p90" "$low" "$high" "$n" \
      "$(ms "$(median '$1' "$data")") / $(ms "$(median '$2' "$data")") ms$failures"
  else
    # No figure from a part of the rounds: say what failed, and where Wine said why.
    why="too many runs failed ($(sed "s|$root/||g" "$tools/wine.failure" | sort | uniq -c | tr -s ' \n' ' ')); Wine's messages: $tools/wine.stderr"
    echo "$wine_name: not measured: $why"
    rows+=("| $wine_name | not measured: $why | | | | <= 1.00 | |")
  fi
fi

step "6. Peak resident memory, VmHWM ($memory_runs runs of each kind)"
# VmHWM from /proc while the run is held at its exit (ptrace): wait4's
# ru_maxrss would hold the harness's own forked pages, which exec folds in.
# The goal holds for every run of dotfold that a command line of its own
# does not fill: the highest of them is the figure. A 1 MB line is resident in
# the process's own stack, so the quoted one is shown beyond the floor given it.
data=$tools/memory.runs
# shellcheck disable=SC2046
native -m -n "$memory_runs" "$dotfold" /b $address :: -t "$dotfold" $address :: "$dotfold" --version :: \
  -t "$dotfold" "/?" :: "$hardened" :: "$floor" :: "$dotfold" $(shape_argv tab) :: "$floor" $(shape_argv tab) >"$data"
memory_kinds=("/b" "the summary on the pty" "--version" "/? on the pty")
middle() { awk -v c="$1" '$1 == c { print $2 }' "$data" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
read -r m p10 p90 low high n < <(figure '$2' <(awk '$1 <= 4' "$data"))
highest=$(awk '$1 <= 4 { print $2 }' "$data" | sort -n | tail -n 1)
maxrss_kb=$(awk '$1 == 1 { print $3 }' "$data" | sort -n | tail -n 1)
kinds=""
for i in "${!memory_kinds[@]}"; do kinds+="${kinds:+, }${memory_kinds[$i]} $(middle $((i + 1))) KB"; done
memory_row="6. VmHWM of every dotfold run, the highest, from /proc at its exit"
memory_measured="$highest KB (medians: $kinds; hardened hello $(middle 5) KB, floor $(middle 6) KB;"
memory_measured+=" the 1 MB quoted line $(($(middle 7) - $(middle 8))) KB beyond the floor given it)"
echo "$memory_row: $memory_measured (p10..p90 $p10..$p90 KB, $n runs), goal <= 64 KB: $(verdict "$highest" 64)"
rows+=("| $memory_row | $memory_measured | $p10 KB..$p90 KB | | $n | <= 64 KB | $(verdict "$highest" 64) |")
memory_note="VmHWM is read from /proc/PID/status while the run is held at its exit (ptrace);"
memory_note+=" wait4's ru_maxrss of the same /b runs says up to $maxrss_kb KB: exec folds in the pages of the harness's forked copy"
echo "$memory_note"

step "7. The aarch64 dotfold /b against the aarch64 hardened hello under qemu-user ($qemu_rounds rounds)"
# The aarch64 preset's dotfold, as scripts/test.sh builds it; this script
# builds the hello alone.
qemu_name="7. aarch64 under qemu-user: \`dotfold /b $address\` / the aarch64 hardened hello"
qemu=$(command -v qemu-aarch64 || true)
arm_dotfold=$root/build/aarch64/dotfold
no_qemu=""
if [ -z "$qemu" ]; then
  no_qemu="qemu-aarch64 is not installed (Debian: qemu-user)"
elif [ ! -x "$arm_dotfold" ]; then
  no_qemu="$arm_dotfold is not built (cmake --preset aarch64 && cmake --build --preset aarch64)"
elif ! command -v aarch64-linux-gnu-gcc >/dev/null || ! hardened_hello aarch64 aarch64-linux-gnu- "$tools/hello_hardened_aarch64"; then
  no_qemu="the aarch64 hello cannot be built (Debian: gcc-aarch64-linux-gnu musl-dev:arm64)"
fi
if [ -n "$no_qemu" ]; then
  echo "$qemu_name: not measured: $no_qemu"
  rows+=("| $qemu_name | not measured: $no_qemu | | | | <= 1.15 | |")
else
  cp "$arm_dotfold" "$timed/dotfold_aarch64"
  cp "$tools/hello_hardened_aarch64" "$timed/"
  expect "the aarch64 dotfold /b" native -x "$qemu" "$timed/dotfold_aarch64" /b $address
  expect "the aarch64 hello" native -x "$qemu" "$timed/hello_hardened_aarch64"
  data=$tools/aarch64.rounds
  native -n "$qemu_rounds" -w "$warmup" "$qemu" "$timed/dotfold_aarch64" /b $address :: \
    "$qemu" "$timed/hello_hardened_aarch64" /b $address >"$data"
  read -r m p10 p90 low high n < <(figure '$1 / $2' "$data")
  row "$qemu_name" "<= 1.15" 1.15 '%.3f' "$m" "$p10" "$p90" "$low" "$high" "$n" \
    "$(ms "$(median '$1' "$data")") / $(ms "$(median '$2' "$data")") ms"
fi

step "Sizes (goals of earlier work)"
stripped=$(mktemp)
strip --remove-section=.comment -o "$stripped" "$dotfold" # as cmake --install strips it
size=$(stat -c %s "$stripped")
rm -f "$stripped"
kib() { awk -v s="$1" 'BEGIN { printf "%.1f KB", s / 1024 }'; }
echo "dotfold stripped: $size bytes, goal <= 64 KB: $(verdict "$size" 65536)"
rows+=("| \`dotfold\` stripped | $(kib "$size") | | | | <= 64 KB | $(verdict "$size" 65536) |")
if [ -n "$exe" ]; then
  size=$(stat -c %s "$exe")
  echo "Dotfold.exe as shipped: $size bytes, goal <= 100 KB: $(verdict "$size" 102400)"
  rows+=("| \`Dotfold.exe\` as shipped | $(kib "$size") | | | | <= 100 KB | $(verdict "$size" 102400) |")
fi

step "Summary"
echo "| Figure | Measured: median of the rounds | Rounds' 10th..90th percentile | 95% interval of the median | Rounds (runs) | Goal | |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "Instrument check: $itself. $memory_note."
echo "Page cache: $page_cache."
echo "dotfold $(shape "$dotfold"); $(nproc) processors, $(uname -r); load average $load_before before," \
  "$(load) after; $(date -u '+%Y-%m-%d %H:%M UTC')."
exit 0
