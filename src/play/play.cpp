// Play mode: start-up of SDL, the window and the sound, then the frame loop, in which each
// pass takes the input, runs the frames that are due (buttons in, frame, sound and picture
// out) and shows the picture; at the end the battery file and the coverage list.
#include "play.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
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
// through the same path as closing the window, which writes the battery file; one that the
// program was started with ignored (nohup) stays ignored.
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

using SigAction = struct sigaction;

// What one play session holds from start to end.
struct PlaySession {
  bool interp = false;  // the interpreter alone (trace hook)
  bool bot = false;     // the scripted bot drives port 1
  bool hidden = false;  // the hidden-window test
  PlayWindow win{};
  PlaySound sound{};
  std::vector<SDL_Joystick*> virtualPads;
  Vexa* vexa = nullptr;
  Net net{};
  PlayOnline online{&net, false, ""};
  bool (*hook)(Cpu*) = nullptr;
  bool audioPaced = false;  // frames paced by the audio queue, else by the clock
  PlayPacer pacer{};
  unsigned frame = 0;  // emulated frames run
  bool testPosted = false;
  bool relaunch = false;  // end in a new copy of the program (a new online role, or offline)
  std::vector<std::string> relaunchArgs;
  UiQuitSignals oldQuit{};  // the handlers before play
  SigAction oldPipe{};
};

// SDL with video and controllers; false after printing why: SDL cannot start, or it found no
// display to show the window on (only a driver that shows nothing, which SDL_VIDEODRIVER did
// not ask for). *audioSystem: whether the sound system started too (without a working sound
// driver the game still plays, time-paced and silent).
static bool play_startSdl(bool* audioSystem) {
  // Quitting by signal goes through the loop's own end, so SDL must not turn it into
  // anything else.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!ui_startVideo() || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    printf("SDL init failed: %s\n", SDL_GetError());
    SDL_Quit();
    return false;
  }
  std::string noDisplay = ui_noDisplay();
  if (!noDisplay.empty()) {
    printf("can't open the window: there is no display to open it on (%s)\n", noDisplay.c_str());
    SDL_Quit();
    return false;
  }
  *audioSystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return true;
}

// The window, the sound device and the controllers (with the hidden-window test's virtual
// ones). False when the window cannot open.
static bool play_openDevices(PlaySession* p, bool audioSystem) {
  if (!play_openWindow(&p->win, p->interp, p->hidden)) return false;
  play_openSound(&p->sound, audioSystem);
  g_playStats.audioOpen = p->sound.device != 0;
  if (p->hidden) p->virtualPads = attachVirtualPads(g_virtualPads);
  SDL_version linked;
  SDL_GetVersion(&linked);
  printf("SDL %d.%d.%d, %d joystick device(s) at start\n", linked.major, linked.minor, linked.patch,
         SDL_NumJoysticks());
  controls_init();
  return true;
}

// The console with its battery RAM, the online role of the command line, the menu bar and the
// sound on the console's samples.
static void play_startGame(PlaySession* p) {
  p->vexa = newVexa();
  batteryLoad(p->vexa);
  play_startOnline(&p->online, &p->win, p->vexa);
  // The bar offers to leave only when this copy is online now; the reason an online role
  // could not start is shown over it.
  play_attachMenu(&p->win, p->net.state != NET_OFF);
  if (p->online.failure[0] && p->win.ui && !p->hidden) mp_message(p->win.ui, p->online.failure);
  play_startSound(&p->sound, p->vexa);
}

// A quit signal ends play as closing the window does (and closes an open dialog); the old
// handlers are kept in the session.
static void play_catchSignals(PlaySession* p) {
  s_quitSignal = 0;
  ui_quitFlag = &s_quitSignal;
  ui_catchQuitSignals(&p->oldQuit, onQuitSignal);
  SigAction ignoreAction{};
  // Output into a pipe whose reader went away (with the terminal) fails instead of ending
  // the process before the battery file is written.
  ignoreAction.sa_handler = SIG_IGN;
  sigemptyset(&ignoreAction.sa_mask);
  sigaction(SIGPIPE, &ignoreAction, &p->oldPipe);
}

static void play_restoreSignals(PlaySession* p) {
  ui_quitFlag = nullptr;
  ui_restoreQuitSignals(&p->oldQuit);
  sigaction(SIGPIPE, &p->oldPipe, nullptr);
}

// A host, join or leave command of the menu: true when play is to end for a new copy in the
// chosen role (leave: offline). A cancelled dialog goes on with play.
static bool play_menuCommand(PlaySession* p, int command) {
  if (command == MP_LEAVE) {
    p->relaunch = true;  // with no network arguments
    return true;
  }
  if (command == MP_HOST || command == MP_JOIN) {
    mp_choice ch{};
    if (mp_dialog(p->win.ui, command == MP_JOIN, g_cfgPort, g_cfgDelay, g_lastHost, &ch)) {
      choiceArgs(ch, &p->relaunchArgs);
      p->relaunch = true;
      return true;
    }
    play_startPacer(&p->pacer);  // the time in the dialog is not caught up
  }
  return false;
}

// The hidden-window test's menu steps: a test command (and with virtual controllers
// controller 1 for player 2) once the game runs, the menu state again at the end. True when
// the test has run its frames.
static bool play_hiddenTestStep(PlaySession* p) {
  bool pads = !p->virtualPads.empty();
  if (!p->testPosted && p->win.ui && p->frame > 59) {
    mp_post_testcmd(p->win.ui, pads ? 1 : -1, 2);
    p->testPosted = true;
  }
  if (p->frame >= g_hiddenTest) {
    if (p->win.ui && pads) mp_post_testcmd(p->win.ui, -1, 0);
    return true;
  }
  return false;
}

// One emulated frame: the players' buttons in, the frame, the online exchange, the sound and
// the picture out. False when the frame must wait for the online partner.
static bool play_oneFrame(PlaySession* p, int queued) {
  ButtonMask p1 = p->bot                           ? botButtons(p->frame)
                  : play_onlinePlaying(&p->online) ? controls_everything()
                                                   : controls_player(0);
  ButtonMask p2 = controls_player(1);
  if (!play_onlineMasks(&p->online, p->vexa, p1, &p1, &p2)) {
    if (!p->audioPaced) play_giveBackFrame(&p->pacer);
    return false;
  }
  play_checkUnderrun(&p->sound, p->vexa, p->frame, queued);
  applyButtons(p->vexa, 1, p1);
  applyButtons(p->vexa, 2, p2);
  uint32_t before = p->vexa->frames;
  runFrame(p->vexa, p->hook);
  bool statusShown =
      play_onlineAfterFrame(&p->online, p->interp ? nullptr : &p->win, p->vexa, p->frame + 1);
  if (!p->audioPaced) play_ranVideoFrames(&p->pacer, p->vexa->frames - before);
  p->frame++;
  play_queueSound(&p->sound, p->vexa, p->frame, queued);
  play_takePicture(&p->win, p->vexa);
  if (!p->interp && !statusShown && p->frame % 300 == 0) play_showShare(&p->win);
  return true;
}

// The frames that are due now, at most 4; returns how many ran.
static int play_dueFrames(PlaySession* p) {
  int ran = 0;
  for (int i = 0; i < 4; i++) {
    if (p->hidden && p->frame >= g_hiddenTest) break;  // the test runs exactly its N frames
    int queued = play_soundQueued(&p->sound);
    if (!play_frameDue(&p->pacer, p->audioPaced, queued, p->sound.target)) break;
    if (!play_oneFrame(p, queued)) break;
    ran++;
  }
  return ran;
}

// One pass of the frame loop: input, menu commands, the due frames, the picture shown. False
// when play ends: at once for a new role or the hidden test's end, after the pass when the
// input asked to quit.
static bool play_pass(PlaySession* p) {
  int menuCommand = MP_NONE;
  bool running =
      play_takeInput(&p->win, &p->sound, p->vexa, play_onlinePlaying(&p->online), &menuCommand);
  if (play_menuCommand(p, menuCommand)) return false;
  if (p->hidden && play_hiddenTestStep(p)) return false;
  play_tickPacer(&p->pacer);
  if (play_dueFrames(p) == 0) SDL_Delay(1);
  play_present(&p->win);
  return running;
}

// The session's figures and report, the online session's end, the battery file and the
// coverage list.
static void play_finish(PlaySession* p) {
  g_playStats.frames = p->frame;
  g_playStats.underruns = p->sound.underruns;
  g_playStats.drops = p->sound.drops;
  play_endOnline(&p->online, p->vexa);
  if (!p->hidden && !p->online.guest) batterySave(p->vexa);
  printf("audio (%s): %u underruns, %u dropped blocks in %u frames\n", g_audioOld ? "old" : "new",
         p->sound.underruns, p->sound.drops, p->frame);
  if (!p->hidden) {
    char path[1400];
    covPath(path, sizeof path, covKindPlay);
    covWrite(path);
  }
}

// ---- A display that goes away ---------------------------------------------------------------

// The session that a lost display ends as a quit would: set once the game has started (its
// battery RAM loaded, its online role taken), cleared when play ends by its own path.
static PlaySession* s_lostDisplaySession;

// The X display went away (its server ended, the connection to it was lost or killed, the
// window was destroyed from outside): Xlib would end the process now, without a word of the
// program's and without the battery file. Called inside Xlib, this ends the session as a quit
// does (its figures, the online line, the battery file, the coverage list) after a line that
// says why, and the process with exit code 1, without going back to SDL or X.
[[noreturn]] static void play_displayLost(const char* reason) {
  printf("play ends: %s\n", reason);
  PlaySession* p = s_lostDisplaySession;
  s_lostDisplaySession = nullptr;
  if (p) play_finish(p);
  fflush(nullptr);
  _exit(1);
}

static void play_closeDevices(PlaySession* p) {
  controls_shutdown();
  detachVirtualPads(p->virtualPads);
  play_closeSound(&p->sound);
  play_closeWindow(&p->win);
  SDL_Quit();
  vexa_free(p->vexa);
}

// The new role's copy: arguments as a vector, so an address or path is one argument whatever
// it holds.
static void play_relaunch(std::vector<std::string> args) {
  if (g_romArg) {
    args.push_back("--rom");
    args.push_back(g_romArg);
  }
  mp_relaunch(args);
}

int modePlay(bool interp, bool bot) {
  g_playStats = PlayStats{};
  PlaySession p;
  p.interp = interp;
  p.bot = bot;
  p.hidden = g_hiddenTest != 0;
  if (p.hidden && g_virtualPads > 0) onlyVirtualPads();
  bool audioSystem = false;
  if (!play_startSdl(&audioSystem)) return 1;
  ui_catchDisplayLoss(play_displayLost);
  if (!play_openDevices(&p, audioSystem)) {
    SDL_Quit();
    ui_releaseDisplayLoss();
    return 1;
  }
  // Before the online start: a quit signal while joining (up to 10 s of connecting, then the
  // host's state) ends that wait, and then play, as one during play does.
  play_catchSignals(&p);
  play_startGame(&p);
  s_lostDisplaySession = &p;
  p.hook = interp ? hookTrace : hookRecomp;
  p.audioPaced = p.sound.device != 0 && !g_audioOld;
  play_startPacer(&p.pacer);
  while (play_pass(&p)) {
  }
  s_lostDisplaySession = nullptr;
  play_finish(&p);
  play_restoreSignals(&p);
  play_closeDevices(&p);
  ui_releaseDisplayLoss();
  if (p.relaunch) play_relaunch(p.relaunchArgs);
  return 0;
}
