// Field checks of a save-state image. The image layout is fixed (every section starts at
// the same offset whatever the cartridge; only the trailing battery RAM varies), so the
// fields are read straight from the image bytes at their offsets, before any chip is
// touched. Checks run in image order, so the fault reported is the first one.
//
// What each chip relies on, and therefore what is checked:
// - console: the work-RAM port address stays within 17 bits; hPos is even and stops at the
//   line length (1364, or 1368 on the long PAL line 311), vPos at the frame length, since
//   the clock ends lines and frames by comparing for equality; the auto-joypad busy
//   countdown is even and at most its start value, as it steps by 2 down to exactly 0;
//   the owed audio cycles are a finite double that converts to int (bounded here by one
//   second of audio, far above the few frames' worth the clock ever owes).
// - DMA: the state machine value is 0, 1 or 2; each channel's transfer mode is 0-7.
// - picture unit: mode 0-7 and sprite size 0-7 index the renderer's tables; the mosaic
//   size, a divisor, is 1-16.
// - sound generator: the noise rate and every voice's rate indexes are 0-31 (rate
//   tables), the envelope state 0-3 (it indexes the rates), the FIR index 0-7, the echo
//   delay and ring length multiples of their 512- and 2048-byte units within the 4-bit
//   register's range, the echo position a multiple of 4 inside the ring, each voice's
//   decode ring position 0, 4 or 8 (groups of four samples in a ring of twelve).
// Fields of full range need no check: the 16-bit VRAM, table and DMA addresses, the 8-bit
// CGRAM and OAM addresses (the memories have 256 entries), the sound generator's register
// address (reads mirror, writes above $7F are ignored), sample numbers (256 directory
// entries), every RAM and register file, and all CPU registers (the bus takes any address).
#include "state_check.h"

#include <cmath>
#include <cstring>

namespace {

// Section starts of the image.
constexpr int kConsole = 21;
constexpr int kDma = 131191;
constexpr int kPpu = 131362;
constexpr int kApu = 198662;
constexpr int kDsp = 264245;
constexpr int kFixedSize = 264938;  // everything before the battery RAM

// Console fields (relative to kConsole).
constexpr int kPalTiming = 0;
constexpr int kHPos = 13;
constexpr int kVPos = 15;
constexpr int kAutoJoyTimer = 29;
constexpr int kRamAdr = 37;
constexpr int kApuCatchup = 61;

// DMA fields (relative to kDma).
constexpr int kDmaState = 2;
constexpr int kChannel0 = 3;
constexpr int kChannelSize = 21;
constexpr int kChannelMode = 14;

// Picture unit fields (relative to kPpu).
constexpr int kObjSize = 41;
constexpr int kMosaicSize = 44;
constexpr int kPpuMode = 57;

// Sound generator fields (relative to kDsp).
constexpr int kNoiseRate = 4;
constexpr int kFirBufferIndex = 5;
constexpr int kEchoDelay = 25;
constexpr int kEchoLength = 27;
constexpr int kEchoBufferIndex = 29;
constexpr int kVoice0 = 73;
constexpr int kVoiceSize = 60;
constexpr int kBufferOffset = 7;
constexpr int kAdsrRates = 12;
constexpr int kAdsrState = 16;

// Audio cycles in one second: the most the console may owe its audio unit.
constexpr double kMaxOwedApuCycles = 1025280.0;

struct Scan {
  const uint8_t* data;
  int fault;
  const char* field;
};

}  // namespace

static uint8_t statecheck_u8(const Scan* s, int offset) { return s->data[offset]; }

static uint16_t statecheck_u16(const Scan* s, int offset) {
  return static_cast<uint16_t>(s->data[offset] | s->data[offset + 1] << 8);
}

static uint32_t statecheck_u32(const Scan* s, int offset) {
  return static_cast<uint32_t>(statecheck_u16(s, offset)) | static_cast<uint32_t>(statecheck_u16(s, offset + 2)) << 16;
}

static double statecheck_f64(const Scan* s, int offset) {
  uint64_t bits = statecheck_u32(s, offset) | static_cast<uint64_t>(statecheck_u32(s, offset + 4)) << 32;
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// Records the fault at offset unless an earlier one is already recorded; returns ok.
static bool statecheck_require(Scan* s, bool ok, int offset, const char* field) {
  if (!ok && s->fault < 0) {
    s->fault = offset;
    s->field = field;
  }
  return ok;
}

static void statecheck_console(Scan* s) {
  const bool pal = statecheck_u8(s, kConsole + kPalTiming) != 0;
  const uint16_t hPos = statecheck_u16(s, kConsole + kHPos);
  const uint16_t vPos = statecheck_u16(s, kConsole + kVPos);
  // Lines end at 1364 master cycles; the long PAL line 311 (odd interlaced frames) at 1368.
  const bool longLine = pal && vPos == 311;
  statecheck_require(s, (hPos & 1) == 0 && hPos < (longLine ? 1368 : 1364), kConsole + kHPos, "hPos");
  statecheck_require(s, vPos < (pal ? 313 : 263), kConsole + kVPos, "vPos");
  const uint16_t autoJoyTimer = statecheck_u16(s, kConsole + kAutoJoyTimer);
  statecheck_require(s, (autoJoyTimer & 1) == 0 && autoJoyTimer <= 4224, kConsole + kAutoJoyTimer, "autoJoyTimer");
  statecheck_require(s, statecheck_u32(s, kConsole + kRamAdr) <= 0x1FFFF, kConsole + kRamAdr, "ramAdr");
  const double owed = statecheck_f64(s, kConsole + kApuCatchup);
  statecheck_require(s, std::isfinite(owed) && std::fabs(owed) <= kMaxOwedApuCycles, kConsole + kApuCatchup,
                     "apuCatchupCycles");
}

static void statecheck_dma(Scan* s) {
  statecheck_require(s, statecheck_u8(s, kDma + kDmaState) <= 2, kDma + kDmaState, "dmaState");
  for (int n = 0; n < 8; n++) {
    const int mode = kDma + kChannel0 + kChannelSize * n + kChannelMode;
    statecheck_require(s, statecheck_u8(s, mode) <= 7, mode, "DMA channel mode");
  }
}

static void statecheck_ppu(Scan* s) {
  statecheck_require(s, statecheck_u8(s, kPpu + kObjSize) <= 7, kPpu + kObjSize, "objSize");
  const uint8_t mosaicSize = statecheck_u8(s, kPpu + kMosaicSize);
  statecheck_require(s, mosaicSize >= 1 && mosaicSize <= 16, kPpu + kMosaicSize, "mosaicSize");
  statecheck_require(s, statecheck_u8(s, kPpu + kPpuMode) <= 7, kPpu + kPpuMode, "mode");
}

static void statecheck_dsp(Scan* s) {
  statecheck_require(s, statecheck_u8(s, kDsp + kNoiseRate) <= 31, kDsp + kNoiseRate, "noiseRate");
  statecheck_require(s, statecheck_u8(s, kDsp + kFirBufferIndex) <= 7, kDsp + kFirBufferIndex, "firBufferIndex");
  // EDL gives the delay in 512-byte units (4 bits); the ring length is 4 x the delay as
  // latched at the start of the ring, and the position steps through it in 4-byte frames.
  const uint16_t echoDelay = statecheck_u16(s, kDsp + kEchoDelay);
  statecheck_require(s, (echoDelay & 0x1FF) == 0 && echoDelay <= 15 * 512, kDsp + kEchoDelay, "echoDelay");
  const uint16_t echoLength = statecheck_u16(s, kDsp + kEchoLength);
  const bool lengthOk = statecheck_require(s, (echoLength & 0x7FF) == 0 && echoLength <= 15 * 2048,
                                           kDsp + kEchoLength, "echoLength");
  const uint16_t echoIndex = statecheck_u16(s, kDsp + kEchoBufferIndex);
  statecheck_require(s, lengthOk && (echoIndex & 3) == 0 && (echoIndex == 0 || echoIndex < echoLength),
                     kDsp + kEchoBufferIndex, "echoBufferIndex");
  for (int n = 0; n < 8; n++) {
    const int voice = kDsp + kVoice0 + kVoiceSize * n;
    const uint8_t bufferOffset = statecheck_u8(s, voice + kBufferOffset);
    statecheck_require(s, bufferOffset == 0 || bufferOffset == 4 || bufferOffset == 8, voice + kBufferOffset,
                       "voice bufferOffset");
    for (int r = 0; r < 4; r++) {
      statecheck_require(s, statecheck_u8(s, voice + kAdsrRates + r) <= 31, voice + kAdsrRates + r,
                         "voice adsrRates");
    }
    statecheck_require(s, statecheck_u8(s, voice + kAdsrState) <= 3, voice + kAdsrState, "voice adsrState");
  }
}

int statecheck_findFault(const uint8_t* data, int size, const char** field) {
  Scan s = {data, -1, ""};
  if (!data || size < kFixedSize) {
    s.fault = 8;
    s.field = "length";
  } else {
    statecheck_console(&s);
    statecheck_dma(&s);
    statecheck_ppu(&s);
    statecheck_dsp(&s);
  }
  if (field) *field = s.field;
  return s.fault;
}

bool statecheck_fieldsValid(const uint8_t* data, int size) { return statecheck_findFault(data, size, nullptr) < 0; }
