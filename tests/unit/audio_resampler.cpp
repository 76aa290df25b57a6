// The resampler: output counts for rates and input lengths, the output filter's taps, the
// cubic interpolation, clamping, the latency cap and the free-running counters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "apu.h"
#include "audio.h"
#include "dsp.h"
#include "vexa.h"

namespace {

struct Ring {
  int16_t s[rsRingFrames * 2] = {};
  void set(uint32_t pos, int16_t left, int16_t right) {
    s[(pos & (rsRingFrames - 1)) * 2] = left;
    s[(pos & (rsRingFrames - 1)) * 2 + 1] = right;
  }
};

std::vector<int16_t> pull(Resampler* rs, const Ring& ring, uint16_t off, int max = 4096) {
  std::vector<int16_t> out((size_t)max * 2);
  int n = rs_pullRing(rs, ring.s, off, 1.0, out.data(), max);
  out.resize((size_t)n * 2);
  return out;
}

TEST(Resampler, OutputCountFollowsRateAndInput) {
  // Output frame i starts i * step source frames after the first; it is made while fewer
  // than the k new source frames lie behind it: ceil(k / step) frames.
  struct Case {
    int rate;
    uint16_t k;
    int expected;
  } cases[] = {
      {48000, 0, 0},     {48000, 1, 2},     {48000, 533, 799},  {48000, 535, 802},
      {44100, 533, 734}, {32040, 533, 533}, {64080, 100, 200},  {96000, 533, 1598},
      {22050, 533, 367}, {8000, 533, 134},  {48000, 895, 1341},
  };
  Ring ring;
  for (const Case& c : cases) {
    Resampler rs{};
    rs_initRing(&rs, 1000, c.rate);
    EXPECT_EQ(pull(&rs, ring, (uint16_t)(1000 + c.k)).size() / 2, (size_t)c.expected)
        << c.rate << " Hz, " << c.k << " frames";
    EXPECT_DOUBLE_EQ(rs.step, 32040.0 / c.rate);
  }
}

TEST(Resampler, PiecesGiveTheSameOutputAsOnePull) {
  Ring ring;
  for (int i = 0; i < rsRingFrames; i++) ring.set(i, (int16_t)(i * 31 % 2000 - 1000), (int16_t)i);
  Resampler whole{}, parts{};
  rs_initRing(&whole, 0, 48000);
  rs_initRing(&parts, 0, 48000);
  std::vector<int16_t> one = pull(&whole, ring, 700);
  std::vector<int16_t> pieces = pull(&parts, ring, 123);
  std::vector<int16_t> more = pull(&parts, ring, 124);
  pieces.insert(pieces.end(), more.begin(), more.end());
  more = pull(&parts, ring, 700, 10);  // the maximum holds back the rest for the next call
  EXPECT_EQ(more.size(), 20u);
  pieces.insert(pieces.end(), more.begin(), more.end());
  more = pull(&parts, ring, 700);
  pieces.insert(pieces.end(), more.begin(), more.end());
  EXPECT_EQ(pieces, one);
}

TEST(Resampler, FilterTapsAsImpulseResponse) {
  // At 32,040 Hz every output frame is one source frame (t = 0): the output is the filtered
  // source itself. The first output frame belongs to ring position (offset at init) - 5.
  Ring ring;
  ring.set(20, 10000, -20000);
  Resampler rs{};
  rs_initRing(&rs, 0, 32040);
  std::vector<int16_t> out = pull(&rs, ring, 100);
  ASSERT_EQ(out.size(), 200u);
  const int left[7] = {59, -166, 742, 8727, 742, -166, 59};
  const int right[7] = {-118, 332, -1485, -17455, -1485, 332, -118};
  for (int i = 0; i < 100; i++) {
    int pos = i - 5;
    int k = pos - 17;
    EXPECT_EQ(out[2 * i], (k >= 0 && k < 7) ? left[k] : 0) << "position " << pos;
    EXPECT_EQ(out[2 * i + 1], (k >= 0 && k < 7) ? right[k] : 0) << "position " << pos;
  }
  // Filter off: the source frames as they are.
  rs_initRing(&rs, 0, 32040);
  rs.console = false;
  out = pull(&rs, ring, 100);
  for (int i = 0; i < 100; i++) EXPECT_EQ(out[2 * i], i - 5 == 20 ? 10000 : 0);
}

TEST(Resampler, ConstantSignal) {
  Ring ring;
  for (int i = 0; i < rsRingFrames; i++) ring.set(i, 10000, -10000);
  Resampler rs{};
  rs_initRing(&rs, 0, 48000);
  std::vector<int16_t> out = pull(&rs, ring, 500);
  ASSERT_FALSE(out.empty());
  for (size_t i = 0; i < out.size(); i += 2) {
    ASSERT_EQ(out[i], 9999);  // 10000 x 0.999998, truncated toward zero
    ASSERT_EQ(out[i + 1], -9999);
  }
  rs_initRing(&rs, 0, 48000);
  rs.console = false;
  out = pull(&rs, ring, 500);
  for (size_t i = 0; i < out.size(); i += 2) {
    ASSERT_EQ(out[i], 10000);
    ASSERT_EQ(out[i + 1], -10000);
  }
}

TEST(Resampler, CubicBetweenSourceFrames) {
  // Catmull-Rom reproduces a parabola exactly halfway between frames: 10 (n + 0.5)^2 =
  // 10 n^2 + 10 n + 2.5, and a straight line on the right channel.
  Ring ring;
  for (int i = 0; i < 50; i++) ring.set(i, (int16_t)(10 * i * i), (int16_t)(100 * i));
  Resampler rs{};
  rs_initRing(&rs, 10, 64080);  // step 0.5; the first output belongs to position 5
  rs.console = false;
  std::vector<int16_t> out = pull(&rs, ring, 50);
  ASSERT_EQ(out.size(), 160u);
  for (int j = 0; j < 40; j++) {
    int n = 5 + j;
    EXPECT_EQ(out[4 * j], 10 * n * n);
    EXPECT_EQ(out[4 * j + 1], 100 * n);
    EXPECT_EQ(out[4 * j + 2], 10 * n * n + 10 * n + 2);
    EXPECT_EQ(out[4 * j + 3], 100 * n + 50);
  }
}

TEST(Resampler, LoudInputIsClamped) {
  // Full-scale samples of the sign of each tap add up to more than full scale.
  Ring ring;
  const int sign[7] = {1, -1, 1, 1, 1, -1, 1};
  for (int k = 0; k < 7; k++) {
    ring.set(50 - 3 + k, sign[k] > 0 ? 32767 : -32768, 0);
    ring.set(80 - 3 + k, sign[k] > 0 ? -32768 : 32767, 0);
  }
  Resampler rs{};
  rs_initRing(&rs, 0, 32040);
  std::vector<int16_t> out = pull(&rs, ring, 200);
  EXPECT_EQ(out[2 * (50 + 5)], 32767);
  EXPECT_EQ(out[2 * (80 + 5)], -32768);
  // Around a hard edge the cubic overshoots at fractional positions, too.
  Ring edge;
  for (int i = 0; i < rsRingFrames; i++) edge.set(i, i % 64 < 32 ? 32767 : -32768, 0);
  rs_initRing(&rs, 0, 48000);
  rs.console = false;
  out = pull(&rs, edge, 800);
  int highest = 0, lowest = 0;
  for (size_t i = 0; i < out.size(); i += 2) {
    highest = std::max<int>(highest, out[i]);
    lowest = std::min<int>(lowest, out[i]);
  }
  EXPECT_EQ(highest, 32767);
  EXPECT_EQ(lowest, -32768);
}

TEST(Resampler, LatencyCap) {
  Ring ring;
  Resampler rs{};
  rs_initRing(&rs, 0, 48000);
  int16_t none[2];
  EXPECT_EQ(rs_pullRing(&rs, ring.s, 2000, 1.0, none, 0), 0);  // the cap applies even so
  EXPECT_EQ(rs.write - rs.read, 900u);
  EXPECT_EQ(pull(&rs, ring, 2000).size() / 2, 1341u);  // ceil(895 / 0.6675)
  EXPECT_EQ(rs.write - rs.read, 5u);

  // Exactly 900 pending is not yet over the cap.
  rs_initRing(&rs, 0, 48000);
  rs_pullRing(&rs, ring.s, 895, 1.0, none, 0);
  EXPECT_EQ(rs.read, 5u);
}

TEST(Resampler, CountersWrapAround) {
  Ring ring;
  for (int i = 0; i < rsRingFrames; i++) ring.set(i, (int16_t)(i * 7), (int16_t)-i);
  // Reference: the same input from fresh counters.
  Resampler ref{};
  rs_initRing(&ref, 65000, 48000);
  std::vector<int16_t> expected = pull(&ref, ring, (uint16_t)(65000 + 533));
  // The 32-bit positions about to wrap, and the 16-bit ring count wrapping in this call.
  Resampler rs{};
  rs_initRing(&rs, 65000, 48000);
  rs.read = 0xFFFFFFF0u;
  rs.write = rs.read + 5;
  std::vector<int16_t> got = pull(&rs, ring, (uint16_t)(65000 + 533));
  EXPECT_EQ(got, expected);
  EXPECT_LT(rs.read, 0x1000u);  // wrapped past zero
}

TEST(Resampler, ReadsTheConsolesRing) {
  Vexa* v = vexa_init();
  Dsp* dsp = v->apu->dsp;
  dsp->sampleOffset = 300;
  Resampler a{}, b{};
  rs_init(&a, v, 48000);
  rs_initRing(&b, 300, 48000);
  EXPECT_EQ(a.lastOffset, 300);
  for (int i = 0; i < 2048; i++) dsp->sampleBuffer[i] = (int16_t)(i * 13);
  dsp->sampleOffset = 833;
  int16_t outA[4096 * 2], outB[4096 * 2];
  int na = rs_pull(&a, v, 1.0, outA, 4096);
  int nb = rs_pullRing(&b, dsp->sampleBuffer, 833, 1.0, outB, 4096);
  ASSERT_EQ(na, nb);
  EXPECT_GT(na, 0);
  EXPECT_EQ(memcmp(outA, outB, (size_t)na * 4), 0);
  vexa_free(v);
}

}  // namespace
