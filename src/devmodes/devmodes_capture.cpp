// Developer modes, part 2: WAV capture of a bot run along the three audio paths, screenshots
// and the sprite-layer screenshot pairs.
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "apu.h"
#include "audio.h"
#include "console.h"
#include "controls.h"
#include "devmodes.h"
#include "dsp.h"
#include "filereplace.h"
#include "folder.h"
#include "options.h"
#include "ppu.h"
#include "rc_rt.h"
#include "vexa.h"
#include "vexa_other.h"

// ---- WAV files -------------------------------------------------------------------------

static void put16(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

void wavHeaderRate(FILE* f, uint32_t frames, uint32_t rate) {
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + 4 * frames);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, 2);  // stereo
  put32(h + 24, rate);
  put32(h + 28, 4 * rate);
  put16(h + 32, 4);  // bytes per sample frame
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, 4 * frames);
  std::fwrite(h, 1, sizeof h, f);
}

void wavHeader(FILE* f, uint32_t frames) { wavHeaderRate(f, frames, 48000); }

// The most frames whose largest file (800 sample frames each) keeps the RIFF size,
// 36 + 4 x sample frames, within 32 bits; and the most sample frames any file may hold.
static constexpr uint32_t wavMaxDataFrames = (0xFFFFFFFFu - 36) / 4;
static constexpr uint32_t wavMaxFrames = wavMaxDataFrames / 800;

// Sample frames are stored left then right, int16 little-endian, whatever the host order.
static void writeFrames(FILE* f, const int16_t* s, int n) {
  static uint8_t buf[4096 * 4];
  while (n > 0) {
    int k = n < 4096 ? n : 4096;
    for (int i = 0; i < 2 * k; i++) put16(buf + 2 * i, (uint16_t)s[i]);
    std::fwrite(buf, 4, (size_t)k, f);
    s += 2 * k;
    n -= k;
  }
}

// The three captures of the WAV mode, in the build folder.
static const char* const wavOld = "build/audio_old.wav";
static const char* const wavNew = "build/audio_new.wav";
static const char* const wavRaw = "build/audio_raw.wav";

// The screenshot tags of the sprites mode (the trace and bench shots use g_shotTag, "run").
static const char* const shotTagFull = "full";
static const char* const shotTagObj = "obj";

// The shots of a tag lie in "<shotFolder><tag>/", each named "<shotName><frame><shotType>".
static const char* const shotFolder = "build/shots_";
static const char* const shotName = "f";
static const char* const shotType = ".bmp";

void captureRemoveStaleTemporaries() {
  for (const char* name : {wavOld, wavNew, wavRaw}) removeStaleTemporaries(basePath(name));
  for (const char* tag : {g_shotTag, shotTagFull, shotTagObj}) {
    if (!tag) continue;
    removeStaleNumberedTemporaries(basePath(shotFolder) + tag + "/", shotName, shotType);
  }
}

int modeWav(unsigned frames) {
  // The old file is the largest (800 sample frames per frame); its 32-bit sizes must hold.
  if (frames > wavMaxFrames) {
    std::printf("--wav: at most %u frames (a WAV file holds less than 4 GiB)\n", wavMaxFrames);
    return 1;
  }
  Vexa* v = newVexa();
  Resampler rs;
  rs_init(&rs, v, 48000);
  rs.console = g_consoleFilter;

  std::string oldPath = basePath(wavOld);
  std::string newPath = basePath(wavNew);
  std::string rawPath = basePath(wavRaw);
  // Each file is written under a temporary name and takes its place only when all three
  // were written whole: a failure leaves the earlier captures as they were.
  ReplacingFile wo, wn, wr;
  auto fail = [&] {
    wo.discard();
    wn.discard();
    wr.discard();
    std::printf("can't write wav files\n");
    vexa_free(v);
    return 1;
  };
  if (!wo.open(oldPath) || !wn.open(newPath) || !wr.open(rawPath)) return fail();
  FILE* fo = wo.file();
  FILE* fn = wn.file();
  FILE* fr = wr.file();
  wavHeader(fo, 0);
  wavHeader(fn, 0);
  wavHeaderRate(fr, 0, 32040);

  Dsp* dsp = v->apu->dsp;
  uint16_t rawOff = dsp->sampleOffset;
  uint64_t newCount = 0, rawCount = 0;
  static int16_t block[4096 * 2];
  for (unsigned f = 0; f < frames; f++) {
    applyBot(v, f);
    runFrame(v, hookRecomp);
    uint16_t end = dsp->sampleOffset;
    uint16_t n = (uint16_t)(end - rawOff);
    static int16_t ring[1024 * 2];
    for (uint16_t i = 0; i < n; i++) {
      int r = (uint16_t)(rawOff + i) & 1023;
      ring[2 * (i & 1023)] = dsp->sampleBuffer[2 * r];
      ring[2 * (i & 1023) + 1] = dsp->sampleBuffer[2 * r + 1];
      if ((i & 1023) == 1023 || i + 1 == n) writeFrames(fr, ring, (i & 1023) + 1);
    }
    rawCount += n;
    vexa_setSamples(v, block, 800);
    writeFrames(fo, block, 800);
    int got = rs_pull(&rs, v, 1.0, block, 4096);
    writeFrames(fn, block, got);
    newCount += (uint32_t)got;
    rawOff = end;
  }
  if (newCount > wavMaxDataFrames || rawCount > wavMaxDataFrames) return fail();

  std::rewind(fo);
  wavHeader(fo, frames * 800);
  std::rewind(fn);
  wavHeader(fn, (uint32_t)newCount);
  std::rewind(fr);
  wavHeaderRate(fr, (uint32_t)rawCount, 32040);
  bool closed = wo.close();
  closed = wn.close() && closed;
  closed = wr.close() && closed;
  if (!closed || !wo.commit() || !wn.commit() || !wr.commit()) return fail();

  // A run of zero frames has no per-frame figures: print zeros rather than divide by zero.
  unsigned vf = v->frames;
  double c = vf ? (double)v->cycles / vf : 0.0;
  double rawPerFrame = vf ? (double)rawCount / vf : 0.0;
  double real = c > 0 ? 32040.0 / (21477272.7 / c) : 0.0;
  std::printf(
      "%u video frames in %u runFrame calls; per video frame: %.1f master cycles (real "
      "NTSC ~357366), %.3f S-DSP samples (real %.3f)\n",
      vf, frames, c, rawPerFrame, real);
  std::printf("wrote %s (%u samples) and %s (%u samples, %.2f per frame)\n",
              printable(oldPath).c_str(), frames * 800, printable(newPath).c_str(),
              (uint32_t)newCount, frames ? (double)newCount / frames : 0.0);
  vexa_free(v);
  return 0;
}

// ---- Screenshots ----------------------------------------------------------------------------

void saveShot(Vexa* v, unsigned f) {
  static uint8_t pixels[vexa_frameSize];
  vexa_setPixels(v, pixels);
  char path[1200];
  int len = std::snprintf(path, sizeof path, "%s%s%s/%s%06u%s", g_base, shotFolder,
                          g_shotTag ? g_shotTag : "run", shotName, f, shotType);
  if (len < 0 || (size_t)len >= sizeof path) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, vexa_frameWidth, vexa_frameHeight, 32,
                                                      vexa_framePitch, SDL_PIXELFORMAT_RGBX8888);
  if (!s) return;
  // The picture is made in memory and written as a new file in one step (a link planted
  // under the shot's name is replaced, not followed); a folder that does not exist: no
  // file, and nothing reported.
  static uint8_t bmp[vexa_frameSize + 4096];
  SDL_RWops* mem = SDL_RWFromMem(bmp, sizeof bmp);
  if (mem && SDL_SaveBMP_RW(s, mem, 0) == 0) {
    Sint64 size = SDL_RWtell(mem);
    if (size > 0) writeFileReplacing(path, bmp, (size_t)size);
  }
  if (mem) SDL_RWclose(mem);
  SDL_FreeSurface(s);
}

// The layer mask of the "obj" shots: BWK_SHOT_LAYERS (decimal, 0x hexadecimal or 0 octal),
// bit i keeping layer i (0-3 BG1-BG4, 4 sprites); only the sprites when unset.
static unsigned shotLayers() {
  const char* e = std::getenv("BWK_SHOT_LAYERS");
  if (!e) return 16;
  return (unsigned)std::strtol(e, nullptr, 0);
}

int modeSprites(unsigned frames) {
  Vexa* v = newVexa();
  static uint8_t state[1 << 20];
  const char* tag = g_shotTag;
  for (unsigned f = 0; f < frames; f++) {
    applyBot(v, f);
    if (f >= 600 && f % 60 == 0 && vexa_saveState(v, nullptr) <= (int)sizeof state) {
      int size = vexa_saveState(v, state);
      runFrame(v, hookRecomp);
      g_shotTag = shotTagFull;
      saveShot(v, f);
      vexa_loadState(v, state, size);
      applyBot(v, f);

      unsigned mask = shotLayers();
      Ppu* ppu = v->ppu;
      for (int i = 0; i < 5; i++) {
        ppu->layer[i].mainScreenEnabled = ppu->layer[i].mainScreenEnabled && (mask & (1u << i));
        ppu->layer[i].subScreenEnabled = false;
      }
      ppu->cgram[0] = 0x7C1F;  // magenta backdrop
      runFrame(v, hookRecomp);
      g_shotTag = shotTagObj;
      saveShot(v, f);
      vexa_loadState(v, state, size);
      applyBot(v, f);
    }
    runFrame(v, hookRecomp);
  }
  g_shotTag = tag;
  vexa_free(v);
  return 0;
}
