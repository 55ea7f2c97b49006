#!/usr/bin/env bash
# Builds every release artefact from a clean tree into dist/ (or the folder
# given), with their SHA-256 sums:
#   scripts/release.sh [folder]
#
#   dotfold_<version>-<revision>_amd64.deb     the Debian packages
#   dotfold_<version>-<revision>_arm64.deb
#   Dotfold-<version>-win64.zip                Dotfold.exe, README.txt, NEWS.txt, LICENSE.txt
#   dotfold-<version>-linux-x86_64.tar.gz      the static executable, its man page,
#   dotfold-<version>-linux-aarch64.tar.gz     a README for its users, NEWS and the licences
#   dotfold-<version>.tar.gz                   the source: the tracked tree, with the
#                                              file SOURCE_DATE_EPOCH
#   SHA256SUMS                                 for `sha256sum -c SHA256SUMS`
#
# In a git checkout the working tree must be clean (RELEASE_ALLOW_DIRTY=1
# builds it anyway). Every build is made afresh in build/release-<name>/. The
# artefacts are reproducible: SOURCE_DATE_EPOCH from the environment, else the
# one the source tarball records, else the last commit's date, else the
# changelog's (cmake/reproducible.cmake), so the same sources give the same
# bytes wherever, however and by whom they are built: at any path, under any
# umask, time zone, locale, user and host name, with any JOBS, and from the
# source tarball as from the checkout (tests/package, package_reproducible).
# JOBS sets the parallel build jobs; DOTFOLD_NO_DEPS=1 installs nothing.
set -euo pipefail
# Names in byte order (SHA256SUMS, the tarballs) and messages untranslated,
# whatever the caller's locale.
export LC_ALL=C
cd "$(dirname "$0")/.." || exit 1
root=$PWD
dist=${1:-$root/dist}
jobs=${JOBS:-$(nproc)}

if [ -z "${DOTFOLD_NO_DEPS:-}" ]; then
  scripts/deps.sh cmake make g++ musl-tools g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 \
    g++-aarch64-linux-gnu musl-dev:arm64 dpkg-dev python3 >&2
fi
if [ -e .git ] && [ -z "${RELEASE_ALLOW_DIRTY:-}" ] && [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  echo "release.sh: the working tree has changes (git status); commit them, or set RELEASE_ALLOW_DIRTY=1" >&2
  exit 1
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dotfold-release.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

# build NAME PRESET: a fresh build of the configure preset PRESET (a tree that
# builds the shipped file alone, without tests) in build/release-NAME.
build() {
  local name=$1 preset=$2 dir=$root/build/release-$1
  rm -rf "$dir"
  echo "=== $name" >&2
  cmake --preset "$preset" -B "$dir" | grep -- '^-- dotfold:' >&2 || true
  cmake --build "$dir" -j"$jobs" >/dev/null
}
build x86_64 musl
build aarch64 aarch64
build win64 windows

cache() { sed -n "s/^$2:[A-Z]*=//p" "$root/build/release-$1/CMakeCache.txt"; }
version=$(cache x86_64 CMAKE_PROJECT_VERSION)
epoch=$(cat "$root/build/release-x86_64/source_date_epoch")
export SOURCE_DATE_EPOCH=$epoch

rm -rf "$dist"
mkdir -p "$dist"
for name in x86_64 aarch64; do
  cpack --config "$root/build/release-$name/CPackConfig.cmake" -G DEB -B "$tmp/deb-$name" >/dev/null
  cp "$tmp/deb-$name"/*.deb "$dist/"
done
cpack --config "$root/build/release-win64/CPackConfig.cmake" -G ZIP -B "$tmp/zip" >/dev/null
cp "$tmp/zip/Dotfold-$version-win64.zip" "$dist/"

# tarball FOLDER NAME: a reproducible $dist/NAME.tar.gz of the folder
# $tmp/FOLDER/NAME: entries in name order, every one owned by 0:0 and stamped
# with the epoch, folders 0755, files 0644 or, where anyone may run them,
# 0755, whatever the umask they were made under.
tarball() {
  chmod -R u=rwX,go=rX "$tmp/$1/$2"
  tar -C "$tmp/$1" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$2" | gzip -9n >"$dist/$2.tar.gz"
}

# The plain tarballs: what `cmake --install` puts in place (the stripped
# executable, the man page), a README for the tarball's users
# (packaging/linux/README.in), NEWS and the licences, in one folder.
linux_tarball() {
  local name=$1 folder=dotfold-$version-linux-$1
  local stage=$tmp/stage-$name out=$tmp/tar-$name/$folder
  DESTDIR=$stage cmake --install "$root/build/release-$name" --prefix /usr >/dev/null
  mkdir -p "$out"
  cp "$stage/usr/bin/dotfold" "$out/dotfold"
  gzip -dc "$stage/usr/share/man/man1/dotfold.1.gz" >"$out/dotfold.1"
  sed "s/@PROJECT_VERSION@/$version/g; s/@CPU@/$name/g" "$root/packaging/linux/README.in" >"$out/README"
  cp "$root/NEWS" "$root/LICENSE" "$out/"
  cp "$stage/usr/share/doc/dotfold/copyright" "$out/COPYRIGHT"
  tarball "tar-$name" "$folder"
}

# The source tarball, dotfold-<version>.tar.gz: the files git tracks (outside
# a checkout, such as an unpacked source tarball: every file but build/ and
# dist/) in the folder dotfold-<version>/, the file SOURCE_DATE_EPOCH with the
# epoch of this release in place of its last line, as `git archive` writes
# it. cmake/reproducible.cmake reads it before it asks git, so a build from
# the unpacked tarball, which has no .git, makes the same bytes as one from
# the checkout, and the tarball made from it is this one again.
source_tarball() {
  local folder=dotfold-$version
  mkdir -p "$tmp/source/$folder"
  if [ -e .git ]; then
    git ls-files -z
  else
    find . \( -path ./build -o -path ./dist \) -prune -o \( -type f -o -type l \) -printf '%P\0'
  fi | while IFS= read -r -d '' f; do
    [ -e "$f" ] && printf '%s\0' "$f"
  done | xargs -0 -r cp -P --parents -t "$tmp/source/$folder"
  sed -i "\$s/.*/$epoch/" "$tmp/source/$folder/SOURCE_DATE_EPOCH"
  tarball source "$folder"
}

for name in x86_64 aarch64; do linux_tarball "$name"; done
source_tarball

(cd "$dist" && sha256sum -- *.deb *.zip *.tar.gz >SHA256SUMS && chmod 644 -- *)
echo "=== $dist (SOURCE_DATE_EPOCH $epoch)" >&2
(cd "$dist" && ls -l)
