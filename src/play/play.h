// Play mode: the interactive mode of "play", "interp" and "bot", and of the hidden-window
// test. Its steps (window, pacing, input, sound) are in play_parts.h.
#pragma once

#include <cstdint>

// What the last play-mode run did (for its caller and the tests).
struct PlayStats {
  unsigned frames;          // emulated frames run
  uint64_t queuedFrames;    // sample frames handed to the audio queue
  unsigned underruns;
  unsigned drops;           // blocks dropped on the "--audio-old" path
  bool audioOpen;           // an audio device was open
  bool picture;             // at least one frame's picture reached the texture
  uint32_t centrePixel;     // pixel (256, 240) of the last picture, console pixel format 1
};
extern PlayStats g_playStats;

// Returns 0, or 1 when SDL cannot start. interp: the interpreter alone (trace hook); bot:
// the scripted bot drives port 1.
int modePlay(bool interp, bool bot);
