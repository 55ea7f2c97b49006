#!/usr/bin/env bash
# The /p hand-off under Wine: Wine's cmd runs in a tmux session, the command
# `Dotfold 2130706433 /p` is typed at its prompt, and the screen shows what
# cmd then read from its console input. 2130706433 is 127.0.0.1: the only
# address these tests ever let a shell ping.
#
#   cmd_handoff.sh read_back   cmd reads the typed line into a variable with
#                              `set /p` and echoes it; nothing is run
#   cmd_handoff.sh runs        cmd reads the typed line as its next command and
#                              runs it: Wine's ping sends four echo requests to
#                              127.0.0.1 (loopback only) and ends
source "$(dirname "$0")/wine_common.sh"
name=${1:?usage: cmd_handoff.sh read_back|runs}

exe_dir=$(dirname "$DOTFOLD_WINDOWS_EXE")
work=$DOTFOLD_WINE_WORK/handoff_$name
rm -rf "$work"
mkdir -p "$work"
tmux_start_server

# cmd starts in the folder of Dotfold.exe, so that `Dotfold` names it. Delayed
# expansion (/v:on) lets one command line read a variable and show it.
# `timeout --foreground`: cmd reads the terminal, which a background process
# group may not do.
cat >"$work/pane.sh" <<PANE
cd $(printf '%q' "$exe_dir") || exit 1
timeout --foreground 90 $(printf '%q' "$DOTFOLD_WINE") cmd /v:on
rc=\$?
echo  # cmd ends with the cursor behind its prompt
echo "@@exit \$rc"
exec sleep 120
PANE
# Wide enough that the prompt, which shows the build tree's path, and the
# typed command stay on one row.
tmux_session "$name" 250 30 "$work/pane.sh"

prompt='^[A-Z]:\\.*>$'
tmux_wait "$name" "$prompt" "$WINE_TIMEOUT" || { tmux_screen "$name"; die "cmd showed no prompt"; }

# Types a line at the prompt, as a user would.
type_line() { tm send-keys -t "$name:0.0" -l "$1" && tm send-keys -t "$name:0.0" Enter; }

case "$name" in
  read_back)
    type_line 'Dotfold 2130706433 /p & set /p TYPED=& echo typed=[!TYPED!]'
    tmux_wait "$name" '^typed=\[' "$WINE_TIMEOUT" || fail "cmd never echoed what set /p read"
    ;;
  runs)
    type_line 'Dotfold 2130706433 /p'
    tmux_wait "$name" 'Pinging ' 40 || fail "cmd ran no ping after the tool ended"
    ;;
  *) die "unknown case '$name'" ;;
esac
# cmd ends once the ping (if any) is done; `exit` waits in the input queue.
type_line 'exit'
tmux_wait "$name" '^@@exit ' 60 || fail "cmd did not end after exit"
screen=$(tmux_screen "$name")
printf '%s\n' "$screen" >"$work/screen.txt"
mapfile -t rows <<<"$screen"

# The index of the first row equal to $1 at or after row $2, or -1.
find_row() {
  local i
  for ((i = $2; i < ${#rows[@]}; i++)); do [ "${rows[i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

# The command row, then the banner the tool drew below it, in order.
command_row=-1
for i in "${!rows[@]}"; do
  [[ "${rows[i]}" =~ ^[A-Z]:\\.*\>Dotfold\ 2130706433\ /p ]] && { command_row=$i; break; }
done
if [ "$command_row" -lt 0 ]; then
  fail "the typed command is not on the screen"
else
  for i in 0 1 2; do
    [ "${rows[command_row + 1 + i]:-}" = "${SUMMARY_LINES[i]}" ] ||
      fail "row $((command_row + 1 + i)) is '${rows[command_row + 1 + i]:-}', expected '${SUMMARY_LINES[i]}'"
  done
fi

# Whatever cmd pinged, it may only ever be loopback.
while IFS= read -r row; do
  [[ "$row" == *"Pinging 127.0.0.1 "* ]] || fail "a ping to something other than 127.0.0.1: '$row'"
done < <(grep -F 'Pinging' "$work/screen.txt")

case "$name" in
  read_back)
    # Exactly the typed text, without its line end, and no ping was run.
    [ "$(find_row 'typed=[ping 127.0.0.1]' 0)" -ge 0 ] || fail "set /p did not read 'ping 127.0.0.1'"
    grep -qF 'Pinging' "$work/screen.txt" && fail "the typed ping was run though set /p took it"
    ;;
  runs)
    # Wine's cmd does not echo the typed line (see the suite's notes: the tool
    # leaves the input mode at 0); its ping's first line names the address.
    grep -qE '(^|>)Pinging 127\.0\.0\.1 \[127\.0\.0\.1\]' "$work/screen.txt" ||
      fail "no 'Pinging 127.0.0.1 [127.0.0.1]' line"
    ;;
esac
grep -qx '@@exit 0' "$work/screen.txt" || fail "cmd did not exit with code 0"

if [ "$failures" -ne 0 ]; then
  echo "whole screen:"
  sed 's/^/  |/' "$work/screen.txt"
fi
finish
