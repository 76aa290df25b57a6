// ROM loading with header detection, the host interface of the console (buttons, pixel
// and sample output, battery RAM) and the save-state image.
#pragma once

#include <cstdint>

struct Vexa;

// One parsed candidate for the game's internal header. L, the candidate's location, is
// the offset of its 21-byte title in the image.
struct CartHeader {
  uint8_t headerVersion;  // 1; 2 when byte L+20 is 0; 3 when maker is $33
  char name[22];          // title, unprintable bytes as '.'
  uint8_t speed;          // high nibble of L+21
  uint8_t type;           // low nibble of L+21 (map mode)
  uint8_t coprocessor;    // high nibble of L+22
  uint8_t chips;          // low nibble of L+22 (0 = ROM only)
  uint32_t romSize;       // 1024 << (L+23 & 31), 32-bit
  uint32_t ramSize;       // 1024 << (L+24 & 31), 32-bit
  uint8_t region;
  uint8_t maker;
  uint8_t version;
  uint16_t checksumComplement;
  uint16_t checksum;
  char makerCode[3];       // version 3 only
  char gameCode[5];        // version 3 only
  uint32_t flashSize;      // version 3 only
  uint32_t exRamSize;      // version 3 only
  uint8_t specialVersion;  // version 3 only
  uint8_t exCoprocessor;   // versions 2 and 3
  int16_t score;           // plausibility (higher is better, at most 47)
  bool pal;                // 50 Hz region
  uint8_t cartType;        // mapping implied by L: 1 LoROM, 2 HiROM, 3 ExHiROM
};

// Save-state image header values.
constexpr uint32_t stateMagic = 0x575A514B;  // "KQZW" read little-endian
constexpr uint32_t stateVersion = 2;

// Largest battery RAM any mapping can address (LoROM 16 x 32 KiB, HiROM 64 x 8 KiB).
constexpr uint32_t cartMaxRamSize = 0x80000;

// Parses and scores the candidate at location into *header (fields a header version
// does not define keep the caller's values). Needs location + 64 <= length.
void readHeader(const uint8_t* data, int length, int location, CartHeader* header);

// Loads an image (the caller keeps it) and hard-resets the console. False only for an
// image shorter than 32 KiB (or when the padded copy cannot be allocated).
bool vexa_loadRom(Vexa* vexa, const uint8_t* data, int length);

// Host interface.
// The output frame that vexa_setPixels writes: 512 x 480 pixels of 4 bytes, rows of 2048 bytes,
// top row first.
constexpr int vexa_frameWidth = 512;
constexpr int vexa_frameHeight = 480;
constexpr int vexa_framePitch = vexa_frameWidth * 4;
constexpr int vexa_frameSize = vexa_framePitch * vexa_frameHeight;

void vexa_setButtonState(Vexa* vexa, int player, int button, bool pressed);
void vexa_setPixelFormat(Vexa* vexa, int pixelFormat);
void vexa_setPixels(Vexa* vexa, uint8_t* pixelData);  // vexa_frameSize bytes
void vexa_setSamples(Vexa* vexa, int16_t* sampleData, int samplesPerFrame);
int vexa_saveBattery(Vexa* vexa, uint8_t* data);  // null data: size query
bool vexa_loadBattery(Vexa* vexa, const uint8_t* data, int size);

// Save states. vexa_saveState returns the image size and copies the image to data when
// data is not null. vexa_loadState returns false and leaves the console untouched when
// the image is not one this console could have saved with its cartridge.
int vexa_saveState(Vexa* vexa, uint8_t* data);
// The layout of this console's image: for each of `count` field addresses of the console and
// its chips, the field's offset in the image and its width in bytes (-1 and 0 for a field
// the image does not hold). Returns the image size.
int vexa_stateLayout(Vexa* vexa, const void* const* fields, int* offsets, int* widths, int count);
bool vexa_loadState(Vexa* vexa, const uint8_t* data, int size);
