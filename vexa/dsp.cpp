#include "dsp.h"

#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "dsp_gauss.h"
#include "statehandler.h"
#include "vexa.h"

// Envelope and noise events: an event of rate r happens in a sample when
// (counter + rateOffsets[r]) mod rateValues[r] = 0. Rate 0 never fires, 31 every sample.
static constexpr int rateValues[32] = {
    0,  2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64, 48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};
static constexpr int rateOffsets[32] = {
    0, 0,    1040, 536, 0,    1040, 536, 0,    1040, 536, 0, 1040, 536, 0, 1040, 536,
    0, 1040, 536,  0,   1040, 536,  0,   1040, 1040, 536, 0, 1040, 536, 0, 1040, 0,
};

static inline int clamp16(int val) { return val < -32768 ? -32768 : (val > 32767 ? 32767 : val); }
static inline int clip16(int val) { return static_cast<int16_t>(val & 0xFFFF); }

Dsp* dsp_init(Apu* apu) {
  Dsp* dsp = static_cast<Dsp*>(calloc(1, sizeof(Dsp)));
  dsp->apu = apu;
  return dsp;
}

void dsp_free(Dsp* dsp) { free(dsp); }

void dsp_reset(Dsp* dsp) {
  Apu* apu = dsp->apu;
  memset(dsp, 0, sizeof(Dsp));
  dsp->apu = apu;
  // The fields decoded from the registers say what the zeroed register file says: ADSR1 = 0
  // selects the GAIN envelope and GAIN = 0 is a direct level of 0, so a voice whose program
  // only writes GAIN plays at that level. FLG is the exception: it reads 0 while the
  // generator stays muted and in reset until the program writes it.
  for (int adr = 0; adr < dsp_regCount; adr++) {
    if (adr != dsp_regFlg) dsp_write(dsp, static_cast<uint8_t>(adr), 0);
  }
  dsp->ram[dsp_regEndx] = 0xFF;
  dsp->evenCycle = true;
  dsp->mute = true;
  dsp->reset = true;
  dsp->noiseSample = 0x4000;
}

// The test "n mod d = 0" of the rate events without a division: for n below 2^32 it holds
// exactly when n * ceil(2^64 / d), taken modulo 2^64, is at most ceil(2^64 / d) - 1 (for d = 1
// the factor wraps to 0 and every n passes, as it should).
struct RateDivisor {
  uint64_t factor[32];
  constexpr RateDivisor() : factor() {
    for (int r = 1; r < 32; r++) factor[r] = UINT64_MAX / static_cast<uint64_t>(rateValues[r]) + 1;
  }
};
static constexpr RateDivisor rateDivisor;

static inline bool dsp_checkCounter(const Dsp* dsp, int rate) {
  if (rate == 0) return false;
  const uint64_t factor = rateDivisor.factor[rate];
  const uint64_t n = static_cast<uint32_t>(dsp->counter + rateOffsets[rate]);
  return n * factor <= factor - 1;
}

// Decodes the next four samples of the current block into the ring.
static void dsp_decodeBrr(Dsp* dsp, int ch) {
  DspChannel* c = &dsp->channel[ch];
  const uint8_t* ram = dsp->apu->ram;
  int shift = c->brrHeader >> 4;
  int filter = (c->brrHeader >> 2) & 3;
  int bo = c->bufferOffset;
  int old = c->decodeBuffer[bo == 0 ? 11 : bo - 1] >> 1;
  int older = c->decodeBuffer[bo == 0 ? 10 : bo - 2] >> 1;
  for (int j = 0; j < 4; j++) {
    uint8_t byte = ram[(c->decodeOffset + c->blockOffset + (j >> 1)) & 0xFFFF];
    int nibble = (j & 1) ? (byte & 0xF) : (byte >> 4);
    if (nibble > 7) nibble -= 16;
    int s = shift <= 12 ? (nibble * (1 << shift)) >> 1 : (nibble >> 3) * 4096;
    switch (filter) {
      case 1: s += old + ((-old) >> 4); break;
      case 2: s += 2 * old + ((-3 * old) >> 5) - older + (older >> 4); break;
      case 3: s += 2 * old + ((-13 * old) >> 6) - older + ((3 * older) >> 4); break;
      default: break;
    }
    s = clamp16(s);
    int16_t stored = static_cast<int16_t>(clip16(s * 2));
    c->decodeBuffer[bo + j] = stored;
    older = old;
    old = stored >> 1;
  }
  c->bufferOffset = bo + 4 >= 12 ? 0 : bo + 4;
}

// Ring positions mod 12 without a division: the oldest of the four samples is the counter's
// whole samples (0-15, 0-7 from the generator itself) past the group offset 0, 4 or 8 (the state
// load keeps it so), the newest at most 26.
struct Ring12 {
  uint8_t at[27];
  constexpr Ring12() : at() {
    for (int k = 0; k < 27; k++) at[k] = static_cast<uint8_t>(k % 12);
  }
};
static constexpr Ring12 ring12;

// The four weights of each fraction f side by side: entries 255-f, 511-f, 256+f and f.
struct GaussRows {
  int16_t w[256][4];
  constexpr GaussRows() : w() {
    for (int f = 0; f < 256; f++) {
      w[f][0] = static_cast<int16_t>(gaussValues[255 - f]);
      w[f][1] = static_cast<int16_t>(gaussValues[511 - f]);
      w[f][2] = static_cast<int16_t>(gaussValues[256 + f]);
      w[f][3] = static_cast<int16_t>(gaussValues[f]);
    }
  }
};
static constexpr GaussRows gaussRows;

// Four-point Gaussian interpolation at the voice's pitch counter.
static int dsp_getSample(const Dsp* dsp, int ch, uint16_t pc) {
  const DspChannel* c = &dsp->channel[ch];
  int i = (pc >> 12) + c->bufferOffset;
  const int16_t* w = gaussRows.w[(pc >> 4) & 0xFF];
  int d0 = c->decodeBuffer[ring12.at[i]];
  int d1 = c->decodeBuffer[ring12.at[i + 1]];
  int d2 = c->decodeBuffer[ring12.at[i + 2]];
  int d3 = c->decodeBuffer[ring12.at[i + 3]];
  int t = clip16(((d0 * w[0]) >> 11) + ((d1 * w[1]) >> 11) + ((d2 * w[2]) >> 11));
  t = clamp16(t + ((d3 * w[3]) >> 11));
  return t & ~1;
}

// One envelope step: computes the candidate value, moves between the ADSR states on it,
// and takes it as the new envelope when the rate's event happens in this sample.
static void dsp_handleGain(Dsp* dsp, int ch) {
  DspChannel* c = &dsp->channel[ch];
  int n;
  int rate = 0;
  if (c->adsrState == dsp_envRelease) {
    n = c->gain - 8;
    c->preclampGain = static_cast<uint16_t>(n);
    c->gain = n < 0 ? 0 : n;
    return;
  }
  if (!c->useGain) {
    rate = c->adsrRates[c->adsrState];
    if (c->adsrState == dsp_envAttack) {
      n = c->gain + (rate == 31 ? 1024 : 32);
    } else {
      n = c->gain - (((c->gain - 1) >> 8) + 1);
      if (c->adsrState == dsp_envDecay && (n >> 8) == c->sustainLevel) {
        c->adsrState = dsp_envSustain;
      }
    }
  } else {
    if (c->directGain) {
      n = c->gainValue;
      rate = 31;
    } else {
      rate = c->adsrRates[dsp_gainRate];
      switch (c->gainMode & 3) {
        case 0: n = c->gain - 32; break;                                   // linear decrease
        case 1: n = c->gain - (((c->gain - 1) >> 8) + 1); break;           // exponential decrease
        case 2: n = c->gain + 32; break;                                   // linear increase
        default: n = c->gain + (c->preclampGain < 0x600 ? 32 : 8); break;  // bent increase
      }
    }
    if (c->adsrState == dsp_envDecay && (n >> 8) == c->gainSustainLevel) {
      c->adsrState = dsp_envSustain;
    }
  }
  c->preclampGain = static_cast<uint16_t>(n);
  if (n > 0x7FF || n < 0) {
    n = n < 0 ? 0 : 0x7FF;
    if (c->adsrState == dsp_envAttack) c->adsrState = dsp_envDecay;
  }
  if (dsp_checkCounter(dsp, rate)) c->gain = n;
}

// A voice's step ends here: its envelope and output shown in its ENVX and OUTX registers, the
// output kept for the next voice's pitch modulation.
static inline void dsp_showVoice(Dsp* dsp, int ch, int out) {
  dsp->ram[dsp_voiceReg(ch, dsp_regEnvx)] = dsp->channel[ch].gain >> 4;
  dsp->ram[dsp_voiceReg(ch, dsp_regOutx)] = (out >> 8) & 0xFF;
  dsp->channel[ch].sampleOut = static_cast<int16_t>(out);
}

static void dsp_cycleChannel(Dsp* dsp, int ch) {
  DspChannel* c = &dsp->channel[ch];
  const uint8_t* ram = dsp->apu->ram;
  if (c->pitch == 0 && c->gain == 0 && c->adsrState == dsp_envRelease && c->startDelay == 0 &&
      !c->keyOn && c->pitchCounter <= 0x3FFF) {
    // A voice at rest: released to 0 at pitch 0 (any modulation is a multiple of the pitch)
    // and no key on pending. Of the full step only this is left: the header is read, the
    // release takes the envelope from 0 to -8 and clamps it, the counter stays where it is,
    // the voice's output and the buses' sums are 0.
    c->brrHeader = ram[c->decodeOffset];
    c->preclampGain = static_cast<uint16_t>(-8);
    dsp_showVoice(dsp, ch, 0);
    return;
  }
  int p = c->pitch;
  if (ch > 0 && c->pitchModulation) p += ((dsp->channel[ch - 1].sampleOut >> 5) * p) >> 10;
  c->brrHeader = ram[c->decodeOffset];
  // The directory entry's start address while the voice is starting, else its loop address:
  // read where it is used (nothing writes audio RAM during a voice's step).
  const uint16_t entry =
      static_cast<uint16_t>(dsp->dirPage + 4 * c->srcn + (c->startDelay ? 0 : 2));
  auto entryAddress = [ram, entry] {
    return static_cast<uint16_t>(ram[entry] | (ram[static_cast<uint16_t>(entry + 1)] << 8));
  };
  if (c->startDelay != 0) {
    if (c->startDelay == 5) {
      c->decodeOffset = entryAddress();
      c->blockOffset = 1;
      c->brrHeader = 0;
      c->bufferOffset = 0;
      dsp->ram[dsp_regEndx] &= ~(1 << ch);
      c->gain = 0;
      c->startDelay = 4;
      c->pitchCounter = 0;
    } else {
      c->gain = 0;
      c->pitchCounter = c->startDelay > 1 ? 0x4000 : 0;
      c->startDelay--;
    }
    p = 0;
  }
  uint16_t pc = c->pitchCounter;
  // A voice at envelope 0 plays nothing whatever its sample, so the sample is not worked out.
  int out = 0;
  if (c->gain != 0) {
    int s = c->useNoise ? clip16(dsp->noiseSample * 2) : dsp_getSample(dsp, ch, pc);
    out = ((static_cast<int16_t>(s) * c->gain) >> 11) & ~1;
  }
  if (dsp->reset || (c->brrHeader & 3) == 1) {
    c->adsrState = dsp_envRelease;
    c->gain = 0;
  }
  bool keyTaken = false;
  if (dsp->evenCycle) {
    if (c->keyOff) c->adsrState = dsp_envRelease;
    if (c->keyOn) {
      c->startDelay = 5;
      c->adsrState = dsp_envAttack;
      c->keyOn = false;
      keyTaken = true;
    }
  }
  if (!keyTaken && c->startDelay == 0) dsp_handleGain(dsp, ch);
  if (pc > 0x3FFF) {
    dsp_decodeBrr(dsp, ch);
    if (c->blockOffset <= 6) {
      c->blockOffset += 2;
    } else {
      c->blockOffset = 1;
      if (c->brrHeader & 1) {
        dsp->ram[dsp_regEndx] |= 1 << ch;
        c->decodeOffset = entryAddress();
      } else {
        c->decodeOffset += 9;
      }
    }
  }
  int next = ((pc & 0x3FFF) + p) & 0xFFFF;
  c->pitchCounter = (next & 0x8000) ? 0x7FFF : next;
  dsp_showVoice(dsp, ch, out);
  if (out == 0) return;  // the buses hold 16-bit values: adding 0 changes neither
  dsp->sampleOutL = clamp16(dsp->sampleOutL + ((out * c->volumeL) >> 7));
  dsp->sampleOutR = clamp16(dsp->sampleOutR + ((out * c->volumeR) >> 7));
  if (c->echoEnable) {
    dsp->echoOutL = clamp16(dsp->echoOutL + ((out * c->volumeL) >> 7));
    dsp->echoOutR = clamp16(dsp->echoOutR + ((out * c->volumeR) >> 7));
  }
}

// Echo: reads the current frame of the echo ring through the FIR filter, mixes it into the
// output with the main volumes and, when enabled, writes the echo bus plus feedback back.
static void dsp_handleEcho(Dsp* dsp) {
  uint8_t* ram = dsp->apu->ram;
  dsp->firBufferIndex = (dsp->firBufferIndex + 1) & 7;
  uint16_t a = dsp->echoBufferAdr + dsp->echoBufferIndex;
  uint16_t a1 = a + 1, a2 = a + 2, a3 = a + 3;
  dsp->firBufferL[dsp->firBufferIndex] = static_cast<int16_t>(ram[a] | (ram[a1] << 8)) >> 1;
  dsp->firBufferR[dsp->firBufferIndex] = static_cast<int16_t>(ram[a2] | (ram[a3] << 8)) >> 1;
  int sumL = 0, sumR = 0;
  uint64_t taps;
  memcpy(&taps, dsp->firValues, sizeof taps);
  if (taps != 0) {  // with every tap 0 both sums are 0
    for (int i = 0; i < 8; i++) {
      int j = (dsp->firBufferIndex + i + 1) & 7;
      if (i == 7) {
        sumL = clip16(sumL);
        sumR = clip16(sumR);
      }
      sumL += (dsp->firBufferL[j] * dsp->firValues[i]) >> 6;
      sumR += (dsp->firBufferR[j] * dsp->firValues[i]) >> 6;
    }
  }
  sumL = clamp16(sumL) & ~1;
  sumR = clamp16(sumR) & ~1;
  dsp->sampleOutL =
      clamp16(((dsp->sampleOutL * dsp->masterVolumeL) >> 7) + ((sumL * dsp->echoVolumeL) >> 7));
  dsp->sampleOutR =
      clamp16(((dsp->sampleOutR * dsp->masterVolumeR) >> 7) + ((sumR * dsp->echoVolumeR) >> 7));
  if (dsp->echoWrites) {
    int left = clamp16(dsp->echoOutL + clip16((sumL * dsp->feedbackVolume) >> 7)) & ~1;
    int right = clamp16(dsp->echoOutR + clip16((sumR * dsp->feedbackVolume) >> 7)) & ~1;
    ram[a] = left & 0xFF;
    ram[a1] = (left >> 8) & 0xFF;
    ram[a2] = right & 0xFF;
    ram[a3] = (right >> 8) & 0xFF;
  }
  if (dsp->echoBufferIndex == 0) dsp->echoLength = dsp->echoDelay * 4;
  dsp->echoBufferIndex += 4;
  if (dsp->echoBufferIndex >= dsp->echoLength) dsp->echoBufferIndex = 0;
}

void dsp_cycle(Dsp* dsp) {
  dsp->sampleOutL = dsp->sampleOutR = 0;
  dsp->echoOutL = dsp->echoOutR = 0;
  for (int ch = 0; ch < 8; ch++) dsp_cycleChannel(dsp, ch);
  dsp_handleEcho(dsp);
  dsp->counter = dsp->counter == 0 ? 30720 : dsp->counter - 1;
  if (dsp_checkCounter(dsp, dsp->noiseRate)) {
    int n = dsp->noiseSample;
    dsp->noiseSample = static_cast<int16_t>((((n ^ (n >> 1)) & 1) << 14) | ((n >> 1) & 0x3FFF));
  }
  dsp->evenCycle = !dsp->evenCycle;
  if (dsp->mute) dsp->sampleOutL = dsp->sampleOutR = 0;
  int pos = (dsp->sampleOffset & 1023) * 2;
  dsp->sampleBuffer[pos] = dsp->sampleOutL;
  dsp->sampleBuffer[pos + 1] = dsp->sampleOutR;
  dsp->sampleOffset++;
}

uint8_t dsp_read(Dsp* dsp, uint8_t adr) { return dsp->ram[adr & (dsp_regCount - 1)]; }

void dsp_write(Dsp* dsp, uint8_t adr, uint8_t val) {
  if (adr >= dsp_regCount) return;
  int ch = adr >> 4;
  DspChannel* c = &dsp->channel[ch];
  switch (adr & 0xF) {
    case dsp_regVolL: c->volumeL = static_cast<int8_t>(val); break;
    case dsp_regVolR: c->volumeR = static_cast<int8_t>(val); break;
    case dsp_regPitchL: c->pitch = (c->pitch & 0x3F00) | val; break;
    case dsp_regPitchH: c->pitch = ((val << 8) | (c->pitch & 0xFF)) & 0x3FFF; break;
    case dsp_regSrcn: c->srcn = val; break;
    case dsp_regAdsr1:
      c->adsrRates[dsp_envAttack] = (val & 0xF) * 2 + 1;
      c->adsrRates[dsp_envDecay] = ((val >> 4) & 7) * 2 + 16;
      c->useGain = (val & 0x80) == 0;
      break;
    case dsp_regAdsr2:
      c->adsrRates[dsp_envSustain] = val & 0x1F;
      c->sustainLevel = val >> 5;
      break;
    case dsp_regGain:
      c->directGain = (val & 0x80) == 0;
      c->gainMode = (val >> 5) & 3;
      c->adsrRates[dsp_gainRate] = val & 0x1F;
      c->gainValue = (val & 0x7F) << 4;
      c->gainSustainLevel = val >> 5;
      break;
    case 0xC:  // the generator's own registers, in the columns $xC and $xD
      switch (adr) {
        case dsp_regMvolL: dsp->masterVolumeL = static_cast<int8_t>(val); break;
        case dsp_regMvolR: dsp->masterVolumeR = static_cast<int8_t>(val); break;
        case dsp_regEvolL: dsp->echoVolumeL = static_cast<int8_t>(val); break;
        case dsp_regEvolR: dsp->echoVolumeR = static_cast<int8_t>(val); break;
        case dsp_regKon:
          for (int k = 0; k < 8; k++) dsp->channel[k].keyOn = (val >> k) & 1;
          break;
        case dsp_regKof:
          for (int k = 0; k < 8; k++) dsp->channel[k].keyOff = (val >> k) & 1;
          break;
        case dsp_regFlg:
          dsp->reset = val & 0x80;
          dsp->mute = val & 0x40;
          dsp->echoWrites = (val & 0x20) == 0;
          dsp->noiseRate = val & 0x1F;
          break;
        case dsp_regEndx: val = 0; break;  // any write clears all end bits
      }
      break;
    case 0xD:
      switch (adr) {
        case dsp_regEfb: dsp->feedbackVolume = static_cast<int8_t>(val); break;
        case dsp_regPmon:
          for (int k = 0; k < 8; k++) dsp->channel[k].pitchModulation = (val >> k) & 1;
          break;
        case dsp_regNon:
          for (int k = 0; k < 8; k++) dsp->channel[k].useNoise = (val >> k) & 1;
          break;
        case dsp_regEon:
          for (int k = 0; k < 8; k++) dsp->channel[k].echoEnable = (val >> k) & 1;
          break;
        case dsp_regDir: dsp->dirPage = val << 8; break;
        case dsp_regEsa: dsp->echoBufferAdr = val << 8; break;
        case dsp_regEdl: dsp->echoDelay = (val & 0xF) << 9; break;
        default: break;  // $1D
      }
      break;
    case dsp_regFir: dsp->firValues[ch] = static_cast<int8_t>(val); break;
    default: break;  // ENVX, OUTX and the unused registers are only stored
  }
  dsp->ram[adr] = val;
}

void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame) {
  if (samplesPerFrame < 1) return;
  bool pal = dsp->apu && dsp->apu->vexa && dsp->apu->vexa->palTiming;
  float wanted = pal ? 641.0f : 534.0f;
  double step = wanted / static_cast<float>(samplesPerFrame);
  double position = static_cast<float>(dsp->sampleOffset) - wanted;
  for (int i = 0; i < samplesPerFrame; i++) {
    int r = static_cast<int>(position) & 1023;
    sampleData[2 * i] = dsp->sampleBuffer[2 * r];
    sampleData[2 * i + 1] = dsp->sampleBuffer[2 * r + 1];
    position += step;
  }
}

void dsp_handleState(Dsp* dsp, StateHandler* sh) {
  sh_handleBools(sh, &dsp->evenCycle, &dsp->mute, &dsp->reset, &dsp->echoWrites, nullptr);
  sh_handleBytes(sh, &dsp->noiseRate, &dsp->firBufferIndex, nullptr);
  sh_handleBytesS(sh, &dsp->masterVolumeL, &dsp->masterVolumeR, &dsp->echoVolumeL,
                  &dsp->echoVolumeR, &dsp->feedbackVolume, nullptr);
  for (int8_t& v : dsp->firValues) sh_handleBytesS(sh, &v, nullptr);
  sh_handleWords(sh, &dsp->counter, &dsp->dirPage, &dsp->echoBufferAdr, &dsp->echoDelay,
                 &dsp->echoLength, &dsp->echoBufferIndex, nullptr);
  sh_handleWordsS(sh, &dsp->sampleOutL, &dsp->sampleOutR, &dsp->echoOutL, &dsp->echoOutR,
                  &dsp->noiseSample, nullptr);
  for (int16_t& v : dsp->firBufferL) sh_handleWordsS(sh, &v, nullptr);
  for (int16_t& v : dsp->firBufferR) sh_handleWordsS(sh, &v, nullptr);
  for (DspChannel& c : dsp->channel) {
    sh_handleBools(sh, &c.pitchModulation, &c.useNoise, &c.useGain, &c.directGain, &c.keyOn,
                   &c.keyOff, &c.echoEnable, nullptr);
    sh_handleBytes(sh, &c.bufferOffset, &c.srcn, &c.blockOffset, &c.brrHeader, &c.startDelay,
                   &c.adsrRates[0], &c.adsrRates[1], &c.adsrRates[2], &c.adsrRates[3], &c.adsrState,
                   &c.sustainLevel, &c.gainSustainLevel, &c.gainMode, nullptr);
    sh_handleBytesS(sh, &c.volumeL, &c.volumeR, nullptr);
    sh_handleWords(sh, &c.pitch, &c.pitchCounter, &c.decodeOffset, &c.gainValue, &c.preclampGain,
                   &c.gain, nullptr);
    for (int16_t& v : c.decodeBuffer) sh_handleWordsS(sh, &v, nullptr);
    sh_handleWordsS(sh, &c.sampleOut, nullptr);
  }
  sh_handleByteArray(sh, dsp->ram, dsp_regCount);
  if (!sh->saving) {
    // A loaded image is not validated field by field; keep the fields that index tables
    // within the values the generator itself produces, so a damaged image cannot make
    // it read or write outside its records.
    dsp->noiseRate &= 0x1F;
    dsp->firBufferIndex &= 7;
    for (DspChannel& c : dsp->channel) {
      c.bufferOffset = (c.bufferOffset % 12) & ~3;
      for (uint8_t& r : c.adsrRates) r &= 0x1F;
      c.adsrState &= 3;  // the four DspEnvStates
    }
  }
}
