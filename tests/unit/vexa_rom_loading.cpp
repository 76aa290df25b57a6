// ROM loading: header parsing and scoring, candidate choice with ties, the copier
// header, padding by mirroring, battery RAM from the header, and arbitrary input (this
// program also runs under the address and undefined-behaviour sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cart.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

// The defaults describe a header that reaches 47, the highest score in ScoreTable, so a test
// changes just the field it is about. The complement and checksum are a matching pair, because
// 0xFFFF ^ 0x0000 is 0xFFFF; changing one without the other costs 14 points.
struct HeaderSpec {
  uint8_t map = 0x20;    // speed 2, LoROM
  uint8_t chips = 0x00;  // coprocessor and chips
  uint8_t romByte = 0x0C;
  uint8_t ramByte = 0x00;
  uint8_t region = 0x01;
  uint8_t maker = 0x00;
  uint16_t complement = 0xFFFF;
  uint16_t checksum = 0x0000;
  uint16_t resetVector = 0x8000;
  int opcode = 0x78;  // stored at the first instruction when >= 0
};

// Writes a header at location L of the image (and the first instruction it points at).
void putHeader(std::vector<uint8_t>& img, uint32_t L, const HeaderSpec& h,
               const char* title = "HEADER TEST") {
  // The title field is 21 bytes wide: it is filled with blanks first, and a longer title is cut so
  // that it cannot run into the map byte at L + 21.
  for (int i = 0; i < 21; i++) img[L + i] = ' ';
  for (int i = 0; title[i] && i < 21; i++) img[L + i] = static_cast<uint8_t>(title[i]);
  img[L + 21] = h.map;
  img[L + 22] = h.chips;
  img[L + 23] = h.romByte;
  img[L + 24] = h.ramByte;
  img[L + 25] = h.region;
  img[L + 26] = h.maker;
  img[L + 27] = 0;
  img[L + 28] = h.complement & 0xFF;
  img[L + 29] = h.complement >> 8;
  img[L + 30] = h.checksum & 0xFF;
  img[L + 31] = h.checksum >> 8;
  img[L + 60] = h.resetVector & 0xFF;
  img[L + 61] = h.resetVector >> 8;
  // L - 0x7FC0 is the start of the 32 KiB that end with this header, and the vector's low 15 bits
  // are the offset inside them. For L = 0x81C0 and vector 0x8123 that gives 0x200 + 0x123 = 0x323.
  // The size check below skips the write when the result falls outside the image.
  uint32_t op = L - 0x7FC0 + (h.resetVector & 0x7FFF);
  if (h.opcode >= 0 && op < img.size()) img[op] = static_cast<uint8_t>(h.opcode);
}

// Scores one candidate location directly through readHeader, so header tests need no console and
// do not depend on which candidate the loader would pick. The image must reach at least to L + 63,
// the end of the header and its vectors.
int scoreOf(const std::vector<uint8_t>& img, uint32_t L) {
  CartHeader header{};
  readHeader(img.data(), static_cast<int>(img.size()), static_cast<int>(L), &header);
  return header.score;
}

// Loads the image into a fresh console; returns what vexa_loadRom printed.
std::string load(Vexa* vexa, const std::vector<uint8_t>& img, bool* ok = nullptr) {
  // Capturing starts before the load and ends after it, so the returned text holds just this
  // call's messages and the tests can compare it exactly.
  testing::internal::CaptureStdout();
  bool result = vexa_loadRom(vexa, img.data(), static_cast<int>(img.size()));
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  if (ok) *ok = result;
  return out;
}

// The standard fixes the output of mt19937 for a given seed, so the same size and seed give the
// same bytes in each run and a failure can be repeated.
std::vector<uint8_t> randomImage(uint32_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> img(size);
  for (uint8_t& b : img) b = static_cast<uint8_t>(rng());
  return img;
}

// v & (v - 1) clears the lowest set bit, which leaves 0 for a power of two. Zero would pass that
// test as well, so it is excluded first.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// Each row after the first changes one property of the best header, so the distance from 47 is the
// price of that property: a map type outside the accepted ones costs 7, a checksum mismatch 14, a
// reset vector below $8000 28. Neighbouring values such as region $14 and $15 pin down where a
// limit lies. A change to the scoring in readHeader has to be carried over into this table.
TEST(RomHeader, ScoreTable) {
  struct Case {
    const char* name;
    HeaderSpec spec;
    int score;
  };
  // Returns a fresh default header with one change applied, so no row of the table can influence
  // another.
  auto with = [](auto change) {
    HeaderSpec h;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"best", HeaderSpec{}, 47},
      {"speed 3", with([](HeaderSpec& h) { h.map = 0x30; }), 47},
      {"speed 1", with([](HeaderSpec& h) { h.map = 0x10; }), 38},
      {"map type 5", with([](HeaderSpec& h) { h.map = 0x25; }), 47},
      {"map type 4", with([](HeaderSpec& h) { h.map = 0x24; }), 40},
      {"coprocessor 6", with([](HeaderSpec& h) { h.chips = 0x60; }), 40},
      {"coprocessor 13", with([](HeaderSpec& h) { h.chips = 0xD0; }), 40},
      {"coprocessor 14", with([](HeaderSpec& h) { h.chips = 0xE0; }), 47},
      {"chips 6", with([](HeaderSpec& h) { h.chips = 0x06; }), 47},
      {"chips 7", with([](HeaderSpec& h) { h.chips = 0x07; }), 40},
      {"chips 9", with([](HeaderSpec& h) { h.chips = 0x09; }), 47},
      {"chips 10", with([](HeaderSpec& h) { h.chips = 0x0A; }), 47},
      {"chips 11", with([](HeaderSpec& h) { h.chips = 0x0B; }), 40},
      {"region $14", with([](HeaderSpec& h) { h.region = 0x14; }), 47},
      {"region $15", with([](HeaderSpec& h) { h.region = 0x15; }), 40},
      {"checksum mismatch", with([](HeaderSpec& h) { h.complement = 0xFFFE; }), 33},
      {"checksum pair 1234/EDCB",
       with([](HeaderSpec& h) { h.checksum = 0x1234, h.complement = 0xEDCB; }), 47},
      {"opcode CLC", with([](HeaderSpec& h) { h.opcode = 0x18; }), 47},
      {"opcode JMP", with([](HeaderSpec& h) { h.opcode = 0x4C; }), 44},
      {"opcode JML", with([](HeaderSpec& h) { h.opcode = 0x5C; }), 44},
      {"opcode STZ", with([](HeaderSpec& h) { h.opcode = 0x9C; }), 44},
      {"opcode BRK", with([](HeaderSpec& h) { h.opcode = 0x00; }), 35},
      {"opcode $FF", with([](HeaderSpec& h) { h.opcode = 0xFF; }), 35},
      {"opcode STP", with([](HeaderSpec& h) { h.opcode = 0xDB; }), 35},
      {"opcode NOP", with([](HeaderSpec& h) { h.opcode = 0xEA; }), 41},
      {"reset vector below $8000", with([](HeaderSpec& h) { h.resetVector = 0x1000; }), 19},
  };
  for (const Case& c : cases) {
    // 32 KiB is just enough for a header at 0x7FC0, whose reset vector sits at 0x7FFC and 0x7FFD.
    // The zero fill means that an opcode fetched from a wrong place would usually read as BRK and
    // lower the score.
    std::vector<uint8_t> img(0x8000, 0);
    putHeader(img, 0x7FC0, c.spec);
    EXPECT_EQ(scoreOf(img, 0x7FC0), c.score) << c.name;
  }
}

TEST(RomHeader, FirstInstructionIsFoundRelativeToTheCandidate) {
  // The reset vector's offset within the bank, counted from the candidate's bank start
  // (location - $7FC0), also behind a copier header and at the very end of the image.
  const struct {
    uint32_t L;
    uint32_t size;
    uint16_t vector;
    uint32_t at;
  } cases[] = {
      {0x7FC0, 0x8000, 0x8123, 0x0123},       {0x81C0, 0x8200, 0x8123, 0x0323},
      {0xFFC0, 0x10000, 0xC000, 0xC000},      {0x101C0, 0x10200, 0xFFFF, 0x101FF},
      {0x4101C0, 0x410200, 0xFFFF, 0x4101FF},
  };
  for (const auto& c : cases) {
    // The fill byte 0xEA would give 41, so seeing 47 for 0x78 and 35 for 0x00 proves that the
    // score used exactly the byte at c.at.
    for (uint8_t opcode : {0x78, 0x00}) {
      std::vector<uint8_t> img(c.size, 0xEA);
      HeaderSpec h;
      h.resetVector = c.vector;
      // A negative opcode stops putHeader from storing an instruction. The position then comes
      // from the table alone and not from the helper's own address formula.
      h.opcode = -1;
      putHeader(img, c.L, h);
      img[c.at] = opcode;
      EXPECT_EQ(scoreOf(img, c.L), opcode == 0x78 ? 47 : 35) << std::hex << c.L;
    }
  }
}

TEST(RomHeader, ParsedFields) {
  std::vector<uint8_t> img(0x10000, 0);
  HeaderSpec h;
  // The map byte carries two fields: the high digit 3 is the speed and the low digit 1 the type.
  // The chips byte 0x25 splits the same way into coprocessor 2 and chips 5.
  h.map = 0x31;
  h.chips = 0x25;
  h.romByte = 0x0C;
  h.ramByte = 0x1F;  // 1024 << 31 does not fit in 32 bits
  h.region = 0x11;
  putHeader(img, 0xFFC0, h, "Name\x01\x7F~");
  CartHeader header{};
  readHeader(img.data(), static_cast<int>(img.size()), 0xFFC0, &header);
  // The bytes 0x01 and 0x7F are not printable and become dots, while '~' (0x7E) is the last
  // character kept. The name stays 21 characters long, with its trailing blanks.
  EXPECT_STREQ(header.name, "Name..~              ");
  EXPECT_EQ(header.headerVersion, 1);
  EXPECT_EQ(header.speed, 3);
  EXPECT_EQ(header.type, 1);
  EXPECT_EQ(header.coprocessor, 2);
  EXPECT_EQ(header.chips, 5);
  // Sizes are stored as a shift of 1024, so the byte 0x0C stands for 1024 << 12 = 0x400000 bytes.
  EXPECT_EQ(header.romSize, 0x400000u);
  EXPECT_EQ(header.ramSize, 0u);
  EXPECT_TRUE(header.pal);
  EXPECT_EQ(header.cartType, 2);

  // Version 2: the title's last byte is 0; version 3: maker $33 with the extended fields.
  img[0xFFC0 + 20] = 0;
  img[0xFFC0 - 1] = 0x77;
  CartHeader v2{};
  readHeader(img.data(), static_cast<int>(img.size()), 0xFFC0, &v2);
  EXPECT_EQ(v2.headerVersion, 2);
  EXPECT_EQ(v2.exCoprocessor, 0x77);
  EXPECT_EQ(v2.gameCode[0], 0);  // version 3 only
  // The title still ends in 0 from the version 2 step, so this also shows that maker $33 takes
  // precedence over it.
  img[0xFFC0 + 26] = 0x33;
  // These 16 bytes lie directly before the header: maker code, game code, six unused here, then
  // the flash size, RAM size, special version and extra coprocessor. The sizes are shifts again,
  // 1024 << 3 = 8192 and 1024 << 4 = 16384.
  const uint8_t ext[16] = {'0', '1', 'A', 'B', 'C', 'D', 0, 0, 0, 0, 0, 0, 3, 4, 9, 0x77};
  for (int i = 0; i < 16; i++) img[0xFFC0 - 16 + i] = ext[i];
  CartHeader v3{};
  readHeader(img.data(), static_cast<int>(img.size()), 0xFFC0, &v3);
  EXPECT_EQ(v3.headerVersion, 3);
  EXPECT_STREQ(v3.makerCode, "01");
  EXPECT_STREQ(v3.gameCode, "ABCD");
  EXPECT_EQ(v3.flashSize, 8192u);
  EXPECT_EQ(v3.exRamSize, 16384u);
  EXPECT_EQ(v3.specialVersion, 9);

  // Region decides the timing: 2-12 and $11 are 50 Hz.
  const struct {
    uint8_t region;
    bool pal;
  } regions[] = {{0x00, false}, {0x01, false}, {0x02, true}, {0x0C, true},
                 {0x0D, false}, {0x11, true},  {0x12, false}};
  for (const auto& r : regions) {
    img[0xFFC0 + 25] = r.region;
    CartHeader c{};
    readHeader(img.data(), static_cast<int>(img.size()), 0xFFC0, &c);
    EXPECT_EQ(c.pal, r.pal) << int(r.region);
  }
}

TEST(RomHeader, CartTypeByLocation) {
  // The image is all zeros, so the map byte is the same at each location and the type can come
  // from the location alone. 0x410200 is the smallest size that holds the last header, since
  // 0x4101C0 + 0x40 = 0x410200.
  std::vector<uint8_t> img(0x410200, 0);
  const struct {
    uint32_t L;
    uint8_t type;
  } cases[] = {{0x7FC0, 1}, {0x81C0, 1}, {0xFFC0, 2}, {0x101C0, 2}, {0x40FFC0, 3}, {0x4101C0, 3}};
  for (const auto& c : cases) {
    CartHeader header{};
    readHeader(img.data(), static_cast<int>(img.size()), static_cast<int>(c.L), &header);
    EXPECT_EQ(header.cartType, c.type) << std::hex << c.L;
  }
}

TEST(RomLoad, TooShortImagesAreRefused) {
  Vexa* vexa = vexa_init();
  for (int size : {0, 1, 3, 512, 0x7FC0, 0x7FFF}) {
    // The vector keeps at least one byte so that size 0 is tested with a real pointer; null
    // pointers have their own checks further down.
    std::vector<uint8_t> img(size > 0 ? size : 1, 0x78);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(vexa_loadRom(vexa, img.data(), size)) << size;
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to load rom: rom to small (" + std::to_string(size) + " bytes)\n");
    EXPECT_EQ(vexa->cart->type, 0);  // nothing changed
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(vexa_loadRom(vexa, nullptr, 0));
  EXPECT_FALSE(vexa_loadRom(vexa, nullptr, 0x10000));
  uint8_t byte = 0;
  EXPECT_FALSE(vexa_loadRom(vexa, &byte, -5));
  testing::internal::GetCapturedStdout();

  // A refused image leaves a loaded cartridge in place.
  std::vector<uint8_t> good = tc_makeRom();
  // From here on the console holds a valid 32 KiB cartridge, so the type and size checked after
  // the refused load must still be those of this image.
  load(vexa, good);
  std::vector<uint8_t> tiny(100, 0);
  bool ok = true;
  load(vexa, tiny, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(vexa->cart->type, 1);
  EXPECT_EQ(vexa->cart->romSize, 0x8000u);
  vexa_free(vexa);
}

TEST(RomLoad, SmallestImageLoadsAsLoRom) {
  Vexa* vexa = vexa_init();
  std::vector<uint8_t> img = tc_makeRom(0x8000);
  bool ok = false;
  std::string out = load(vexa, img, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, "Loaded LoROM rom (NTSC)\n\"TEST IMAGE           \"\n32K banks: 1, ramsize: 0\n");
  EXPECT_EQ(vexa->cart->type, 1);
  EXPECT_EQ(vexa->cart->romSize, 0x8000u);
  EXPECT_FALSE(vexa->palTiming);
  EXPECT_TRUE(vexa->cpu != nullptr);
  vexa_free(vexa);
}

TEST(RomLoad, HiRomHeaderWinsOverLowerScoringCode) {
  for (bool copier : {false, true}) {
    std::vector<uint8_t> img(0x400000, 0xEA);
    HeaderSpec hi;
    hi.map = 0x21;
    putHeader(img, 0xFFC0, hi, "HIROM GAME");
    HeaderSpec lo;
    // The mismatch with checksum 0 drops this candidate to 33 against 47 for the HiROM one, so the
    // choice is made by score and not by a tie.
    lo.complement = 0x1234;  // $7FC0 area: a poorer candidate
    putHeader(img, 0x7FC0, lo);
    // Inserting 512 bytes moves the headers from 0xFFC0 and 0x7FC0 to 0x101C0 and 0x81C0, the
    // places where the loader must look for them behind a copier header.
    if (copier) img.insert(img.begin(), 512, 0x00);
    Vexa* vexa = vexa_init();
    std::string out = load(vexa, img);
    EXPECT_EQ(out,
              "Loaded HiROM rom (NTSC)\n\"HIROM GAME           \"\n64K banks: 64, ramsize: 0\n")
        << copier;
    EXPECT_EQ(vexa->cart->type, 2);
    EXPECT_EQ(vexa->cart->romSize, 0x400000u);
    // The copier header is dropped: ROM offset 0 is the byte after it.
    size_t skip = copier ? 512 : 0;
    EXPECT_EQ(std::vector<uint8_t>(vexa->cart->rom, vexa->cart->rom + 0x400000),
              std::vector<uint8_t>(img.begin() + skip, img.begin() + skip + 0x400000));
    vexa_free(vexa);
  }
}

// Builds an image from the listed headers on a zero background and checks which candidate the
// loader settles on, seen through the cartridge type and the ROM size. The weak header scores 33
// because its complement does not match its checksum, so it loses to a full 47 wherever it stands.
TEST(RomLoad, CandidateChoice) {
  struct Case {
    const char* name;
    uint32_t size;
    std::vector<std::pair<uint32_t, HeaderSpec>> headers;
    uint8_t type;
    bool copier;
  };
  HeaderSpec best;
  HeaderSpec hi;
  hi.map = 0x21;
  HeaderSpec weak;
  weak.complement = 0;
  const Case cases[] = {
      {"tie between $7FC0 and $FFC0 takes $FFC0",
       0x20000,
       {{0x7FC0, best}, {0xFFC0, hi}},
       2,
       false},
      {"LoROM beats weaker HiROM", 0x20000, {{0x7FC0, best}, {0xFFC0, weak}}, 1, false},
      {"copier LoROM", 0x8200, {{0x81C0, best}}, 1, true},
      {"ExHiROM at $40FFC0", 0x410000, {{0x40FFC0, hi}, {0xFFC0, weak}}, 3, false},
      {"ExHiROM behind a copier header", 0x410200, {{0x4101C0, hi}}, 3, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img(c.size, 0);
    for (const auto& [L, spec] : c.headers) putHeader(img, L, spec);
    Vexa* vexa = vexa_init();
    load(vexa, img);
    EXPECT_EQ(vexa->cart->type, c.type) << c.name;
    // The loader rounds up to a power of two after dropping the copier header. An image of
    // 0x410200 bytes with one leaves 0x410000, which becomes 0x800000, while 0x8200 leaves exactly
    // 0x8000.
    uint32_t expectSize = 0x8000;
    while (expectSize < c.size - (c.copier ? 512 : 0)) expectSize <<= 1;
    EXPECT_EQ(vexa->cart->romSize, expectSize) << c.name;
    EXPECT_EQ(vexa->cart->rom[0x100], img[0x100 + (c.copier ? 512 : 0)]) << c.name;
    vexa_free(vexa);
  }
}

TEST(RomLoad, NoPositiveScoreFallsBackToCandidate0) {
  std::vector<uint8_t> img(0x20000, 0xFF);  // every candidate scores below 0
  EXPECT_LT(scoreOf(img, 0x7FC0), 0);
  EXPECT_LT(scoreOf(img, 0xFFC0), 0);
  Vexa* vexa = vexa_init();
  std::string out = load(vexa, img);
  EXPECT_EQ(vexa->cart->type, 1);
  // The fallback is the LoROM candidate, so the 0x20000 bytes are reported as four banks of 32
  // KiB.
  EXPECT_NE(out.find("32K banks: 4"), std::string::npos) << out;
  vexa_free(vexa);
}

// The size grows by repeating its smallest power-of-two part until the whole is a power of two. 3
// MiB needs one step; 2.5 MiB needs two, first to 3 MiB and then to 4 MiB. Random contents make a
// copy from a wrong offset visible.
TEST(RomLoad, PaddingMirrorsTheTail) {
  const uint32_t MiB = 0x100000;
  {
    std::vector<uint8_t> img = randomImage(3 * MiB, 1);
    Vexa* vexa = vexa_init();
    load(vexa, img);
    ASSERT_EQ(vexa->cart->romSize, 4 * MiB);
    const uint8_t* rom = vexa->cart->rom;
    EXPECT_EQ(memcmp(rom, img.data(), 3 * MiB), 0);
    EXPECT_EQ(memcmp(rom + 3 * MiB, img.data() + 2 * MiB, MiB), 0);  // third MiB again
    vexa_free(vexa);
  }
  {
    std::vector<uint8_t> img = randomImage(5 * MiB / 2, 2);
    Vexa* vexa = vexa_init();
    load(vexa, img);
    ASSERT_EQ(vexa->cart->romSize, 4 * MiB);
    const uint8_t* rom = vexa->cart->rom;
    EXPECT_EQ(memcmp(rom + 5 * MiB / 2, img.data() + 2 * MiB, MiB / 2), 0);  // last 512 KiB again
    EXPECT_EQ(memcmp(rom + 3 * MiB, rom + 2 * MiB, MiB), 0);                 // then the third MiB
    vexa_free(vexa);
  }
}

TEST(RomLoad, ArbitrarySizesAroundEveryThreshold) {
  // Random content and every size at and next to the header-detection thresholds; each
  // loads (no score decides refusal) into a power-of-two ROM that starts with the image.
  const uint32_t thresholds[] = {0x8000,  0x81FF,   0x8200,   0xFFFF,   0x10000,  0x101FF,
                                 0x10200, 0x40FFFF, 0x410000, 0x4101FF, 0x410200, 0x800000};
  unsigned seed = 10;
  for (uint32_t t : thresholds) {
    for (int delta : {-1, 0, 1}) {
      // Adding a negative delta wraps around in unsigned arithmetic to the intended value, so
      // 0x8000 with -1 gives 0x7FFF. That is the one size the next line skips, because such an
      // image is refused.
      uint32_t size = t + delta;
      if (size < 0x8000) continue;
      std::vector<uint8_t> img = randomImage(size, seed++);
      Vexa* vexa = vexa_init();
      bool ok = false;
      load(vexa, img, &ok);
      ASSERT_TRUE(ok) << std::hex << size;
      const Cart* cart = vexa->cart;
      EXPECT_TRUE(isPowerOfTwo(cart->romSize)) << std::hex << size;
      // The random bytes may let a copier candidate win, in which case 512 bytes are dropped
      // before padding, so the lower bound has to allow for that.
      EXPECT_GE(cart->romSize, size - 512);
      EXPECT_LE(cart->ramSize, cartMaxRamSize);
      EXPECT_TRUE(cart->ramSize == 0 || isPowerOfTwo(cart->ramSize));
      vexa_runFrame(vexa);  // whatever the bytes, the console runs
      vexa_free(vexa);
    }
  }
}

TEST(RomLoad, ImagesOverEightMegabytes) {
  const uint32_t MiB = 0x100000;
  std::vector<uint8_t> img = randomImage(9 * MiB, 42);
  // A good header at 0x7FC0 steers the choice, as random bytes alone could let another candidate
  // win and shift the ROM by a copier header.
  putHeader(img, 0x7FC0, HeaderSpec{});
  Vexa* vexa = vexa_init();
  bool ok = false;
  load(vexa, img, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(vexa->cart->romSize, 16 * MiB);
  // Padding 9 MiB takes three steps: the ninth MiB is repeated up to 10, the two from 8 are
  // repeated up to 12, and the four from 8 up to 16. Offsets 9 and 12 MiB therefore both start
  // with the image's ninth MiB.
  EXPECT_EQ(memcmp(vexa->cart->rom + 9 * MiB, img.data() + 8 * MiB, MiB), 0);
  EXPECT_EQ(memcmp(vexa->cart->rom + 12 * MiB, img.data() + 8 * MiB, MiB), 0);
  // Reads one address in each of the 256 banks and ignores the values; the point is that mapping a
  // ROM this large stays inside its buffer.
  for (uint32_t bank = 0; bank < 256; bank++) vexa_read(vexa, bank << 16 | 0x8000);
  vexa_free(vexa);
}

TEST(RomLoad, BatteryRamFromTheHeader) {
  struct Case {
    uint8_t chips;
    uint8_t ramByte;
    uint32_t ramSize;
  };
  const Case cases[] = {
      {0x00, 0x03, 0},               // ROM only: no RAM whatever the size byte says
      {0x02, 0x03, 0x2000},          // ROM + battery RAM, 8 KiB
      {0x02, 0x00, 0x400},           // 1 KiB
      {0x02, 0x09, 0x80000},         // 512 KiB: all the mapping can address
      {0x02, 0x0A, cartMaxRamSize},  // 1 MiB claimed: capped
      {0x02, 0x14, cartMaxRamSize},  // 1 GiB claimed: capped
      {0x02, 0x15, cartMaxRamSize},  // 2 GiB claimed: capped
      {0x02, 0x16, 0},               // 1024 << 22 is 0 in 32 bits
      {0x02, 0x1F, 0},
      {0x15, 0x05, 0x8000},  // any chips value beyond the ROM counts
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> img = tc_makeRom(0x8000, {}, 1, c.chips, c.ramByte);
    Vexa* vexa = vexa_init();
    std::string out = load(vexa, img);
    EXPECT_EQ(vexa->cart->ramSize, c.ramSize) << std::hex << int(c.chips) << " " << int(c.ramByte);
    EXPECT_NE(out.find("ramsize: " + std::to_string(c.ramSize) + "\n"), std::string::npos) << out;
    // With a null buffer vexa_saveBattery just reports the size a caller has to provide, which
    // must agree with the cartridge and the printed text.
    EXPECT_EQ(vexa_saveBattery(vexa, nullptr), static_cast<int>(c.ramSize));
    // Every RAM bank of the mapping can be written and read without leaving the buffer.
    for (uint32_t bank : {0x70u, 0x7Du, 0xF0u, 0xFFu}) {
      // Offset 0x7FFF lies far beyond a 1 KiB RAM, and some cases have no RAM at all, so the
      // access must be wrapped or ignored. The value read is not checked, as it differs between
      // these cases.
      vexa_write(vexa, bank << 16 | 0x7FFF, 0x5A);
      vexa_read(vexa, bank << 16 | 0x7FFF);
    }
    vexa_free(vexa);
  }
}

TEST(RomLoad, RegionSelectsTheTiming) {
  const struct {
    uint8_t region;
    bool pal;
    const char* label;
  } cases[] = {{0x00, false, "NTSC"},
               {0x01, false, "NTSC"},
               {0x02, true, "PAL"},
               {0x11, true, "PAL"}};
  for (const auto& c : cases) {
    Vexa* vexa = vexa_init();
    std::string out = load(vexa, tc_makeRom(0x8000, {}, c.region));
    EXPECT_EQ(vexa->palTiming, c.pal) << int(c.region);
    EXPECT_NE(out.find(std::string("(") + c.label + ")"), std::string::npos) << out;
    vexa_free(vexa);
  }
}

TEST(RomLoad, LoadingHardResetsTheConsole) {
  Vexa* vexa = vexa_init();
  load(vexa, tc_makeRom());
  tc_runFrames(vexa, 3);
  // The mark in RAM and the frames already run give the second load something to clear; on a fresh
  // console the zero checks below would prove nothing.
  vexa->ram[0x100] = 0x99;
  load(vexa, tc_makeRom(0x10000));
  EXPECT_EQ(vexa->ram[0x100], 0);
  EXPECT_EQ(vexa->frames, 0u);
  EXPECT_EQ(vexa->cart->romSize, 0x10000u);
  vexa_free(vexa);
}
