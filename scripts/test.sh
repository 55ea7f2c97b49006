#!/usr/bin/env bash
# Installs what the tests need (Debian packages), builds the Windows, native,
# sanitizer and fuzzing builds, and runs every suite:
#   scripts/test.sh
# FUZZ_SECONDS sets how long each fuzz target runs (default 60; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

scripts/deps.sh cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine tmux hyperfine groff-base man-db dpkg-dev python3 \
  procps coreutils musl-tools
# The aarch64 cross build and qemu-user, which runs its tests here.
scripts/deps.sh g++-aarch64-linux-gnu qemu-user

step() { printf '\n=== %s\n' "$*"; }

# ctest with its summary counted into the closing line.
passed=0
failed_tests=0
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
run_ctest() {
  local status=0
  ctest "$@" 2>&1 | tee "$summary" || status=$?
  local line total bad
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$summary" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed_tests=$((failed_tests + ${bad:-0}))
  return "$status"
}

step "Windows build (mingw-w64)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$jobs"
windows_exe=$root/build/windows/Dotfold.exe

step "Native release build and tests"
cmake --preset release -DBUILD_TESTING=ON -DDOTFOLD_WINDOWS_EXE="$windows_exe" >/dev/null
cmake --build --preset release -j"$jobs"
run_ctest --preset release -j"$jobs"

step "Sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and tests"
cmake --preset asan -DDOTFOLD_WINDOWS_EXE="$windows_exe" >/dev/null
cmake --build --preset asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest --preset asan -j"$jobs"

step "aarch64 cross build (static) and its tests under qemu-user"
cmake --preset aarch64 -DDOTFOLD_REFERENCE_EXE="$root/build/release/dotfold" >/dev/null
cmake --build --preset aarch64 -j"$jobs"
run_ctest --preset aarch64 -j"$jobs"

if [ "$fuzz_seconds" != 0 ]; then
  step "Fuzzing (libFuzzer, ${fuzz_seconds}s a target)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j"$jobs"
  work=$(mktemp -d)
  trap 'rm -rf "$work" "$summary"' EXIT
  pids=()
  names=()
  for target in build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$target" _fuzz)
    mkdir -p "$work/$name"
    cp -r "fuzz/corpus/$name/." "$work/$name/" 2>/dev/null || true
    # Run the targets side by side; a crash is kept as crash-* in the work folder.
    (cd "$work" && "$root/$target" -max_total_time="$fuzz_seconds" -max_len=32768 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=0 "$work/$name" >"$work/$name.log" 2>&1) &
    pids+=($!)
    names+=("$name")
  done
  failed=0
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz ${names[$i]}: $(grep -E '^Done|#[0-9]+.*DONE' "$work/${names[$i]}.log" | tail -n 1)"
    else
      echo "fuzz ${names[$i]}: FAILED"; tail -n 40 "$work/${names[$i]}.log"; failed=1
    fi
  done
  [ "$failed" = 0 ] || { echo "a fuzz target found a fault"; exit 1; }
fi

step "All suites passed"
echo "tests: $passed passed, $failed_tests failed"
