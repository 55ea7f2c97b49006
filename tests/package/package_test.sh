#!/usr/bin/env bash
# Checks of dotfold's man page, installation and packages, run by CTest:
#
#   package_test.sh man     <man page> <project version>
#   package_test.sh install <build dir> <bindir> <mandir> <man page> <source dir>
#   package_test.sh deb     <build dir> <package version> <source dir> <man page>
#   package_test.sh zip     <Dotfold.exe or empty> <Windows build dir or empty> <source dir> <project version>
#   package_test.sh version <source dir> <project version> <Debian revision>
#   package_test.sh hardening <dotfold as built, unstripped> <Dotfold.exe or empty>
#   package_test.sh reproducible <source dir>
#   package_test.sh dynamic <source dir>
#   package_test.sh licences <copyright file> <static parts list>
#
# CMAKE and CPACK name the cmake and cpack programs (default: from PATH);
# PTY_RUN the pty harness (tests/package/pty_run.cc) and DOTFOLD_VERSION the
# version that an installed executable's summary shows.
# Exit status 77 means that the check was skipped; the reason is printed.
# Every file is made in one temporary folder, removed however the check ends.
# Runs the tool only with /b and a number, standard input from /dev/null.
set -euo pipefail
exec </dev/null

CMAKE=${CMAKE:-cmake}
here=$(cd "$(dirname "$0")" && pwd) || exit 1
# DOTFOLD_NATIVE_LIBC "dynamic": a sanitizer build's dotfold, linked against
# shared libraries.
linkage=""
[ "${DOTFOLD_NATIVE_LIBC:-}" != dynamic ] || linkage=--dynamic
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
  # DOTFOLD_EMULATOR (a cross build's qemu) runs an executable of another CPU.
  ${DOTFOLD_EMULATOR:+"$DOTFOLD_EMULATOR"} "$exe" /b 3232235521 </dev/null >"$work/stdout" 2>"$work/stderr" || status=$?
  [ "$status" = 0 ] || fail "$exe /b 3232235521: exit status $status, not 0"
  printf '192.168.0.1\r\n' >"$work/expected"
  cmp -s "$work/expected" "$work/stdout" ||
    fail "$exe /b 3232235521 wrote [$(od -An -c "$work/stdout" | tr -s ' ')] to standard output, not [192.168.0.1 \\r \\n]"
  [ ! -s "$work/stderr" ] ||
    fail "$exe /b 3232235521 wrote to standard error: [$(od -An -c "$work/stderr" | head -n 4 | tr -s ' ')]"
}

# The executable $1 ships stripped, yet keeps the section with its version
# resource: its summary on a terminal shows the version line.
check_stripped_with_version() {
  local exe=$1
  readelf -SW "$exe" >"$work/sections" 2>&1 || fail_with_log "$work/sections" "readelf cannot read $exe"
  ! grep -q ' \.symtab ' "$work/sections" || fail "$exe is not stripped: it still has a symbol table"
  grep -q ' \.dotfold\.res ' "$work/sections" || fail_with_log "$work/sections" "$exe has no .dotfold.res section"
  [ -n "${PTY_RUN:-}" ] && [ -x "$PTY_RUN" ] || fail "PTY_RUN names no pty harness: ${PTY_RUN:-unset}"
  [ -n "${DOTFOLD_VERSION:-}" ] || fail "DOTFOLD_VERSION is not set"
  # In a cross build both the harness and the executable run under the emulator:
  # the harness starts the emulator, a host program, on the pty.
  ${DOTFOLD_EMULATOR:+"$DOTFOLD_EMULATOR"} "$PTY_RUN" -o ${DOTFOLD_EMULATOR:+"$DOTFOLD_EMULATOR"} "$exe" 3232235521 \
    >"$work/screen" 2>&1 || fail_with_log "$work/screen" "$exe on a pty failed"
  grep -aq "Dotfold.exe converter version $DOTFOLD_VERSION" "$work/screen" ||
    fail_with_log "$work/screen" "$exe on a pty shows no version line for $DOTFOLD_VERSION"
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

# A gzipped file $1 as Debian wants it: best compression, no name or time
# stamp in its header, and holding exactly the file $2.
check_gzipped() {
  local gz=$1 source=$2
  [ -f "$gz" ] || fail "no ${gz#"$work"}"
  gzip -dc "$gz" >"$work/unzipped" || fail "${gz#"$work"} is no gzip file"
  cmp -s "$source" "$work/unzipped" || fail "${gz#"$work"} does not hold $source"
  # The header: flags (byte 3) without a name, time stamp (bytes 4-7) zero,
  # extra flags (byte 8) 2 for best compression.
  [ "$(od -An -tu1 -j3 -N6 "$gz" | tr -s ' ')" = " 0 0 0 0 0 2" ] ||
    fail "${gz#"$work"} was not made with gzip -9n: header [$(od -An -tu1 -N10 "$gz" | tr -s ' ')]"
}

# cmake --install into a staging folder: the executable and the gzipped man
# page land where GNUInstallDirs puts them, the installed executable works, and
# the files that only the .deb carries are not installed. Then the README's
# uninstall line, after an installation with the default prefix (under umask
# 077, which must not make folders that only root can enter) into a root that
# holds what Debian's base-files makes there (/usr/local/bin and
# /usr/local/share/man), leaves that root as it was.
check_install() {
  local build=$1 bindir=$2 mandir=$3 page=$4 src=$5
  local root=$work/root
  DESTDIR=$root "$CMAKE" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
    fail_with_log "$work/install.log" "cmake --install $build failed"
  local exe man
  exe=$(below "$root" "$bindir")/dotfold
  man=$(below "$root" "$mandir")/man1/dotfold.1.gz
  [ -f "$man" ] || fail "cmake --install put no gzipped man page at ${man#"$root"}"
  check_gzipped "$man" "$page"
  check_converts "$exe"
  check_stripped_with_version "$exe"
  # What only the Debian package wants stays out of a plain installation.
  local debian_only
  debian_only=$(cd "$root" && find . -name 'changelog.Debian*' -o -path '*/lintian/*' -type f)
  [ -z "$debian_only" ] || fail "cmake --install put files meant for the .deb alone: $debian_only"

  local line system=$work/system
  line=$(grep -o '`sudo xargs rm < build/musl/install_manifest.txt[^`]*`' "$src/README.md" | head -n 1 | tr -d '`')
  [ -n "$line" ] || fail "README.md gives no uninstall line for cmake --install (sudo xargs rm < build/musl/install_manifest.txt ...)"
  (umask 022 && mkdir -p "$system/usr/local/bin" "$system/usr/local/share/man")
  (cd "$system" && find . | sort) >"$work/before"
  (umask 077 && DESTDIR=$system "$CMAKE" --install "$build" --prefix /usr/local) >"$work/install.log" 2>&1 ||
    fail_with_log "$work/install.log" "cmake --install $build --prefix /usr/local failed"
  [ -f "$system/usr/local/bin/dotfold" ] || fail "cmake --install --prefix /usr/local put no usr/local/bin/dotfold"
  (cd "$system" && find . -newer "$work/before" -type d ! -perm 0755 -printf '%m %p\n') >"$work/modes"
  [ ! -s "$work/modes" ] || fail_with_log "$work/modes" "cmake --install under umask 077 made folders that are not 0755"
  # Run as root here, in the staging root: sudo dropped, the paths below it,
  # those of the manifest (which names them without DESTDIR) too.
  grep -v '^/usr/local/' "$build/install_manifest.txt" >"$work/elsewhere" &&
    fail_with_log "$work/elsewhere" "install_manifest.txt names files outside /usr/local"
  sed "s|^|$system|" "$build/install_manifest.txt" >"$work/install_manifest.txt"
  line=${line//sudo /}
  line=${line//build\/musl\/install_manifest.txt/$work/install_manifest.txt}
  line=${line// \/usr\/local/ $system/usr/local}
  bash -c "$line" >"$work/uninstall.log" 2>&1 || fail_with_log "$work/uninstall.log" "the README's uninstall line failed: $line"
  (cd "$system" && find . | sort) | diff -u "$work/before" - >"$work/left.diff" ||
    fail_with_log "$work/left.diff" "the README's uninstall line leaves what cmake --install put in place"
}

# Value of field $2 in the control information of the package $1, as
# dpkg-deb -I shows it.
control_field() {
  dpkg-deb -I "$1" | sed -n "s/^ $2: //p"
}

# The licence text of a machine-readable copyright file: the indented lines
# under "License: $2" (the paragraph that holds the text, not a Files
# paragraph's bare reference), as plain text.
license_text() {
  awk -v name="License: $2" '
    $0 == name { on = 1; next }
    on && /^ / { sub(/^ /, ""); if ($0 == ".") $0 = ""; print; n++; next }
    on { if (n) exit; on = 0 }' "$1"
}

# The Debian side of the package: the machine-readable copyright file holds
# the licence of LICENSE, the changelog's top entry is this version, the man
# page, the Debian changelog and NEWS (as the upstream changelog.gz) are
# gzipped as Debian wants, and lintian -I --pedantic finds nothing at all.
check_debian_files() {
  local deb=$1 root=$2 version=$3 src=$4 page=$5
  local doc=$root/usr/share/doc/dotfold
  head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "usr/share/doc/dotfold/copyright is not a machine-readable copyright file"
  grep -qx 'Files: \*' "$doc/copyright" || fail "the copyright file has no 'Files: *' paragraph"
  license_text "$doc/copyright" Expat >"$work/license"
  sed -n '/^Permission/,$p' "$src/LICENSE" >"$work/license-expected"
  diff -u "$work/license-expected" "$work/license" >"$work/license.diff" ||
    fail_with_log "$work/license.diff" "the copyright file's Expat licence is not the text of LICENSE"

  check_gzipped "$doc/changelog.Debian.gz" "$src/packaging/debian/changelog"
  check_gzipped "$doc/changelog.gz" "$src/NEWS"
  check_gzipped "$root/usr/share/man/man1/dotfold.1.gz" "$page"
  gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^dotfold ($version) " ||
    fail "the top entry of packaging/debian/changelog is not for version $version"

  check_lintian "$deb"
}

# lintian -I --pedantic on the package $1 shows no tag at all: overridden tags
# (a reason for each is in packaging/debian/) do not count, and an override
# that the package does not use is a tag of its own (unused-override).
check_lintian() {
  local deb=$1
  command -v lintian >/dev/null || skip "lintian is not installed (Debian package lintian)"
  lintian -I --pedantic --fail-on error,warning,info,pedantic,experimental --tag-display-limit 0 "$deb" \
    >"$work/lintian" 2>&1 || fail_with_log "$work/lintian" "lintian -I --pedantic fails $(basename "$deb")"
  ! grep -E '^[EWIPX]: ' "$work/lintian" >/dev/null ||
    fail_with_log "$work/lintian" "lintian -I --pedantic shows tags for $(basename "$deb")"
}

# cpack -G DEB: the package's name, version, architecture, maintainer and
# contents, its Debian files, and the tool it holds works once extracted.
check_deb() {
  local build=$1 version=$2 src=$3 page=$4
  command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: no Debian package to check"
  [ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build"
  "$CPACK" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail_with_log "$work/cpack.log" "cpack -G DEB failed"
  local debs=("$work"/out/*.deb)
  [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail_with_log "$work/cpack.log" "cpack -G DEB made not exactly one .deb"
  local deb=${debs[0]} arch
  arch=${DOTFOLD_DEB_ARCH:-$(dpkg --print-architecture)}  # a cross build names its own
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
      Maintainer) expected="Dotfold developers <dotfold@example.org>" ;;
    esac
    [ "$(control_field "$deb" "$field")" = "$expected" ] ||
      fail_with_log "$work/info" "the package's $field is not '$expected'"
  done
  [ -n "$(control_field "$deb" Description)" ] || fail_with_log "$work/info" "the package has no description"
  [ "$(control_field "$deb" Homepage)" = "${DOTFOLD_HOMEPAGE:-unset}" ] ||
    fail_with_log "$work/info" "the package's Homepage is not the project's address ${DOTFOLD_HOMEPAGE:-unset}"
  # A static executable names the source packages it holds parts of, each with
  # the exact version installed here: musl and gcc.
  if [ "${DOTFOLD_NATIVE_LIBC:-}" != dynamic ]; then
    local built_using entry name
    built_using=$(control_field "$deb" Static-Built-Using)
    [[ "$built_using" == *"musl (= "* || "${DOTFOLD_NATIVE_LIBC:-}" = glibc ]] &&
      [[ "$built_using" =~ gcc-[0-9]+(-cross)?\ \(=\  ]] ||
      fail_with_log "$work/info" "Static-Built-Using does not name musl and gcc: '$built_using'"
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' >"$work/sources"
    IFS=, read -ra entries <<<"$built_using"
    for entry in "${entries[@]}"; do
      entry=${entry# }
      grep -qxF "$entry" "$work/sources" || fail "Static-Built-Using names '$entry', which is not installed here"
    done
  fi

  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$work/contents"
  {
    printf '%s\n' ./usr/bin/dotfold ./usr/share/doc/dotfold/changelog.Debian.gz ./usr/share/doc/dotfold/changelog.gz
    printf '%s\n' ./usr/share/doc/dotfold/copyright
    printf '%s\n' ./usr/share/lintian/overrides/dotfold ./usr/share/man/man1/dotfold.1.gz
  } >"$work/expected-contents"
  diff -u "$work/expected-contents" "$work/contents" >"$work/contents.diff" ||
    fail_with_log "$work/contents.diff" "the package holds other files than expected"

  dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x cannot extract $deb"
  local exe=$work/root/usr/bin/dotfold
  check_converts "$exe"
  # The executable is built for the package's CPU.
  local machine
  case $arch in
    amd64) machine="Advanced Micro Devices X86-64" ;;
    arm64) machine=AArch64 ;;
    *) machine="" ;;
  esac
  if [ -n "$machine" ]; then
    readelf -h "$exe" | grep -q "Machine: *$machine\$" ||
      fail "usr/bin/dotfold is not an executable for $arch: $(readelf -h "$exe" | grep Machine:)"
  fi
  check_stripped_with_version "$exe"
  python3 "$here/hardening.py" elf "$exe" $linkage || fail "usr/bin/dotfold in the package is not hardened"
  check_debian_files "$deb" "$work/root" "$version" "$src" "$page"
  # A package without a Depends field must hold an executable that needs no
  # shared library at all.
  if [ -z "$(control_field "$deb" Depends)" ]; then
    readelf -d "$exe" >"$work/dynamic" 2>&1 || true
    ! grep '(NEEDED)' "$work/dynamic" >"$work/needed" ||
      fail_with_log "$work/needed" "the package declares no dependencies, but usr/bin/dotfold needs shared libraries"
  fi
}

# Whether every line of the file $1 (more than $2 of them) ends in CR LF, the
# last one too, as Notepad and the like expect.
check_crlf() {
  local file=$1 at_least=$2 lines crlf
  [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$file does not end in CR LF"
  lines=$(wc -l <"$file")
  crlf=$(grep -c $'\r$' "$file")
  [ "$lines" -gt "$at_least" ] && [ "$crlf" = "$lines" ] ||
    fail "$file: $crlf of its $lines lines end in CR LF"
}

# Every entry of the ZIP $1 is stamped with the epoch $2 in UTC (DOS times
# count in two seconds) and carries no extra field (such as the Unix owner).
check_zip_entries() {
  python3 - "$1" "$2" <<'PY' || fail "the entries of $(basename "$1") are not stamped with the epoch in UTC, or carry an owner"
import sys, time, zipfile
name, epoch = sys.argv[1], int(sys.argv[2])
want = time.gmtime(epoch - epoch % 2)[:6]
bad = [i for i in zipfile.ZipFile(name).infolist() if i.date_time != want or i.extra]
for i in bad:
    print("  %s: %s (the epoch in UTC: %s), extra field %r" % (i.filename, i.date_time, want, i.extra))
sys.exit(1 if bad else 0)
PY
}

# cpack -G ZIP in the Windows build, in a time zone far from UTC: Dotfold.exe,
# README.txt, NEWS.txt and LICENSE.txt in the one folder Dotfold-<version>/,
# and nothing else; the executable the one built, README.txt the one the build
# made from its template, NEWS.txt the text of NEWS, LICENSE.txt that of
# LICENSE, all three with CR LF line ends; every entry's time the epoch in
# UTC, and no entry with an owner.
check_zip() {
  local exe=$1 windir=$2 src=$3 version=$4
  [ -n "$exe" ] || skip "no Dotfold.exe to package: mingw-w64 was not found at configure time"
  [ -f "$exe" ] || fail "DOTFOLD_WINDOWS_EXE names $exe, which does not exist"
  [ -n "$windir" ] || windir=$(dirname "$exe")
  [ -f "$windir/CPackConfig.cmake" ] ||
    fail "no CPackConfig.cmake in $windir: configure the Windows build again, or set DOTFOLD_WINDOWS_BUILD_DIR"
  TZ=Pacific/Kiritimati "$CPACK" --config "$windir/CPackConfig.cmake" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail_with_log "$work/cpack.log" "cpack -G ZIP failed in $windir"
  local zip=$work/out/Dotfold-$version-win64.zip
  [ -f "$zip" ] || fail_with_log "$work/cpack.log" "cpack -G ZIP made no $(basename "$zip")"

  local folder=Dotfold-$version
  "$CMAKE" -E tar tf "$zip" | grep -v '/$' | sort >"$work/contents" || fail "cannot list $zip"
  printf "$folder/%s\n" Dotfold.exe LICENSE.txt NEWS.txt README.txt >"$work/expected-contents"
  diff -u "$work/expected-contents" "$work/contents" >"$work/contents.diff" ||
    fail_with_log "$work/contents.diff" "the ZIP holds other entries than $folder/ with Dotfold.exe, LICENSE.txt, NEWS.txt and README.txt"

  mkdir "$work/x"
  (cd "$work/x" && "$CMAKE" -E tar xf "$zip") || fail "cannot extract $zip"
  local readme=$work/x/$folder/README.txt license=$work/x/$folder/LICENSE.txt
  cmp -s "$exe" "$work/x/$folder/Dotfold.exe" || fail "Dotfold.exe in the ZIP differs from $exe"
  sed "s/@PROJECT_VERSION@/$version/g" "$src/packaging/windows/README.txt.in" >"$work/readme-expected"
  tr -d '\r' <"$readme" | cmp -s "$work/readme-expected" - ||
    fail "README.txt in the ZIP is not packaging/windows/README.txt.in with version $version"
  tr -d '\r' <"$license" | head -n "$(wc -l <"$src/LICENSE")" | cmp -s "$src/LICENSE" - ||
    fail "LICENSE.txt in the ZIP does not begin with the text of $src/LICENSE"
  tr -d '\r' <"$license" >"$work/license-lf"
  check_licences "$work/license-lf" "${DOTFOLD_WINDOWS_PARTS:-$windir/Dotfold.static-parts}"
  tr -d '\r' <"$work/x/$folder/NEWS.txt" | cmp -s "$src/NEWS" - || fail "NEWS.txt in the ZIP is not the text of NEWS"
  check_crlf "$readme" 20
  check_crlf "$license" 10
  check_crlf "$work/x/$folder/NEWS.txt" 10
  check_zip_entries "$zip" "$(cat "$windir/source_date_epoch")"
  grep -q "Dotfold $version" "$readme" || fail "$readme does not name version $version"
  grep -q "see LICENSE.txt" "$readme" || fail "$readme does not point to LICENSE.txt"
}

# One version: the top entry of packaging/debian/changelog is the project's
# version with its Debian revision, and every version that README.md shows
# (the banner's version line, the package names) is the project's.
check_version() {
  local src=$1 version=$2 revision=$3 shown
  head -n 1 "$src/packaging/debian/changelog" | grep -q "^dotfold ($version-$revision) " ||
    fail "the top entry of packaging/debian/changelog is not for $version-$revision: $(head -n 1 "$src/packaging/debian/changelog")"
  # A version as the banner and the package names write it (addresses such as
  # 192.168.0.1 have the same shape, but no such word before them).
  grep -oE '(version |[Dd]otfold[-_ ])[0-9]+(\.[0-9]+){3}' "$src/README.md" | grep -oE '[0-9.]+$' | sort -u >"$work/shown"
  [ -s "$work/shown" ] || fail "README.md shows no version at all: the check reads nothing"
  shown=$(grep -vxF "$version" "$work/shown" | tr '\n' ' ' || true)
  [ -z "$shown" ] || fail "README.md shows versions other than $version: $shown"
}

# The hardening of the shipped executables, from their headers
# (hardening.py): the native one as built, with its symbols, and Dotfold.exe.
check_hardening() {
  local native=$1 exe=$2
  command -v python3 >/dev/null || skip "python3 is not installed"
  python3 "$here/hardening.py" elf "$native" --symbols $linkage || fail "$native is not hardened"
  [ -n "$exe" ] || skip "no Dotfold.exe: mingw-w64 was not found at configure time"
  python3 "$here/hardening.py" pe "$exe" || fail "$exe is not hardened"
}

# scripts/release.sh as rebuilders run it: a baseline, then two builds that
# each change several of the things a rebuilder varies, and every artefact
# must come out the same, byte for byte:
#
#   baseline  a git checkout at a short path, umask 022, TZ UTC, LC_ALL C.UTF-8,
#             JOBS 4, this user and host
#   checkout  a copy of that checkout at a longer path, umask 077, TZ
#             Pacific/Chatham (+12:45/+13:45), LC_ALL tr_TR.UTF-8, JOBS 1, under
#             another host name (unshare --uts)
#   tarball   the baseline's source tarball, unpacked (no .git: the epoch
#             comes from the file it records), umask 002, TZ America/St_Johns
#             (-3:30), LANG de_DE.UTF-8 with LC_ALL unset, JOBS 3, as another
#             user (uid 65534, setpriv) under a third host name
#
# with no SOURCE_DATE_EPOCH in the environment. The two variants run at once.
# Then the artefacts themselves: modes 0755/0644 in the .debs and tarballs
# made under umask 077, the ZIP's times the epoch in UTC, the source tarball
# the tracked files with the recorded epoch, and the Linux tarballs with the
# user's README and NEWS.
check_reproducible() {
  local src=$1 tool
  for tool in x86_64-w64-mingw32-g++ aarch64-linux-gnu-g++ dpkg-deb git unshare setpriv hostname python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [ -f /usr/lib/aarch64-linux-musl/libc.a ] || skip "musl-dev:arm64 is not installed"
  local version=${DOTFOLD_VERSION:?} revision=${DOTFOLD_DEBIAN_REVISION:?}
  # Another host name needs a UTS namespace: root's own, or, for another
  # user, one inside a user namespace where that user is root (uid 0 there).
  local -a host_b host_c user_c
  if [ "$(id -u)" = 0 ]; then
    host_b=(unshare --uts) host_c=(unshare --uts) user_c=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  elif unshare --user --map-root-user --uts true 2>/dev/null; then
    host_b=(unshare --user --map-root-user --uts) host_c=("${host_b[@]}") user_c=()
  else
    skip "no UTS namespace for another host name (neither root nor user namespaces)"
  fi
  chmod 755 "$work"  # for the other user

  # The locales: made here with localedef where Debian's locale sources are
  # installed (package locales), else the two names glibc always has.
  local lc_b=C.UTF-8 lang_c=POSIX
  mkdir "$work/locale"
  if localedef -i tr_TR -f UTF-8 "$work/locale/tr_TR.UTF-8" 2>/dev/null &&
    localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" 2>/dev/null; then
    lc_b=tr_TR.UTF-8 lang_c=de_DE.UTF-8
  fi
  chmod -R go+rX "$work/locale"
  echo "locales: LC_ALL=$lc_b, LANG=$lang_c"

  # The baseline: the tree as it is (what git tracks and would track, or the
  # whole tree outside a checkout), committed afresh with the date of the
  # source's last commit, so that its release is made from a clean checkout.
  local a=$work/a/src b=$work/bb/a/longer/path/to/the/src c=$work/c f date
  mkdir -p "$a"
  if [ -e "$src/.git" ]; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      xargs -0 cp -P --parents -t "$a") || fail "cannot copy $src"
    date=$(git -C "$src" log -1 --format=%ct)
  else
    (cd "$src" && tar --exclude=./build --exclude=./dist -cf - .) | (cd "$a" && tar xf -) || fail "cannot copy $src"
    # An unpacked source tarball: its recorded epoch becomes the commit's,
    # and the file takes the line that git archive fills in again.
    date=$(grep -xE '[0-9]+' "$a/SOURCE_DATE_EPOCH" 2>/dev/null || date +%s)
    [ ! -f "$a/SOURCE_DATE_EPOCH" ] || sed -i "\$s/.*/\$Format:%ct\$/" "$a/SOURCE_DATE_EPOCH"
  fi
  (cd "$a" && git -c init.defaultBranch=main init -q && git add -A &&
    GIT_AUTHOR_DATE="@$date +0000" GIT_COMMITTER_DATE="@$date +0000" \
      git -c user.name=Rebuilder -c user.email=rebuilder@example.org -c commit.gpgsign=false commit -q -m release) ||
    fail "cannot commit the copy of $src"
  mkdir -p "$(dirname "$b")"
  cp -a "$a" "$b"

  # release NAME TREE UMASK WRAPPER...: scripts/release.sh in TREE, its log in
  # $work/NAME.log; the variables of the environment are set by the caller.
  release() {
    local name=$1 tree=$2 mask=$3
    shift 3
    (umask "$mask" && cd "$tree" &&
      exec "$@" env -u SOURCE_DATE_EPOCH DOTFOLD_NO_DEPS=1 bash scripts/release.sh) >"$work/$name.log" 2>&1 ||
      fail_with_log "$work/$name.log" "scripts/release.sh failed in the $name build ($tree)"
  }
  TZ=UTC LC_ALL=C.UTF-8 JOBS=4 release baseline "$a" 022
  local tarball=$a/dist/dotfold-$version.tar.gz
  [ -f "$tarball" ] || fail "scripts/release.sh made no source tarball $(basename "$tarball")"
  mkdir -p "$c" "$work/home-c"
  tar -C "$c" -xzf "$tarball" || fail "cannot unpack $tarball"
  c=$c/dotfold-$version
  [ ! -e "$c/.git" ] || fail "the source tarball holds .git"
  [ "$(id -u)" != 0 ] || chown -R 65534:65534 "$work/c" "$work/home-c"

  local pid_b pid_c
  export LOCPATH=$work/locale
  (TZ=Pacific/Chatham LC_ALL=$lc_b JOBS=1 \
    release checkout "$b" 077 "${host_b[@]}" sh -c 'hostname rebuilder-b && exec "$@"' sh) &
  pid_b=$!
  (unset LC_ALL; TZ=America/St_Johns LANG=$lang_c JOBS=3 HOME=$work/home-c USER=rebuilder \
    LOGNAME=rebuilder release tarball "$c" 002 "${host_c[@]}" sh -c 'hostname rebuilder-c && exec "$@"' sh "${user_c[@]}") &
  pid_c=$!
  local failed_b=0 failed_c=0
  wait "$pid_b" || failed_b=1
  wait "$pid_c" || failed_c=1
  [ "$failed_b$failed_c" = 00 ] || fail "the checkout build ($failed_b) or the tarball build ($failed_c) failed"
  grep -q 'SOURCE_DATE_EPOCH [0-9]*, from the file SOURCE_DATE_EPOCH' "$work/tarball.log" ||
    fail_with_log "$work/tarball.log" "the build from the source tarball did not take the epoch it records"

  local first=$a/dist
  (cd "$first" && ls) >"$work/names"
  printf '%s\n' "Dotfold-$version-win64.zip" SHA256SUMS "dotfold-$version-linux-aarch64.tar.gz" \
    "dotfold-$version-linux-x86_64.tar.gz" "dotfold-$version.tar.gz" \
    "dotfold_$version-${revision}_amd64.deb" "dotfold_$version-${revision}_arm64.deb" | sort >"$work/expected"
  sort "$work/names" | diff -u "$work/expected" - >"$work/expected.diff" ||
    fail_with_log "$work/expected.diff" "scripts/release.sh made other artefacts than expected"
  (cd "$first" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not hold the artefacts' sums"
  local variant tree name differ=""
  for variant in "checkout:$b" "tarball:$c"; do
    tree=${variant#*:}
    (cd "$tree/dist" && ls) | diff -u "$work/names" - >"$work/names.diff" ||
      fail_with_log "$work/names.diff" "the ${variant%%:*} build made other files than the baseline"
    while IFS= read -r name; do
      cmp -s "$first/$name" "$tree/dist/$name" || differ+=" $name (${variant%%:*})"
    done <"$work/names"
  done
  [ -z "$differ" ] || fail "these differ from the baseline's:$differ"

  # What the artefacts hold, from the build under umask 077.
  local dist=$b/dist
  check_modes "$dist"
  check_zip_entries "$dist/Dotfold-$version-win64.zip" "$(git -C "$a" log -1 --format=%ct)"
  check_source_tarball "$a" "$dist/dotfold-$version.tar.gz" "$version"
  for name in x86_64 aarch64; do check_linux_tarball "$a" "$dist/dotfold-$version-linux-$name.tar.gz" "$version" "$name"; done
}

# Folders 0755 and files 0644 or 0755 in every .deb and tarball in $1, owned
# by root.
check_modes() {
  local f
  for f in "$1"/*.deb "$1"/*.tar.gz; do
    [ -e "$f" ] || continue
    case $f in
      *.deb) dpkg-deb --fsys-tarfile "$f" ;;
      *) gzip -dc "$f" ;;
    esac | tar -tvf - | awk '$1 !~ /^(drwxr-xr-x|-rw-r--r--|-rwxr-xr-x)$/ || $2 != "root/root" && $2 != "0/0"' >"$work/modes"
    [ ! -s "$work/modes" ] || fail_with_log "$work/modes" "$(basename "$f") holds entries of other modes or owners"
  done
}

# The source tarball $2 of the checkout $1: exactly the files git tracks
# there, in the folder dotfold-<version>/, and its SOURCE_DATE_EPOCH the one
# `git archive` writes, with the date of the last commit.
check_source_tarball() {
  local tree=$1 tarball=$2 version=$3
  tar -tzf "$tarball" | grep -v '/$' | sort >"$work/source-list"
  git -C "$tree" ls-files | sed "s|^|dotfold-$version/|" | sort >"$work/source-expected"
  diff -u "$work/source-expected" "$work/source-list" >"$work/source.diff" ||
    fail_with_log "$work/source.diff" "the source tarball holds other files than the tracked ones"
  git -C "$tree" archive HEAD SOURCE_DATE_EPOCH | tar -xOf - >"$work/archived-epoch" ||
    fail "git archive writes no SOURCE_DATE_EPOCH"
  [ "$(tail -n 1 "$work/archived-epoch")" = "$(git -C "$tree" log -1 --format=%ct)" ] ||
    fail "git archive does not write the commit's date into SOURCE_DATE_EPOCH: $(tail -n 1 "$work/archived-epoch")"
  tar -xzOf "$tarball" "dotfold-$version/SOURCE_DATE_EPOCH" | cmp -s "$work/archived-epoch" - ||
    fail "the source tarball's SOURCE_DATE_EPOCH is not the one git archive writes"
}

# A Linux tarball $2 of CPU $4: the executable, its man page, the README for
# its users (packaging/linux/README.in, not the developers' README.md), NEWS
# and the licences, in the folder dotfold-<version>-linux-<cpu>/.
check_linux_tarball() {
  local tree=$1 tarball=$2 version=$3 cpu=$4 folder=dotfold-$3-linux-$4
  tar -tzf "$tarball" | sort >"$work/list"
  printf "%s\n" "$folder/" "$folder/"{COPYRIGHT,LICENSE,NEWS,README,dotfold,dotfold.1} | sort >"$work/list-expected"
  diff -u "$work/list-expected" "$work/list" >"$work/list.diff" ||
    fail_with_log "$work/list.diff" "$(basename "$tarball") holds other files than expected"
  sed "s/@PROJECT_VERSION@/$version/g; s/@CPU@/$cpu/g" "$tree/packaging/linux/README.in" >"$work/readme-expected"
  tar -xzOf "$tarball" "$folder/README" | cmp -s "$work/readme-expected" - ||
    fail "the README in $(basename "$tarball") is not packaging/linux/README.in for $version on $cpu"
  tar -xzOf "$tarball" "$folder/NEWS" | cmp -s "$tree/NEWS" - || fail "NEWS in $(basename "$tarball") is not the tree's"
  ! grep -q '@[A-Z_]*@' "$work/readme-expected" || fail "packaging/linux/README.in has a placeholder left: $(grep -o '@[A-Z_]*@' "$work/readme-expected" | head -n 1)"
}

# hardening-check failed the dynamic dotfold $3 of the build tree $2 (source
# folder $1): each "no" it reports must be one that no program built here can
# pass, each shown with its reason, and the run again without those checks
# must pass. Debian 13's hardening-check looks for AArch64's BTI and PAC marks
# ("Branch Protection") in every executable, and each version for x86-64's
# IBT and SHSTK marks ("Control flow integrity"): the marks of the other CPU
# are no fault. The x86-64 link keeps IBT and SHSTK only when every object it
# takes has them, and glibc's start files (Scrt1.o, crti.o, crtn.o) of Debian
# 12 and 13 have none, so that no program linked with them has them (/bin/ls
# neither): ld (-z cet-report=warning, on the same link line) must name those
# and, where dpkg-buildflags gives -fcf-protection, nothing else.
check_hardening_check_misses() {
  local src=$1 build=$2 exe=$3 machine options=() line
  machine=$(readelf -h "$exe" | sed -n 's/^ *Machine: *//p')
  grep ': no' "$work/hardening" | grep -v -e '^ Branch Protection: no, not found!$' \
    -e '^ Control flow integrity: no, not found!$' >"$work/hardening-other" &&
    fail_with_log "$work/hardening" "hardening-check fails the dynamic dotfold"
  if grep -q '^ Branch Protection: no, not found!$' "$work/hardening"; then
    [ "$machine" != AArch64 ] || fail_with_log "$work/hardening" "the aarch64 dotfold has no BTI and PAC marks"
    echo "note: hardening-check looks for AArch64's BTI and PAC marks in this $machine executable: --nobranchprotection"
    options+=(--nobranchprotection)
  fi
  if grep -q '^ Control flow integrity: no, not found!$' "$work/hardening"; then
    if [ "$machine" = "Advanced Micro Devices X86-64" ]; then
      check_cet_inputs "$src" "$build"
    else
      echo "note: hardening-check looks for x86-64's IBT and SHSTK marks in this $machine executable: --nocfprotection"
    fi
    options+=(--nocfprotection)
  fi
  hardening-check "${options[@]}" "$exe" >"$work/hardening" 2>&1 ||
    fail_with_log "$work/hardening" "hardening-check ${options[*]} fails the dynamic dotfold"
}

# The objects of the x86-64 link of dotfold in the build tree $2 (source
# folder $1) that lack IBT or SHSTK marks, as ld names them: glibc's start
# files, and ours only where dpkg-buildflags gives no -fcf-protection (Debian
# 12).
check_cet_inputs() {
  local src=$1 build=$2 link compiler file start_files=() lacking=() ours=() cf_flag=""
  link=$(grep -F -- ' -o dotfold ' "$build/CMakeFiles/dotfold.dir/link.txt" | head -n 1)
  [ -n "$link" ] || fail "no link line of dotfold in $build/CMakeFiles/dotfold.dir/link.txt"
  link=${link/ -o dotfold / -o $work/cet-dotfold }
  link=$(sed "s|--dependency-file=[^ ]*|--dependency-file=$work/cet-dotfold.d|" <<<"$link")
  (cd "$build" && sh -c "$link -Wl,-z,cet-report=warning") >"$work/cet.log" 2>&1 ||
    fail_with_log "$work/cet.log" "the link of dotfold with -z cet-report=warning failed"
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  for file in Scrt1.o crti.o crtn.o; do start_files+=("$(realpath "$("$compiler" -print-file-name="$file")")"); done
  while IFS= read -r file; do
    if [ -f "$file" ] && [[ " ${start_files[*]} " == *" $(realpath "$file") "* ]]; then
      lacking+=("$(realpath "$file")")
    else
      ours+=("$file")
    fi
  done < <(sed -nE 's/^[^ ]*: (.*): warning: missing (IBT|SHSTK).*$/\1/p' "$work/cet.log" | sort -u)
  [ ${#lacking[@]} -gt 0 ] ||
    fail_with_log "$work/cet.log" "hardening-check finds no IBT and SHSTK marks on dotfold, yet ld names no C start file without them"
  for line in $(cd "$src" && dpkg-buildflags --get CXXFLAGS); do
    [[ "$line" != -fcf-protection* ]] || cf_flag=$line
  done
  [ "$cf_flag" != -fcf-protection=none ] || cf_flag=""
  if [ ${#ours[@]} -gt 0 ]; then
    [ -z "$cf_flag" ] ||
      fail_with_log "$work/cet.log" "built with $cf_flag, yet these objects of the link have no IBT and SHSTK marks: ${ours[*]}"
    echo "note: dpkg-buildflags asks for no IBT and SHSTK marks here (no -fcf-protection), and the objects have none"
  fi
  echo "note: glibc's start files ${lacking[*]} have no IBT and SHSTK marks, so no program linked with them has them: --nocfprotection"
}

# A dynamically linked package, built as a distribution would build it (the
# README's section for packagers): DOTFOLD_STATIC=OFF with the flags of
# dpkg-buildflags, which reach every compile and link line. Its package
# depends on the C library (dpkg-shlibdeps), holds a working hardened PIE,
# passes hardening-check and shows no lintian tag with -I --pedantic, with
# none of the static build's overrides.
check_dynamic() {
  local src=$1 tool
  for tool in dpkg-deb dpkg-buildflags dpkg-shlibdeps lintian hardening-check python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  local build=$work/dynamic
  "$CMAKE" -G "Unix Makefiles" -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DDOTFOLD_STATIC=OFF -DDOTFOLD_DPKG_BUILDFLAGS=ON >"$work/configure.log" 2>&1 ||
    fail_with_log "$work/configure.log" "the dynamic build does not configure"
  "$CMAKE" --build "$build" -j"${JOBS:-4}" >"$work/build.log" 2>&1 || fail_with_log "$work/build.log" "the dynamic build fails"
  local name word
  for name in CPPFLAGS CXXFLAGS LDFLAGS; do
    for word in $(cd "$src" && dpkg-buildflags --get "$name"); do
      case $name in
        LDFLAGS) grep -qF -- "$word" "$build/CMakeFiles/dotfold.dir/link.txt" ;;
        *) grep -qF -- "$word" "$build/CMakeFiles/dotfold.dir/flags.make" ;;
      esac || fail "the dynamic build's dotfold was made without $word of dpkg-buildflags' $name"
    done
  done
  # Under umask 077, whose folders only their owner could enter.
  (umask 077 && "$CPACK" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    fail_with_log "$work/cpack.log" "cpack -G DEB failed in the dynamic build"
  local debs=("$work"/out/*.deb)
  [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail_with_log "$work/cpack.log" "cpack -G DEB made not exactly one .deb"
  local deb=${debs[0]}
  check_modes "$work/out"
  [[ "$(control_field "$deb" Depends)" == *libc6* ]] ||
    fail "the dynamic package does not depend on libc6: Depends '$(control_field "$deb" Depends)'"
  [ -z "$(control_field "$deb" Static-Built-Using)" ] || fail "the dynamic package has a Static-Built-Using field"
  dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x cannot extract $deb"
  local exe=$work/root/usr/bin/dotfold
  check_converts "$exe"
  python3 "$here/hardening.py" elf "$exe" --dynamic || fail "usr/bin/dotfold in the dynamic package is not hardened"
  if ! hardening-check "$exe" >"$work/hardening" 2>&1; then
    check_hardening_check_misses "$src" "$build" "$exe"
  fi
  check_lintian "$deb"
}

# The licences of a static link's parts: every Debian package that the link
# took files from (the list packaging/static_parts.py made from its map) is
# named in the licence file $1, and the licence texts there are the ones the
# installed packages' copyright files hold: musl's MIT notice, mingw-w64's
# ZPL-2.1, and the GCC Runtime Library Exception.
check_licences() {
  local file=$1 parts=$2 package installed base
  [ -f "$parts" ] || fail "no list of the link's parts at $parts"
  [ -s "$parts" ] || fail "$parts is empty: the check reads nothing"
  tr -s ' \n' ' ' <"$file" >"$work/licences-flat"
  while IFS=$'\t' read -r package _; do
    grep -qE -- "(^|[^[:alnum:].+-])${package//./\\.}([^[:alnum:]+-]|$)" "$work/licences-flat" ||
      fail "$file does not name $package, which the link took files from"
    case $package in
      musl-dev) installed=/usr/share/doc/musl/copyright; check_licence_text "$file" "$installed" MIT ;;
      mingw-w64-x86-64-dev) installed=/usr/share/doc/mingw-w64-common/copyright; check_licence_text "$file" "$installed" ZPL-2.1 ;;
      libgcc-*-dev* | gcc-mingw-w64-*)
        # gcc-NN-base of the gcc that links (Debian names it after gcc's major version).
        base=gcc-$(gcc -dumpversion | cut -d. -f1)-base
        sed -n '/^GCC RUNTIME LIBRARY EXCEPTION/,/^2\. No Weakening/p' "/usr/share/doc/$base/copyright" |
          flat >"$work/exception"
        [ "$(wc -c <"$work/exception")" -gt 2000 ] || fail "no GCC Runtime Library Exception in $base's copyright"
        flat <"$file" | grep -qF -- "$(cat "$work/exception")" ||
          fail "$file does not hold the GCC Runtime Library Exception as $base has it" ;;
      *) fail "$file: no licence check for $package, which the link took files from: add one" ;;
    esac
  done <"$parts"
}

# Text as one line: indents, line breaks and the "." of an empty line in a
# copyright file set aside.
flat() { sed 's/^ *//; /^\.$/d' | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# The text of licence $3 in the file $1 is the one in the copyright file $2 (a
# Debian package's), line breaks and indents set aside.
check_licence_text() {
  local file=$1 installed=$2 name=$3
  [ -f "$installed" ] || fail "$installed is missing: is its package installed?"
  license_text "$installed" "$name" | flat >"$work/licence-$name"
  [ "$(wc -c <"$work/licence-$name")" -gt 200 ] || fail "no $name licence text in $installed"
  license_text "$file" "$name" | flat >"$work/our-licence-$name"
  cmp -s "$work/licence-$name" "$work/our-licence-$name" ||
    fail "the $name licence in $file is not the one of $installed"
}

mode=${1:-}
[ $# -gt 0 ] && shift
case $mode in
  man) check_man "$@" ;;
  install) check_install "$@" ;;
  deb) check_deb "$@" ;;
  zip) check_zip "$@" ;;
  version) check_version "$@" ;;
  hardening) check_hardening "$@" ;;
  reproducible) check_reproducible "$@" ;;
  dynamic) check_dynamic "$@" ;;
  licences) check_licences "$@" ;;
  *) fail "unknown check '$mode' (man, install, deb, zip, version, hardening, reproducible, dynamic or licences)" ;;
esac
echo "passed: $mode"
