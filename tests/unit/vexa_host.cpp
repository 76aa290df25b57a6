// The console's host interface: pixel format, the output frame's rows, and samples.
#include <gtest/gtest.h>

#include <vector>

#include "apu.h"
#include "dsp.h"
#include "ppu.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {
// 2048 bytes hold 512 pixels of four bytes, the row width kFrameBytes is also built from.
constexpr int kRowBytes = 2048;
constexpr int kFrameBytes = 512 * 480 * 4;

// Marks every pixel-buffer row with its own number (rows 0-238 even field, 239-477 odd).
void markRows(Ppu* ppu) {
  for (int row = 0; row < 478; row++) {
    // Marks run from 1 to 251, so 0 stays free to mean a black row. Rows 251 apart share a mark,
    // but line y and line y + 239 differ, which keeps the two fields apart.
    for (int i = 0; i < kRowBytes; i++)
      ppu->pixelBuffer[row * kRowBytes + i] = static_cast<uint8_t>(row % 251 + 1);
  }
}

// The buffer row shown in output row r (0 for a black row, -1 for a mixed row).
int sourceOf(const std::vector<uint8_t>& out, int r) {
  uint8_t first = out[r * kRowBytes];
  for (int i = 0; i < kRowBytes; i++)
    if (out[r * kRowBytes + i] != first) return -1;
  return first;
}
}  // namespace

TEST(VexaHost, PixelFormatIsZeroOrOne) {
  Vexa* vexa = tc_newConsole();
  const struct {
    int requested;
    uint8_t format;
  } cases[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}, {255, 1}};
  // Passing 2, -1 or 255 shows that the setter reduces a nonzero request to 1 and does not simply
  // keep its low byte.
  for (const auto& c : cases) {
    vexa_setPixelFormat(vexa, c.requested);
    EXPECT_EQ(vexa->ppu->pixelOutputFormat, c.format) << c.requested;
  }
  vexa_free(vexa);
}

TEST(VexaHost, OutputRowsDoubleEachLine) {
  struct Case {
    bool overscan;
    bool interlace;
    bool evenFrame;
  };
  const Case cases[] = {{false, false, true},
                        {false, false, false},
                        {true, false, true},
                        {false, true, true}};
  for (const Case& c : cases) {
    Vexa* vexa = tc_newConsole();
    Ppu* ppu = vexa->ppu;
    markRows(ppu);
    ppu->frameOverscan = c.overscan;
    ppu->frameInterlace = c.interlace;
    ppu->evenFrame = c.evenFrame;
    // The 0xEE fill is not 0, so a black row passes only if vexa_setPixels really wrote it.
    std::vector<uint8_t> out(kFrameBytes, 0xEE);
    vexa_setPixels(vexa, out.data());
    int lines = c.overscan ? 239 : 224;
    // The picture is centred in 480 rows: 16 + 2 * 224 = 464 leaves 16 black rows below, while 2 +
    // 2 * 239 = 480 leaves none.
    int first = c.overscan ? 2 : 16;
    for (int r = 0; r < first; r++) EXPECT_EQ(sourceOf(out, r), 0) << "black row " << r;
    for (int r = first + 2 * lines; r < 480; r++)
      EXPECT_EQ(sourceOf(out, r), 0) << "black row " << r;
    for (int y = 0; y < lines; y++) {
      int upper = c.interlace ? y : (c.evenFrame ? y : y + 239);
      int lower = c.interlace ? y + 239 : upper;
      EXPECT_EQ(sourceOf(out, first + 2 * y), upper % 251 + 1) << "line " << y;
      EXPECT_EQ(sourceOf(out, first + 2 * y + 1), lower % 251 + 1) << "line " << y;
    }
    vexa_free(vexa);
  }
}

TEST(VexaHost, SamplesComeFromTheSoundRing) {
  Vexa* vexa = tc_newConsole();
  tc_runFrames(vexa, 3);
  Dsp* dsp = vexa->apu->dsp;
  for (int i = 0; i < 2048; i++) dsp->sampleBuffer[i] = static_cast<int16_t>(i * 7 - 3000);
  // The different fills keep the comparison from passing when neither call writes anything.
  std::vector<int16_t> viaHost(1600, 0x1111);
  std::vector<int16_t> direct(1600, 0x2222);
  vexa_setSamples(vexa, viaHost.data(), 800);
  dsp_getSamples(dsp, direct.data(), 800);
  EXPECT_EQ(viaHost, direct);
  vexa_free(vexa);
}
