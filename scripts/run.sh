#!/usr/bin/env bash
# Builds the native dotfold (the musl preset, a tree without tests of its own)
# and runs it with the given arguments.
#   scripts/run.sh 3232235521
# Before it builds, it installs the Debian packages the build needs that are
# missing (cmake, make, g++, musl-tools for musl, binutils-mingw-w64-x86-64 for
# windres, python3 for the list of what the static link took in, git in a git
# checkout for the time stamp of the last commit), and names them first. The configure line that says which C library
# dotfold is linked against goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake make g++ musl-tools binutils-mingw-w64-x86-64 python3)
[ -e .git ] && packages+=(git)
echo "scripts/run.sh: the build needs the Debian packages ${packages[*]}; any that are missing are installed first." >&2
scripts/deps.sh "${packages[@]}" >&2
# Of the configure's output, the line that says which C library is linked in
# (musl, or glibc and why), on standard error: standard output is the tool's.
cmake --preset musl | sed -n 's/^-- \(dotfold: linking .*\)/\1/p' >&2
cmake --build --preset musl -j"$(nproc)" >/dev/null
exec build/musl/dotfold "$@"
