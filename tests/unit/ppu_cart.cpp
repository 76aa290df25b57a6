// The ppu_pattern test cartridge draws a fixed picture through the picture unit's ports;
// chosen pixels of the frame it produces are checked against that picture.
#include <gtest/gtest.h>

#include <vector>

#include "testcart.h"

namespace {

struct Rgb8 {
  int r, g, b;
  bool operator==(const Rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream& operator<<(std::ostream& os, const Rgb8& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

const Rgb8 kBlack = {0, 0, 0}, kRed = {255, 0, 0}, kBlue = {0, 0, 255}, kGreen = {0, 255, 0};
const Rgb8 kYellow = {255, 255, 0}, kCyan = {0, 255, 255};

// Pixel format 1: byte 0 unused, then blue, green, red.
Rgb8 pixel(const std::vector<uint8_t>& frame, int row, int px) {
  const uint8_t* p = frame.data() + row * 2048 + px * 4;
  return {p[3], p[2], p[1]};
}

// The main-screen pixel of dot x of console line y (no overscan: rows 2y + 14, 2y + 15).
Rgb8 dot(const std::vector<uint8_t>& frame, int y, int x) {
  Rgb8 upper = pixel(frame, 2 * y + 14, 2 * x + 1);
  EXPECT_EQ(upper, pixel(frame, 2 * y + 15, 2 * x + 1)) << "line " << y << " dot " << x;
  EXPECT_EQ(upper, pixel(frame, 2 * y + 14, 2 * x)) << "line " << y << " dot " << x;
  return upper;
}

}  // namespace

TEST(PpuCart, PatternFrame) {
  Vexa* vexa = tc_loadCart("ppu_pattern");
  ASSERT_NE(vexa, nullptr) << tc_cartPath("ppu_pattern");
  tc_runFrames(vexa, 3);
  ASSERT_TRUE(tc_done(vexa));
  std::vector<uint8_t> frame(512 * 480 * 4, 0xEE);
  vexa_setPixels(vexa, frame.data());

  struct Case {
    int line, x;
    Rgb8 color;
  } cases[] = {
      {1, 0, kRed},                         // map (4, 1): tile column 0, row 0
      {1, 3, kRed},      {1, 4, kBlue},     // map X 8: column 1
      {8, 4, kRed},                         // map row 1
      {9, 0, kBlue},     {224, 0, kRed},    // map Y 224: row 28, column 0
      {50, 100, kBlue},                     // map (104, 50): column 13, row 6
      {51, 100, kGreen},                    // the sprite, lines 51-58, dots 100-107
      {58, 107, kGreen}, {58, 108, kBlue},  // map (112, 58): column 14, row 7
      {59, 100, kRed},                      // map row 7
      {1, 199, kBlue},                      // column 25 outside the window
      {1, 200, kCyan},                      // inside: blue + green
      {1, 211, kYellow},                    // map X 215: column 26, red + green
      {1, 219, kCyan},                      // map X 223: column 27
      {1, 220, kRed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dot(frame, c.line, c.x), c.color) << "line " << c.line << " dot " << c.x;
  }
  // Rows outside the 224 lines are black; the fourth byte of every pixel stays 0.
  for (int row : {0, 15, 464, 479}) {
    for (int px = 0; px < 512; px++) ASSERT_EQ(pixel(frame, row, px), kBlack) << row;
  }
  for (size_t i = 0; i < frame.size(); i += 4) ASSERT_EQ(frame[i], 0) << i;
  vexa_free(vexa);
}
