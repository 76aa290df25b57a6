#!/usr/bin/env bash
# Runs tools/check_includes.sh on one row of tests/layers: a git work tree made of the small tree
# tree/ with the row's folder laid over it (a file named *.in loses that ending, so that the
# planted faults are no C or C++ files of this repository, and one named *.symlink becomes a
# symbolic link to the path it holds; the row's plant.cmake is included by the tree's
# CMakeLists), then
#   check_tree.sh <check> <work folder> <row folder> --text   the text rule on the tree, or
#   check_tree.sh <check> <work folder> <row folder>          configured into out/ with Ninja
#                                                            (CC and CXX of the environment, or
#                                                            the compiler the row's file "cxx"
#                                                            names), built, then the check on out/.
# The row's after.sh, when there is one, is sourced in the tree after the build, before the check.
# The last line says how the check ended ("ended with <status>"); a tree that cannot be made,
# configured or built stops before it, so no row can pass without its run. The tree's symbolic
# links are removed after the check: the work folder lies in a build tree that the check of that
# build reads.
set -euo pipefail
check=$1
dir=$2
row=$3
mode=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$dir" "$dir"_outside
mkdir -p "$dir"
cp -a "$here/tree/." "$dir/"
cp -a "$row/." "$dir/"
find "$dir" -name '*.in' -print0 | while IFS= read -r -d '' f; do mv "$f" "${f%.in}"; done
find "$dir" -name '*.symlink' -print0 | while IFS= read -r -d '' f; do
  ln -s "$(cat "$f")" "${f%.symlink}"
  rm "$f"
done
git -C "$dir" init -q
git -C "$dir" add -A
cd "$dir"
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
find "$dir" -type l -delete
echo "ended with $status"
