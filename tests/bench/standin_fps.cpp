// Frames per second of the stand-in game program (tests/standin: an image of the game's size
// whose driver calls a window of the translated runs, over and over, in every frame), on the
// interpreter alone and with its translation, at working sets from a few runs per frame to all of
// them. Both consoles start from the same state and run the same frames in rounds that alternate
// between them (the order alternating too), timed by the thread's CPU time. For each working set:
// the medians of the rounds, the median of the per-round ratios (a translated round over the
// interpreter round beside it) with their spread, the share of translated instructions and,
// where the machine has the counters, cache misses per frame. Then the translation's machine
// code per case, and the shares of the console's parts at all runs per frame.
//   bench_standin_fps [rounds [frames per round]]   (default 9 rounds of 30 frames)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_profile.h"
#include "bench_rounds.h"
#include "console.h"
#include "cpu.h"
#include "rc_rt.h"
#include "standin_ram.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

constexpr int kWarmupFrames = 30;
// Runs per frame; the driver takes any larger figure as all of its runs.
constexpr int kAllRuns = 0xffff;
constexpr int kWorkingSets[] = {16, 64, 256, 1024, kAllRuns};

void runFrames(Vexa* v, int frames, CpuExecHook hook) {
  for (int f = 0; f < frames; f++) runFrame(v, hook);
}

// The driver's work-RAM word that says how many runs it calls per frame.
void setRunsPerFrame(Vexa* v, int runs) {
  v->ram[si_runsPerFrameAdr] = (uint8_t)runs;
  v->ram[si_runsPerFrameAdr + 1] = (uint8_t)(runs >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds, frames;
  bench_args(argc, argv, 30, &rounds, &frames);
  std::vector<uint8_t> rom = tc_readFile(BENCH_CART);
  if (!bench_haveCart(rom, "bench_standin_fps", BENCH_CART)) return 1;
  Vexa* m[2] = {tc_newConsole(rom), tc_newConsole(rom)};
  const CpuExecHook hooks[2] = {nullptr, hookRecomp};
  const BenchCounters counters = bench_openCounters();
  printf("stand-in, %d rounds of %d frames per working set, thread CPU time\n", rounds, frames);
  for (int runs : kWorkingSets) {
    for (int k = 0; k < 2; k++) {
      setRunsPerFrame(m[k], runs);
      runFrames(m[k], kWarmupFrames, hooks[k]);
    }
    std::vector<double> fps[2];
    uint64_t misses[2][2] = {};
    const uint64_t native0 = rc_icount, miss0 = g_missRom + g_missRam;
    bench_alternatingRounds(rounds, fps, [&](int which) {
      bench_startCounters(counters);
      runFrames(m[which], frames, hooks[which]);
      uint64_t l1i = 0, llc = 0;
      bench_stopCounters(counters, &l1i, &llc);
      misses[which][0] += l1i;
      misses[which][1] += llc;
      return frames;
    });
    const uint64_t native = rc_icount - native0, miss = g_missRom + g_missRam - miss0;
    if (runs == kAllRuns) printf("all runs per frame:\n");
    else printf("%d runs per frame:\n", runs);
    printf("  interpreter %.1f fps, translated %.1f fps, %.2f%% of instructions translated\n",
           bench_median(fps[0]), bench_median(fps[1]),
           100.0 * (double)native / (double)(native + miss ? native + miss : 1));
    bench_printRatio("translated / interpreter", bench_ratio(fps[1], fps[0]), fps[0].size());
    const double n = (double)rounds * frames;
    if (counters.ok)
      printf(
          "  cache misses per frame: instruction L1 %.0f / %.0f, last level %.0f / %.0f "
          "(interpreter / translated)\n",
          misses[0][0] / n, misses[1][0] / n, misses[0][1] / n, misses[1][1] / n);
  }
  if (!counters.ok)
    printf("cache misses: no hardware counters on this machine (cachegrind counts them)\n");
  printf("translation:\n");
  bench_printTranslationCode(rc_insn_count);
  std::vector<uint8_t> s0(vexa_saveState(m[0], nullptr)), s1(s0.size());
  vexa_saveState(m[0], s0.data());
  vexa_saveState(m[1], s1.data());
  printf("  machines %s\n", s0 == s1 ? "identical" : "DIFFER");
  printf("all runs per frame, sampled:\n");
  bench_printShares("translated", [&] { runFrames(m[1], frames * 20, hookRecomp); });
  bench_printShares("interpreter", [&] { runFrames(m[0], frames * 20, nullptr); });
  for (Vexa* v : m) vexa_free(v);
  return s0 == s1 ? 0 : 1;
}
