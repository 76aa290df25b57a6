// Developer modes (temporary stubs: each mode reports that it is not available yet).
#include "devmodes.h"

uint32_t g_rng = 12345;

uint32_t rnd() {
  g_rng = g_rng * 1103515245u + 12345u;
  return g_rng >> 16;
}

uint16_t botButtons(unsigned) { return 0; }
void applyBot(Vexa*, unsigned) {}
void report(double, unsigned) {}
void covPath(char* out, size_t size, const char*) {
  if (size) out[0] = 0;
}
void covWrite(const char*) {}
void wavHeaderRate(FILE*, uint32_t, uint32_t) {}
void wavHeader(FILE*, uint32_t) {}
void saveShot(Vexa*, unsigned) {}
void onlyVirtualPads() {}

int modeVerify(unsigned) { std::printf("verify: not available yet\n"); return 1; }
int modeTrace(unsigned) { std::printf("trace: not available yet\n"); return 1; }
int modeBench(unsigned) { std::printf("bench: not available yet\n"); return 1; }
int modeWav(unsigned) { std::printf("wav: not available yet\n"); return 1; }
int modeSprites(unsigned) { std::printf("sprites: not available yet\n"); return 1; }
int modeTestControls() { std::printf("test-controls: not available yet\n"); return 1; }
