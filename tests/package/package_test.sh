#!/usr/bin/env bash
# Checks of dotfold's man page, installation and packages, run by CTest:
#
#   package_test.sh man     <man page> <project version>
#   package_test.sh install <build dir> <bindir> <mandir> <man page>
#   package_test.sh deb     <build dir> <package version> <source dir> <man page>
#   package_test.sh zip     <Dotfold.exe or empty> <Windows build dir or empty> <source dir> <project version>
#   package_test.sh version <source dir> <project version> <Debian revision>
#   package_test.sh hardening <dotfold as built, unstripped> <Dotfold.exe or empty>
#   package_test.sh reproducible <source dir>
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
# the files that only the .deb carries are not installed.
check_install() {
  local build=$1 bindir=$2 mandir=$3 page=$4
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
# page and changelog are gzipped as Debian wants, and lintian finds nothing to
# warn about.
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
  check_gzipped "$root/usr/share/man/man1/dotfold.1.gz" "$page"
  gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -q "^dotfold ($version) " ||
    fail "the top entry of packaging/debian/changelog is not for version $version"

  command -v lintian >/dev/null || skip "lintian is not installed (Debian package lintian)"
  # Overridden tags (a reason for each is in packaging/debian/) do not count.
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 ||
    fail_with_log "$work/lintian" "lintian fails the package"
  ! grep -E '^[EW]: ' "$work/lintian" >/dev/null ||
    fail_with_log "$work/lintian" "lintian reports errors or warnings"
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
    printf '%s\n' ./usr/bin/dotfold ./usr/share/doc/dotfold/changelog.Debian.gz ./usr/share/doc/dotfold/copyright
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

# cpack -G ZIP in the Windows build: Dotfold.exe, README.txt and LICENSE.txt in
# the one folder Dotfold-<version>/, and nothing else; the executable the one
# built, README.txt the one the build made from its template, LICENSE.txt the
# text of LICENSE, both with CR LF line ends.
check_zip() {
  local exe=$1 windir=$2 src=$3 version=$4
  [ -n "$exe" ] || skip "no Dotfold.exe to package: mingw-w64 was not found at configure time"
  [ -f "$exe" ] || fail "DOTFOLD_WINDOWS_EXE names $exe, which does not exist"
  [ -n "$windir" ] || windir=$(dirname "$exe")
  [ -f "$windir/CPackConfig.cmake" ] ||
    fail "no CPackConfig.cmake in $windir: configure the Windows build again, or set DOTFOLD_WINDOWS_BUILD_DIR"
  "$CPACK" --config "$windir/CPackConfig.cmake" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail_with_log "$work/cpack.log" "cpack -G ZIP failed in $windir"
  local zip=$work/out/Dotfold-$version-win64.zip
  [ -f "$zip" ] || fail_with_log "$work/cpack.log" "cpack -G ZIP made no $(basename "$zip")"

  local folder=Dotfold-$version
  "$CMAKE" -E tar tf "$zip" | grep -v '/$' | sort >"$work/contents" || fail "cannot list $zip"
  printf "$folder/%s\n" Dotfold.exe LICENSE.txt README.txt >"$work/expected-contents"
  diff -u "$work/expected-contents" "$work/contents" >"$work/contents.diff" ||
    fail_with_log "$work/contents.diff" "the ZIP holds other entries than $folder/ with Dotfold.exe, LICENSE.txt and README.txt"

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
  check_crlf "$readme" 20
  check_crlf "$license" 10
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

# scripts/release.sh in two copies of the source tree (what git tracks and
# would track, or the whole tree outside a checkout) at paths of different
# lengths, with no SOURCE_DATE_EPOCH in the environment: the same artefacts,
# byte for byte, and every one that release.sh names.
check_reproducible() {
  local src=$1 copy f name
  local tool
  for tool in x86_64-w64-mingw32-g++ aarch64-linux-gnu-g++ dpkg-deb git; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  [ -f /usr/lib/aarch64-linux-musl/libc.a ] || skip "musl-dev:arm64 is not installed"
  local copies=("$work/a/src" "$work/bb/a/longer/path/to/the/src")
  for copy in "${copies[@]}"; do
    mkdir -p "$copy"
    if [ -e "$src/.git" ]; then
      (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        xargs -0 cp --parents -t "$copy") || fail "cannot copy $src"
    else
      (cd "$src" && tar --exclude=./build --exclude=./dist -cf - .) | (cd "$copy" && tar xf -) || fail "cannot copy $src"
    fi
  done
  local pids=() i=0
  for copy in "${copies[@]}"; do
    (cd "$copy" && env -u SOURCE_DATE_EPOCH DOTFOLD_NO_DEPS=1 JOBS=${JOBS:-2} scripts/release.sh \
      >"$work/release-$i.log" 2>&1) &
    pids+=($!)
    i=$((i + 1))
  done
  for i in 0 1; do wait "${pids[$i]}" || fail_with_log "$work/release-$i.log" "scripts/release.sh failed in ${copies[$i]}"; done
  local first=${copies[0]}/dist second=${copies[1]}/dist
  (cd "$first" && ls) >"$work/first"
  (cd "$second" && ls) >"$work/second"
  diff -u "$work/first" "$work/second" >"$work/names.diff" || fail_with_log "$work/names.diff" "the two builds made other files"
  local version=${DOTFOLD_VERSION:?} revision=${DOTFOLD_DEBIAN_REVISION:?}
  printf '%s\n' "Dotfold-$version-win64.zip" SHA256SUMS "dotfold-$version-linux-aarch64.tar.gz" \
    "dotfold-$version-linux-x86_64.tar.gz" "dotfold_$version-${revision}_amd64.deb" "dotfold_$version-${revision}_arm64.deb" |
    sort >"$work/expected"
  sort "$work/first" | diff -u "$work/expected" - >"$work/expected.diff" ||
    fail_with_log "$work/expected.diff" "scripts/release.sh made other artefacts than expected"
  (cd "$first" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not hold the artefacts' sums"
  local differ=""
  while IFS= read -r name; do cmp -s "$first/$name" "$second/$name" || differ+=" $name"; done <"$work/first"
  [ -z "$differ" ] || fail "built at two paths, these differ:$differ"
}

# The licences of a static link's parts: every Debian package that the link
# took files from (the list packaging/static_parts.py made from its map) is
# named in the licence file $1, and the licence texts there are the ones the
# installed packages' copyright files hold: musl's MIT notice, mingw-w64's
# ZPL-2.1, and the GCC Runtime Library Exception.
check_licences() {
  local file=$1 parts=$2 package installed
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
        sed -n '/^GCC RUNTIME LIBRARY EXCEPTION/,/^2\. No Weakening/p' /usr/share/doc/gcc-12-base/copyright |
          flat >"$work/exception"
        [ "$(wc -c <"$work/exception")" -gt 2000 ] || fail "no GCC Runtime Library Exception in gcc-12-base's copyright"
        flat <"$file" | grep -qF -- "$(cat "$work/exception")" ||
          fail "$file does not hold the GCC Runtime Library Exception as gcc-12-base has it" ;;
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
  licences) check_licences "$@" ;;
  *) fail "unknown check '$mode' (man, install, deb, zip, version, hardening or reproducible)" ;;
esac
echo "passed: $mode"
