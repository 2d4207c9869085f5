#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Nuvra (Release) and starts it with the given files.
#   scripts/run.sh [FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" Release release -DNUVRA_BUILD_TESTS=OFF -- nuvra
exec "$root/build/release/bin/nuvra" "$@"
