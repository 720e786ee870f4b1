#!/usr/bin/env bash
# Set up (as root: installs what is missing), build Release into build/release and run
# orvantis with the given arguments, passing its exit code through.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"
scripts/setup.sh
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF -DORV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build/release --target orvantis >/dev/null || cmake --build build/release --target orvantis
exec build/release/src/orvantis "$@"
