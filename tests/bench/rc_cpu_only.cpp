// The translated code's own gain, without the console: the main loop of rc_frames run on a
// bus whose callbacks only read and write a flat 16 MiB memory, on the interpreter and through
// hookRecomp in alternating rounds. Prints instructions per second of both and their ratio; the gap
// between this ratio and that of bench_rc_fps is the console's share of the time.
//   bench_rc_cpu_only [million instructions]   (default 50)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_rounds.h"
#include "cpu.h"
#include "rc_rt.h"
#include "testcart.h"
#include "vexa.h"

static uint8_t* g_mem;

static uint8_t rd(void*, uint32_t adr) { return g_mem[adr & 0xffffff]; }
static void wr(void*, uint32_t adr, uint8_t v) { g_mem[adr & 0xffffff] = v; }
static void idle(void*, bool) {}

int main(int argc, char** argv) {
  long millions = argc > 1 ? atol(argv[1]) : 50;
  if (millions <= 0) millions = 50;
  std::vector<uint8_t> rom = tc_readFile(BENCH_CART);
  if (!bench_haveCart(rom, "bench_rc_cpu_only", BENCH_CART)) return 1;
  g_mem = static_cast<uint8_t*>(calloc(1u << 24, 1));
  for (uint32_t bank = 0; bank < 0x80; bank++)  // LoROM: bank:8000-FFFF
    memcpy(g_mem + (bank << 16) + 0x8000, rom.data() + (bank << 15), 0x8000);
  Vexa* v = static_cast<Vexa*>(calloc(1, sizeof(Vexa)));  // chunks read inVblank and frames
  Cpu* cpus[2];
  for (Cpu*& cpu : cpus) {
    cpu = cpu_init(v, rd, wr, idle);
    cpu->a = cpu->x = cpu->y = 0;
    cpu->sp = 0x1fff;
    cpu->dp = 0;
    cpu->k = 0;
    cpu->db = 0;
    cpu->pc = 0x8100;  // main loop, mode 0, native mode
    cpu->e = cpu->mf = cpu->xf = false;
    cpu->i = true;
  }
  // Alternating rounds, timed by the thread's CPU time; the figure is the median round.
  const int rounds = 9;
  const uint64_t perRound = (uint64_t)millions * 1000000u / rounds;
  std::vector<double> rate[2];
  bench_alternatingRounds(rounds, rate, [&](int pass) {
    Cpu* cpu = cpus[pass];
    uint64_t n = 0;
    if (pass == 0) {
      for (; n < perRound; n++) cpu_runOpcode(cpu);
    } else {
      const uint64_t ic0 = rc_icount;
      cpu_execHook = hookRecomp;
      while (rc_icount - ic0 < perRound) cpu_runOpcode(cpu);
      cpu_execHook = nullptr;
      n = rc_icount - ic0;
    }
    return (double)n;
  });
  const double interp = bench_median(rate[0]), trans = bench_median(rate[1]);
  printf("rc_frames main loop on a flat memory bus, %ld million instructions, %d rounds, median\n",
         millions, rounds);
  printf("  interpreter:     %7.1f million instructions/s\n", interp / 1e6);
  printf("  translated code: %7.1f million instructions/s\n", trans / 1e6);
  bench_printRatio("translated / interpreter", bench_ratio(rate[1], rate[0]), rate[0].size());
  return 0;
}
