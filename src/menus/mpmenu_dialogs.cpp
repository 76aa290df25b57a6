// The host and join dialogs (templates 100 and 101 and their procedures), the modal call that
// shows them, and their self-test, which drives both hidden.
#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "lan.h"
#include "mpmenu.h"
#include "netplay.h"
#include "ui.h"

// Lays out the host and join dialogs from fixed tables, runs them modally and drives them hidden
// for the self-test. Both procedures work on one static choice, so one dialog can be in use at a
// time: mp_prepare fills it before the dialog is created, UI_INITDIALOG copies it into the fields,
// and an accepted OK writes the result back for runDialog to hand out. The join dialog also owns a
// listener and a timer from its opening until endJoin; each tick polls for games and updates the
// list. Discovery goes through this table of functions, so it can be replaced without touching the
// procedures.
MpDiscovery mp_discovery = {lan_best_address, lan_listen, lan_poll, lan_listen_stop};

// ---- Templates ------------------------------------------------------------------------------

static constexpr unsigned dialogStyle = UI_DS_POPUP | UI_DS_CAPTION | UI_DS_SYSMENU |
                                        UI_DS_MODALFRAME | UI_DS_CENTER;
// Labels have no tab stop, unlike the fields and buttons below, because they take no input.
static constexpr unsigned label = UI_WS_CHILD | UI_WS_VISIBLE;
static constexpr unsigned field = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP | UI_WS_BORDER;
static constexpr unsigned button = UI_WS_CHILD | UI_WS_VISIBLE | UI_WS_TABSTOP;

// Each row gives kind, id, text, x, y, width, height and style. Rows with id -1 have fixed text
// that no code looks up; the others are addressed by id in host_proc.
static const UiItemTemplate hostItems[] = {
    {UI_STATIC, -1,
     "You are player 1. Your partner joins as player 2 (the game's own 2-player Team mode).", 10, 8,
     240, 18, label},
    {UI_STATIC, -1, "Your address (give it to your partner):", 10, 30, 240, 10, label},
    {UI_EDIT, MP_IDC_ADDRESS, "", 10, 42, 180, 13, field | UI_ES_AUTOHSCROLL},
    {UI_BUTTON, MP_IDC_COPY, "Copy", 196, 41, 54, 15, button},
    {UI_STATIC, MP_IDC_NOTE, "", 10, 60, 240, 20, label},
    {UI_STATIC, -1, "Port:", 10, 88, 100, 10, label},
    {UI_EDIT, MP_IDC_PORT, "", 120, 86, 60, 13, field | UI_ES_NUMBER},
    {UI_STATIC, -1, "Input delay (frames):", 10, 106, 100, 10, label},
    {UI_EDIT, MP_IDC_DELAY, "", 120, 104, 60, 13, field | UI_ES_NUMBER},
    {UI_BUTTON, UI_IDOK, "Host", 140, 128, 54, 15, button | UI_BS_DEFPUSHBUTTON},
    {UI_BUTTON, UI_IDCANCEL, "Cancel", 198, 128, 54, 15, button},
};

// The caption has an id because join_proc rewrites it when the search cannot start. UI_LBS_NOTIFY
// asks for the selection and double-click notices that join_proc handles.
static const UiItemTemplate joinItems[] = {
    {UI_STATIC, MP_IDC_GAMES_CAPTION, "Games found on your network and Radmin VPN:", 10, 8, 240, 10,
     label},
    {UI_LISTBOX, MP_IDC_GAMES, "", 10, 20, 240, 64, field | UI_WS_VSCROLL | UI_LBS_NOTIFY},
    {UI_STATIC, -1, "Host address (filled in when a game is found, you can type another):", 10, 90,
     240, 10, label},
    {UI_EDIT, MP_IDC_ADDRESS, "", 10, 102, 240, 13, field | UI_ES_AUTOHSCROLL},
    {UI_STATIC, -1, "Port:", 10, 124, 100, 10, label},
    {UI_EDIT, MP_IDC_PORT, "", 120, 122, 60, 13, field | UI_ES_NUMBER},
    {UI_BUTTON, UI_IDOK, "Join", 140, 146, 54, 15, button | UI_BS_DEFPUSHBUTTON},
    {UI_BUTTON, UI_IDCANCEL, "Cancel", 198, 146, 54, 15, button},
};

// The item count follows the table, but the height does not: the lowest buttons end at 128 + 15 =
// 143, inside the 150 given here. The join dialog's end at 161 of 168.
static const UiDialogTemplate hostTemplate = {mp_hostDialog,
                                              "Multiplayer - Host a game",
                                              260,
                                              150,
                                              dialogStyle,
                                              hostItems,
                                              (int)(sizeof hostItems / sizeof hostItems[0])};
static const UiDialogTemplate joinTemplate = {mp_joinDialog,
                                              "Multiplayer - Join a game",
                                              260,
                                              168,
                                              dialogStyle,
                                              joinItems,
                                              (int)(sizeof joinItems / sizeof joinItems[0])};

const UiDialogTemplate* mp_template(int resource) {
  if (resource == mp_hostDialog) return &hostTemplate;
  if (resource == mp_joinDialog) return &joinTemplate;
  return nullptr;
}

// ---- The state the procedures share ---------------------------------------------------------

static mp_choice ch;        // the choice being built
// Holds at most 63 characters; mp_prepare cuts a longer name.
static char last_host[64];  // shown when the join dialog opens
// Set to 1 by typing in the address field, and back to 0 when the dialog opens or the user picks a
// game. While it is 1, refreshList leaves the address and port fields alone.
static int edited;          // the user typed an address since the last fill
// Entries 0 to nfound - 1 are valid and stand in the same order as the list box rows, so a row
// number serves directly as an index here.
static lan_game found[16];  // the game list as shown
static int nfound;

void mp_prepare(int port, int delay, const char* lasthost) {
  ch = mp_choice{};
  ch.mode = MP_NONE;
  ch.port = port;
  ch.delay = delay;
  snprintf(last_host, sizeof last_host, "%s", lasthost ? lasthost : "");
}

// Points at the live static, so what it shows changes with the next mp_prepare or confirmed
// dialog; copy it to keep it.
const mp_choice* mp_current_choice() { return &ch; }

// ---- Host dialog ----------------------------------------------------------------------------

static const char* portMessage = "The port must be between 1 and 65535.";

// Returns 1 for what it handled and 0 for the rest. `ch` is written only once the port has passed,
// so a cancelled or refused dialog leaves the mode at MP_NONE.
intptr_t host_proc(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  (void)lparam;
  if (msg == UI_INITDIALOG) {
    char addr[64] = "";
    int radmin = 0;
    mp_discovery.bestAddress(addr, sizeof addr, &radmin);
    ui_setItemText(dlg, MP_IDC_ADDRESS, addr);
    ui_setItemText(dlg, MP_IDC_NOTE,
                   radmin ? "Radmin VPN found: your partner will see this game in the Join list."
                          : "No Radmin VPN found: this is your network address. A partner on "
                            "another network needs Radmin VPN or a forwarded TCP port.");
    ui_setItemUint(dlg, MP_IDC_PORT, (unsigned)ch.port);
    ui_setItemUint(dlg, MP_IDC_DELAY, (unsigned)ch.delay);
    return 1;
  }
  if (msg != UI_COMMAND) return 0;
  switch (ui_commandId(wparam)) {
    case MP_IDC_COPY: {
      char addr[64];
      ui_getItemText(dlg, MP_IDC_ADDRESS, addr, sizeof addr);
      ui_copyText(addr);  // no clipboard: nothing happens
      return 1;
    }
    case UI_IDOK: {
      unsigned port = ui_getItemUint(dlg, MP_IDC_PORT, nullptr);
      unsigned delay = ui_getItemUint(dlg, MP_IDC_DELAY, nullptr);
      // A bad port keeps the dialog open with the typed text in place, so the user can correct it.
      if (!net_isPort(port)) {
        mp_systemBox(ui_dialogWindow(dlg), portMessage, "Host a game", UI_MB_OK);
        return 1;
      }
      int d = (int)delay;  // compared as a signed number, as it is stored
      ch.port = (int)port;
      ch.mode = MP_HOST;
      // A delay out of range is pulled in, not refused: 45 becomes 30, 0 becomes 1, and
      // 4294967295, which is -1 as an int, becomes 1. An unsigned comparison would have turned
      // that last one into 30.
      ch.delay = d > 30 ? 30 : d < 1 ? 1 : d;
      ui_endDialog(dlg, UI_IDOK);
      return 1;
    }
    case UI_IDCANCEL: ui_endDialog(dlg, 0); return 1;
    default: return 0;
  }
}

// ---- Join dialog ----------------------------------------------------------------------------

// One line of the game list. The name comes from the network: it is shown as data, with any
// byte that is not printable ASCII as '?'.
static void gameLine(const lan_game* g, char* out, size_t n) {
  char name[sizeof g->name];
  size_t i = 0;
  for (; i < sizeof name - 1 && g->name[i]; i++) {
    unsigned char c = (unsigned char)g->name[i];
    name[i] = c >= 0x20 && c < 0x7F ? (char)c : '?';
  }
  name[i] = 0;
  char addr[sizeof g->addr];
  // The precision stops the read one byte before the end of g->addr, so a missing terminator there
  // does no harm either.
  snprintf(addr, sizeof addr, "%.*s", (int)(sizeof g->addr - 1), g->addr);
  snprintf(out, n, "%s  -  %s%s  -  %d of %d players", name, addr, g->radmin ? " (Radmin)" : "",
           g->joined, g->total);
}

// Fills the address fields from game i of the list.
static void fillFrom(UiDialog* dlg, int i) {
  // The index is not checked here: callers must pass 0 to nfound - 1, and `found` must already
  // hold the list on show.
  ui_setItemText(dlg, MP_IDC_ADDRESS, found[i].addr);
  ui_setItemUint(dlg, MP_IDC_PORT, (unsigned)found[i].port);
}

// Runs on each timer tick. It rebuilds the list box only when the number of games, or an address,
// port or player count, has changed; otherwise the rows and the user's selection stay as they are.
static void refreshList(UiDialog* dlg) {
  lan_game list[16];
  int n = mp_discovery.poll(list, 16);
  // A negative result counts as no games, and the upper limit keeps the loops below inside the
  // 16-entry arrays.
  if (n < 0) n = 0;
  if (n > 16) n = 16;
  if (n == nfound) {
    bool same = true;
    for (int i = 0; i < n && same; i++)
      same = strcmp(list[i].addr, found[i].addr) == 0 && list[i].port == found[i].port &&
             list[i].joined == found[i].joined;
    if (same) return;
  }
  // Read before the reset, which empties the list box and the selection with it.
  int sel = ui_listGetSel(dlg, MP_IDC_GAMES);
  ui_listReset(dlg, MP_IDC_GAMES);
  for (int i = 0; i < n; i++) {
    char line[160];
    gameLine(&list[i], line, sizeof line);
    ui_listAdd(dlg, MP_IDC_GAMES, line);
  }
  // `found` must be updated before fillFrom below, which reads the address from it and not from
  // `list`.
  for (int i = 0; i < n; i++) found[i] = list[i];
  nfound = n;
  // With no games left, the address and port fields keep their last contents, so the user can
  // still try to join there.
  if (n == 0) return;
  // The selection is kept by row number, not by game. With row 2 selected and two games left, 2 is
  // past the last row (1), so row 0 is taken; the same happens when nothing was selected, which
  // preselects the first game found.
  if (sel < 0 || sel >= n) sel = 0;
  ui_listSetSel(dlg, MP_IDC_GAMES, sel);
  // A remembered last host does not count as typed, so the first game found replaces it.
  if (edited != 1) fillFrom(dlg, sel);
}

// Ends the join dialog: the timer and the listener stop with it.
static void endJoin(UiDialog* dlg, intptr_t result) {
  // The timer goes first, so that no later tick polls a stopped listener. Both OK and Cancel leave
  // through here.
  ui_killTimer(dlg, mp_listTimer);
  mp_discovery.stop();
  ui_endDialog(dlg, result);
}

// Handles three kinds of message: the opening, which fills the fields and starts the search; the
// timer, which refreshes the list; and commands from the items. As in host_proc, `ch` changes only
// after all the checks on OK have passed.
intptr_t join_proc(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  (void)lparam;
  if (msg == UI_INITDIALOG) {
    ui_setItemText(dlg, MP_IDC_ADDRESS, last_host);
    ui_setItemUint(dlg, MP_IDC_PORT, (unsigned)ch.port);
    edited = 0;
    // The static count outlives the dialog. Left over from an earlier one, it could make
    // refreshList take the same games for an unchanged list and leave the new, empty list box
    // blank.
    nfound = 0;
    // A search that cannot start is no reason to close the dialog: only the caption changes, and
    // an address can still be typed.
    if (mp_discovery.listen() != 0)
      ui_setItemText(dlg, MP_IDC_GAMES_CAPTION,
                     "Games found: (search not available - another copy is already searching)");
    ui_setTimer(dlg, mp_listTimer, mp_listTimerMs);
    return 1;
  }
  if (msg == UI_TIMER) {
    refreshList(dlg);
    return 1;
  }
  if (msg != UI_COMMAND) return 0;
  int id = ui_commandId(wparam);
  unsigned code = ui_commandCode(wparam);
  switch (id) {
    case MP_IDC_GAMES:
      if (code == UI_LBN_SELCHANGE) {
        int sel = ui_listGetSel(dlg, MP_IDC_GAMES);
        // ui_listGetSel may report no selection, and fillFrom does not check its index.
        if (sel >= 0 && sel < nfound) {
          fillFrom(dlg, sel);
          // Picking a game gives up the typed address, so later refreshes may fill the fields
          // again.
          edited = 0;
        }
        return 1;
      }
      if (code == UI_LBN_DBLCLK) {
        // Posts the command the Join button sends, so a double-click goes through the same checks
        // as OK.
        ui_post(dlg, UI_COMMAND, ui_command(UI_IDOK, UI_BN_CLICKED), 0);
        return 1;
      }
      return 0;
    case MP_IDC_ADDRESS:
      // Only the user's own typing counts, not the fills above.
      if (code == UI_EN_CHANGE && ui_getFocus(dlg) == MP_IDC_ADDRESS) {
        edited = 1;
        return 1;
      }
      return 0;
    case UI_IDOK: {
      char addr[64];
      ui_getItemText(dlg, MP_IDC_ADDRESS, addr, sizeof addr);
      unsigned port = ui_getItemUint(dlg, MP_IDC_PORT, nullptr);
      if (!addr[0] || strchr(addr, ' ') || strchr(addr, '"')) {
        mp_systemBox(ui_dialogWindow(dlg),
                     "Type the host's address, or wait for the game to appear in the list.",
                     "Join a game", UI_MB_OK);
        return 1;
      }
      // An address with its own port ("host:port") is joined at that port, which must be
      // one as well as the field's.
      if (!net_isPort(port) || net_addressPort(addr) == 0) {
        mp_systemBox(ui_dialogWindow(dlg), portMessage, "Join a game", UI_MB_OK);
        return 1;
      }
      // The field's port is stored even when the address names its own: "host:7900" with 7845 in
      // the field gives port 7845 and the address text "host:7900". ch.delay keeps the value from
      // mp_prepare, as this dialog has no delay field.
      ch.port = (int)port;
      ch.mode = MP_JOIN;
      snprintf(ch.addr, sizeof ch.addr, "%s", addr);
      endJoin(dlg, UI_IDOK);
      return 1;
    }
    case UI_IDCANCEL: endJoin(dlg, 0); return 1;
    default: return 0;
  }
}

// ---- The modal call -------------------------------------------------------------------------

// The dialog's result: UI_IDOK with *out filled when the user confirmed, -1 when it could not
// be shown (after the line that says why).
static intptr_t runDialog(UiWindow* owner, int join, int port, int delay, const char* lasthost,
                          mp_choice* out) {
  // Must come before ui_dialogRun, because the procedures read `ch` and `last_host` while the
  // dialog opens.
  mp_prepare(port, delay, lasthost);
  intptr_t r = ui_dialogRun(mp_template(join ? mp_joinDialog : mp_hostDialog), owner,
                            join ? join_proc : host_proc);
  if (r == UI_IDOK && out) *out = ch;
  return r;
}

int mp_dialog(UiWindow* owner, int join, int port, int delay, const char* lasthost,
              mp_choice* out) {
  // Cancelled (0) and could not be shown (-1) both become 0 here; mp_start_dialog keeps them
  // apart.
  return runDialog(owner, join, port, delay, lasthost, out) == UI_IDOK ? 1 : 0;
}

// The signal that closed the start dialog (0: none).
static volatile sig_atomic_t s_startQuit;
// Does nothing but store the number, since little else is allowed in a signal handler. The dialog
// loop sees it through ui_quitFlag.
static void onStartQuit(int sig) { s_startQuit = sig; }

int mp_start_dialog(int join, int port, int delay, const char* lasthost, mp_choice* out,
                    int* quitSignal) {
  // SDL's own handlers would turn the signal into a close of the dialog's window, and play
  // would start.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  UiQuitSignals old;
  // Cleared before the handlers go in; cleared afterwards, it could wipe out a signal that had
  // just arrived.
  s_startQuit = 0;
  ui_catchQuitSignals(&old, onStartQuit);
  volatile sig_atomic_t* previous = ui_quitFlag;
  ui_quitFlag = &s_startQuit;
  // A local copy, so that *out stays untouched when a signal arrives although the user had
  // confirmed.
  mp_choice choice{};
  intptr_t r = runDialog(nullptr, join, port, delay, lasthost, &choice);
  ui_quitFlag = previous;
  ui_restoreQuitSignals(&old);
  // Read after the old handlers are back, so a signal caught up to that moment is still reported.
  // It is also set when the result below is -1.
  if (quitSignal) *quitSignal = (int)s_startQuit;
  if (r == -1) return -1;
  // A signal outweighs a confirmed dialog: even after OK the result is 0, and play does not start.
  if (s_startQuit || r != UI_IDOK) return 0;
  if (out) *out = choice;
  return 1;
}

// ---- Self-test ------------------------------------------------------------------------------

// The self-test's message boxes are answered at once, and printed.
static int answerBox(const char* text, const char* title, unsigned flags) {
  (void)flags;
  printf("  message box \"%s\": %s\n", title ? title : "", text ? text : "");
  return UI_IDOK;
}

// The self-test's own work, with the message boxes answered.
static int selftest(int port, int delay) {
  mp_prepare(port, delay, nullptr);
  UiDialog* dlg = ui_dialogCreate(mp_template(mp_hostDialog), nullptr, host_proc);
  if (!dlg) {
    printf("host dialog: could not be created (error %lu)\n", ui_lastError());
    return 1;
  }
  char addr[64], note[240];
  ui_getItemText(dlg, MP_IDC_ADDRESS, addr, sizeof addr);
  ui_getItemText(dlg, MP_IDC_NOTE, note, sizeof note);
  unsigned shownDelay = ui_getItemUint(dlg, MP_IDC_DELAY, nullptr);
  unsigned shownPort = ui_getItemUint(dlg, MP_IDC_PORT, nullptr);
  printf("host dialog: address %s, port %u, delay %u\n  note: %s\n", addr, shownPort, shownDelay,
         note);
  // ui_send runs the procedure before it returns, so `ch` can be checked on the next line.
  ui_send(dlg, UI_COMMAND, ui_command(UI_IDOK, UI_BN_CLICKED), 0);
  printf("  Host pressed: mode %d (1 = host), port %d, delay %d\n", ch.mode, ch.port, ch.delay);
  // Passes only when the values come back unchanged and an address was found. The delay given must
  // therefore lie within 1 to 30: with 40, the procedure stores 30 and the test fails.
  int result = ch.mode == MP_HOST && ch.port == port && ch.delay == delay && addr[0] ? 0 : 1;
  ui_dialogDestroy(dlg);

  // Clears the MP_HOST left by the first half. With no last host given, the address field can be
  // filled only by a game that was found.
  mp_prepare(port, delay, nullptr);
  dlg = ui_dialogCreate(mp_template(mp_joinDialog), nullptr, join_proc);
  if (!dlg) {
    printf("join dialog: could not be created (error %lu)\n", ui_lastError());
    return 1;
  }
  // No modal loop runs here, so the ticks are sent by hand: ten of them, 300 ms apart, give the
  // search about three seconds.
  for (int i = 0; i < 10; i++) {
    SDL_Delay(300);
    ui_send(dlg, UI_TIMER, mp_listTimer, 0);
  }
  int n = ui_listCount(dlg, MP_IDC_GAMES);
  printf("join dialog: %d game(s) in the list\n", n);
  for (int i = 0; i < n; i++) {
    char line[200];
    ui_listText(dlg, MP_IDC_GAMES, i, line, sizeof line);
    printf("  %s\n", line);
  }
  ui_getItemText(dlg, MP_IDC_ADDRESS, addr, sizeof addr);
  printf("  address field: \"%s\", port field: %u\n", addr,
         ui_getItemUint(dlg, MP_IDC_PORT, nullptr));
  // Finding no game is not a failure: the dialog is then cancelled and the result of the host half
  // stands.
  if (addr[0]) {
    ui_send(dlg, UI_COMMAND, ui_command(UI_IDOK, UI_BN_CLICKED), 0);
    printf("  Join pressed: mode %d (2 = join), address %s, port %d\n", ch.mode, ch.addr, ch.port);
    if (!(ch.mode == MP_JOIN && ch.addr[0])) result = 1;
  } else {
    ui_send(dlg, UI_COMMAND, ui_command(UI_IDCANCEL, UI_BN_CLICKED), 0);
  }
  ui_dialogDestroy(dlg);
  // OK may have been refused, in which case endJoin did not run and the listener is still open.
  // After a normal end this is a second stop, which the discovery function has to accept.
  mp_discovery.stop();
  return result;
}

// The checks live in a function of their own so that its early returns cannot skip putting the
// previous message box hook back.
int mp_selftest(int port, int delay) {
  int (*previous)(const char*, const char*, unsigned) = ui_messageBoxHook;
  ui_messageBoxHook = answerBox;
  int result = selftest(port, delay);
  ui_messageBoxHook = previous;
  return result;
}
