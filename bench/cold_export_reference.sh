#!/usr/bin/env bash
# Builds the facettool that bench_cold_export weighs --upgrade against: the code as it stood
# before saving a large document was made cheaper (commit 7dcac2c), so every later figure is
# a ratio to the same program. Prints the staged tool's path.
#   bench/cold_export_reference.sh [folder]      (default: /tmp/facetry-cold-export-reference)
#   build/bench/bench_cold_export 9 build/stage/bin/facettool "$(bench/cold_export_reference.sh)"
set -euo pipefail
commit=7dcac2c80b170aa8653f4c8d6b4abf0b7bc58417
folder=$(realpath -m "${1:-/tmp/facetry-cold-export-reference}")
repository=$(cd "$(dirname "$0")/.." && pwd)

if [ ! -x "$folder/src/build/stage/bin/facettool" ]; then
  rm -rf "$folder/src"
  mkdir -p "$folder/src"
  git -C "$repository" archive "$commit" | tar -x -C "$folder/src"
  (
    cd "$folder/src"
    cmake --preset default -DFACETRY_BUILD_TESTS=OFF -DFACETRY_BUILD_BENCHMARKS=OFF >"$folder/configure.log"
    cmake --build build -j "${FACETRY_BUILD_JOBS:-3}" --target facettool >"$folder/build.log"
  )
fi
echo "$folder/src/build/stage/bin/facettool"
