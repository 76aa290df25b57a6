/*
 * Inert set of the controls calls: events have no effect, no controller is listed and the player
 * masks are 0. controls_resolve and controls_toText leave their outputs unwritten, and
 * controls_clean passes opposite directions through.
 */
#include "controls.h"

InputSource g_playerInput[2];

void controls_init() {}
void controls_event(const SDL_Event*) {}
void controls_shutdown() {}
bool controls_takeChanged() { return false; }
int controls_padCount() { return 0; }
const char* controls_padName(int) { return nullptr; }
void controls_resolve(int, bool*, int*) {}
void controls_choose(int, InputKind, int) {}
void controls_toText(int, char*, size_t) {}
void controls_fromText(int, const char*) {}
ButtonMask controls_player(int) { return 0; }
ButtonMask controls_everything() { return 0; }
ButtonMask controls_keyboardMask(const uint8_t*, int) { return 0; }
ButtonMask controls_clean(ButtonMask m) { return m; }
void applyButtons(Vexa*, int, ButtonMask) {}
