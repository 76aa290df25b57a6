#include <gtest/gtest.h>

#include <vector>

#include "apu_rig.h"

namespace {

// Records the audio cycle at which the SPC700 first writes a value to output port 0.
struct PortWatch {
  Apu* apu;
  uint8_t value;
  uint32_t cycle;
};
PortWatch g_watch;

void watchWrite(void* mem, uint16_t adr, uint8_t val) {
  apu_spcWrite(mem, adr, val);
  if (adr == 0xF4 && val == g_watch.value && g_watch.cycle == 0)
    g_watch.cycle = g_watch.apu->cycles;
}

TEST(ApuBoot, ReadySignatureTiming) {
  ApuRig r;
  r.apu->ram[0x0000] = 0x66;  // not cleared
  r.apu->ram[0x0001] = 0x55;
  r.apu->ram[0x00EF] = 0x55;
  r.apu->ram[0x00F8] = 0x55;  // above the cleared range
  g_watch = {r.apu, 0xAA, 0};
  r.apu->spc->write = watchWrite;
  while (r.apu->outPorts[1] != 0xBB && r.apu->cycles < 10000) spc_runOpcode(r.apu->spc);
  EXPECT_EQ(g_watch.cycle, 2407u) << "$AA in the 2,407th audio cycle after reset";
  EXPECT_EQ(r.apu->outPorts[0], 0xAA);
  EXPECT_EQ(r.apu->outPorts[1], 0xBB);
  EXPECT_EQ(r.apu->spc->sp, 0xEF);
  EXPECT_EQ(r.apu->ram[0x0000], 0x66);
  EXPECT_EQ(r.apu->ram[0x0001], 0);
  EXPECT_EQ(r.apu->ram[0x00EF], 0);
  EXPECT_EQ(r.apu->ram[0x00F8], 0x55);
}

// The main CPU's side of the upload, through the console's port accessors. Every access
// lets a little audio time pass, as the main CPU's bus cycles would.
struct MainCpu {
  ApuRig& r;
  long polls = 0;
  uint8_t rd(int port) {
    r.vexa->apuCatchupCycles += 0.4;
    return vexa_readBBus(r.vexa, 0x40 + port);
  }
  void wr(int port, uint8_t val) {
    r.vexa->apuCatchupCycles += 0.4;
    vexa_writeBBus(r.vexa, 0x40 + port, val);
  }
  bool waitPort0(uint8_t val) {
    for (int k = 0; k < 100000; k++, polls++) {
      if (rd(0) == val) return true;
    }
    return false;
  }
  bool waitReady() {
    for (int k = 0; k < 100000; k++) {
      if (rd(0) == 0xAA && rd(1) == 0xBB) return true;
    }
    return false;
  }
  // Sends a block (or, with no data, the jump) after the kick value.
  bool block(uint16_t dest, const std::vector<uint8_t>& data, uint8_t kick) {
    wr(2, dest & 0xFF);
    wr(3, dest >> 8);
    wr(1, data.empty() ? 0 : 1);
    wr(0, kick);
    if (!waitPort0(kick)) return false;
    for (size_t i = 0; i < data.size(); i++) {
      wr(1, data[i]);
      wr(0, i & 0xFF);
      if (!waitPort0(i & 0xFF)) return false;
    }
    return true;
  }
  // The kick after a block of n bytes: 2 ahead of the last index, never 0.
  static uint8_t nextKick(size_t n) {
    uint8_t k = (n + 1) & 0xFF;
    return k == 0 ? 1 : k;
  }
};

TEST(ApuBoot, UploadsBlocksAndRunsTheProgram) {
  ApuRig r;
  MainCpu cpu{r};
  ASSERT_TRUE(cpu.waitReady());
  // Block 1: the program at $0300 copies $0400 to port 1 and $05F0 to port 2, then spins.
  std::vector<uint8_t> prog = {0xE5, 0x00, 0x04, 0xC4, 0xF5,  // mov a,$0400; mov $f5,a
                               0xE5, 0xF0, 0x05, 0xC4, 0xF6,  // mov a,$05f0; mov $f6,a
                               0x8F, 0x77, 0xF4,              // mov $f4,#$77
                               0x2F, 0xFE};                   // bra *
  // Block 2: 300 bytes from $0400, crossing into the next page twice over.
  std::vector<uint8_t> data(500);
  for (size_t i = 0; i < data.size(); i++) data[i] = (i * 7 + 3) & 0xFF;
  ASSERT_TRUE(cpu.block(0x0300, prog, 0xCC));
  ASSERT_TRUE(cpu.block(0x0400, data, MainCpu::nextKick(prog.size())));
  // The acknowledgement of a byte comes just before its store, so the RAM is checked once
  // the next kick has been acknowledged.
  ASSERT_TRUE(cpu.block(0x0300, {}, MainCpu::nextKick(data.size())));
  for (size_t i = 0; i < prog.size(); i++) EXPECT_EQ(r.apu->ram[0x300 + i], prog[i]) << i;
  for (size_t i = 0; i < data.size(); i++) ASSERT_EQ(r.apu->ram[0x400 + i], data[i]) << i;
  EXPECT_TRUE(cpu.waitPort0(0x77)) << "the uploaded program runs";
  EXPECT_EQ(cpu.rd(1), data[0]);
  EXPECT_EQ(cpu.rd(2), data[0x1F0]);
}

TEST(ApuBoot, JumpRightAfterTheFirstKick) {
  ApuRig r;
  r.apu->ram[0x2000] = 0x8F;  // mov $f7,#$e1; bra *
  r.apu->ram[0x2001] = 0xE1;
  r.apu->ram[0x2002] = 0xF7;
  r.apu->ram[0x2003] = 0x2F;
  r.apu->ram[0x2004] = 0xFE;
  MainCpu cpu{r};
  ASSERT_TRUE(cpu.waitReady());
  ASSERT_TRUE(cpu.block(0x2000, {}, 0xCC));
  for (int k = 0; k < 100 && cpu.rd(3) != 0xE1; k++) {
  }
  EXPECT_EQ(cpu.rd(3), 0xE1);
}

// An index more than 128 ahead (or behind) is not a kick: the program keeps waiting.
TEST(ApuBoot, OnlyIndicesAheadEndABlock) {
  ApuRig r;
  MainCpu cpu{r};
  ASSERT_TRUE(cpu.waitReady());
  ASSERT_TRUE(cpu.block(0x0300, {0x11, 0x22, 0x33}, 0xCC));  // next index expected: 3
  cpu.wr(1, 0x44);
  cpu.wr(0, 3 + 129);  // 129 ahead: ignored
  for (int k = 0; k < 200; k++) EXPECT_EQ(cpu.rd(0), 2);
  cpu.wr(0, 3);  // the next byte after all
  EXPECT_TRUE(cpu.waitPort0(3));
  cpu.wr(2, 0x00);
  cpu.wr(3, 0x05);
  cpu.wr(1, 0x01);
  cpu.wr(0, 4 + 128);  // 128 ahead: a kick
  EXPECT_TRUE(cpu.waitPort0(4 + 128));
  EXPECT_EQ(r.apu->ram[0x303], 0x44);
  cpu.wr(1, 0x99);
  cpu.wr(0, 0);
  EXPECT_TRUE(cpu.waitPort0(0));
  EXPECT_TRUE(cpu.block(0x0300, {}, 2));
  EXPECT_EQ(r.apu->ram[0x500], 0x99);
}

}  // namespace
