#!/usr/bin/env bash
# The stack protector of Dotfold.exe under Wine, on stack_smash.exe: a test
# program built with the same stack_guard.cc and protector flag, whose main
# seeds the guard as Dotfold.exe's does.
#   - the guard is seeded: three runs see three different guards, none 0, each
#     with a zero lowest byte (a guard left unseeded is the same in every run);
#   - an array overrun ends the process with the fail-fast: Wine raises the
#     non-continuable STATUS_STACK_BUFFER_OVERRUN (c0000409) that int 0x29
#     stands for, and the exit code is that status; nothing of the process runs
#     after the overrun: no exception handler, unhandled exception filter or
#     exit routine, and the overrunning function does not return;
#   - the same run without an overrun shows that each of those would be seen.
#   stack_guard.sh <stack_smash.exe, or empty when it was not built>
source "$(dirname "$0")/wine_common.sh"
program=${1-}
built_by_mingw "$program" stack_smash.exe x86_64-w64-mingw32-g++ dotfold_stack_smash

work=$(fresh_work_folder stack_guard)

# expect_output LABEL FILE LINE...: FILE holds exactly the LINEs, each with CR LF.
expect_output() {
  local label=$1 file=$2
  shift 2
  printf '%s\r\n' "$@" >"$file.want"
  if ! cmp -s "$file.want" "$file"; then
    fail "$label: standard output differs"
    echo "  expected:$(show_bytes "$file.want")"
    echo "  actual:  $(show_bytes "$file")"
  fi
}

# The guard of three runs.
guards=()
for run in 1 2 3; do
  quiet_run "$work/guard$run.out" "$work/guard$run.err" timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$program" guard
  status=$?
  [ "$status" -eq 0 ] || fail "guard, run $run: exit code $status, expected 0"
  line=$(tr -d '\r' <"$work/guard$run.out")
  if [[ $line =~ ^guard\ ([0-9a-f]{16})$ ]]; then
    guard=${BASH_REMATCH[1]}
    echo "run $run: guard $guard"
    [ "$guard" != 0000000000000000 ] || fail "guard, run $run: the guard is 0"
    [ "${guard:14}" = 00 ] || fail "guard, run $run: the guard $guard has no zero lowest byte"
    guards+=("$guard")
  else
    fail "guard, run $run: no guard line: $(show_bytes "$work/guard$run.out")"
  fi
done
[ ${#guards[@]} -eq 3 ] && [ "$(printf '%s\n' "${guards[@]}" | sort -u | wc -l)" -eq 3 ] ||
  fail "the three runs did not see three different guards: ${guards[*]}"

# run_smash NAME LENGTH: stack_smash.exe writes LENGTH bytes into its array of
# 16, in a child that the program waits for; Wine reports its exceptions.
run_smash() {
  WINEDEBUG=-all,err+seh timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$program" run smash "$2" \
    </dev/null >"$work/$1.out" 2>"$work/$1.err"
  status=$?
  [ "$status" -eq 0 ] || fail "$1: the launching run ended with exit code $status"
}

run_smash fits 16
expect_output "16 bytes" "$work/fits.out" smashing "returned from the overrun" "exit routine ran" "exit code 00000000"
! grep -q 'Unhandled exception' "$work/fits.err" ||
  fail "16 bytes: an exception was raised: $(head -c 300 "$work/fits.err")"

run_smash overrun 64
expect_output "64 bytes" "$work/overrun.out" smashing "exit code c0000409"
grep -q 'Unhandled exception code c0000409 flags 1 ' "$work/overrun.err" ||
  fail "64 bytes: Wine raised no non-continuable c0000409 (the fail-fast); standard error: $(head -c 300 "$work/overrun.err")"

finish
