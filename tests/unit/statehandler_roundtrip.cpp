/*
 * Checks a serializer whose sh_handle* calls work in both directions: a handler made with true
 * appends values to a growing buffer, one made with false fills the same kind of pointers from
 * given bytes. Pointer lists end with nullptr, while the array calls take a count. The stream
 * holds bare values without tags, so a load must repeat the calls of the save in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "statehandler.h"

TEST(StateHandler, GrowthDoublesOnlyWhenFull) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  uint8_t b = 7;
  // 1024 one-byte writes fill the buffer exactly; growth waits for the write that no longer fits.
  for (int i = 0; i < 1024; i++) sh_handleBytes(sh, &b, nullptr);
  EXPECT_EQ(sh->allocSize, 1024);
  sh_handleBytes(sh, &b, nullptr);
  EXPECT_EQ(sh->allocSize, 2048);
  EXPECT_EQ(sh->offset, 1025);
  sh_free(sh);
}

TEST(StateHandler, ShortInputReadsAsZeroHighBytes) {
  const uint8_t bytes[] = {0x34, 0x12, 0x56};
  StateHandler* sh = sh_init(false, bytes, 3);
  // Preset to all ones, so that a zero can only come from the load.
  uint16_t a = 0xffff, b = 0xffff;
  uint32_t c = 0xffffffff;
  // a takes 34 12; b gets 56 and a zero for the missing high byte; c starts past the end and reads
  // 0.
  sh_handleWords(sh, &a, &b, nullptr);
  sh_handleInts(sh, &c, nullptr);
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, 0x0056);
  EXPECT_EQ(c, 0u);
  sh_free(sh);
}

TEST(StateHandler, BoolsSaveAsOneAndLoadNonzeroAsTrue) {
  const uint8_t two = 2;
  StateHandler* ld = sh_init(false, &two, 1);
  bool v = false;
  sh_handleBools(ld, &v, nullptr);
  EXPECT_TRUE(v);
  sh_free(ld);
  StateHandler* sv = sh_init(true, nullptr, 0);
  // v is still true from the byte 2 loaded above, yet it is saved as 1.
  sh_handleBools(sv, &v, nullptr);
  EXPECT_EQ(sv->data[0], 1);
  sh_free(sv);
}

TEST(StateHandler, EveryFieldKindRoundTripsLittleEndian) {
  uint8_t u8 = 0xab;
  int8_t s8 = -3;
  uint16_t u16 = 0xbeef;
  int16_t s16 = -1234;
  uint32_t u32 = 0xdeadbeef;
  int32_t s32 = -99999;
  uint64_t u64 = 0x0123456789abcdefULL;
  float f = 1.5f;
  double d = -0.047737904822524324;
  uint16_t words[3] = {1, 0x203, 0xffff};
  uint8_t arr[4] = {9, 8, 7, 6};
  StateHandler* sv = sh_init(true, nullptr, 0);
  sh_handleBytes(sv, &u8, nullptr);
  sh_handleBytesS(sv, &s8, nullptr);
  sh_handleWords(sv, &u16, nullptr);
  sh_handleWordsS(sv, &s16, nullptr);
  sh_handleInts(sv, &u32, nullptr);
  sh_handleIntsS(sv, &s32, nullptr);
  sh_handleLongLongs(sv, &u64, nullptr);
  sh_handleFloats(sv, &f, nullptr);
  sh_handleDoubles(sv, &d, nullptr);
  sh_handleWordArray(sv, words, 3);
  sh_handleByteArray(sv, arr, 4);
  // 44 bytes, the sum of the field sizes: no padding between fields.
  ASSERT_EQ(sv->offset, 1 + 1 + 2 + 2 + 4 + 4 + 8 + 4 + 8 + 6 + 4);
  // u8 and s8 take offsets 0 and 1, so u16 starts at 2.
  EXPECT_EQ(sv->data[2], 0xef);  // low byte first
  EXPECT_EQ(sv->data[3], 0xbe);

  // sv is freed after ld, so the source bytes outlive the reader.
  StateHandler* ld = sh_init(false, sv->data, sv->offset);
  uint8_t u8b;
  int8_t s8b;
  uint16_t u16b;
  int16_t s16b;
  uint32_t u32b;
  int32_t s32b;
  uint64_t u64b;
  float fb;
  double db;
  uint16_t wb[3];
  uint8_t ab[4];
  sh_handleBytes(ld, &u8b, nullptr);
  sh_handleBytesS(ld, &s8b, nullptr);
  sh_handleWords(ld, &u16b, nullptr);
  sh_handleWordsS(ld, &s16b, nullptr);
  sh_handleInts(ld, &u32b, nullptr);
  sh_handleIntsS(ld, &s32b, nullptr);
  sh_handleLongLongs(ld, &u64b, nullptr);
  sh_handleFloats(ld, &fb, nullptr);
  sh_handleDoubles(ld, &db, nullptr);
  sh_handleWordArray(ld, wb, 3);
  sh_handleByteArray(ld, ab, 4);
  EXPECT_EQ(u8b, u8);
  EXPECT_EQ(s8b, s8);
  EXPECT_EQ(u16b, u16);
  EXPECT_EQ(s16b, s16);
  EXPECT_EQ(u32b, u32);
  EXPECT_EQ(s32b, s32);
  EXPECT_EQ(u64b, u64);
  EXPECT_EQ(fb, f);
  EXPECT_EQ(db, d);
  EXPECT_EQ(memcmp(wb, words, sizeof words), 0);
  EXPECT_EQ(memcmp(ab, arr, sizeof arr), 0);
  EXPECT_EQ(ld->offset, sv->offset);
  sh_free(ld);
  sh_free(sv);
}

TEST(StateHandler, PlaceIntPatchesOrAppends) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  uint8_t z = 0xcc;
  for (int i = 0; i < 100; i++) sh_handleBytes(sh, &z, nullptr);
  // Bytes 8 to 11 already exist, so they are overwritten and the offset stays at 100.
  sh_placeInt(sh, 8, 0x11223344);
  EXPECT_EQ(sh->offset, 100);
  EXPECT_EQ(sh->data[8], 0x44);
  EXPECT_EQ(sh->data[11], 0x11);
  EXPECT_EQ(sh->data[12], 0xcc);
  sh_free(sh);

  sh = sh_init(true, nullptr, 0);
  for (int i = 0; i < 4; i++) sh_handleBytes(sh, &z, nullptr);
  // Only 4 bytes exist: 4 to 7 become zeros, the value takes 8 to 11, and the offset moves to 12.
  sh_placeInt(sh, 8, 0xa1b2c3d4);
  EXPECT_EQ(sh->offset, 12);
  EXPECT_EQ(sh->data[4], 0);
  EXPECT_EQ(sh->data[7], 0);
  EXPECT_EQ(sh->data[8], 0xd4);
  sh_free(sh);
}
