#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp_gauss.h"
#include "dsp_rig.h"
#include "statehandler.h"

namespace {

TEST(DspGauss, AnchorsAndWeightSums) {
  for (int i = 0; i <= 15; i++) EXPECT_EQ(gaussValues[i], 0) << i;
  for (int i = 16; i <= 26; i++) EXPECT_EQ(gaussValues[i], 1) << i;
  EXPECT_EQ(gaussValues[27], 2);
  EXPECT_EQ(gaussValues[128], 58);
  EXPECT_EQ(gaussValues[255], 370);
  EXPECT_EQ(gaussValues[256], 374);
  EXPECT_EQ(gaussValues[384], 969);
  EXPECT_EQ(gaussValues[511], 1305);
  for (int i = 1; i < 512; i++) EXPECT_LE(gaussValues[i - 1], gaussValues[i]) << i;
  for (int f = 0; f < 256; f++) {
    int sum = gaussValues[255 - f] + gaussValues[511 - f] + gaussValues[256 + f] + gaussValues[f];
    EXPECT_GE(sum, 2047) << f;
    EXPECT_LE(sum, 2049) << f;
  }
}

// ---- BRR decoding ----

TEST(DspBrr, FiltersAndShifts) {
  struct Case {
    const char* name;
    uint8_t header;
    uint8_t data0, data1;  // two data bytes: four nibbles, high first
    int16_t prev2, prev1;  // ring entries 10 and 11 (stored values) before decoding
    int16_t want[4];       // stored values (twice the decoded sample)
  };
  const Case cases[] = {
      {"shift 12, filter 0", 0xC0, 0x78, 0x10, 0, 0, {28672, -32768, 4096, 0}},
      {"shift 0 halves", 0x00, 0x1F, 0x00, 0, 0, {0, -2, 0, 0}},
      {"shift 13-15: -4096 or 0", 0xD0, 0xF7, 0x8F, 0, 0, {-8192, 0, -8192, -8192}},
      {"shift 15", 0xF0, 0x17, 0x00, 0, 0, {0, 0, 0, 0}},
      {"filter 1", 0x44, 0x10, 0x00, 0, 0, {16, 14, 12, 10}},
      {"filter 1, old = -1 stays -1", 0x04, 0x00, 0x00, 0, -2, {-2, -2, -2, -2}},
      {"filter 2", 0x48, 0x10, 0x00, 0, 0, {16, 30, 40, 46}},
      {"filter 3", 0x4C, 0x10, 0x00, 0, 0, {16, 28, 36, 40}},
      {"doubling wraps to 16 bits", 0xC4, 0x77, 0x77, 0, 0, {28672, -9984, 19312, -18760}},
      // old = 500, older = 1000: 2*500 + (-1500 >> 5) - 1000 + (1000 >> 4) = 15, and so on.
      {"filter 2 with history", 0x08, 0x00, 0x00, 2000, 1000, {30, -882, -1712, -2438}},
  };
  for (const Case& c : cases) {
    DspRig t;
    DspChannel& v = t.ch(0);
    t.ram[0x1000] = c.header;
    t.ram[0x1001] = c.data0;
    t.ram[0x1002] = c.data1;
    v.decodeOffset = 0x1000;
    v.blockOffset = 1;
    v.bufferOffset = 0;
    v.decodeBuffer[10] = c.prev2;
    v.decodeBuffer[11] = c.prev1;
    v.pitchCounter = 0x4000;  // one group of four is due
    t.run(1);
    SCOPED_TRACE(c.name);
    for (int j = 0; j < 4; j++) EXPECT_EQ(v.decodeBuffer[j], c.want[j]) << j;
    EXPECT_EQ(v.bufferOffset, 4);
    EXPECT_EQ(v.blockOffset, 3);
  }
}

// ---- end and loop flags ----

TEST(DspBrr, EndWithLoopJumpsAndSetsEndx) {
  DspRig t;
  t.source(0, 0x1000, 0x2000);
  t.block(0x1000, 0xC3, 0x11);  // end + loop
  t.block(0x2000, 0xC2, 0x22);  // loop body, no end
  t.reg(0x03, 0x10);            // pitch $1000: one source sample per output sample
  t.reg(0x05, 0x8F);            // ADSR, attack rate 31
  t.reg(0x7C, 0x00);
  EXPECT_EQ(dsp_read(t.dsp, 0x7C), 0);
  t.alignEven();
  t.reg(0x4C, 0x01);
  t.run(2);  // key taken, then the block pointers are set up
  EXPECT_EQ(t.ch(0).decodeOffset, 0x1000);
  int samples = 2;
  while (t.ch(0).decodeOffset == 0x1000 && samples < 100) {
    t.run(1);
    samples++;
  }
  // Three groups decode during the key-on delay; after it the pitch counter starts at 0 and
  // reaches $4000 after four samples, so the fourth group decodes in the fifth.
  EXPECT_EQ(samples, 1 + 5 + 5);
  EXPECT_EQ(t.ch(0).decodeOffset, 0x2000);
  EXPECT_EQ(dsp_read(t.dsp, 0x7C), 0x01);
  EXPECT_LT(t.ch(0).adsrState, 3) << "a looping sample keeps playing";
  t.run(16);  // the loop block has no end flag: on to the next block
  EXPECT_EQ(t.ch(0).decodeOffset, 0x2009);
  t.reg(0x7C, 0xFF);
  EXPECT_EQ(dsp_read(t.dsp, 0x7C), 0x00) << "any write clears ENDX";
}

TEST(DspBrr, EndWithoutLoopSilencesAtOnce) {
  for (uint8_t header : {0xC1, 0xC0}) {
    DspRig t;
    t.source(0, 0x1000, 0x1000);
    t.block(0x1000, header, 0x77);
    t.reg(0x03, 0x10);
    t.reg(0x05, 0x8F);
    t.alignEven();
    t.reg(0x4C, 0x01);
    t.run(6);
    if (header == 0xC1) {
      EXPECT_EQ(t.ch(0).adsrState, 3);
      EXPECT_EQ(t.ch(0).gain, 0);
      t.run(20);
      EXPECT_EQ(t.ch(0).gain, 0);
      EXPECT_EQ(dsp_read(t.dsp, 0x09), 0) << "nothing of the block is heard";
    } else {
      EXPECT_EQ(t.ch(0).gain, 0x400);
    }
  }
}

// ---- key on and key off ----

TEST(DspKeys, KeyOnDelayAndFirstEnvelopeStep) {
  DspRig t;
  t.source(0, 0x1000, 0x1000);
  t.block(0x1000, 0xC0, 0x00);
  t.reg(0x05, 0x8F);  // attack +1024 per sample
  t.alignEven();
  t.reg(0x4C, 0x01);
  t.run(1);
  EXPECT_EQ(t.ch(0).startDelay, 5);
  EXPECT_FALSE(t.ch(0).keyOn);
  const uint8_t delays[] = {4, 3, 2, 1};
  const uint16_t counters[] = {0, 0, 0, 0};
  for (int k = 0; k < 4; k++) {
    t.run(1);
    EXPECT_EQ(t.ch(0).startDelay, delays[k]);
    EXPECT_EQ(t.ch(0).pitchCounter, counters[k]);
    EXPECT_EQ(t.ch(0).gain, 0);
  }
  EXPECT_EQ(t.ch(0).bufferOffset, 0) << "three groups of four decoded: the ring came round";
  t.run(1);  // the fifth: delay over, first envelope step
  EXPECT_EQ(t.ch(0).startDelay, 0);
  EXPECT_EQ(t.ch(0).gain, 0x400);
  EXPECT_EQ(t.ch(0).adsrState, 0);
  t.run(1);
  EXPECT_EQ(t.ch(0).gain, 0x7FF) << "full level in two samples";
  EXPECT_EQ(t.ch(0).adsrState, 1);
}

TEST(DspKeys, KeyOnIsTakenOnEvenSamplesOnly) {
  DspRig t;
  t.alignEven();
  t.run(1);  // the next sample is odd
  t.reg(0x4C, 0x01);
  t.run(1);
  EXPECT_TRUE(t.ch(0).keyOn) << "still pending after an odd sample";
  t.run(1);
  EXPECT_FALSE(t.ch(0).keyOn);
  EXPECT_EQ(t.ch(0).startDelay, 5);
}

TEST(DspKeys, SecondKonWriteReplacesTheFirst) {
  DspRig t;
  t.alignEven();
  t.run(1);
  t.reg(0x4C, 0x01);
  t.run(1);  // odd: nothing taken
  t.reg(0x4C, 0x02);
  t.run(1);
  EXPECT_EQ(t.ch(0).startDelay, 0);
  EXPECT_EQ(t.ch(1).startDelay, 5);
}

// Key on clears the voice's end flag in ENDX when it sets up the block pointers, one
// sample after the key is taken; the other voices' flags stay.
TEST(DspKeys, KeyOnClearsTheVoicesEndFlag) {
  struct Case {
    uint8_t kon, endxAfter;
  };
  const Case cases[] = {{0x01, 0xFE}, {0x08, 0xF7}, {0x80, 0x7F}, {0x81, 0x7E}};
  for (const Case& c : cases) {
    DspRig t;  // ENDX reads $FF after reset
    SCOPED_TRACE(testing::Message() << std::hex << "KON " << int(c.kon));
    t.alignEven();
    t.reg(0x4C, c.kon);
    t.run(1);
    EXPECT_EQ(dsp_read(t.dsp, 0x7C), 0xFF) << "the key is taken, the pointers not yet set up";
    t.run(1);
    EXPECT_EQ(dsp_read(t.dsp, 0x7C), c.endxAfter);
  }
  // A flag the voice set itself at the end of its sample goes the same way.
  DspRig t;
  t.source(0, 0x1000, 0x1000);
  t.block(0x1000, 0xC3, 0x11);  // end + loop
  t.reg(0x03, 0x10);
  t.reg(0x07, 0x7F);
  t.reg(0x7C, 0x00);
  t.alignEven();
  t.reg(0x4C, 0x01);
  t.run(40);
  ASSERT_EQ(dsp_read(t.dsp, 0x7C), 0x01);
  t.alignEven();
  t.reg(0x4C, 0x01);
  t.run(2);
  EXPECT_EQ(dsp_read(t.dsp, 0x7C), 0x00);
}

// After reset ADSR1 reads 0, which selects the GAIN envelope: a voice whose program
// writes only GAIN (never ADSR1) plays at the GAIN level.
TEST(DspKeys, VoiceWithOnlyGainWrittenSoundsAfterReset) {
  DspRig t;
  t.source(0, 0x1000, 0x1000);
  t.block(0x1000, 0xC3, 0x44);  // end + loop: a constant sample
  t.reg(0x00, 0x7F);            // VOL(L)
  t.reg(0x03, 0x10);            // pitch $1000
  t.reg(0x07, 0x7F);            // direct GAIN $7F0
  t.reg(0x0C, 0x7F);            // MVOL(L)
  t.alignEven();
  t.reg(0x4C, 0x01);
  t.run(12);
  EXPECT_EQ(t.ch(0).gain, 0x7F0);
  EXPECT_EQ(dsp_read(t.dsp, 0x08), 0x7F) << "ENVX";
  EXPECT_GT(t.ch(0).sampleOut, 0);
  EXPECT_GT(t.dsp->sampleBuffer[((t.dsp->sampleOffset - 1) & 1023) * 2], 0) << "heard";
}

TEST(DspKeys, KeyOffReleasesBy8PerSample) {
  DspRig t;
  t.source(0, 0x1000, 0x1000);
  t.block(0x1000, 0xC2, 0x00);
  t.reg(0x05, 0x8F);
  t.reg(0x06, 0xE0);  // sustain level 7, sustain rate 0: holds
  t.alignEven();
  t.reg(0x4C, 0x01);
  t.run(12);
  ASSERT_EQ(t.ch(0).gain, 0x7FF);
  t.alignEven();
  t.reg(0x5C, 0x01);
  t.run(1);
  EXPECT_EQ(t.ch(0).adsrState, 3);
  EXPECT_EQ(t.ch(0).gain, 0x7FF - 8);
  t.run(10);
  EXPECT_EQ(t.ch(0).gain, 0x7FF - 88);
  EXPECT_TRUE(t.ch(0).keyOff) << "key off stays set until KOF is written again";
  t.run(300);
  EXPECT_EQ(t.ch(0).gain, 0);
  // A key on taken with key off still held goes back to release at the next even sample.
  t.reg(0x4C, 0x01);
  t.alignEven();
  t.run(1);
  EXPECT_EQ(t.ch(0).startDelay, 5);
  EXPECT_EQ(t.ch(0).adsrState, 0);
  t.run(2);
  EXPECT_EQ(t.ch(0).adsrState, 3);
}

TEST(DspKeys, ResetFlagForcesRelease) {
  DspRig t;
  t.ch(2).gain = 0x500;
  t.reg(0x6C, 0xA0);
  t.run(1);
  EXPECT_EQ(t.ch(2).gain, 0);
  EXPECT_EQ(t.ch(2).adsrState, 3);
}

// ---- envelopes ----

TEST(DspEnvelope, RegisterDecoding) {
  DspRig t;
  t.reg(0x15, 0xDA);  // ADSR: decay 5, attack 10
  t.reg(0x16, 0x53);  // sustain level 2, sustain rate 19
  t.reg(0x17, 0xE5);  // custom GAIN, mode 3, rate 5
  DspChannel& v = t.ch(1);
  EXPECT_FALSE(v.useGain);
  EXPECT_EQ(v.adsrRates[0], 21);
  EXPECT_EQ(v.adsrRates[1], 26);
  EXPECT_EQ(v.adsrRates[2], 19);
  EXPECT_EQ(v.sustainLevel, 2);
  EXPECT_FALSE(v.directGain);
  EXPECT_EQ(v.gainMode, 3);
  EXPECT_EQ(v.adsrRates[3], 5);
  EXPECT_EQ(v.gainSustainLevel, 7);
  t.reg(0x17, 0x45);
  EXPECT_TRUE(v.directGain);
  EXPECT_EQ(v.gainValue, 0x450);
  t.reg(0x15, 0x0F);
  EXPECT_TRUE(v.useGain);
  EXPECT_EQ(v.adsrRates[0], 31);
}

// The first three samples in which an event of each rate happens, counted from reset
// (the counter starts at 0 and then counts down from 30720).
TEST(DspEnvelope, RateEvents) {
  struct Case {
    int rate;
    int events[3];
  };
  const Case cases[] = {
      {31, {0, 1, 2}},         {30, {0, 1, 3}},      {27, {0, 1, 6}},   {26, {0, 1, 7}},
      {13, {0, 1, 129}},       {10, {0, 1, 257}},    {29, {0, 1, 4}},   {24, {0, 1, 11}},
      {23, {9, 21, 33}},       {9, {217, 537, 857}}, {4, {0, 1, 1025}}, {3, {537, 1817, 3097}},
      {2, {1041, 2577, 4113}}, {1, {0, 1, 2049}},
  };
  for (const Case& c : cases) {
    DspRig t;
    t.reg(0x05, 0x00);           // envelope from GAIN
    t.reg(0x07, 0xC0 | c.rate);  // linear increase
    t.ch(0).adsrState = 2;
    std::vector<int> seen;
    for (int k = 0; k < 5000 && seen.size() < 3; k++) {
      uint16_t before = t.ch(0).gain;
      t.run(1);
      if (t.ch(0).gain != before) seen.push_back(k);
    }
    ASSERT_EQ(seen.size(), 3u) << "rate " << c.rate;
    for (int j = 0; j < 3; j++) EXPECT_EQ(seen[j], c.events[j]) << "rate " << c.rate;
    EXPECT_EQ(t.ch(0).gain, 96);
  }
  DspRig t;
  t.reg(0x05, 0x00);
  t.reg(0x07, 0xC0);  // rate 0 never fires
  t.ch(0).adsrState = 2;
  t.run(40000);
  EXPECT_EQ(t.ch(0).gain, 0);
}

// Every rate over a whole period of the counter, and from a counter above 30720 as a loaded
// image may hold: an event happens exactly in the samples where (counter + offset) is a multiple
// of the rate's period, with the offsets and periods of the hardware's table.
TEST(DspEnvelope, RateEventsOverAWholePeriod) {
  static const int period[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256,
                                 192, 160,  128,  96,   80,   64,  48,  40,  32,  24,  20,
                                 16,  12,   10,   8,    6,    5,   4,   3,   2,   1};
  static const int offset[32] = {0,    0,    1040, 536,  0,   1040, 536,  0,   1040, 536,  0,
                                 1040, 536,  0,    1040, 536, 0,    1040, 536, 0,    1040, 536,
                                 0,    1040, 1040, 536,  0,   1040, 536,  0,   1040, 0};
  for (uint16_t start : {uint16_t{0}, uint16_t{65535}}) {
    for (int first = 0; first < 32; first += 8) {
      DspRig t;
      t.dsp->counter = start;
      for (int k = 0; k < 8; k++) {
        t.reg(static_cast<uint8_t>(k * 16 + 5), 0x00);                // GAIN envelope
        t.reg(static_cast<uint8_t>(k * 16 + 7), 0xC0 | (first + k));  // linear increase
        t.ch(k).adsrState = 2;
      }
      for (int n = 0; n < (start == 0 ? 30721 : 65536); n++) {
        const int counter = t.dsp->counter;
        for (int k = 0; k < 8; k++) t.ch(k).gain = 0;
        t.run(1);
        for (int k = 0; k < 8; k++) {
          const int rate = first + k;
          const bool due = rate != 0 && (counter + offset[rate]) % period[rate] == 0;
          ASSERT_EQ(t.ch(k).gain, due ? 32 : 0) << "rate " << rate << ", counter " << counter;
        }
      }
    }
  }
}

TEST(DspEnvelope, Shapes) {
  struct Case {
    const char* name;
    uint8_t adsr1, adsr2, gain;
    uint8_t state;
    uint16_t gainBefore, preclamp;
    uint16_t gainAfter;
    uint8_t stateAfter;
  };
  const Case cases[] = {
      {"attack +32", 0x8E, 0x00, 0, 0, 0x100, 0, 0x120, 0},
      {"attack overflow clamps and decays", 0x8F, 0x00, 0, 0, 0x500, 0, 0x7FF, 1},
      {"exponential decay", 0xF0, 0x00, 0, 1, 0x7FF, 0, 0x7F7, 1},
      {"sustain level 7 at once", 0xF0, 0xE0, 0, 1, 0x7FF, 0, 0x7F7, 2},
      {"decay on 0 stays 0 and meets sustain level 0", 0xF0, 0x00, 0, 1, 0, 0, 0, 2},
      {"sustain keeps falling", 0x80, 0x1F, 0, 2, 0x300, 0, 0x2FD, 2},
      {"direct gain", 0x00, 0x00, 0x3F, 2, 0x100, 0, 0x3F0, 2},
      {"linear decrease", 0x00, 0x00, 0x9F, 2, 0x100, 0, 0xE0, 2},
      {"linear decrease below 0", 0x00, 0x00, 0x9F, 2, 0x10, 0, 0, 2},
      {"exponential decrease", 0x00, 0x00, 0xBF, 2, 0x400, 0, 0x3FC, 2},
      {"linear increase", 0x00, 0x00, 0xDF, 2, 0x100, 0, 0x120, 2},
      {"bent increase below $600", 0x00, 0x00, 0xFF, 2, 0x100, 0x5FF, 0x120, 2},
      {"bent increase from $600", 0x00, 0x00, 0xFF, 2, 0x600, 0x600, 0x608, 2},
      {"GAIN in decay reaching its level", 0x00, 0x00, 0xBF, 1, 0x5F0, 0, 0x5EA, 2},
      {"GAIN in decay above its level", 0x00, 0x00, 0xBF, 1, 0x6F0, 0, 0x6E9, 1},
  };
  for (const Case& c : cases) {
    DspRig t;
    t.reg(0x05, c.adsr1);
    t.reg(0x06, c.adsr2);
    t.reg(0x07, c.gain);
    DspChannel& v = t.ch(0);
    v.adsrState = c.state;
    v.gain = c.gainBefore;
    v.preclampGain = c.preclamp;
    t.run(1);  // counter 0: every rate 31 and 15-multiple event fires
    EXPECT_EQ(v.gain, c.gainAfter) << c.name;
    EXPECT_EQ(v.adsrState, c.stateAfter) << c.name;
  }
}

// The attack-to-decay and decay-to-sustain changes follow the candidate value even in a
// sample in which the rate's event does not happen.
TEST(DspEnvelope, StateChangesWithoutARateEvent) {
  DspRig t;
  t.reg(0x05, 0xF2);  // attack rate 5, decay rate 31
  t.reg(0x06, 0xE0);  // sustain level 7
  t.run(1);           // counter now 30720
  t.run(1);
  DspChannel& v = t.ch(0);
  v.adsrState = 1;
  v.gain = 0x7FF;
  t.reg(0x05, 0x82);  // decay rate 16: period 64, no event at counter 30719
  t.run(1);
  EXPECT_EQ(v.adsrState, 2);
  EXPECT_EQ(v.gain, 0x7FF);
}

// ---- pitch ----

TEST(DspPitch, ModulationAndSaturation) {
  DspRig t;
  // Voice 0: loud constant output (full ring, direct gain $7F0, pitch 0).
  for (int16_t& s : t.ch(0).decodeBuffer) s = 16000;
  t.ch(0).gain = 0x7F0;
  t.reg(0x07, 0x7F);
  // Voice 1 with pitch modulation from it; voice 2 without.
  t.reg(0x13, 0x3F);
  t.reg(0x12, 0xFF);
  t.reg(0x23, 0x3F);
  t.reg(0x22, 0xFF);
  t.reg(0x2D, 0x03);  // PMON voices 0 and 1 (voice 0's bit has no effect)
  t.ch(1).pitchCounter = 0x3000;
  t.ch(2).pitchCounter = 0x3000;
  t.run(1);
  EXPECT_GT(t.ch(0).sampleOut, 15000);
  EXPECT_EQ(t.ch(0).pitchCounter, 0);
  EXPECT_EQ(t.ch(1).pitchCounter, 0x7FFF) << "saturated";
  EXPECT_EQ(t.ch(2).pitchCounter, 0x3000 + 0x3FFF);
  // With voice 0 silent, voice 1 runs at its plain pitch.
  DspRig u;
  u.reg(0x13, 0x10);
  u.reg(0x2D, 0x02);
  u.run(1);
  EXPECT_EQ(u.ch(1).pitchCounter, 0x1000);
  u.run(1);
  EXPECT_EQ(u.ch(1).pitchCounter, 0x2000);
}

TEST(DspPitch, RegistersMaskTo14Bits) {
  DspRig t;
  t.reg(0x43, 0xFF);
  t.reg(0x42, 0x34);
  EXPECT_EQ(t.ch(4).pitch, 0x3F34);
  t.reg(0x43, 0x12);
  EXPECT_EQ(t.ch(4).pitch, 0x1234);
}

// ---- noise ----

TEST(DspNoise, ShiftRegisterSequenceAndPeriod) {
  DspRig t;
  t.reg(0x6C, 0x3F);  // noise rate 31: every sample
  const int16_t first[] = {0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040,
                           0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x4001, 0x6000, 0x3000};
  for (int16_t want : first) {
    t.run(1);
    EXPECT_EQ(t.dsp->noiseSample, want);
  }
  int period = 16;
  while (t.dsp->noiseSample != 0x4000 && period < 40000) {
    t.run(1);
    period++;
  }
  EXPECT_EQ(period, 32767) << "a maximal-length 15-bit sequence";
}

TEST(DspNoise, VoicePlaysTheGenerator) {
  DspRig t;
  t.reg(0x6C, 0x3F);
  t.reg(0x3D, 0x01);  // NON voice 0
  t.reg(0x07, 0x7F);
  t.ch(0).gain = 0x7F0;
  t.run(3);
  int16_t n = t.dsp->noiseSample;
  t.run(1);  // this sample plays the value the previous one left
  int s = static_cast<int16_t>(n * 2);
  EXPECT_EQ(t.ch(0).sampleOut, ((s * 0x7F0) >> 11) & ~1);
}

// ---- state ----

TEST(DspState, SectionSizeRingUntouchedAndDamagedFieldsBounded) {
  DspRig t;
  t.ch(3).adsrRates[2] = 17;
  t.ch(3).bufferOffset = 8;
  StateHandler* sh = sh_init(true, nullptr, 0);
  dsp_handleState(t.dsp, sh);
  ASSERT_EQ(sh->offset, 681);
  EXPECT_EQ(sh->data[73 + 60 * 3 + 7], 8);       // voice 3 bufferOffset
  EXPECT_EQ(sh->data[73 + 60 * 3 + 7 + 7], 17);  // voice 3 adsrRates[2]
  // Damage the fields that index tables, then load: the ring is left alone and the
  // generator keeps within its records.
  sh->data[4] = 0xFF;       // noiseRate
  sh->data[5] = 0xEE;       // firBufferIndex
  sh->data[73 + 7] = 200;   // voice 0 bufferOffset
  sh->data[73 + 12] = 250;  // voice 0 adsrRates[0]
  sh->data[73 + 16] = 9;    // voice 0 adsrState
  t.dsp->sampleBuffer[10] = 1234;
  t.dsp->sampleOffset = 77;
  StateHandler* ld = sh_init(false, sh->data, sh->offset);
  dsp_handleState(t.dsp, ld);
  EXPECT_EQ(t.dsp->sampleBuffer[10], 1234);
  EXPECT_EQ(t.dsp->sampleOffset, 77);
  EXPECT_LT(t.dsp->noiseRate, 32);
  EXPECT_LT(t.dsp->firBufferIndex, 8);
  EXPECT_LE(t.ch(0).bufferOffset, 8);
  EXPECT_EQ(t.ch(0).bufferOffset % 4, 0);
  EXPECT_LT(t.ch(0).adsrRates[0], 32);
  EXPECT_LT(t.ch(0).adsrState, 4);
  EXPECT_EQ(t.ch(3).bufferOffset, 8) << "valid values load unchanged";
  EXPECT_EQ(t.ch(3).adsrRates[2], 17);
  t.ch(0).pitchCounter = 0x7FFF;
  t.run(100);
  sh_free(ld);
  sh_free(sh);
}

}  // namespace
