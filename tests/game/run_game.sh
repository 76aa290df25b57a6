#!/usr/bin/env bash
# The game program on the user's ROM, as a developer runs it: copied into a fresh folder (it
# writes its coverage lists next to itself), the ROM given with --rom.
#   run_game.sh <program> <rom> <case>
# verify: --verify 3000 (the scripted bot drives the game) finds the translated machine
#         identical to the interpreter.
# bench:  --bench 3000 runs and reports the share of instructions run as translated code.
set -u
source "$(dirname "$0")/../support/driver.sh"
prog=$1
cart=$2  # the ROM
case=$3
fresh_folder game "$prog"
mkdir "$dir/coverage"
frames=3000
run --"$case" $frames
expect_rc 0
case $case in
verify)
  expect_line "^verify OK: $frames frames identical to the interpreter"
  ;;
bench)
  expect_line '^executed: [0-9.]+% recompiled'
  ;;
esac
end_driver "game $case"
