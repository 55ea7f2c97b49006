#!/usr/bin/env bash
# scripts/ctest_counts.sh on the output of a real ctest run over a small
# project whose tests pass, fail, crash, are not found, skip and are disabled,
# alone and with nothing but passes:
#   ctest_counts_test.sh <cmake> <ctest> <scripts/ctest_counts.sh>
set -uo pipefail
exec </dev/null
cmake=${1:?usage: ctest_counts_test.sh <cmake> <ctest> <ctest_counts.sh>}
ctest=${2:?}
source "${3:?}"

work=$(mktemp -d "${TMPDIR:-/tmp}/dotfold-ctest-counts.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# project FOLDER TEST...: a project with one test per word: pass, fail, crash,
# missing, skip or disabled, numbered in order.
project() {
  local dir=$1 i=0 kind
  shift
  mkdir -p "$dir"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(counts NONE)\nenable_testing()\n' >"$dir/CMakeLists.txt"
  for kind in "$@"; do
    i=$((i + 1))
    case $kind in
      pass) echo "add_test(NAME t$i-pass COMMAND true)" ;;
      fail) echo "add_test(NAME t$i-fail COMMAND false)" ;;
      crash) echo "add_test(NAME t$i-crash COMMAND sh -c \"kill -SEGV \\\$\\\$\")" ;;
      missing) echo "add_test(NAME t$i-missing COMMAND $work/no-such-program)" ;;
      skip) printf 'add_test(NAME t%s-skip COMMAND sh -c "exit 77")\nset_tests_properties(t%s-skip PROPERTIES SKIP_RETURN_CODE 77)\n' "$i" "$i" ;;
      disabled) printf 'add_test(NAME t%s-disabled COMMAND true)\nset_tests_properties(t%s-disabled PROPERTIES DISABLED TRUE)\n' "$i" "$i" ;;
    esac >>"$dir/CMakeLists.txt"
  done
  "$cmake" -S "$dir" -B "$dir/build" >/dev/null || fail "cannot configure $dir"
}

# check LABEL PASSED FAILED NOT-RUN: the counts of the last ctest_counts.
check() {
  [ "$ctest_passed" = "$2" ] || fail "$1: $ctest_passed passed, expected $2"
  [ "${#ctest_failed[@]}" = "$3" ] || fail "$1: ${#ctest_failed[@]} failed (${ctest_failed[*]}), expected $3"
  [ "${#ctest_not_run[@]}" = "$4" ] || fail "$1: ${#ctest_not_run[@]} not run (${ctest_not_run[*]}), expected $4"
}

# label, then the tests, then the passed, failed and not-run counts expected
while read -r label tests passed failed not_run; do
  project "$work/$label" ${tests//,/ }
  (cd "$work/$label/build" && "$ctest" -j4 >"$work/$label.log" 2>&1)
  if ctest_counts "$work/$label.log"; then
    check "$label" "$passed" "$failed" "$not_run"
  else
    fail "$label: no summary line found"; sed 's/^/  | /' "$work/$label.log"
  fi
done <<'ROWS'
all-pass pass,pass,pass 3 0 0
mixed pass,fail,skip,pass,crash,missing 2 3 1
disabled pass,disabled,pass,fail 2 1 1
skip-and-disabled skip,disabled,pass 1 0 2
ROWS

# The failed list names the tests, so that the closing lines can.
project "$work/names" pass fail
(cd "$work/names/build" && "$ctest" >"$work/names.log" 2>&1)
ctest_counts "$work/names.log"
case "${ctest_failed[*]}" in *t2-fail*) ;; *) fail "the failed list does not name t2-fail: ${ctest_failed[*]}" ;; esac

# A log with no summary (ctest found no tests) is not a clean run.
project "$work/empty"
(cd "$work/empty/build" && "$ctest" >"$work/empty.log" 2>&1)
ctest_counts "$work/empty.log" && fail "a run of no tests gave counts ($ctest_passed passed)"

[ "$failures" -eq 0 ] || exit 1
echo "ctest counts: all rows agree"
