#!/usr/bin/env bash
# Runs tools/check_includes.sh on one row of tests/layers: a git work tree made of the small tree
# tree/ with the row's folder laid over it (a file named *.in loses that ending, so that the
# planted faults are no C or C++ files of this repository, and one named *.symlink becomes a
# symbolic link to the path it holds; the row's plant.cmake is included by the tree's
# CMakeLists), in a temporary folder of its own, removed at the end (outside every build, whose
# check would read the row's planted links), then
#   check_tree.sh <check> <row folder> --text   the text rule on the tree, or
#   check_tree.sh <check> <row folder>          configured into out/ with Ninja (CC and CXX of
#                                              the environment, or the compiler the row's file
#                                              "cxx" names), built, then the check on out/.
# The row's after.sh, when there is one, is sourced in the tree after the build, before the check.
# A row with a file named "through_link" is configured, built and checked through a symbolic link
# to its tree, as a checkout reached through a link is when the shell's "cd" keeps the link's path.
# The last line says how the check ended ("ended with <status>"); a tree that cannot be made,
# configured or built stops before it, so no row can pass without its run.
set -euo pipefail
check=$1
row=$2
mode=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/bwk2-layers-row.XXXXXX")
trap 'rm -rf "$work"' EXIT
dir=$work/tree
mkdir "$dir"
cp -a "$here/tree/." "$dir/"
cp -a "$row/." "$dir/"
find "$dir" -name '*.in' -print0 | while IFS= read -r -d '' f; do mv "$f" "${f%.in}"; done
find "$dir" -name '*.symlink' -print0 | while IFS= read -r -d '' f; do
  ln -s "$(cat "$f")" "${f%.symlink}"
  rm "$f"
done
git -C "$dir" init -q
git -C "$dir" add -A
if [[ -f "$row/through_link" ]]; then
  ln -s tree "$work/link"
  cd "$work/link"
else
  cd "$dir"
fi
status=0
if [[ "$mode" == "--text" ]]; then
  "$check" --text "$dir" 2>&1 || status=$?
else
  if [[ -f cxx ]]; then
    export CXX
    CXX=$(cat cxx)
  fi
  if ! cmake -G Ninja -S . -B out > configure.log 2>&1 || ! ninja -C out > build.log 2>&1; then
    cat configure.log build.log 2> /dev/null
    echo "check_tree: $dir does not configure or build" >&2
    exit 1
  fi
  if [[ -f after.sh ]]; then
    # shellcheck disable=SC1091
    . ./after.sh
  fi
  "$check" out 2>&1 || status=$?
fi
echo "ended with $status"
