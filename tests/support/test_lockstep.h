// Two consoles in lockstep, one on the interpreter alone and one through the execution hook
// (hookRecomp) with the translation the test program links, compared by their whole state
// images after every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "console.h"
#include "rc_rt.h"
#include "vexa.h"
#include "vexa_other.h"

// Runs `frames` frames on both, calling before(f) ahead of frame f (to give both the same
// input); returns the first frame after which their state images differ, or -1.
template <class Before>
static int tc_firstMismatch(Vexa* interpreted, Vexa* translated, int frames, Before before) {
  const int size = vexa_saveState(interpreted, nullptr);
  std::vector<uint8_t> a(size), b(size);
  for (int f = 0; f < frames; f++) {
    before(f);
    runFrame(interpreted, nullptr);
    runFrame(translated, hookRecomp);
    vexa_saveState(interpreted, a.data());
    vexa_saveState(translated, b.data());
    if (a != b) return f;
  }
  return -1;
}

static inline int tc_firstMismatch(Vexa* interpreted, Vexa* translated, int frames) {
  return tc_firstMismatch(interpreted, translated, frames, [](int) {});
}
