#!/usr/bin/env bash
# Whole-process figures of the native dotfold against the floor, and the sizes
# of the shipped executables:
#   scripts/bench.sh
# Builds a native release (linked against musl where musl-tools is installed)
# and the Windows build, builds the helpers in bench/startup/ into
# build/bench-tools/, and prints each figure with its goal and PASS or MISS:
#   1. `dotfold /b 3232235521 >/dev/null` against the floor: a static program
#      with no C library that makes the one write(2) and exits (floor.c); a
#      static glibc program printing the line (baseline.c) is shown beside it;
#   2. the summary drawn on a pseudo-terminal whose other side answers the
#      cursor query at once (pty_run.c), over the same run with /b, beside
#      the bare round trip of the two questions (round_trip.c);
#   3. peak resident memory (VmHWM) of the /b run and of the summary run;
#   4. the stripped size of the native executable (and of Dotfold.exe);
#   5. a 32 KB command line of `/b /b ...` against the same run with a short
#      line, beside the floor given the same two lines (the kernel's share);
#   6. a 1.9 MB command line of options, as 240 000 short options and as 19
#      long ones (long_line.c builds the line), beside the floor given the
#      same line.
# It is a report, never a test: it exits 0 whether the goals are met or not.
#
# Every timing compares its commands side by side: TRIALS (default 5) hyperfine
# runs, each timing every command RUNS times (default 200; LONG_RUNS, default
# 20, for the 1.9 MB line) after WARMUP runs (default 20), the order of the
# commands reversed every other trial. A ratio or difference is worked out from
# the medians of each trial; the figure is its median over the trials, and the
# spread shown is its lowest and highest trial.
# BENCH_BUILD and BENCH_WIN_BUILD set the build directories.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
trials=${TRIALS:-5}
runs=${RUNS:-200}
long_runs=${LONG_RUNS:-20}
warmup=${WARMUP:-20}
build=${BENCH_BUILD:-$root/build/h-bench}
win_build=${BENCH_WIN_BUILD:-$root/build/h-bench-win}
tools=$root/build/bench-tools
jobs=$(nproc)

scripts/deps.sh cmake make g++ libc6-dev musl-tools g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
  hyperfine jq >&2

step() { printf '\n=== %s\n' "$*"; }

step "Building (native release, Windows, helpers)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF | grep 'dotfold:' || true
cmake --build "$build" -j"$jobs" >/dev/null
cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$win_build" -j"$jobs" --target Dotfold >/dev/null
mkdir -p "$tools"
cc -O2 -static -nostdlib -ffreestanding -fno-stack-protector -fno-asynchronous-unwind-tables -no-pie \
  -Wall -Wextra -o "$tools/floor" bench/startup/floor.c
for helper in baseline pty_run maxrss long_line round_trip; do
  cc -O2 -static -Wall -Wextra -o "$tools/$helper" "bench/startup/$helper.c" -lutil
done
dotfold=$build/dotfold
exe=$win_build/Dotfold.exe
floor=$tools/floor
pty=$tools/pty_run
long=$tools/long_line
echo "dotfold:  $dotfold ($(stat -c %s "$dotfold") bytes, unstripped)"
echo "floor:    $floor ($(stat -c %s "$floor") bytes)"
echo "hyperfine: $trials trials, $runs runs a command after $warmup warm-up runs, no shell (-N)"

# verdict FIGURE GOAL: PASS when FIGURE <= GOAL.
verdict() { awk -v f="$1" -v g="$2" 'BEGIN { print (f <= g) ? "PASS" : "MISS" }'; }

# trials NAME RUNS COMMAND...: one line a trial with the median time of each
# command in µs, in the order given; each trial's export is kept as
# NAME-TRIAL.json, and hyperfine's warnings (outliers on a busy machine) go to
# NAME.log.
trials() {
  local name=$1 count=$2 trial
  shift 2
  local commands=("$@") log=$tools/$name.log
  : >"$log"
  for ((trial = 1; trial <= trials; ++trial)); do
    local json=$tools/$name-$trial.json order=("${commands[@]}")
    if ((trial % 2 == 0)); then
      local i reversed=()
      for ((i = ${#commands[@]} - 1; i >= 0; --i)); do reversed+=("${commands[$i]}"); done
      order=("${reversed[@]}")
    fi
    hyperfine -N --style none --warmup "$warmup" --runs "$count" --export-json "$json" "${order[@]}" \
      >/dev/null 2>>"$log" || { cat "$log" >&2; return 1; }
    jq -r '[.results[] | {(.command): (.median * 1e6)}] | add as $m
           | [$ARGS.positional[] | $m[.]] | map(tostring) | join(" ")' "$json" --args "${commands[@]}"
  done
}

# over_trials EXPRESSION: EXPRESSION of the columns ($1, $2...) on each line of
# the standard input, and its median, lowest and highest over the lines.
over_trials() {
  awk "{ print $1 }" | sort -g | awk '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}

# median EXPRESSION TIMES: the median alone of over_trials on TIMES.
median() { over_trials "$1" <<<"$2" | cut -d' ' -f1; }

report=()
say() {
  echo "$1"
  report+=("$1")
}

step "1. Start-up: dotfold /b against the floor"
start=$(trials startup "$runs" "$dotfold /b 3232235521" "$floor" "$tools/baseline")
read -r ratio low high < <(over_trials '$1 / $2' <<<"$start")
read -r glibc glow ghigh < <(over_trials '$3 / $2' <<<"$start")
tool_us=$(median '$1' "$start")
floor_us=$(median '$2' "$start")
say "$(printf '1. start-up        /b %5.0f us, floor %5.0f us: %.3fx (%.3f..%.3f) (goal <= 1.15x)  %s' \
  "$tool_us" "$floor_us" "$ratio" "$low" "$high" "$(verdict "$ratio" 1.15)")"
say "$(printf '                   static glibc program printing the line: %.3fx the floor (%.3f..%.3f)' \
  "$glibc" "$glow" "$ghigh")"

step "2. Drawing the summary on a pty over the /b run"
pty_times=$(trials pty "$runs" "$pty $dotfold 3232235521" "$pty $dotfold /b 3232235521" \
  "$pty $tools/round_trip ask" "$pty $tools/round_trip")
read -r added low high < <(over_trials '$1 - $2' <<<"$pty_times")
read -r trip tlow thigh < <(over_trials '$3 - $4' <<<"$pty_times")
quiet_us=$(median '$2' "$pty_times")
say "$(printf '2. summary on pty  adds %.0f us (%.0f..%.0f) to the /b run of %.0f us (goal <= 80 us)  %s' \
  "$added" "$low" "$high" "$quiet_us" "$(verdict "$added" 80)")"
say "$(printf '                   the bare question and answer through the pty (round_trip.c): %.0f us (%.0f..%.0f)' \
  "$trip" "$tlow" "$thigh")"

step "3. Peak resident memory (VmHWM)"
# The figure of a "name N" line in what a helper printed.
figure() { tr -d '\r' <<<"$1" | awk -v key="$2" '$1 == key { print $2 }' | tail -n 1; }
quiet=$(figure "$("$tools/maxrss" "$dotfold" /b 3232235521 2>&1 >/dev/null)" vmhwm_kb)
summary=$(figure "$("$pty" -o "$tools/maxrss" "$dotfold" 3232235521)" vmhwm_kb)
least=$(figure "$("$tools/maxrss" "$floor" 2>&1 >/dev/null)" vmhwm_kb)
peak=$(awk -v a="$quiet" -v b="$summary" 'BEGIN { print (a > b) ? a : b }')
say "$(printf '3. peak memory     /b %s KB, summary on a pty %s KB, floor %s KB (goal <= 200 KB)  %s' \
  "$quiet" "$summary" "$least" "$(verdict "$peak" 200)")"

step "4. Stripped sizes"
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
strip --remove-section=.comment -o "$stripped" "$dotfold"  # as cmake --install strips it
size=$(stat -c %s "$stripped")
say "$(printf '4. dotfold         %s bytes stripped = %.1f KB (goal <= 64 KB)  %s' \
  "$size" "$(awk -v s="$size" 'BEGIN { print s / 1024 }')" "$(verdict "$size" 65536)")"
size=$(stat -c %s "$exe")
say "$(printf '   Dotfold.exe     %s bytes as built and shipped = %.1f KB (goal <= 100 KB)  %s' \
  "$size" "$(awk -v s="$size" 'BEGIN { print s / 1024 }')" "$(verdict "$size" 102400)")"

step "5. A 32 KB command line of /b /b ... against a short one"
# hyperfine splits the command into 10 900 arguments and starts dotfold itself.
# The kernel copies every argument into the new process: the floor given the
# same two lines shows what that costs any program.
words=$(printf '/b %.0s' $(seq 10900))
lines=$(trials line32k "$runs" "$dotfold ${words}3232235521" "$dotfold /b 3232235521" \
  "$floor ${words}3232235521" "$floor /b 3232235521")
read -r ratio low high < <(over_trials '$1 / $2' <<<"$lines")
floor_ratio=$(median '$3 / $4' "$lines")
long_us=$(median '$1' "$lines")
own_long=$(median '$1 - $3' "$lines")
own_short=$(median '$2 - $4' "$lines")
say "$(printf '5. 32 KB line      %.0f us: %.2fx the short line (%.2f..%.2f) (goal <= 2x)  %s' \
  "$long_us" "$ratio" "$low" "$high" "$(verdict "$ratio" 2)")"
say "$(printf '                   the floor given the same lines: %.2fx; over the floor dotfold takes %.0f us (short %.0f us)' \
  "$floor_ratio" "$own_long" "$own_short")"

step "6. A 1.9 MB command line of options"
# Two shapes, each through long_line, which builds the line and starts the
# command. 240 000 words of "/banner " (the banner option too) need the stack
# limit that long_line raises: the kernel's limit counts a pointer an argument.
# 19 options of 100 KB fit the limits every Linux has.
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 1000 }'; }
lines=$(trials line2m "$long_runs" "$long 1900000 /banner $dotfold /b 3232235521" "$long 1900000 /banner $floor" \
  "$long -w 100000 1900000 /b $dotfold /b 3232235521" "$long -w 100000 1900000 /b $floor")
read -r many low high < <(over_trials '$1' <<<"$lines")
many_floor=$(median '$2' "$lines")
many_own=$(median '$1 - $2' "$lines")
read -r few few_low few_high < <(over_trials '$3' <<<"$lines")
few_floor=$(median '$4' "$lines")
say "$(printf '6. 1.9 MB line     240 000 options: %s ms (%s..%s) (goal < 50 ms)  %s' \
  "$(ms "$many")" "$(ms "$low")" "$(ms "$high")" "$(verdict "$many" 49999)")"
say "$(printf '                   the floor given the same line %s ms: dotfold'"'"'s own share %s ms' \
  "$(ms "$many_floor")" "$(ms "$many_own")")"
say "$(printf '                   19 options of 100 KB: %s ms (%s..%s), the floor %s ms (goal < 50 ms)  %s' \
  "$(ms "$few")" "$(ms "$few_low")" "$(ms "$few_high")" "$(ms "$few_floor")" "$(verdict "$few" 49999)")"

step "Summary"
printf '%s\n' "${report[@]}"
exit 0
