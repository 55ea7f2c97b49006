# Sourced by scripts/test.sh: reading ctest's own JUnit report
# (`ctest --output-junit FILE`).
#
# ctest_counts REPORT sets
#   ctest_passed    how many tests ran and passed
#   ctest_failed    the tests that failed (failed, crashed, timed out) or could
#                   not start (their program is missing), one element each:
#                   the name, then the reason in brackets where ctest gives one
#   ctest_not_run   the tests that were skipped (a skip return code or skip
#                   output), disabled, or not run since a fixture they need
#                   failed, each with the reason
# and returns 1 when there is no report, it cannot be read, or it lists no
# test at all (ctest ran nothing).
#
# A test's status in the report is run, fail, notrun or disabled; a notrun one
# carries ctest's reason, which tells a skip from a program that was not there.
ctest_counts() {
  local report=$1 kind name lines
  ctest_passed=0
  ctest_failed=()
  ctest_not_run=()
  [ -s "$report" ] || return 1
  lines=$(python3 - "$report" <<'PY'
import sys
import xml.etree.ElementTree as ET

try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ET.ParseError) as error:
    sys.exit("%s: %s" % (sys.argv[1], error))
count = 0
for case in cases:
    count += 1
    name, status = case.get("name", "?"), case.get("status", "")
    skipped = case.find("skipped")
    reason = skipped.get("message", "") if skipped is not None else ""
    if status == "run":
        print("passed\t" + name)
    elif status == "disabled":
        print("not_run\t%s (disabled)" % name)
    elif status == "notrun" and (reason.startswith("SKIP_") or reason == "Fixture dependency failed"):
        print("not_run\t%s (%s)" % (name, reason))
    elif status == "notrun":
        print("failed\t%s (%s)" % (name, reason or "not run"))
    else:
        print("failed\t" + name)
if count == 0:
    sys.exit(1)
PY
  ) || return 1
  while IFS=$'\t' read -r kind name; do
    case $kind in
      passed) ctest_passed=$((ctest_passed + 1)) ;;
      failed) ctest_failed+=("$name") ;;
      not_run) ctest_not_run+=("$name") ;;
    esac
  done <<<"$lines"
}
