#!/usr/bin/env bash
# The include check: nothing reaches past the layers (docs/ARCHITECTURE.md, Rules). It reads the
# configured build (build.ninja, compile_commands.json) and the files of the tree;
# tools/check_includes.py says what it checks.
#   check_includes.sh [-C <work tree>] <build folder>
exec python3 "$(dirname "$0")/check_includes.py" "$@"
