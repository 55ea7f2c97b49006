#!/usr/bin/env bash
# Builds the native dotfold (release) and runs it with the given arguments.
#   scripts/run.sh 3232235521
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ musl-tools binutils-mingw-w64-x86-64 >&2
# Of the configure's output, the line that says which C library is linked in
# (musl, or glibc and why), on standard error: standard output is the tool's.
cmake --preset release -DBUILD_TESTING=OFF | sed -n 's/^-- \(dotfold: linking .*\)/\1/p' >&2
cmake --build --preset release -j"$(nproc)" >/dev/null
exec build/release/dotfold "$@"
