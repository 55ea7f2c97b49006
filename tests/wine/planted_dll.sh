#!/usr/bin/env bash
# Dotfold.exe under Wine beside a planted version.dll (planted_version_dll.c,
# which writes a marker line to standard output when it is loaded), as in a
# downloads folder: the tool reads its version from the system's version.dll
# and never loads the one in its own folder or the current one.
#
# Wine by default puts its own built-in library in place of any version.dll it
# finds; Windows loads the file it finds. WINEDLLOVERRIDES version=n,b makes
# Wine load the file, as Windows does. A control program (plant_probe.c) that
# loads "version.dll" by the default search, from the same folder, shows that
# the plant is then found and run; without that the test proves nothing and
# fails.
#   planted_dll.sh <version.dll> <plant_probe.exe> (both empty when not built)
source "$(dirname "$0")/wine_common.sh"
plant=${1-}
probe=${2-}
built_by_mingw "$plant" "the planted version.dll" x86_64-w64-mingw32-gcc dotfold_planted_dll
built_by_mingw "$probe" plant_probe.exe x86_64-w64-mingw32-gcc dotfold_planted_dll
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;version=n,b"
MARKER="PLANTED version.dll LOADED"

work=$(fresh_work_folder planted_dll)
cp "$DOTFOLD_WINDOWS_EXE" "$work/Dotfold.exe"
cp "$plant" "$work/version.dll"
cp "$probe" "$work/plant_probe.exe"
cd "$work" || die "cannot enter $work"

# The control: the default search loads the plant.
timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" plant_probe.exe </dev/null >probe.out 2>probe.err
grep -qF "$MARKER" probe.out ||
  die "Wine did not load the planted version.dll for plant_probe.exe, so this test would show nothing: $(tr -d '\r' <probe.out)"

# Outside any console: the summary and the usage read the version, and only
# the address may reach standard output.
for row in "127.0.0.1 2130706433" "- /?"; do
  expected=${row%% *}
  args=${row#* }
  timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" Dotfold.exe $args </dev/null >"out.txt" 2>"err.txt"
  status=$?
  grep -qF "$MARKER" out.txt && fail "Dotfold.exe $args loaded the planted version.dll"
  check_quiet_run "Dotfold.exe $args" "$expected" "$status" out.txt err.txt
done

# In a terminal: the summary shows the version, read from the system's
# library, with the plant beside the tool.
tmux_start_server
{
  echo 'cd "$1" || exit 1'
  printf 'timeout --foreground %q %q Dotfold.exe 2130706433\n' "$WINE_TIMEOUT" "$DOTFOLD_WINE"
  printf 'echo "@@exit $?"\nexec sleep 120\n'
} >pane.sh
tmux_session planted 100 30 "$work/pane.sh" "$work"
tmux_wait planted '^@@exit ' "$((WINE_TIMEOUT + 10))" || {
  tmux_screen planted
  die "the pane never printed the exit code"
}
screen=$(tmux_screen planted | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
want=$(printf '%s\n' "${SUMMARY_LINES[@]}" 127.0.0.1 "@@exit 0" | sed 's/ *$//')
if [ "$screen" != "$want" ]; then
  fail "the summary beside the plant differs from the expected rows"
  diff <(printf '%s\n' "$want") <(printf '%s\n' "$screen") | sed 's/^/  /'
fi
finish
