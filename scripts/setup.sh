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

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

echo "setup: installing ${#missing[@]} package(s): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
