#!/usr/bin/env bash
# Installs what the tests need (Debian packages), builds the Windows, native,
# sanitizer and fuzzing builds, and runs every suite:
#   scripts/test.sh
# FUZZ_SECONDS sets how long each fuzz target runs (default 60; 0 skips fuzzing);
# JOBS the parallel build and test jobs (default: the number of processors).
#
# Every stage runs even when an earlier one failed. The last line counts the
# tests of all suites: "N passed, M failed, K skipped"; a stage that fails
# without running tests (a build) counts as one failed. The script exits
# non-zero when anything failed. Under CI (CI=true) a skipped test counts as
# failed: the script installs all that the Wine, pty and package suites need,
# so a skip there means a suite did not run.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
in_ci=false
[ "${CI:-}" = true ] && in_ci=true
source scripts/ctest_counts.sh

passed=0
failed=0
skipped=0
failures=()  # what failed, for the closing lines

step() { printf '\n=== %s\n' "$*"; }

# stage NAME COMMAND...: a step that runs no tests; its failure counts as one.
stage() {
  local name=$1
  shift
  step "$name"
  if ! "$@"; then
    failed=$((failed + 1))
    failures+=("stage: $name")
  fi
}

# run_ctest NAME CTEST-ARGS...: runs ctest and adds its tests to the counts.
run_ctest() {
  local name=$1 log t
  shift
  step "$name"
  log=$(mktemp)
  ctest "$@" 2>&1 | tee "$log"
  if ! ctest_counts "$log"; then
    rm -f "$log"
    failed=$((failed + 1))
    failures+=("$name: ctest ran no tests")
    return
  fi
  rm -f "$log"
  passed=$((passed + ctest_passed))
  failed=$((failed + ${#ctest_failed[@]}))
  for t in "${ctest_failed[@]}"; do failures+=("$name: $t"); done
  if $in_ci; then
    failed=$((failed + ${#ctest_not_run[@]}))
    for t in "${ctest_not_run[@]}"; do failures+=("$name: $t, under CI"); done
  else
    skipped=$((skipped + ${#ctest_not_run[@]}))
  fi
}

# The libFuzzer targets side by side, each one a test. libFuzzer adds new
# inputs to the first corpus folder only: a scratch one, before the tracked
# seeds. A crash input is kept in build/fuzz-crashes/<target>/ and its path
# printed.
run_fuzzers() {
  local work target name i crash
  local pids=() names=()
  step "Fuzzing (libFuzzer, ${fuzz_seconds}s a target)"
  work=$(mktemp -d)
  for target in build/fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue  # the pattern itself, when the build made none
    name=$(basename "$target" _fuzz)
    mkdir -p "$work/$name" "$root/build/fuzz-crashes/$name"
    "$root/$target" -max_total_time="$fuzz_seconds" -max_len=32768 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 -artifact_prefix="$root/build/fuzz-crashes/$name/" "$work/$name" "fuzz/corpus/$name" \
      >"$work/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  if [ ${#names[@]} -eq 0 ]; then
    failed=$((failed + 1))
    failures+=("fuzz: no targets were built")
  fi
  for i in "${!pids[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
      echo "fuzz $name: $(grep -E '^Done|#[0-9]+.*DONE' "$work/$name.log" | tail -n 1)"
      passed=$((passed + 1))
    else
      echo "fuzz $name: FAILED"
      tail -n 40 "$work/$name.log"
      crash=$(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$work/$name.log" | tail -n 1)
      failed=$((failed + 1))
      failures+=("fuzz $name: ${crash:+the input is kept in }${crash:-no input was written; its log is above}")
    fi
  done
  rm -rf "$work"
}

stage "Test dependencies (Debian packages)" scripts/deps.sh \
  cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine tmux hyperfine groff-base man-db dpkg-dev \
  lintian python3 procps coreutils musl-tools g++-aarch64-linux-gnu qemu-user

build_preset() { cmake --preset "$@" >/dev/null && cmake --build --preset "$1" -j"$jobs"; }

stage "Windows build (mingw-w64)" build_preset windows

stage "Native release build" build_preset release -DBUILD_TESTING=ON
run_ctest "Native release tests" --preset release -j"$jobs"

stage "Sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)" build_preset asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest "Sanitizer tests" --preset asan -j"$jobs"

# The aarch64 executable, cross-built, and its tests under qemu-user; its
# standard output is held against the x86-64 executable's on the same lines.
stage "aarch64 cross build (static)" build_preset aarch64 -DDOTFOLD_REFERENCE_EXE="$root/build/release/dotfold"
run_ctest "aarch64 tests under qemu-user" --preset aarch64 -j"$jobs"

if [ "$fuzz_seconds" != 0 ]; then
  stage "Fuzzing build" build_preset fuzz
  run_fuzzers
fi

step "Summary"
for f in "${failures[@]}"; do echo "failed: $f"; done
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
