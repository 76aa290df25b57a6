// Shared parts of the fuzz targets and their seed generator: the input format of the
// state target, the layout areas its patches aim at, and the checks whose failure counts
// as a finding (a report on standard error, then abort, which libFuzzer records as a
// crash and the replay driver as a failed run).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "state_check.h"
#include "vexa.h"
#include "vexa_other.h"

using FuzzImage = std::vector<uint8_t>;

static inline FuzzImage fuzz_save(Vexa* vexa) {
  FuzzImage image(static_cast<size_t>(vexa_saveState(vexa, nullptr)));
  vexa_saveState(vexa, image.data());
  return image;
}

static inline bool fuzz_load(Vexa* vexa, const FuzzImage& image) {
  return vexa_loadState(vexa, image.data(), static_cast<int>(image.size()));
}

static inline void fuzz_require(bool ok, const char* what, const char* detail = "") {
  if (ok) return;
  fprintf(stderr, "fuzz finding: %s %s\n", what, detail);
  abort();
}

// The images a console saves itself must pass the field checks.
static inline void fuzz_requireValid(const FuzzImage& image, const char* what) {
  const char* field = "";
  int fault = statecheck_findFault(image.data(), static_cast<int>(image.size()), &field);
  if (fault < 0) return;
  fprintf(stderr, "fuzz finding: %s: field %s at offset %d fails the checks\n", what, field, fault);
  abort();
}

// State target input:
//   byte 0  bit 7 clear: patch mode; bits 0-6 choose the base state (modulo their number)
//           bit 7 set:   raw mode; the bytes from 2 on are the whole image
//   byte 1  frames run after an accepted load: 1 + byte % 3
//   then, in patch mode, records of 5 bytes: area, offset (24 bits, low byte first), value.
//   An even area byte puts the value at offset modulo the image size, an odd one into the
//   image's register areas below (everything but the large memories), taken as one run.
constexpr int kFuzzPatchSize = 5;

// Base states of the target: boot_frames, dev_modes inside a frame, hdma_log, ppu_pattern,
// boot_frames with sound, then with the audio CPU running scrambled audio RAM, dev_modes
// with the main CPU running scrambled work RAM.
constexpr size_t kFuzzStateBases = 7;

struct FuzzArea {
  int start;
  int size;
};

// Header, identity and console registers; CPU, DMA and picture-unit registers; CGRAM,
// OAM, the sprite line buffers and the audio-unit registers; audio CPU, sound generator
// and controller ports.
constexpr FuzzArea kFuzzRegisterAreas[] = {{0, 90}, {131162, 396}, {197094, 1599}, {264229, 709}};

static inline int fuzz_registerAreaBytes() {
  int total = 0;
  for (const FuzzArea& a : kFuzzRegisterAreas) total += a.size;
  return total;
}

// Applies the patch records of data[2..] to image.
static inline void fuzz_applyPatches(FuzzImage& image, const uint8_t* data, size_t size) {
  const int registerBytes = fuzz_registerAreaBytes();
  for (size_t p = 2; p + kFuzzPatchSize <= size; p += kFuzzPatchSize) {
    uint32_t offset = data[p + 1] | data[p + 2] << 8 | static_cast<uint32_t>(data[p + 3]) << 16;
    size_t at;
    if ((data[p] & 1) == 0) {
      at = offset % image.size();
    } else {
      int rest = static_cast<int>(offset % static_cast<uint32_t>(registerBytes));
      const FuzzArea* area = kFuzzRegisterAreas;
      while (rest >= area->size) rest -= (area++)->size;
      at = static_cast<size_t>(area->start + rest);
    }
    image[at] = data[p + 4];
  }
}

// Builds a patch-mode input: base, frames byte, then one absolute record per byte of each
// (offset, width, value) field write.
struct FuzzFieldWrite {
  int offset;
  int width;
  uint64_t value;
};

static inline std::vector<uint8_t> fuzz_patchInput(uint8_t base, uint8_t frames,
                                                   const std::vector<FuzzFieldWrite>& writes) {
  std::vector<uint8_t> input = {base, frames};
  for (const FuzzFieldWrite& w : writes) {
    for (int i = 0; i < w.width; i++) {
      uint32_t at = static_cast<uint32_t>(w.offset + i);
      input.insert(input.end(),
                   {0, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                    static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(w.value >> (8 * i))});
    }
  }
  return input;
}
