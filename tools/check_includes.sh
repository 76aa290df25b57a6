#!/usr/bin/env bash
# Checks the includes of the tracked C++ sources (or of the files given) against the layers:
# a quoted include names a bare file ("vexa.h"), which is found in the including file's folder
# or in the folders the build gives its target; a path in it ("../devices/controls.h",
# "../../vexa/vexa.h") would reach past them. An include in angle brackets may name a folder of
# a library (<gtest/gtest.h>), but no parent folder and no absolute path. Lists every include
# that breaks this and ends with 1 when there is one.
set -euo pipefail
if [[ $# -gt 0 ]]; then
  files=("$@")
else
  cd "$(dirname "$0")/.."
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
directive='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
quoted="${directive}\"[^\"]*/"
angled="${directive}<(/|([^>]*/)?\.\.(/|>))"
status=0
found=$(grep -nHE -e "$quoted" -e "$angled" -- "${files[@]}") || status=$?
if [[ $status -gt 1 ]]; then
  echo "check_includes: cannot read the sources" >&2
  exit 2
fi
if [[ $status -eq 0 ]]; then
  printf '%s\n' "$found" | sed 's/$/  (include it by name: the build gives each target the folders it may include from)/'
  echo "check_includes: $(printf '%s\n' "$found" | wc -l) includes with a path in ${#files[@]} files"
  exit 1
fi
echo "check_includes: ${#files[@]} files include headers by name"
