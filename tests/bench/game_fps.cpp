// Frames per second of the game-like benchmark cartridge (tests/carts/bench_game.s), on the
// interpreter alone and with its translated code. Both consoles start from the same state
// (the cartridge past its start-up) and run the same frames in alternating rounds, timed by
// the thread's CPU time; the figures are the medians of the rounds (the best round in
// brackets) and the median of the per-round ratios with their spread. Then the translated
// console runs on under a sampling profiler that prints the share of clock, bus, CPU, picture
// and audio, and the interpreter's likewise.
//   bench_game_fps [rounds [frames per round]]   (default 9 rounds of 120 frames)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_profile.h"
#include "bench_rounds.h"
#include "console.h"
#include "cpu.h"
#include "rc_rt.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

static constexpr double kRealFps = 60.0988;
static constexpr int kWarmupFrames = 30;

static void runFrames(Vexa* v, int frames, CpuExecHook hook) {
  for (int f = 0; f < frames; f++) runFrame(v, hook);
}

int main(int argc, char** argv) {
  int rounds, frames;
  bench_args(argc, argv, 120, &rounds, &frames);
  std::vector<uint8_t> rom = tc_readFile(BENCH_CART);
  if (!bench_haveCart(rom, "bench_game_fps", BENCH_CART)) return 1;
  Vexa* boot = tc_newConsole(rom);
  runFrames(boot, kWarmupFrames, nullptr);
  std::vector<uint8_t> state(vexa_saveState(boot, nullptr));
  vexa_saveState(boot, state.data());
  Vexa* m[2];
  for (Vexa*& v : m) {
    v = tc_newConsole(rom);
    vexa_loadState(v, state.data(), (int)state.size());
  }
  const CpuExecHook hooks[2] = {nullptr, hookRecomp};
  std::vector<double> fps[2];
  const uint64_t native0 = rc_icount, miss0 = g_missRom + g_missRam;
  bench_alternatingRounds(rounds, fps, [&](int which) {
    runFrames(m[which], frames, hooks[which]);
    return frames;
  });
  const uint64_t native = rc_icount - native0, miss = g_missRom + g_missRam - miss0;
  std::vector<uint8_t> s0(state.size()), s1(state.size());
  vexa_saveState(m[0], s0.data());
  vexa_saveState(m[1], s1.data());
  const double interp = bench_median(fps[0]), trans = bench_median(fps[1]);
  const uint16_t line = (uint16_t)(m[0]->ram[0x1006] | m[0]->ram[0x1007] << 8);
  printf("bench_game, %d rounds of %d frames, thread CPU time, median (best)\n", rounds, frames);
  printf("  interpreter: %.1f fps (%.1f), %.2fx real time\n", interp,
         *std::max_element(fps[0].begin(), fps[0].end()), interp / kRealFps);
  printf("  translated code: %.1f fps (%.1f), %.2fx real time, %.3f%% of instructions translated\n",
         trans, *std::max_element(fps[1].begin(), fps[1].end()), trans / kRealFps,
         100.0 * (double)native / (double)(native + miss ? native + miss : 1));
  bench_printRatio("translated / interpreter", bench_ratio(fps[1], fps[0]), fps[0].size());
  printf("  logic ends on line %u; machines %s\n", line, s0 == s1 ? "identical" : "DIFFER");
  bench_printShares("translated", [&] { runFrames(m[1], frames * 20, hookRecomp); });
  bench_printShares("interpreter", [&] { runFrames(m[0], frames * 20, nullptr); });
  for (Vexa* v : m) vexa_free(v);
  vexa_free(boot);
  return s0 == s1 ? 0 : 1;
}
