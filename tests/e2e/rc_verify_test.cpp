// Two consoles run a cartridge side by side, one on the interpreter alone and one with the
// translated code (hookRecomp), with the same joypad input, and their whole state images are
// compared after every frame. The test is built against four translations: of rc_frames
// itself, which must stay identical for thousands of frames; of a copy with one address
// operand changed, which must differ; of a copy with only an immediate changed, which must
// stay identical, because immediates are read from the ROM at run time; and of the game-like
// benchmark cartridge, which must stay identical too.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "rc_rt.h"
#include "test_lockstep.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

// The first frame after which the two machines differ, or -1.
int firstMismatch(const std::vector<uint8_t>& rom, int frames) {
  Vexa* a = vexa_init();
  Vexa* b = vexa_init();
  EXPECT_TRUE(vexa_loadRom(a, rom.data(), (int)rom.size()));
  EXPECT_TRUE(vexa_loadRom(b, rom.data(), (int)rom.size()));
  uint32_t rng = 12345;
  const int mismatch = tc_firstMismatch(a, b, frames, [&](int) {
    rng = rng * 1103515245u + 12345u;
    for (int button = 0; button < 12; button++) {
      bool pressed = (rng >> (16 + button)) & 1;
      vexa_setButtonState(a, 1, button, pressed);
      vexa_setButtonState(b, 1, button, pressed);
    }
  });
  vexa_free(a);
  vexa_free(b);
  return mismatch;
}

TEST(RcVerify, TranslatedMachineAgainstTheInterpreter) {
  std::vector<uint8_t> rom = tc_readFile(RC_FRAMES_CART);
  ASSERT_EQ(rom.size(), 0x400000u) << RC_FRAMES_CART;
  const uint64_t translated0 = rc_icount, interpreted0 = g_missRom + g_missRam;
  const int mismatch = firstMismatch(rom, RC_VERIFY_FRAMES);
  const uint64_t translated = rc_icount - translated0;
  const uint64_t interpreted = g_missRom + g_missRam - interpreted0;
  if (RC_VERIFY_SAME) {
    EXPECT_EQ(mismatch, -1);
    // Only the reset code and interrupt entries stay on the interpreter.
    EXPECT_GT(translated, 1000 * interpreted);
  } else {
    EXPECT_GE(mismatch, 0);
    EXPECT_LT(mismatch, 5);
  }
}

}  // namespace
