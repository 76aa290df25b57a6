#!/usr/bin/env bash
# Runs tools/check_includes.sh over a small git work tree made for one case:
#   check_tree.sh <check script> <folder> <entry>...
# Each entry is "<path>=<text>" (a file, the text with \n for its line ends) or "<path>-><target>"
# (a symbolic link). The folder is made anew, every entry is added to the index, the check runs
# on the tree's tracked files, and the last line says how it ended ("ended with <status>"). A
# tree that cannot be made stops before that line, so no case can pass without its run.
set -euo pipefail
check=$1
dir=$2
shift 2
rm -rf "$dir"
mkdir -p "$dir"
git -C "$dir" init -q
for entry in "$@"; do
  if [[ "$entry" == *"->"* ]]; then
    path=${entry%%->*}
    mkdir -p "$dir/$(dirname "$path")"
    ln -s "${entry#*->}" "$dir/$path"
  else
    path=${entry%%=*}
    mkdir -p "$dir/$(dirname "$path")"
    printf '%b' "${entry#*=}" > "$dir/$path"
  fi
done
git -C "$dir" add -A
status=0
"$check" -C "$dir" || status=$?
echo "ended with $status"
