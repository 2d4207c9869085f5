#!/usr/bin/env bash
# Installs every Debian 12 package that Nuvra's build, the program and its tests need.
# Idempotent and non-interactive: asks apt only for what is missing, and runs
# `apt-get update` only when something is.
set -euo pipefail

# Package lists live in scripts/packages/*.txt, one package per line, '#' starts a comment.
here=$(cd "$(dirname "$0")" && pwd)
packages=()
for list in "$here"/packages/*.txt; do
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

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
