#!/usr/bin/env bash
# Builds the native dotfold (release) and runs it with the given arguments.
#   scripts/run.sh 3232235521
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ musl-tools binutils-mingw-w64-x86-64 >&2
cmake --preset release -DBUILD_TESTING=OFF >/dev/null
cmake --build --preset release -j"$(nproc)" >/dev/null
exec build/release/dotfold "$@"
