#!/usr/bin/env bash
# Installs what the tests need (Debian packages), builds the Windows, native,
# sanitizer and fuzzing builds, and runs every suite:
#   scripts/test.sh
# FUZZ_SECONDS sets how long each fuzz target runs (default 60; 0 skips fuzzing,
# which the summary counts and names as one skip, like every stage that a
# switch leaves out); JOBS the
# parallel build and test jobs, and the most fuzz targets run at once (default:
# the number of processors).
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

# left_out NAME SWITCH: a stage left out by an environment switch; it counts
# as skipped (under CI too: it was asked for) and the summary names it.
left_out() {
  step "$1"
  echo "left out ($2)"
  skipped=$((skipped + 1))
  skips+=("$1 (left out: $2)")
}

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

# The libFuzzer targets, each one a test, at most $jobs of them at a time.
# libFuzzer adds new inputs to the first corpus folder only: a scratch one,
# before the tracked seeds. A crash input is kept in
# build/fuzz-crashes/<target>/ and its path printed.
run_fuzzers() {
  local work=$tmp/fuzz target name pid crash
  local -A names=()  # the running fuzzers' names, by process id
  step "Fuzzing (libFuzzer, ${fuzz_seconds}s a target, at most $jobs at a time)"
  mkdir -p "$work"
  # fuzz_result: waits for one fuzzer to end and counts it.
  fuzz_result() {
    local status=0
    wait -n -p pid "${!names[@]}" || status=$?
    name=${names[$pid]}
    unset "names[$pid]"
    if [ "$status" -eq 0 ]; then
      echo "fuzz $name: $(grep -E '^Done|#[0-9]+.*DONE' "$work/$name.log" | tail -n 1)"
      passed=$((passed + 1))
    else
      echo "fuzz $name: FAILED (exit $status)"
      tail -n 40 "$work/$name.log"
      crash=$(sed -nE 's/.*Test unit written to (.*)$/\1/p' "$work/$name.log" | tail -n 1)
      failed=$((failed + 1))
      failures+=("fuzz $name: ${crash:+the input is kept in }${crash:-no input was written; its log is above}")
    fi
  }
  local targets=0
  for target in build/fuzz/fuzz/*_fuzz; do
    [ -x "$target" ] || continue  # the pattern itself, when the build made none
    targets=$((targets + 1))
    while [ ${#names[@]} -ge "$jobs" ]; do fuzz_result; done
    name=$(basename "$target" _fuzz)
    mkdir -p "$work/$name" "$root/build/fuzz-crashes/$name"
    "$root/$target" -max_total_time="$fuzz_seconds" -max_len=32768 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 -artifact_prefix="$root/build/fuzz-crashes/$name/" "$work/$name" "fuzz/corpus/$name" \
      >"$work/$name.log" 2>&1 &
    names[$!]=$name
  done
  while [ ${#names[@]} -gt 0 ]; do fuzz_result; done
  if [ "$targets" -eq 0 ]; then
    failed=$((failed + 1))
    failures+=("fuzz: no targets were built")
  fi
}

# --- The Debian packages the tests need ---
# libclang-rt-dev is the clang run time (sanitizers, libFuzzer) of Debian's
# default clang, whatever its version; git reads the last commit's time in a
# checkout; devscripts brings hardening-check and locales the locale sources
# that the reproducibility test builds two locales from.
test_packages=(cmake make g++ clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine tmux groff-base man-db dpkg-dev
  lintian devscripts locales python3 procps coreutils musl-tools g++-aarch64-linux-gnu qemu-user musl-dev:arm64)
[ -e .git ] && test_packages+=(git)
if ! stage "Test dependencies (Debian packages)" scripts/deps.sh "${test_packages[@]}"; then
  # Nothing below can run without them (deps.sh said what to install).
  step "Summary"
  echo "failed: the Debian packages the tests need are not installed"
  echo "$passed passed, $failed failed, $skipped skipped"
  exit 1
fi
# --- end of the package list ---

# One tree by its workflow preset, or a chain of them (cmake/chain.cmake).
build_preset() { CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --workflow --preset "$1"; }
build_chain() { CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake -P cmake/chain.cmake "$1"; }

if stage "Release chain: dotfold (musl), Dotfold.exe (windows), then the release tests' tree" build_chain release; then
  run_ctest "Native release tests" --preset release -j"$jobs"
else
  not_run "Native release tests" "the release chain failed"
fi

if [ "${DOTFOLD_ASAN:-1}" = 0 ]; then
  left_out "Sanitizer build and tests" DOTFOLD_ASAN=0
elif stage "Sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)" build_preset asan; then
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
else
  left_out "Fuzzing: no fuzz target ran" FUZZ_SECONDS=0
fi

# --- The README's two commands in fresh Debian roots (scripts/fresh.sh) ---
# Each suite's root gets the committed tree and runs scripts/run.sh and this
# script (without the sanitizer and fuzzing stages, which ran here); its tests
# count here through the closing line of the test.sh inside, each failure
# named. A run inside a root (DOTFOLD_FRESH_ROOT) makes no roots itself;
# DOTFOLD_FRESH=0 leaves them out, and the summary names them as skipped.
fresh_suites=(${DOTFOLD_FRESH_SUITES:-bookworm trixie})
run_fresh() {
  local suite=$1 name="Fresh $1 root (scripts/fresh.sh $1)" log=$tmp/fresh-$1.log closing n_passed n_failed n_skipped line
  step "$name"
  scripts/fresh.sh "$suite" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  closing=$(tail -n 1 "$log")
  if [[ $closing =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed,\ ([0-9]+)\ skipped$ ]]; then
    n_passed=${BASH_REMATCH[1]} n_failed=${BASH_REMATCH[2]} n_skipped=${BASH_REMATCH[3]}
    passed=$((passed + n_passed))
    failed=$((failed + n_failed))
    skipped=$((skipped + n_skipped))
    # The names of what failed or was left out inside, from its summary.
    while IFS= read -r line; do
      case $line in
        "failed: "*) failures+=("$suite root: ${line#failed: }") ;;
        "skipped: "*) skips+=("$suite root: ${line#skipped: }") ;;
      esac
    done < <(sed -n '/^=== Summary$/,$p' "$log")
    grep -q "^$suite root: FAILED: " "$log" && { failed=$((failed + 1)); failures+=("$suite root: $(sed -n "s/^$suite root: FAILED: //p" "$log" | head -n 1)"); }
    if [ "$status" -ne 0 ] && [ "$n_failed" -eq 0 ] && ! grep -q "^$suite root: FAILED: " "$log"; then
      failed=$((failed + 1))
      failures+=("stage: $name exited $status")
    fi
  else
    failed=$((failed + 1))
    failures+=("stage: $name: no closing line from the test.sh inside (exit $status)")
  fi
}
if [ -n "${DOTFOLD_FRESH_ROOT:-}" ]; then
  step "Fresh Debian roots"
  echo "not here: this run is itself inside the fresh $DOTFOLD_FRESH_ROOT root"
elif [ "${DOTFOLD_FRESH:-1}" = 0 ]; then
  for suite in "${fresh_suites[@]}"; do left_out "Fresh $suite root (scripts/fresh.sh $suite)" DOTFOLD_FRESH=0; done
elif [ "$(id -u)" -ne 0 ]; then
  for suite in "${fresh_suites[@]}"; do
    step "Fresh $suite root (scripts/fresh.sh $suite)"
    echo "not run: it needs root (mmdebstrap, mounts); DOTFOLD_FRESH=0 leaves it out"
    failed=$((failed + 1))
    failures+=("stage: Fresh $suite root: not run, since this is not root")
  done
else
  for suite in "${fresh_suites[@]}"; do run_fresh "$suite"; done
fi
# --- end of the fresh roots ---

step "Summary"
for s in "${skips[@]}"; do echo "skipped: $s"; done
for f in "${failures[@]}"; do echo "failed: $f"; done
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
