// Whole runs of the sound generator against output recorded from it: every sample's output
// pair and register file, then the generator's state section, hashed. The runs go through the
// paths where a voice plays nothing (a voice keyed off mid-note, a voice at envelope 0 that goes
// on decoding, the echo unit with every voice off, all FIR taps 0), each of which must give
// exactly the samples and state that working every voice out in full gives, as does a voice
// at rest (released to 0 at pitch 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp_rig.h"
#include "fnv1a.h"
#include "statehandler.h"

namespace {

struct Recorder {
  DspRig& t;
  std::vector<uint8_t> bytes;
  void run(int samples) {
    for (int k = 0; k < samples; k++) {
      t.run(1);
      for (int16_t v : {t.dsp->sampleOutL, t.dsp->sampleOutR}) {
        bytes.push_back(v & 0xFF);
        bytes.push_back((v >> 8) & 0xFF);
      }
      bytes.insert(bytes.end(), t.dsp->ram, t.dsp->ram + 128);
    }
  }
  uint32_t hash() {
    StateHandler* sh = sh_init(true, nullptr, 0);
    dsp_handleState(t.dsp, sh);
    bytes.insert(bytes.end(), sh->data, sh->data + sh->offset);
    sh_free(sh);
    bytes.insert(bytes.end(), t.ram, t.ram + 0x10000);
    return fnv1a32(bytes.data(), bytes.size());
  }
};

uint32_t lcg(uint32_t& s) {
  s = s * 1103515245u + 12345u;
  return s >> 16;
}

// Source 0 at $1000: eight blocks with every filter and assorted shifts, the last one ending
// with a loop back to the start.
void loopingSource(DspRig& t) {
  uint32_t s = 99;
  t.source(0, 0x1000, 0x1000);
  for (int b = 0; b < 8; b++) {
    uint16_t adr = 0x1000 + 9 * b;
    t.ram[adr] = static_cast<uint8_t>(((8 + (b & 3)) << 4) | ((b & 3) << 2) | (b == 7 ? 3 : 0));
    for (int k = 1; k < 9; k++) t.ram[adr + k] = static_cast<uint8_t>(lcg(s));
  }
}

TEST(DspRecorded, VoiceKeyedOffMidNoteThenKeyedOnAgain) {
  DspRig t;
  loopingSource(t);
  for (uint8_t r : {0x00, 0x01}) t.reg(r, 0x50);
  t.reg(0x03, 0x0C);
  t.reg(0x05, 0x8F);
  t.reg(0x06, 0xE0);
  t.reg(0x10, 0x40);
  t.reg(0x11, 0x30);
  t.reg(0x13, 0x1A);
  t.reg(0x15, 0xAA);
  t.reg(0x16, 0x2F);
  t.reg(0x0C, 0x7F);
  t.reg(0x1C, 0x7F);
  Recorder rec{t, {}};
  t.reg(0x4C, 0x03);
  rec.run(600);
  t.reg(0x5C, 0x01);  // voice 0 released to 0 within 256 samples, voice 1 plays on
  rec.run(700);
  EXPECT_EQ(t.ch(0).gain, 0);
  EXPECT_NE(t.ch(1).gain, 0);
  t.reg(0x5C, 0x00);
  t.reg(0x4C, 0x01);
  rec.run(800);
  EXPECT_NE(t.ch(0).gain, 0);
  EXPECT_EQ(rec.hash(), 4137357284u);
}

TEST(DspRecorded, VoiceAtEnvelopeZeroGoesOnDecoding) {
  DspRig t;
  loopingSource(t);
  t.reg(0x20, 0x60);
  t.reg(0x21, 0x50);
  t.reg(0x22, 0x34);
  t.reg(0x23, 0x12);
  t.reg(0x25, 0x00);  // GAIN envelope, direct level 0
  t.reg(0x27, 0x00);
  t.reg(0x30, 0x30);
  t.reg(0x31, 0x70);
  t.reg(0x33, 0x08);
  t.reg(0x35, 0x00);
  t.reg(0x37, 0x00);
  t.reg(0x3D, 0x08);  // voice 3 plays the noise
  t.reg(0x2D, 0x08);  // and is pitch-modulated by voice 2
  t.reg(0x6C, 0x3A);
  t.reg(0x0C, 0x7F);
  t.reg(0x1C, 0x60);
  Recorder rec{t, {}};
  t.reg(0x4C, 0x0C);
  rec.run(700);
  EXPECT_EQ(t.ch(2).gain, 0);
  EXPECT_TRUE(t.dsp->ram[0x7C] & 0x04) << "the silent voice reached its loop";
  t.reg(0x27, 0x7F);  // both heard from here
  t.reg(0x37, 0x50);
  rec.run(400);
  EXPECT_NE(t.ch(2).sampleOut, 0);
  EXPECT_EQ(rec.hash(), 3683074160u);
}

TEST(DspRecorded, VoicesAtRestUntilGivenAPitch) {
  DspRig t;
  loopingSource(t);
  t.reg(0x6C, 0xE0);  // from reset: every voice released, at pitch 0
  t.reg(0x0C, 0x7F);
  t.reg(0x1C, 0x7F);
  t.reg(0x50, 0x7F);
  t.reg(0x51, 0x7F);
  t.reg(0x55, 0x8F);
  t.reg(0x56, 0xE0);
  t.reg(0x60, 0x40);
  t.reg(0x61, 0x40);
  t.reg(0x67, 0x60);  // voice 6: direct level, pitch-modulated by voice 5
  t.reg(0x2D, 0x40);
  Recorder rec{t, {}};
  rec.run(300);
  t.reg(0x6C, 0x20);
  t.reg(0x4C, 0x60);  // both keyed on at pitch 0: heard, the counter left where the key on put it
  rec.run(300);
  EXPECT_NE(t.ch(5).gain, 0);
  t.reg(0x5C, 0x40);  // voice 6 released to rest
  rec.run(400);
  EXPECT_EQ(t.ch(6).gain, 0);
  t.reg(0x63, 0x09);  // voice 6 given a pitch at rest: it moves on
  t.reg(0x53, 0x11);
  rec.run(300);
  t.reg(0x5C, 0x00);
  t.reg(0x4C, 0x40);
  rec.run(300);
  EXPECT_NE(t.ch(6).sampleOut, 0);
  EXPECT_EQ(rec.hash(), 642779367u);
}

TEST(DspRecorded, EchoWithEveryVoiceOff) {
  DspRig t;
  uint32_t s = 7;
  for (int a = 0x4000; a < 0x5000; a++) t.ram[a] = static_cast<uint8_t>(lcg(s));
  t.reg(0x6C, 0x00);  // echo writes on
  t.reg(0x6D, 0x40);
  t.reg(0x7D, 0x02);
  t.reg(0x0D, 0x50);
  t.reg(0x0C, 0x7F);
  t.reg(0x1C, 0x7F);
  t.reg(0x2C, 0x40);
  t.reg(0x3C, 0xD0);
  const int8_t taps[8] = {0x20, 0x10, -8, 4, 0, 8, -16, 0x30};
  for (int k = 0; k < 8; k++)
    t.reg(static_cast<uint8_t>(k * 16 + 0xF), static_cast<uint8_t>(taps[k]));
  Recorder rec{t, {}};
  rec.run(2500);
  for (int k = 0; k < 8; k++) t.reg(static_cast<uint8_t>(k * 16 + 0xF), 0);
  rec.run(1500);
  EXPECT_EQ(rec.hash(), 3608521754u);
}

}  // namespace
