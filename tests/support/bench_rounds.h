// What every benchmark program shares: its arguments, the cartridge check, the thread's CPU
// time, and the rounds it times, two passes (interpreter and translated code, say) taking turns
// in an order that alternates from round to round, summed up by the median round and by the
// median of the per-round ratios.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The rounds and frames a run is asked for (argv[1], argv[2]); the defaults for anything else.
static inline void bench_args(int argc, char** argv, int defaultFrames, int* rounds, int* frames) {
  *rounds = argc > 1 ? atoi(argv[1]) : 9;
  *frames = argc > 2 ? atoi(argv[2]) : defaultFrames;
  if (*rounds <= 0) *rounds = 9;
  if (*frames <= 0) *frames = defaultFrames;
}

// A 4 MiB cartridge image read whole; false, with one line naming the program, otherwise.
static inline bool bench_haveCart(const std::vector<uint8_t>& rom, const char* program,
                                  const char* path) {
  if (rom.size() == 0x400000) return true;
  fprintf(stderr, "%s: cannot read %s\n", program, path);
  return false;
}

// CPU time of the calling thread, in seconds.
static inline double bench_threadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static inline double bench_median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// `rounds` rounds of the passes 0 and 1, pass 0 first in even rounds and pass 1 first in odd
// ones, each timed by the thread's CPU time: pass(which) does its work and returns how much it
// did (frames, instructions), and rates[which] gets that amount per second, one figure a round.
template <typename Pass>
static inline void bench_alternatingRounds(int rounds, std::vector<double> rates[2], Pass pass) {
  for (int r = 0; r < rounds; r++) {
    for (int k = 0; k < 2; k++) {
      const int which = (r + k) % 2;
      const double t0 = bench_threadSeconds();
      const double work = pass(which);
      rates[which].push_back(work / (bench_threadSeconds() - t0));
    }
  }
}

// Per-round ratios (a translated round over the interpreter round beside it): their median
// and spread, which hold still where the machine's load moves both rounds of a pair alike.
struct BenchRatio {
  double median, low, high;
};

static inline BenchRatio bench_ratio(const std::vector<double>& translated,
                                     const std::vector<double>& interpreted) {
  std::vector<double> r;
  for (size_t i = 0; i < translated.size() && i < interpreted.size(); i++)
    if (interpreted[i] > 0) r.push_back(translated[i] / interpreted[i]);
  if (r.empty()) return {0, 0, 0};
  return {bench_median(r), *std::min_element(r.begin(), r.end()),
          *std::max_element(r.begin(), r.end())};
}

static inline void bench_printRatio(const char* what, const BenchRatio& r, size_t rounds) {
  printf("  %s: median %.2f of %zu per-round ratios (%.2f to %.2f)\n", what, r.median, rounds,
         r.low, r.high);
}
