#!/usr/bin/env bash
# Installs every Debian 12 package that Nuvra's build, the program and its tests need.
# Idempotent and non-interactive: asks apt only for what is missing, and runs
# `apt-get update` only when something is.
set -euo pipefail

# Package lists live in scripts/packages/*.txt, one package per line, '#' starts a comment.
# Optional groups (scripts/packages/optional/<group>.txt) are added by naming them:
#   scripts/setup.sh fuzz
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here"/packages/*.txt)
for group in "$@"; do
  [[ -f $here/packages/optional/$group.txt ]] || { echo "setup: no optional group '$group'" >&2; exit 2; }
  lists+=("$here/packages/optional/$group.txt")
done
packages=()
for list in "${lists[@]}"; do
  while read -r line; do
    line=${line%%#*}
    line=${line//[[:space:]]/}
    [[ -n $line ]] && packages+=("$line")
  done <"$list"
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
updated=0
apt_install() {
  if ((updated == 0)); then "${sudo_cmd[@]}" apt-get update -qq; updated=1; fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
  apt_install "${missing[@]}"
fi

# ONNX Runtime (the depth models' runtime) is not packaged by Debian: its Linux x64 shared library
# is taken from the npm package onnxruntime-node, pinned to one version and checked against the
# library's known SHA-256, into third_party/onnxruntime/lib (git-ignored). Nothing of the package
# is run: it is fetched as a tarball and only the library is unpacked. The program loads it with
# dlopen by absolute path.
ort_version=1.22.0
ort_sha256=08cf3bf4218f0e816c2a534e960d85221274cb319569bdf1136b29da7065b015
ort_dir=$(cd "$here/.." && pwd)/third_party/onnxruntime/lib
ort_lib=$ort_dir/libonnxruntime.so.1
if ! echo "$ort_sha256  $ort_lib" | sha256sum --check --status 2>/dev/null; then
  # A Node.js that brings its own npm (as NodeSource's does) must not be replaced by Debian's.
  command -v npm >/dev/null || apt_install npm
  echo "setup: fetching ONNX Runtime $ort_version (npm package onnxruntime-node)"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent --ignore-scripts "onnxruntime-node@$ort_version" >/dev/null)
  member=package/bin/napi-v6/linux/x64/libonnxruntime.so.1
  tar -xzf "$work/onnxruntime-node-$ort_version.tgz" -C "$work" "$member"
  if ! echo "$ort_sha256  $work/$member" | sha256sum --check --status; then
    echo "setup: the fetched libonnxruntime.so.1 does not have the expected SHA-256" >&2
    exit 1
  fi
  mkdir -p "$ort_dir"
  install -m 0644 "$work/$member" "$ort_lib"
fi

# npm packages that tests run as outside checkers (scripts/packages/npm/*.txt, one "name@version"
# a line), installed without their install scripts into third_party/npm_tools (git-ignored).
npm_dir=$(cd "$here/.." && pwd)/third_party/npm_tools
npm_wanted=()
for list in "$here"/packages/npm/*.txt; do
  while read -r line; do
    line=${line%%#*}
    line=${line//[[:space:]]/}
    [[ -n $line ]] && npm_wanted+=("$line")
  done <"$list"
done
npm_missing=()
for spec in "${npm_wanted[@]}"; do
  name=${spec%@*}
  version=${spec##*@}
  installed=$(node -p "require('$npm_dir/node_modules/$name/package.json').version" 2>/dev/null || true)
  [[ $installed == "$version" ]] || npm_missing+=("$spec")
done
if ((${#npm_missing[@]} > 0)); then
  command -v npm >/dev/null || apt_install npm
  echo "setup: installing npm test tools: ${npm_missing[*]}"
  mkdir -p "$npm_dir"
  npm install --silent --no-audit --no-fund --ignore-scripts --prefix "$npm_dir" "${npm_missing[@]}" >/dev/null
fi
