// The model of menus and dialogs: what the items hold, what the procedures are told and in
// which order. Nothing here draws; ui_draw.cpp shows it.
#include <SDL.h>

#include <climits>
#include <cstring>

#include "ui.h"

// ---- Menus ------------------------------------------------------------------------------------

UiMenu* ui_menuNew(bool bar) {
  UiMenu* m = new UiMenu;
  m->bar = bar;
  return m;
}

// A menu owns its submenus, so freeing the top one frees the whole tree. Null is accepted, which
// the recursion needs for items without a submenu.
void ui_menuFree(UiMenu* m) {
  if (!m) return;
  for (UiMenuItem& it : m->items) ui_menuFree(it.sub);
  delete m;
}

void ui_menuAppend(UiMenu* m, int id, const char* text, unsigned flags) {
  if (!m) return;
  UiMenuItem it{};
  it.id = id;
  it.text = text ? text : "";
  it.checked = (flags & UI_MF_CHECKED) != 0;
  it.grey = (flags & UI_MF_GREY) != 0;
  m->items.push_back(it);
}

void ui_menuAppendSeparator(UiMenu* m) {
  if (!m) return;
  UiMenuItem it{};
  it.separator = true;
  m->items.push_back(it);
}

// Takes ownership of `sub` in each case: without a menu to hold it, it is freed here, so the
// caller must not free or use it afterwards.
void ui_menuAppendPopup(UiMenu* m, UiMenu* sub, const char* text) {
  if (!m) {
    ui_menuFree(sub);
    return;
  }
  UiMenuItem it{};
  it.text = text ? text : "";
  it.sub = sub;
  m->items.push_back(it);
}

// The items after `pos` move down by one, so a loop that deletes several should go from the end.
// The item's submenu is freed with it.
bool ui_menuDelete(UiMenu* m, int pos) {
  if (!m || pos < 0 || pos >= (int)m->items.size()) return false;
  ui_menuFree(m->items[pos].sub);
  m->items.erase(m->items.begin() + pos);
  return true;
}

int ui_menuCount(const UiMenu* m) { return m ? (int)m->items.size() : 0; }

// Points into the menu's vector: appending to the menu or deleting from it can make the pointer
// invalid.
const UiMenuItem* ui_menuItem(const UiMenu* m, int pos) {
  if (!m || pos < 0 || pos >= (int)m->items.size()) return nullptr;
  return &m->items[pos];
}

// Removes the '&' marks and finds the first marked letter, with A-Z made lower case. "&File" gives
// "File" and 'f'; "A && B" gives "A & B" and no letter (0). An '&' at the very end marks nothing
// and is kept.
std::string ui_menuLabel(const std::string& text, char* letter) {
  std::string out;
  char key = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '&' && i + 1 < text.size()) {
      i++;
      if (text[i] != '&' && !key) {
        char c = text[i];
        key = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
      }
    }
    out += text[i];
  }
  if (letter) *letter = key;
  return out;
}

// ---- Window messages ----------------------------------------------------------------------------

uint32_t ui_messageEventType() {
  // SDL hands out the event type once and it is kept for the whole run. A failed registration
  // leaves 0, so the next call tries again.
  static uint32_t type = 0;
  if (type == 0) {
    uint32_t t = SDL_RegisterEvents(1);
    if (t != (uint32_t)-1) type = t;
  }
  return type;
}

bool ui_postMessage(UiWindow* w, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  if (!w || !w->sdl) return false;
  uint32_t type = ui_messageEventType();
  if (type == 0) return false;
  SDL_Event e{};
  e.type = type;
  // The window travels as its SDL id, not as a pointer. The two parameters fit the event's pointer
  // fields and are cast back by ui_messageOf.
  e.user.windowID = SDL_GetWindowID(w->sdl);
  e.user.code = (Sint32)msg;
  e.user.data1 = reinterpret_cast<void*>(wparam);
  e.user.data2 = reinterpret_cast<void*>(lparam);
  // SDL returns 1 for a queued event, 0 for one that a filter dropped and a negative number on an
  // error.
  return SDL_PushEvent(&e) == 1;
}

bool ui_messageOf(const SDL_Event* e, unsigned* msg, uintptr_t* wparam, intptr_t* lparam) {
  uint32_t type = ui_messageEventType();
  // The test for 0 keeps an event of type 0 from passing as a message when no type could be
  // registered.
  if (!e || type == 0 || e->type != type) return false;
  if (msg) *msg = (unsigned)e->user.code;
  if (wparam) *wparam = reinterpret_cast<uintptr_t>(e->user.data1);
  if (lparam) *lparam = reinterpret_cast<intptr_t>(e->user.data2);
  return true;
}

// ---- Dialogs ----------------------------------------------------------------------------------

static unsigned long s_lastError;

// Set by ui_dialogCreate alone: the reason for its last refusal, or 0 once a template has passed
// its checks.
unsigned long ui_lastError() { return s_lastError; }

// Checks the template, builds the items and then runs the procedure's UI_INITDIALOG before
// returning. The dialog keeps pointers to the template and its items, so these must outlive it. A
// dialog that the procedure ends during UI_INITDIALOG is still returned, with `ended` set, and
// still has to be destroyed.
UiDialog* ui_dialogCreate(const UiDialogTemplate* t, UiWindow* owner, UiDialogProc proc) {
  if (!t || !proc) {
    s_lastError = ui_errNoTemplate;
    return nullptr;
  }
  if (!t->items || t->count <= 0) {
    s_lastError = ui_errBadTemplate;
    return nullptr;
  }
  // Items are looked up by id, so an id may occur only once; -1 is the id of items that are never
  // looked up and may repeat.
  for (int i = 0; i < t->count; i++)
    for (int j = 0; j < i; j++)
      if (t->items[i].id != -1 && t->items[i].id == t->items[j].id) {
        s_lastError = ui_errBadTemplate;
        return nullptr;
      }
  s_lastError = 0;
  UiDialog* dlg = new UiDialog{};
  dlg->t = t;
  dlg->owner = owner;
  dlg->proc = proc;
  dlg->focus = -1;
  dlg->visible = (t->style & UI_DS_VISIBLE) != 0;
  for (int i = 0; i < t->count; i++) {
    UiItem it{};
    it.t = &t->items[i];
    // A list box shows `lines`, so its template text is not taken over.
    if (it.t->kind != UI_LISTBOX && it.t->text) it.text = it.t->text;
    it.cursel = -1;
    // Handles and the pointers from ui_item are addresses inside this vector, so it must be
    // complete before the procedure first runs and must not grow afterwards.
    dlg->items.push_back(it);
  }
  // A nonzero answer asks for the default focus, but a focus that the procedure has set itself is
  // kept.
  if (proc(dlg, UI_INITDIALOG, 0, 0) && dlg->focus < 0) {
    // The first tab stop takes the focus.
    for (size_t i = 0; i < dlg->items.size(); i++) {
      if (dlg->items[i].t->style & UI_WS_TABSTOP) {
        dlg->focus = (int)i;
        break;
      }
    }
  }
  return dlg;
}

void ui_dialogDestroy(UiDialog* dlg) { delete dlg; }

// Only marks the dialog: the object lives until ui_dialogDestroy, so a procedure can call this and
// go on using the dialog until it returns. A second call replaces the result.
void ui_endDialog(UiDialog* dlg, intptr_t result) {
  if (!dlg) return;
  dlg->ended = true;
  dlg->result = result;
}

// Runs the procedure at once, inside the caller, and does so even after the dialog has ended;
// ui_post is the way to have a message handled later.
intptr_t ui_send(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  if (!dlg || !dlg->proc) return 0;
  return dlg->proc(dlg, msg, wparam, lparam);
}

void ui_post(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam) {
  if (dlg) dlg->posted.push_back(UiMessage{msg, wparam, lparam});
}

// Also runs the messages that are posted meanwhile, so a procedure that answers each one with
// another post keeps the loop going until the dialog ends. Messages behind the one that ended it
// stay in the queue. The procedure must not destroy the dialog, which the loop reads again after
// each message.
int ui_dispatchPosted(UiDialog* dlg) {
  int ran = 0;
  while (dlg && !dlg->ended && !dlg->posted.empty()) {
    UiMessage m = dlg->posted.front();
    // Taken off the queue before it is sent, since the procedure may post or dispatch messages
    // itself.
    dlg->posted.pop_front();
    ui_send(dlg, m.msg, m.wparam, m.lparam);
    ran++;
  }
  return ran;
}

void ui_setTimer(UiDialog* dlg, unsigned id, unsigned periodMs) {
  if (!dlg) return;
  // A stored period is never 0, because ui_timerPeriod returns 0 for "no such timer".
  if (periodMs == 0) periodMs = 1;
  uint32_t now = SDL_GetTicks();
  // Setting a running timer again changes its period and restarts its wait; ids therefore stay
  // unique, which lets ui_killTimer stop at the first match.
  for (UiTimer& t : dlg->timers) {
    if (t.id == id) {
      t.periodMs = periodMs;
      t.due = now + periodMs;
      return;
    }
  }
  dlg->timers.push_back(UiTimer{id, periodMs, now + periodMs});
}

void ui_killTimer(UiDialog* dlg, unsigned id) {
  if (!dlg) return;
  for (size_t i = 0; i < dlg->timers.size(); i++) {
    if (dlg->timers[i].id == id) {
      dlg->timers.erase(dlg->timers.begin() + i);
      return;
    }
  }
}

unsigned ui_timerPeriod(const UiDialog* dlg, unsigned id) {
  if (!dlg) return 0;
  for (const UiTimer& t : dlg->timers)
    if (t.id == id) return t.periodMs;
  return 0;
}

void ui_runTimers(UiDialog* dlg, uint32_t nowMs) {
  if (!dlg) return;
  // By id, since a timer message may start or stop timers.
  std::vector<unsigned> due;
  for (UiTimer& t : dlg->timers) {
    // The signed difference survives the wrap of the 32-bit tick count: due at 0xFFFFFFF0 and now
    // 0x10 is 32 ms late. It holds as long as the two are less than 2^31 ms apart, about 24 days.
    if ((int32_t)(nowMs - t.due) >= 0) {
      due.push_back(t.id);
      // Counted from now, not from the missed time, so a late call does not send a burst: with a
      // period of 100, due at 1000 and run at 1350, there is one message and the next is due at
      // 1450.
      t.due = nowMs + t.periodMs;
    }
  }
  for (unsigned id : due) {
    if (dlg->ended) return;
    // An earlier message of this round may have stopped this timer; then it is passed over.
    if (ui_timerPeriod(dlg, id)) ui_send(dlg, UI_TIMER, id, 0);
  }
}

UiItem* ui_item(UiDialog* dlg, int id) {
  if (!dlg || id == -1) return nullptr;
  for (UiItem& it : dlg->items)
    if (it.t->id == id) return &it;
  return nullptr;
}

// The handle is the item's address, the same value that the commands of edits, lists and pressed
// buttons carry.
intptr_t ui_itemHandle(UiDialog* dlg, int id) {
  UiItem* it = ui_item(dlg, id);
  return it ? reinterpret_cast<intptr_t>(it) : 0;
}

bool ui_setItemText(UiDialog* dlg, int id, const char* text) {
  UiItem* it = ui_item(dlg, id);
  if (!it) return false;
  it->text = text ? text : "";
  if (it->t->kind == UI_EDIT) {
    if (it->text.size() > (size_t)ui_editMax) it->text.resize(ui_editMax);
    // Sent for texts set by the program too, and even when the text is the same. A procedure that
    // sets this edit again on each UI_EN_CHANGE would therefore call itself without end.
    ui_send(dlg, UI_COMMAND, ui_command(id, UI_EN_CHANGE), ui_itemHandle(dlg, id));
  }
  return true;
}

// Copies at most n - 1 bytes and ends them with a zero: "ABCDE" with n = 4 gives "ABC" and returns
// 3. An unknown id gives the empty text.
int ui_getItemText(UiDialog* dlg, int id, char* out, int n) {
  if (!out || n <= 0) return 0;
  out[0] = 0;
  UiItem* it = ui_item(dlg, id);
  if (!it) return 0;
  int len = (int)it->text.size();
  if (len > n - 1) len = n - 1;
  memcpy(out, it->text.data(), (size_t)len);
  out[len] = 0;
  return len;
}

void ui_setItemUint(UiDialog* dlg, int id, unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "%u", value);
  ui_setItemText(dlg, id, text);
}

// Returns 0 both for the number 0 and for a text that is no number; only `ok` tells them apart.
// Leading spaces are allowed but nothing may follow the digits: " 12" is 12, "12 " is refused.
unsigned ui_getItemUint(UiDialog* dlg, int id, bool* ok) {
  if (ok) *ok = false;
  UiItem* it = ui_item(dlg, id);
  if (!it) return 0;
  const char* p = it->text.c_str();
  while (*p == ' ') p++;
  if (*p < '0' || *p > '9') return 0;
  unsigned long long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (unsigned)(*p - '0');
    // Checked after each digit, so v stays far below the 64-bit limit; 4294967296 is refused
    // rather than wrapped to 0.
    if (v > UINT_MAX) return 0;
  }
  if (*p) return 0;
  if (ok) *ok = true;
  return (unsigned)v;
}

void ui_setFocus(UiDialog* dlg, int id) {
  if (!dlg) return;
  // An id that is not found leaves the dialog without focus.
  dlg->focus = -1;
  for (size_t i = 0; i < dlg->items.size(); i++)
    if (id != -1 && dlg->items[i].t->id == id) dlg->focus = (int)i;
}

int ui_getFocus(const UiDialog* dlg) {
  if (!dlg || dlg->focus < 0 || dlg->focus >= (int)dlg->items.size()) return 0;
  return dlg->items[dlg->focus].t->id;
}

int ui_focusNext(UiDialog* dlg, bool back) {
  if (!dlg) return 0;
  int count = (int)dlg->items.size();
  // Without a focus the search starts one step before the end it should reach first: forwards from
  // the last item, so step 1 looks at item 0, and backwards from item 0, so step 1 looks at the
  // last.
  int from = dlg->focus >= 0 && dlg->focus < count ? dlg->focus : (back ? 0 : count - 1);
  for (int step = 1; step <= count; step++) {
    // The remainder can be negative, so count is added before the second one: back from item 0 of
    // 5 gives -1, then 4. An empty dialog never gets here, as the loop does not run for count 0.
    int i = ((from + (back ? -step : step)) % count + count) % count;
    unsigned style = dlg->items[i].t->style;
    if ((style & UI_WS_TABSTOP) && (style & UI_WS_VISIBLE)) {
      dlg->focus = i;
      return dlg->items[i].t->id;
    }
  }
  return ui_getFocus(dlg);
}

// Null for an item of another kind as well, so the list functions treat a wrong id like a missing
// one.
static UiItem* listBox(UiDialog* dlg, int id) {
  UiItem* it = ui_item(dlg, id);
  return it && it->t->kind == UI_LISTBOX ? it : nullptr;
}

void ui_listReset(UiDialog* dlg, int id) {
  if (UiItem* it = listBox(dlg, id)) {
    it->lines.clear();
    // An index into the old lines means nothing once they are gone.
    it->cursel = -1;
  }
}

int ui_listAdd(UiDialog* dlg, int id, const char* text) {
  UiItem* it = listBox(dlg, id);
  if (!it) return -1;
  it->lines.push_back(text ? text : "");
  return (int)it->lines.size() - 1;
}

int ui_listCount(UiDialog* dlg, int id) {
  UiItem* it = listBox(dlg, id);
  return it ? (int)it->lines.size() : 0;
}

// Returns -1 for a line that does not exist, which sets it apart from an empty line with length 0.
// Text that does not fit is cut to n - 1 bytes.
int ui_listText(UiDialog* dlg, int id, int index, char* out, int n) {
  if (out && n > 0) out[0] = 0;
  UiItem* it = listBox(dlg, id);
  if (!it || index < 0 || index >= (int)it->lines.size()) return -1;
  if (!out || n <= 0) return 0;
  const std::string& s = it->lines[index];
  int len = (int)s.size();
  if (len > n - 1) len = n - 1;
  memcpy(out, s.data(), (size_t)len);
  out[len] = 0;
  return len;
}

int ui_listGetSel(UiDialog* dlg, int id) {
  UiItem* it = listBox(dlg, id);
  return it ? it->cursel : -1;
}

// An index outside the list clears the selection. The procedure is not told, unlike when the user
// selects (ui_userSelect).
void ui_listSetSel(UiDialog* dlg, int id, int index) {
  if (UiItem* it = listBox(dlg, id))
    it->cursel = index >= 0 && index < (int)it->lines.size() ? index : -1;
}

// ---- What the user does -------------------------------------------------------------------------

void ui_userType(UiDialog* dlg, int id, const char* text) {
  UiItem* it = ui_item(dlg, id);
  if (!it || it->t->kind != UI_EDIT) return;
  ui_setFocus(dlg, id);
  std::string s = text ? text : "";
  // A number field drops everything but digits: "1a2" becomes "12". The text given is the field's
  // whole new content, not an addition to it.
  if (it->t->style & UI_ES_NUMBER) {
    std::string digits;
    for (char c : s)
      if (c >= '0' && c <= '9') digits += c;
    s = digits;
  }
  if (s == it->text) return;  // no change, no notification
  ui_setItemText(dlg, id, s.c_str());
}

// Lists without UI_LBS_NOTIFY change their selection silently.
static void listNotify(UiDialog* dlg, UiItem* it, unsigned code) {
  if (it->t->style & UI_LBS_NOTIFY)
    ui_send(dlg, UI_COMMAND, ui_command(it->t->id, code), reinterpret_cast<intptr_t>(it));
}

void ui_userSelect(UiDialog* dlg, int id, int index) {
  UiItem* it = listBox(dlg, id);
  if (!it || index < 0 || index >= (int)it->lines.size()) return;
  ui_setFocus(dlg, id);
  // Set before the message goes out, so that the procedure reads the new line with ui_listGetSel.
  // Selecting the same line again still notifies.
  it->cursel = index;
  listNotify(dlg, it, UI_LBN_SELCHANGE);
}

void ui_userDoubleClick(UiDialog* dlg, int id, int index) {
  UiItem* it = listBox(dlg, id);
  if (!it || index < 0 || index >= (int)it->lines.size()) return;
  // Noted before the selection is overwritten: a double click on another line first reports the
  // change and then the double click, one on the selected line only the latter.
  bool changed = it->cursel != index;
  ui_setFocus(dlg, id);
  it->cursel = index;
  if (changed) listNotify(dlg, it, UI_LBN_SELCHANGE);
  listNotify(dlg, it, UI_LBN_DBLCLK);
}

void ui_userPress(UiDialog* dlg, int id) {
  UiItem* it = ui_item(dlg, id);
  if (!it || it->t->kind != UI_BUTTON) return;
  ui_setFocus(dlg, id);
  ui_send(dlg, UI_COMMAND, ui_command(id, UI_BN_CLICKED), reinterpret_cast<intptr_t>(it));
}

void ui_userEnter(UiDialog* dlg) {
  if (!dlg) return;
  // UI_IDOK stands when no button has the default style; with several such buttons the last one
  // counts. The focus plays no part.
  int id = UI_IDOK;
  for (const UiItem& it : dlg->items)
    if (it.t->kind == UI_BUTTON && (it.t->style & UI_BS_DEFPUSHBUTTON)) id = it.t->id;
  // Like a key, not a click: the command carries no item.
  ui_send(dlg, UI_COMMAND, ui_command(id, UI_BN_CLICKED), 0);
}

void ui_userEscape(UiDialog* dlg) {
  // Sent whether or not the dialog has a button with this id, and the procedure decides whether to
  // close.
  if (dlg) ui_send(dlg, UI_COMMAND, ui_command(UI_IDCANCEL, UI_BN_CLICKED), 0);
}

// Dialog units for the drawing's font (7 x 13 pixel cells), a little wider than a quarter
// character so that each template's longest line fits its item.
int ui_dluX(int x) { return x * 43 / 20; }
int ui_dluY(int y) { return y * 7 / 4; }
// The reverse of ui_dluX, rounded up so that the text is not cut: 10 columns are 70 pixels, which
// gives 33 units, and ui_dluX(33) is 70 again.
int ui_textDluW(int columns) { return (columns * 7 * 20 + 42) / 43; }
// The same for heights: 2 lines are 26 pixels, which gives 15 units, and ui_dluY(15) is 26.
int ui_textDluH(int lines) { return (lines * 13 * 4 + 6) / 7; }

// ---- Quit signals ---------------------------------------------------------------------------

static const int quitSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// Which of the quit signals and SIGPIPE (which play ignores while it runs) the program started
// with ignored, noted as it is loaded, before anything it runs could change them. (A start
// leaves no signal caught.)
static const int startSignals[4] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
// Entry i belongs to startSignals[i].
static bool s_startIgnored[4];

static bool noteStartSignals() {
  for (int i = 0; i < 4; i++) {
    struct sigaction now {};
    // Without a new action sigaction only reads the current one.
    sigaction(startSignals[i], nullptr, &now);
    s_startIgnored[i] = now.sa_handler == SIG_IGN;
  }
  return true;
}
// The value is of no interest: initialising it is what runs noteStartSignals before main.
[[maybe_unused]] static const bool s_startNoted = noteStartSignals();

// An exec resets caught signals to their default but keeps ignored ones ignored, so a SIGPIPE
// ignored here would stay so in the new program. This puts back what the program itself was
// started with. The signal mask, which an exec also keeps, is not touched.
void ui_startSignalsInChild() {
  for (int i = 0; i < 4; i++) {
    struct sigaction start {};
    start.sa_handler = s_startIgnored[i] ? SIG_IGN : SIG_DFL;
    sigemptyset(&start.sa_mask);
    sigaction(startSignals[i], &start, nullptr);
  }
}

void ui_startDefaultSignals(sigset_t* set) {
  sigemptyset(set);
  // No signal is caught at a start, so one that was not ignored had its default action.
  for (int i = 0; i < 4; i++)
    if (!s_startIgnored[i]) sigaddset(set, startSignals[i]);
}

static void quitSignalSet(sigset_t* set) {
  sigemptyset(set);
  for (int sig : quitSignals) sigaddset(set, sig);
}

void ui_blockQuitSignals(sigset_t* before) {
  sigset_t quit;
  quitSignalSet(&quit);
  // Affects the calling thread and the threads it creates later. A quit signal that comes
  // meanwhile stays pending and is delivered once the mask in `before` is put back, if that lets
  // it through.
  pthread_sigmask(SIG_BLOCK, &quit, before);
}

void ui_catchQuitSignals(UiQuitSignals* saved, void (*handler)(int)) {
  struct sigaction quit {};
  // SA_RESTART is not set, so a system call that waits can end with EINTR when the handler has
  // run.
  quit.sa_handler = handler;
  // One handler at a time: a second quit signal waits for the first's handler to return.
  quitSignalSet(&quit.sa_mask);
  for (int i = 0; i < 3; i++) {
    // Saved for all three, the ignored ones included, because ui_restoreQuitSignals puts back each
    // entry without looking at it.
    sigaction(quitSignals[i], nullptr, &saved->old[i]);
    // Ignored, as a program may be started (nohup, a service manager): it stays ignored.
    if (saved->old[i].sa_handler == SIG_IGN) continue;
    sigaction(quitSignals[i], &quit, nullptr);
  }
}

void ui_restoreQuitSignals(const UiQuitSignals* saved) {
  for (int i = 0; i < 3; i++) sigaction(quitSignals[i], &saved->old[i], nullptr);
}

// ---- Message box text ---------------------------------------------------------------------

std::string ui_wrapText(const char* text, int columns) {
  std::string out;
  if (!text) return out;
  // A negative width would turn into a huge one in the cast to size_t below.
  if (columns < 1) columns = 1;
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, '\n');
    size_t len = end ? (size_t)(end - p) : std::strlen(p);
    // One line of the text, broken into pieces of at most `columns` at spaces.
    while (len > (size_t)columns) {
      // Starts at the character just past a full line, so a space there counts: "hello world" at 5
      // columns breaks into "hello" and "world".
      size_t cut = (size_t)columns;
      while (cut > 0 && p[cut] != ' ') cut--;
      if (cut == 0) {  // one word longer than a line: up to its end
        cut = (size_t)columns;
        while (cut < len && p[cut] != ' ') cut++;
        // The long word is the last of its line, so the rest is appended whole below.
        if (cut == len) break;
      }
      out.append(p, cut);
      out += '\n';
      // The space at the cut is dropped, as the line break takes its place. The cut lies before
      // the line's end, so len cannot go below 0.
      p += cut + 1;
      len -= cut + 1;
    }
    out.append(p, len);
    p += len;
    // The text's own line breaks are kept, empty lines included.
    if (*p == '\n') {
      out += '\n';
      p++;
    }
  }
  return out;
}

// ---- Clipboard --------------------------------------------------------------------------------

static std::string s_clipboard;

bool ui_copyText(const char* text) {
  // Kept here first, so ui_clipboard returns the text even when there is no video system or SDL
  // refuses it.
  s_clipboard = text ? text : "";
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return SDL_SetClipboardText(s_clipboard.c_str()) == 0;
}

// A reference to the live string: the next ui_copyText changes what it shows.
const std::string& ui_clipboard() { return s_clipboard; }
