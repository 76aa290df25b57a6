// The cartridge: ROM and battery RAM, and the part of the memory map the console leaves
// to it (LoROM, HiROM, ExHiROM). Buffers are mirrored: offsets are masked with size - 1.
#pragma once

#include <cstdint>

struct Vexa;
struct StateHandler;

struct Cart {
  Vexa* vexa;        // its openBus is the value of unmapped reads
  uint8_t type;      // 0 none, 1 LoROM, 2 HiROM, 3 ExHiROM
  uint8_t* rom;      // owned, romSize bytes
  uint32_t romSize;  // power of two, at least 32 KiB
  uint8_t* ram;      // owned battery RAM, or null
  uint32_t ramSize;  // 0 when there is none
};

Cart* cart_init(Vexa* vexa);
void cart_free(Cart* cart);
void cart_reset(Cart* cart);
// Copies the caller's ROM; the RAM starts cleared. Sizes must be powers of two.
void cart_load(Cart* cart, uint8_t type, const uint8_t* rom, uint32_t romSize, uint32_t ramSize);
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t adr);
void cart_write(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val);
// save: *size = ramSize and, with data, the RAM is copied out. Load: refused (false) when
// *size differs from ramSize.
bool cart_handleBattery(Cart* cart, bool save, uint8_t* data, int* size);
bool cart_handleTypeState(Cart* cart, StateHandler* sh);
void cart_handleState(Cart* cart, StateHandler* sh);

uint8_t cart_readLorom(Cart* cart, uint8_t bank, uint16_t adr);
uint8_t cart_readHirom(Cart* cart, uint8_t bank, uint16_t adr);
uint8_t cart_readExHirom(Cart* cart, uint8_t bank, uint16_t adr);
void cart_writeLorom(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val);
void cart_writeHirom(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val);
