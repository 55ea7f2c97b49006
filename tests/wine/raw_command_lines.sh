#!/usr/bin/env bash
# Dotfold.exe under Wine started with command lines that no argument list
# gives (raw_command_line.exe passes each one byte for byte), outside any
# console: where the program name ends and the arguments begin, as
# GetCommandLineA hands the line over, and long lines: tails of 15 to 32000
# bytes, around the sixteen-byte blocks that Dotfold.exe scans them in (a
# help marker at the end of a long tail or across a block's end, long runs
# of spaces, a long program name, a long number). For every row standard
# output holds exactly the dotted quad and CR LF, or nothing ("-"); the exit
# code is 0.
#   raw_command_lines.sh <raw_command_line.exe, or empty when it was not built>
source "$(dirname "$0")/wine_common.sh"
launcher=${1-}
built_by_mingw "$launcher" raw_command_line.exe x86_64-w64-mingw32-gcc dotfold_raw_command_line

work=$(fresh_work_folder raw_command_lines)

# fill N: N bytes of one argument holding "/" and "-" but no help marker
# and no space.
fill() {
  local pattern='a/-b-/c' out=''
  while [ "${#out}" -lt "$1" ]; do out+=$pattern; done
  printf '%s' "${out:0:$1}"
}

# The long lines, each as "expected<TAB>command line". The tail is what
# follows "Dotfold.exe "; its length in bytes is the number in the loop.
long_rows() {
  local n k tail
  for n in 15 16 17 31 32 33 63 64 65 127 128 129 255 256 257 1000 4096 32000; do
    # The address, then one ignored argument: no marker in n bytes.
    printf '192.168.0.1\tDotfold.exe 3232235521 %s\n' "$(fill $((n - 11)))"
    # A help marker as the tail's last two bytes, and a "/" as its last byte.
    printf -- '-\tDotfold.exe 3232235521 %s-h\n' "$(fill $((n - 13)))"
    printf '0.0.0.5\tDotfold.exe 5 %s/\n' "$(fill $((n - 3)))"
    # A run of spaces before the address; the number after a run of zeros.
    printf '192.168.0.1\tDotfold.exe /b%*s3232235521\n' $((n - 12)) ''
    printf '192.168.0.1\tDotfold.exe %s3232235521\n' "$(printf '%0*d' $((n - 10)) 0)"
    # The banner option quoted, with spaces and quotes' worth of bytes, then
    # the address: a quote that ended early would make the rest the address.
    printf '0.0.0.7\tDotfold.exe "/b%s" 7\n' "$(fill $((n - 6)) | tr c ' ')"
    # A program name of n bytes, unquoted and quoted with spaces.
    printf '0.0.0.9\t%s 9\n' "$(fill "$n")"
    printf '0.0.0.9\t"%s"9\n' "$(fill "$n" | tr c ' ')"
  done
  # The marker's two bytes on either side of the end of a block of 16, 32,
  # 64 and 256 bytes, counted from the tail's start or from the line's.
  for k in 16 32 64 256; do
    tail="3232235521 $(fill 400)"
    printf -- '-\tDotfold.exe %s\n' "${tail:0:k-1}/?${tail:k+1}"
    tail="Dotfold.exe 3232235521 $(fill 400)"
    printf -- '-\t%s\n' "${tail:0:k-1}-H${tail:k+1}"
  done
}

# The expected standard output, a TAB, the command line.
rows=0
while IFS=$'\t' read -r expected line; do
  rows=$((rows + 1))
  DOTFOLD_RAW_COMMAND_LINE=$line quiet_run "$work/$rows.out" "$work/$rows.err" \
    timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$launcher" "$DOTFOLD_WINDOWS_EXE"
  status=$?
  label="command line [$line]"
  [ "${#line}" -gt 80 ] && label="command line of ${#line} bytes [${line:0:40}...${line: -20}]"
  check_quiet_run "$label" "$expected" "$status" "$work/$rows.out" "$work/$rows.err"
done < <(
  cat <<'ROWS'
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
  long_rows
)

echo "$rows command lines"
[ "$rows" -ge 150 ] || fail "only $rows command lines were made"
finish
