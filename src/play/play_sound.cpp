// Play mode's sound: the SDL audio device, the samples of every frame into its queue (the
// resampler, or fixed 800-frame blocks with "--audio-old"), underruns and the queue report.
#include <cstdio>

#include "options.h"
#include "play.h"
#include "play_parts.h"
#include "vexa.h"
#include "vexa_other.h"

// Feeds the console's samples to an SDL queue. Opening resets the record and settles the rate that
// both the pacing target and the resampler depend on, so it must come before the resampler's
// start. The queue level passed in for each frame then decides underruns, dropped blocks and the
// lowest level reported.
static constexpr int sampleBufferFrames = 4096;

void play_openSound(PlaySound* s, bool audioSystem) {
  *s = PlaySound{};
  s->rate = 48000;
  // Above real queue levels, so the first reading replaces it.
  s->minQueued = 0x40000000;
  if (audioSystem) {
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    s->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (s->device) {
      s->rate = have.freq;
      // SDL opens devices paused; without this the queue would never drain.
      SDL_PauseAudioDevice(s->device, 0);
    }
  }
  // At 48000 Hz this is 2400 sample frames.
  s->target = 0.05 * s->rate;
}

void play_startSound(PlaySound* s, Vexa* vexa) {
  s->rs = Resampler{};
  rs_init(&s->rs, vexa, s->rate);
  s->rs.console = g_consoleFilter;
}

int play_soundQueued(const PlaySound* s) {
  // A stereo 16-bit sample frame takes 4 bytes: 9600 queued bytes are 2400 frames.
  return s->device ? (int)(SDL_GetQueuedAudioSize(s->device) / 4) : 0;
}

void play_checkUnderrun(PlaySound* s, Vexa* vexa, unsigned frame, int queued) {
  if (s->device && frame > 120 && queued == 0) {
    s->underruns++;
    printf("audio underrun at frame %u (video frame %u)\n", frame, vexa->frames);
  }
}

void play_queueSound(PlaySound* s, Vexa* vexa, unsigned frame, int queued) {
  static int16_t samples[sampleBufferFrames * 2];
  if (!s->device) return;
  if (g_audioOld) {
    vexa_setSamples(vexa, samples, 800);
    // Bounds the delay: at 4800 queued frames (100 ms at 48000 Hz) a block still goes in, above
    // that it is dropped.
    if (queued <= 4800) {
      SDL_QueueAudio(s->device, samples, 800 * 4);
      g_playStats.queuedFrames += 800;
    } else {
      s->drops++;
    }
    return;
  }
  int n = rs_pull(&s->rs, vexa, 1.0, samples, sampleBufferFrames);
  if (n > 0) SDL_QueueAudio(s->device, samples, (Uint32)n * 4);
  g_playStats.queuedFrames += (uint64_t)n;
  if (frame > 120 && queued < s->minQueued) s->minQueued = queued;
  s->sent += (uint64_t)n;
  if (frame > 120 && frame % 600 == 0) {
    Uint64 freq = SDL_GetPerformanceFrequency();
    Uint64 tnow = SDL_GetPerformanceCounter();
    // The first report has no earlier time to measure from, so it prints both rates as 0 and only
    // sets the baseline.
    double secs = s->t0 ? (double)(tnow - s->t0) / (double)freq : 0;
    double fps = secs > 0 ? (vexa->frames - s->vfs) / secs : 0;
    double sps = secs > 0 ? (double)(s->sent - s->sent0) / secs : 0;
    printf(
        "audio queue: lowest %d (%.1f ms), target %.0f | %.3f video fps, %.1f "
        "samples/s\n",
        s->minQueued, s->minQueued * 1000.0 / s->rate, s->target, fps, sps);
    s->minQueued = 0x40000000;
    s->t0 = tnow;
    s->sent0 = s->sent;
    s->vfs = vexa->frames;
  }
}

void play_closeSound(PlaySound* s) {
  if (s->device) SDL_CloseAudioDevice(s->device);
  // With the id at 0, a second close does nothing.
  s->device = 0;
}
