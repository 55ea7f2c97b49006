# Sourced by scripts/test.sh: reading what a ctest run printed.
#
# ctest_counts LOG sets
#   ctest_passed    how many tests ran and passed
#   ctest_failed    the failed tests (failed, crashed, timed out, not found),
#                   one element each as ctest lists them
#   ctest_not_run   the skipped and the disabled tests, as ctest lists them
# and returns 1 when the log has no summary line (ctest ran no tests).
#
# ctest's summary "N% tests passed, F tests failed out of T" counts a skipped
# test as passed and leaves a disabled one out of T altogether; the lists under
# "The following tests did not run:" and "The following tests FAILED:" tell
# them apart.
ctest_counts() {
  local log=$1 total t disabled=0
  ctest_passed=0
  ctest_failed=()
  ctest_not_run=()
  total=$(sed -nE 's/^[0-9]+% tests passed, [0-9]+ tests? failed out of ([0-9]+)$/\1/p' "$log" | tail -n 1)
  [ -n "$total" ] || return 1
  mapfile -t ctest_failed < <(ctest_list 'The following tests FAILED:' "$log")
  mapfile -t ctest_not_run < <(ctest_list 'The following tests did not run:' "$log")
  for t in "${ctest_not_run[@]}"; do
    case $t in *"(Disabled)") disabled=$((disabled + 1)) ;; esac
  done
  ctest_passed=$((total - ${#ctest_failed[@]} - (${#ctest_not_run[@]} - disabled)))
}

# ctest_list HEADING LOG: the tab-indented lines under HEADING.
ctest_list() {
  awk -v heading="$1" '$0 == heading {on = 1; next} on && /^\t/ {sub(/^\t */, ""); print; next} {on = 0}' "$2"
}
