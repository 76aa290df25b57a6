// The play window's menu bar: "&Multiplayer" (host, join, leave) and "&Controllers" (which
// device drives each player), the commands its items send back through the event queue, and
// the menu steps of the hidden-window test.
#include "mpmenu.h"

#include <cstdio>

#include "controls.h"
#include "ui.h"

// Built by mp_attach; the Controllers pop-up belongs to the bar.
static UiMenu* menubar;
static UiMenu* ctlmenu;

static UiMenu* build_menu(int online) {
  UiMenu* bar = ui_menuNew(true);
  UiMenu* mp = ui_menuNew(false);
  ui_menuAppend(mp, MP_CMD_HOST, "&Host a game...", 0);
  ui_menuAppend(mp, MP_CMD_JOIN, "&Join a game...", 0);
  if (online) {
    ui_menuAppendSeparator(mp);
    ui_menuAppend(mp, MP_CMD_LEAVE, "&Leave and play offline", 0);
  }
  ui_menuAppendPopup(bar, mp, "&Multiplayer");
  ctlmenu = ui_menuNew(false);
  ui_menuAppendPopup(bar, ctlmenu, "&Controllers");
  menubar = bar;
  return bar;
}

UiWindow* mp_attach(SDL_Window* win, int online) {
  UiWindow* hwnd = ui_windowFor(win);
  if (!hwnd) return nullptr;
  // A bar of an earlier play run goes; the window that showed it is gone with that run.
  ui_menuFree(menubar);
  menubar = ctlmenu = nullptr;
  build_menu(online);
  mp_refresh_controllers(nullptr);
  if (!ui_setMenu(hwnd, menubar)) return nullptr;
  // The commands of the bar come back as events of this type.
  ui_messageEventType();
  return hwnd;
}

void mp_show_menu(UiWindow* hwnd, int show) {
  if (hwnd && menubar) ui_setMenu(hwnd, show ? menubar : nullptr);
}

// What the player's choice resolves to now, as the sub-menu's title shows it.
static void describe(int p, char* text, size_t size) {
  bool kb = false;
  int pad = -1;
  controls_resolve(p, &kb, &pad);
  const char* name = pad >= 0 ? controls_padName(pad) : nullptr;
  const InputSource& cur = g_playerInput[p];
  if (name) snprintf(text, size, "%sController %d (%s)", kb ? "keyboard + " : "", pad + 1, name);
  else if (kb) snprintf(text, size, "keyboard");
  else if (cur.kind == SRC_PAD) snprintf(text, size, "Controller %d (not connected)", cur.pad + 1);
  else snprintf(text, size, "no controller");
}

void mp_refresh_controllers(UiWindow* hwnd) {
  (void)hwnd;  // the bar is drawn anew with every frame
  if (!ctlmenu) return;
  while (ui_menuCount(ctlmenu) > 0) ui_menuDelete(ctlmenu, 0);
  for (int p = 0; p < 2; p++) {
    const InputSource& cur = g_playerInput[p];
    int base = MP_CMD_CONTROLLER + 32 * p;
    char text[200];
    UiMenu* sub = ui_menuNew(false);
    ui_menuAppend(sub, base,
                  p == 0 ? "Automatic: keyboard + the first free controller"
                         : "Automatic: the next free controller",
                  cur.kind == SRC_AUTO ? UI_MF_CHECKED : 0);
    ui_menuAppend(sub, base + 1, "Keyboard", cur.kind == SRC_KEYBOARD ? UI_MF_CHECKED : 0);
    ui_menuAppendSeparator(sub);
    bool any = false;
    for (int k = 0; k < controlsSlots; k++) {
      const char* name = controls_padName(k);
      bool chosen = cur.kind == SRC_PAD && cur.pad == k;
      if (!chosen && !name) continue;
      snprintf(text, sizeof text, "Controller %d: %s", k + 1, name ? name : "(not connected)");
      ui_menuAppend(sub, base + 2 + k, text, chosen ? UI_MF_CHECKED : 0);
      any = true;
    }
    if (!any) ui_menuAppend(sub, 0, "(no controller connected)", UI_MF_GREY);
    char what[160];
    describe(p, what, sizeof what);
    snprintf(text, sizeof text, "Player &%d:  %s", p + 1, what);
    ui_menuAppendPopup(ctlmenu, sub, text);
  }
  ui_menuAppendSeparator(ctlmenu);
  ui_menuAppend(ctlmenu, 0, "Online: both choices control your own player", UI_MF_GREY);
}

int mp_event_command(const SDL_Event* e, int* player, int* choice) {
  unsigned msg = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  if (!ui_messageOf(e, &msg, &wparam, &lparam) || msg != UI_COMMAND || lparam != 0) return MP_NONE;
  int id = ui_commandId(wparam);
  int c = id - MP_CMD_CONTROLLER;
  if (c >= 0 && c < 64) {
    if (player) *player = c / 32;
    if (choice) *choice = c % 32;
    return MP_CONTROLLER;
  }
  switch (id) {
    case MP_CMD_HOST: return MP_HOST;
    case MP_CMD_JOIN: return MP_JOIN;
    case MP_CMD_LEAVE: return MP_LEAVE;
    case MP_CMD_TEST: return MP_TESTCMD;
    default: return MP_NONE;
  }
}

void dump_menu(const UiMenu* m, int depth) {
  for (int i = 0; i < ui_menuCount(m); i++) {
    const UiMenuItem* it = ui_menuItem(m, i);
    if (it->separator) continue;
    printf("  %*s%s %s%s\n", 2 * depth, "", it->checked ? "[x]" : "   ", it->text.c_str(),
           it->grey ? "  (grey)" : "");
    if (it->sub) dump_menu(it->sub, depth + 1);
  }
}

void mp_post_testcmd(UiWindow* hwnd, int player, int choice) {
  UiMenu* m = ui_getMenu(hwnd);
  int w = 0, h = 0;
  ui_clientSize(hwnd, &w, &h);
  printf("window: menu bar %s, client area %ldx%ld\n", m ? "attached" : "MISSING", (long)w,
         (long)h);
  if (m) dump_menu(m, 0);
  ui_postMessage(hwnd, UI_COMMAND, ui_command(MP_CMD_TEST, 0), 0);
  if (player >= 0)
    ui_postMessage(hwnd, UI_COMMAND, ui_command(MP_CMD_CONTROLLER + 32 * player + choice, 0), 0);
}
