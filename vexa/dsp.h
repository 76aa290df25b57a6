// The sound generator (S-DSP): eight voices playing BRR-compressed samples from audio RAM,
// each shaped by an ADSR or GAIN envelope, mixed into a main and an echo bus; the echo unit
// with its buffer in audio RAM and its 8-tap FIR filter; the final mix; and the output ring
// from which the host takes the console's sound. One dsp_cycle makes one stereo sample; the
// audio unit calls it every 32 audio cycles (32,040 Hz).
#pragma once

#include <cstdint>

struct Apu;
struct StateHandler;

// The register file: 128 registers. Voice k's sixteen are at k * $10 + these offsets
// (dsp_voiceReg); $kA, $kB and $kE are only stored.
constexpr uint8_t dsp_regVolL = 0x0;    // VOL(L)
constexpr uint8_t dsp_regVolR = 0x1;    // VOL(R)
constexpr uint8_t dsp_regPitchL = 0x2;  // P(L)
constexpr uint8_t dsp_regPitchH = 0x3;  // P(H)
constexpr uint8_t dsp_regSrcn = 0x4;    // SRCN
constexpr uint8_t dsp_regAdsr1 = 0x5;   // ADSR1
constexpr uint8_t dsp_regAdsr2 = 0x6;   // ADSR2
constexpr uint8_t dsp_regGain = 0x7;    // GAIN
constexpr uint8_t dsp_regEnvx = 0x8;    // ENVX: the voice's envelope, rewritten every sample
constexpr uint8_t dsp_regOutx = 0x9;    // OUTX: the voice's output, rewritten every sample
constexpr uint8_t dsp_regFir = 0xF;     // FIR coefficient k (in voice k's row)
constexpr int dsp_voiceReg(int k, int reg) { return k * 16 + reg; }
// The generator's own registers, in the columns $xC and $xD ($1D is only stored).
constexpr uint8_t dsp_regMvolL = 0x0C;  // MVOL(L)
constexpr uint8_t dsp_regMvolR = 0x1C;  // MVOL(R)
constexpr uint8_t dsp_regEvolL = 0x2C;  // EVOL(L)
constexpr uint8_t dsp_regEvolR = 0x3C;  // EVOL(R)
constexpr uint8_t dsp_regKon = 0x4C;    // KON: key on
constexpr uint8_t dsp_regKof = 0x5C;    // KOF: key off
constexpr uint8_t dsp_regFlg = 0x6C;    // FLG: reset, mute, echo writes off, noise rate
constexpr uint8_t dsp_regEndx = 0x7C;   // ENDX: the voices' end bits; a write clears them all
constexpr uint8_t dsp_regEfb = 0x0D;    // EFB: echo feedback
constexpr uint8_t dsp_regPmon = 0x2D;   // PMON: pitch modulation
constexpr uint8_t dsp_regNon = 0x3D;    // NON: noise
constexpr uint8_t dsp_regEon = 0x4D;    // EON: echo
constexpr uint8_t dsp_regDir = 0x5D;    // DIR: sample directory page
constexpr uint8_t dsp_regEsa = 0x6D;    // ESA: echo buffer page
constexpr uint8_t dsp_regEdl = 0x7D;    // EDL: echo delay
constexpr int dsp_regCount = 0x80;

// A voice's envelope state (DspChannel::adsrState), in ADSR and GAIN mode alike.
enum DspEnvState : uint8_t {
  dsp_envAttack = 0,
  dsp_envDecay = 1,
  dsp_envSustain = 2,
  dsp_envRelease = 3,
};
// The entry of DspChannel::adsrRates after the three ADSR rates: the GAIN envelope's rate.
constexpr int dsp_gainRate = 3;

struct DspChannel {
  uint16_t pitch;            // 14-bit; $1000 = one source sample per output sample
  uint16_t pitchCounter;     // bits 12-14 whole samples, bits 4-11 interpolation fraction
  bool pitchModulation;      // pitch modulated by the previous voice (never for voice 0)
  int16_t decodeBuffer[12];  // last 12 decoded samples, each twice the 15-bit value
  uint8_t bufferOffset;      // ring position of the next group of 4: 0, 4 or 8
  uint8_t srcn;              // source number (sample directory index)
  uint16_t decodeOffset;     // audio RAM address of the current 9-byte BRR block
  uint8_t blockOffset;       // offset of the next pair of data bytes: 1, 3, 5 or 7
  uint8_t brrHeader;         // header of the current block, re-read every sample
  bool useNoise;             // plays the noise generator
  uint8_t startDelay;        // key-on countdown, 5 down to 0
  uint8_t adsrRates[4];      // rate indices: attack, decay, sustain (by state), GAIN
  uint8_t adsrState;         // a DspEnvState
  uint8_t sustainLevel;      // ADSR sustain level 0-7
  uint8_t gainSustainLevel;  // sustain level in GAIN mode (GAIN bits 5-7)
  bool useGain;              // envelope from GAIN (ADSR1 bit 7 clear)
  uint8_t gainMode;          // custom GAIN mode 0-3
  bool directGain;           // GAIN holds a direct envelope value
  uint16_t gainValue;        // direct envelope value = (GAIN & $7F) * 16
  uint16_t preclampGain;     // last envelope value computed, before clamping
  uint16_t gain;             // current envelope 0-$7FF
  bool keyOn;                // pending key on
  bool keyOff;               // key off held
  int16_t sampleOut;         // this voice's output in the current sample
  int8_t volumeL;
  int8_t volumeR;
  bool echoEnable;  // also feeds the echo bus
};

struct Dsp {
  Apu* apu;                   // owner: audio RAM and, through it, the PAL flag
  uint8_t ram[dsp_regCount];  // the register file as the SPC700 reads it
  DspChannel channel[8];
  uint16_t counter;  // global rate counter, 30720 down to 0
  uint16_t dirPage;  // sample directory base = DIR * $100
  bool evenCycle;    // key on and key off are taken on samples where it is true
  bool mute;         // FLG bit 6
  bool reset;        // FLG bit 7: every voice forced into release with zero envelope
  int8_t masterVolumeL;
  int8_t masterVolumeR;
  int16_t sampleOutL;  // main-bus accumulators, then the sample's final output
  int16_t sampleOutR;
  int16_t echoOutL;  // echo-bus accumulators
  int16_t echoOutR;
  int16_t noiseSample;  // 15-bit noise shift register
  uint8_t noiseRate;    // rate index 0-31 (FLG bits 0-4)
  bool echoWrites;      // FLG bit 5 clear
  int8_t echoVolumeL;
  int8_t echoVolumeR;
  int8_t feedbackVolume;
  uint16_t echoBufferAdr;    // ESA * $100
  uint16_t echoDelay;        // (EDL & $F) * 512
  uint16_t echoLength;       // bytes in the echo ring, latched whenever the index is 0
  uint16_t echoBufferIndex;  // byte offset of the current 4-byte frame
  uint8_t firBufferIndex;    // position of the newest FIR sample, 0-7
  int8_t firValues[8];       // FIR coefficients
  int16_t firBufferL[8];     // last 8 echo samples read
  int16_t firBufferR[8];
  int16_t sampleBuffer[2048];  // output ring: 1024 stereo frames, left at 2j, right at 2j+1
  uint16_t sampleOffset;       // frames written since reset, free-running
};

// Allocates the record and stores the owner; no reset.
Dsp* dsp_init(Apu* apu);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
// One output sample: eight voices, echo and mix, counter, noise, into the ring.
void dsp_cycle(Dsp* dsp);
// Register file access; adr $00-$7F.
uint8_t dsp_read(Dsp* dsp, uint8_t adr);
void dsp_write(Dsp* dsp, uint8_t adr, uint8_t val);
// Copies one emulated frame's worth of ring frames (534 at 60 Hz, 641 at 50 Hz), oldest
// first, resampled by nearest-lower position to samplesPerFrame interleaved stereo frames.
void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame);
// The sound generator's section of the state image; the output ring is not part of it.
void dsp_handleState(Dsp* dsp, StateHandler* sh);
