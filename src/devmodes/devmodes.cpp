// Developer modes, part 1: the statistics report and the verify, trace and bench runs. The
// scripted bot is in bot.cpp, the capture modes in devmodes_capture.cpp, the controls
// self-test in devmodes_controls.cpp; the coverage lists belong to the runtime.
#include "devmodes.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console.h"
#include "controls.h"
#include "cpu.h"
#include "options.h"
#include "rc_rt.h"
#include "vexa.h"
#include "vexa_other.h"

// ---- Statistics report ----------------------------------------------------------------

void report(double seconds, unsigned frames) {
  double total = (double)rc_icount + (double)g_missRom + (double)g_missRam;
  double pNative = 0, pRom = 0, pRam = 0;
  if (total > 0) {
    pNative = 100.0 * (double)rc_icount / total;
    pRom = 100.0 * (double)g_missRom / total;
    pRam = 100.0 * (double)g_missRam / total;
  }
  double fps = seconds > 0 ? frames / seconds : 0.0;
  std::printf(
      "%u frames in %.2fs (%.1f fps); %d instructions recompiled\n"
      "executed: %.3f%% recompiled, %.3f%% interpreted from ROM, %.3f%% interpreted "
      "from RAM; %llu new coverage entries\n",
      frames, seconds, fps, rc_insn_count, pNative, pRom, pRam, (unsigned long long)g_covNew);
}

// Seconds of processor time since `start` (a clock() value).
static double secondsSince(std::clock_t start) {
  return (double)(std::clock() - start) / CLOCKS_PER_SEC;
}

// ---- Verify, trace and bench -------------------------------------------------------------

int modeVerify(unsigned frames) {
  Vexa* a = newVexa();  // pure interpreter
  Vexa* b = newVexa();  // translated execution
  int size = vexa_saveState(a, nullptr);
  uint8_t* sa = (uint8_t*)std::calloc((size_t)size, 1);
  uint8_t* sb = (uint8_t*)std::calloc((size_t)size, 1);
  // The mode's consoles and buffers are freed when it ends (the process ends right after).
  auto finish = [&](int code) {
    std::free(sa);
    std::free(sb);
    vexa_free(a);
    vexa_free(b);
    return code;
  };
  if (!sa || !sb) {
    std::printf("verify: out of memory\n");
    return finish(1);
  }
  std::clock_t start = std::clock();
  for (unsigned f = 0; f < frames; f++) {
    ButtonMask m = botButtons(f);
    applyButtons(a, 1, m);
    applyButtons(a, 2, m);
    applyButtons(b, 1, m);
    applyButtons(b, 2, m);
    runFrame(a, nullptr);
    runFrame(b, hookRecomp);
    // Both images have the size taken above: it depends only on the cartridge.
    vexa_saveState(a, sa);
    vexa_saveState(b, sb);
    if (std::memcmp(sa, sb, (size_t)size) != 0) {
      int off = 0;
      while (off < size && sa[off] == sb[off]) off++;
      std::printf(
          "MISMATCH after frame %u at state offset %d (cpu a: k=%02x pc=%04x  b: k=%02x "
          "pc=%04x)\n",
          f, off, a->cpu->k, a->cpu->pc, b->cpu->k, b->cpu->pc);
      return finish(1);
    }
  }
  double secs = secondsSince(start);
  std::printf("verify OK: %u frames identical to the interpreter (full machine state)\n", frames);
  report(secs, frames);
  return finish(0);
}

int modeTrace(unsigned frames) {
  Vexa* v = newVexa();
  std::clock_t start = std::clock();
  for (unsigned f = 0; f < frames; f++) {
    applyBot(v, f);
    runFrame(v, hookTrace);
    if (f % 3600 == 0) std::printf("frame %u, %llu entries\n", f, (unsigned long long)g_covNew);
    if (g_shots && f % 600 == 0) saveShot(v, f);
  }
  std::printf("traced %u frames in %.1fs\n", frames, secondsSince(start));
  char path[1400];
  covPath(path, sizeof path, covKindTrace);
  covWrite(path);
  vexa_free(v);
  return 0;
}

int modeBench(unsigned frames) {
  Vexa* v = newVexa();
  std::clock_t start = std::clock();
  for (unsigned f = 0; f < frames; f++) {
    applyBot(v, f);
    runFrame(v, hookRecomp);
    if (g_shots && f % 1200 == 0) saveShot(v, f);
  }
  report(secondsSince(start), frames);
  char path[1400];
  covPath(path, sizeof path, covKindBench);
  covWrite(path);
  vexa_free(v);
  return 0;
}
