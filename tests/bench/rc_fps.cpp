// Frames per second of a test cartridge, uncapped, on the interpreter alone and with its
// translated code, and their ratio. Two consoles run the same frames in alternating rounds,
// timed by the thread's CPU time; the figures are the medians of the rounds (the best round in
// brackets) and the median of the per-round ratios with their spread. Built once per cartridge
// (bench_rc_fps: rc_frames, a busy main loop; bench_e2e_fps: the end-to-end cartridge).
//   bench_<cart>_fps [rounds [frames per round]]   (default 9 rounds of 150 frames)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_rounds.h"
#include "console.h"
#include "cpu.h"
#include "rc_rt.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

int main(int argc, char** argv) {
  int rounds, frames;
  bench_args(argc, argv, 150, &rounds, &frames);
  std::vector<uint8_t> rom = tc_readFile(BENCH_CART);
  if (!bench_haveCart(rom, "bench_rc_fps", BENCH_CART)) return 1;
  Vexa* m[2];
  for (Vexa*& v : m) {
    v = vexa_init();
    vexa_loadRom(v, rom.data(), (int)rom.size());
  }
  const CpuExecHook hooks[2] = {nullptr, hookRecomp};
  std::vector<double> fps[2];
  const uint64_t native0 = rc_icount, miss0 = g_missRom + g_missRam;
  bench_alternatingRounds(rounds, fps, [&](int which) {
    for (int f = 0; f < frames; f++) runFrame(m[which], hooks[which]);
    return frames;
  });
  const uint64_t native = rc_icount - native0, miss = g_missRom + g_missRam - miss0;
  const double interp = bench_median(fps[0]), trans = bench_median(fps[1]);
  printf("%s, %d rounds of %d frames uncapped, thread CPU time, median (best)\n", BENCH_NAME,
         rounds, frames);
  printf("  interpreter: %.1f fps (%.1f)\n", interp,
         *std::max_element(fps[0].begin(), fps[0].end()));
  printf("  translated code: %.1f fps (%.1f), %.3f%% of instructions translated\n", trans,
         *std::max_element(fps[1].begin(), fps[1].end()),
         100.0 * (double)native / (double)(native + miss ? native + miss : 1));
  bench_printRatio("translated / interpreter", bench_ratio(fps[1], fps[0]), fps[0].size());
  for (Vexa* v : m) vexa_free(v);
  return 0;
}
