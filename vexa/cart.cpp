/*
 * Serves the cartridge's share of the main CPU's address space from two owned buffers, ROM and
 * battery RAM. cart_load installs both and sets the type, by which cart_read and cart_write pick a
 * mapping on each access; the mapping turns bank and address into a buffer offset, masked to the
 * buffer's size. Reads that hit neither buffer return the console's openBus, and writes outside
 * the battery RAM are dropped. Battery and state transfers accept only data matching the loaded
 * cartridge.
 */
#include "cart.h"

#include <cstdlib>
#include <cstring>

#include "memmap.h"
#include "statehandler.h"
#include "vexa.h"

// Zeroed memory means type 0 and no buffers, so reads give openBus until cart_load runs.
Cart* cart_init(Vexa* vexa) {
  Cart* cart = static_cast<Cart*>(calloc(1, sizeof(Cart)));
  cart->vexa = vexa;
  return cart;
}

void cart_free(Cart* cart) {
  if (!cart) return;
  free(cart->rom);
  free(cart->ram);
  free(cart);
}

void cart_reset(Cart*) {
  // The battery RAM keeps its contents over every reset.
}

// The old buffers are freed before the copy, so rom must not point into this cartridge's own ROM.
void cart_load(Cart* cart, uint8_t type, const uint8_t* rom, uint32_t romSize, uint32_t ramSize) {
  cart->type = type;
  free(cart->rom);
  free(cart->ram);
  cart->rom = nullptr;
  cart->ram = nullptr;
  cart->romSize = 0;
  cart->ramSize = 0;
  if (romSize > 0) {
    cart->rom = static_cast<uint8_t*>(malloc(romSize));
    memcpy(cart->rom, rom, romSize);
    cart->romSize = romSize;
  }
  if (ramSize > 0) {
    cart->ram = static_cast<uint8_t*>(calloc(ramSize, 1));
    cart->ramSize = ramSize;
  }
  // The console's page tables point into the ROM.
  if (cart->vexa && cart->vexa->cart == cart) vexa_mapPages(cart->vexa);
}

static inline uint8_t cart_romByte(Cart* cart, uint32_t index) {
  // This test must come first: with size 0 the mask would become $FFFFFFFF and index a null
  // buffer.
  if (cart->romSize == 0) return cart->vexa->openBus;
  // With 512 KiB of ROM, offset $123456 is masked by $7FFFF and reads $23456.
  return cart->rom[index & (cart->romSize - 1)];
}

uint8_t cart_readLorom(Cart* cart, uint8_t bank, uint16_t adr) {
  // Without battery RAM the window is not claimed here, and the ROM test below decides.
  if (memmap_loromBatteryWindow(bank, adr) && cart->ramSize > 0) {
    return cart->ram[((static_cast<uint32_t>(bank & 0x0F) << 15) | adr) & (cart->ramSize - 1)];
  }
  if (memmap_cartRom(bank, adr)) return cart_romByte(cart, memmap_loromOffset(bank, adr));
  return cart->vexa->openBus;
}

static inline uint8_t cart_readHiromWith(Cart* cart, uint8_t bank, uint16_t adr, uint32_t offset) {
  if (!(bank & 0x40) && adr < 0x8000) {
    if (adr >= 0x6000 && cart->ramSize > 0) {
      // Each bank contributes 8 KiB: $31:6123 gives $62123, which 32 KiB of RAM masks to $2123.
      return cart->ram[((static_cast<uint32_t>(bank & 0x3F) << 13) | (adr & 0x1FFF)) &
                       (cart->ramSize - 1)];
    }
    return cart->vexa->openBus;
  }
  return cart_romByte(cart, offset);
}

uint8_t cart_readHirom(Cart* cart, uint8_t bank, uint16_t adr) {
  return cart_readHiromWith(cart, bank, adr, memmap_hiromOffset(bank, adr));
}

uint8_t cart_readExHirom(Cart* cart, uint8_t bank, uint16_t adr) {
  // Banks $00-$7F show the second 4 MiB, banks $80-$FF the first.
  return cart_readHiromWith(cart, bank, adr, memmap_exhiromOffset(bank, adr));
}

void cart_writeLorom(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val) {
  if (memmap_loromBatteryWindow(bank, adr) && cart->ramSize > 0) {
    cart->ram[((static_cast<uint32_t>(bank & 0x0F) << 15) | adr) & (cart->ramSize - 1)] = val;
  }
}

void cart_writeHirom(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val) {
  // Must accept the same window as cart_readHiromWith, or written bytes could not be read back.
  if (!(bank & 0x40) && adr >= 0x6000 && adr < 0x8000 && cart->ramSize > 0) {
    cart->ram[((static_cast<uint32_t>(bank & 0x3F) << 13) | (adr & 0x1FFF)) & (cart->ramSize - 1)] =
        val;
  }
}

uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t adr) {
  switch (cart->type) {
    case 1: return cart_readLorom(cart, bank, adr);
    case 2: return cart_readHirom(cart, bank, adr);
    case 3: return cart_readExHirom(cart, bank, adr);
    default: return cart->vexa->openBus;
  }
}

void cart_write(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val) {
  switch (cart->type) {
    case 1: cart_writeLorom(cart, bank, adr, val); break;
    case 2:
    // ExHiROM differs from HiROM only in its ROM offsets, so the RAM write is shared.
    case 3: cart_writeHirom(cart, bank, adr, val); break;
    default: break;
  }
}

bool cart_handleBattery(Cart* cart, bool save, uint8_t* data, int* size) {
  if (save) {
    *size = static_cast<int>(cart->ramSize);
    // A null data lets a caller ask for the size first.
    if (data && cart->ramSize > 0) memcpy(data, cart->ram, cart->ramSize);
    return true;
  }
  if (*size < 0 || static_cast<uint32_t>(*size) != cart->ramSize) return false;
  if (cart->ramSize > 0 && data) memcpy(cart->ram, data, cart->ramSize);
  return true;
}

bool cart_handleTypeState(Cart* cart, StateHandler* sh) {
  if (sh->saving) {
    uint8_t type = cart->type;
    uint32_t romSize = cart->romSize;
    uint32_t ramSize = cart->ramSize;
    sh_handleBytes(sh, &type, nullptr);
    sh_handleInts(sh, &romSize, &ramSize, nullptr);
    return true;
  }
  // Loading fills locals and only compares them, so a mismatch leaves the cartridge unchanged.
  uint8_t type = 0;
  uint32_t romSize = 0;
  uint32_t ramSize = 0;
  sh_handleBytes(sh, &type, nullptr);
  sh_handleInts(sh, &romSize, &ramSize, nullptr);
  return type == cart->type && romSize == cart->romSize && ramSize == cart->ramSize;
}

void cart_handleState(Cart* cart, StateHandler* sh) {
  // The length comes from the loaded cartridge, so cart_handleTypeState has to confirm equal sizes
  // beforehand.
  if (cart->ram) sh_handleByteArray(sh, cart->ram, static_cast<int>(cart->ramSize));
}
