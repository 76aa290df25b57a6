// The steps of play mode, each a record with its own functions: the window (picture in,
// picture out, title; play_window.cpp), the sound (device, per-frame queueing, its statistics;
// play_sound.cpp), the pacing (when the next emulated frame is due; play.cpp) and the online
// role (play_online.cpp). The input step and the loop that joins them are in play.cpp. Internal
// to play/: its sources include it, and nothing outside the folder does.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "audio.h"

struct Vexa;
struct UiWindow;

// ---- Window: renderer, streaming texture, title (play_window.cpp) ---------------------------

struct PlayWindow {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  bool fullscreen;
  UiWindow* ui;  // the window with its menu bar; null when it has none
};

// Opens the 1024 x 896 window (hidden for the hidden-window test), a renderer (accelerated
// with vsync, else software) and the 512 x 480 texture. False after printing
// "SDL init failed: ..."; whatever had been made is closed again.
bool play_openWindow(PlayWindow* w, bool interp, bool hidden);
// Puts the menu bar on the window (with "&Leave and play offline" when `online`): the picture
// keeps its 1024 x 896 below the bar, and the window is centred again. False: no bar.
bool play_attachMenu(PlayWindow* w, bool online);
// Desktop fullscreen on or off; fullscreen has no menu bar.
void play_toggleFullscreen(PlayWindow* w);
// Copies the console's current picture into the texture (and its centre pixel into the stats).
void play_takePicture(PlayWindow* w, Vexa* vexa);
// Shows the share of translated execution in the title.
void play_showShare(PlayWindow* w);
// Shows an online status in the title: "Bramblewick 2 - native - <status>".
void play_showStatus(PlayWindow* w, const char* status);
// Draws the texture's visible 448 lines into the window (below the menu bar, which is drawn
// over nothing else) and shows the frame.
void play_present(PlayWindow* w);
void play_closeWindow(PlayWindow* w);

// ---- Sound: the audio device and what goes into its queue (play_sound.cpp) ------------------

struct PlaySound {
  SDL_AudioDeviceID device;  // 0 when no device could be opened: time-paced and silent
  int rate;                  // the device's rate (48000 when there is no device)
  double target;             // queued sample frames the audio pacing keeps: 50 ms
  Resampler rs;
  unsigned underruns;
  unsigned drops;        // blocks dropped on the "--audio-old" path
  int minQueued;         // lowest queue of the current 600-frame report
  uint64_t sent, sent0;  // sample frames queued in all / up to the last report
  uint64_t t0;           // performance counter at the last report (0 = none yet)
  uint32_t vfs;          // the console's video frames at the last report
};

// Opens and starts the 48 kHz stereo device when the audio system started.
void play_openSound(PlaySound* s, bool audioSystem);
// The resampler on the console's sample ring, with the start-up filter setting.
void play_startSound(PlaySound* s, Vexa* vexa);
// Sample frames waiting in the device's queue (0 without a device).
int play_soundQueued(const PlaySound* s);
// Counts and prints an underrun: the queue ran dry after the first 120 frames.
void play_checkUnderrun(PlaySound* s, Vexa* vexa, unsigned frame, int queued);
// Queues the samples of the frame just run; every 600 frames prints the queue's report.
void play_queueSound(PlaySound* s, Vexa* vexa, unsigned frame, int queued);
void play_closeSound(PlaySound* s);

// ---- Pacing: the emulated frame rate of 60.0988 Hz (play.cpp) --------------------------------

struct PlayPacer {
  uint64_t freq;  // performance-counter ticks per second
  uint64_t last;  // the counter at the last tick
  double acc;     // seconds owed to the emulation, at most 0.1
};

void play_startPacer(PlayPacer* p);
// Adds the time since the last tick.
void play_tickPacer(PlayPacer* p);
// Whether the next emulated frame is due now: with audio pacing while the queue is below its
// target, else while a frame period (less 2 ms of slack) is owed, which it then takes.
bool play_frameDue(PlayPacer* p, bool audioPaced, int queued, double target);
// A runFrame call that ran `videoFrames` video frames owes the time of the extra ones.
void play_ranVideoFrames(PlayPacer* p, uint32_t videoFrames);
// A due frame that did not run (it waits for the online partner) gives its period back.
void play_giveBackFrame(PlayPacer* p);

// ---- Online: the role of "--host" or "--join" (play_online.cpp) -----------------------------

struct Net;

struct PlayOnline {
  Net* net;           // the session (NET_OFF when offline)
  bool guest;         // joined as guest: this copy never writes the battery file
  char failure[400];  // why the role could not start, "" when it started or none was given
  PlayWindow* window = nullptr;  // whose title shows the online status (null: none)
  char shown[128] = {};          // the status the title shows
};

// Starts the role given on the command line, if any; a role that cannot start prints its
// "online: " line (and keeps it in o->failure) and play goes on offline. The status goes to
// the title of `w` (null: nowhere): "connecting ..." while a guest connects, the title it
// had when that fails.
void play_startOnline(PlayOnline* o, PlayWindow* w, Vexa* vexa);
// In lockstep: both devices drive this copy's player.
bool play_onlinePlaying(const PlayOnline* o);
// The players' masks of the next frame, given this copy's own (`local`): a waiting host looks
// for a partner, and in lockstep the masks are those of both copies. False when the frame
// must wait for the partner; the call has then slept a little on the connection, and the
// title shows a wait that has become long.
bool play_onlineMasks(PlayOnline* o, Vexa* vexa, uint16_t local, uint16_t* p1, uint16_t* p2);
// After every frame: the hash exchange, and every 30 frames the status in the title of `w`
// (none when null); true when it was shown.
bool play_onlineAfterFrame(PlayOnline* o, PlayWindow* w, Vexa* vexa, unsigned frame);
// At the end of play: the session's line, then the session is closed.
void play_endOnline(PlayOnline* o, Vexa* vexa);
