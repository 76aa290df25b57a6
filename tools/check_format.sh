#!/usr/bin/env bash
# Checks the tracked C and C++ files (those of the extensions in tools/c_cxx_extensions.txt, the
# list the include check reads too; but the .inc files of tests/carts/, which are the test
# cartridges' ca65 assembly) against .clang-format: lists every file that clang-format would
# change and ends with 1 when there is one. With --fix the files are formatted in
# place instead. CLANG_FORMAT names the formatter (default clang-format); the style is
# tuned with clang-format 14, and other versions may format some lines differently.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter="${CLANG_FORMAT:-clang-format}"
if ! command -v "$formatter" > /dev/null; then
  echo "check_format: $formatter not found (package clang-format)" >&2
  exit 2
fi
mapfile -t extensions < <(grep -v -e '^#' -e '^[[:space:]]*$' tools/c_cxx_extensions.txt)
if [[ ${#extensions[@]} -eq 0 ]]; then
  echo "check_format: no extensions in tools/c_cxx_extensions.txt" >&2
  exit 2
fi
mapfile -t files < <(git ls-files -- "${extensions[@]/#/*.}" ':!:tests/carts/*.inc')
if [[ "${1:-}" == "--fix" ]]; then
  "$formatter" -i --style=file "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! "$formatter" --style=file --dry-run --Werror "$f" > /dev/null 2>&1; then
    echo "not formatted: $f"
    bad=$((bad + 1))
  fi
done
if [[ $bad -gt 0 ]]; then
  echo "check_format: $bad of ${#files[@]} files differ from .clang-format (tools/check_format.sh --fix)"
  exit 1
fi
echo "check_format: ${#files[@]} files match .clang-format"
