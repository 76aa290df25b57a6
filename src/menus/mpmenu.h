// The front end of online play and the services around play: the play window's menu bar
// ("&Multiplayer" and "&Controllers"), the host and join dialogs, their self-test and the
// hidden-window test's menu steps, the warning box, the ROM file chooser, where printed output
// goes, and relaunching the program in a new online role. Written against the window system of
// src/platform (ui.h), whose window handle is a UiWindow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;
struct UiWindow;
struct UiMenu;
struct UiDialog;
struct UiDialogTemplate;
struct lan_game;

// ---- Where printed output goes --------------------------------------------------------------

// Sends standard output to a new file at `path` (unbuffered; the old log is replaced, a link
// of that name is not followed) unless it already goes to a file, a pipe or a terminal.
void mp_logfile(const char* path);
// When standard output is not open at all, sends it and standard error to the controlling
// terminal, if there is one.
// Both leave no standard descriptor closed (a closed one gets /dev/null), whatever was
// closed at start.
void mp_console();
// True when standard output already goes to a regular file, a pipe or a terminal.
bool mp_hasStdout();

// ---- Menu bar and Controllers menu -----------------------------------------------------------

// Results of the menu commands and of the dialogs (the mode of mp_choice).
enum { MP_NONE = 0, MP_HOST = 1, MP_JOIN = 2, MP_LEAVE = 3, MP_CONTROLLER = 4, MP_TESTCMD = 5 };

// Menu command ids. A Controllers entry is 2100 + 32 x player + choice, with player 0 or 1 and
// choice 0 automatic, 1 keyboard, 2 + k the controller in slot k (k = 0..7).
enum {
  MP_CMD_HOST = 2001,
  MP_CMD_JOIN = 2002,
  MP_CMD_LEAVE = 2003,  // only on a bar attached while online
  MP_CMD_CONTROLLER = 2100,
  MP_CMD_TEST = 2999,  // no item: posted by the hidden-window test
};

// Builds the menu bar ("&Leave and play offline" only when `online` is not 0) and puts it on
// the window. Returns the window handle, or null when the window cannot carry a menu bar (it
// has no renderer to draw it with); the program then runs without menus.
UiWindow* mp_attach(SDL_Window* win, int online);
// Shows the bar (`show` not 0) or takes it off the window; nothing when hwnd is null or no bar
// was built.
void mp_show_menu(UiWindow* hwnd, int show);
// Rebuilds the Controllers menu from the players' choices and the connected controllers;
// nothing before mp_attach.
void mp_refresh_controllers(UiWindow* hwnd);
// The menu command an event carries: MP_CONTROLLER with *player and *choice set, MP_HOST,
// MP_JOIN, MP_LEAVE, MP_TESTCMD, or MP_NONE for every other event (also a command sent by a
// dialog item rather than a menu).
int mp_event_command(const SDL_Event* e, int* player, int* choice);

// ---- Host and join dialogs --------------------------------------------------------------------

// A dialog's outcome.
struct mp_choice {
  int mode;       // MP_HOST from the host dialog, MP_JOIN from the join dialog
  int port;       // TCP port, 1 to 65535
  int delay;      // input delay in frames, 1 to 30 (the join dialog leaves the value given)
  char addr[64];  // the host's address (join dialog): no spaces, no double quotes
};

// Dialog items.
enum {
  MP_IDC_ADDRESS = 1003,
  MP_IDC_PORT = 1004,
  MP_IDC_DELAY = 1005,
  MP_IDC_NOTE = 1006,
  MP_IDC_COPY = 1007,
  MP_IDC_GAMES = 1008,
  MP_IDC_GAMES_CAPTION = 1009,
};
constexpr int mp_hostDialog = 100;    // "Multiplayer - Host a game"
constexpr int mp_joinDialog = 101;    // "Multiplayer - Join a game"
constexpr unsigned mp_listTimer = 1;  // the join dialog's timer
constexpr unsigned mp_listTimerMs = 300;

// The template of dialog 100 or 101; null for any other number.
const UiDialogTemplate* mp_template(int resource);

// Shows the join dialog (join not 0) or the host dialog modally, filled in with the port, the
// delay and the last host (may be null). 1 with *out filled when the user confirmed, else 0
// (also when no dialog could be shown) with *out untouched.
int mp_dialog(UiWindow* owner, int join, int port, int delay, const char* lasthost, mp_choice* out);
// The same dialog before play, with no owner window. A quit signal (SIGTERM, SIGINT, SIGHUP)
// while it is open closes it: it then returns 0 with *quitSignal set to that signal (0
// otherwise), and the caller ends the program instead of starting play. The signals' own
// handling is as before once it returns. -1 when the dialog could not be shown, after the
// one line that says why (no display, say, which play's window would not find either).
int mp_start_dialog(int join, int port, int delay, const char* lasthost, mp_choice* out,
                    int* quitSignal);
// The dialog procedures of dialogs 100 and 101.
intptr_t host_proc(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam);
intptr_t join_proc(UiDialog* dlg, unsigned msg, uintptr_t wparam, intptr_t lparam);
// Starts a dialog's choice afresh: mode MP_NONE, the port and delay given, no address; the
// join dialog will show `lasthost` (null: nothing).
void mp_prepare(int port, int delay, const char* lasthost);
// The choice the dialog procedures build.
const mp_choice* mp_current_choice();

// The discovery calls the dialogs make (the lan module's; tests put their own in place).
struct MpDiscovery {
  int (*bestAddress)(char* out, int n, int* radmin);
  int (*listen)();
  int (*poll)(lan_game* out, int max);
  void (*stop)();
};
extern MpDiscovery mp_discovery;

// ---- Self-test and the hidden-window test's menu steps -----------------------------------

// Drives both dialogs hidden, prints what they show and checks what they return; 0 when every
// check passed, else 1. Message boxes are answered OK (and printed) instead of shown.
int mp_selftest(int port, int delay);
// Prints the window's menu state and posts the test command and, when player >= 0, the
// Controllers command for player and choice; both come back later as events.
void mp_post_testcmd(UiWindow* hwnd, int player, int choice);
// Prints the items of a menu and, indented, of its sub-menus.
void dump_menu(const UiMenu* m, int depth);

// ---- Message boxes, the ROM file chooser, relaunching ---------------------------------------

// A warning box titled "Bramblewick 2 - online co-op" over the window (null: none); returns
// the box's result (0 when none could be shown). Over a window the box is drawn as the dialogs
// are, so that a quit flag (ui_quitFlag) closes it; without one it is the system's box. Where
// no X11 or Wayland display can be opened, whichever video driver SDL is asked to use, a line
// says so and no box is shown. A quit signal while the system's box is open with no owner and
// no quit flag in place ends the program at once, with code 0 after the line "quit signal <n>
// while a message box was open: the program ends".
int mp_message(UiWindow* owner, const char* text);
// The system's message box (ui_messageBox, over `parent` or none), which SDL shows in a child
// process of its own: that child ends when the program does, however it ends, and does not
// run the program's signal handlers.
int mp_systemBox(SDL_Window* parent, const char* text, const char* title, unsigned flags);
// Explains that the game needs the user's ROM and asks for the file with the system's file
// chooser (zenity); 1 with the full path in `out` (of `n` bytes), 0 when the user declined or
// cancelled, when there is no chooser (a box then says how to give the ROM instead), and when
// there is no X11 or Wayland display to show either on, whichever video driver SDL is asked
// to use (a line says so; no box). The box and the chooser end when the program does; a quit
// signal while either is open (with no quit flag in place) kills the chooser, waits for it and
// ends the program at once, with code 0 after the line "quit signal <n> while the ROM file was
// asked for: the program ends".
int mp_ask_rom(char* out, int n);
// Starts a new copy of this program's own executable with `args` as its arguments, each
// element one argument as it stands (no shell, no quoting). 1 when it started, else 0.
int mp_relaunch(const std::vector<std::string>& args);
