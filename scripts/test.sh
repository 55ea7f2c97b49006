#!/usr/bin/env bash
# Installs what the tests need (Debian packages), builds the Windows, native,
# sanitizer and fuzzing builds, and runs every suite:
#   scripts/test.sh
# FUZZ_SECONDS sets how long each fuzz target runs (default 60; 0 skips fuzzing);
# JOBS the parallel build and test jobs (default: the number of processors).
#
# Every stage runs even when an earlier one failed, but the tests of a build
# run only when that build succeeded: a failed build never lets the programs
# of an earlier one pass in its place. The counts come from ctest's own JUnit
# report. The last line counts the tests of all suites: "N passed, M failed, K
# skipped"; a stage that fails without running tests (a build) counts as one
# failed, and every failed or skipped test is named above it. The script exits
# non-zero when anything failed. Under CI (CI=true) a skipped test counts as
# failed: the script installs all that the Wine, pty and package suites need,
# so a skip there means a suite did not run.
#
# Each build tree has one toolchain (CMakePresets.json); the test trees take
# build/musl/dotfold, build/windows/Dotfold.exe and build/aarch64/dotfold by
# path (cmake/chain.cmake builds them in order). The Wine suite runs once, in
# the release tests; the sanitizer stage runs every other suite.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-60}
in_ci=false
[ "${CI:-}" = true ] && in_ci=true
source scripts/ctest_counts.sh || exit 1

# Every temporary file of the run lives here.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotfold-test.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

passed=0
failed=0
skipped=0
failures=()  # what failed, for the closing lines
skips=()     # what did not run, outside CI
reports=0    # ctest's JUnit reports so far

step() { printf '\n=== %s\n' "$*"; }

# stage NAME COMMAND...: a step that runs no tests; its failure counts as one.
# Its status is the command's, so that what depends on it can be left out.
stage() {
  local name=$1
  shift
  step "$name"
  if ! "$@"; then
    failed=$((failed + 1))
    failures+=("stage: $name")
    return 1
  fi
}

# not_run NAME WHY: a suite left out since what it tests was not built; the
# stage that failed is counted already.
not_run() { step "$1"; echo "not run: $2"; }

# run_ctest NAME CTEST-ARGS...: runs ctest and adds its tests to the counts,
# from the JUnit report it writes.
run_ctest() {
  local name=$1 report t
  shift
  step "$name"
  reports=$((reports + 1))
  report=$tmp/ctest-$reports.xml
  ctest "$@" --output-junit "$report" 2>&1
  if ! ctest_counts "$report"; then
    failed=$((failed + 1))
    failures+=("$name: ctest ran no tests, or left no report")
    return
  fi
  passed=$((passed + ctest_passed))
  failed=$((failed + ${#ctest_failed[@]}))
  for t in "${ctest_failed[@]}"; do failures+=("$name: $t"); done
  if $in_ci; then
    failed=$((failed + ${#ctest_not_run[@]}))
    for t in "${ctest_not_run[@]}"; do failures+=("$name: $t, not run under CI"); done
  else
    skipped=$((skipped + ${#ctest_not_run[@]}))
    for t in "${ctest_not_run[@]}"; do skips+=("$name: $t"); done
  fi
}

# The libFuzzer targets side by side, each one a test. libFuzzer adds new
# inputs to the first corpus folder only: a scratch one, before the tracked
# seeds. A crash input is kept in build/fuzz-crashes/<target>/ and its path
# printed.
run_fuzzers() {
  local work=$tmp/fuzz target name i crash
  local pids=() names=()
  step "Fuzzing (libFuzzer, ${fuzz_seconds}s a target)"
  mkdir -p "$work"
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
}

stage "Test dependencies (Debian packages)" scripts/deps.sh \
  cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine tmux groff-base man-db dpkg-dev \
  lintian python3 procps coreutils musl-tools g++-aarch64-linux-gnu qemu-user musl-dev:arm64

# One tree by its workflow preset, or a chain of them (cmake/chain.cmake).
build_preset() { CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset "$1"; }
build_chain() { CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake -P cmake/chain.cmake "$1"; }

if stage "Release chain: dotfold (musl), Dotfold.exe (windows), then the release tests' tree" build_chain release; then
  run_ctest "Native release tests" --preset release -j"$jobs"
else
  not_run "Native release tests" "the release chain failed"
fi

if stage "Sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)" build_preset asan; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest "Sanitizer tests (all but the Wine suite, which the release tests ran)" --preset asan -j"$jobs" -LE wine
else
  not_run "Sanitizer tests" "the sanitizer build failed"
fi

# The aarch64 executable, cross-built, and its tests under qemu-user; its
# standard output is held against the x86-64 executable's (build/musl) on the
# same lines.
if stage "aarch64 chain: dotfold (aarch64, musl), then the aarch64-tests tree" build_chain aarch64; then
  run_ctest "aarch64 tests under qemu-user" --preset aarch64 -j"$jobs"
else
  not_run "aarch64 tests under qemu-user" "the aarch64 chain failed"
fi

if [ "$fuzz_seconds" != 0 ]; then
  if stage "Fuzzing build" build_preset fuzz; then
    run_fuzzers
  else
    not_run "Fuzzing" "the fuzzing build failed"
  fi
fi

step "Summary"
for s in "${skips[@]}"; do echo "skipped: $s"; done
for f in "${failures[@]}"; do echo "failed: $f"; done
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
