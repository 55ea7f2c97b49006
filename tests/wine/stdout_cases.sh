#!/usr/bin/env bash
# The shared command-line table (tests/cases/stdout_cases.txt) on Dotfold.exe
# under Wine, outside any console: standard input from /dev/null, standard
# output and standard error redirected to files. For every row standard output
# holds exactly the dotted quad and CR LF, or nothing; standard error stays
# empty (with no console, the console texts go nowhere); the exit code is 0.
#
# Wine builds the Windows command line from the arguments the way the table's
# header joins them: one space between arguments, an argument holding a space
# enclosed in double quotes (the table has no argument with a quote or a
# backslash, where Wine would escape).
source "$(dirname "$0")/wine_common.sh"
table=${1:?usage: stdout_cases.sh <stdout_cases.txt>}
[ -r "$table" ] || die "cannot read $table"

work=$(fresh_work_folder stdout_cases)

rows=0
line_number=0
start=$(date +%s%N)
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  case "$line" in "" | "#"*) continue ;; esac
  IFS=$'\t' read -r -a fields <<<"$line"
  expected=${fields[0]}
  args=("${fields[@]:1}")
  # Only the native dotfold answers these on standard output; Dotfold.exe
  # reads them as it reads every command line, and writes nothing there.
  if [ "$expected" = native ]; then
    expected=-
    args=("${fields[@]:2}")
  fi
  rows=$((rows + 1))

  out=$work/$line_number.out
  err=$work/$line_number.err
  quiet_run "$out" "$err" timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$DOTFOLD_WINDOWS_EXE" "${args[@]}"
  check_quiet_run "table line $line_number (${args[*]:-no arguments})" "$expected" $? "$out" "$err"
done <"$table"

echo "$rows rows in $((($(date +%s%N) - start) / 1000000)) ms"
# A table that lost its rows would pass vacuously.
[ "$rows" -ge 40 ] || fail "only $rows rows read from $table"
finish
