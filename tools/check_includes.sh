#!/usr/bin/env bash
# The layer check (docs/ARCHITECTURE.md, Rules; the map is tools/layers.txt):
#   check_includes.sh --text [<work tree>]   before the build: every include names its file
#   check_includes.sh <build folder>          after the build: what each compile of the product
#                                            read, as Ninja's deps log records it
# tools/check_includes.py says what it reads and what it cannot see.
exec python3 "$(dirname "$0")/check_includes.py" "$@"
