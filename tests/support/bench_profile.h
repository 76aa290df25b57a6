// Helpers of the benchmark programs that look at the machine: the machine code of the
// translation, cache-miss counters where the machine offers them, and a small sampling profiler
// that tells which part of the console the time goes to.
//
// The profiler samples the program counter on SIGPROF (the thread's CPU time) and looks each
// sample up in the program's own ELF symbol table (/proc/self/exe); a function's bare name
// (without its template arguments and parameters) names its part, by its module prefix or as
// one function: the clock, the bus (with DMA and the cartridge), the CPU (interpreter and
// translated code), the picture unit and the audio unit. A sample counts for the function it
// lands in, so work that the compiler inlined counts for the function it was inlined into.
#pragma once

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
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
#include <cmath>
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

// The bare name of a function from its symbol: demangled where it is mangled, without the
// clone suffix (".isra.0", ".cold"), the return type, the template arguments, the parameters
// and the anonymous namespace. "_Z8rc_blockILh100E7RcWidthI8RcFixedMILb0EEEEbm" is "rc_block",
// "_ZN7RcWidthI8CpuWidthE4readEP3Cpuj.isra.0" is "RcWidth::read", "vexa_cpuRead" stays.
static inline std::string bench_bareName(const char* symbol) {
  std::string name(symbol);
  name = name.substr(0, name.find('.'));
  if (name.compare(0, 2, "_Z") == 0) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status == 0 && plain) name = plain;
    free(plain);
  }
  const std::string anon = "(anonymous namespace)::";
  for (size_t at; (at = name.find(anon)) != std::string::npos;) name.erase(at, anon.size());
  std::string bare;
  int depth = 0;
  for (char c : name) {
    if (c == '<') {
      depth++;
    } else if (c == '>') {
      depth = depth > 0 ? depth - 1 : 0;
    } else if (depth == 0) {
      if (c == '(') break;         // the parameters
      if (c == ' ') bare.clear();  // what came before was the return type
      else bare += c;
    }
  }
  return bare;
}

// The part a function belongs to, by its bare name: a key that ends in "_" or "::" is a module
// prefix or a class, any other key is one function. The first key that fits decides.
static inline BenchPart bench_partOfBareName(const std::string& bare) {
  static const struct {
    const char* key;
    BenchPart part;
  } kKeys[] = {
      // The CPU's bus cycles: on their common path they only count the clock on and read or
      // write one byte, on the other they run the clock's events; either way the clock's
      // per-access work, counted as clock. The interpreter's are the callbacks; the translated
      // code's are the members of its bus policy (a byte, a word's two cycles, a run of the
      // instruction stream) and the bus primitives where they are made out of line. The
      // cycles a shared block or a chunk makes inline count for the block or chunk.
      {"vexa_cpuRead", kPartClock},
      {"vexa_cpuWrite", kPartClock},
      {"vexa_cpuIdle", kPartClock},
      {"vexa_cpuReadFull", kPartClock},
      {"vexa_cpuWriteFull", kPartClock},
      {"vexa_cpuIdleFull", kPartClock},
      {"RcWidth::", kPartClock},
      {"cpu_read", kPartClock},
      {"cpu_write", kPartClock},
      {"cpu_idle", kPartClock},
      // The clock: the frame's run loop, the steps and events, DMA's and the joypad's timing.
      {"vexa_runFrame", kPartClock},
      {"vexa_runCycle", kPartClock},
      {"vexa_runCyclesSlow", kPartClock},
      {"vexa_syncCycles", kPartClock},
      {"vexa_step", kPartClock},
      {"vexa_nextEvent", kPartClock},
      {"vexa_lineEndStep", kPartClock},
      {"vexa_startVblank", kPartClock},
      {"vexa_endFrame", kPartClock},
      {"vexa_quietIrqCondition", kPartClock},
      {"vexa_clockChanged", kPartClock},
      {"vexa_doAutoJoypad", kPartClock},
      // The audio unit's catching up with the console.
      {"vexa_catchupApu", kPartAudio},
      {"vexa_syncApuCounter", kPartAudio},
      {"vexa_addApuSteps", kPartAudio},
      {"vexa_runSpcCycle", kPartAudio},
      {"vexa_runCpuCycle", kPartCpu},
      {"vexa_", kPartBus},
      {"dma_", kPartBus},
      {"cart_", kPartBus},
      {"input_", kPartBus},
      // The CPU: the interpreter, and the translated code (the chunks rc_chunk_*, the shared
      // blocks rc_block, their run time) with the hook that enters it.
      {"cpu_", kPartCpu},
      {"rc_", kPartCpu},
      {"hookRecomp", kPartCpu},
      {"covMark", kPartCpu},
      {"ppu_", kPartPicture},
      {"apu_", kPartAudio},
      {"spc_", kPartAudio},
      {"dsp_", kPartAudio},
  };
  for (const auto& k : kKeys) {
    const size_t n = strlen(k.key);
    const bool prefix = k.key[n - 1] == '_' || k.key[n - 1] == ':';
    if (prefix ? bare.compare(0, n, k.key) == 0 : bare == k.key) return k.part;
  }
  return kPartOther;
}

// The part of a function, from its symbol (mangled or plain).
static inline BenchPart bench_partOf(const char* symbol) {
  return bench_partOfBareName(bench_bareName(symbol));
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
// the shared blocks their cases call (rc_block), in bytes, by their bare names.
static inline void bench_translationCode(uint64_t* chunks, uint64_t* blocks, int* blockCount) {
  *chunks = *blocks = 0;
  *blockCount = 0;
  bench_forEachFunction([&](const std::string& name, uint64_t, uint64_t size) {
    const std::string bare = bench_bareName(name.c_str());
    if (bare.compare(0, 9, "rc_chunk_") == 0) *chunks += size;
    if (bare == "rc_block") {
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

// The samples a share rests on: enough that every share is within about a point and a half of
// the program's true share (95% of the time; the widest margin, of a share near one half).
constexpr size_t kBenchMinSamples = 4000;

// The sampling clock: the thread's task clock at 4 kHz through a software perf event, whose
// overflow raises SIGPROF on the thread (the same clock `perf record` samples by default where
// it has no hardware counter); -1 where the kernel does not offer it.
static inline int bench_openSampler() {
  perf_event_attr a{};
  a.size = sizeof a;
  a.type = PERF_TYPE_SOFTWARE;
  a.config = PERF_COUNT_SW_TASK_CLOCK;
  a.sample_period = 250000;  // nanoseconds
  a.wakeup_events = 1;
  a.disabled = 1;
  a.exclude_kernel = 1;
  a.exclude_hv = 1;
  const int fd = (int)syscall(SYS_perf_event_open, &a, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
  if (fd < 0) return -1;
  f_owner_ex owner{F_OWNER_TID, (pid_t)syscall(SYS_gettid)};
  if (fcntl(fd, F_SETOWN_EX, &owner) != 0 || fcntl(fd, F_SETSIG, SIGPROF) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static inline double bench_processSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Samples the program counter while `work` runs, again and again until kBenchMinSamples samples
// are taken (for a minute of CPU time at most), and prints the share of each part with the
// number of samples and the margin they give (95%, of a share near one half).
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
  // The task clock where there is one, else the process's profiling timer (whose signal the
  // kernel sends at its tick, a few hundred times a second at most).
  int sampler = bench_openSampler();
  itimerval it{};
  it.it_interval.tv_usec = 1000;
  it.it_value.tv_usec = 1000;
  if (sampler >= 0) ioctl(sampler, PERF_EVENT_IOC_ENABLE, 0);
  else setitimer(ITIMER_PROF, &it, nullptr);
  double start = bench_processSeconds();
  for (;;) {
    work();
    const double spent = bench_processSeconds() - start;
    if (g_benchSampleCount >= kBenchMinSamples || spent >= 60) break;
    if (g_benchSampleCount == 0 && spent >= 1) {
      if (sampler < 0) break;  // the profiling timer's signal does not come either
      // A task clock whose signal does not come: the profiling timer instead.
      close(sampler);
      sampler = -1;
      setitimer(ITIMER_PROF, &it, nullptr);
      start = bench_processSeconds();
    }
  }
  itimerval off{};
  if (sampler >= 0) {
    ioctl(sampler, PERF_EVENT_IOC_DISABLE, 0);
    close(sampler);
  } else {
    setitimer(ITIMER_PROF, &off, nullptr);
  }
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
  if (total == 0) {
    printf("  shares (%s): no samples (the profiling timer did not fire)\n", label);
    return;
  }
  printf("  shares (%s, %zu samples, margin %.1f points):", label, total,
         196.0 * std::sqrt(0.25 / (double)total));
  for (int p = 0; p < kPartCount; p++)
    printf(" %s %.1f%%%s", kBenchPartNames[p], 100.0 * (double)count[p] / (double)total,
           p + 1 < kPartCount ? "," : "\n");
#else
  printf("  shares (%s): not available on this processor\n", label);
  work();
#endif
}
