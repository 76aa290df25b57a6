// Field checks of a save-state image. The image layout is fixed (every section starts at
// the same offset whatever the cartridge; only the trailing battery RAM varies), so the
// fields are read straight from the image bytes at their offsets, before any chip is
// touched. The offsets and widths are not written down here: they are taken once from the
// serialiser, by saving a console of our own with the checked fields mapped, so a field
// added to or moved in a chip's state moves the checks with it. Checks run in image order,
// so the fault reported is the first one.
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

#include "apu.h"
#include "dma.h"
#include "dsp.h"
#include "ppu.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

// The checked fields (and the one they depend on, palTiming), in image order.
enum : int {
  kPalTiming,
  kHPos,
  kVPos,
  kAutoJoyTimer,
  kRamAdr,
  kApuCatchup,
  kDmaState,
  kDmaMode,  // 8 channels
  kObjSize = kDmaMode + 8,
  kMosaicSize,
  kPpuMode,
  kNoiseRate,
  kFirBufferIndex,
  kEchoDelay,
  kEchoLength,
  kEchoBufferIndex,
  kVoice0,  // per voice: bufferOffset, the 4 adsrRates, adsrState
  kFieldCount = kVoice0 + 8 * 6,
};

constexpr int kVoiceSize = 6;
constexpr int kBufferOffset = 0;
constexpr int kAdsrRates = 1;
constexpr int kAdsrState = 5;

const char* const kFieldNames[] = {"palTiming",        "hPos",    "vPos", "autoJoyTimer", "ramAdr",
                                   "apuCatchupCycles", "dmaState"};

const char* statecheck_name(int field) {
  if (field < kDmaMode) return kFieldNames[field];
  if (field < kObjSize) return "DMA channel mode";
  if (field >= kVoice0) {
    const int inVoice = (field - kVoice0) % kVoiceSize;
    if (inVoice == kBufferOffset) return "voice bufferOffset";
    return inVoice == kAdsrState ? "voice adsrState" : "voice adsrRates";
  }
  static const char* const later[] = {"objSize",    "mosaicSize",     "mode",
                                      "noiseRate",  "firBufferIndex", "echoDelay",
                                      "echoLength", "echoBufferIndex"};
  return later[field - kObjSize];
}

// Where the checked fields of a console lie in its own records.
void statecheck_fieldsOf(Vexa* v, const void** f) {
  f[kPalTiming] = &v->palTiming;
  f[kHPos] = &v->hPos;
  f[kVPos] = &v->vPos;
  f[kAutoJoyTimer] = &v->autoJoyTimer;
  f[kRamAdr] = &v->ramAdr;
  f[kApuCatchup] = &v->apuCatchupCycles;
  f[kDmaState] = &v->dma->dmaState;
  for (int n = 0; n < 8; n++) f[kDmaMode + n] = &v->dma->channel[n].mode;
  f[kObjSize] = &v->ppu->objSize;
  f[kMosaicSize] = &v->ppu->mosaicSize;
  f[kPpuMode] = &v->ppu->mode;
  Dsp* dsp = v->apu->dsp;
  f[kNoiseRate] = &dsp->noiseRate;
  f[kFirBufferIndex] = &dsp->firBufferIndex;
  f[kEchoDelay] = &dsp->echoDelay;
  f[kEchoLength] = &dsp->echoLength;
  f[kEchoBufferIndex] = &dsp->echoBufferIndex;
  for (int n = 0; n < 8; n++) {
    const int voice = kVoice0 + kVoiceSize * n;
    f[voice + kBufferOffset] = &dsp->channel[n].bufferOffset;
    for (int r = 0; r < 4; r++) f[voice + kAdsrRates + r] = &dsp->channel[n].adsrRates[r];
    f[voice + kAdsrState] = &dsp->channel[n].adsrState;
  }
}

struct Layout {
  int offset[kFieldCount];
  int width[kFieldCount];
  int fixedSize;  // everything before the battery RAM
};

// The layout of the image as the serialiser writes it, taken once from a console without
// a cartridge (so without battery RAM).
const Layout& statecheck_layout() {
  static const Layout layout = [] {
    Layout l{};
    Vexa* v = vexa_init();
    const void* fields[kFieldCount];
    statecheck_fieldsOf(v, fields);
    l.fixedSize = vexa_stateLayout(v, fields, l.offset, l.width, kFieldCount);
    vexa_free(v);
    return l;
  }();
  return layout;
}

// Audio cycles in one second: the most the console may owe its audio unit.
constexpr double kMaxOwedApuCycles = 1025280.0;

struct Scan {
  const uint8_t* data;
  const Layout* layout;
  int fault;
  const char* field;
};

}  // namespace

// The field's value, little-endian over its width in the image.
static uint64_t statecheck_value(const Scan* s, int field) {
  const int offset = s->layout->offset[field];
  uint64_t v = 0;
  for (int i = 0; i < s->layout->width[field]; i++)
    v |= static_cast<uint64_t>(s->data[offset + i]) << (8 * i);
  return v;
}

static double statecheck_f64(const Scan* s, int field) {
  uint64_t bits = statecheck_value(s, field);
  double value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

// Records the fault at the field unless an earlier one is already recorded; returns ok.
static bool statecheck_require(Scan* s, bool ok, int field) {
  if (!ok && s->fault < 0) {
    s->fault = s->layout->offset[field];
    s->field = statecheck_name(field);
  }
  return ok;
}

static void statecheck_console(Scan* s) {
  const bool pal = statecheck_value(s, kPalTiming) != 0;
  const uint64_t hPos = statecheck_value(s, kHPos);
  const uint64_t vPos = statecheck_value(s, kVPos);
  // Lines end at 1364 master cycles; the long PAL line 311 (odd interlaced frames) at 1368.
  const bool longLine = pal && vPos == 311;
  statecheck_require(s, (hPos & 1) == 0 && hPos < (longLine ? 1368u : 1364u), kHPos);
  statecheck_require(s, vPos < (pal ? 313u : 263u), kVPos);
  const uint64_t autoJoyTimer = statecheck_value(s, kAutoJoyTimer);
  statecheck_require(s, (autoJoyTimer & 1) == 0 && autoJoyTimer <= 4224, kAutoJoyTimer);
  statecheck_require(s, statecheck_value(s, kRamAdr) <= 0x1FFFF, kRamAdr);
  const double owed = statecheck_f64(s, kApuCatchup);
  statecheck_require(s, std::isfinite(owed) && std::fabs(owed) <= kMaxOwedApuCycles, kApuCatchup);
}

static void statecheck_dma(Scan* s) {
  statecheck_require(s, statecheck_value(s, kDmaState) <= 2, kDmaState);
  for (int n = 0; n < 8; n++)
    statecheck_require(s, statecheck_value(s, kDmaMode + n) <= 7, kDmaMode + n);
}

static void statecheck_ppu(Scan* s) {
  statecheck_require(s, statecheck_value(s, kObjSize) <= 7, kObjSize);
  const uint64_t mosaicSize = statecheck_value(s, kMosaicSize);
  statecheck_require(s, mosaicSize >= 1 && mosaicSize <= 16, kMosaicSize);
  statecheck_require(s, statecheck_value(s, kPpuMode) <= 7, kPpuMode);
}

static void statecheck_dsp(Scan* s) {
  statecheck_require(s, statecheck_value(s, kNoiseRate) <= 31, kNoiseRate);
  statecheck_require(s, statecheck_value(s, kFirBufferIndex) <= 7, kFirBufferIndex);
  // EDL gives the delay in 512-byte units (4 bits); the ring length is 4 x the delay as
  // latched at the start of the ring, and the position steps through it in 4-byte frames.
  const uint64_t echoDelay = statecheck_value(s, kEchoDelay);
  statecheck_require(s, (echoDelay & 0x1FF) == 0 && echoDelay <= 15 * 512, kEchoDelay);
  const uint64_t echoLength = statecheck_value(s, kEchoLength);
  const bool lengthOk =
      statecheck_require(s, (echoLength & 0x7FF) == 0 && echoLength <= 15 * 2048, kEchoLength);
  const uint64_t echoIndex = statecheck_value(s, kEchoBufferIndex);
  statecheck_require(s,
                     lengthOk && (echoIndex & 3) == 0 && (echoIndex == 0 || echoIndex < echoLength),
                     kEchoBufferIndex);
  for (int n = 0; n < 8; n++) {
    const int voice = kVoice0 + kVoiceSize * n;
    const uint64_t bufferOffset = statecheck_value(s, voice + kBufferOffset);
    statecheck_require(s, bufferOffset == 0 || bufferOffset == 4 || bufferOffset == 8,
                       voice + kBufferOffset);
    for (int r = voice + kAdsrRates; r < voice + kAdsrRates + 4; r++)
      statecheck_require(s, statecheck_value(s, r) <= 31, r);
    statecheck_require(s, statecheck_value(s, voice + kAdsrState) <= 3, voice + kAdsrState);
  }
}

int statecheck_findFault(const uint8_t* data, int size, const char** field) {
  const Layout& layout = statecheck_layout();
  Scan s = {data, &layout, -1, ""};
  if (!data || size < layout.fixedSize) {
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

bool statecheck_fieldsValid(const uint8_t* data, int size) {
  return statecheck_findFault(data, size, nullptr) < 0;
}

int statecheck_fieldCount() { return kFieldCount; }

bool statecheck_field(int index, StateCheckField* out) {
  if (index < 0 || index >= kFieldCount) return false;
  const Layout& layout = statecheck_layout();
  out->name = statecheck_name(index);
  out->offset = layout.offset[index];
  out->width = layout.width[index];
  return true;
}
