#!/usr/bin/env bash
# Builds every release artefact from a clean tree into dist/ (or the folder
# given), with their SHA-256 sums:
#   scripts/release.sh [folder]
#
#   dotfold_<version>-<revision>_amd64.deb     the Debian packages
#   dotfold_<version>-<revision>_arm64.deb
#   Dotfold-<version>-win64.zip                Dotfold.exe, README.txt, LICENSE.txt
#   dotfold-<version>-linux-x86_64.tar.gz      the static executable, its man page,
#   dotfold-<version>-linux-aarch64.tar.gz     README.md and the licences
#   SHA256SUMS                                 for `sha256sum -c SHA256SUMS`
#
# In a git checkout the working tree must be clean (RELEASE_ALLOW_DIRTY=1
# builds it anyway). Every build is made afresh in build/release-<name>/. The
# artefacts are reproducible: SOURCE_DATE_EPOCH from the environment, else the
# last commit's date, else the changelog's (cmake/reproducible.cmake), so the
# same sources give the same bytes wherever they are built.
# JOBS sets the parallel build jobs; DOTFOLD_NO_DEPS=1 installs nothing.
set -euo pipefail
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

# The plain tarballs: what `cmake --install` puts in place (the stripped
# executable, the man page), README.md and the licences, in one folder; the
# same owner, modes and time on every entry, in name order.
for name in x86_64 aarch64; do
  folder=dotfold-$version-linux-$name
  stage=$tmp/stage-$name
  DESTDIR=$stage cmake --install "$root/build/release-$name" --prefix /usr >/dev/null
  mkdir -p "$tmp/tar-$name/$folder"
  cp "$stage/usr/bin/dotfold" "$tmp/tar-$name/$folder/dotfold"
  gzip -dc "$stage/usr/share/man/man1/dotfold.1.gz" >"$tmp/tar-$name/$folder/dotfold.1"
  cp "$root/README.md" "$root/LICENSE" "$tmp/tar-$name/$folder/"
  cp "$stage/usr/share/doc/dotfold/copyright" "$tmp/tar-$name/$folder/COPYRIGHT"
  chmod 755 "$tmp/tar-$name/$folder" "$tmp/tar-$name/$folder/dotfold"
  chmod 644 "$tmp/tar-$name/$folder"/{dotfold.1,README.md,LICENSE,COPYRIGHT}
  tar -C "$tmp/tar-$name" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    --format=gnu -cf - "$folder" | gzip -9n >"$dist/$folder.tar.gz"
done

(cd "$dist" && sha256sum -- *.deb *.zip *.tar.gz >SHA256SUMS)
echo "=== $dist (SOURCE_DATE_EPOCH $epoch)" >&2
(cd "$dist" && ls -l)
