#!/usr/bin/env bash
# The game program on the user's ROM, as a developer runs it: copied into a fresh folder (it
# writes its coverage lists next to itself), the ROM given with --rom.
#   run_game.sh <program> <rom> <case>
# verify: --verify 3000 (the scripted bot drives the game) finds the translated machine
#         identical to the interpreter.
# bench:  --bench 3000 runs and reports the share of instructions run as translated code.
set -u
prog=$1
rom=$2
case=$3
dir=$(mktemp -d /tmp/bwk2_game_XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$prog" "$dir/bwk2"
mkdir "$dir/coverage"
frames=3000
out=$("$dir/bwk2" --rom "$rom" --"$case" $frames 2>&1)
rc=$?
printf '%s\n' "$out" | grep -v '^ *$' | sed 's/^/  | /'
[ "$rc" -eq 0 ] || { echo "FAIL: exit code $rc"; exit 1; }
case $case in
verify)
  grep -qE "^verify OK: $frames frames identical to the interpreter" <<<"$out" ||
    { echo "FAIL: no verify OK line"; exit 1; }
  ;;
bench)
  grep -qE '^executed: [0-9.]+% recompiled' <<<"$out" || { echo "FAIL: no translated share"; exit 1; }
  ;;
esac
echo "game $case: passed"
