// With every chunk table empty (the unit tests link the empty translation), the execution hook
// only counts and marks: a console running a cartridge under hookRecomp ends every frame in the
// same state as one without a hook, every instruction counts as a miss, and only ROM
// instructions are marked.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rc_rt.h"
#include "test_lockstep.h"
#include "testcart.h"

namespace {

TEST(RcRtEmptyTables, HookRecompRunsEverythingOnTheInterpreter) {
  for (int b = 0; b < 256; b++) ASSERT_EQ(rc_banks[b], nullptr);
  EXPECT_EQ(rc_insn_count, 0);
  if (g_cov == nullptr) g_cov = static_cast<uint8_t*>(calloc(rc_covSize, 1));
  Vexa* a = tc_loadCart("rc_frames");
  Vexa* b = tc_loadCart("rc_frames");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const uint64_t ic0 = rc_icount, rom0 = g_missRom, ram0 = g_missRam;
  ASSERT_EQ(tc_firstMismatch(a, b, 30), -1);
  EXPECT_EQ(rc_icount, ic0);
  EXPECT_GT(g_missRom - rom0, 100000u);  // the cartridge runs from ROM only
  EXPECT_EQ(g_missRam, ram0);
  // Marked: the main loop in mode 0 and the NMI handler's first instruction; nothing below
  // $8000 of bank $00.
  EXPECT_EQ(g_cov[0x008103], 0x01);
  EXPECT_NE(g_cov[0x008300], 0);
  for (uint32_t adr = 0; adr < 0x8000; adr++) ASSERT_EQ(g_cov[adr], 0) << std::hex << adr;
  vexa_free(a);
  vexa_free(b);
}

}  // namespace
