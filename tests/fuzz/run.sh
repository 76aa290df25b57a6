#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build folder of their own (only the console core, the few
# host and translator sources the targets need, the test cartridges and the targets), writes
# the seed corpora, and runs each target for a bounded time. Any finding (a crash, a
# sanitizer report, a broken check of the target, a slow input or running out of memory)
# fails the script; the input that caused it is kept as <build>/findings/<target>-*. For
# each target one line tells how many inputs ran and how much code they covered.
#
#   tests/fuzz/run.sh [build folder]      default: out/fuzz
#   FUZZ_SECONDS=n                         run time of every target; by default 60 s for
#                                          state and rom, 30 s for state_load, 20 s for
#                                          settings and inventory
#   FUZZ_JOBS=n                            fuzzing processes per target, default 4
#   FUZZ_TARGETS="a b"                     the targets to run, default all of them
#
# Needs the Debian packages clang and libclang-rt-14-dev (libFuzzer and the sanitizer
# runtimes), plus cmake, ninja-build, cc65 and libsdl2-dev as the normal build does.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/out/fuzz}"
jobs="${FUZZ_JOBS:-4}"

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -rf "$build/seeds"
"$build/fuzz_seeds" "$build/seeds"
mkdir -p "$build/findings" "$build/logs"

# Seconds per target: the slow state target (frames after every load) and the ROM target
# get the most; the fast ones reach far more runs in less time.
declare -A default_seconds=([state]=60 [state_load]=30 [rom]=60 [settings]=20 [inventory]=20)
# A state image is ~265 KB, but the state targets take patch lists; ROM inputs above
# 128 KiB only slow the mutations down; settings and inventory files are text.
declare -A max_len=([state]=4096 [state_load]=4096 [rom]=131584 [settings]=4096 [inventory]=8192)
declare -A seeds=([state]=state [state_load]=state [rom]=rom [settings]=settings [inventory]=inventory)
targets=(${FUZZ_TARGETS:-state state_load rom settings inventory})

failed=()
summary=()
for target in "${targets[@]}"; do
  seconds="${FUZZ_SECONDS:-${default_seconds[$target]}}"
  corpus="$build/corpus/$target"
  log="$build/logs/$target.log"
  mkdir -p "$corpus"
  echo "== fuzz_$target: ${seconds}s"
  # -close_fd_mask=1: the ROM loader prints a few lines per image on standard output.
  status=0
  "$build/fuzz_$target" "$corpus" "$build/seeds/${seeds[$target]}" \
    -fork="$jobs" -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=30 -rss_limit_mb=2048 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    >"$log" 2>&1 || status=$?
  tail -n 5 "$log"
  # The last status line of the run: "#<runs>: cov: <edges> ft: <features> corp: <inputs> ...".
  last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)
  runs=$(sed -nE 's/^#([0-9]+): .*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.* corp: ([0-9]+) .*/\1/p' <<<"$last")
  summary+=("$(printf 'fuzz_%-10s %10s runs in %3ss, coverage %6s edges, %6s features, corpus %5s' \
    "$target" "${runs:-?}" "$seconds" "${cov:-?}" "${ft:-?}" "${corp:-?}")")
  if ((status != 0)); then
    failed+=("$target")
  fi
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}; inputs in $build/findings, logs in $build/logs" >&2
  exit 1
fi
echo "fuzz: no findings"
