// Frames per second of a test cartridge, uncapped, on the interpreter alone and with its
// translated code, side by side in one run, and their ratio. Built once per cartridge
// (bench_rc_fps: rc_frames, a busy main loop; bench_e2e_fps: the end-to-end cartridge).
//   bench_<cart>_fps [frames]   (default 1200)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cpu.h"
#include "rc_rt.h"
#include "vexa.h"
#include "vexa_other.h"
#include "testcart.h"

static std::vector<uint8_t> readFile(const char* path) { return tc_readFile(path); }

static double runFrames(const std::vector<uint8_t>& rom, int frames, CpuExecHook hook) {
  Vexa* v = vexa_init();
  vexa_loadRom(v, rom.data(), (int)rom.size());
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    cpu_execHook = hook;
    vexa_runFrame(v);
    cpu_execHook = nullptr;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  vexa_free(v);
  return s;
}

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 1200;
  if (frames <= 0) frames = 1200;
  std::vector<uint8_t> rom = readFile(BENCH_CART);
  if (rom.size() != 0x400000) {
    fprintf(stderr, "bench_rc_fps: cannot read %s\n", BENCH_CART);
    return 1;
  }
  double interp = runFrames(rom, frames, nullptr);
  uint64_t native0 = rc_icount, miss0 = g_missRom + g_missRam;
  double native = runFrames(rom, frames, hookRecomp);
  uint64_t native1 = rc_icount - native0, miss1 = g_missRom + g_missRam - miss0;
  printf("%s, %d frames uncapped\n", BENCH_NAME, frames);
  printf("  interpreter:     %8.1f fps (%.3f s)\n", frames / interp, interp);
  printf("  translated code: %8.1f fps (%.3f s), %.3f%% of instructions translated\n",
         frames / native, native, 100.0 * (double)native1 / (double)(native1 + miss1 ? native1 + miss1 : 1));
  printf("  ratio translated / interpreter: %.2f\n", interp / native);
  return 0;
}
