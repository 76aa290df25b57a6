// Play mode: the interactive mode of "play", "interp" and "bot", and of the hidden-window
// test. Its steps (window, pacing, input, sound) are in play_parts.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct mp_choice;

// What the last play-mode run did (for its caller and the tests).
struct PlayStats {
  unsigned frames;        // emulated frames run
  uint64_t queuedFrames;  // sample frames handed to the audio queue
  unsigned underruns;
  unsigned drops;        // blocks dropped on the "--audio-old" path
  bool audioOpen;        // an audio device was open
  bool picture;          // at least one frame's picture reached the texture
  uint32_t centrePixel;  // pixel (256, 240) of the last picture, console pixel format 1
};
extern PlayStats g_playStats;

// Returns 0, or 1 when SDL cannot start or finds no display to open the window on (the
// hidden-window test's too; SDL_VIDEODRIVER asking for a driver, even one that shows nothing,
// is taken as asked). interp: the interpreter alone (trace hook); bot: the scripted bot drives
// port 1.
int modePlay(bool interp, bool bot);

// The arguments of a confirmed dialog's new role, one argument per element: "--host" port
// "--delay" delay (and the port and delay become the settings'), or "--join" and the address,
// with ":" and the port unless the address holds a port (and the address becomes the last
// host). The settings file is rewritten.
void choiceArgs(const mp_choice& ch, std::vector<std::string>* args);
