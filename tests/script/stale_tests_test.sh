#!/usr/bin/env bash
# A build tree configured with tests, then again without, runs no test: the
# test files of the first configure would run the old test programs (and
# pass, whatever the sources say now).
#   stale_tests_test.sh <cmake> <ctest> <source dir>
set -uo pipefail
exec </dev/null
cmake=${1:?usage: stale_tests_test.sh <cmake> <ctest> <source dir>}
ctest=${2:?}
source_dir=${3:?}

work=$(mktemp -d "${TMPDIR:-/tmp}/dotfold-stale-tests.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# configure ON|OFF: the project in $tree, with or without tests. The table
# check (convert_power_table) needs nothing built, so it can run at once.
configure() {
  "$cmake" -S "$source_dir" -B "$tree" -DBUILD_TESTING="$1" -DDOTFOLD_STATIC=OFF \
    -DDOTFOLD_DPKG_BUILDFLAGS=OFF >"$work/configure-$1.log" 2>&1 ||
    { cat "$work/configure-$1.log"; fail "the configure with BUILD_TESTING=$1 failed"; exit 1; }
}

configure ON
"$ctest" --test-dir "$tree" -R '^convert_power_table$' --no-tests=error >"$work/with.log" 2>&1 ||
  { cat "$work/with.log"; fail "with tests, convert_power_table did not run and pass"; }
grep -q '1 tests passed\|tests passed, 0 tests failed out of 1$' "$work/with.log" ||
  { cat "$work/with.log"; fail "with tests, ctest ran not exactly the one table check"; }

configure OFF
if "$ctest" --test-dir "$tree" -R '^convert_power_table$' --no-tests=error >"$work/without.log" 2>&1; then
  cat "$work/without.log"
  fail "without tests, ctest still ran a test of the earlier configure"
fi
grep -q 'No tests were found' "$work/without.log" ||
  { cat "$work/without.log"; fail "without tests, ctest did not say that it found no test"; }
leftover=$(find "$tree" -name CTestTestfile.cmake)
[ -z "$leftover" ] || fail "the configure without tests left test files: $leftover"

[ "$failures" -eq 0 ] && echo "a tree reconfigured without tests runs none"
[ "$failures" -eq 0 ]
