#!/usr/bin/env bash
# Whole-program runs of the test build bwk2_testcart on the end-to-end cartridge, as a
# developer runs them: the program copied into a fresh folder (it writes its coverage lists
# next to itself), the cartridge given with --rom.
#   run_e2e.sh <program> <cartridge> <translated cases list> <inventory> <case> [<bb:aaaa>...]
# verify:      --verify 3000 passes and prints the report.
# bench_trace: whatever ROM code ran on the interpreter under --bench lies in the inventory's
#              deliberate gaps ("#gap" lines), and the --trace list is the translated cases
#              plus exactly those gap instructions. Each further address given must be among
#              the instructions that ran interpreted.
set -u
source "$(dirname "$0")/../support/driver.sh"
prog=$1
cart=$2
cases=$3
inv=$4
case=$5
shift 5
interpreted=("$@")

fresh_folder e2e "$prog"
mkdir "$dir/coverage"

case $case in
verify)
  run --verify 3000
  expect_rc 0
  expect_line '^verify OK: 3000 frames identical to the interpreter \(full machine state\)$'
  expect_line '^executed: [0-9.]+% recompiled'
  ;;
bench_trace)
  frames=1200
  run --bench $frames
  [ "$rc" -eq 0 ] || fail "bench exit code $rc"
  share=$(sed -nE 's/^executed: ([0-9.]+)% recompiled.*/\1/p' <<<"$out")
  awk -v s="$share" 'BEGIN { exit !(s > 99) }' || fail "recompiled share $share%"
  bench=$(ls "$dir"/coverage/bench_*.txt 2>/dev/null | head -n 1)
  run --trace $frames
  [ "$rc" -eq 0 ] || fail "trace exit code $rc"
  trace=$(ls "$dir"/coverage/trace_bot_*.txt 2>/dev/null | head -n 1)
  [ -n "$trace" ] || fail "no trace list"
  [ -n "$bench" ] || bench=/dev/null

  # Gap regions: from a gap's start up to the next translated address above it in its bank.
  grep -E '^#gap [0-9a-f]{2}:[0-9a-f]{4} ' "$inv" | awk '{ split($2, p, ":"); print p[1] p[2] }' \
    >"$dir/gaps.txt"
  cut -d' ' -f1 "$cases" | sort -u >"$dir/translated_adrs.txt"
  awk -v gapsfile="$dir/gaps.txt" -v adrsfile="$dir/translated_adrs.txt" '
    function hex(s,   i, v) {
      v = 0
      for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return v
    }
    BEGIN {
      while ((getline g < gapsfile) > 0) gaps[++ng] = hex(g)
      while ((getline a < adrsfile) > 0) adrs[++na] = hex(a)
      for (i = 1; i <= ng; i++) {
        end[i] = (int(gaps[i] / 65536) + 1) * 65536
        for (j = 1; j <= na; j++) if (adrs[j] > gaps[i] && adrs[j] < end[i]) end[i] = adrs[j]
      }
    }
    {
      a = hex($1); ok = 0
      for (i = 1; i <= ng; i++) if (a >= gaps[i] && a < end[i]) ok = 1
      if (!ok) { print "  not in a gap: " $0; bad++ }
    }
    END { exit bad > 0 }' "$bench" || fail "interpreted ROM code outside the deliberate gaps"

  # The trace list (mode digits without the emulation bit) less the translated cases is
  # exactly the bench list's code.
  awk '{ print $1, $2 % 4 }' "$trace" | sort -u >"$dir/trace.txt"
  sort -u "$cases" >"$dir/cases.txt"
  awk '{ print $1, $2 % 4 }' "$bench" | sort -u >"$dir/bench.txt"
  comm -23 "$dir/trace.txt" "$dir/cases.txt" >"$dir/untranslated.txt"
  if ! cmp -s "$dir/untranslated.txt" "$dir/bench.txt"; then
    diff "$dir/untranslated.txt" "$dir/bench.txt" | head -n 20 | sed 's/^/  /'
    fail "trace list is not the translated cases plus the gaps"
  fi
  [ -s "$dir/bench.txt" ] || fail "no gap code ran in $frames frames"
  for a in "${interpreted[@]}"; do
    grep -q "^${a/:/} " "$dir/bench.txt" || fail "$a did not run on the interpreter"
  done
  ;;
*)
  fail "unknown case $case"
  ;;
esac

end_driver "e2e $case"
