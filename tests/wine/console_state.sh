#!/usr/bin/env bash
# Dotfold.exe under Wine, read back from the console itself: console_probe.exe
# (console_probe.c) prepares the console of a tmux pane, runs Dotfold.exe in
# it and reports every cell's character and attribute, the cursor, its shape,
# both console modes and the records left in the input queue. The screen of
# the terminal shows the characters only; the console keeps the rest.
#
# The probe fills the buffer with '.' in attribute 0x1E (yellow on blue) and
# makes 0x1E the current attribute, so that every cell the tool writes or
# scrolls in (0x07), every cell it leaves alone (0x1E) and the address that
# standard output writes (the current attribute) can be told apart.
#
#   console_state.sh CASE PROBE [BARE_EXE_TOOL]
#     CASE   one of the names below
#     PROBE  console_probe.exe, or empty when mingw-w64 was not found
#     BARE_EXE_TOOL  x86_64-w64-mingw32-objcopy (the no_version case)
source "$(dirname "$0")/wine_common.sh"
name=${1:?usage: console_state.sh CASE PROBE [OBJCOPY]}
probe=${2-}
objcopy=${3-}
built_by_mingw "$probe" console_probe.exe x86_64-w64-mingw32-gcc dotfold_console_probe

work=$(fresh_work_folder "state_$name")
cp "$DOTFOLD_WINDOWS_EXE" "$work/Dotfold.exe"
cp "$probe" "$work/console_probe.exe"
exe=Dotfold.exe

# --- the expected console ------------------------------------------------------
# want_text[y] and want_attr[y] (" 1e 1e ..."), cell by cell.
want_text=()
want_attr=()
expect_untouched() {
  local y
  for ((y = 0; y < height; y++)); do
    want_text[y]=$(printf '%*s' "$width" '' | tr ' ' '.')
    want_attr[y]=$(printf ' 1e%.0s' $(seq "$width"))
  done
}
# put Y X TEXT ATTR: TEXT's cells from column X of row Y, in attribute ATTR.
put() {
  local y=$1 x=$2 text=$3 attr=$4 n=${#3}
  [ "$n" -gt 0 ] || return 0
  want_text[y]=${want_text[y]:0:x}$text${want_text[y]:x+n}
  want_attr[y]=${want_attr[y]:0:3*x}$(printf " $attr%.0s" $(seq "$n"))${want_attr[y]:3*(x+n)}
}
# A row that a scroll brought in: blanks in the tool's attribute 0x07.
blank_row() { want_text[$1]=$(printf '%*s' "$width" ''); want_attr[$1]=$(printf ' 07%.0s' $(seq "$width")); }

# What every run leaves: exit code 0, the modes the tool sets (output 3,
# input 0), the cursor's shape as the probe set it (size 50, hidden: a
# non-zero size is left alone), the buffer's current attribute unchanged.
want_cursor= want_records=()
want_exit=00000000

# Ctrl+C and Ctrl+Break while the tool runs: its standard output is a pipe
# that is already full, so the tool is held in its address write when the
# probe sends the events to the console. A control child of the probe
# without a handler must be ended by Ctrl+C (any exit code: Wine 8 ends it
# with 0, Windows with STATUS_CONTROL_C_EXIT); Ctrl+Break goes to the tool
# only where the handler of a second control child saw it (Wine runs no
# handler for it, and says so here); the tool must still run a second later,
# and once the pipe is read it writes the address and ends with 0.
if [ "$name" = ctrl_c ]; then
  tmux_start_server
  cat >"$work/pane.sh" <<PANE
cd "\$1" || exit 1
mkfifo full
exec 3<>full
# Pipes take writes of 4096 bytes whole: the pipe is full when one fails.
dd if=/dev/zero of=full bs=4096 count=1024 oflag=nonblock status=none 2>/dev/null
( while [ ! -e drain ]; do sleep 0.05; done; exec cat <&3 >drained.bin ) &
timeout --foreground $WINE_TIMEOUT $(printf %q "$DOTFOLD_WINE") console_probe.exe ctrl report.txt Dotfold.exe 3232235521 >full
echo "@@exit \$?"
sleep 1
kill \$!
exec sleep 120
PANE
  tmux_session "$name" 60 12 "$work/pane.sh" "$work"
  tmux_wait "$name" '@@exit ' "$((WINE_TIMEOUT + 10))" || { tmux_screen "$name"; die "the pane never printed the exit code"; }
  tmux_screen "$name" | grep -q '@@exit 0' || { tmux_screen "$name"; die "console_probe.exe failed"; }
  report=$work/report.txt
  [ -s "$report" ] || { tmux_screen "$name"; die "console_probe.exe wrote no report"; }
  value() { sed -n "s/^$1 //p" "$report"; }
  [ "$(value control-exit)" != ffffffff ] ||
    die "the control child outlived CTRL_C_EVENT: this Wine does not deliver the event, so the test shows nothing"
  [ "$(value input-mode-before)" = 7 ] || die "the console refused input mode 7: the probe cannot see the tool's set-up"
  [ "$(value input-mode)" = 0 ] || fail "the tool never set the input mode to 0"
  [ "$(value blocked)" = 1 ] || fail "the tool was not held in its write when the events were sent"
  if [ "$(value break-seen)" = 1 ]; then
    [ "$(value alive-after-events)" = 1 ] || fail "Ctrl+C or Ctrl+Break ended the tool"
  else
    echo "note: CTRL_BREAK_EVENT reached no handler of the break control child (Wine sends SIGQUIT, which runs none): only Ctrl+C was sent to the tool"
    [ "$(value alive-after-events)" = 1 ] || fail "Ctrl+C ended the tool"
  fi
  [ "$(value exit)" = 00000000 ] || fail "exit code $(value exit), expected 00000000"
  [ "$(tail -c 13 "$work/drained.bin")" = $'192.168.0.1\r' ] || fail "the address did not reach the pipe: $(tail -c 20 "$work/drained.bin" | od -An -c)"
  [ "$failures" -eq 0 ] || { echo "report:"; sed 's/^/  |/' "$report"; tmux_screen "$name"; }
  finish
fi

width=60 height=12 x=0 y=0 args=()
case "$name" in
  # The summary drawn from the cursor at column 3, cut at the width; cells
  # behind the texts keep their '.' and 0x1E; the address, written by
  # standard output, takes the buffer's current attribute.
  summary_at_cursor)
    x=3 y=2 args=(3232235521)
    expect_untouched
    put 2 3 "${BANNER:0:57}" 07
    put 3 0 "${BANNER:57}" 07
    put 4 0 "$VERSION_LINE" 07
    put 5 0 "$HINT_LINE" 07
    put 6 0 192.168.0.1 1e
    want_cursor="0 7"
    ;;
  # A line as long as the window is wide: the cursor goes to the next row,
  # and the line break after it leaves one row untouched.
  exact_width)
    width=${#VERSION_LINE} height=10 args=()
    expect_untouched
    put 0 0 "${BANNER:0:width}" 07
    put 1 0 "${BANNER:width}" 07
    put 2 0 "$VERSION_LINE" 07
    put 4 0 "$HINT_LINE" 07
    want_cursor="0 5"
    ;;
  # The same line on the bottom row: the scroll waits for the next output,
  # and the line break then scrolls twice; the hint's line break a third time.
  # The rows scrolled in are blanks in 0x07, not in the current attribute.
  exact_width_bottom)
    width=${#VERSION_LINE} height=6 y=3 args=()
    expect_untouched
    put 0 0 "${BANNER:0:width}" 07
    put 1 0 "${BANNER:width}" 07
    put 2 0 "$VERSION_LINE" 07
    blank_row 3
    blank_row 4
    blank_row 5
    put 4 0 "$HINT_LINE" 07
    want_cursor="0 5"
    ;;
  # /p: the key records in the console input, exactly: a press and a
  # release for each character of "ping 127.0.0.1" CR LF, every other field 0.
  ping_records)
    args=(2130706433 /p)
    expect_untouched
    put 0 0 "${BANNER:0:width}" 07
    put 1 0 "${BANNER:width}" 07
    put 2 0 "$VERSION_LINE" 07
    put 3 0 "$HINT_LINE" 07
    want_cursor="0 4"
    typed=$'ping 127.0.0.1\r\n'
    for ((i = 0; i < ${#typed}; i++)); do
      code=$(printf '%04x' "'${typed:i:1}")
      [ "${typed:i:1}" = $'\r' ] && code=000d
      [ "${typed:i:1}" = $'\n' ] && code=000a
      want_records+=("key down 1 repeat 1 vk 0 scan 0 char $code state 00000000"
                     "key down 0 repeat 1 vk 0 scan 0 char $code state 00000000")
    done
    ;;
  # A copy of Dotfold.exe without its resource section (so without a version
  # resource): the summary has no version line.
  no_version)
    [ -n "$objcopy" ] && [ -x "$objcopy" ] ||
      skip "x86_64-w64-mingw32-objcopy was not found at configure time (Debian: apt-get install binutils-mingw-w64-x86-64)"
    exe=Bare.exe
    "$objcopy" --remove-section=.rsrc "$work/Dotfold.exe" "$work/$exe" || die "objcopy failed"
    # objcopy leaves the resource entry of the data directory in place: 0 it
    # (PE32+: the optional header's data directory starts at its byte 112;
    # the resource entry is the third, of 8 bytes).
    pe=$(od -An -t u4 -j 60 -N 4 "$work/$exe" | tr -d ' ')
    [ "$(od -An -t x2 -j $((pe + 24)) -N 2 "$work/$exe" | tr -d ' ')" = 020b ] || die "$exe is not PE32+"
    printf '\0\0\0\0\0\0\0\0' | dd of="$work/$exe" bs=1 seek=$((pe + 24 + 112 + 16)) conv=notrunc status=none
    [ "$(od -An -t x1 -j $((pe + 24 + 112 + 16)) -N 8 "$work/$exe" | tr -d ' ')" = 0000000000000000 ] ||
      die "the resource entry of $exe is not 0"
    # Outside any console: the address alone on standard output.
    (cd "$work" && timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$exe" 3232235521 </dev/null >plain.out 2>plain.err)
    check_quiet_run "$exe 3232235521 outside a console" 192.168.0.1 $? "$work/plain.out" "$work/plain.err"
    args=(3232235521)
    expect_untouched
    put 0 0 "${BANNER:0:width}" 07
    put 1 0 "${BANNER:width}" 07
    put 2 0 "$HINT_LINE" 07
    put 3 0 192.168.0.1 1e
    want_cursor="0 4"
    ;;
  *) die "unknown case '$name'" ;;
esac
[ "${#BANNER}" -gt "$width" ] && [ "${#BANNER}" -le $((2 * width)) ] ||
  die "the cases expect the banner (${#BANNER} bytes) on two rows of $width"

tmux_start_server
{
  echo 'cd "$1" || exit 1'
  printf 'timeout --foreground %q %q console_probe.exe state report.txt %d %d %q' \
    "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$x" "$y" "$exe"
  [ "${#args[@]}" -gt 0 ] && printf ' %q' "${args[@]}"
  printf '\necho "@@exit $?"\nexec sleep 120\n'
} >"$work/pane.sh"
tmux_session "$name" "$width" "$height" "$work/pane.sh" "$work"
tmux_wait "$name" '@@exit ' "$((WINE_TIMEOUT + 10))" || { tmux_screen "$name"; die "the pane never printed the exit code"; }
tmux_screen "$name" | grep -q '@@exit 0' || { tmux_screen "$name"; die "console_probe.exe failed"; }
report=$work/report.txt
[ -s "$report" ] || die "console_probe.exe wrote no report"

value() { sed -n "s/^$1 //p" "$report"; }
check() { [ "$(value "$1")" = "$2" ] || fail "$1 is '$(value "$1")', expected '$2'"; }
# The console as the probe set it up, before the run.
check before "cursor $x $y attribute 001e cursor-info 50 0 output-mode 1 input-mode 7"
check exit "$want_exit"
check size "$width $height"
check cursor "$want_cursor"
check attribute 001e
check cursor-info "50 0"
check output-mode 3
check input-mode 0
for ((row = 0; row < height; row++)); do
  got=$(value "text $row")
  [ "$got" = "|${want_text[row]}|" ] || fail "row $row reads '$got', expected '|${want_text[row]}|'"
  got=$(value "attributes $row")
  [ " $got" = "${want_attr[row]}" ] || fail "row $row has the attributes '$got', expected '${want_attr[row]# }'"
done
check input-records "${#want_records[@]}"
mapfile -t records < <(grep -E '^(key|event) ' "$report")
for i in "${!want_records[@]}"; do
  [ "${records[i]:-}" = "${want_records[i]}" ] || fail "input record $i is '${records[i]:-}', expected '${want_records[i]}'"
done
[ "$failures" -eq 0 ] || { echo "report:"; sed 's/^/  |/' "$report"; }
finish
