#!/usr/bin/env bash
# Whole-process figures of the native dotfold and the size of Dotfold.exe:
#   scripts/bench.sh
# Builds a native release and the Windows build, builds the small C helpers in
# bench/startup/ into build/bench-tools/, and prints four figures, each with its
# goal and PASS or MISS:
#   1. start-up: `dotfold /b 3232235521 >/dev/null` against a static C program
#      that prints one line (ratio of medians, one hyperfine run for both);
#   2. drawing the summary on a pseudo-terminal (cursor query answered) against
#      the same run with /b (difference of medians);
#   3. peak resident memory of the /b run and of the summary run on a pty;
#   4. the stripped size of Dotfold.exe.
# It is a report: it exits 0 whether the goals are met or not.
# The two commands of a timing are run in ROUNDS (default 6) hyperfine runs of
# RUNS (default 100) timed runs each after WARMUP (default 20), their order
# swapped every round so that a change in the machine's load reaches both
# alike; the medians are taken over the pooled times of all rounds.
# BENCH_BUILD and BENCH_WIN_BUILD set the build directories.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-6}
runs=${RUNS:-100}
warmup=${WARMUP:-20}
build=${BENCH_BUILD:-$root/build/h-bench}
win_build=${BENCH_WIN_BUILD:-$root/build/h-bench-win}
tools=$root/build/bench-tools
jobs=$(nproc)

scripts/deps.sh cmake make g++ libc6-dev g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 hyperfine jq >&2

step() { printf '\n=== %s\n' "$*"; }

step "Building (native release, Windows, helpers)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target dotfold >/dev/null
cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$win_build" -j"$jobs" --target Dotfold >/dev/null
mkdir -p "$tools"
for helper in baseline pty_run maxrss; do
  cc -O2 -static -Wall -Wextra -o "$tools/$helper" "bench/startup/$helper.c" -lutil
done
dotfold=$build/dotfold
exe=$win_build/Dotfold.exe
base=$tools/baseline
pty=$tools/pty_run
echo "dotfold:     $dotfold ($(stat -c %s "$dotfold") bytes)"
echo "Dotfold.exe: $exe"
echo "hyperfine:   $rounds rounds of $runs runs a command after $warmup warm-up runs, no shell (-N)"

# verdict FIGURE GOAL: PASS when FIGURE <= GOAL.
verdict() { awk -v f="$1" -v g="$2" 'BEGIN { print (f <= g) ? "PASS" : "MISS" }'; }
# compare NAME COMMAND_A COMMAND_B: the medians of both commands' pooled times,
# in µs, as "A B"; each round's hyperfine export is kept as NAME-ROUND.json and
# hyperfine's warnings (outliers on a busy machine) go to NAME.log.
compare() {
  local name=$1 a=$2 b=$3 round
  local files=() log=$tools/$name.log
  : >"$log"
  for ((round = 1; round <= rounds; ++round)); do
    local json=$tools/$name-$round.json
    if ((round % 2)); then
      hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$json" "$a" "$b" >/dev/null 2>>"$log" ||
        { cat "$log" >&2; echo "nan nan"; return; }
    else
      hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$json" "$b" "$a" >/dev/null 2>>"$log" ||
        { cat "$log" >&2; echo "nan nan"; return; }
    fi
    files+=("$json")
  done
  jq -rs --arg a "$a" --arg b "$b" '
    def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                       else (.[length / 2 - 1] + .[length / 2]) / 2 end;
    [.[].results[]] as $all
    | [$a, $b] | map(. as $c | [$all[] | select(.command == $c) | .times[]] | median * 1e6)
    | "\(.[0]) \(.[1])"' "${files[@]}"
}
# The figure of a "name N" line in what a helper printed.
figure() { tr -d '\r' <<<"$1" | awk -v key="$2" '$1 == key { print $2 }' | tail -n 1; }

report=()

step "1. Start-up: dotfold /b against a static C program"
read -r tool_us base_us < <(compare startup "$dotfold /b 3232235521" "$base")
ratio=$(awk -v a="$tool_us" -v b="$base_us" 'BEGIN { printf "%.3f", a / b }')
line=$(printf '1. start-up      %6.0f us vs C %6.0f us: ratio %s (goal <= 1.200)  %s' \
  "$tool_us" "$base_us" "$ratio" "$(verdict "$ratio" 1.2)")
echo "$line"
report+=("$line")

step "2. Drawing the summary on a pty against the /b run"
read -r summary_us quiet_us < <(compare pty "$pty $dotfold 3232235521" "$pty $dotfold /b 3232235521")
added_ms=$(awk -v a="$summary_us" -v b="$quiet_us" 'BEGIN { printf "%.3f", (a - b) / 1000 }')
line=$(printf '2. summary       %6.0f us vs /b %6.0f us: adds %s ms (goal <= 1.000 ms)  %s' \
  "$summary_us" "$quiet_us" "$added_ms" "$(verdict "$added_ms" 1)")
echo "$line"
report+=("$line")

step "3. Peak resident memory"
# ru_maxrss counts the forked copy of the wrapper too, so it is an upper bound;
# VmHWM is the command's own. The figure judged is the larger of the two.
quiet=$("$tools/maxrss" "$dotfold" /b 3232235521 2>&1 >/dev/null)
summary=$("$pty" -o "$tools/maxrss" "$dotfold" 3232235521)
floor=$("$tools/maxrss" "$base" 2>&1 >/dev/null)
gnu_quiet=n/a
gnu_summary=n/a
if /usr/bin/time --version 2>&1 | grep -q GNU; then
  gnu_quiet=$( { /usr/bin/time -f 'gnu_kb %M' "$dotfold" /b 3232235521 >/dev/null; } 2>&1 | awk '{ print $2 }')
  gnu_summary=$(figure "$("$pty" -o /usr/bin/time -f 'gnu_kb %M' "$dotfold" 3232235521)" gnu_kb)
fi
for run in quiet summary; do
  text=${!run}
  rss=$(figure "$text" maxrss_kb)
  hwm=$(figure "$text" vmhwm_kb)
  gnu_var=gnu_$run
  peak=$(awk -v a="$rss" -v b="$hwm" 'BEGIN { print (a > b) ? a : b }')
  label=$([ "$run" = quiet ] && echo "/b, stdout /dev/null" || echo "summary on a pty")
  line=$(printf '3. memory        %-22s ru_maxrss %5s KB, VmHWM %5s KB, GNU time %5s KB (goal <= 1536 KB)  %s' \
    "$label" "$rss" "$hwm" "${!gnu_var}" "$(verdict "$peak" 1536)")
  echo "$line"
  report+=("$line")
done
echo "   floor: the C program through the same wrapper: ru_maxrss $(figure "$floor" maxrss_kb) KB, VmHWM $(figure "$floor" vmhwm_kb) KB"

step "4. Dotfold.exe stripped"
stripped=$(mktemp --suffix=.exe)
trap 'rm -f "$stripped"' EXIT
x86_64-w64-mingw32-strip -o "$stripped" "$exe"
size=$(stat -c %s "$stripped")
line=$(printf '4. Dotfold.exe   %s bytes stripped (%s unstripped) = %.1f KB (goal <= 100 KB)  %s' \
  "$size" "$(stat -c %s "$exe")" "$(awk -v s="$size" 'BEGIN { print s / 1024 }')" "$(verdict "$size" 102400)")
echo "$line"
report+=("$line")

step "Summary"
printf '%s\n' "${report[@]}"
exit 0
