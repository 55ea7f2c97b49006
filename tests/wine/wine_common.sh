# Shared by the Wine end-to-end scripts (sourced, never run).
#
# CTest hands every script the same environment (tests/wine/CMakeLists.txt):
#   DOTFOLD_WINDOWS_EXE   Dotfold.exe from the mingw-w64 build (may be empty)
#   DOTFOLD_WINE          wine, DOTFOLD_WINEBOOT wineboot, DOTFOLD_WINESERVER wineserver
#   DOTFOLD_TMUX          tmux (the console screen and cmd tests)
#   DOTFOLD_WINE_PREFIX   the suite's own Wine prefix, made once by wine_prefix.sh
#   DOTFOLD_WINE_WORK     a scratch folder for this suite's files
#   DOTFOLD_VERSION       the project's version, which Dotfold.exe shows
#
# Every Wine call goes through `timeout`, so no test can hang on a stuck Wine.

set -u

skip() { echo "SKIPPED: $*"; exit 77; }
die() { echo "FAILED: $*"; exit 1; }

[ -n "${DOTFOLD_WINDOWS_EXE:-}" ] ||
  skip "no Dotfold.exe: DOTFOLD_WINDOWS_EXE is empty (the release preset takes the windows preset's)"
[ -n "${DOTFOLD_VERSION:-}" ] || die "DOTFOLD_VERSION is empty"
[ -n "${DOTFOLD_WINE:-}" ] && [ -x "${DOTFOLD_WINE}" ] ||
  skip "wine was not found at configure time (Debian: apt-get install wine64 wine)"
[ -f "$DOTFOLD_WINDOWS_EXE" ] || die "$DOTFOLD_WINDOWS_EXE does not exist: the windows preset builds it (cmake --workflow --preset windows)"

# No display here (and none wanted): Wine must not try to open X or Wayland,
# and must not offer to install Mono or Gecko into a fresh prefix.
unset DISPLAY WAYLAND_DISPLAY
# Wine 10 tries its Wayland driver too; without XDG_RUNTIME_DIR libwayland
# writes an error onto the console that started Wine (a tmux screen under
# test). An empty folder of the suite's own: no server there, and no message.
export XDG_RUNTIME_DIR=${DOTFOLD_WINE_PREFIX%/}.runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export WINEPREFIX=$DOTFOLD_WINE_PREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Seconds any single Wine program may run.
WINE_TIMEOUT=${WINE_TIMEOUT:-30}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# Bytes of a file, made visible: CR as \r, LF as \n.
show_bytes() { od -An -c "$1" | tr -s ' ' | tr -d '\n'; echo; }

# A fresh scratch folder of this suite's work folder, by name.
# built_by_mingw FILE WHAT COMPILER TARGET: FILE is a test program that the
# native build makes with the mingw-w64 COMPILER (target TARGET). Skips when
# the compiler was not found at configure time (FILE empty), fails when the
# build did not make it.
built_by_mingw() {
  [ -n "$1" ] ||
    skip "$3 was not found at configure time, so $2 was not built (Debian: apt-get install ${3##*-}-mingw-w64-x86-64)"
  [ -f "$1" ] || die "$1 does not exist: the native build makes it (target $4)"
}

fresh_work_folder() {
  rm -rf "${DOTFOLD_WINE_WORK:?}/$1"
  mkdir -p "$DOTFOLD_WINE_WORK/$1"
  echo "$DOTFOLD_WINE_WORK/$1"
}

# quiet_run OUT ERR COMMAND...: runs COMMAND (a Wine run outside any console,
# standard input /dev/null) with standard output and error into the files OUT
# and ERR, and gives its exit code. Wine now and then ends a process with
# exit code 1 and no output at all (about one run in several thousand, more
# on a loaded machine, never reproduced with Wine's own messages on), and
# now and then a launcher's CreateProcess of a program that is there fails
# (exit code 125, the launcher's reason on standard error); no Dotfold program
# exits with 1 or 125, so such a run is made once more, and the log says so. A
# second such ending stands.
quiet_run() {
  local out=$1 err=$2 status
  shift 2
  "$@" </dev/null >"$out" 2>"$err"
  status=$?
  if [ ! -s "$out" ] && { { [ "$status" -eq 1 ] && [ ! -s "$err" ]; } || [ "$status" -eq 125 ]; }; then
    echo "note: Wine ended a run with exit code $status and no output ($(head -c 120 "$err" | tr '\n' ' '));" \
      "it is run once more: $*" | cut -c1-300
    "$@" </dev/null >"$out" 2>"$err"
    status=$?
  fi
  return "$status"
}

# check_quiet_run LABEL EXPECTED STATUS OUT ERR: a run outside any console
# ended with exit code 0 (STATUS), wrote exactly EXPECTED and CR LF to
# standard output (the file OUT; "-": nothing at all) and nothing to standard
# error (the file ERR).
check_quiet_run() {
  local label=$1 expected=$2 status=$3 out=$4 err=$5
  if [ "$expected" = "-" ]; then : >"$out.want"; else printf '%s\r\n' "$expected" >"$out.want"; fi
  [ "$status" -eq 0 ] || fail "$label: exit code $status, expected 0"
  if ! cmp -s "$out.want" "$out"; then
    fail "$label: standard output differs"
    echo "  expected:$(show_bytes "$out.want")"
    echo "  actual:  $(show_bytes "$out")"
  fi
  [ -s "$err" ] && { fail "$label: standard error is not empty:"; head -c 400 "$err"; echo; }
  return 0
}

# The texts the tool draws on the console screen, from the table that every
# runner reads, with the project's version for {version}.
SCREEN_TEXTS=$(dirname "${BASH_SOURCE[0]}")/../cases/screen_texts.txt
screen_text() {
  awk -F '\t' -v name="$1" -v version="$DOTFOLD_VERSION" \
    '$1 == name { text = $2; at = index(text, "{version}")
                  if (at) text = substr(text, 1, at - 1) version substr(text, at + 9); print text }' "$SCREEN_TEXTS"
}
BANNER=$(screen_text banner)
VERSION_LINE=$(screen_text version)
HINT_LINE=$(screen_text hint)
INVALID_LINE=$(screen_text invalid)
mapfile -t USAGE_LINES < <(screen_text usage)
[ -n "$BANNER" ] && [ -n "$VERSION_LINE" ] && [ -n "$HINT_LINE" ] && [ -n "$INVALID_LINE" ] &&
  [ ${#USAGE_LINES[@]} -eq 7 ] || die "$SCREEN_TEXTS lacks a screen text"
SUMMARY_LINES=("$BANNER" "$VERSION_LINE" "$HINT_LINE")
# The start of every console line, to look for where none may appear (a line
# cut short still shows its start).
CONSOLE_MARKS=()
for line in "${SUMMARY_LINES[@]}" "$INVALID_LINE" "${USAGE_LINES[@]}"; do CONSOLE_MARKS+=("${line:0:12}"); done

# --- tmux: a private server per script, on its own socket ---------------------
#
# The socket lives in a short temporary folder (socket paths are limited to
# about 100 bytes); the server and the folder go when the script ends.

tmux_start_server() {
  [ -n "${DOTFOLD_TMUX:-}" ] && [ -x "$DOTFOLD_TMUX" ] ||
    skip "tmux was not found at configure time (Debian: apt-get install tmux)"
  TMUX_DIR=$(mktemp -d "${TMPDIR:-/tmp}/dotfold-wine.XXXXXX")
  TMUX_SOCKET=$TMUX_DIR/s
  trap tmux_stop_server EXIT
}

tmux_stop_server() {
  "$DOTFOLD_TMUX" -S "$TMUX_SOCKET" kill-server >/dev/null 2>&1
  rm -rf "$TMUX_DIR"
}

tm() { "$DOTFOLD_TMUX" -S "$TMUX_SOCKET" "$@"; }

# tmux_session NAME WIDTH HEIGHT PANE_SCRIPT [ARGS...]: a detached session of a
# fixed size whose only pane runs the bash script PANE_SCRIPT (with this
# script's environment, which the new tmux server takes over).
tmux_session() {
  local name=$1 width=$2 height=$3 command="bash --norc --noprofile" a
  shift 3
  for a in "$@"; do command+=" $(printf '%q' "$a")"; done
  tm -f /dev/null new-session -d -s "$name" -x "$width" -y "$height" "$command" ||
    die "tmux could not start session $name"
}

# The visible screen of a session, one line per row (trailing blanks dropped).
tmux_screen() { tm capture-pane -p -t "$1:0.0"; }

# tmux_wait NAME PATTERN [SECONDS]: wait until a row of the screen matches the
# extended regular expression PATTERN; false after SECONDS (default 40).
tmux_wait() {
  local name=$1 pattern=$2 limit=${3:-40} waited=0
  while [ "$waited" -lt $((limit * 10)) ]; do
    tmux_screen "$name" 2>/dev/null | grep -Eq -- "$pattern" && return 0
    sleep 0.1
    waited=$((waited + 1))
  done
  return 1
}
