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
# A test that fails is run once more before it counts: the e2e and GPU tests share the machine's
# cores, and a run beside heavy neighbours can miss a wall-clock wait. One that fails twice fails.
ctest --output-on-failure --timeout 600 -j "$jobs" --repeat until-pass:2 "$@"
