// Controls: up to eight game controllers in fixed slots, hot-plug, which device drives which
// player, and the 12-button mask of each player from the keyboard and the controllers.
#pragma once

#include <cstddef>
#include <cstdint>

union SDL_Event;
struct Vexa;

// Bit i set = console button i held; bits 12-15 are always 0. The console's serial order, so
// the game's auto-read word holds button i at bit 15 - i.
typedef uint16_t ButtonMask;
enum {
  BTN_B = 0,
  BTN_Y = 1,
  BTN_SELECT = 2,
  BTN_START = 3,
  BTN_UP = 4,
  BTN_DOWN = 5,
  BTN_LEFT = 6,
  BTN_RIGHT = 7,
  BTN_A = 8,
  BTN_X = 9,
  BTN_L = 10,
  BTN_R = 11,
};

enum InputKind { SRC_AUTO = 0, SRC_KEYBOARD = 1, SRC_PAD = 2 };

struct InputSource {
  InputKind kind;
  int pad;  // slot 0-7 for SRC_PAD, 0 otherwise
};

constexpr int controlsSlots = 8;
constexpr int controlsStickThreshold = 16000;

// The players' choices; both start automatic.
extern InputSource g_playerInput[2];

void controls_init();                         // opens every game controller present
void controls_event(const SDL_Event* event);  // controller added / removed
void controls_shutdown();                     // closes every slot (before SDL shuts down)
bool controls_takeChanged();
int controls_padCount();
const char* controls_padName(int slot);
// What the player's choice means now; either output may be null; slot -1 = no controller.
void controls_resolve(int player, bool* keyboard, int* slot);
void controls_choose(int player, InputKind kind, int slot);
void controls_toText(int player, char* buf, size_t size);
void controls_fromText(int player, const char* text);
ButtonMask controls_player(int player);
ButtonMask controls_everything();

// The maps on their own: the keyboard map over an SDL keyboard state array, and the
// cancelling of opposite directions.
ButtonMask controls_keyboardMask(const uint8_t* keys, int numKeys);
ButtonMask controls_clean(ButtonMask mask);

// Sets console port 1 or 2 to `mask`, buttons 0-11.
void applyButtons(Vexa* vexa, int port, ButtonMask mask);
