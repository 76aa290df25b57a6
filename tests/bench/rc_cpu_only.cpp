// The translated code's own gain, without the console: the main loop of rc_frames run on a
// bus whose callbacks only read and write a flat 16 MiB memory, once on the interpreter and
// once through hookRecomp. Prints instructions per second of both and their ratio; the gap
// between this ratio and that of bench_rc_fps is the console's share of the time.
//   bench_rc_cpu_only [million instructions]   (default 50)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu.h"
#include "rc_rt.h"
#include "vexa.h"

static uint8_t* g_mem;

static uint8_t rd(void*, uint32_t adr) { return g_mem[adr & 0xffffff]; }
static void wr(void*, uint32_t adr, uint8_t v) { g_mem[adr & 0xffffff] = v; }
static void idle(void*, bool) {}

int main(int argc, char** argv) {
  long millions = argc > 1 ? atol(argv[1]) : 50;
  if (millions <= 0) millions = 50;
  FILE* f = fopen(BENCH_CART, "rb");
  std::vector<uint8_t> rom(0x400000);
  if (f == nullptr || fread(rom.data(), 1, rom.size(), f) != rom.size()) {
    fprintf(stderr, "bench_rc_cpu_only: cannot read %s\n", BENCH_CART);
    return 1;
  }
  fclose(f);
  g_mem = static_cast<uint8_t*>(calloc(1u << 24, 1));
  for (uint32_t bank = 0; bank < 0x80; bank++)  // LoROM: bank:8000-FFFF
    memcpy(g_mem + (bank << 16) + 0x8000, rom.data() + (bank << 15), 0x8000);
  Vexa* v = static_cast<Vexa*>(calloc(1, sizeof(Vexa)));  // chunks read inVblank and frames
  Cpu* cpu = cpu_init(v, rd, wr, idle);
  double secs[2] = {0, 0};
  uint64_t counts[2] = {0, 0};
  const uint64_t target = (uint64_t)millions * 1000000u;
  for (int pass = 0; pass < 2; pass++) {
    cpu->a = cpu->x = cpu->y = 0;
    cpu->sp = 0x1fff;
    cpu->dp = 0;
    cpu->k = 0;
    cpu->db = 0;
    cpu->pc = 0x8100;  // main loop, mode 0, native mode
    cpu->e = cpu->mf = cpu->xf = false;
    cpu->i = true;
    cpu_execHook = pass == 0 ? nullptr : hookRecomp;
    uint64_t n = 0, ic0 = rc_icount;
    auto t0 = std::chrono::steady_clock::now();
    if (pass == 0) {
      for (; n < target; n++) cpu_runOpcode(cpu);
    } else {
      while (rc_icount - ic0 < target) cpu_runOpcode(cpu);
      n = rc_icount - ic0;
    }
    secs[pass] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    counts[pass] = n;
    cpu_execHook = nullptr;
  }
  printf("rc_frames main loop on a flat memory bus, %ld million instructions\n", millions);
  printf("  interpreter:     %7.1f million instructions/s\n", counts[0] / secs[0] / 1e6);
  printf("  translated code: %7.1f million instructions/s\n", counts[1] / secs[1] / 1e6);
  printf("  ratio translated / interpreter: %.2f\n", (counts[1] / secs[1]) / (counts[0] / secs[0]));
  return 0;
}
