#!/usr/bin/env bash
# scripts/ctest_counts.sh on the JUnit report of a real ctest run over a small
# project whose tests pass, fail, crash, time out, are not found, skip (by
# return code or by output), are disabled or need a fixture that failed, alone
# and with nothing but passes:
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
# timeout, missing, skip, skipout (skip output), disabled, setupfail (a fixture
# that fails) or needs (a test of that fixture), numbered in order. A name with
# a space and XML's special characters shows that names come through whole.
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
      timeout) printf 'add_test(NAME t%s-timeout COMMAND sleep 10)\nset_tests_properties(t%s-timeout PROPERTIES TIMEOUT 1)\n' "$i" "$i" ;;
      skip) printf 'add_test(NAME "t%s skip <&>" COMMAND sh -c "exit 77")\nset_tests_properties("t%s skip <&>" PROPERTIES SKIP_RETURN_CODE 77)\n' "$i" "$i" ;;
      skipout) printf 'add_test(NAME t%s-skipout COMMAND sh -c "echo SKIPPED")\nset_tests_properties(t%s-skipout PROPERTIES SKIP_REGULAR_EXPRESSION SKIPPED)\n' "$i" "$i" ;;
      setupfail) printf 'add_test(NAME t%s-setupfail COMMAND false)\nset_tests_properties(t%s-setupfail PROPERTIES FIXTURES_SETUP fx)\n' "$i" "$i" ;;
      needs) printf 'add_test(NAME t%s-needs COMMAND true)\nset_tests_properties(t%s-needs PROPERTIES FIXTURES_REQUIRED fx)\n' "$i" "$i" ;;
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
# run_ctest LABEL: ctest in the project's build folder, its report in $work/LABEL.xml.
run_ctest() {
  (cd "$work/$1/build" && "$ctest" -j4 --output-junit "$work/$1.xml" >"$work/$1.log" 2>&1)
}

while read -r label tests passed failed not_run; do
  project "$work/$label" ${tests//,/ }
  run_ctest "$label"
  if ctest_counts "$work/$label.xml"; then
    check "$label" "$passed" "$failed" "$not_run"
  else
    fail "$label: the report was not read"; sed 's/^/  | /' "$work/$label.log"
  fi
done <<'ROWS'
all-pass pass,pass,pass 3 0 0
mixed pass,fail,skip,pass,crash,missing,timeout 2 4 1
disabled pass,disabled,pass,fail 2 1 1
skips skip,disabled,skipout,pass 1 0 3
fixture setupfail,needs,pass 1 1 1
ROWS

# The lists name the tests, with the reason, so that the closing lines can.
project "$work/names" pass fail skip missing
run_ctest names
ctest_counts "$work/names.xml"
case "${ctest_failed[*]}" in *t2-fail*) ;; *) fail "the failed list does not name t2-fail: ${ctest_failed[*]}" ;; esac
case "${ctest_failed[*]}" in *"t4-missing (Unable to find executable"*) ;;
  *) fail "the failed list does not name t4-missing with its reason: ${ctest_failed[*]}" ;; esac
[ "${ctest_not_run[*]}" = "t3 skip <&> (SKIP_RETURN_CODE=77)" ] ||
  fail "the not-run list is [${ctest_not_run[*]}], not [t3 skip <&> (SKIP_RETURN_CODE=77)]"

# A run of no tests, and a run that wrote no report, are not clean runs.
project "$work/empty"
run_ctest empty
ctest_counts "$work/empty.xml" && fail "a run of no tests gave counts ($ctest_passed passed)"
ctest_counts "$work/no-such-report.xml" && fail "a missing report gave counts ($ctest_passed passed)"
printf '<testsuite><testcase name="cut' >"$work/cut.xml"
ctest_counts "$work/cut.xml" && fail "a report cut short gave counts ($ctest_passed passed)"

[ "$failures" -eq 0 ] || exit 1
echo "ctest counts: all rows agree"
