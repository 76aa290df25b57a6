// The console running our boot cartridge (tests/carts/boot_frames.s): emulation-mode
// boot, one NMI per frame counted against the console's frame counter, the automatic and
// the serial joypad reads.
#include <gtest/gtest.h>

#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {
// Result block of boot_frames.s (offsets from RESULT).
constexpr uint32_t kNmiCount = 2;
constexpr uint32_t kPad1Auto = 6;
constexpr uint32_t kPad2Auto = 8;
constexpr uint32_t kPad1Serial = 10;
constexpr uint32_t kPad1Extra = 12;
constexpr uint32_t kEmulationSeen = 14;
constexpr uint32_t kNmiFlag = 15;

enum Button { B = 0, Y, Select, Start, Up, Down, Left, Right, A, X, L, R };
}  // namespace

TEST(VexaFrames, BootCartridgeCountsOneNmiPerFrame) {
  Vexa* vexa = tc_loadCart("boot_frames");
  ASSERT_NE(vexa, nullptr);
  tc_runFrames(vexa, 1);
  ASSERT_TRUE(tc_done(vexa));
  EXPECT_EQ(tc_result8(vexa, kEmulationSeen), 1);  // the CPU came out of reset in emulation mode
  for (int n = 1; n <= 20; n++) {
    EXPECT_EQ(tc_result32(vexa, kNmiCount), vexa->frames) << "after " << n << " frames";
    tc_runFrames(vexa, 1);
  }
  // The NMI handler read $4210 with the flag set (bit 7) and the fixed low nibble 2.
  EXPECT_EQ(tc_result8(vexa, kNmiFlag) & 0x8F, 0x82);
  vexa_free(vexa);
}

TEST(VexaFrames, JoypadsThroughAutomaticAndSerialReads) {
  Vexa* vexa = tc_loadCart("boot_frames");
  ASSERT_NE(vexa, nullptr);
  tc_runFrames(vexa, 2);
  EXPECT_EQ(tc_result16(vexa, kPad1Auto), 0);
  EXPECT_EQ(tc_result16(vexa, kPad1Extra), 0xFFFF);

  struct Case {
    std::vector<int> pad1;
    std::vector<int> pad2;
    uint16_t word1;
    uint16_t word2;
  };
  const Case cases[] = {
      {{B}, {}, 0x8000, 0x0000},
      {{R}, {A}, 0x0010, 0x0080},
      {{Up, Left, Start}, {Down, Right, Select, Y}, 0x1A00, 0x6500},
      {{B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R}, {X, L}, 0xFFF0, 0x0060},
  };
  for (const Case& c : cases) {
    for (int b = 0; b < 12; b++) {
      vexa_setButtonState(vexa, 1, b, false);
      vexa_setButtonState(vexa, 2, b, false);
    }
    for (int b : c.pad1) vexa_setButtonState(vexa, 1, b, true);
    for (int b : c.pad2) vexa_setButtonState(vexa, 2, b, true);
    // The read at the next vertical-blank start sees the buttons; the NMI handler
    // stores them early in the frame after it.
    tc_runFrames(vexa, 2);
    EXPECT_EQ(tc_result16(vexa, kPad1Auto), c.word1);
    EXPECT_EQ(tc_result16(vexa, kPad2Auto), c.word2);
    EXPECT_EQ(tc_result16(vexa, kPad1Serial),
              c.word1);  // shifted in first bit first, as the automatic read
    EXPECT_EQ(tc_result16(vexa, kPad1Extra), 0xFFFF);  // every read after the 16th is 1
  }
  vexa_free(vexa);
}

TEST(VexaFrames, OnlyTheStateAtTheAutomaticReadCounts) {
  Vexa* vexa = tc_loadCart("boot_frames");
  ASSERT_NE(vexa, nullptr);
  tc_runFrames(vexa, 2);
  vexa_setButtonState(vexa, 1, Start, true);
  vexa_setButtonState(vexa, 1, Start, false);
  tc_runFrames(vexa, 2);
  EXPECT_EQ(tc_result16(vexa, kPad1Auto), 0);
  vexa_free(vexa);
}
