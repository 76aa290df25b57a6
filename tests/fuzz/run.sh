#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own (only the console core, the
# test cartridges and the targets), writes the seed corpora, and runs each target for a
# bounded time. Any finding (a crash, a sanitizer report, a broken check of the target, a
# slow input or running out of memory) fails the script; the input that caused it is kept
# as <build>/findings/<target>-*.
#
#   tests/fuzz/run.sh [build folder]      default: out/fuzz
#   FUZZ_SECONDS=n                         run time per target, default 60
#   FUZZ_JOBS=n                            fuzzing processes per target, default 4
#
# Needs the Debian packages clang and libclang-rt-14-dev (libFuzzer and the sanitizer
# runtimes), plus cmake, ninja-build and cc65 as the normal build does.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/out/fuzz}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-4}"

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -rf "$build/seeds"
"$build/fuzz_seeds" "$build/seeds"
mkdir -p "$build/findings"

# A state image is ~265 KB, but the state target takes patch lists; ROM inputs above
# 128 KiB only slow the mutations down.
declare -A max_len=([state]=4096 [rom]=131584)
failed=()
for target in state rom; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target: ${seconds}s"
  # -close_fd_mask=1: the ROM loader prints a few lines per image on standard output.
  if ! "$build/fuzz_$target" "$corpus" "$build/seeds/$target" \
      -fork="$jobs" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=30 -rss_limit_mb=2048 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/findings/$target-"; then
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}; inputs in $build/findings" >&2
  exit 1
fi
echo "fuzz: no findings"
