// Developer modes, part 3: the controls self-test. Two SDL virtual game controllers are
// driven through the device rules of the controls module, and what the game reads on its
// two ports is checked against what was pressed. Real controllers are hidden from SDL, so
// the test behaves the same on every machine and needs no window.
#include <SDL.h>

#include <cstring>

#include "console.h"
#include "controls.h"
#include "devmodes.h"
#include "rc_rt.h"
#include "vexa.h"

void onlyVirtualPads() {
  SDL_SetHint("SDL_JOYSTICK_HIDAPI", "0");
  SDL_SetHint("SDL_JOYSTICK_RAWINPUT", "0");
  SDL_SetHint("SDL_XINPUT_ENABLED", "0");
  SDL_SetHint("SDL_DIRECTINPUT_ENABLED", "0");
  SDL_SetHint("SDL_JOYSTICK_WGI", "0");
  // The hints above switch off the Windows back-ends and HIDAPI; on Linux the evdev back-end
  // has no such switch, so every game controller other than SDL's virtual ones (vendor and
  // product 0) is ignored instead.
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_IGNORE_DEVICES_EXCEPT, "0x0000/0x0000");
}

// A virtual controller: 6 axes, 21 buttons, no hats, SDL's game-controller numbering.
// Returns the opened joystick (through which its buttons and axes are set), or null.
static SDL_Joystick* attachVirtual() {
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
  if (index < 0) return nullptr;
  return SDL_JoystickOpen(index);
}

// Detaches the virtual joystick whose device has instance id `id`; nothing when none has.
static void detachVirtual(SDL_JoystickID id) {
  for (int i = 0; i < SDL_NumJoysticks(); i++) {
    if (SDL_JoystickGetDeviceInstanceID(i) == id && SDL_JoystickIsVirtual(i)) {
      SDL_JoystickDetachVirtual(i);
      return;
    }
  }
}

// Every button released except `button` (none for -1), every axis centred.
static void padPress(SDL_Joystick* j, int button) {
  for (int b = 0; b < 21; b++) SDL_JoystickSetVirtualButton(j, b, b == button ? 1 : 0);
  for (int a = 0; a < 6; a++) SDL_JoystickSetVirtualAxis(j, a, 0);
}

static void handEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) controls_event(&e);
}

static int expectPlayers(const char* label, ButtonMask want1, ButtonMask want2) {
  SDL_GameControllerUpdate();
  ButtonMask p1 = controls_player(0), p2 = controls_player(1);
  bool ok = p1 == want1 && p2 == want2;
  std::printf("%-58s player1=%03x player2=%03x  %s\n", label, p1, p2, ok ? "OK" : "FAIL");
  return ok ? 0 : 1;
}

struct ControlsCase {
  const char* what;
  int button;       // virtual controller button to press, -1 none
  int axis;         // virtual axis to move, -1 none
  int16_t value;    // that axis's value
  ButtonMask want;  // mask expected for player 2
};

static const ControlsCase controlsCases[] = {
    {"pad A (bottom) -> VEXA B", 0, -1, 0, 0x001},
    {"pad B (right) -> VEXA A", 1, -1, 0, 0x100},
    {"pad X (left) -> VEXA Y", 2, -1, 0, 0x002},
    {"pad Start -> VEXA Start", 6, -1, 0, 0x008},
    {"pad D-pad right -> VEXA Right", 14, -1, 0, 0x080},
    {"left stick left -> VEXA Left", -1, 0, -32768, 0x040},
};

// The game's auto-read word for a mask: button i at bit 15 - i.
static uint16_t portWord(ButtonMask m) {
  uint16_t w = 0;
  for (int i = 0; i < 12; i++)
    if (m & (1u << i)) w |= (uint16_t)(0x8000u >> i);
  return w;
}

int modeTestControls() {
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  onlyVirtualPads();
  if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) {
    std::printf("SDL init failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Joystick* j1 = attachVirtual();
  if (!j1) {
    std::printf("no virtual joystick: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_JoystickID id1 = SDL_JoystickInstanceID(j1);
  controls_init();

  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
  padPress(j1, 0);
  int fails = expectPlayers("one pad, both automatic: pad -> player 1", 0x001, 0x000);

  // From here the controller drives player 2; player 1 has only the (idle) keyboard.
  controls_choose(1, SRC_PAD, 0);

  Vexa* v = newVexa();
  for (int f = 0; f < 400; f++) runFrame(v, hookRecomp);

  for (const ControlsCase& c : controlsCases) {
    padPress(j1, c.button);
    if (c.axis >= 0) SDL_JoystickSetVirtualAxis(j1, c.axis, c.value);
    SDL_GameControllerUpdate();
    ButtonMask p1 = controls_player(0), p2 = controls_player(1);
    applyButtons(v, 1, p1);
    applyButtons(v, 2, p2);
    runFrame(v, hookRecomp);
    uint16_t port1 = v->portAutoRead[0], port2 = v->portAutoRead[1];
    bool ok = p2 == c.want && p1 == 0 && port1 == 0 && port2 == portWord(c.want);
    std::printf("%-32s player2=%03x player1=%03x  game reads port2=%04x port1=%04x  %s\n", c.what,
                p2, p1, port2, port1, ok ? "OK" : "FAIL");
    if (!ok) fails++;
  }

  SDL_Joystick* j2 = attachVirtual();
  SDL_JoystickID id2 = j2 ? SDL_JoystickInstanceID(j2) : -1;
  handEvents();
  const char* n1 = controls_padName(0);
  const char* n2 = controls_padName(1);
  std::printf("controllers: 1 = %s, 2 = %s\n", n1 ? n1 : "-", n2 ? n2 : "-");
  if (controls_padCount() != 2) fails++;

  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
  padPress(j1, 0);
  if (j2) padPress(j2, 1);
  fails += expectPlayers("two same pads, both automatic: pad 1 -> P1, pad 2 -> P2", 0x001, 0x100);
  controls_choose(0, SRC_PAD, 1);
  fails += expectPlayers("player 1 picks controller 2: P2 (automatic) gets pad 1", 0x100, 0x001);
  controls_choose(1, SRC_PAD, 1);
  fails += expectPlayers("player 2 picks controller 2 too: P1 back on automatic", 0x001, 0x100);
  controls_choose(0, SRC_KEYBOARD, 0);
  fails += expectPlayers("player 1 keyboard only: pad 1 unused", 0x000, 0x100);
  controls_choose(1, SRC_KEYBOARD, 0);
  fails += expectPlayers("player 2 takes the keyboard: P1 automatic, pad 1", 0x001, 0x000);

  controls_choose(0, SRC_PAD, 0);
  controls_choose(1, SRC_PAD, 1);
  ButtonMask all = controls_everything();
  std::printf("%-58s everything=%03x          %s\n",
              "online: both chosen devices drive this PC's player", all,
              all == 0x101 ? "OK" : "FAIL");
  if (all != 0x101) fails++;

  detachVirtual(id1);
  SDL_JoystickClose(j1);
  handEvents();
  fails += expectPlayers("pad 1 unplugged: P2 keeps controller 2, P1 has none", 0x000, 0x100);

  char t1[32], t2[32];
  controls_toText(0, t1, sizeof t1);
  controls_toText(1, t2, sizeof t2);
  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
  controls_fromText(0, t1);
  controls_fromText(1, t2);
  bool same = g_playerInput[0].kind == SRC_PAD && g_playerInput[0].pad == 0 &&
              g_playerInput[1].kind == SRC_PAD && g_playerInput[1].pad == 1;
  std::printf("settings text \"%s\" / \"%s\" reads back the same: %s\n", t1, t2,
              same ? "OK" : "FAIL");
  if (!same) fails++;

  if (j2) {
    detachVirtual(id2);
    SDL_JoystickClose(j2);
  }
  handEvents();
  SDL_GameControllerUpdate();
  bool idle = controls_padCount() == 0 && controls_player(0) == 0 && controls_player(1) == 0;
  std::printf("all controllers unplugged -> both players idle: %s\n", idle ? "OK" : "FAIL");
  if (!idle) fails++;

  if (fails > 0) std::printf("controls test FAILED (%d)\n", fails);
  else std::printf("controls test passed\n");
  controls_shutdown();
  SDL_Quit();
  vexa_free(v);
  return fails > 0 ? 1 : 0;
}
