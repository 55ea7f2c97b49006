#!/usr/bin/env bash
# The batch file lines that README.txt gives Windows users, run by Wine's cmd
# outside any console (standard input from /dev/null): the address captured
# with `for /f` from Dotfold's standard output, and a number that starts with
# & given in double quotes; then the capture typed as one command (with %a for
# %%a, as README.txt says for the command prompt). Dotfold is found through
# PATH, as README.txt has it installed, and cmd runs in a folder of its own.
#   batch_file.sh <README.txt, as the build makes it>
source "$(dirname "$0")/wine_common.sh"
readme=${1:?usage: batch_file.sh <README.txt>}
[ -r "$readme" ] || die "cannot read $readme"

work=$(fresh_work_folder batch_file)

# The capture line exactly as README.txt shows it (indented, CR LF ended).
capture=$(grep -m1 "^ *for /f %%a in ('Dotfold /b 3232235521') do set IP=%%a" "$readme" | tr -d '\r')
[ -n "$capture" ] || die "README.txt no longer shows the for /f line this test runs"
capture=${capture#"${capture%%[! ]*}"}
grep -qF 'Dotfold "&HC0A80001"' "$readme" || die "README.txt no longer shows Dotfold \"&HC0A80001\""
printf '@echo off\r\n%s\r\necho [%%IP%%]\r\nDotfold "&HC0A80001"\r\n' "$capture" >"$work/capture.bat"

# Wine adds WINEPATH to the PATH of its programs; Z: is the Unix root.
exe_dir=$(dirname "$DOTFOLD_WINDOWS_EXE")
export WINEPATH="Z:${exe_dir//\//\\}"
cd "$work" || die "cannot enter $work"

timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" cmd /c capture.bat </dev/null >"$work/batch.out" 2>"$work/batch.err"
check_quiet_run "cmd /c capture.bat" $'[192.168.0.1]\r\n192.168.0.1' $? "$work/batch.out" "$work/batch.err"

# The same capture as a command of its own; `set IP` then shows the variable.
timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" cmd /c "${capture//%%/%}& set IP" </dev/null \
  >"$work/prompt.out" 2>"$work/prompt.err"
check_quiet_run "cmd /c ${capture//%%/%}& set IP" "IP=192.168.0.1" $? "$work/prompt.out" "$work/prompt.err"
finish
