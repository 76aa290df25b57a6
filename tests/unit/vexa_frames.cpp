// The console running our boot cartridge: emulation-mode boot, NMI per frame, automatic
// and serial joypad reads, and vexa_runFrame's frame boundary.
#include <gtest/gtest.h>

#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

TEST(VexaFrames, BootCartridgeCountsOneNmiPerFrame) {
  Vexa* vexa = tc_loadCart("boot_frames");
  ASSERT_NE(vexa, nullptr);
  tc_runFrames(vexa, 1);
  EXPECT_TRUE(tc_done(vexa));
  for (int n = 1; n <= 10; n++) {
    EXPECT_EQ(tc_result32(vexa, 2), vexa->frames) << "after " << n << " frames";
    tc_runFrames(vexa, 1);
  }
  printf("frames %u count %u emu %u nmi %02x\n", vexa->frames, tc_result32(vexa, 2), tc_result8(vexa, 14), tc_result8(vexa, 15));
  vexa_free(vexa);
}
