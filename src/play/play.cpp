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
#include "mpmenu.h"
#include "netplay.h"
#include "options.h"
#include "play_parts.h"
#include "rc_rt.h"
#include "settings.h"
#include "ui.h"
#include "vexa.h"

PlayStats g_playStats;

static constexpr double framePeriod = 0.016639267339780495;       // 1 / 60.0988 s
static constexpr double framePeriodSlack = 0.014639267339780495;  // less 2 ms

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

// SIGTERM, SIGINT and SIGHUP (the terminal closed, a remote session dropped) end play
// through the same path as closing the window, which writes the battery file.
static volatile sig_atomic_t s_quitSignal;
static void onQuitSignal(int) { s_quitSignal = 1; }

// Hands the pending events to the menu bar, the window commands, the menu commands and the
// controls. False when play is to end (window closed, Escape, a quit signal). F1 resets the
// console unless that would break online lockstep (`lockstep`). A host, join or leave command
// is left in *menuCommand (a later one of the same pass replaces an earlier one).
static bool play_takeInput(PlayWindow* w, PlaySound* s, Vexa* vexa, bool lockstep,
                           int* menuCommand) {
  bool running = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (w->ui && ui_windowEvent(w->ui, &e)) continue;  // the bar or an open menu took it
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
    } else if (ui_messageOf(&e, nullptr, nullptr, nullptr)) {
      int player = 0, choice = 0;
      int command = mp_event_command(&e, &player, &choice);
      if (command == MP_TESTCMD) {
        printf("window: menu command reached the game loop\n");
      } else if (command == MP_CONTROLLER) {
        InputKind kind = choice == 0 ? SRC_AUTO : choice == 1 ? SRC_KEYBOARD : SRC_PAD;
        controls_choose(player, kind, kind == SRC_PAD ? choice - 2 : 0);
        mp_refresh_controllers(w->ui);
        if (g_hiddenTest == 0) cfgSave();
      } else if (command != MP_NONE) {
        *menuCommand = command;
      }
    } else {
      controls_event(&e);
    }
  }
  if (s_quitSignal) running = false;
  if (controls_takeChanged()) mp_refresh_controllers(w->ui);
  return running;
}

void choiceArgs(const mp_choice& ch, std::vector<std::string>* args) {
  args->clear();
  if (ch.mode == MP_HOST) {
    g_cfgPort = ch.port;
    g_cfgDelay = ch.delay;
    *args = {"--host", std::to_string(ch.port), "--delay", std::to_string(ch.delay)};
  } else if (ch.mode == MP_JOIN) {
    snprintf(g_lastHost, sizeof g_lastHost, "%s", ch.addr);
    std::string where = ch.addr;
    if (where.find(':') == std::string::npos) where += ":" + std::to_string(ch.port);
    *args = {"--join", where};
  }
  cfgSave();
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
  printf("SDL %d.%d.%d, %d joystick device(s) at start\n", linked.major, linked.minor, linked.patch,
         SDL_NumJoysticks());
  controls_init();

  Vexa* vexa = newVexa();
  batteryLoad(vexa);

  Net net{};
  PlayOnline online{&net, false, ""};
  play_startOnline(&online, &win, vexa);

  // The bar offers to leave only when this copy is online now; the reason an online role
  // could not start is shown over it.
  play_attachMenu(&win, net.state != NET_OFF);
  if (online.failure[0] && win.ui && !hidden) mp_message(win.ui, online.failure);

  play_startSound(&sound, vexa);

  s_quitSignal = 0;
  ui_quitFlag = &s_quitSignal;  // a signal also closes an open dialog
  struct sigaction quitAction {
  }, ignoreAction{}, oldTerm{}, oldInt{}, oldHup{}, oldPipe{};
  quitAction.sa_handler = onQuitSignal;
  sigemptyset(&quitAction.sa_mask);
  sigaction(SIGTERM, &quitAction, &oldTerm);
  sigaction(SIGINT, &quitAction, &oldInt);
  sigaction(SIGHUP, &quitAction, &oldHup);
  // Output into a pipe whose reader went away (with the terminal) fails instead of ending
  // the process before the battery file is written.
  ignoreAction.sa_handler = SIG_IGN;
  sigemptyset(&ignoreAction.sa_mask);
  sigaction(SIGPIPE, &ignoreAction, &oldPipe);

  bool (*hook)(Cpu*) = interp ? hookTrace : hookRecomp;
  bool audioPaced = sound.device != 0 && !g_audioOld;
  PlayPacer pacer;
  play_startPacer(&pacer);
  unsigned frame = 0;
  bool running = true;
  bool testPosted = false;
  bool relaunch = false;
  std::vector<std::string> relaunchArgs;

  while (running) {
    int menuCommand = MP_NONE;
    if (!play_takeInput(&win, &sound, vexa, play_onlinePlaying(&online), &menuCommand))
      running = false;
    if (menuCommand == MP_LEAVE) {
      relaunch = true;  // with no network arguments
      break;
    }
    if (menuCommand == MP_HOST || menuCommand == MP_JOIN) {
      mp_choice ch{};
      if (mp_dialog(win.ui, menuCommand == MP_JOIN, g_cfgPort, g_cfgDelay, g_lastHost, &ch)) {
        choiceArgs(ch, &relaunchArgs);
        relaunch = true;
        break;
      }
      play_startPacer(&pacer);  // the time in the dialog is not caught up
    }
    if (hidden) {
      // The hidden-window test's menu steps: a test command (and with virtual controllers
      // controller 1 for player 2) once the game runs, the menu state again at the end.
      bool pads = !virtualPads.empty();
      if (!testPosted && win.ui && frame > 59) {
        mp_post_testcmd(win.ui, pads ? 1 : -1, 2);
        testPosted = true;
      }
      if (frame >= g_hiddenTest) {
        if (win.ui && pads) mp_post_testcmd(win.ui, -1, 0);
        break;
      }
    }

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
  printf("audio (%s): %u underruns, %u dropped blocks in %u frames\n", g_audioOld ? "old" : "new",
         sound.underruns, sound.drops, frame);
  if (!hidden) {
    char path[1400];
    covPath(path, sizeof path, "play");
    covWrite(path);
  }

  ui_quitFlag = nullptr;
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  controls_shutdown();
  detachVirtualPads(virtualPads);
  play_closeSound(&sound);
  play_closeWindow(&win);
  SDL_Quit();
  vexa_free(vexa);
  if (relaunch) {
    // The new role's copy: arguments as a vector, so an address or path is one argument
    // whatever it holds.
    if (g_romArg) {
      relaunchArgs.push_back("--rom");
      relaunchArgs.push_back(g_romArg);
    }
    mp_relaunch(relaunchArgs);
  }
  return 0;
}
