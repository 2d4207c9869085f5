#!/usr/bin/env bash
# Configures and builds one build type into build/<folder>. Used by run.sh and test.sh.
#   scripts/build.sh Release release [extra cmake arguments...] [-- ninja targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_type=$1 folder=$2
shift 2
cmake_args=() targets=()
while (($#)); do
  if [[ $1 == -- ]]; then shift; targets=("$@"); break; fi
  cmake_args+=("$1"); shift
done

# ccache shares its cache between clones of this tree in different folders.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

build_dir="$root/build/$folder"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -- "${targets[@]}"
