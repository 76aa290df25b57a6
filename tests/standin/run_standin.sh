#!/usr/bin/env bash
# The stand-in game program and the translation of the stand-in image, as CI runs them.
#   run_standin.sh <case> <bwk2_standin> <bwk2_translate> <bwk2_standin_gen> <image>
#                  <stand-in chunk file> <inventory folder> [<verify frames>]
# verify:   --verify passes: the translated machine is the interpreter's, frame by frame; an
#           image with one byte changed is refused.
# entered:  every run line is entered in its mode (the interpreter-only trace lists it) and no
#           instruction of the game's banks runs on the interpreter under --bench: every run
#           that was entered, was entered translated, in every bank.
# summary:  the translation keeps every run line but those the generator could not fill (at
#           most known_left_out), and prints no warning: every #count line, bank line and total
#           line holds for the stand-in.
# planted:  a wrong #count line and a wrong bank line (its cases and mode-3 figure one off, the
#           total line with it, so that the file still adds up) each give exactly one warning
#           naming the line with both figures; --strict refuses each with that line.
set -u
case=$1
prog=$2
translate=$3
gen=$4
image=$5
chunks=$6
invdir=$7
frames=${8:-3000}

# Run lines of the game's inventory whose bytes no fill can give both decodes: the generator
# fills the three shared-instruction lines and every overlapping decode of the inventory, so
# none is left out.
known_left_out=0

dir=$(mktemp -d /tmp/bwk2_standin_XXXXXX)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
show() { sed 's/^/  | /' "$@" | cut -c1-300; }

# The translator as the build runs the stand-in's translation, on the given inventory folder
# and chunk file.
translate_with() {  # <inventory folder> <chunk file> <out> [options...]
  local inv=$1 chk=$2 out=$3
  shift 3
  local syms=()
  for s in "$inv"/symbols.txt "$inv"/*.sym; do syms+=(--symbols "$s"); done
  mkdir -p "$out"
  "$translate" "$@" --image "$image" --out "$out" --game --chunks "$chk" "${syms[@]}" "$inv"/*.inv \
    >"$dir/out.txt" 2>"$dir/err.txt"
}

case $case in
verify | entered)
  cp "$prog" "$dir/bwk2"
  mkdir "$dir/coverage"
  run() {
    out=$("$dir/bwk2" --rom "$image" "$@" 2>&1)
    rc=$?
    printf '%s\n' "$out" | grep -v '^ *$' | sed 's/^/  | /'
  }
  if [ "$case" = verify ]; then
    run --verify "$frames"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    grep -q '^Loaded LoROM rom (NTSC)$' <<<"$out" || fail "not taken as a LoROM image"
    grep -qE "^verify OK: $frames frames identical to the interpreter \(full machine state\)$" \
      <<<"$out" || fail "no verify OK line"
    # It accepts only the image it was made from: one byte changed is another image.
    cp "$image" "$dir/other.vxc"
    printf '\x00' | dd of="$dir/other.vxc" bs=1 seek=1048576 conv=notrunc status=none
    image=$dir/other.vxc
    run --verify 1
    [ "$rc" -eq 1 ] || fail "another image: exit code $rc"
    grep -q "is not the Bramblewick 2 (USA) version 1.1 ROM" <<<"$out" || fail "another image taken"
  else
    run --trace "$frames"
    [ "$rc" -eq 0 ] || fail "trace exit code $rc"
    trace=$(ls "$dir"/coverage/trace_bot_*.txt 2>/dev/null | head -n 1)
    run --bench "$frames"
    [ "$rc" -eq 0 ] || fail "bench exit code $rc"
    bench=$(ls "$dir"/coverage/bench_*.txt 2>/dev/null | head -n 1)
    share=$(sed -nE 's/^executed: ([0-9.]+)% recompiled.*/\1/p' <<<"$out")
    awk -v s="$share" 'BEGIN { exit !(s > 80) }' || fail "only $share% ran translated"
    [ -n "$trace" ] || fail "no trace list"
    [ -n "$bench" ] || fail "no bench list"
    # Every run line's first instruction in its mode, as "bbaaaa m".
    cat "$invdir"/*.inv | sed 's/#.*//' |
      awk '$1 ~ /^[0-9a-f][0-9a-f]:[0-9a-f][0-9a-f][0-9a-f][0-9a-f]/ {
             print substr($1, 1, 2) substr($1, 4, 4), $2 }' | sort -u >"$dir/runs.txt"
    awk '{ print $1, $2 % 4 }' "$trace" | sort -u >"$dir/trace.txt"
    comm -23 "$dir/runs.txt" "$dir/trace.txt" >"$dir/missed.txt"
    if [ -s "$dir/missed.txt" ]; then
      head -n 10 "$dir/missed.txt" | sed 's/^/  not entered: /'
      fail "$(wc -l <"$dir/missed.txt") run lines not entered in $frames frames"
    fi
    # Under --bench only the driver (bank $c0) and the stubs at $00:ff00 run interpreted.
    grep -vE '^(c0[0-9a-f]{4}|00ff[0-9a-f]{2}) ' "$bench" >"$dir/interpreted.txt"
    if [ -s "$dir/interpreted.txt" ]; then
      head -n 10 "$dir/interpreted.txt" | sed 's/^/  interpreted: /'
      fail "game code ran on the interpreter"
    fi
    banks=$(cut -c1-2 "$dir/runs.txt" | sort -u | tr '\n' ' ')
    echo "entered: $(wc -l <"$dir/runs.txt") run starts in the banks $banks, all translated"
  fi
  ;;
summary)
  "$gen" --image "$dir/image.vxc" --chunks "$dir/chunks.txt" --game "$invdir/game_chunks.txt" \
    "$invdir"/*.inv >"$dir/gen.txt" 2>"$dir/gen_err.txt" || fail "generator exit code $?"
  show "$dir/gen.txt" "$dir/gen_err.txt"
  unfilled=$(sed -nE 's/.*: ([0-9]+) of ([0-9]+) run lines and.*/\2 \1/p' "$dir/gen.txt" |
    awk '{ print $1 - $2 }')
  cmp -s "$dir/image.vxc" "$image" || fail "the generator does not write the same image again"
  translate_with "$invdir" "$chunks" "$dir/out"
  rc=$?
  show "$dir/out.txt" "$dir/err.txt"
  [ "$rc" -eq 0 ] || fail "translation exit code $rc"
  line=$(grep -E ': [0-9]+ of [0-9]+ runs translated, [0-9]+ left to the interpreter' "$dir/out.txt")
  [ -n "$line" ] || fail "no summary line"
  left=$(sed -nE 's/.* ([0-9]+) left to the interpreter.*/\1/p' <<<"$line")
  [ "${left:-999}" -le "$known_left_out" ] ||
    fail "$left runs left out, more than the $known_left_out known"
  [ "${left:-999}" = "${unfilled:-x}" ] ||
    fail "$left runs left out, but the generator reports $unfilled it could not fill"
  [ ! -s "$dir/err.txt" ] || fail "$(wc -l <"$dir/err.txt") warnings: a stated total does not hold"
  ;;
planted)
  # One planted total: a lenient translation gives exactly one warning, which matches the
  # pattern given, and a strict one refuses with exactly one line naming the place.
  expect_one_warning() {  # <inventory folder> <chunk file> <what> <warning pattern> <refusal>
    translate_with "$1" "$2" "$dir/out"
    show "$dir/err.txt"
    [ "$(wc -l <"$dir/err.txt")" -eq 1 ] || fail "$3: not one warning"
    grep -qE "$4" "$dir/err.txt" || fail "$3: the warning does not name the place with both figures"
    translate_with "$1" "$2" "$dir/strict" --strict
    show "$dir/err.txt"
    [ "$(wc -l <"$dir/err.txt")" -eq 1 ] && grep -q "$5" "$dir/err.txt" ||
      fail "$3: --strict does not refuse it"
  }
  cp -r "$invdir" "$dir/inv"
  # One #count line one case off.
  file=$dir/inv/background_streaming.inv
  at=$(grep -nE '^#count [0-9]+ ' "$file" | head -n 1 | cut -d: -f1)
  stated=$(sed -n "${at}p" "$file" | awk '{ print $2 }')
  sed -i "${at}s/^#count $stated /#count $((stated + 1)) /" "$file"
  expect_one_warning "$dir/inv" "$chunks" "a wrong #count line" \
    "^bwk2_translate: warning: $file:$at: states $((stated + 1)) cases for .*; the translation has $stated$" \
    "refused: $file:$at: states"
  # One bank line one case off in mode 3 and in its cases, and the total with it: the file adds
  # up, the bank line is wrong.
  at=$(grep -nE '^bank +80 ' "$chunks" | cut -d: -f1)
  cases=$(sed -n "${at}p" "$chunks" | awk '{ print $5 }')
  mode3=$(sed -n "${at}p" "$chunks" | awk '{ print $9 }')
  awk -v at="$at" 'NR == at { $5 = $5 + 1; $9 = $9 + 1 } $1 == "total" { $3 = $3 + 1 } { print }' \
    "$chunks" >"$dir/chunks.txt"
  expect_one_warning "$invdir" "$dir/chunks.txt" "a wrong bank line" \
    "^bwk2_translate: warning: $dir/chunks.txt:$at: bank \\\$80 states [0-9]+ chunks and $((cases + 1)) cases \\([0-9]+, [0-9]+, [0-9]+ and $((mode3 + 1)) in modes 0-3\\); the translation has [0-9]+ chunks and $cases cases \\([0-9]+, [0-9]+, [0-9]+ and $mode3\\)$" \
    "refused: $dir/chunks.txt:$at: bank"
  ;;
*)
  fail "unknown case $case"
  ;;
esac

if [ "$failures" -eq 0 ]; then
  echo "standin $case: passed"
  exit 0
fi
echo "standin $case: $failures failed"
exit 1
