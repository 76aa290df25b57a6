#include <gtest/gtest.h>

#include <vector>

#include "dsp_rig.h"

namespace {

int16_t word(const uint8_t* ram, uint16_t adr) {
  return static_cast<int16_t>(ram[adr] | (ram[static_cast<uint16_t>(adr + 1)] << 8));
}
void setWord(uint8_t* ram, uint16_t adr, int16_t v) {
  ram[adr] = v & 0xFF;
  ram[static_cast<uint16_t>(adr + 1)] = (v >> 8) & 0xFF;
}
// The ring frame written by the latest sample.
int16_t lastLeft(const Dsp* d) { return d->sampleBuffer[((d->sampleOffset - 1) & 1023) * 2]; }
int16_t lastRight(const Dsp* d) { return d->sampleBuffer[((d->sampleOffset - 1) & 1023) * 2 + 1]; }

// ---- echo ring ----

TEST(DspEcho, DelayZeroIsOneFrameReadAndRewrittenEverySample) {
  DspRig t;
  t.reg(0x6C, 0x00);  // echo writes on
  t.reg(0x6D, 0x40);  // ESA: $4000
  t.reg(0x7F, 0x40);  // FIR tap 7 = 1.0: the sample just read
  t.reg(0x0D, 0x40);  // feedback 0.5
  setWord(t.ram, 0x4000, 0x4000);
  setWord(t.ram, 0x4002, 0x2000);
  t.run(1);
  EXPECT_EQ(word(t.ram, 0x4000), 0x1000);  // read as 15 bits (>> 1), times 0.5
  EXPECT_EQ(word(t.ram, 0x4002), 0x0800);
  t.run(1);
  EXPECT_EQ(word(t.ram, 0x4000), 0x0400);
  EXPECT_EQ(word(t.ram, 0x4002), 0x0200);
  EXPECT_EQ(t.dsp->echoBufferIndex, 0);
  EXPECT_EQ(word(t.ram, 0x4004), 0);
}

TEST(DspEcho, DelayChangeTakesEffectWhenTheRingReturnsToZero) {
  DspRig t;
  t.reg(0x7D, 0x04);  // 4 x 2048 bytes
  t.run(100);
  EXPECT_EQ(t.dsp->echoBufferIndex, 400);
  t.reg(0x7D, 0x01);  // 2048 bytes, from the next pass through 0
  t.run(500);
  EXPECT_EQ(t.dsp->echoBufferIndex, 2400);
  t.run(2048 - 600 - 1);
  EXPECT_EQ(t.dsp->echoBufferIndex, 8188);
  t.run(1);
  EXPECT_EQ(t.dsp->echoBufferIndex, 0);
  t.run(511);
  EXPECT_EQ(t.dsp->echoBufferIndex, 2044);
  t.run(1);
  EXPECT_EQ(t.dsp->echoBufferIndex, 0);
}

TEST(DspEcho, EchoWritesWrapAtTheEndOfAudioRam) {
  DspRig t;
  t.reg(0x6C, 0x00);
  t.reg(0x6D, 0xFF);  // ESA: $FF00
  t.reg(0x7D, 0x01);
  t.dsp->echoBufferIndex = 0xFC;  // frame at $FFFC-$FFFF
  t.dsp->echoLength = 2048;
  t.run(1);
  EXPECT_EQ(t.dsp->echoBufferIndex, 0x100);
  t.dsp->echoBufferIndex = 0xFE;  // frame at $FFFE, $FFFF, $0000, $0001
  t.ram[0x0000] = 0x55;
  t.ram[0x0001] = 0x55;
  t.run(1);
  EXPECT_EQ(t.ram[0x0000], 0);
  EXPECT_EQ(t.ram[0x0001], 0);
}

// ---- FIR ----

TEST(DspEcho, FirTapsGainsAndOrder) {
  struct Case {
    const char* name;
    int8_t fir[8];
    int16_t frame;  // constant left echo sample in RAM
    int16_t left;   // expected output with echo volume 127, main volume 0
  };
  const Case cases[] = {
      // ($1000 >> 1) * 127 >> 6 = 4064; * 127 >> 7 = 4032
      {"tap 7 with 127", {0, 0, 0, 0, 0, 0, 0, 127}, 0x1000, 4032},
      // each tap: (16383 * 127) >> 6 = 32510; seven wrap to 16 bits (30962); tap 7 adds
      // (16383 * -128) >> 6 = -32766: -1804, then * 127 >> 7
      {"sum wraps after tap 6", {127, 127, 127, 127, 127, 127, 127, -128}, 0x7FFE, -1790},
      // the same seven taps plus 32510 saturate: 32766 * 127 >> 7
      {"final sum saturates", {127, 127, 127, 127, 127, 127, 127, 127}, 0x7FFE, 32510},
      {"negative coefficient", {0, 0, 0, 0, 0, 0, 0, -64}, 0x1000, (-2048 * 127) >> 7},
  };
  for (const Case& c : cases) {
    DspRig t;
    t.reg(0x6D, 0x40);
    t.reg(0x2C, 127);
    for (int i = 0; i < 8; i++) t.reg(i * 16 + 0x0F, static_cast<uint8_t>(c.fir[i]));
    setWord(t.ram, 0x4000, c.frame);
    t.run(8);  // the 8-sample history is full of the same value
    EXPECT_EQ(lastLeft(t.dsp), c.left) << c.name;
    EXPECT_EQ(lastRight(t.dsp), 0) << c.name;
  }
}

TEST(DspEcho, TapZeroTakesTheOldestSample) {
  for (int tap : {0, 7}) {
    DspRig t;
    t.reg(0x6D, 0x40);
    t.reg(0x2C, 127);
    t.reg(tap * 16 + 0x0F, 64);
    std::vector<int16_t> out;
    for (int k = 0; k < 12; k++) {
      setWord(t.ram, 0x4000, static_cast<int16_t>((k + 1) * 0x100));
      t.run(1);
      out.push_back(lastLeft(t.dsp));
    }
    for (int k = 0; k < 12; k++) {
      int src = tap == 7 ? k : k - 7;  // the sample read 7 samples earlier for tap 0
      int want = src < 0 ? 0 : (((((src + 1) * 0x100) >> 1) & ~1) * 127) >> 7;
      EXPECT_EQ(out[k], want) << "tap " << tap << " sample " << k;
    }
  }
}

// ---- mix, echo bus and mute ----

// Voice 0 playing a constant: ring of 8000s, direct gain $7F0, pitch 0.
void constantVoice(DspRig& t, bool echo) {
  for (int16_t& s : t.ch(0).decodeBuffer) s = 8000;
  t.reg(0x05, 0x00);
  t.reg(0x07, 0x7F);
  t.ch(0).gain = 0x7F0;
  t.reg(0x00, 64);
  t.reg(0x01, static_cast<uint8_t>(-64));
  t.reg(0x0C, 127);
  t.reg(0x1C, 127);
  t.reg(0x6D, 0x40);
  if (echo) t.reg(0x4D, 0x01);
}

TEST(DspMix, VoiceReachesMainAndEchoBuses) {
  DspRig t;
  constantVoice(t, true);
  t.reg(0x6C, 0x00);  // echo writes on
  t.run(1);
  int out = t.ch(0).sampleOut;
  ASSERT_GT(out, 7000);
  EXPECT_EQ(dsp_read(t.dsp, 0x09), (out >> 8) & 0xFF) << "OUTX";
  EXPECT_EQ(dsp_read(t.dsp, 0x08), 0x7F) << "ENVX";
  EXPECT_EQ(lastLeft(t.dsp), (((out * 64) >> 7) * 127) >> 7);
  EXPECT_EQ(lastRight(t.dsp), (((out * -64) >> 7) * 127) >> 7);
  EXPECT_EQ(word(t.ram, 0x4000), ((out * 64) >> 7) & ~1);
  EXPECT_EQ(word(t.ram, 0x4002), ((out * -64) >> 7) & ~1);

  DspRig u;  // without EON the echo bus stays empty
  constantVoice(u, false);
  u.reg(0x6C, 0x00);
  u.run(1);
  EXPECT_EQ(word(u.ram, 0x4000), 0);
  EXPECT_EQ(lastLeft(u.dsp), lastLeft(t.dsp));
}

TEST(DspMix, MuteSilencesTheRingButNotTheEchoUnit) {
  DspRig t;
  constantVoice(t, true);
  t.reg(0x6C, 0x40);  // mute, echo writes on
  t.run(3);
  EXPECT_EQ(lastLeft(t.dsp), 0);
  EXPECT_EQ(lastRight(t.dsp), 0);
  EXPECT_NE(word(t.ram, 0x4000), 0);
  EXPECT_NE(t.ch(0).sampleOut, 0);
}

// ---- register file and reset ----

TEST(DspRegisters, ResetValuesAndReadBack) {
  ApuRig r;
  Dsp* d = r.apu->dsp;
  for (int a = 0; a < 128; a++) EXPECT_EQ(dsp_read(d, a), a == 0x7C ? 0xFF : 0) << a;
  EXPECT_TRUE(d->mute);
  EXPECT_TRUE(d->reset);
  EXPECT_FALSE(d->echoWrites);
  EXPECT_EQ(d->noiseSample, 0x4000);
  EXPECT_TRUE(d->evenCycle);
  // The voices' fields decode the zeroed registers: ADSR1 = 0 means the GAIN envelope,
  // GAIN = 0 a direct level of 0.
  for (int k = 0; k < 8; k++) {
    const DspChannel& v = d->channel[k];
    SCOPED_TRACE(k);
    EXPECT_TRUE(v.useGain);
    EXPECT_TRUE(v.directGain);
    EXPECT_EQ(v.gainValue, 0);
    EXPECT_EQ(v.adsrRates[0], 1);
    EXPECT_EQ(v.adsrRates[1], 16);
    EXPECT_EQ(v.adsrRates[2], 0);
    EXPECT_EQ(v.adsrRates[3], 0);
    EXPECT_EQ(v.adsrState, 0);
    EXPECT_EQ(v.gain, 0);
  }
  dsp_write(d, 0x6C, 0x20);
  EXPECT_FALSE(d->mute);
  EXPECT_FALSE(d->reset);
  EXPECT_FALSE(d->echoWrites);
  EXPECT_EQ(dsp_read(d, 0x6C), 0x20);
  // Every register but ENDX reads back what was written.
  for (int a = 0; a < 128; a++) {
    if (a == 0x7C) continue;
    dsp_write(d, a, static_cast<uint8_t>(a ^ 0xA5));
    EXPECT_EQ(dsp_read(d, a), a ^ 0xA5) << a;
  }
  dsp_write(d, 0x7C, 0x12);
  EXPECT_EQ(dsp_read(d, 0x7C), 0);
  // The generator rewrites ENVX and OUTX every sample.
  dsp_write(d, 0x6C, 0xE0);
  dsp_cycle(d);
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(dsp_read(d, k * 16 + 8), 0) << k;
    EXPECT_EQ(dsp_read(d, k * 16 + 9), 0) << k;
  }
}

TEST(DspRegisters, ResetSilencesUntilTheProgramClearsTheFlags) {
  DspRig t;
  dsp_reset(t.dsp);
  constantVoice(t, false);
  t.run(4);
  EXPECT_EQ(lastLeft(t.dsp), 0);
  EXPECT_EQ(t.ch(0).adsrState, 3);
  EXPECT_EQ(t.dsp->sampleOffset, 4);
}

// ---- the ring as the host reads it ----

struct RingRig : DspRig {
  RingRig(uint16_t offset) {
    for (int j = 0; j < 1024; j++) {
      dsp->sampleBuffer[2 * j] = j;
      dsp->sampleBuffer[2 * j + 1] = -j;
    }
    dsp->sampleOffset = offset;
  }
};

TEST(DspRing, FrameCopyTakesTheLastFrameOfSamples) {
  RingRig t(1500);
  std::vector<int16_t> out(2 * 534);
  dsp_getSamples(t.dsp, out.data(), 534);
  for (int i = 0; i < 534; i++) {
    ASSERT_EQ(out[2 * i], (966 + i) & 1023) << i;
    ASSERT_EQ(out[2 * i + 1], -((966 + i) & 1023)) << i;
  }
}

TEST(DspRing, MoreOutputFramesRepeatSome) {
  RingRig t(1000);  // the last 534 frames are 466..999
  std::vector<int16_t> out(2 * 800);
  dsp_getSamples(t.dsp, out.data(), 800);
  EXPECT_EQ(out[0], 466);
  std::vector<int> seen(1024);
  for (int i = 0; i < 800; i++) {
    if (i > 0) {
      ASSERT_LE(out[2 * (i - 1)], out[2 * i]) << "oldest first";
    }
    ASSERT_GE(out[2 * i], 466);
    ASSERT_LE(out[2 * i], 999);
    seen[out[2 * i]]++;
  }
  int repeats = 0;
  for (int j = 466; j < 1000; j++) {
    EXPECT_GE(seen[j], 1) << j;
    repeats += seen[j] - 1;
  }
  EXPECT_EQ(repeats, 800 - 534);
}

TEST(DspRing, PalWantsMoreFramesAndEarlyPositionsWrap) {
  RingRig t(1000);
  t.r.vexa->palTiming = true;
  std::vector<int16_t> out(2 * 641);
  dsp_getSamples(t.dsp, out.data(), 641);
  for (int i = 0; i < 641; i++) ASSERT_EQ(out[2 * i], 359 + i) << i;

  RingRig e(10);  // shortly after reset the start lies before frame 0
  dsp_getSamples(e.dsp, out.data(), 534);
  EXPECT_EQ(out[0], (10 - 534) & 1023);

  std::vector<int16_t> none(4, 77);
  dsp_getSamples(e.dsp, none.data(), 0);
  EXPECT_EQ(none[0], 77);
}

TEST(DspRing, SamplesAdvanceTheOffsetAndWrap) {
  DspRig t;
  t.dsp->sampleOffset = 0xFFFF;
  constantVoice(t, false);
  t.run(2);
  EXPECT_EQ(t.dsp->sampleOffset, 1);
  EXPECT_EQ(t.dsp->sampleBuffer[0], lastLeft(t.dsp));
  EXPECT_NE(t.dsp->sampleBuffer[1023 * 2], 0);  // written at 65535 & 1023
}

}  // namespace
