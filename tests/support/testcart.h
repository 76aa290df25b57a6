// Helpers for tests that run one of our test cartridges (tests/carts/*.s, built into
// BWK2_TEST_CART_DIR as <name>.vxc): load it into a fresh console, run frames, read the
// cartridge's result block in work RAM (layout convention in tests/carts/vexa.inc).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_files.h"
#include "vexa.h"
#include "vexa_other.h"

#ifndef BWK2_TEST_CART_DIR
#error "BWK2_TEST_CART_DIR must name the build folder of the test cartridges"
#endif

constexpr uint32_t kTcResultBase = 0x1000;  // RESULT in vexa.inc ($7E:1000)
constexpr uint32_t kTcResultSize = 0x1000;
constexpr uint32_t kTcResultData = kTcResultBase + 2;
constexpr uint16_t kTcResultDone = 0x600D;  // RESULT_DONE

// The path of a built cartridge image.
static inline std::string tc_cartPath(const char* name) {
  return std::string(BWK2_TEST_CART_DIR) + "/" + name + ".vxc";
}

// A new console with the cartridge loaded and hard-reset, pixel format 1 as the host
// uses; null when the image is missing or refused. Free it with vexa_free.
static inline Vexa* tc_loadCart(const char* name) {
  std::vector<uint8_t> image = tc_readFile(tc_cartPath(name));
  if (image.empty()) return nullptr;
  Vexa* vexa = vexa_init();
  if (!vexa_loadRom(vexa, image.data(), static_cast<int>(image.size()))) {
    vexa_free(vexa);
    return nullptr;
  }
  vexa_setPixelFormat(vexa, 1);
  return vexa;
}

static inline void tc_runFrames(Vexa* vexa, int frames) {
  for (int i = 0; i < frames; i++) vexa_runFrame(vexa);
}

// Reads of the result block; offsets are relative to RESULT ($1000).
static inline uint8_t tc_result8(const Vexa* vexa, uint32_t offset) {
  return vexa->ram[(kTcResultBase + offset) & 0x1FFFF];
}
static inline uint16_t tc_result16(const Vexa* vexa, uint32_t offset) {
  return static_cast<uint16_t>(tc_result8(vexa, offset) | tc_result8(vexa, offset + 1) << 8);
}
static inline uint32_t tc_result32(const Vexa* vexa, uint32_t offset) {
  return tc_result16(vexa, offset) | static_cast<uint32_t>(tc_result16(vexa, offset + 2)) << 16;
}

// True once the cartridge has stored RESULT_DONE in its status word.
static inline bool tc_done(const Vexa* vexa) { return tc_result16(vexa, 0) == kTcResultDone; }

// A minimal LoROM image in memory: size bytes (a multiple of 32 KiB for a clean image),
// internal header at $7FC0 with the top detection score, reset vector $8000 and the code
// `sei; loop: bra loop` there unless other code is given. region 2 and up selects 50 Hz;
// chips != 0 with ramSizeByte n gives 1 KiB << n of battery RAM.
static inline std::vector<uint8_t> tc_makeRom(uint32_t size = 0x8000,
                                              std::vector<uint8_t> code = {}, uint8_t region = 1,
                                              uint8_t chips = 0, uint8_t ramSizeByte = 0) {
  std::vector<uint8_t> rom(size, 0);
  if (code.empty()) code = {0x78, 0x80, 0xFE};
  for (size_t i = 0; i < code.size() && i < 0x7FC0; i++) rom[i] = code[i];
  const char* title = "TEST IMAGE";
  for (int i = 0; i < 21; i++) rom[0x7FC0 + i] = ' ';
  for (int i = 0; title[i]; i++) rom[0x7FC0 + i] = static_cast<uint8_t>(title[i]);
  rom[0x7FD5] = 0x20;  // slow LoROM
  rom[0x7FD6] = chips;
  rom[0x7FD7] = 0x0C;
  rom[0x7FD8] = ramSizeByte;
  rom[0x7FD9] = region;
  rom[0x7FDC] = 0xFF;  // checksum complement $FFFF, checksum 0
  rom[0x7FDD] = 0xFF;
  rom[0x7FFC] = 0x00;  // reset vector $8000
  rom[0x7FFD] = 0x80;
  return rom;
}

// A new console with a tc_makeRom image loaded (hard reset done); free with vexa_free.
static inline Vexa* tc_newConsole(const std::vector<uint8_t>& rom = tc_makeRom()) {
  Vexa* vexa = vexa_init();
  vexa_loadRom(vexa, rom.data(), static_cast<int>(rom.size()));
  vexa_setPixelFormat(vexa, 1);
  return vexa;
}
