#!/usr/bin/env bash
# The suite's Wine prefix, as a CTest fixture:
#   wine_prefix.sh setup    one wineserver that outlives every test of the run,
#                           in the prefix that an earlier run of this build tree
#                           made with this Wine, or in a fresh one (wineboot -i)
#   wine_prefix.sh cleanup  that wineserver and every Wine process in the prefix end
#
# Wine's first start in a prefix costs seconds (it builds the registry and the
# fake C: drive) and the prefix takes hundreds of megabytes; with the prefix
# made once and the server kept alive between programs, each later
# `wine Dotfold.exe` starts in a few tens of milliseconds.
source "$(dirname "$0")/wine_common.sh"

case "${1:-}" in
  setup)
    [ -x "${DOTFOLD_WINEBOOT:-}" ] || skip "wineboot was not found at configure time"
    [ -x "${DOTFOLD_WINESERVER:-}" ] || skip "wineserver was not found at configure time"
    case "$WINEPREFIX" in
      "" | / | "$HOME" | "$HOME/.wine") die "refusing to use '$WINEPREFIX' as the test prefix" ;;
    esac
    # The prefix is ready once a whole set-up finished in it; the mark names the
    # Wine that made it.
    ready=$WINEPREFIX/dotfold-prefix-ready
    wine_version=$(timeout 30 "$DOTFOLD_WINE" --version 2>/dev/null)
    probe=$DOTFOLD_WINE_WORK/prefix_probe.out
    if [ -f "$ready" ] && [ "$(cat "$ready")" = "$wine_version" ]; then
      timeout 30 "$DOTFOLD_WINESERVER" -p300 </dev/null >"$DOTFOLD_WINE_WORK/wineserver.log" 2>&1
      if timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$DOTFOLD_WINDOWS_EXE" /b 1 </dev/null >"$probe" 2>/dev/null; then
        echo "prefix reused: $WINEPREFIX"
        exit 0
      fi
      echo "the prefix does not run Dotfold.exe: making it afresh"
    fi
    # A server left over from an interrupted run would hold the old prefix open.
    timeout 30 "$DOTFOLD_WINESERVER" -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # One server for the whole run. It stays for 300 s after its last client has
    # gone, so even a run that never reaches the cleanup leaves nothing for long.
    # The server and the services wineboot starts live on after this script:
    # none of them may hold CTest's output pipe, or CTest waits for them.
    timeout 30 "$DOTFOLD_WINESERVER" -p300 </dev/null >"$DOTFOLD_WINE_WORK/wineserver.log" 2>&1 ||
      die "wineserver did not start"
    start=$(date +%s%N)
    timeout 240 "$DOTFOLD_WINEBOOT" -i </dev/null >"$DOTFOLD_WINE_WORK/wineboot.log" 2>&1
    rc=$?
    echo "wineboot -i: exit $rc after $((($(date +%s%N) - start) / 1000000)) ms"
    [ "$rc" -eq 0 ] || { cat "$DOTFOLD_WINE_WORK/wineboot.log"; die "wineboot -i failed (exit $rc)"; }
    # (The registry files appear only when the server writes them out, later.)
    for f in drive_c/windows/system32/cmd.exe drive_c/windows/system32/conhost.exe; do
      [ -e "$WINEPREFIX/$f" ] || die "the new prefix has no $f"
    done
    # The first program in a new prefix may still be finishing its set-up.
    timeout "$WINE_TIMEOUT" "$DOTFOLD_WINE" "$DOTFOLD_WINDOWS_EXE" /b 1 </dev/null >"$probe" 2>/dev/null ||
      die "Dotfold.exe did not run in the new prefix"
    printf '%s\n' "$wine_version" >"$ready"
    echo "prefix ready: $WINEPREFIX"
    ;;
  cleanup)
    [ -x "${DOTFOLD_WINESERVER:-}" ] || skip "wineserver was not found at configure time"
    timeout 30 "$DOTFOLD_WINESERVER" -k >/dev/null 2>&1
    timeout 30 "$DOTFOLD_WINESERVER" -w >/dev/null 2>&1
    echo "wineserver for $WINEPREFIX ended"
    ;;
  *)
    die "usage: wine_prefix.sh setup|cleanup"
    ;;
esac
