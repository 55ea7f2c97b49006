#!/usr/bin/env bash
# Checks of dotfold's man page, installation and packages, run by CTest:
#
#   package_test.sh man     <man page> <project version>
#   package_test.sh install <build dir> <bindir> <mandir> <man page>
#   package_test.sh deb     <build dir> <project version>
#   package_test.sh zip     <Dotfold.exe or empty> <Windows build dir or empty> <source dir> <project version>
#
# CMAKE and CPACK name the cmake and cpack programs (default: from PATH).
# Exit status 77 means that the check was skipped; the reason is printed.
# Every file is made in one temporary folder, removed however the check ends.
# Runs the tool only with /b and a number, standard input from /dev/null.
set -euo pipefail
exec </dev/null

CMAKE=${CMAKE:-cmake}
CPACK=${CPACK:-cpack}

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

work=""
trap '[ -z "$work" ] || rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
work=$(mktemp -d "${TMPDIR:-/tmp}/dotfold-package.XXXXXX")

# Shows a log file and fails.
fail_with_log() {
  local log=$1
  shift
  sed 's/^/  | /' "$log" >&2
  fail "$@"
}

# A path below the folder $1 for the install directory $2, which CMake lets be
# relative to the prefix /usr or absolute.
below() {
  case $2 in
    /*) printf '%s%s' "$1" "$2" ;;
    *) printf '%s/usr/%s' "$1" "$2" ;;
  esac
}

# Runs the executable $1 the way a script does and checks that standard output
# receives exactly the address and its CR LF, that nothing at all reaches
# standard error, and that the exit status is 0.
check_converts() {
  local exe=$1
  [ -f "$exe" ] && [ -x "$exe" ] || fail "$exe is not an executable file"
  local status=0
  "$exe" /b 3232235521 </dev/null >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" = 0 ] || fail "$exe /b 3232235521: exit status $status, not 0"
  printf '192.168.0.1\r\n' >"$work/expected"
  cmp -s "$work/expected" "$work/stdout" ||
    fail "$exe /b 3232235521 wrote [$(od -An -c "$work/stdout" | tr -s ' ')] to standard output, not [192.168.0.1 \\r \\n]"
  [ ! -s "$work/stderr" ] ||
    fail "$exe /b 3232235521 wrote to standard error: [$(od -An -c "$work/stderr" | head -n 4 | tr -s ' ')]"
}

# The man page formats without a single warning, has the sections a reader
# looks for, and names the project's version.
check_man() {
  local page=$1 version=$2
  [ -f "$page" ] || fail "no man page at $page"
  command -v groff >/dev/null || skip "groff is not installed (Debian package groff-base)"
  if command -v man >/dev/null; then
    MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$work/warnings" ||
      fail_with_log "$work/warnings" "man -l $page failed"
    [ ! -s "$work/warnings" ] || fail_with_log "$work/warnings" "man reports warnings for $page"
  fi
  # Once for the default device, whose fonts a page may name wrongly, and once
  # as plain text for the checks below.
  groff -man -ww -z "$page" 2>"$work/warnings" || fail_with_log "$work/warnings" "groff could not format $page"
  [ ! -s "$work/warnings" ] || fail_with_log "$work/warnings" "groff reports warnings for $page"
  groff -man -ww -Tascii -P-cbou "$page" >"$work/page.txt" 2>"$work/warnings" ||
    fail_with_log "$work/warnings" "groff could not format $page as text"
  [ ! -s "$work/warnings" ] || fail_with_log "$work/warnings" "groff reports warnings for $page as text"
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" "$work/page.txt" || fail "the formatted man page has no $section section"
  done
  grep -q '^ *dotfold *- ' "$work/page.txt" || fail "the NAME section does not begin with 'dotfold -'"
  grep -q "Dotfold $version" "$work/page.txt" ||
    fail "the man page does not name version $version in its title line: $(grep -m1 '^\.TH' "$page")"
}

# cmake --install into a staging folder: the executable and the man page land
# where GNUInstallDirs puts them, and the installed executable works.
check_install() {
  local build=$1 bindir=$2 mandir=$3 page=$4
  local root=$work/root
  DESTDIR=$root "$CMAKE" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    fail_with_log "$work/install.log" "cmake --install $build failed"
  local exe man
  exe=$(below "$root" "$bindir")/dotfold
  man=$(below "$root" "$mandir")/man1/dotfold.1
  [ -f "$man" ] || fail "cmake --install put no man page at ${man#"$root"}"
  cmp -s "$page" "$man" || fail "the installed ${man#"$root"} differs from $page"
  check_converts "$exe"
}

# Value of field $2 in the control information of the package $1, as
# dpkg-deb -I shows it.
control_field() {
  dpkg-deb -I "$1" | sed -n "s/^ $2: //p"
}

# cpack -G DEB: the package's name, version, architecture and contents, and the
# tool it holds works once extracted.
check_deb() {
  local build=$1 version=$2
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: no Debian package to check"
  [ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build"
  "$CPACK" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail_with_log "$work/cpack.log" "cpack -G DEB failed"
  local debs=("$work"/out/*.deb)
  [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail_with_log "$work/cpack.log" "cpack -G DEB made not exactly one .deb"
  local deb=${debs[0]} arch
  arch=$(dpkg --print-architecture)
  [ "$(basename "$deb")" = "dotfold_${version}_${arch}.deb" ] ||
    fail "the package is named $(basename "$deb"), not dotfold_${version}_${arch}.deb"

  dpkg-deb -I "$deb" >"$work/info" || fail "dpkg-deb -I cannot read $deb"
  local field expected
  for field in Package Version Architecture Section Maintainer; do
    case $field in
      Package) expected=dotfold ;;
      Version) expected=$version ;;
      Architecture) expected=$arch ;;
      Section) expected=utils ;;
      Maintainer) expected="Dotfold developers" ;;
    esac
    [ "$(control_field "$deb" "$field")" = "$expected" ] ||
      fail_with_log "$work/info" "the package's $field is not '$expected'"
  done
  [ -n "$(control_field "$deb" Description)" ] || fail_with_log "$work/info" "the package has no description"

  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$work/contents"
  printf '%s\n' ./usr/bin/dotfold ./usr/share/doc/dotfold/copyright ./usr/share/man/man1/dotfold.1 >"$work/expected-contents"
  diff -u "$work/expected-contents" "$work/contents" >"$work/contents.diff" ||
    fail_with_log "$work/contents.diff" "the package holds other files than expected"

  dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x cannot extract $deb"
  local exe=$work/root/usr/bin/dotfold
  check_converts "$exe"
  # A package without a Depends field must hold an executable that needs no
  # shared library at all.
  if [ -z "$(control_field "$deb" Depends)" ]; then
    readelf -d "$exe" >"$work/dynamic" 2>&1 || true
    ! grep '(NEEDED)' "$work/dynamic" >"$work/needed" ||
      fail_with_log "$work/needed" "the package declares no dependencies, but usr/bin/dotfold needs shared libraries"
  fi
}

# cpack -G ZIP in the Windows build: Dotfold.exe, README.md and LICENSE at the
# top of the archive, and nothing else, each the same as its source.
check_zip() {
  local exe=$1 windir=$2 src=$3 version=$4
  [ -n "$exe" ] || fail "DOTFOLD_WINDOWS_EXE is empty: no Windows build to package"
  [ -f "$exe" ] || fail "DOTFOLD_WINDOWS_EXE names $exe, which does not exist"
  [ -n "$windir" ] || windir=$(dirname "$exe")
  [ -f "$windir/CPackConfig.cmake" ] ||
    fail "no CPackConfig.cmake in $windir: configure the Windows build again, or set DOTFOLD_WINDOWS_BUILD_DIR"
  "$CPACK" --config "$windir/CPackConfig.cmake" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail_with_log "$work/cpack.log" "cpack -G ZIP failed in $windir"
  local zip=$work/out/Dotfold-$version-win64.zip
  [ -f "$zip" ] || fail_with_log "$work/cpack.log" "cpack -G ZIP made no $(basename "$zip")"

  "$CMAKE" -E tar tf "$zip" | sort >"$work/contents" || fail "cannot list $zip"
  printf '%s\n' Dotfold.exe LICENSE README.md >"$work/expected-contents"
  diff -u "$work/expected-contents" "$work/contents" >"$work/contents.diff" ||
    fail_with_log "$work/contents.diff" "the ZIP holds other entries than Dotfold.exe, LICENSE and README.md"

  mkdir "$work/x"
  (cd "$work/x" && "$CMAKE" -E tar xf "$zip") || fail "cannot extract $zip"
  cmp -s "$exe" "$work/x/Dotfold.exe" || fail "Dotfold.exe in the ZIP differs from $exe"
  cmp -s "$src/README.md" "$work/x/README.md" || fail "README.md in the ZIP differs from $src/README.md"
  cmp -s "$src/LICENSE" "$work/x/LICENSE" || fail "LICENSE in the ZIP differs from $src/LICENSE"
}

mode=${1:-}
[ $# -gt 0 ] && shift
case $mode in
  man) check_man "$@" ;;
  install) check_install "$@" ;;
  deb) check_deb "$@" ;;
  zip) check_zip "$@" ;;
  *) fail "unknown check '$mode' (man, install, deb or zip)" ;;
esac
echo "passed: $mode"
