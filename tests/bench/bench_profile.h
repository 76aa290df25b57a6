// Helpers of the benchmark programs that look at the machine: the machine code of the
// translation, cache-miss counters where the machine offers them, and a small sampling profiler
// that tells which part of the console the time goes to.
//
// The profiler samples the program counter on SIGPROF (process CPU time) and looks each sample
// up in the program's own ELF symbol table (/proc/self/exe); a function's module prefix names
// its part: the clock, the bus (with DMA and the cartridge), the CPU (interpreter and
// translated chunks), the picture unit and the audio unit. A sample counts for the function it
// lands in, so work that the compiler inlined counts for the function it was inlined into.
#pragma once

#include <elf.h>
#include <link.h>
#include <linux/perf_event.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Hardware counters of the calling thread (user mode), where the kernel and the machine allow
// them: instruction-cache misses and misses of the last-level cache.
struct BenchCounters {
  int fd[2] = {-1, -1};
  bool ok = false;
};

static inline int bench_openCounter(uint32_t type, uint64_t config) {
  perf_event_attr a{};
  a.size = sizeof a;
  a.type = type;
  a.config = config;
  a.disabled = 1;
  a.exclude_kernel = 1;
  a.exclude_hv = 1;
  return (int)syscall(SYS_perf_event_open, &a, 0, -1, -1, 0);
}

static inline BenchCounters bench_openCounters() {
  BenchCounters c;
  c.fd[0] = bench_openCounter(PERF_TYPE_HW_CACHE, PERF_COUNT_HW_CACHE_L1I |
                                                      (PERF_COUNT_HW_CACHE_OP_READ << 8) |
                                                      (PERF_COUNT_HW_CACHE_RESULT_MISS << 16));
  c.fd[1] = bench_openCounter(PERF_TYPE_HARDWARE, PERF_COUNT_HW_CACHE_MISSES);
  c.ok = c.fd[0] >= 0 && c.fd[1] >= 0;
  return c;
}

static inline void bench_startCounters(const BenchCounters& c) {
  for (int fd : c.fd) {
    if (fd < 0) continue;
    ioctl(fd, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  }
}

// The counts since bench_startCounters: L1 instruction-cache misses, last-level misses.
static inline void bench_stopCounters(const BenchCounters& c, uint64_t* l1i, uint64_t* llc) {
  uint64_t v[2] = {0, 0};
  for (int i = 0; i < 2; i++) {
    if (c.fd[i] < 0) continue;
    ioctl(c.fd[i], PERF_EVENT_IOC_DISABLE, 0);
    if (read(c.fd[i], &v[i], sizeof v[i]) != (ssize_t)sizeof v[i]) v[i] = 0;
  }
  *l1i = v[0];
  *llc = v[1];
}

enum BenchPart { kPartClock, kPartBus, kPartCpu, kPartPicture, kPartAudio, kPartOther, kPartCount };
static const char* const kBenchPartNames[kPartCount] = {"clock",   "bus",   "CPU",
                                                        "picture", "audio", "other"};

// The part of a (mangled or plain) function name: the first module prefix found in it.
static inline BenchPart bench_partOf(const char* name) {
  static const struct {
    const char* key;
    BenchPart part;
  } kKeys[] = {
      // The CPU's bus cycles: on their common path they only count the clock on and read or
      // write one byte, on the other they run the clock's events; either way the clock's
      // per-access work, counted as clock.
      {"vexa_cpuRead", kPartClock},
      {"vexa_cpuWrite", kPartClock},
      {"vexa_cpuIdle", kPartClock},
      // The translated code's own calls of the same cycles (its policies' bus functions; the
      // cycles a shared block makes inline count for the block).
      {"RcWidth", kPartClock},
      {"vexa_runCycle", kPartClock},
      {"vexa_syncCycles", kPartClock},
      {"vexa_startVblank", kPartClock},
      {"vexa_endFrame", kPartClock},
      {"vexa_doAutoJoypad", kPartClock},
      {"vexa_clock", kPartClock},
      {"vexa_step", kPartClock},
      {"vexa_nextEvent", kPartClock},
      {"vexa_quietIrq", kPartClock},
      {"vexa_catchupApu", kPartAudio},
      {"vexa_syncApu", kPartAudio},
      {"vexa_addApu", kPartAudio},
      {"vexa_", kPartBus},
      {"dma_", kPartBus},
      {"cart_", kPartBus},
      {"input_", kPartBus},
      {"cpu_", kPartCpu},
      {"rc_", kPartCpu},
      {"hookRecomp", kPartCpu},
      {"ppu_", kPartPicture},
      {"apu_", kPartAudio},
      {"spc_", kPartAudio},
      {"dsp_", kPartAudio},
  };
  for (const auto& k : kKeys)
    if (strstr(name, k.key)) return k.part;
  return kPartOther;
}

struct BenchSym {
  uint64_t start, end;
  BenchPart part;
};

static uint64_t* g_benchSamples;
static volatile size_t g_benchSampleCount;
static size_t g_benchSampleCap;

static inline void bench_onProf(int, siginfo_t*, void* ctx) {
#if defined(__x86_64__)
  if (g_benchSampleCount < g_benchSampleCap) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(ctx);
    g_benchSamples[g_benchSampleCount] = (uint64_t)uc->uc_mcontext.gregs[REG_RIP];
    g_benchSampleCount = g_benchSampleCount + 1;
  }
#else
  (void)ctx;
#endif
}

static int bench_findBias(dl_phdr_info* info, size_t, void* data) {
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == 0) {
    *static_cast<uint64_t*>(data) = info->dlpi_addr;
    return 1;
  }
  return 0;
}

// Calls fn(name, run-time start, size) for every function symbol of the running program.
template <typename Fn>
static inline void bench_forEachFunction(Fn fn) {
  FILE* f = fopen("/proc/self/exe", "rb");
  if (!f) return;
  std::vector<uint8_t> img;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) img.insert(img.end(), buf, buf + n);
  fclose(f);
  if (img.size() < sizeof(Elf64_Ehdr)) return;
  Elf64_Ehdr eh;
  memcpy(&eh, img.data(), sizeof eh);
  if (memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return;
  if (eh.e_shoff == 0 || eh.e_shentsize != sizeof(Elf64_Shdr) ||
      eh.e_shoff + (uint64_t)eh.e_shnum * sizeof(Elf64_Shdr) > img.size())
    return;
  uint64_t bias = 0;
  dl_iterate_phdr(bench_findBias, &bias);
  for (int i = 0; i < eh.e_shnum; i++) {
    Elf64_Shdr sh;
    memcpy(&sh, img.data() + eh.e_shoff + (uint64_t)i * sizeof sh, sizeof sh);
    if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= eh.e_shnum || sh.sh_entsize != sizeof(Elf64_Sym))
      continue;
    Elf64_Shdr strh;
    memcpy(&strh, img.data() + eh.e_shoff + (uint64_t)sh.sh_link * sizeof strh, sizeof strh);
    if (sh.sh_offset + sh.sh_size > img.size() || strh.sh_offset + strh.sh_size > img.size())
      continue;
    const char* strs = reinterpret_cast<const char*>(img.data() + strh.sh_offset);
    for (uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym s;
      memcpy(&s, img.data() + sh.sh_offset + off, sizeof s);
      if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_size == 0 || s.st_name >= strh.sh_size)
        continue;
      std::string name(strs + s.st_name, strnlen(strs + s.st_name, strh.sh_size - s.st_name));
      fn(name, s.st_value + bias, (uint64_t)s.st_size);
    }
  }
}

// The function symbols of the running program with their run-time addresses, sorted.
static inline std::vector<BenchSym> bench_readSymbols() {
  std::vector<BenchSym> out;
  bench_forEachFunction([&out](const std::string& name, uint64_t start, uint64_t size) {
    out.push_back({start, start + size, bench_partOf(name.c_str())});
  });
  std::sort(out.begin(), out.end(),
            [](const BenchSym& a, const BenchSym& b) { return a.start < b.start; });
  return out;
}

// The machine code of the translation linked into the program: the chunks (rc_chunk_*) and
// the shared blocks their cases call (rc_block), in bytes; the names are the mangled ones.
static inline void bench_translationCode(uint64_t* chunks, uint64_t* blocks, int* blockCount) {
  *chunks = *blocks = 0;
  *blockCount = 0;
  bench_forEachFunction([&](const std::string& name, uint64_t, uint64_t size) {
    if (name.find("rc_chunk_") != std::string::npos) *chunks += size;
    if (name.find("rc_block") != std::string::npos) {
      *blocks += size;
      ++*blockCount;
    }
  });
}

static inline void bench_printTranslationCode(int cases) {
  uint64_t chunks = 0, blocks = 0;
  int count = 0;
  bench_translationCode(&chunks, &blocks, &count);
  printf("  machine code: chunks %.2f MB, %d shared blocks %.1f KB; %.1f bytes per case of %d\n",
         (double)chunks / 1e6, count, (double)blocks / 1e3,
         cases ? (double)(chunks + blocks) / cases : 0.0, cases);
}

// Samples the program counter while `work` runs and prints the share of each part.
template <typename Work>
static inline void bench_printShares(const char* label, Work work) {
#if defined(__x86_64__)
  std::vector<BenchSym> syms = bench_readSymbols();
  if (syms.empty()) {
    printf("  shares (%s): no symbol table\n", label);
    work();
    return;
  }
  std::vector<uint64_t> samples(1 << 20);
  g_benchSamples = samples.data();
  g_benchSampleCap = samples.size();
  g_benchSampleCount = 0;
  struct sigaction sa {};
  sa.sa_sigaction = bench_onProf;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPROF, &sa, nullptr);
  itimerval it{};
  it.it_interval.tv_usec = 1000;
  it.it_value.tv_usec = 1000;
  setitimer(ITIMER_PROF, &it, nullptr);
  work();
  itimerval off{};
  setitimer(ITIMER_PROF, &off, nullptr);
  signal(SIGPROF, SIG_IGN);
  size_t count[kPartCount] = {};
  const size_t total = g_benchSampleCount;
  for (size_t i = 0; i < total; i++) {
    uint64_t pc = samples[i];
    auto it2 = std::upper_bound(syms.begin(), syms.end(), pc,
                                [](uint64_t v, const BenchSym& s) { return v < s.start; });
    BenchPart part = kPartOther;
    if (it2 != syms.begin() && pc < (it2 - 1)->end) part = (it2 - 1)->part;
    count[part]++;
  }
  printf("  shares (%s, %zu samples):", label, total);
  for (int p = 0; p < kPartCount; p++)
    printf(" %s %.1f%%%s", kBenchPartNames[p],
           total ? 100.0 * (double)count[p] / (double)total : 0.0, p + 1 < kPartCount ? "," : "\n");
#else
  printf("  shares (%s): not available on this processor\n", label);
  work();
#endif
}
