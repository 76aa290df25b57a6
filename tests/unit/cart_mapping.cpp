// Cartridge mapping (LoROM, HiROM, ExHiROM), battery RAM and the identity record.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cart.h"
#include "statehandler.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

// Tells checkReads where the expected byte comes from: the test's ROM copy, the cartridge RAM, or
// the open-bus value just set. Open rows ignore the index, and the tables write 0 there.
enum Kind { Rom, Ram, Open };

struct MapCase {
  uint8_t bank;
  uint16_t adr;
  Kind kind;
  uint32_t index;  // ROM or RAM index
};

// The C++ standard fixes the output of mt19937, so one seed yields the same bytes in each run and
// a failure can be repeated. The cast keeps the low eight bits of each 32-bit result.
std::vector<uint8_t> randomBytes(uint32_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

class CartFixture : public ::testing::Test {
 protected:
  // The cartridge under test is made here and owned by the fixture, so TearDown frees it
  // separately, before the console it was given.
  void SetUp() override {
    vexa = tc_newConsole();
    cart = cart_init(vexa);
  }
  void TearDown() override {
    cart_free(cart);
    vexa_free(vexa);
  }
  // A test may call this repeatedly; each load replaces the last. RAM is filled after cart_load
  // because loading clears it. With ramSize 0 the loop does nothing, which matters because
  // cart->ram is then null.
  void load(uint8_t type, uint32_t romSize, uint32_t ramSize) {
    // Size and type both enter the seed, so 64 KiB images for types 1, 2 and 3 use seeds $10001 to
    // $10003 and hold different bytes.
    rom = randomBytes(romSize, romSize + type);
    cart_load(cart, type, rom.data(), romSize, ramSize);
    for (uint32_t i = 0; i < ramSize; i++) cart->ram[i] = static_cast<uint8_t>(rng());
  }
  void checkReads(const std::vector<MapCase>& cases, const char* what) {
    for (const MapCase& c : cases) {
      // Two open-bus values tell an open-bus read apart from a mapped byte.
      for (uint8_t bus : {0x00, 0xFF}) {
        vexa->openBus = bus;
        uint8_t got = cart_read(cart, c.bank, c.adr);
        // Just the branch for the row's kind is evaluated, so Open rows work with an empty rom
        // vector and no cartridge RAM.
        uint8_t want = c.kind == Rom ? rom[c.index] : c.kind == Ram ? cart->ram[c.index] : bus;
        // The bank needs the cast to int because a uint8_t would be printed as a character.
        EXPECT_EQ(got, want) << what << std::hex << " $" << int(c.bank) << ":" << c.adr;
      }
    }
  }
  Vexa* vexa = nullptr;
  Cart* cart = nullptr;
  std::vector<uint8_t> rom;
  // GoogleTest builds a new fixture object for each test, so each test starts from the same RAM
  // sequence, while a second load within a test continues it.
  std::mt19937 rng{7};
};

}  // namespace

TEST_F(CartFixture, LoRomReads) {
  // The ROM rows fit ((bank & $7F) << 15 | address & $7FFF) & (size - 1): $41:1234 gives $209234,
  // masked with $FFFFF to $09234. RAM folds in the same way with mask $1FFF, so $71:0005 is byte
  // 5.
  load(1, 0x100000, 0x2000);  // 1 MiB, 8 KiB RAM
  checkReads(
      {
          {0x00, 0x8000, Rom, 0},
          {0x80, 0x8000, Rom, 0},
          {0x20, 0x8000, Rom, 0},  // $20 << 15 = $100000, masked to 0
          {0x01, 0x8000, Rom, 0x8000},
          {0x81, 0xFFFF, Rom, 0xFFFF},
          {0x1F, 0xC000, Rom, 0xFC000},
          {0x41, 0x1234, Rom, 0x09234},  // banks $40-$7F: the whole bank shows ROM
          {0xC2, 0x0000, Rom, 0x10000},
          {0x70, 0x8000, Rom, 0x80000},  // $70 << 15 = $380000, masked
          {0x70, 0x0000, Ram, 0},
          {0x70, 0x1FFF, Ram, 0x1FFF},
          {0x70, 0x2000, Ram, 0},  // mirrored through $70:7FFF
          {0x70, 0x7FFF, Ram, 0x1FFF},
          {0x71, 0x0005, Ram, 5},
          {0x7D, 0x0003, Ram, 3},
          {0xF0, 0x0010, Ram, 0x10},
          {0xF1, 0x0011, Ram, 0x11},
          {0xFF, 0x7FFF, Ram, 0x1FFF},
          {0x00, 0x3000, Open, 0},
          {0x00, 0x6000, Open, 0},
          {0x80, 0x7FFF, Open, 0},
          {0x3F, 0x0000, Open, 0},
      },
      "LoROM");
}

TEST_F(CartFixture, LoRomWithoutRamShowsRomInTheRamBanks) {
  // At 4 MiB the mask removes nothing from $70 << 15 = $380000, so the rows show the full index.
  // Bank $F0 loses its top bit and gives the same base.
  load(1, 0x400000, 0);
  checkReads({{0x70, 0x0000, Rom, 0x380000},
              {0xF0, 0x1234, Rom, 0x381234},
              {0xFF, 0x7FFF, Rom, 0x3FFFFF}},
             "LoROM without RAM");
}

TEST_F(CartFixture, HiRomReads) {
  // The ROM index is (bank & $3F) << 16 | address, so $7D:0000 gives $3D0000. In the RAM window
  // the offset from $6000 is masked: $20:7800 gives $1800, and with $7FF that is 0.
  load(2, 0x400000, 0x800);  // 4 MiB, 2 KiB RAM
  checkReads(
      {
          {0x00, 0x6000, Ram, 0},
          {0x00, 0x6800, Ram, 0},  // index mask $7FF
          {0x20, 0x7800, Ram, 0},
          {0xA0, 0x6000, Ram, 0},
          {0x00, 0x6801, Ram, 1},
          {0x3F, 0x7FFF, Ram, 0x7FF},
          {0x00, 0x8000, Rom, 0x8000},
          {0x80, 0xFFFF, Rom, 0xFFFF},
          {0x12, 0x9000, Rom, 0x129000},
          {0xC0, 0x0000, Rom, 0},
          {0x40, 0x1234, Rom, 0x1234},
          {0x7D, 0x0000, Rom, 0x3D0000},
          {0xFF, 0xFFFF, Rom, 0x3FFFFF},
          {0x00, 0x5000, Open, 0},
          {0x80, 0x0000, Open, 0},
          {0xBF, 0x5FFF, Open, 0},
      },
      "HiROM");
}

TEST_F(CartFixture, HiRomWithoutRamIsOpenBusInTheRamWindow) {
  load(2, 0x10000, 0);
  checkReads({{0x00, 0x6000, Open, 0}, {0x80, 0x7FFF, Open, 0}, {0x00, 0x8000, Rom, 0x8000}},
             "HiROM no RAM");
}

TEST_F(CartFixture, ExHiRomReads) {
  // Bank bit 7 selects the half: when it is clear, $400000 is added. $7D:FFFF gives $3D0000 +
  // $400000 + $FFFF = $7DFFFF, while $FF:FFFF stays at $3FFFFF.
  load(3, 0x800000, 0x2000);  // 8 MiB
  checkReads(
      {
          {0x40, 0x0000, Rom, 0x400000},  // banks $40-$7D: the second 4 MiB
          {0xC0, 0x0000, Rom, 0},         // banks $C0-$FF: the first 4 MiB
          {0x00, 0x8000, Rom, 0x408000},
          {0x80, 0x8000, Rom, 0x8000},
          {0x7D, 0xFFFF, Rom, 0x7DFFFF},
          {0xFF, 0xFFFF, Rom, 0x3FFFFF},
          {0x00, 0x6000, Ram, 0},
          {0xA1, 0x6001, Ram, 0x2001 & 0x1FFF},
          {0x00, 0x4000, Open, 0},
      },
      "ExHiROM");
}

TEST_F(CartFixture, NoCartridgeReadsOpenBus) {
  checkReads({{0x00, 0x8000, Open, 0}, {0xC0, 0x0000, Open, 0}, {0x70, 0x0000, Open, 0}}, "none");
  cart_write(cart, 0x70, 0x0000, 1);  // ignored, no crash
}

TEST_F(CartFixture, WritesReachOnlyTheRam) {
  struct Case {
    uint8_t type;
    uint8_t bank;
    uint16_t adr;
    int ramIndex;  // -1: ignored
  };
  // The ignored rows sit at the edges of the RAM areas: banks $6F and $7E beside $70-$7D, $70:8000
  // just above the RAM half, and $5FFF just below the HiROM window.
  const Case cases[] = {
      {1, 0x70, 0x0000, 0},      {1, 0x70, 0x3FFF, 0x1FFF}, {1, 0xF1, 0x0002, 2},
      {1, 0x00, 0x8000, -1},     {1, 0x00, 0x6000, -1},     {1, 0x6F, 0x0000, -1},
      {1, 0x7E, 0x0000, -1},     {1, 0x70, 0x8000, -1},     {2, 0x00, 0x6000, 0},
      {2, 0x20, 0x7001, 0x1001}, {2, 0x00, 0x5FFF, -1},     {2, 0x40, 0x6000, -1},
      {2, 0x00, 0x8000, -1},     {3, 0x80, 0x6003, 3},      {3, 0xC0, 0x6000, -1},
  };
  for (const Case& c : cases) {
    load(c.type, 0x10000, 0x2000);
    std::vector<uint8_t> ramBefore(cart->ram, cart->ram + 0x2000);
    std::vector<uint8_t> romBefore(cart->rom, cart->rom + 0x10000);
    // Flipping bits of the old byte makes the new value differ from it, so a write that fails to
    // arrive shows up.
    uint8_t val = static_cast<uint8_t>(ramBefore[c.ramIndex < 0 ? 0 : c.ramIndex] ^ 0x5A);
    cart_write(cart, c.bank, c.adr, val);
    // The expected image is the old one with a single byte changed. Comparing all 8 KiB also
    // catches a write that lands at a second index.
    if (c.ramIndex >= 0) ramBefore[c.ramIndex] = val;
    EXPECT_EQ(std::vector<uint8_t>(cart->ram, cart->ram + 0x2000), ramBefore)
        << "type " << int(c.type) << std::hex << " $" << int(c.bank) << ":" << c.adr;
    EXPECT_EQ(std::vector<uint8_t>(cart->rom, cart->rom + 0x10000), romBefore);
  }
}

TEST_F(CartFixture, LoadReplacesRomAndClearsRam) {
  load(1, 0x8000, 0x800);
  // A known nonzero byte makes the later check for 0 meaningful, since the random fill could have
  // put 0 there. The next load keeps the same RAM size, so clearing cannot depend on a size
  // change.
  cart->ram[5] = 9;
  std::vector<uint8_t> other = randomBytes(0x10000, 99);
  cart_load(cart, 2, other.data(), 0x10000, 0x800);
  EXPECT_EQ(cart->type, 2);
  EXPECT_EQ(cart->romSize, 0x10000u);
  EXPECT_EQ(cart->ram[5], 0);
  other[0] ^= 0xFF;  // the cartridge holds its own copy
  EXPECT_NE(cart->rom[0], other[0]);
  cart_load(cart, 1, other.data(), 0x8000, 0);
  EXPECT_EQ(cart->ram, nullptr);
  EXPECT_EQ(cart->ramSize, 0u);
  cart_reset(cart);
  EXPECT_EQ(cart->romSize, 0x8000u);
}

TEST_F(CartFixture, BatteryImage) {
  load(1, 0x8000, 0x2000);
  int size = -1;
  EXPECT_TRUE(cart_handleBattery(cart, true, nullptr, &size));  // size query
  EXPECT_EQ(size, 0x2000);
  std::vector<uint8_t> saved(0x2000);
  EXPECT_TRUE(cart_handleBattery(cart, true, saved.data(), &size));
  EXPECT_EQ(saved, std::vector<uint8_t>(cart->ram, cart->ram + 0x2000));

  // One byte longer than the RAM, so the $2001 case still points at that many real bytes.
  std::vector<uint8_t> image = randomBytes(0x2001, 3);
  for (int wrong : {0x1FFF, 0x2001, 0, -1}) {
    int n = wrong;
    EXPECT_FALSE(cart_handleBattery(cart, false, image.data(), &n)) << wrong;
    EXPECT_EQ(saved, std::vector<uint8_t>(cart->ram, cart->ram + 0x2000))
        << "RAM kept after " << wrong;
  }
  int n = 0x2000;
  EXPECT_TRUE(cart_handleBattery(cart, false, image.data(), &n));
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 0x2000),
            std::vector<uint8_t>(cart->ram, cart->ram + 0x2000));
}

TEST_F(CartFixture, BatteryWithoutRam) {
  load(2, 0x10000, 0);
  int size = -1;
  EXPECT_TRUE(cart_handleBattery(cart, true, nullptr, &size));
  EXPECT_EQ(size, 0);
  // With no RAM the expected length is 0, so a null pointer with length 0 is a valid load, while
  // one byte is refused.
  int zero = 0;
  EXPECT_TRUE(cart_handleBattery(cart, false, nullptr, &zero));
  uint8_t one = 1;
  int n = 1;
  EXPECT_FALSE(cart_handleBattery(cart, false, &one, &n));
}

TEST(CartBattery, ThroughTheHostInterface) {
  std::vector<uint8_t> rom = tc_makeRom(0x8000, {}, 1, 2, 3);  // 8 KiB battery RAM
  Vexa* vexa = tc_newConsole(rom);
  // This must hold before going on, because the fixed $2000-byte buffer below receives the whole
  // image.
  ASSERT_EQ(vexa_saveBattery(vexa, nullptr), 0x2000);
  std::vector<uint8_t> image(0x2000, 0xAB);
  EXPECT_FALSE(vexa_loadBattery(vexa, image.data(), 0x1FFF));
  EXPECT_FALSE(vexa_loadBattery(vexa, image.data(), 0x2001));
  // Still 0 after two loads of $AB bytes with a wrong length, so a refused load writes nothing,
  // not even the part that would fit.
  EXPECT_EQ(vexa_read(vexa, 0x700000), 0);
  EXPECT_TRUE(vexa_loadBattery(vexa, image.data(), 0x2000));
  EXPECT_EQ(vexa_read(vexa, 0x700000), 0xAB);
  vexa_write(vexa, 0x701FFF, 0x12);
  std::vector<uint8_t> out(0x2000);
  EXPECT_EQ(vexa_saveBattery(vexa, out.data()), 0x2000);
  EXPECT_EQ(out[0x1FFF], 0x12);
  // The battery RAM survives resets of either kind.
  vexa_reset(vexa, true);
  EXPECT_EQ(vexa_read(vexa, 0x701FFF), 0x12);
  vexa_free(vexa);

  Vexa* plain = tc_newConsole();
  EXPECT_EQ(vexa_saveBattery(plain, nullptr), 0);
  EXPECT_TRUE(vexa_loadBattery(plain, nullptr, 0));
  vexa_free(plain);
}

TEST_F(CartFixture, IdentityRecord) {
  load(2, 0x400000, 0x800);
  StateHandler* sh = sh_init(true, nullptr, 0);
  EXPECT_TRUE(cart_handleTypeState(cart, sh));
  ASSERT_EQ(sh->offset, 9);
  // One type byte, then ROM size and RAM size as 32-bit little-endian numbers: $400000 is 00 00 40
  // 00 and $800 is 00 08 00 00.
  const uint8_t expected[9] = {2, 0x00, 0x00, 0x40, 0x00, 0x00, 0x08, 0x00, 0x00};
  for (int i = 0; i < 9; i++) EXPECT_EQ(sh->data[i], expected[i]) << i;

  struct Case {
    int offset;
    uint8_t value;
    bool accepted;
  };
  // Each row changes one byte of a matching record. Offset 3 with $20 turns the ROM size into
  // $200000, and offset 6 with $10 turns the RAM size into $1000; both are refused.
  const Case cases[] = {
      {0, 2, true}, {0, 1, false}, {0, 3, false}, {3, 0x20, false}, {6, 0x10, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image(sh->data, sh->data + 9);
    image[c.offset] = c.value;
    StateHandler* in = sh_init(false, image.data(), 9);
    EXPECT_EQ(cart_handleTypeState(cart, in), c.accepted) << c.offset << " = " << int(c.value);
    sh_free(in);
  }
  EXPECT_EQ(cart->type, 2);  // loading never changes the cartridge
  sh_free(sh);
}
