#include "vexa_other.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "cart.h"
#include "dsp.h"
#include "input.h"
#include "ppu.h"
#include "state_check.h"
#include "statehandler.h"
#include "vexa.h"

// ---------------------------------------------------------------------------- ROM loading

static const char* const cartTypeNames[4] = {"(none)", "LoROM", "HiROM", "ExHiROM"};

// Header candidates: LoROM, HiROM and ExHiROM, each also behind a 512-byte copier header.
static const uint32_t headerLocations[6] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0, 0x40FFC0, 0x4101C0};

static void copyPrintable(char* dest, const uint8_t* src, int n) {
  for (int i = 0; i < n; i++)
    dest[i] = (src[i] >= 0x20 && src[i] < 0x7F) ? static_cast<char>(src[i]) : '.';
  dest[n] = 0;
}

void readHeader(const uint8_t* data, int length, int location, CartHeader* header) {
  // The header reaches 16 bytes before the title and 64 bytes from it.
  if (!data || location < 16 || length < 0 || static_cast<int64_t>(location) + 64 > length) return;
  const uint8_t* p = data + location;
  header->headerVersion = 1;
  if (p[20] == 0) header->headerVersion = 2;
  if (p[26] == 0x33) header->headerVersion = 3;
  copyPrintable(header->name, p, 21);
  header->speed = p[21] >> 4;
  header->type = p[21] & 0xF;
  header->coprocessor = p[22] >> 4;
  header->chips = p[22] & 0xF;
  header->romSize = 1024u << (p[23] & 31);
  header->ramSize = 1024u << (p[24] & 31);
  header->region = p[25];
  header->maker = p[26];
  header->version = p[27];
  header->checksumComplement = static_cast<uint16_t>(p[28] | p[29] << 8);
  header->checksum = static_cast<uint16_t>(p[30] | p[31] << 8);
  if (header->headerVersion == 3) {
    copyPrintable(header->makerCode, p - 16, 2);
    copyPrintable(header->gameCode, p - 14, 4);
    header->flashSize = 1024u << (p[-4] & 31);
    header->exRamSize = 1024u << (p[-3] & 31);
    header->specialVersion = p[-2];
  }
  if (header->headerVersion >= 2) header->exCoprocessor = p[-1];
  header->pal = (header->region >= 2 && header->region <= 12) || header->region == 0x11;
  header->cartType = location < 0x9000 ? 1 : (location > 0x400000 ? 3 : 2);

  int score = 0;
  score += (header->speed == 2 || header->speed == 3) ? 5 : -4;
  score += (header->type <= 3 || header->type == 5) ? 5 : -2;
  score += (header->coprocessor >= 6 && header->coprocessor <= 13) ? -2 : 5;
  score += (header->chips <= 6 || header->chips == 9 || header->chips == 10) ? 5 : -2;
  score += header->region <= 0x14 ? 5 : -2;
  score += (header->checksum + header->checksumComplement == 0xFFFF) ? 8 : -6;
  uint16_t resetVector = static_cast<uint16_t>(p[60] | p[61] << 8);
  score += resetVector >= 0x8000 ? 8 : -20;
  uint32_t opcodeAt = static_cast<uint32_t>(location) - 0x7FC0 + (resetVector & 0x7FFF);
  if (opcodeAt < static_cast<uint32_t>(length)) {
    uint8_t opcode = data[opcodeAt];
    if (opcode == 0x78 || opcode == 0x18) score += 6;
    else if (opcode == 0x4C || opcode == 0x5C || opcode == 0x9C) score += 3;
    else if (opcode == 0x00 || opcode == 0xFF || opcode == 0xDB) score -= 6;
  } else {
    score -= 20;
  }
  header->score = static_cast<int16_t>(score);
}

bool vexa_loadRom(Vexa* vexa, const uint8_t* data, int length) {
  if (!data || length < 0x8000) {
    printf("Failed to load rom: rom to small (%d bytes)\n", data ? length : 0);
    return false;
  }
  CartHeader headers[6];
  memset(headers, 0, sizeof(headers));
  for (int i = 1; i < 6; i++) headers[i].score = -50;
  for (int i = 0; i < 6; i++) {
    if (static_cast<uint32_t>(length) > headerLocations[i] + 0x3F) {
      readHeader(data, length, static_cast<int>(headerLocations[i]), &headers[i]);
    }
  }
  // The highest score wins; among equal scores the later candidate; candidate 0 when no
  // score is above 0.
  int best = 0;
  int bestScore = 0;
  for (int i = 5; i >= 0; i--) {
    if (headers[i].score > bestScore) {
      best = i;
      bestScore = headers[i].score;
    }
  }
  const CartHeader& header = headers[best];
  uint32_t len = static_cast<uint32_t>(length);
  if (best & 1) {  // copier header in front
    data += 512;
    len -= 512;
  }

  // Pad to a power of two by mirroring the tail.
  uint32_t size = 0x8000;
  while (size < len) size <<= 1;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size));
  if (!buffer) {
    printf("Failed to load rom: out of memory (%u bytes)\n", size);
    return false;
  }
  memcpy(buffer, data, len);
  for (uint32_t b = 1; len != size; b <<= 1) {
    if (len & b) {
      memcpy(buffer + len, buffer + len - b, b);
      len += b;
    }
  }

  // A header that declares chips beyond the ROM gets its RAM size, capped to what the
  // mappings can address (512 KiB).
  uint32_t ramSize = header.chips != 0 ? header.ramSize : 0;
  if (ramSize > cartMaxRamSize) ramSize = cartMaxRamSize;

  printf("Loaded %s rom (%s)\n", cartTypeNames[header.cartType & 3], header.pal ? "PAL" : "NTSC");
  printf("\"%s\"\n", header.name);
  bool smallBanks = best < 2;
  printf("%s banks: %u, ramsize: %u\n", smallBanks ? "32K" : "64K",
         smallBanks ? size / 32768 : size / 65536, ramSize);

  cart_load(vexa->cart, header.cartType, buffer, size, ramSize);
  vexa_reset(vexa, true);
  vexa->palTiming = header.pal;
  free(buffer);
  return true;
}

// ---------------------------------------------------------------------------- host interface

void vexa_setButtonState(Vexa* vexa, int player, int button, bool pressed) {
  if (button < 0 || button > 15) return;
  Input* input = player == 1 ? vexa->input1 : vexa->input2;
  uint16_t bit = static_cast<uint16_t>(1u << button);
  if (pressed) input->currentState |= bit;
  else input->currentState &= static_cast<uint16_t>(~bit);
}

void vexa_setPixelFormat(Vexa* vexa, int pixelFormat) {
  ppu_setPixelOutputFormat(vexa->ppu, pixelFormat != 0 ? 1 : 0);
}

void vexa_setPixels(Vexa* vexa, uint8_t* pixelData) { ppu_putPixels(vexa->ppu, pixelData); }

void vexa_setSamples(Vexa* vexa, int16_t* sampleData, int samplesPerFrame) {
  dsp_getSamples(vexa->apu->dsp, sampleData, samplesPerFrame);
}

int vexa_saveBattery(Vexa* vexa, uint8_t* data) {
  int size = 0;
  cart_handleBattery(vexa->cart, true, data, &size);
  return size;
}

bool vexa_loadBattery(Vexa* vexa, const uint8_t* data, int size) {
  // The cartridge only reads from data when loading.
  return cart_handleBattery(vexa->cart, false, const_cast<uint8_t*>(data), &size);
}

// ---------------------------------------------------------------------------- save states

// Saves the state; with a map, also records where the mapped fields land.
static int vexa_writeState(Vexa* vexa, uint8_t* data, ShFieldMap* map) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  sh->map = map;
  uint32_t magic = stateMagic;
  uint32_t version = stateVersion;
  uint32_t length = stateVersion;  // placeholder, patched below
  sh_handleInts(sh, &magic, &version, &length, nullptr);
  cart_handleTypeState(vexa->cart, sh);
  vexa_handleState(vexa, sh);
  sh_placeInt(sh, 8, static_cast<uint32_t>(sh->offset));
  int size = sh->offset;
  if (data) memcpy(data, sh->data, static_cast<size_t>(size));
  sh_free(sh);
  return size;
}

int vexa_saveState(Vexa* vexa, uint8_t* data) { return vexa_writeState(vexa, data, nullptr); }

int vexa_stateLayout(Vexa* vexa, const void* const* fields, int* offsets, int* widths, int count) {
  for (int i = 0; i < count; i++) {
    offsets[i] = -1;
    widths[i] = 0;
  }
  ShFieldMap map = {count, fields, offsets, widths};
  return vexa_writeState(vexa, nullptr, &map);
}

// Every check an image must pass, made before any field of the console is touched: the
// header, the cartridge identity, and the size, which must be exactly the size of this
// console's own image (no truncated or padded data).
static bool vexa_checkStateImage(Vexa* vexa, StateHandler* sh, int size) {
  uint32_t magic = 0;
  uint32_t version = 0;
  uint32_t length = 0;
  sh_handleInts(sh, &magic, &version, &length, nullptr);
  bool sameCart = cart_handleTypeState(vexa->cart, sh);
  if (magic != stateMagic || version != stateVersion || length != static_cast<uint32_t>(size) ||
      !sameCart) {
    return false;
  }
  return size == vexa_saveState(vexa, nullptr);
}

bool vexa_loadState(Vexa* vexa, const uint8_t* data, int size) {
  if (!data || size <= 0) return false;
  StateHandler* sh = sh_init(false, data, size);
  // The fields are checked in the image bytes, so a refused image changes nothing.
  bool ok = vexa_checkStateImage(vexa, sh, size) && statecheck_fieldsValid(data, size);
  if (ok) vexa_handleState(vexa, sh);
  sh_free(sh);
  return ok;
}
