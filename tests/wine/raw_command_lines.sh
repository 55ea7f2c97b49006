#!/usr/bin/env bash
# Dotfold.exe under Wine started with command lines that no argument list
# gives (raw_command_line.exe passes each one byte for byte), outside any
# console: where the program name ends and the arguments begin, as
# GetCommandLineA hands the line over. For every row standard output holds
# exactly the dotted quad and CR LF, or nothing ("-"); the exit code is 0.
#   raw_command_lines.sh <raw_command_line.exe, or empty when it was not built>
source "$(dirname "$0")/wine_common.sh"
launcher=${1-}
built_by_mingw "$launcher" raw_command_line.exe x86_64-w64-mingw32-gcc dotfold_raw_command_line

work=$(fresh_work_folder raw_command_lines)

# The expected standard output, a TAB, the command line.
rows=0
while IFS=$'\t' read -r expected line; do
  rows=$((rows + 1))
  DOTFOLD_RAW_COMMAND_LINE=$line timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$launcher" "$DOTFOLD_WINDOWS_EXE" \
    </dev/null >"$work/$rows.out" 2>"$work/$rows.err"
  check_quiet_run "command line [$line]" "$expected" $? "$work/$rows.out" "$work/$rows.err"
done <<'ROWS'
0.0.0.5	Dotfold.exe 5
0.0.0.5	 5
0.0.0.5	  5
192.168.0.1	 3232235521 /b
-	 Dotfold.exe 3232235521
0.0.0.12	"my x.exe"12
0.0.0.5	Dotfold.exe	5
-	5
-	"Dotfold.exe 5
-	 
ROWS

echo "$rows command lines"
finish
