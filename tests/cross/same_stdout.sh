#!/usr/bin/env bash
# The cross-built dotfold against the x86-64 one, on the same command lines:
#   same_stdout.sh <x86-64 dotfold> <runner of the cross-built dotfold>
# Both must write the same bytes to standard output and end with the same exit
# code for every argument: numbers at the edges of the extended range, fractions
# that tie, long mantissas with exponents that reach the addresses, radix forms.
# Exits 77 (skipped) when the x86-64 executable is missing.
set -euo pipefail
reference=$1
cross=$2
[ -x "$reference" ] || { echo "SKIPPED: no x86-64 dotfold at $reference"; exit 77; }
exec </dev/null

arguments=(
  3232235521 9223372036854775807 9223372036854775808 -9223372036854775808 -9223372036854775809
  4294967295.5 4294967296.5 0.5 -0.5 1.5 2.5 0.49999999999999999997 0.50000000000000000001
  1E4931 9.9E4931 1E4932 1E-4931 1E-4932 1E-4950 1E-4951 1E-4952 1E18 1E19 999999999999999999E1
  123456789012345678E-8 3.2322355215E9 18446744073709551615 18446744073709551616
  '&HFFFFFFFFFFFFFFFF' '&HFFFFFFFF' '&H80000000' '&HFFFF?' '&O1777777777777777777777' '&B101'
)
RANDOM=4933
for _ in $(seq 100); do
  mantissa=$(( (RANDOM << 30) | (RANDOM << 15) | RANDOM ))
  arguments+=("${mantissa}$((RANDOM % 1000000))E-$((RANDOM % 12))")
  arguments+=("$((RANDOM % 100)).${mantissa}E$((RANDOM % 10))")
  arguments+=("-${mantissa}.5E-$((RANDOM % 3))")
done

run() {
  local status=0
  "$@" >"$work/out" 2>/dev/null || status=$?
  printf '%s\n' "$status"
  od -An -c "$work/out"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
addresses=0
for argument in "${arguments[@]}"; do
  want=$(run "$reference" /b "$argument")
  [ -s "$work/out" ] && addresses=$((addresses + 1))
  got=$(run "$cross" /b "$argument")
  if [ "$want" != "$got" ]; then
    echo "FAIL: dotfold /b $argument: x86-64 [$want], cross build [$got]"
    failures=$((failures + 1))
  fi
done
echo "${#arguments[@]} command lines ($addresses of them addresses), $failures different"
[ "$failures" = 0 ]
