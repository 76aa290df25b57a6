// Controls: controller slots, hot-plug, device resolution, keyboard and controller maps.
#include "controls.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "vexa_other.h"

InputSource g_playerInput[2];

// Open handles, closed by removePad or controls_shutdown; null marks a free slot. A pad keeps its
// slot while others come and go, so gaps can occur between used slots.
static SDL_GameController* s_pads[controlsSlots];
static bool s_changed;

struct KeyMap {
  int scancode;
  int button;
};

static const KeyMap keyMap[] = {
    {SDL_SCANCODE_Z, BTN_B},           {SDL_SCANCODE_X, BTN_A},
    {SDL_SCANCODE_A, BTN_Y},           {SDL_SCANCODE_S, BTN_X},
    {SDL_SCANCODE_D, BTN_L},           {SDL_SCANCODE_C, BTN_R},
    {SDL_SCANCODE_RSHIFT, BTN_SELECT}, {SDL_SCANCODE_RETURN, BTN_START},
    {SDL_SCANCODE_UP, BTN_UP},         {SDL_SCANCODE_DOWN, BTN_DOWN},
    {SDL_SCANCODE_LEFT, BTN_LEFT},     {SDL_SCANCODE_RIGHT, BTN_RIGHT},
};

// Here the scancode field holds an SDL_GameControllerButton, which padButtons casts back. A/B and
// X/Y are paired crosswise.
static const KeyMap padMap[] = {
    {SDL_CONTROLLER_BUTTON_A, BTN_B},
    {SDL_CONTROLLER_BUTTON_B, BTN_A},
    {SDL_CONTROLLER_BUTTON_X, BTN_Y},
    {SDL_CONTROLLER_BUTTON_Y, BTN_X},
    {SDL_CONTROLLER_BUTTON_BACK, BTN_SELECT},
    {SDL_CONTROLLER_BUTTON_START, BTN_START},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, BTN_L},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, BTN_R},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, BTN_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, BTN_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, BTN_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, BTN_RIGHT},
};

static const char* padNameOf(SDL_GameController* pad) {
  const char* name = SDL_GameControllerName(pad);
  return name ? name : "controller";
}

// The instance id stays with a pad while it is connected, whereas device indices shift as devices
// come and go, so slots are matched by id.
static SDL_JoystickID padId(SDL_GameController* pad) {
  return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
}

// SDL also sends an added event for controllers present at start, so the same pad can arrive from
// both controls_init and controls_event; the id check makes the second call do nothing.
static void addPad(int deviceIndex) {
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  if (id < 0) return;
  int free = -1;
  for (int s = 0; s < controlsSlots; s++) {
    if (s_pads[s] && padId(s_pads[s]) == id) return;
    // The scan goes on after a free slot is found, because the same pad may sit in a later one.
    if (!s_pads[s] && free < 0) free = s;
  }
  if (free < 0) return;
  SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
  if (!pad) return;
  s_pads[free] = pad;
  s_changed = true;
  printf("controller %d connected: %s\n", free + 1, padNameOf(pad));
}

// Removed events carry the instance id, while added events carry a device index; the two must not
// be mixed.
static void removePad(SDL_JoystickID id) {
  for (int s = 0; s < controlsSlots; s++) {
    if (s_pads[s] && padId(s_pads[s]) == id) {
      printf("controller %d disconnected\n", s + 1);
      SDL_GameControllerClose(s_pads[s]);
      s_pads[s] = nullptr;
      s_changed = true;
      return;
    }
  }
}

void controls_init() {
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n; i++)
    if (SDL_IsGameController(i)) addPad(i);
}

void controls_event(const SDL_Event* event) {
  if (event->type == SDL_CONTROLLERDEVICEADDED) {
    if (SDL_IsGameController(event->cdevice.which)) addPad(event->cdevice.which);
  } else if (event->type == SDL_CONTROLLERDEVICEREMOVED) {
    removePad(event->cdevice.which);
  }
}

void controls_shutdown() {
  for (int s = 0; s < controlsSlots; s++) {
    if (s_pads[s]) SDL_GameControllerClose(s_pads[s]);
    s_pads[s] = nullptr;
  }
  s_changed = false;
}

// Reading clears the flag, so several changes between two calls are reported once.
bool controls_takeChanged() {
  bool c = s_changed;
  s_changed = false;
  return c;
}

int controls_padCount() {
  int n = 0;
  for (int s = 0; s < controlsSlots; s++) n += s_pads[s] != nullptr;
  return n;
}

const char* controls_padName(int slot) {
  if (slot < 0 || slot >= controlsSlots || !s_pads[slot]) return nullptr;
  return padNameOf(s_pads[slot]);
}

// Lowest occupied slot other than `taken`, or -1; a `taken` of -1 excludes nothing.
static int firstFreePad(int taken) {
  for (int s = 0; s < controlsSlots; s++)
    if (s_pads[s] && s != taken) return s;
  return -1;
}

// An explicit choice is returned as it stands, even if its slot is empty. With both players
// automatic and pads in slots 0 and 1, player 0 gets the keyboard and slot 0, player 1 gets slot
// 1; with one pad, player 1 gets -1.
void controls_resolve(int player, bool* keyboard, int* slot) {
  const InputSource& a = g_playerInput[0];
  const InputSource& b = g_playerInput[1];
  bool kb = false;
  int pad = -1;
  const InputSource& mine = player == 0 ? a : b;
  if (mine.kind == SRC_KEYBOARD) {
    kb = true;
  } else if (mine.kind == SRC_PAD) {
    pad = mine.pad;
  } else if (player == 0) {
    kb = b.kind != SRC_KEYBOARD;
    pad = firstFreePad(b.kind == SRC_PAD ? b.pad : -1);
  } else {
    int other;
    // Recurses once at most, since a call for player 0 never reaches this branch. If player 0
    // chose the keyboard, `other` is -1 and player 1 gets the first pad.
    controls_resolve(0, nullptr, &other);
    pad = firstFreePad(other);
  }
  if (keyboard) *keyboard = kb;
  if (slot) *slot = pad;
}

void controls_choose(int player, InputKind kind, int slot) {
  if (player != 0 && player != 1) return;
  if (kind == SRC_PAD && (slot < 0 || slot >= controlsSlots)) return;
  g_playerInput[player].kind = kind;
  g_playerInput[player].pad = kind == SRC_PAD ? slot : 0;
  if (kind == SRC_AUTO) return;
  // Two players never keep the same explicit device: the latest choice wins and the other player
  // falls back to automatic.
  InputSource& other = g_playerInput[1 - player];
  if (other.kind == kind && (kind == SRC_KEYBOARD || other.pad == slot)) {
    other.kind = SRC_AUTO;
    other.pad = 0;
  }
}

// The remainder of a negative number is negative in C++, hence the added 2: -1 gives 1, and 2
// gives 0.
static int playerIndex(int player) { return ((player % 2) + 2) % 2; }

void controls_toText(int player, char* buf, size_t size) {
  if (!buf || size == 0) return;
  const InputSource& in = g_playerInput[playerIndex(player)];
  if (in.kind == SRC_KEYBOARD) snprintf(buf, size, "keyboard");
  else if (in.kind == SRC_PAD) snprintf(buf, size, "controller %d", in.pad + 1);
  else snprintf(buf, size, "auto");
}

// The number at the start of `s` the way atoi reads it, but saturating instead of
// overflowing: leading white space, an optional sign, then digits (0 when there are none).
static long leadingNumber(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') s++;
  long v = 0;
  // Once v reaches 1000000 further digits are skipped, so it never exceeds 9999999.
  for (; *s >= '0' && *s <= '9'; s++)
    if (v < 1000000) v = v * 10 + (*s - '0');
  return neg ? -v : v;
}

// Only the start of the text is compared, and unknown text or a number outside 1-8 leaves the
// choice as it was. "controller 3" selects slot 2.
void controls_fromText(int player, const char* text) {
  if ((player != 0 && player != 1) || !text) return;
  while (*text == ' ' || *text == '\t') text++;
  if (strncmp(text, "keyboard", 8) == 0) {
    controls_choose(player, SRC_KEYBOARD, 0);
  } else if (strncmp(text, "controller", 10) == 0) {
    long n = leadingNumber(text + 10);
    if (n >= 1 && n <= controlsSlots) controls_choose(player, SRC_PAD, (int)n - 1);
  } else if (strncmp(text, "auto", 4) == 0) {
    controls_choose(player, SRC_AUTO, 0);
  }
}

ButtonMask controls_keyboardMask(const uint8_t* keys, int numKeys) {
  ButtonMask m = 0;
  if (!keys) return 0;
  auto held = [&](int sc) { return sc < numKeys && keys[sc] != 0; };
  bool alt = held(SDL_SCANCODE_LALT) || held(SDL_SCANCODE_RALT);
  for (const KeyMap& k : keyMap) {
    if (k.scancode == SDL_SCANCODE_RETURN && alt) continue;
    if (held(k.scancode)) m |= 1u << k.button;
  }
  return m;
}

// Opposite directions held together cancel to neither: left, right and up (0xD0) become up alone
// (0x10).
ButtonMask controls_clean(ButtonMask m) {
  const ButtonMask lr = (1u << BTN_LEFT) | (1u << BTN_RIGHT);
  const ButtonMask ud = (1u << BTN_UP) | (1u << BTN_DOWN);
  if ((m & lr) == lr) m &= ~lr;
  if ((m & ud) == ud) m &= ~ud;
  return m;
}

static ButtonMask padButtons(SDL_GameController* pad) {
  ButtonMask m = 0;
  for (const KeyMap& k : padMap)
    if (SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)k.scancode)) m |= 1u << k.button;
  int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
  int y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
  if (x < -controlsStickThreshold) m |= 1u << BTN_LEFT;
  else if (x > controlsStickThreshold) m |= 1u << BTN_RIGHT;
  // SDL's vertical axis is negative upwards. A deflection of exactly 16000 does not yet count as
  // pressed.
  if (y < -controlsStickThreshold) m |= 1u << BTN_UP;
  else if (y > controlsStickThreshold) m |= 1u << BTN_DOWN;
  return m;
}

// Left uncleaned so that controls_everything can merge both players before opposites are
// cancelled.
static ButtonMask rawPlayer(int player) {
  bool kb;
  int slot;
  controls_resolve(player, &kb, &slot);
  ButtonMask m = 0;
  if (kb) {
    int n = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&n);
    m |= controls_keyboardMask(keys, n);
  }
  if (slot >= 0 && slot < controlsSlots && s_pads[slot]) m |= padButtons(s_pads[slot]);
  return m;
}

ButtonMask controls_player(int player) { return controls_clean(rawPlayer(playerIndex(player))); }

ButtonMask controls_everything() { return controls_clean(rawPlayer(0) | rawPlayer(1)); }

void applyButtons(Vexa* vexa, int port, ButtonMask mask) {
  // Released buttons are passed on as 0 too, so the whole port follows the mask.
  for (int i = 0; i < 12; i++) vexa_setButtonState(vexa, port, i, (mask >> i) & 1);
}
