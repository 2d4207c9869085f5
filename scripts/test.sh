#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Nuvra and its tests, and runs them all: unit, gpu (on the
# CPU Vulkan device) and e2e (the real program under Xvfb). Extra arguments go to ctest,
# for example `scripts/test.sh -L unit` or `scripts/test.sh -R appdata`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" Debug test -DNUVRA_BUILD_BENCHMARKS=ON
cd "$root/build/test"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
