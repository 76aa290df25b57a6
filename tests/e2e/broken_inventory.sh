#!/usr/bin/env bash
# The translator on an inventory with runs broken on purpose, and on images that are not the
# cartridge an inventory describes.
#   broken_inventory.sh <bwk2_translate> <e2e cartridge> <broken e2e inventory> <cartridge folder>
# - leniently (the default), the broken inventory translates with one warning line per broken
#   run, each naming the inventory's file and line, and the summary counts three runs left out;
# - with --strict it is refused with one line naming the first broken run, and nothing is written;
# - a chunk file that contradicts a run line stops the translation in one line of the
#   translator's own naming both lines (the first run line it meets), not as a refusal of the
#   image; so does one with a slipped bank number, naming its bank line;
# - a command line that the translator does not take ends with exit code 2;
# - a case list (--list) in place of a FIFO or a folder is refused at once, and they are kept;
# - an image that is not the cartridge is refused with one line as not the supported game.
set -u
source "$(dirname "$0")/../support/driver.sh"
translate=$1
cart=$2
inv=$3
carts=$4
fresh_folder broken

mkdir "$dir/lenient" "$dir/strict" "$dir/other"
"$translate" --image "$cart" --out "$dir/lenient" "$inv" >"$dir/out.txt" 2>"$dir/err.txt"
rc=$?
sed 's/^/  | /' "$dir/out.txt" "$dir/err.txt"
[ "$rc" -eq 0 ] || fail "lenient translation exit code $rc"
[ "$(wc -l <"$dir/err.txt")" -eq 3 ] || fail "expected three warning lines"
[ "$(grep -cE "^bwk2_translate: warning: .*e2e_broken\.inv:[0-9]+: run 80:(8523|9650|967f)-.*left to the interpreter$" "$dir/err.txt")" -eq 3 ] ||
  fail "the warnings do not name the three broken lines"
grep -qE ': 187 of 190 runs translated, 3 left to the interpreter \([0-9]+ cases\)$' "$dir/out.txt" ||
  fail "no summary of the runs left out"
[ -f "$dir/lenient/table.cpp" ] || fail "lenient translation wrote no table"

"$translate" --strict --image "$cart" --out "$dir/strict" "$inv" >"$dir/out.txt" 2>"$dir/err.txt"
rc=$?
sed 's/^/  | /' "$dir/err.txt"
[ "$rc" -eq 1 ] || fail "strict translation exit code $rc"
[ "$(wc -l <"$dir/err.txt")" -eq 1 ] || fail "strict refusal is not one line"
grep -qE "refused: .*e2e_broken\.inv:[0-9]+: run 80:8523-8529 mode 1: " "$dir/err.txt" ||
  fail "strict refusal does not name the first broken run"
[ -z "$(ls "$dir/strict")" ] || fail "strict refusal wrote files"

# A chunk file that states as untranscribed a range that a run line meets: the inventory's
# files contradict each other, whatever the image, and the one line says so as the inventory's
# other refusals do, naming both lines, not as a refusal of the image. The range meets three
# run lines; the first is named.
mkdir "$dir/contradicted"
printf 'bank 80 32-63 32 1000 1000 0 0 0\ntotal 32 1000 1000\nuntranscribed 80:8525-852d\n' \
  >"$dir/chunks.txt"
"$translate" --image "$cart" --out "$dir/contradicted" --game --chunks "$dir/chunks.txt" "$inv" \
  >"$dir/out.txt" 2>"$dir/err.txt"
rc=$?
sed 's/^/  | /' "$dir/err.txt"
[ "$rc" -eq 1 ] || fail "contradicting chunk file: exit code $rc"
[ "$(wc -l <"$dir/err.txt")" -eq 1 ] || fail "contradicting chunk file: not one line"
grep -qxE "bwk2_translate: $inv:[0-9]+: run 80:8523-8529 mode 1: lies in the untranscribed 80:8525-852d of $dir/chunks.txt:3, a chunk that the inventory does not transcribe" \
  "$dir/err.txt" || fail "contradicting chunk file: the line does not name both lines alone"
[ -z "$(ls "$dir/contradicted")" ] || fail "contradicting chunk file: files written"

# The inventory marked complete against a chunk file whose bank $80 is written $82: the runs
# of bank $80 lie outside every chunk slot. The lenient translation and the dry run name the
# bank line, not the image.
{ cat "$inv"; echo complete; } >"$dir/complete.inv"
printf 'bank 00 32-63 32 1000 1000 0 0 0\nbank 82 32-63 32 1000 1000 0 0 0\nbank 81 32-63 32 1000 1000 0 0 0\ntotal 96 3000 3000\n' \
  >"$dir/slipped.txt"
slipped="bwk2_translate: $dir/slipped.txt:2: bank 82 states 32 chunks, but no run line lies in it; the [0-9]+ run lines of bank 80 \(the first on $dir/complete.inv:[0-9]+\) lie in no bank line, outside every chunk slot"
"$translate" --image "$cart" --out "$dir/contradicted" --game --chunks "$dir/slipped.txt" \
  "$dir/complete.inv" >"$dir/out.txt" 2>"$dir/err.txt"
rc=$?
sed 's/^/  | /' "$dir/err.txt"
[ "$rc" -eq 1 ] || fail "slipped bank number: exit code $rc"
[ "$(wc -l <"$dir/err.txt")" -eq 1 ] || fail "slipped bank number: not one line"
grep -qxE "$slipped" "$dir/err.txt" || fail "slipped bank number: the bank line is not named"
[ -z "$(ls "$dir/contradicted")" ] || fail "slipped bank number: files written"
"$translate" --dry-run --game --chunks "$dir/slipped.txt" "$dir/complete.inv" >"$dir/out.txt" \
  2>"$dir/err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "slipped bank number, dry run: exit code $rc"
grep -qxE "${slipped#bwk2_translate: }" "$dir/out.txt" ||
  fail "slipped bank number, dry run: the bank line is not named"

# A command line that the translator does not take: the usage, or for --banks one line, and
# exit code 2 (a bank with a sign is not one, nor is a separator other than a comma).
"$translate" --image "$cart" --out "$dir/contradicted" --no-such-option "$inv" >"$dir/out.txt" \
  2>"$dir/err.txt"
rc=$?
[ "$rc" -eq 2 ] || fail "unknown option: exit code $rc"
head -n 1 "$dir/err.txt" | grep -q '^usage: bwk2_translate ' || fail "unknown option: no usage"
for banks in +4,80 80,-1 8 80,,00 '80;81' '80 81'; do
  "$translate" --image "$cart" --out "$dir/contradicted" --banks "$banks" "$inv" >"$dir/out.txt" \
    2>"$dir/err.txt"
  rc=$?
  [ "$rc" -eq 2 ] || fail "--banks $banks: exit code $rc"
  [ "$(cat "$dir/err.txt")" = "bwk2_translate: --banks wants two-digit hex banks separated by commas" ] ||
    fail "--banks $banks: not refused in one line"
done
[ -z "$(ls "$dir/contradicted")" ] || fail "a refused command line wrote files"

# A missing output folder is made, with its parents; one that cannot be made is said with
# the reason, and so is a file that cannot be written.
"$translate" --image "$cart" --out "$dir/made/deeper" "$inv" >"$dir/out.txt" 2>"$dir/err.txt"
rc=$?
[ "$rc" -eq 0 ] || fail "translation into a missing folder: exit code $rc"
[ -f "$dir/made/deeper/table.cpp" ] || fail "the missing output folder was not made"
echo not a folder >"$dir/file"
for blocked in "$dir/file" "$dir/file/sub"; do
  "$translate" --image "$cart" --out "$blocked" "$inv" >"$dir/out.txt" 2>"$dir/err.txt"
  rc=$?
  sed 's/^/  | /' "$dir/err.txt"
  [ "$rc" -eq 1 ] || fail "$blocked: exit code $rc"
  [ "$(grep -vc ': warning: ' "$dir/err.txt")" -eq 1 ] || fail "$blocked: not one line"
  grep -qE "^bwk2_translate: $blocked: cannot make the output folder: (Not a directory|File exists|a file of that name is in the way)$" "$dir/err.txt" ||
    fail "$blocked: no reason given"
done
[ "$(cat "$dir/file")" = "not a folder" ] || fail "the file in the way was changed"
# A folder that takes no files (even for root): the file is named with the system's reason.
"$translate" --image "$cart" --out /proc/self "$inv" >"$dir/out.txt" 2>"$dir/err.txt"
rc=$?
[ "$rc" -eq 1 ] || fail "/proc/self: exit code $rc"
grep -qE "^bwk2_translate: /proc/self/[a-z0-9_]+\.cpp: write failed: [A-Za-z].+$" "$dir/err.txt" ||
  fail "/proc/self: no reason given: $(grep -v ': warning: ' "$dir/err.txt")"

# The case list replaces only a regular file: a FIFO (whose open would wait for a reader) or a
# folder given as --list is refused at once in one line, before anything is written, and is
# left as it was.
mkfifo "$dir/list.fifo"
mkdir "$dir/list.folder" "$dir/listed"
for list in "$dir/list.fifo" "$dir/list.folder"; do
  timeout 60 "$translate" --image "$cart" --out "$dir/listed" --list "$list" "$inv" \
    >"$dir/out.txt" 2>"$dir/err.txt"
  rc=$?
  sed 's/^/  | /' "$dir/err.txt"
  [ "$rc" -eq 1 ] || fail "--list $list: exit code $rc"
  [ "$(cat "$dir/err.txt")" = "bwk2_translate: $list: not a regular file" ] ||
    fail "--list $list: not refused in one line"
  [ -p "$dir/list.fifo" ] && [ -d "$dir/list.folder" ] || fail "--list $list: removed"
done
[ -z "$(ls "$dir/listed")" ] || fail "a refused case list left files"
timeout 60 "$translate" --image "$cart" --out "$dir/listed" --list "$dir/list.txt" "$inv" \
  >"$dir/out.txt" 2>"$dir/err.txt"
rc=$?
[ "$rc" -eq 0 ] || fail "--list: exit code $rc"
grep -qxE '[0-9a-f]{6} [0-3]' "$dir/list.txt" || fail "--list: no case list"

# Another of our cartridges given to the loop cartridge's inventory, which states its ends
# and counts.
for other in "$carts/rc_diff.vxc" "$carts/e2e.vxc"; do
  "$translate" --image "$other" --out "$dir/other" "$(dirname "$0")/../carts/rc_frames.inv" \
    >"$dir/out.txt" 2>"$dir/err.txt"
  rc=$?
  sed 's/^/  | /' "$dir/err.txt"
  [ "$rc" -eq 1 ] || fail "$other: exit code $rc"
  [ "$(wc -l <"$dir/err.txt")" -eq 1 ] || fail "$other: refusal is not one line"
  grep -qE "refused: not the supported game: only [0-9]+ of 8 runs decode" "$dir/err.txt" ||
    fail "$other: not refused as not the supported game"
done
[ -z "$(ls "$dir/other")" ] || fail "a refused image left files"

end_driver "broken inventory"
