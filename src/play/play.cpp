// Play mode: start-up of SDL, the window and the sound, then the frame loop, in which each
// pass takes the input, runs the frames that are due (buttons in, frame, sound and picture
// out) and shows the picture; at the end the battery file and the coverage list.
#include "play.h"

#include <csignal>
#include <cstdio>
#include <vector>

#include "battery.h"
#include "console.h"
#include "controls.h"
#include "devmodes.h"
#include "netplay.h"
#include "options.h"
#include "play_parts.h"
#include "rc_rt.h"
#include "vexa.h"

PlayStats g_playStats;

static constexpr double framePeriod = 0.016639267339780495;      // 1 / 60.0988 s
static constexpr double framePeriodSlack = 0.014639267339780495; // less 2 ms

// ---- Pacing ---------------------------------------------------------------------------------

void play_startPacer(PlayPacer* p) {
  p->freq = SDL_GetPerformanceFrequency();
  p->last = SDL_GetPerformanceCounter();
  p->acc = 0;
}

void play_tickPacer(PlayPacer* p) {
  Uint64 now = SDL_GetPerformanceCounter();
  p->acc += (double)(now - p->last) / (double)p->freq;
  if (p->acc > 0.1) p->acc = 0.1;
  p->last = now;
}

bool play_frameDue(PlayPacer* p, bool audioPaced, int queued, double target) {
  if (audioPaced) return queued < target;
  if (p->acc < framePeriodSlack) return false;
  p->acc -= framePeriod;
  return true;
}

void play_ranVideoFrames(PlayPacer* p, uint32_t videoFrames) {
  if (videoFrames > 1) p->acc -= (videoFrames - 1) / 60.0988;
}

void play_giveBackFrame(PlayPacer* p) { p->acc += framePeriod; }

// ---- Input ----------------------------------------------------------------------------------

// SIGTERM and SIGINT end play through the same path as closing the window.
static volatile sig_atomic_t s_quitSignal;
static void onQuitSignal(int) { s_quitSignal = 1; }

// Hands the pending events to the window commands and the controls. False when play is to
// end (window closed, Escape, a quit signal). F1 resets the console unless that would break
// online lockstep (`lockstep`).
static bool play_takeInput(PlayWindow* w, PlaySound* s, Vexa* vexa, bool lockstep) {
  bool running = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      running = false;
    } else if (e.type == SDL_KEYDOWN) {
      SDL_Scancode sc = e.key.keysym.scancode;
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      if (sc == SDL_SCANCODE_ESCAPE) {
        running = false;
      } else if (e.key.repeat) {
        // held keys repeat; the window commands act once per press
      } else if (sc == SDL_SCANCODE_RETURN && alt) {
        play_toggleFullscreen(w);
      } else if (sc == SDL_SCANCODE_F1) {
        if (!lockstep) vexa_reset(vexa, false);
      } else if (sc == SDL_SCANCODE_F2) {
        s->rs.console = !s->rs.console;
        printf("console DAC filter %s\n", s->rs.console ? "on" : "off");
      }
    } else {
      controls_event(&e);
    }
  }
  if (s_quitSignal) running = false;
  controls_takeChanged();  // the Controllers menu that shows the change comes later
  return running;
}

// ---- The hidden-window test's virtual controllers ----------------------------------------------

static std::vector<SDL_Joystick*> attachVirtualPads(int count) {
  std::vector<SDL_Joystick*> pads;
  for (int i = 0; i < count; i++) {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
    if (index >= 0) pads.push_back(SDL_JoystickOpen(index));
  }
  return pads;
}

static void detachVirtualPads(const std::vector<SDL_Joystick*>& pads) {
  for (SDL_Joystick* j : pads) {
    SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
}

// ---- Play mode ------------------------------------------------------------------------------

int modePlay(bool interp, bool bot) {
  g_playStats = PlayStats{};
  bool hidden = g_hiddenTest != 0;
  if (hidden && g_virtualPads > 0) onlyVirtualPads();

  // Quitting by signal goes through the loop's own end, so SDL must not turn it into
  // anything else.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    printf("SDL init failed: %s\n", SDL_GetError());
    return 1;
  }
  // Without a working sound driver the game still plays, time-paced and silent.
  bool audioSystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;

  PlayWindow win;
  if (!play_openWindow(&win, interp, hidden)) {
    SDL_Quit();
    return 1;
  }
  PlaySound sound;
  play_openSound(&sound, audioSystem);
  g_playStats.audioOpen = sound.device != 0;

  std::vector<SDL_Joystick*> virtualPads;
  if (hidden) virtualPads = attachVirtualPads(g_virtualPads);

  SDL_version linked;
  SDL_GetVersion(&linked);
  printf("SDL %d.%d.%d, %d joystick device(s) at start\n", linked.major, linked.minor,
         linked.patch, SDL_NumJoysticks());
  controls_init();

  Vexa* vexa = newVexa();
  batteryLoad(vexa);

  Net net{};
  PlayOnline online{&net, false};
  play_startOnline(&online, &win, vexa);

  play_startSound(&sound, vexa);

  s_quitSignal = 0;
  struct sigaction quitAction {}, oldTerm {}, oldInt {};
  quitAction.sa_handler = onQuitSignal;
  sigemptyset(&quitAction.sa_mask);
  sigaction(SIGTERM, &quitAction, &oldTerm);
  sigaction(SIGINT, &quitAction, &oldInt);

  bool (*hook)(Cpu*) = interp ? hookTrace : hookRecomp;
  bool audioPaced = sound.device != 0 && !g_audioOld;
  PlayPacer pacer;
  play_startPacer(&pacer);
  unsigned frame = 0;
  bool running = true;

  while (running) {
    if (!play_takeInput(&win, &sound, vexa, play_onlinePlaying(&online))) running = false;
    if (hidden && frame >= g_hiddenTest) break;

    play_tickPacer(&pacer);
    int ran = 0;
    for (int i = 0; i < 4; i++) {
      if (hidden && frame >= g_hiddenTest) break;  // the test runs exactly its N frames
      int queued = play_soundQueued(&sound);
      if (!play_frameDue(&pacer, audioPaced, queued, sound.target)) break;
      ButtonMask p1 = bot                           ? botButtons(frame)
                      : play_onlinePlaying(&online) ? controls_everything()
                                                    : controls_player(0);
      ButtonMask p2 = controls_player(1);
      if (!play_onlineMasks(&online, vexa, p1, &p1, &p2)) {
        if (!audioPaced) play_giveBackFrame(&pacer);
        break;
      }
      play_checkUnderrun(&sound, vexa, frame, queued);
      applyButtons(vexa, 1, p1);
      applyButtons(vexa, 2, p2);
      uint32_t before = vexa->frames;
      runFrame(vexa, hook);
      bool statusShown = play_onlineAfterFrame(&online, interp ? nullptr : &win, vexa, frame + 1);
      if (!audioPaced) play_ranVideoFrames(&pacer, vexa->frames - before);
      frame++;
      ran++;
      play_queueSound(&sound, vexa, frame, queued);
      play_takePicture(&win, vexa);
      if (!interp && !statusShown && frame % 300 == 0) play_showShare(&win);
    }
    if (ran == 0) SDL_Delay(1);
    play_present(&win);
  }

  g_playStats.frames = frame;
  g_playStats.underruns = sound.underruns;
  g_playStats.drops = sound.drops;
  play_endOnline(&online, vexa);
  if (!hidden && !online.guest) batterySave(vexa);
  printf("audio (%s): %u underruns, %u dropped blocks in %u frames\n",
         g_audioOld ? "old" : "new", sound.underruns, sound.drops, frame);
  if (!hidden) {
    char path[1400];
    covPath(path, sizeof path, "play");
    covWrite(path);
  }

  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  controls_shutdown();
  detachVirtualPads(virtualPads);
  play_closeSound(&sound);
  play_closeWindow(&win);
  SDL_Quit();
  vexa_free(vexa);
  return 0;
}
