// The console's memory map as far as code outside the cartridge needs it: which 24-bit
// addresses are ROM, where a LoROM, HiROM or ExHiROM image keeps the byte of such an address,
// and LoROM's battery-RAM window. The cartridge, the console's page tables, the translator
// (which compiles ROM bytes in), the execution hook (which counts and marks ROM instructions),
// the stand-in's generator and the tests' buses all use these rules.
#pragma once

#include <cstdint>

// Where the cartridge's mappings put ROM: banks $40-$7F and $C0-$FF at any address, the
// other banks from $8000 up. (The bus never hands banks $7E-$7F to the cartridge.)
inline bool memmap_cartRom(uint8_t bank, uint16_t adr) {
  return (bank & 0x40) != 0 || adr >= 0x8000;
}

// ROM addresses of the console's map: banks $7E-$7F never (work RAM); banks $40-$7D and
// $C0-$FF at any address; banks $00-$3F and $80-$BF from $8000 up.
inline bool memmap_isRomAddress(uint8_t bank, uint16_t adr) {
  return bank != 0x7E && bank != 0x7F && memmap_cartRom(bank, adr);
}

// LoROM: banks $70-$7D and $F0-$FF answer below $8000 with battery RAM when the cartridge
// has some.
inline bool memmap_loromBatteryWindow(uint8_t bank, uint16_t adr) {
  return ((bank >= 0x70 && bank < 0x7E) || bank >= 0xF0) && adr < 0x8000;
}

// LoROM: every bank shows 32 KiB of the image; the bank's high bit only mirrors.
inline uint32_t memmap_loromOffset(uint8_t bank, uint16_t adr) {
  return (static_cast<uint32_t>(bank & 0x7F) << 15) | (adr & 0x7FFF);
}

// HiROM: every bank shows 64 KiB of the image, of which banks $00-$3F and $80-$BF show the
// upper half from $8000 up. ExHiROM shows the second 4 MiB of the image in banks $00-$7F.
inline uint32_t memmap_hiromOffset(uint8_t bank, uint16_t adr) {
  return (static_cast<uint32_t>(bank & 0x3F) << 16) | adr;
}

inline uint32_t memmap_exhiromOffset(uint8_t bank, uint16_t adr) {
  return memmap_hiromOffset(bank, adr) | ((bank & 0x80) ? 0u : 0x400000u);
}
