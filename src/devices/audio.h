// The audio resampler: turns the console's 32,040 Hz stereo sample ring into stereo frames at
// the audio device's rate, with an optional output filter, 4-point cubic interpolation and a
// bounded latency. Never blocks, never allocates.
#pragma once

#include <cstdint>

struct Vexa;

struct Resampler {
  uint32_t read;        // source position the next output frame starts from (free-running)
  uint32_t write;       // source frames seen (same scale)
  uint16_t lastOffset;  // the console's sampleOffset at the previous call
  double frac;          // position between read and read + 1, in [0, 1)
  double step;          // source frames per output frame: 32040 / rate
  bool console;         // output ("console DAC") filter on
};

constexpr int rsRingFrames = 1024;  // frames in the console's ring
constexpr uint32_t rsMaxLatency = 900;
constexpr uint32_t rsLookAhead = 5;

void rs_init(Resampler* rs, Vexa* vexa, int rate);
// Writes at most maxFrames stereo frames (int16 pairs) to out; returns the number written.
int rs_pull(Resampler* rs, Vexa* vexa, double ratio, int16_t* out, int maxFrames);

// The same on a bare ring of rsRingFrames interleaved stereo frames and its free-running
// count of frames written (what rs_init and rs_pull read from the console).
void rs_initRing(Resampler* rs, uint16_t sampleOffset, int rate);
int rs_pullRing(Resampler* rs, const int16_t* ring, uint16_t sampleOffset, double ratio,
                int16_t* out, int maxFrames);
