// Developer modes, part 1: the scripted bot, the statistics report, the coverage lists and
// the verify, trace and bench runs. The capture modes are in devmodes_capture.cpp, the
// controls self-test in devmodes_controls.cpp.
#include "devmodes.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "controls.h"
#include "cpu.h"
#include "main.h"
#include "rc_rt.h"
#include "vexa.h"
#include "vexa_other.h"

// ---- Scripted bot -------------------------------------------------------------------

uint32_t g_rng = 12345;

static uint16_t botHeld;    // the held action of the current stretch
static unsigned botUntil;   // first frame at which a new held action is drawn

uint32_t rnd() {
  g_rng = g_rng * 1103515245u + 12345u;
  return g_rng >> 16;
}

uint16_t botButtons(unsigned f) {
  const uint16_t B = 1u << BTN_B, Y = 1u << BTN_Y, START = 1u << BTN_START;
  const uint16_t UP = 1u << BTN_UP, DOWN = 1u << BTN_DOWN, LEFT = 1u << BTN_LEFT;
  const uint16_t RIGHT = 1u << BTN_RIGHT, A = 1u << BTN_A;

  // Title screen and menus: wait, then tap Start / B on a fixed schedule.
  if (f < 600) return 0;
  if (f < 1500) {
    if (f % 60 < 2) return ((f / 60) % 2 == 0) ? START : B;
    return 0;
  }
  if (f < 1700) return (f % 60 < 2) ? B : 0;

  // In play: a burst of A / B taps at the start of every 1500-frame phase, and a pause
  // (Start twice) every 3000 frames; none of these touch the random stream.
  unsigned ph = f % 1500;
  if (ph < 120) {
    if (ph % 16 == 0 || ph % 16 == 1) return (ph & 16) ? A : B;
    return 0;
  }
  if (f % 3000 == 1400 || f % 3000 == 1440) return START;

  // Otherwise hold a random action (mostly running right with Y) for 8-47 frames.
  if (f >= botUntil) {
    uint32_t r = rnd() % 100;
    if (r < 72) botHeld = RIGHT | Y;
    else if (r < 82) botHeld = LEFT | Y;
    else if (r < 89) botHeld = UP | Y;
    else if (r < 95) botHeld = DOWN | Y;
    else botHeld = Y;
    if (rnd() % 3 == 0) botHeld |= B;
    if (rnd() % 12 == 0) botHeld |= A;
    botUntil = f + 8 + rnd() % 40;
  }
  // B is let go briefly every 24 frames so that held jumps are retriggered.
  if (f % 24 < 4) return botHeld & ~B;
  return botHeld;
}

void applyBot(Vexa* v, unsigned f) {
  ButtonMask m = botButtons(f);
  applyButtons(v, 1, m);
  applyButtons(v, 2, m);
}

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
  std::printf("%u frames in %.2fs (%.1f fps); %d instructions recompiled\n"
              "executed: %.3f%% recompiled, %.3f%% interpreted from ROM, %.3f%% interpreted "
              "from RAM; %llu new coverage entries\n",
              frames, seconds, fps, rc_insn_count, pNative, pRom, pRam,
              (unsigned long long)g_covNew);
}

// Seconds of processor time since `start` (a clock() value).
static double secondsSince(std::clock_t start) {
  return (double)(std::clock() - start) / CLOCKS_PER_SEC;
}

// ---- Coverage lists ---------------------------------------------------------------------

void covPath(char* out, size_t size, const char* kind) {
  std::snprintf(out, size, "%scoverage/%s_%u.txt", g_base, kind, (unsigned)std::time(nullptr));
}

// Opens `path` for writing only when no file of that name exists. When one does (a second
// run of the same kind within the same second), the list goes to "<stem>-2.txt",
// "<stem>-3.txt", ... instead, so that no earlier list is replaced; `used` receives the
// name actually opened. Null when the file cannot be created (missing folder and so on).
static FILE* openFresh(const char* path, char* used, size_t usedSize) {
  std::snprintf(used, usedSize, "%s", path);
  FILE* f = std::fopen(used, "wx");
  if (f || errno != EEXIST) return f;
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  int stem = (dot && (!slash || dot > slash)) ? (int)(dot - path) : (int)std::strlen(path);
  const char* ext = path + stem;
  for (int n = 2; n < 1000; n++) {
    int len = std::snprintf(used, usedSize, "%.*s-%d%s", stem, path, n, ext);
    if (len < 0 || (size_t)len >= usedSize) break;
    f = std::fopen(used, "wx");
    if (f || errno != EEXIST) return f;
  }
  std::snprintf(used, usedSize, "%s", path);
  return nullptr;
}

void covWrite(const char* path) {
  if (g_covNew == 0 || !g_cov) return;
  char used[1400];
  FILE* f = openFresh(path, used, sizeof used);
  if (!f) {
    std::printf("can't write %s\n", path);
    return;
  }
  static char buf[1 << 16];
  std::setvbuf(f, buf, _IOFBF, sizeof buf);
  int lines = 0;
  for (uint32_t adr = 0; adr < rc_covSize; adr++) {
    uint8_t bits = g_cov[adr];
    if (!bits) continue;
    for (int m = 0; m < 8; m++) {
      if (bits & (1u << m)) {
        std::fprintf(f, "%06x %d\n", adr, m);
        lines++;
      }
    }
  }
  bool ok = std::ferror(f) == 0;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::printf("can't write %s\n", used);
    return;
  }
  std::printf("wrote %d coverage entries to %s\n", lines, used);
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
      std::printf("MISMATCH after frame %u at state offset %d (cpu a: k=%02x pc=%04x  b: k=%02x "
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
  covPath(path, sizeof path, "trace_bot");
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
  covPath(path, sizeof path, "bench");
  covWrite(path);
  vexa_free(v);
  return 0;
}
