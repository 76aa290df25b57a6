// The window system that the menus and dialogs are written against: menus (items with ids,
// text with '&' before the access letter, check marks, grey items, separators, sub-menus), the
// play window's menu bar and the commands it sends, dialogs built from templates (items with
// text and numbers, a list box, the keyboard focus, change notifications, timers, posted
// messages, ending), message boxes and the clipboard.
//
// Everything the dialog procedures and menu code see is a plain model that runs without a
// display, so a test or a self-test drives the real procedures; the drawing (Dear ImGui on the
// SDL renderer), the modal dialog loop and the message boxes (SDL) put that model on screen.
#pragma once

#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

// ---- Messages ---------------------------------------------------------------------------------

// The messages a dialog procedure gets.
enum : unsigned {
  UI_INITDIALOG = 1,  // once, after the items exist; a true result puts the focus on the first
                      // tab stop
  UI_COMMAND = 2,     // wparam: command id (low 16 bits) and notification (high 16 bits);
                      // lparam: the item that sent it, 0 for menus and keys
  UI_TIMER = 3,       // wparam: the timer's id
};

// Command ids of the standard buttons (also the results of a confirmed or cancelled dialog
// and of a message box).
enum { UI_IDOK = 1, UI_IDCANCEL = 2 };

// Notifications, the high 16 bits of a UI_COMMAND's wparam.
enum : unsigned {
  UI_BN_CLICKED = 0,     // a button was pressed
  UI_LBN_SELCHANGE = 1,  // the user selected a line of a list box
  UI_LBN_DBLCLK = 2,     // the user double-clicked a line
  UI_EN_CHANGE = 0x300,  // an edit field's text changed (by the user or by the program)
};

constexpr uintptr_t ui_command(int id, unsigned code) {
  return (uintptr_t)(((code & 0xFFFFu) << 16) | ((unsigned)id & 0xFFFFu));
}
constexpr int ui_commandId(uintptr_t wparam) { return (int)(wparam & 0xFFFFu); }
constexpr unsigned ui_commandCode(uintptr_t wparam) { return (unsigned)((wparam >> 16) & 0xFFFFu); }

// ---- Menus ------------------------------------------------------------------------------------

struct UiMenu;

struct UiMenuItem {
  int id;            // the command the item sends; 0 for notes, separators and sub-menus
  std::string text;  // "&" before the access letter, "&&" for a "&"
  bool separator;
  bool checked;
  bool grey;    // shown, but cannot be chosen
  UiMenu* sub;  // a sub-menu, owned by the item (null for a plain item)
};

struct UiMenu {
  bool bar;  // a menu bar (its items are the menus' titles) rather than a pop-up
  std::vector<UiMenuItem> items;
};

constexpr unsigned UI_MF_CHECKED = 1;
constexpr unsigned UI_MF_GREY = 2;

UiMenu* ui_menuNew(bool bar);
// Frees the menu with every sub-menu.
void ui_menuFree(UiMenu* m);
void ui_menuAppend(UiMenu* m, int id, const char* text, unsigned flags);
void ui_menuAppendSeparator(UiMenu* m);
// Appends `sub` as a sub-menu titled `text`; the item owns it from then on.
void ui_menuAppendPopup(UiMenu* m, UiMenu* sub, const char* text);
// Removes the item at `pos` and frees its sub-menu; false when there is no such item.
bool ui_menuDelete(UiMenu* m, int pos);
int ui_menuCount(const UiMenu* m);
// The item at `pos`, or null.
const UiMenuItem* ui_menuItem(const UiMenu* m, int pos);
// The text as shown: every "&" that marks an access letter removed, "&&" as "&". *letter (if
// given) = the access letter in lower case, 0 when there is none.
std::string ui_menuLabel(const std::string& text, char* letter);

// ---- The play window ----------------------------------------------------------------------------

struct UiDrawing;  // the drawing state of a window or dialog (ui_draw.cpp)

// An SDL window with a renderer, seen as a window of this layer: its menu bar, the commands
// its menus send and the drawing of both.
struct UiWindow {
  SDL_Window* sdl;
  UiMenu* menu;              // the bar shown, or null
  UiDrawing* drawing;        // made at the first drawn frame
  int openMenu;              // a menu of the bar to open at the next frame (keyboard), -1 none
  void (*paint)(void* ctx);  // draws and shows the window's whole content anew (null: none)
  void* paintCtx;
};

// The window record of an SDL window that has a renderer; null when it has none (nothing could
// draw a menu bar in it). The record lives until ui_windowRelease.
UiWindow* ui_windowFor(SDL_Window* sdl);
// Frees the drawing state and the record (not the menu, not the SDL window). Call before the
// renderer is destroyed.
void ui_windowRelease(UiWindow* w);
// Shows `menu` as the window's bar (null removes the bar). The menu stays the caller's.
bool ui_setMenu(UiWindow* w, UiMenu* menu);
// How the window draws its whole content and shows it (its picture, then ui_drawWindow). A
// dialog or message box over the window has it drawn when it opens and whenever the system
// asks, so that the window never shows a stale frame (a menu that was open) meanwhile.
void ui_setPaint(UiWindow* w, void (*paint)(void* ctx), void* ctx);
UiMenu* ui_getMenu(const UiWindow* w);
// Height of the bar strip in window coordinates: 0 without a bar.
int ui_menuBarHeight(const UiWindow* w);
// The window's size less the bar.
void ui_clientSize(const UiWindow* w, int* width, int* height);
// Posts a message to the window: it arrives as an SDL event of ui_messageEventType() through
// the window's event queue, after the events already there.
bool ui_postMessage(UiWindow* w, unsigned msg, uintptr_t wparam, intptr_t lparam);
// The SDL event type of posted window messages (registered at the first call).
uint32_t ui_messageEventType();
// True when `e` is a posted window message; then its message, wparam and lparam.
bool ui_messageOf(const SDL_Event* e, unsigned* msg, uintptr_t* wparam, intptr_t* lparam);

// Gives an event to the window's bar (mouse, keys, Alt + access letter); true when the bar
// took it (a menu is open or the event opened one).
bool ui_windowEvent(UiWindow* w, const SDL_Event* e);
// Draws the bar and any open menu over what the renderer holds; a chosen item posts its
// command (UI_COMMAND, lparam 0). Call after the picture is drawn, before presenting.
void ui_drawWindow(UiWindow* w);
// Called after every drawn frame of a window or a dialog, before it is presented (tests
// take their screenshots here); null = none.
extern void (*ui_frameHook)(SDL_Window* sdl, SDL_Renderer* renderer);

// ---- Dialogs ----------------------------------------------------------------------------------

enum UiItemKind { UI_STATIC, UI_EDIT, UI_BUTTON, UI_LISTBOX };

// Item styles.
enum : unsigned {
  UI_WS_CHILD = 1u << 0,
  UI_WS_VISIBLE = 1u << 1,
  UI_WS_TABSTOP = 1u << 2,
  UI_WS_BORDER = 1u << 3,
  UI_WS_VSCROLL = 1u << 4,
  UI_ES_AUTOHSCROLL = 1u << 5,    // the text scrolls sideways instead of stopping at the edge
  UI_ES_NUMBER = 1u << 6,         // the user can type digits only
  UI_BS_DEFPUSHBUTTON = 1u << 7,  // the button that Enter presses
  UI_LBS_NOTIFY = 1u << 8,        // the list box tells its dialog of selections and double clicks
};
// Dialog styles.
enum : unsigned {
  UI_DS_POPUP = 1u << 0,
  UI_DS_CAPTION = 1u << 1,
  UI_DS_SYSMENU = 1u << 2,
  UI_DS_MODALFRAME = 1u << 3,
  UI_DS_CENTER = 1u << 4,
  UI_DS_VISIBLE = 1u << 5,  // shown as soon as it is created (modal dialogs are shown anyway)
};

// One item of a dialog template; positions and sizes in dialog units (a quarter of the font's
// average character width across, an eighth of its height down).
struct UiItemTemplate {
  UiItemKind kind;
  int id;  // -1 for items that are never addressed
  const char* text;
  int x, y, w, h;
  unsigned style;
};

struct UiDialogTemplate {
  int resource;  // the template's number
  const char* caption;
  int w, h;  // dialog units
  unsigned style;
  const UiItemTemplate* items;
  int count;
};

struct UiDialog;
// A dialog procedure: true (non-zero) for a message it handled.
typedef intptr_t (*UiDialogProc)(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam);

struct UiItem {
  const UiItemTemplate* t;
  std::string text;                // statics, edits, buttons
  std::vector<std::string> lines;  // list boxes
  int cursel;                      // list boxes: the selected line, -1 none
};

struct UiTimer {
  unsigned id;
  unsigned periodMs;
  uint32_t due;  // tick (ms) of the next UI_TIMER
};

struct UiMessage {
  unsigned msg;
  uintptr_t wparam;
  intptr_t lparam;
};

struct UiDialog {
  const UiDialogTemplate* t;
  UiWindow* owner;
  UiDialogProc proc;
  std::vector<UiItem> items;  // in template order
  int focus;                  // index of the item with the keyboard focus, -1 none
  bool visible;
  bool ended;
  intptr_t result;
  std::deque<UiMessage> posted;
  std::vector<UiTimer> timers;
  UiDrawing* drawing;  // while the dialog is on screen
};

// Longest text an edit field holds.
constexpr int ui_editMax = 255;

// Creates a modeless dialog from the template and sends it UI_INITDIALOG; it is hidden unless
// the template says UI_DS_VISIBLE. Null with ui_lastError() set when there is no template or
// it is malformed.
UiDialog* ui_dialogCreate(const UiDialogTemplate* t, UiWindow* owner, UiDialogProc proc);
void ui_dialogDestroy(UiDialog* dlg);
// Shows the dialog modally in a window of its own until it ends; returns its result, or -1
// after printing why it could not be shown (no display). The dialog and the message boxes it
// opens stay in front of its owner (a transient window of it, which is not minimised): a click
// on the owner or a key typed into it brings the dialog back. The owner's window gets no input
// meanwhile, and what was typed into it is dropped, not given to the dialog (controller and
// quit events are kept for it, and it forgets the keys it saw held).
intptr_t ui_dialogRun(const UiDialogTemplate* t, UiWindow* owner, UiDialogProc proc);
// A flag that a signal handler sets to end the program (null: none): once it is set, a modal
// dialog closes as its close button would, so that the owner can end.
extern volatile sig_atomic_t* ui_quitFlag;
// The quit signals (SIGTERM, SIGINT, SIGHUP) go to `handler` until ui_restoreQuitSignals;
// *saved keeps the handlers they had. One that is ignored, as the program may be started with
// it (nohup, a service manager), stays ignored.
struct UiQuitSignals {
  struct sigaction old[3];
};
void ui_catchQuitSignals(UiQuitSignals* saved, void (*handler)(int));
void ui_restoreQuitSignals(const UiQuitSignals* saved);
// Blocks the quit signals in the calling thread; *before keeps the mask it had.
void ui_blockQuitSignals(sigset_t* before);
// In a child process just forked, before it runs a program or shows a box of its own: the
// quit signals and SIGPIPE back to what the program started with (ignored or not, as noted
// when it was loaded), so that no handler of the program's and nothing play ignores goes on in
// the child. Safe in a forked child (system calls alone).
void ui_startSignalsInChild();
// *set: those of the same signals that the program started with at their default action (for
// posix_spawnattr_setsigdefault).
void ui_startDefaultSignals(sigset_t* set);
// Ends a dialog with `result` (a modal one closes; a modeless one only records it).
void ui_endDialog(UiDialog* dlg, intptr_t result);
// The number of the last failure of ui_dialogCreate (0 none).
unsigned long ui_lastError();
constexpr unsigned long ui_errNoTemplate = 1813;   // no template of that number
constexpr unsigned long ui_errBadTemplate = 1812;  // a template without items or with two of one id

// Runs the procedure now and returns its result.
intptr_t ui_send(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam);
// Queues a message; it runs when the dialog's messages are next dispatched.
void ui_post(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam);
// Runs the queued messages (also those they post) until none is left or the dialog ended;
// returns how many ran.
int ui_dispatchPosted(UiDialog* dlg);

// (Re)starts timer `id` with the period; UI_TIMER arrives every period from now.
void ui_setTimer(UiDialog* dlg, unsigned id, unsigned periodMs);
void ui_killTimer(UiDialog* dlg, unsigned id);
// The period of a running timer, 0 when it does not run.
unsigned ui_timerPeriod(const UiDialog* dlg, unsigned id);
// Sends UI_TIMER for every timer due at tick `nowMs` (once each) and sets its next tick.
void ui_runTimers(UiDialog* dlg, uint32_t nowMs);

// The item with `id`, or null.
UiItem* ui_item(UiDialog* dlg, int id);
// A non-zero value that stands for the item in a notification's lparam (0 when no such item).
intptr_t ui_itemHandle(UiDialog* dlg, int id);

// Sets an item's text; an edit field then sends UI_EN_CHANGE (as a change by the program
// does too). An edit keeps at most ui_editMax characters. False when there is no such item.
bool ui_setItemText(UiDialog* dlg, int id, const char* text);
// Copies at most n - 1 characters of the text and a NUL into out; returns the count (0 for
// no such item).
int ui_getItemText(UiDialog* dlg, int id, char* out, int n);
void ui_setItemUint(UiDialog* dlg, int id, unsigned value);
// The text as an unsigned number: optional leading spaces, then digits only, at most
// 4294967295; otherwise 0 with *ok (if given) false.
unsigned ui_getItemUint(UiDialog* dlg, int id, bool* ok);

// The keyboard focus: the item's id, 0 when no item has it.
void ui_setFocus(UiDialog* dlg, int id);
int ui_getFocus(const UiDialog* dlg);
// Tab (Shift+Tab with `back`): the focus moves to the next (previous) visible tab stop in
// template order, round to the first (last); returns the id that has it (0: no tab stop).
int ui_focusNext(UiDialog* dlg, bool back);

// List boxes (nothing for an id that is not a list box).
void ui_listReset(UiDialog* dlg, int id);
int ui_listAdd(UiDialog* dlg, int id, const char* text);  // the new line's index, -1
int ui_listCount(UiDialog* dlg, int id);
// Copies at most n - 1 characters of line `index` into out; -1 when there is no such line.
int ui_listText(UiDialog* dlg, int id, int index, char* out, int n);
int ui_listGetSel(UiDialog* dlg, int id);  // -1 none
// Selects a line (-1 none, or a line outside the list) without notifying anyone.
void ui_listSetSel(UiDialog* dlg, int id, int index);

// What the user does, as the drawing reports it (and tests do it): typing into an edit field
// (focus to it, its new text, UI_EN_CHANGE; an UI_ES_NUMBER field keeps the digits only),
// selecting or double-clicking a list line (UI_LBN_SELCHANGE, then UI_LBN_DBLCLK for a double
// click, when the list notifies), pressing a button (UI_BN_CLICKED), Enter (the default
// button's command) and Esc (UI_IDCANCEL).
void ui_userType(UiDialog* dlg, int id, const char* text);
void ui_userSelect(UiDialog* dlg, int id, int index);
void ui_userDoubleClick(UiDialog* dlg, int id, int index);
void ui_userPress(UiDialog* dlg, int id);
void ui_userEnter(UiDialog* dlg);
void ui_userEscape(UiDialog* dlg);

// Converts dialog units to window pixels for the drawing's font.
int ui_dluX(int x);
int ui_dluY(int y);
// The fewest dialog units across and down that hold `columns` x `lines` cells of that font.
int ui_textDluW(int columns);
int ui_textDluH(int lines);

// ---- Message boxes and the clipboard ----------------------------------------------------------

enum : unsigned {
  UI_MB_OK = 0,
  UI_MB_OKCANCEL = 1,
  UI_MB_ICONINFORMATION = 1u << 4,
  UI_MB_ICONWARNING = 1u << 5,
};

// A modal message box over `parent` (null: none): returns UI_IDOK or UI_IDCANCEL (Esc and the
// close button give UI_IDCANCEL, or UI_IDOK for a box with OK alone), 0 when no box could be
// shown. Its lines are wrapped at ui_boxColumns. With ui_messageBoxHook set, the hook answers
// instead (with the text as given) and nothing is shown.
int ui_messageBox(SDL_Window* parent, const char* text, const char* title, unsigned flags);
// The text with every line longer than `columns` broken at its last space before the limit
// (a word longer than a line stays whole); line breaks of the text stay.
std::string ui_wrapText(const char* text, int columns);
constexpr int ui_boxColumns = 64;
extern int (*ui_messageBoxHook)(const char* text, const char* title, unsigned flags);
// The SDL window of a dialog on screen, or of the play window (null when none).
SDL_Window* ui_dialogWindow(const UiDialog* dlg);

// Puts text on the clipboard: the system's while SDL's video is running; the layer keeps the
// last text either way. False when there was no clipboard to put it on.
bool ui_copyText(const char* text);
// The last text put on the clipboard through ui_copyText.
const std::string& ui_clipboard();

// ---- The display ------------------------------------------------------------------------------

// Starts SDL's video as SDL_InitSubSystem does (false with SDL's error set). Where
// SDL_VIDEODRIVER asks for no driver (unset or empty), SDL tries its drivers as it would, but
// for a Wayland one whose compositor cannot be found at all (no WAYLAND_SOCKET, and neither
// WAYLAND_DISPLAY nor XDG_RUNTIME_DIR an absolute path): the Wayland library would print a
// line of its own about it; that list holds for this start alone, so a driver asked for
// later in the process is honoured. A driver asked for is left to SDL, as asked.
bool ui_startVideo();
// Why SDL's video, started, shows no window to anyone: "" when it can, else the reason, for a
// line that says so. SDL falls back to a driver that shows nothing (offscreen, dummy) when it
// finds no X11 or Wayland display it can open; when SDL_VIDEODRIVER asks for a driver, that
// driver is taken as asked, whichever it is, and the answer is "".
std::string ui_noDisplay();
// Why no X11 or Wayland display can be opened, whatever SDL_VIDEODRIVER asks for: "" when one
// can, else the reason. The desktop's own programs (the file chooser) and SDL's message boxes
// need one even where SDL draws its windows with a driver that shows nothing. SDL's video is
// started for the look and stopped again; while it runs, its driver is the answer.
std::string ui_probeDesktopDisplay();
// Whether SDL's video driver of that name shows windows on a desktop display (X11, Wayland);
// false for a null name.
bool ui_isDesktopDriver(const char* name);

// SDL_InitSubSystem(SDL_INIT_VIDEO), true when it started. What is written to standard error
// meanwhile is kept aside: an X server that refuses the connection (one that wants a cookie the
// user lacks, as after su) has its reason written there by the X11 client library, with an
// empty line, and those are not the program's lines. Where a display opened, what was written
// goes on to standard error after all; where none did, its first line (in printable ASCII, at
// most 160 characters) is the refusal that ui_refusalNote gives, and a start that failed has it
// at the end of SDL's error too ("(<who> said: <its line>)").
bool ui_initVideo();
// "; <who> said: <its line>" after the last ui_initVideo that opened no display and found a
// line written, else "": for the end of a line that says there is no display. <who> is "the X
// display" where that start tried SDL's X11 driver on the display DISPLAY names and not its
// Wayland one, the only case in which the line can be an X server's; "the video library"
// (SDL and the libraries its drivers load, such as Wayland's) otherwise.
std::string ui_refusalNote();

// ---- A display that goes away -----------------------------------------------------------------

// While SDL's X11 driver shows the windows, Xlib ends the process (exit code 1, after lines of
// its own) when the connection to the X server is lost (the server ends, a forwarded session
// drops, the connection is killed), and so does its default handler of a request the server
// refuses (one for a window destroyed from outside). From ui_catchDisplayLoss on, both call
// `lost` instead, with the reason in a few words ("the connection to the X display was lost").
// It is called inside Xlib, so it must end the process itself without calling SDL or X; when it
// returns, the process ends with exit code 1. False, and nothing caught, when SDL's video driver
// is not X11 or its libX11 cannot be reached. ui_releaseDisplayLoss, after SDL's video has
// ended, puts back the handlers it replaced where they are still its own, and lets the library
// go (it stays loaded until then).
using UiDisplayLost = void (*)(const char* reason);
bool ui_catchDisplayLoss(UiDisplayLost lost);
void ui_releaseDisplayLoss();
