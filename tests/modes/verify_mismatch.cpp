// The verify mode against a translated machine that differs from the interpreter. The chunks
// of dev_modes compile in their addresses; the image that both machines load is patched so
// that the interpreter's NMI handler counts at another address than the translated one does.
#include <gtest/gtest.h>

#include "devmodes.h"
#include "devmodes_support.h"

namespace {

TEST(ModesVerify, FirstDifferenceIsReportedAndFails) {
  TempDir dir;
  ChildResult r = runInChild([&] {
    if (!devStart(dir.path, "dev_modes")) return 99;
    // `inc NMI_COUNT` at $00:80A3 (opcode $EE, operand $1002): the interpreter now counts
    // at $1010. In ROM offset terms LoROM bank $00 $8000 is offset 0.
    if (g_rom[0xA3] != 0xEE || g_rom[0xA4] != 0x02 || g_rom[0xA5] != 0x10) return 98;
    g_rom[0xA4] = 0x10;
    return modeVerify(10);
  });
  EXPECT_EQ(r.code, 1) << r.out;
  // Frame 0 ends as the first vertical blank begins, so the first NMI handler runs in frame
  // 1; then machine b has counted at $1002, machine a at $1010. The lower offset is that of
  // work RAM byte $1002: 21 (header, identity) + 69 + $1002.
  unsigned frame = 99, ka = 0, pca = 0, kb = 0, pcb = 0;
  int offset = -1;
  size_t at = r.out.find("MISMATCH after frame ");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at,
                        "MISMATCH after frame %u at state offset %d (cpu a: k=%x pc=%x  b: k=%x "
                        "pc=%x)",
                        &frame, &offset, &ka, &pca, &kb, &pcb),
            6)
      << r.out;
  EXPECT_EQ(frame, 1u);
  EXPECT_EQ(offset, 90 + 0x1002);
  EXPECT_EQ(r.out.find("verify OK"), std::string::npos);
  EXPECT_EQ(r.out.find("executed: "), std::string::npos) << "no report after a mismatch";
}

}  // namespace
