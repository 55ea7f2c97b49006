#!/usr/bin/env bash
# Dotfold.exe under Wine in a terminal: a detached tmux session of a fixed size
# runs the tool once in a fresh pane, and the pane's screen is read back with
# capture-pane and compared row by row, from the top, with what the tool must
# show. The line after the tool's output is the exit code, printed by the pane.
#
# Wine gives a program started from a terminal its own console (conhost in
# its Unix mode), which draws the screen buffer onto that terminal: the cells
# that WriteConsoleOutputA writes show at the cursor of the terminal, and what
# the program writes to standard output lands where the console cursor was left.
#
#   console_screen.sh CASE      CASE is one of the names in the table below
source "$(dirname "$0")/wine_common.sh"
name=${1:?usage: console_screen.sh CASE}

# Per case: the window size, the tool's arguments, where standard output and
# standard error go ("tty" or "file"), the screen rows above the exit-code line,
# and what the standard output file must hold (when stdout is a file).
width=100 height=30 stdout=tty stderr=tty file_want=
expect=()
case "$name" in
  summary)             args=() expect=("${SUMMARY_LINES[@]}") ;;
  address)             args=(3232235521) expect=("${SUMMARY_LINES[@]}" 192.168.0.1) ;;
  address_no_banner)   args=(3232235521 /b) expect=(192.168.0.1) ;;
  usage)               args=(/?) expect=("$BANNER" "${USAGE_LINES[@]}") ;;
  usage_with_address)  args=(/b 3232235521 x-Hy) expect=("$BANNER" "${USAGE_LINES[@]}") ;;
  invalid)             args=(abc) expect=("${SUMMARY_LINES[@]}" "$INVALID_LINE") ;;
  invalid_no_banner)   args=(abc /b) expect=("$INVALID_LINE") ;;
  # Standard output a file, standard error still the console: the console texts
  # go to the screen through standard error, the file gets the address alone.
  stdout_file)         args=(3232235521) stdout=file file_want=$'192.168.0.1\r\n'
                       expect=("${SUMMARY_LINES[@]}") ;;
  stdout_file_usage)   args=(/?) stdout=file file_want= expect=("$BANNER" "${USAGE_LINES[@]}") ;;
  stdout_file_invalid) args=(abc) stdout=file file_want= expect=("${SUMMARY_LINES[@]}" "$INVALID_LINE") ;;
  # Both redirected while a console exists (standard input is the terminal):
  # the texts show nowhere, not on the screen and not in either file.
  both_files)          args=(3232235521) stdout=file stderr=file file_want=$'192.168.0.1\r\n' expect=() ;;
  # Six rows for eight lines: the tool scrolls the whole buffer up at the bottom
  # row, so the last four usage lines and the exit code fill the window.
  short_window)        height=6 args=(/?) expect=("${USAGE_LINES[@]:3}") ;;
  # Forty columns: a line longer than a row goes on at column 0 of the next row,
  # cut at the width without regard to words.
  narrow_window)       width=40 height=20 args=(/?) expect=() ;;
  # As wide as the version line: it fills its row exactly, and the line
  # break after it skips one row.
  exact_width)         width=${#VERSION_LINE} height=20 args=() expect=() ;;
  *) die "unknown case '$name'" ;;
esac

# The rows a list of lines takes in a window `width` columns wide: each line cut
# into pieces of `width` cells; a line that ends exactly at the last column moves
# the cursor to the next row, and the line break then skips one more row.
wrap_rows() {
  local line
  for line in "$@"; do
    while [ "${#line}" -gt "$width" ]; do
      printf '%s\n' "${line:0:$width}"
      line=${line:$width}
    done
    printf '%s\n' "$line"
    [ "${#line}" -eq "$width" ] && printf '\n'
  done
}
[ "$name" = narrow_window ] && mapfile -t expect < <(wrap_rows "$BANNER" "${USAGE_LINES[@]}")
[ "$name" = exact_width ] && mapfile -t expect < <(wrap_rows "${SUMMARY_LINES[@]}")

work=$DOTFOLD_WINE_WORK/screen_$name
rm -rf "$work"
mkdir -p "$work"
tmux_start_server

# The pane's script. `timeout --foreground` keeps Wine in the terminal's
# foreground process group, as a program started from a shell prompt is: its
# console reads the terminal, and in a background group that read would stop it.
{
  echo 'cd "$1" || exit 1'
  printf 'timeout --foreground %q %q %q' "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$DOTFOLD_WINDOWS_EXE"
  [ "${#args[@]}" -gt 0 ] && printf ' %q' "${args[@]}"
  [ "$stdout" = file ] && printf ' >stdout.txt'
  [ "$stderr" = file ] && printf ' 2>stderr.txt'
  printf '\necho "@@exit $?"\nexec sleep 120\n'
} >"$work/pane.sh"

tmux_session "$name" "$width" "$height" "$work/pane.sh" "$work"
tmux_wait "$name" '^@@exit ' "$((WINE_TIMEOUT + 10))" || {
  tmux_screen "$name"
  die "the pane never printed the exit code"
}
screen=$(tmux_screen "$name")
printf '%s\n' "$screen" >"$work/screen.txt"

# The rows from the top down to the exit-code line, which must say 0.
mapfile -t rows <<<"$screen"
while [ "${#rows[@]}" -gt 0 ] && [ -z "${rows[-1]}" ]; do unset 'rows[-1]'; done
if [ "${#rows[@]}" -eq 0 ] || [ "${rows[-1]}" != "@@exit 0" ]; then
  fail "the last row is '${rows[-1]:-}', expected '@@exit 0'"
else
  unset 'rows[-1]'
fi

got=$(printf '%s\n' "${rows[@]}")
# capture-pane drops the blanks at the end of a row.
want=$(printf '%s\n' "${expect[@]}" | sed 's/ *$//')
if [ "$got" != "$want" ]; then
  fail "the screen differs from the expected rows (${width}x$height, arguments: ${args[*]:-none})"
  diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | sed 's/^/  /'
  echo "  whole screen:"
  sed 's/^/  |/' "$work/screen.txt"
fi

if [ "$stdout" = file ]; then
  printf '%s' "$file_want" >"$work/stdout.want"
  cmp -s "$work/stdout.want" "$work/stdout.txt" || {
    fail "standard output file differs"
    echo "  expected:$(show_bytes "$work/stdout.want")"
    echo "  actual:  $(show_bytes "$work/stdout.txt")"
  }
fi
if [ "$stderr" = file ]; then
  [ -s "$work/stderr.txt" ] && { fail "standard error file is not empty:"; head -c 400 "$work/stderr.txt"; echo; }
fi
# Whatever the redirections, no console text may show up in a file.
for f in "$work/stdout.txt" "$work/stderr.txt"; do
  [ -e "$f" ] || continue
  for mark in "${CONSOLE_MARKS[@]}"; do
    grep -qF -- "$mark" "$f" && fail "'$mark' found in $(basename "$f")"
  done
done
finish
