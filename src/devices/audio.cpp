// The audio resampler: from the console's 32,040 Hz sample ring to the device rate.
#include "audio.h"

#include "apu.h"
#include "dsp.h"
#include "vexa.h"

// The console DAC's output filter, symmetric around the centre tap (sum 0.999998).
static const double zohTaps[7] = {0.005946, -0.016621, 0.074294, 0.87276,
                                  0.074294, -0.016621, 0.005946};

// One channel of the (optionally filtered) source at ring position p.
static double sampleAt(const Resampler* rs, const int16_t* ring, uint32_t p, int ch) {
  if (!rs->console) return ring[(p & (rsRingFrames - 1)) * 2 + ch];
  double sum = 0;
  for (int k = 0; k < 7; k++) sum += zohTaps[k] * ring[((p - 3 + k) & (rsRingFrames - 1)) * 2 + ch];
  return sum;
}

// Catmull-Rom through y1..y2 at t in [0, 1).
static double hermite(double y0, double y1, double y2, double y3, double t) {
  double c1 = 0.5 * (y2 - y0);
  double c2 = y0 - 2.5 * y1 + 2 * y2 - 0.5 * y3;
  double c3 = 0.5 * (y3 - y0) + 1.5 * (y1 - y2);
  return ((c3 * t + c2) * t + c1) * t + y1;
}

static int16_t toSample(double v) {
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return (int16_t)v;  // truncation toward zero
}

void rs_initRing(Resampler* rs, uint16_t sampleOffset, int rate) {
  rs->read = rsLookAhead;
  rs->write = 2 * rsLookAhead;
  rs->lastOffset = sampleOffset;
  rs->frac = 0;
  rs->step = 32040.0 / rate;
  rs->console = true;
}

int rs_pullRing(Resampler* rs, const int16_t* ring, uint16_t off, double ratio, int16_t* out,
                int maxFrames) {
  rs->write += (uint16_t)(off - rs->lastOffset);
  rs->lastOffset = off;
  if (rs->write - rs->read > rsMaxLatency) rs->read = rs->write - rsMaxLatency;
  if (maxFrames <= 0) return 0;
  double step = rs->step * ratio;
  int n = 0;
  while (n < maxFrames && rs->write - rs->read > rsLookAhead) {
    uint32_t base = (uint16_t)(off + rs->read - rs->write);
    for (int ch = 0; ch < 2; ch++) {
      double y0 = sampleAt(rs, ring, base - 1, ch);
      double y1 = sampleAt(rs, ring, base, ch);
      double y2 = sampleAt(rs, ring, base + 1, ch);
      double y3 = sampleAt(rs, ring, base + 2, ch);
      out[2 * n + ch] = toSample(hermite(y0, y1, y2, y3, rs->frac));
    }
    n++;
    rs->frac += step;
    while (rs->frac >= 1) {
      rs->frac -= 1;
      rs->read++;
    }
  }
  return n;
}

// ---- Console-bound entry points: the ring lives in the console's sound generator ------------

void rs_init(Resampler* rs, Vexa* vexa, int rate) {
  rs_initRing(rs, vexa->apu->dsp->sampleOffset, rate);
}

int rs_pull(Resampler* rs, Vexa* vexa, double ratio, int16_t* out, int maxFrames) {
  const Dsp* dsp = vexa->apu->dsp;
  return rs_pullRing(rs, dsp->sampleBuffer, dsp->sampleOffset, ratio, out, maxFrames);
}
