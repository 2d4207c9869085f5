#!/usr/bin/env bash
# Lists the functions of our own code that the `nuvra` executable cannot reach, grouped by the
# folder under src/ that defines them, with a summary line.
#   scripts/unreachable.sh            every unreachable function, by folder
#   scripts/unreachable.sh --summary  one line per folder and the summary
#
# How: `nuvra` and every area library are built in build/unreachable with one section per
# function and data object (-ffunction-sections -fdata-sections) and line tables (-g1), at -O0 so
# that no call is inlined away. The executable is then linked once more with every area library
# whole (--whole-archive: a library member nobody references counts too) and with
# --gc-sections --print-gc-sections, so the linker keeps what the program's entry, its static
# initialisers and its tables of functions reach and names every code section it removes,
# together with the object file (library and member) it came from. A removed section of an
# inline or template function (a COMDAT group, one copy per object) counts only when no copy
# reached the executable. Our own code: functions defined in a file under src/ (library and
# template code instantiated from our files is left out); demangled names.
#
# Lines are counted from the line tables: for each function, the lines from the first to the last
# source line its code comes from in its own file (max - min + 1), so a function counts from its
# opening line to its closing brace, blank and comment lines inside included. A virtual function
# is reached through its class's table as soon as the class is made, so an uncalled override is not
# listed; a function defined in a header and used by no file is never compiled and not listed
# either.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/unreachable"
summary_only=0
case "${1:-}" in
  --summary) summary_only=1 ;;
  "") ;;
  *) echo "usage: scripts/unreachable.sh [--summary]" >&2; exit 2 ;;
esac

# ccache shares its cache between clones of this tree in different folders (as scripts/build.sh).
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
flags="-ffunction-sections -fdata-sections -g1"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUVRA_BUILD_TESTS=OFF \
  -DNUVRA_BUILD_BENCHMARKS=OFF -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
if ! cmake --build "$build" >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log" >&2
  echo "unreachable: the build failed (whole log: $build/build.log)" >&2
  exit 1
fi

cd "$build"
work="$build/gc"
rm -rf "$work"
mkdir -p "$work"

# --- The link, again: every area library whole, unused sections removed and named. ---
link=$(ninja -t commands bin/nuvra | tail -n 1)
if [[ $link != *" -o bin/nuvra "* ]]; then
  echo "unreachable: the link command of bin/nuvra has an unexpected form:" >&2
  echo "$link" >&2
  exit 1
fi
# The area libraries the build defines now (a library of a removed folder may linger on disk).
archives=$(ninja -t targets all | grep -o '^src/[^:]*/libnuvra_[^:/]*\.a' | sort -u | tr '\n' ' ')
link=${link/ -o bin\/nuvra / -o gc/nuvra -Wl,--gc-sections -Wl,--print-gc-sections -Wl,--whole-archive $archives -Wl,--no-whole-archive }
if ! bash -c "$link" 2>"$work/ld.log"; then
  grep -v "removing unused section" "$work/ld.log" >&2 || true
  echo "unreachable: the link with --gc-sections failed" >&2
  exit 1
fi

# --- Removed code sections of our objects: object, section, symbol, COMDAT or not. ---
sed -n "s/^.*removing unused section '\(\.text\.[^']*\)' in file '\(src\/[^']*\)'$/\2\t\1/p" "$work/ld.log" |
  awk -F'\t' '{
    section = $2; comdat = 0
    at = index(section, "[")
    if (at > 0) { section = substr(section, 1, at - 1); comdat = 1 }
    symbol = section; sub(/^\.text\.((unlikely|hot|startup|exit)\.)?/, "", symbol)
    print $1 "\t" section "\t" symbol "\t" comdat
  }' | sort -u >"$work/removed.tsv"
# Demangled, with the standard library's long spellings of strings, views and spans shortened.
cut -f3 "$work/removed.tsv" | c++filt |
  sed -e 's/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/std::string/g' \
      -e 's/std::basic_string_view<char, std::char_traits<char> >/std::string_view/g' \
      -e 's/, 18446744073709551615ul>/>/g' -e 's/\[abi:cxx11\]//g' >"$work/demangled.txt"
nm --defined-only gc/nuvra | awk '{ print $NF }' | sort -u >"$work/kept_symbols.txt"

# Candidates: every removed section of a function our files define outside a COMDAT group, and
# inline or template functions naming our namespace whose every copy was removed.
paste "$work/removed.tsv" "$work/demangled.txt" |
  awk -F'\t' -v kept="$work/kept_symbols.txt" '
    BEGIN { while ((getline line < kept) > 0) is_kept[line] = 1 }
    $4 == 0 || (index($5, "nuvra::") > 0 && !($3 in is_kept))' >"$work/candidates.tsv"

# The object files behind "dir/libNAME.a(member)": CMake keeps them in dir/CMakeFiles/NAME.dir/;
# two members of one library may share a file name, so every match is read.
ninja -t targets all | grep -o '^src/[^:]*/CMakeFiles/[^:]*\.dir/[^:]*\.o' |
  awk '{
    dir = $0; sub(/\/CMakeFiles\/.*/, "", dir)
    target = $0; sub(/.*\/CMakeFiles\//, "", target); sub(/\.dir\/.*/, "", target)
    n = split($0, parts, "/")
    print dir "/lib" target ".a(" parts[n] ")\t" $0
  }' | sort >"$work/objects.tsv"

# Line tables of the candidate sections, one objdump run per object: section, file, first, last.
: >"$work/lines.tsv"
cut -f1 "$work/candidates.tsv" | sort -u | while IFS= read -r origin; do
  if [[ $origin == *.a\(*\) ]]; then
    mapfile -t objects < <(awk -F'\t' -v key="$origin" '$1 == key { print $2 }' "$work/objects.tsv")
  else
    objects=("$origin")
  fi
  ((${#objects[@]})) || continue
  sections=()
  while IFS= read -r section; do sections+=(-j "$section"); done < <(
    awk -F'\t' -v key="$origin" '$1 == key { print $2 }' "$work/candidates.tsv")
  objdump -d -l --no-show-raw-insn "${sections[@]}" "${objects[@]}" 2>/dev/null |
    awk -v origin="$origin" '
      function normal(path,    n, i, parts, out, depth, stack) {
        n = split(path, parts, "/"); depth = 0
        for (i = 1; i <= n; i++) {
          if (parts[i] == "" || parts[i] == ".") continue
          if (parts[i] == "..") { if (depth > 0) depth--; continue }
          stack[++depth] = parts[i]
        }
        out = ""
        for (i = 1; i <= depth; i++) out = out "/" stack[i]
        return out
      }
      function flush() {
        if (section != "") print origin "\t" section "\t" file "\t" first "\t" last
        section = ""; file = ""
      }
      /^Disassembly of section / { flush(); section = $4; sub(/:$/, "", section); next }
      section != "" && /^\/[^ ]*:[0-9]+( \(discriminator [0-9]+\))?$/ {
        path = $1; line = path; sub(/:[0-9]+$/, "", path); sub(/^.*:/, "", line)
        path = normal(path); line += 0
        if (file == "") { file = path; first = line; last = line }
        else if (path == file) { if (line < first) first = line; if (line > last) last = line }
      }
      END { flush() }' >>"$work/lines.tsv"
done

# --- Report: our files only, one entry per function, by folder. ---
# A line table may name a file by another checkout's path: ccache hands out an object compiled in
# another clone of this tree unchanged. So a file is ours when the part after "/src/" names a file
# of this tree's src/.
(cd "$root/src" && find . -type f -printf '%P\n') >"$work/our_files.txt"
awk -F'\t' '
  FILENAME == ARGV[1] { ours[$0] = 1; next }
  FILENAME == ARGV[2] { where[$1 "\t" $2] = $3 "\t" $4 "\t" $5; next }
  {
    key = $1 "\t" $2
    if (!(key in where)) next
    split(where[key], w, "\t")
    at = index(w[1], "/src/")
    if (at == 0) next
    file = substr(w[1], at + 5)
    if (!(file in ours)) next
    if ((file SUBSEP $5) in seen) next
    seen[file, $5] = 1
    folder = file; sub(/\/[^\/]*$/, "", folder)
    base = file; sub(/^.*\//, "", base)
    print folder "\t" base "\t" w[2] "\t" (w[3] - w[2] + 1) "\t" $5
  }' "$work/our_files.txt" "$work/lines.tsv" "$work/candidates.tsv" |
  LC_ALL=C sort -t$'\t' -k1,1 -k2,2 -k3,3n >"$work/unreachable.tsv"

awk -F'\t' -v summary_only="$summary_only" '
  function flush_folder() {
    if (folder == "") return
    printf "%s: %d functions, %d lines\n", folder, count, lines
    if (!summary_only) printf "%s", entries
    folders++
  }
  $1 != folder { flush_folder(); folder = $1; count = 0; lines = 0; entries = "" }
  {
    count++; lines += $4; functions++; all_lines += $4
    entries = entries sprintf("    %s:%d  %d  %s\n", $2, $3, $4, $5)
  }
  END {
    flush_folder()
    printf "unreachable from nuvra: %d functions, about %d lines, in %d folders\n", functions, all_lines, folders
  }' "$work/unreachable.tsv"
