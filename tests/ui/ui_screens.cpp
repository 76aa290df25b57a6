// The menus and dialogs on a real display (run under Xvfb): play mode's window with the
// "&Multiplayer" menu opened by its access key, and each dialog in its own window, are
// captured before they are shown and checked at chosen pixels; keys typed into a dialog's
// window reach its fields, and Enter and Esc end it. The captures are also written as BMP
// files next to the test program. Last, under a window manager (openbox) that the test starts
// on its display, a dialog and its message box stay in front of their owner (a test that CTest
// runs on a display of its own; without a display it is skipped, and one that cannot be
// opened fails it).
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "folder.h"
#include "lan.h"
#include "mpmenu.h"
#include "options.h"
#include "play.h"
#include "rc_rt.h"
#include "rom.h"
#include "test_child.h"
#include "test_files.h"
#include "ui.h"

namespace {

// A 4 MiB LoROM image whose reset code fills the backdrop with pure green and idles with the
// display on.
std::vector<uint8_t> greenCart() {
  std::vector<uint8_t> rom(romImageSize, 0);
  const uint8_t code[] = {
      0x78, 0x18, 0xFB,              // sei; clc; xce
      0xE2, 0x30,                    // sep #$30
      0xA9, 0x80, 0x8D, 0x00, 0x21,  // forced blank
      0x9C, 0x21, 0x21,              // stz $2121
      0xA9, 0xE0, 0x8D, 0x22, 0x21,  // colour 0 low byte: green $03E0
      0xA9, 0x03, 0x8D, 0x22, 0x21,  // high byte
      0xA9, 0x0F, 0x8D, 0x00, 0x21,  // display on
      0x80, 0xFE,                    // bra *
  };
  memcpy(rom.data(), code, sizeof code);
  rom[0x100] = 0x40;  // rti at $8100
  uint8_t* h = rom.data() + 0x7FC0;
  memcpy(h, "GREEN SCREEN         ", 21);
  h[21] = 0x20;
  h[23] = 0x0C;
  h[25] = 0x01;
  h[28] = 0xFF;
  h[29] = 0xFF;
  for (int v = 0x7FE0; v < 0x8000; v += 2) {
    rom[v] = 0x00;
    rom[v + 1] = 0x81;
  }
  rom[0x7FFC] = 0x00;
  rom[0x7FFD] = 0x80;
  return rom;
}

// One captured frame of a window.
struct Shot {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // ARGB8888
  struct Rgb {
    int r, g, b;
  };
  Rgb at(int x, int y) const {
    uint32_t p = px.at((size_t)y * w + x);
    return Rgb{(int)(p >> 16 & 255), (int)(p >> 8 & 255), (int)(p & 255)};
  }
  bool green(int x, int y) const {
    Rgb c = at(x, y);
    return c.g > 150 && c.r < 60 && c.b < 60;
  }
  bool light(int x, int y) const {  // a light grey or white of the window system's look
    Rgb c = at(x, y);
    return c.r > 180 && c.g > 180 && c.b > 180 && abs(c.r - c.g) < 12 && abs(c.g - c.b) < 12;
  }
  // Any grey of the menu bar: its face, or the darker line along its bottom (which the
  // software renderer draws two rows above the bar's last, the accelerated one in that row).
  bool barGrey(int x, int y) const {
    Rgb c = at(x, y);
    return c.r > 100 && c.g > 100 && c.b > 100 && abs(c.r - c.g) < 12 && abs(c.g - c.b) < 12;
  }
  // Whether some pixel of the rectangle is dark (text).
  bool text(int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) {
        Rgb c = at(x, y);
        if (c.r + c.g + c.b < 200) return true;
      }
    return false;
  }
};

Shot capture(SDL_Window* sdl, SDL_Renderer* renderer, const char* file) {
  Shot s;
  SDL_GetRendererOutputSize(renderer, &s.w, &s.h);
  s.px.resize((size_t)s.w * s.h);
  SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, s.px.data(), s.w * 4);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(s.px.data(), s.w, s.h, 32, s.w * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
  if (surface) {
    SDL_SaveBMP(surface, file);
    SDL_FreeSurface(surface);
  }
  (void)sdl;
  return s;
}

void pushKey(SDL_Window* w, SDL_Keycode key, bool down, uint16_t mod = 0) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = SDL_GetWindowID(w);
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void pushText(SDL_Window* w, const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(w);
  snprintf(e.text.text, sizeof e.text.text, "%s", text);
  SDL_PushEvent(&e);
}

// ---- The discovery the dialogs see: no network ----------------------------------------------

int fakeBest(char* out, int n, int* radmin) {
  snprintf(out, (size_t)n, "10.1.2.3");
  if (radmin) *radmin = 0;
  return 1;
}
int fakeListen() { return 0; }
bool announced;  // whether the fake discovery has a game to list
int fakePoll(lan_game* out, int max) {
  if (!announced || max < 1) return 0;
  lan_game g{};
  snprintf(g.addr, sizeof g.addr, "192.168.7.7");
  snprintf(g.name, sizeof g.name, "FRIEND##PC");  // shown whole, not read as an id
  g.port = 7845;
  g.total = 2;
  g.joined = 1;
  out[0] = g;
  return 1;
}
int stops;
void fakeStop() { stops++; }

// ---- Play mode's window ---------------------------------------------------------------------

// Whether a window with this title is open.
bool windowTitled(const char* title) {
  for (uint32_t id = 1; id < 64; id++) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    if (w && strcmp(SDL_GetWindowTitle(w), title) == 0) return true;
  }
  return false;
}

struct PlayCapture {
  int frames = 0;
  int bar = 0;
  Shot shot;
  SDL_Window* window = nullptr;  // the play window
  int dialogs = 0;               // host dialogs the menu opened
  int dialogFrame = 0;           // frames drawn of the one open now
  int framesAtClose[2] = {0, 0};
  bool inDialog = false;
  int resumedAt = 0;     // the play frame at which the last dialog had gone
  int paintedUnder = 0;  // play window frames drawn while a dialog was open
  Shot under;            // the first of them
  int joinFrames = 0;    // frames of the join dialog, which the menu should not open
} play;

// Alt+M and Enter from frame `at` on: the first item of "&Multiplayer" ("&Host a game...").
void openHostDialogFrom(SDL_Window* sdl, int at) {
  if (play.frames == at) pushKey(sdl, SDLK_m, true, KMOD_LALT);
  if (play.frames == at + 1) pushKey(sdl, SDLK_m, false, KMOD_LALT);
  if (play.frames == at + 5) pushKey(sdl, SDLK_RETURN, true);
  if (play.frames == at + 6) pushKey(sdl, SDLK_RETURN, false);
}

void playHook(SDL_Window* sdl, SDL_Renderer* renderer) {
  bool host = strcmp(SDL_GetWindowTitle(sdl), "Multiplayer - Host a game") == 0;
  if (host) {
    if (!play.inDialog) {
      play.inDialog = true;
      play.dialogs++;
      play.dialogFrame = 0;
    }
    ++play.dialogFrame;
    // The first dialog is cancelled with Esc in its own window. Into the second, Esc is typed
    // into the frozen play window, which the dialog must not take as its own; at frame 30 it
    // is cancelled in its own window.
    if (play.dialogFrame == 3) pushKey(play.dialogs == 1 ? sdl : play.window, SDLK_ESCAPE, true);
    if (play.dialogFrame == 30) pushKey(sdl, SDLK_ESCAPE, true);
    return;
  }
  if (strcmp(SDL_GetWindowTitle(sdl), "Multiplayer - Join a game") == 0) {
    if (++play.joinFrames == 3) pushKey(sdl, SDLK_ESCAPE, true);
    return;
  }
  play.window = sdl;
  if (windowTitled("Multiplayer - Host a game")) {
    // Drawn while the dialog is open: the window shows its picture, not the menu.
    if (play.paintedUnder++ == 0) play.under = capture(sdl, renderer, "play_under_dialog.bmp");
    return;
  }
  if (play.inDialog) {
    play.inDialog = false;
    play.framesAtClose[(play.dialogs - 1) & 1] = play.dialogFrame;
    play.resumedAt = play.frames;
  }
  play.frames++;
  if (play.frames == 20) pushKey(sdl, SDLK_m, true, KMOD_LALT);  // Alt+M: "&Multiplayer"
  if (play.frames == 21) pushKey(sdl, SDLK_m, false, KMOD_LALT);
  if (play.frames == 40) {
    play.bar = ui_menuBarHeight(ui_windowFor(sdl));
    play.shot = capture(sdl, renderer, "play_menu_open.bmp");
  }
  // Down to "&Join a game...", up again to "&Host a game..." and Enter: its command opens the
  // host dialog.
  if (play.frames == 45) pushKey(sdl, SDLK_DOWN, true);
  if (play.frames == 46) pushKey(sdl, SDLK_DOWN, false);
  if (play.frames == 48) pushKey(sdl, SDLK_UP, true);
  if (play.frames == 49) pushKey(sdl, SDLK_UP, false);
  if (play.frames == 51) pushKey(sdl, SDLK_RETURN, true);
  if (play.frames == 52) pushKey(sdl, SDLK_RETURN, false);
  // Once the first dialog has gone, the menu and its first Enter open it once more.
  if (play.dialogs == 1 && play.resumedAt > 0) openHostDialogFrom(sdl, play.resumedAt + 5);
  // Play went on after the second dialog (or no dialog came): end it as closing the window
  // does.
  if ((play.dialogs == 2 && !play.inDialog && play.frames == play.resumedAt + 5) ||
      play.frames == 400) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
}

// The "&Multiplayer" menu opened by its access key over the picture; its first item opens the
// host dialog, over which the window is drawn without the menu; after the dialog the menu and
// the first Enter in it work again, and keys typed into the play window do not reach the dialog.
TEST(Screens, PlayWindowWithTheMultiplayerMenuOpen) {
  TempDir tmp{"screens"};
  snprintf(g_base, sizeof g_base, "%s", tmp.path.c_str());
  if (!g_rom) g_rom = static_cast<uint8_t*>(calloc(romBufferSize, 1));
  std::vector<uint8_t> cart = greenCart();
  memcpy(g_rom, cart.data(), romImageSize);
  if (!g_cov) g_cov = static_cast<uint8_t*>(calloc(rc_covSize, 1));
  g_hiddenTest = 1000000;  // the hook ends the run
  g_virtualPads = 0;
  ui_frameHook = playHook;
  MpDiscovery saved = mp_discovery;
  mp_discovery = MpDiscovery{fakeBest, fakeListen, fakePoll, fakeStop};
  testing::internal::CaptureStdout();
  int rc = modePlay(false, false);
  std::string out = testing::internal::GetCapturedStdout();
  mp_discovery = saved;
  ui_frameHook = nullptr;
  g_hiddenTest = 0;
  g_base[0] = 0;
  ASSERT_EQ(rc, 0) << out;
  ASSERT_GE(play.frames, 60) << out;
  ASSERT_GE(play.dialogs, 1) << "the menu's command did not open the host dialog";
  EXPECT_EQ(play.framesAtClose[0], 3) << "Esc in the dialog's window";
  EXPECT_EQ(play.dialogs, 2) << "the first Enter in the menu after the dialog was lost";
  EXPECT_EQ(play.framesAtClose[1], 30) << "a key typed into the play window was the dialog's";
  EXPECT_EQ(play.joinFrames, 0);

  const Shot& s = play.shot;
  int bar = play.bar;
  ASSERT_GT(bar, 10);
  ASSERT_EQ(s.w, 1024);
  ASSERT_EQ(s.h, 896 + bar);
  // The bar is a strip across the top, above the picture, not over it: the bar down to its
  // last row, the picture from the next.
  for (int x : {600, 900, 1020}) {
    EXPECT_TRUE(s.light(x, bar / 2)) << x;
    EXPECT_TRUE(s.barGrey(x, bar - 1)) << x;
    EXPECT_TRUE(s.green(x, bar)) << x;
  }
  // The bar's titles.
  EXPECT_TRUE(s.text(0, 0, 200, bar));
  // The picture fills the 1024 x 896 below it.
  for (int y : {bar, bar + 448, 896 + bar - 1}) {
    EXPECT_TRUE(s.green(2, y)) << y;
    EXPECT_TRUE(s.green(1021, y)) << y;
  }
  // The open menu drops over the picture below its title, with its items' text.
  EXPECT_TRUE(s.light(20, bar + 12));
  EXPECT_TRUE(s.text(8, bar + 2, 150, bar + 60));
  EXPECT_TRUE(s.green(400, bar + 12));

  // Under the dialog the window was drawn anew: its bar and picture, no menu.
  ASSERT_GE(play.paintedUnder, 1) << "the window was not drawn while the dialog was open";
  const Shot& u = play.under;
  ASSERT_EQ(u.w, 1024);
  EXPECT_TRUE(u.light(600, bar / 2));
  EXPECT_TRUE(u.green(20, bar + 12)) << "the menu is still shown";
  EXPECT_TRUE(u.green(100, bar + 40));
}

// A signal while a dialog is open closes the dialog and ends play.
int signalFrames;
void signalHook(SDL_Window* sdl, SDL_Renderer*) {
  if (strcmp(SDL_GetWindowTitle(sdl), "Multiplayer - Join a game") == 0) {
    if (++play.joinFrames == 3) kill(getpid(), SIGTERM);
    return;
  }
  signalFrames++;
  if (signalFrames == 10) pushKey(sdl, SDLK_m, true, KMOD_LALT);
  if (signalFrames == 11) pushKey(sdl, SDLK_m, false, KMOD_LALT);
  if (signalFrames == 13) pushKey(sdl, SDLK_DOWN, true);
  if (signalFrames == 14) pushKey(sdl, SDLK_DOWN, false);
  if (signalFrames == 16) pushKey(sdl, SDLK_RETURN, true);
  if (signalFrames == 17) pushKey(sdl, SDLK_RETURN, false);
}

TEST(Screens, SignalWhileADialogIsOpenEndsPlay) {
  TempDir tmp{"screens"};
  snprintf(g_base, sizeof g_base, "%s", tmp.path.c_str());
  if (!g_rom) g_rom = static_cast<uint8_t*>(calloc(romBufferSize, 1));
  std::vector<uint8_t> cart = greenCart();
  memcpy(g_rom, cart.data(), romImageSize);
  if (!g_cov) g_cov = static_cast<uint8_t*>(calloc(rc_covSize, 1));
  g_hiddenTest = 1000000;  // only the signal ends this run
  play.joinFrames = 0;
  signalFrames = 0;
  ui_frameHook = signalHook;
  MpDiscovery saved = mp_discovery;
  mp_discovery = MpDiscovery{fakeBest, fakeListen, fakePoll, fakeStop};
  stops = 0;
  testing::internal::CaptureStdout();
  int rc = modePlay(false, false);
  std::string out = testing::internal::GetCapturedStdout();
  mp_discovery = saved;
  ui_frameHook = nullptr;
  g_hiddenTest = 0;
  g_base[0] = 0;
  EXPECT_EQ(rc, 0) << out;
  EXPECT_GE(play.joinFrames, 3) << out;
  EXPECT_EQ(stops, 1) << "the join dialog did not let go of its listener";
  EXPECT_LT(g_playStats.frames, 1000000u);
}

// ---- Dialogs ----------------------------------------------------------------------------------

// What a dialog's frames do: the keys to send at given frames, the frame to capture.
struct DialogScript {
  std::string caption;
  int frames = 0;
  int captureAt = 0;
  const char* file = nullptr;
  std::vector<std::pair<int, std::function<void(SDL_Window*)>>> steps;
  Shot shot;
} script;

void dialogHook(SDL_Window* sdl, SDL_Renderer* renderer) {
  if (script.caption != SDL_GetWindowTitle(sdl)) return;
  script.frames++;
  if (script.frames == script.captureAt) script.shot = capture(sdl, renderer, script.file);
  for (auto& step : script.steps)
    if (step.first == script.frames) step.second(sdl);
}

class DialogScreens : public testing::Test {
 protected:
  void SetUp() override {
    saved = mp_discovery;
    mp_discovery = MpDiscovery{fakeBest, fakeListen, fakePoll, fakeStop};
    stops = 0;
    announced = true;
    ui_frameHook = dialogHook;
  }
  void TearDown() override {
    ui_frameHook = nullptr;
    mp_discovery = saved;
  }
  MpDiscovery saved{};
};

TEST_F(DialogScreens, HostDialogDrawnAndConfirmedWithEnter) {
  script = DialogScript{};
  script.caption = "Multiplayer - Host a game";
  script.captureAt = 5;
  script.file = "host_dialog.bmp";
  script.steps = {{8, [](SDL_Window* w) { pushKey(w, SDLK_RETURN, true); }}};
  mp_choice ch{};
  ASSERT_EQ(mp_dialog(nullptr, 0, 7845, 3, nullptr, &ch), 1);
  EXPECT_EQ(ch.mode, MP_HOST);
  EXPECT_EQ(ch.port, 7845);
  EXPECT_EQ(ch.delay, 3);

  const Shot& s = script.shot;
  ASSERT_EQ(s.w, ui_dluX(260));
  ASSERT_EQ(s.h, ui_dluY(150));
  EXPECT_TRUE(s.light(3, 3));  // the dialog's face
  // The first line of text, the address field (white, with the address), the port field.
  EXPECT_TRUE(s.text(ui_dluX(10), ui_dluY(8), ui_dluX(250), ui_dluY(18)));
  int fieldY = ui_dluY(42) + ui_dluY(13) / 2;
  Shot::Rgb field = s.at(ui_dluX(180), fieldY);
  EXPECT_EQ(field.r + field.g + field.b, 3 * 255) << "address field";
  EXPECT_TRUE(s.text(ui_dluX(10), ui_dluY(42), ui_dluX(60), ui_dluY(55)));
  EXPECT_TRUE(s.text(ui_dluX(120), ui_dluY(86), ui_dluX(180), ui_dluY(99)));
  // The buttons, in the button colour.
  for (int x : {140, 198}) {
    Shot::Rgb b = s.at(ui_dluX(x) + 5, ui_dluY(128) + 5);
    EXPECT_GT(b.b, b.r + 40) << x;
  }
}

TEST_F(DialogScreens, JoinDialogListsTypesAndEndsWithEscOrEnter) {
  // The game appears at the first timer tick; Esc cancels.
  script = DialogScript{};
  script.caption = "Multiplayer - Join a game";
  script.captureAt = 40;  // past the first 300 ms tick
  script.file = "join_dialog.bmp";
  script.steps = {{45, [](SDL_Window* w) { pushKey(w, SDLK_ESCAPE, true); }}};
  mp_choice ch{};
  ch.mode = 99;
  EXPECT_EQ(mp_dialog(nullptr, 1, 7845, 3, "", &ch), 0);
  EXPECT_EQ(ch.mode, 99);  // untouched
  EXPECT_EQ(stops, 1);

  const Shot& s = script.shot;
  ASSERT_EQ(s.w, ui_dluX(260));
  ASSERT_EQ(s.h, ui_dluY(168));
  int listX = ui_dluX(10), listY = ui_dluY(20);
  EXPECT_TRUE(s.text(listX, listY, listX + ui_dluX(240), listY + 20)) << "the game's line";
  EXPECT_TRUE(s.text(listX + 150, listY, listX + 300, listY + 20)) << "the line past the name";
  EXPECT_TRUE(s.text(ui_dluX(10), ui_dluY(102), ui_dluX(80), ui_dluY(115))) << "its address";
  Shot::Rgb inside = s.at(listX + ui_dluX(230), listY + ui_dluY(50));
  EXPECT_EQ(inside.r + inside.g + inside.b, 3 * 255) << "the list's face";

  // Tab to the address field, type an address, Enter joins it.
  announced = false;
  script = DialogScript{};
  script.caption = "Multiplayer - Join a game";
  script.steps = {
      {2, [](SDL_Window* w) { pushKey(w, SDLK_TAB, true); }},
      {3, [](SDL_Window* w) { pushKey(w, SDLK_TAB, false); }},
      {5, [](SDL_Window* w) { pushText(w, "my.host"); }},
      {8, [](SDL_Window* w) { pushKey(w, SDLK_RETURN, true); }},
  };
  ASSERT_EQ(mp_dialog(nullptr, 1, 7850, 3, "", &ch), 1);
  EXPECT_EQ(ch.mode, MP_JOIN);
  EXPECT_STREQ(ch.addr, "my.host");
  EXPECT_EQ(ch.port, 7850);
}

// The first tab stop, the game list, is shown focused when the dialog opens; Tab goes on
// through the fields to the buttons, where Space and Enter press the focused one.
TEST_F(DialogScreens, TabReachesEveryTabStop) {
  announced = false;
  auto tab = [](SDL_Window* w) { pushKey(w, SDLK_TAB, true); };
  // Tab x 3: address, port, Join; Space joins the last host.
  script = DialogScript{};
  script.caption = "Multiplayer - Join a game";
  script.captureAt = 3;
  script.file = "join_dialog_focus.bmp";
  script.steps = {{5, tab}, {6, tab}, {7, tab}, {9, [](SDL_Window* w) {
                                                   pushKey(w, SDLK_SPACE, true);
                                                 }}};
  mp_choice ch{};
  ASSERT_EQ(mp_dialog(nullptr, 1, 7845, 3, "last.host", &ch), 1);
  EXPECT_EQ(ch.mode, MP_JOIN);
  EXPECT_STREQ(ch.addr, "last.host");
  // The list's focus frame: dark along its top, inside its border.
  const Shot& s = script.shot;
  int right = ui_dluX(10) + ui_dluX(240) - 20;
  EXPECT_TRUE(s.text(right - 40, ui_dluY(20), right, ui_dluY(20) + 3)) << "no focus on the list";

  // Tab x 4 reaches Cancel; Enter presses it. Shift+Tab from the list goes to Cancel too.
  for (bool back : {false, true}) {
    SCOPED_TRACE(back ? "Shift+Tab" : "Tab");
    script = DialogScript{};
    script.caption = "Multiplayer - Join a game";
    if (back) {
      script.steps = {{5, [](SDL_Window* w) { pushKey(w, SDLK_TAB, true, KMOD_LSHIFT); }}};
    } else {
      script.steps = {{5, tab}, {6, tab}, {7, tab}, {8, tab}};
    }
    script.steps.push_back({10, [](SDL_Window* w) { pushKey(w, SDLK_RETURN, true); }});
    ch = mp_choice{};
    EXPECT_EQ(mp_dialog(nullptr, 1, 7845, 3, "last.host", &ch), 0);
    EXPECT_EQ(ch.mode, MP_NONE);
  }
}

// A quit signal while the start dialog is open closes it and is reported, so that the
// program ends instead of starting play; the signal's own handling is back afterwards.
TEST_F(DialogScreens, QuitSignalClosesTheStartDialog) {
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  script = DialogScript{};
  script.caption = "Multiplayer - Host a game";
  script.steps = {{3, [](SDL_Window*) { kill(getpid(), SIGTERM); }}};
  mp_choice ch{};
  ch.mode = 99;
  int quit = 0;
  EXPECT_EQ(mp_start_dialog(0, 7845, 3, nullptr, &ch, &quit), 0);
  EXPECT_EQ(quit, SIGTERM);
  EXPECT_EQ(ch.mode, 99) << "untouched";
  EXPECT_LT(script.frames, 100);
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  // Confirmed without a signal: the choice, and no signal.
  script = DialogScript{};
  script.caption = "Multiplayer - Host a game";
  script.steps = {{3, [](SDL_Window* w) { pushKey(w, SDLK_RETURN, true); }}};
  EXPECT_EQ(mp_start_dialog(0, 7845, 3, nullptr, &ch, &quit), 1);
  EXPECT_EQ(quit, 0);
  EXPECT_EQ(ch.mode, MP_HOST);
}

// ---- Menus ------------------------------------------------------------------------------------

struct MenuCapture {
  int frames = 0;
  Shot shot;
} menuShot;

void menuHook(SDL_Window* sdl, SDL_Renderer* renderer) {
  if (++menuShot.frames == 4) menuShot.shot = capture(sdl, renderer, "menu_hashes.bmp");
}

// The columns, left and right, of the dark pixels in each band of rows that holds some.
std::vector<std::pair<int, int>> textBands(const Shot& s, int x0, int x1, int y0, int y1) {
  std::vector<std::pair<int, int>> bands;
  bool inBand = false;
  for (int y = y0; y < y1; y++) {
    int left = -1, right = -1;
    for (int x = x0; x < x1; x++) {
      Shot::Rgb c = s.at(x, y);
      if (c.r + c.g + c.b < 200) {
        if (left < 0) left = x;
        right = x;
      }
    }
    if (left >= 0 && !inBand) bands.push_back({left, right});
    if (left >= 0) {
      bands.back().first = std::min(bands.back().first, left);
      bands.back().second = std::max(bands.back().second, right);
    }
    inBand = left >= 0;
  }
  return bands;
}

// A name with "##" in it (a controller's, from the system) is shown as it is: as wide as any
// other text of as many characters, neither cut short nor spread out.
TEST(Screens, MenuShowsHashesAsTheyAre) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* win = SDL_CreateWindow("menu", 0, 0, 400, 300, 0);
  ASSERT_NE(win, nullptr);
  SDL_Renderer* renderer = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr);
  UiWindow* w = ui_windowFor(win);
  ASSERT_NE(w, nullptr);
  UiMenu* bar = ui_menuNew(true);
  UiMenu* pop = ui_menuNew(false);
  ui_menuAppend(pop, 1, "Pad AB##CD", 0);
  ui_menuAppend(pop, 2, "Pad ABxxCD", 0);
  ui_menuAppendPopup(bar, pop, "&Test");
  ui_setMenu(w, bar);
  menuShot = MenuCapture{};
  ui_frameHook = menuHook;
  for (int i = 0; i < 6; i++) {
    if (i == 1) {
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.windowID = SDL_GetWindowID(win);
      e.key.keysym.sym = SDLK_t;
      e.key.keysym.scancode = SDL_SCANCODE_T;
      e.key.keysym.mod = KMOD_LALT;
      ui_windowEvent(w, &e);  // Alt+T opens the menu
    }
    SDL_SetRenderDrawColor(renderer, 0, 230, 0, 255);  // light enough not to count as text
    SDL_RenderClear(renderer);
    ui_drawWindow(w);
    SDL_RenderPresent(renderer);
  }
  ui_frameHook = nullptr;
  int barHeight = ui_menuBarHeight(w);
  ui_windowRelease(w);
  ui_menuFree(bar);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(win);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);

  std::vector<std::pair<int, int>> items =
      textBands(menuShot.shot, 0, 300, barHeight + 1, barHeight + 80);
  ASSERT_GE(items.size(), 2u) << "the menu did not open";
  EXPECT_EQ(items[0].first, items[1].first);
  EXPECT_EQ(items[0].second, items[1].second) << "\"AB##CD\" is not as wide as \"ABxxCD\"";
}

// ---- Under a window manager ---------------------------------------------------------------------

// A program started from PATH in a child (test_child.h) with its output in a pipe; ended
// with SIGTERM when the record goes.
struct Program {
  ChildProcess child;
  std::string text;  // what it printed so far (read by readUntil)
  explicit Program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    child = startChild([&] {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, 2);
      execvp(argv[0], argv.data());
      return 127;
    });
  }
  ~Program() {
    if (child.out >= 0) close(child.out);
    child.out = -1;
    if (child.pid > 0) kill(child.pid, SIGTERM);
    finishChild(child);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // Reads its output until `done` holds for all of it, or `ms` have passed (false then).
  bool readUntil(const std::function<bool(const std::string&)>& done, int ms) {
    uint64_t end = SDL_GetTicks64() + (uint64_t)ms;
    while (!done(text)) {
      uint64_t now = SDL_GetTicks64();
      if (child.out < 0 || now >= end) return false;
      struct pollfd pfd = {child.out, POLLIN, 0};
      if (poll(&pfd, 1, (int)(end - now)) <= 0) continue;
      char buf[512];
      ssize_t n = read(child.out, buf, sizeof buf);
      if (n <= 0) return done(text);
      text.append(buf, (size_t)n);
    }
    return true;
  }
};

// What a command prints on standard output.
std::string outputOf(const std::string& command) {
  std::string out;
  if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// Polls `what` every 20 ms until it holds or `ms` have passed: whether it held.
bool eventually(const std::function<bool()>& what, int ms = 20000) {
  uint64_t end = SDL_GetTicks64() + (uint64_t)ms;
  for (;;) {
    if (what()) return true;
    if (SDL_GetTicks64() >= end) return false;
    usleep(20000);
  }
}

// The X windows that xprop names in a property's value ("window id # 0x400008, 0x40000e").
std::vector<unsigned long> windowIds(const std::string& xpropLine) {
  std::vector<unsigned long> ids;
  size_t at = xpropLine.find('#');
  while (at != std::string::npos && (at = xpropLine.find("0x", at)) != std::string::npos) {
    ids.push_back(strtoul(xpropLine.c_str() + at, nullptr, 16));
    at += 2;
  }
  return ids;
}

std::string hex(unsigned long id) {
  char text[24];
  snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

// The window manager's clients from the bottom of the stack to the top.
std::vector<unsigned long> stacking() {
  return windowIds(outputOf("xprop -root -notype _NET_CLIENT_LIST_STACKING"));
}
unsigned long activeWindow() {
  std::vector<unsigned long> ids = windowIds(outputOf("xprop -root -notype _NET_ACTIVE_WINDOW"));
  return ids.empty() ? 0 : ids[0];
}
std::string property(unsigned long w, const char* name) {
  return outputOf("xprop -notype -id " + hex(w) + " " + name);
}
// The client whose title is `title` exactly, 0 when there is none.
unsigned long clientTitled(const char* title) {
  std::string want = std::string("= \"") + title + "\"\n";
  for (unsigned long w : stacking()) {
    std::string name = property(w, "WM_NAME");
    if (name.size() >= want.size() &&
        name.compare(name.size() - want.size(), want.size(), want) == 0)
      return w;
  }
  return 0;
}
// Whether `a` is stacked above `b` (both clients of the window manager).
bool above(unsigned long a, unsigned long b) {
  std::vector<unsigned long> s = stacking();
  auto ia = std::find(s.begin(), s.end(), a), ib = std::find(s.begin(), s.end(), b);
  return ia != s.end() && ib != s.end() && ia > ib;
}
bool viewable(unsigned long w) {
  return outputOf("xwininfo -id " + hex(w)).find("IsViewable") != std::string::npos;
}

// Which of the owner, the dialog and the box is active, and their order from the bottom.
std::string windowState(unsigned long owner, unsigned long dialog, unsigned long box) {
  auto name = [&](unsigned long w) {
    return w == owner ? "owner" : w == dialog ? "dialog" : w == box && box ? "box" : hex(w);
  };
  std::string text = std::string("active ") + name(activeWindow()) + ", stacked";
  for (unsigned long w : stacking()) text += std::string(" ") + name(w);
  return text;
}

// What the window manager test's two sides share: the dialog's frames (main thread) and the
// steps that act on the display as a user would (a thread of its own, since a message box
// holds the main thread while it is open).
struct WmRun {
  std::atomic<int> dialogFrames{0};
  std::atomic<int> framesAfterBox{-1};    // counted once the first box has gone
  std::atomic<bool> lastStepDone{false};  // the user's side has no more to do
  std::atomic<bool> done{false};          // the dialog ended
  SDL_Window* ownerWindow = nullptr;      // the owner's SDL window
  std::string failure;                    // the first step that failed
  int boxes = 0;                          // message boxes seen
  std::string renderer;                   // the dialog's renderer
} wm;

void wmHook(SDL_Window* sdl, SDL_Renderer* renderer) {
  if (strcmp(SDL_GetWindowTitle(sdl), "Multiplayer - Host a game") != 0) return;
  if (wm.dialogFrames++ == 0) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) == 0) wm.renderer = info.name;
  }
  // Once the box has gone, frames of the dialog (a replayed Enter would have opened the next
  // box before the first of them); when the user's side is through, Esc in its own window.
  if (wm.framesAfterBox >= 0 && ++wm.framesAfterBox >= 10 && wm.lastStepDone.exchange(false))
    pushKey(sdl, SDLK_ESCAPE, true);
}

// The title of a window that stands for another program's.
const char* const wmOtherTitle = "Another program";

// The user's side: checks and acts on the windows through the window manager and the X server.
void wmUser(unsigned long owner) {
  auto fail = [](const std::string& why) {
    if (wm.failure.empty()) wm.failure = why;
  };
  const char* boxTitle = "Host a game";
  unsigned long dialog = 0, box = 0;
  do {
    if (!eventually([&] {
          return wm.dialogFrames > 0 && (dialog = clientTitled("Multiplayer - Host a game"));
        })) {
      fail("the host dialog did not come up as a client of the window manager");
      break;
    }
    std::vector<unsigned long> forWindow = windowIds(property(dialog, "WM_TRANSIENT_FOR"));
    if (forWindow.empty() || forWindow[0] != owner) {
      fail("the dialog is no transient window of its owner: " +
           property(dialog, "WM_TRANSIENT_FOR"));
      break;
    }
    std::string actions = property(dialog, "_NET_WM_ALLOWED_ACTIONS");
    if (actions.find("MAXIMIZE") != std::string::npos ||
        actions.find("FULLSCREEN") != std::string::npos)
      fail("the dialog can be maximised or put in full screen: " + actions);

    // A click on the owner brings the dialog to the front with the focus: Enter typed next is
    // the dialog's (port 0: the port's message box).
    std::string ownerGeometry = outputOf("xwininfo -id " + hex(owner));
    auto field = [&](const char* name) {
      size_t at = ownerGeometry.find(name);
      return at == std::string::npos ? 0 : atoi(ownerGeometry.c_str() + at + strlen(name));
    };
    std::string click = "xdotool mousemove " +
                        std::to_string(field("Absolute upper-left X:") + 40) + " " +
                        std::to_string(field("Absolute upper-left Y:") + 40) + " click 1";
    outputOf(click);
    if (!eventually([&] { return activeWindow() == dialog && above(dialog, owner); })) {
      fail("after a click on the owner the dialog is not in front with the focus: " +
           windowState(owner, dialog, 0));
      break;
    }
    outputOf("xdotool key Return");
    if (!eventually([&] { return (box = clientTitled(boxTitle)) != 0; })) {
      fail("Enter typed after the click on the owner did not reach the dialog (no message box)");
      break;
    }
    wm.boxes = 1;

    // Enters typed into the owner while the box is open; then a click on the owner leaves the
    // box in front with the focus, and Enter closes it.
    for (bool down : {true, false, true, false}) pushKey(wm.ownerWindow, SDLK_RETURN, down);
    outputOf(click);
    if (!eventually(
            [&] { return activeWindow() == box && above(box, owner) && above(box, dialog); })) {
      fail("after a click on the owner the message box is not in front with the focus: " +
           windowState(owner, dialog, box));
      break;
    }
    outputOf("xdotool key Return");
    if (!eventually([&] { return clientTitled(boxTitle) != box; })) {
      fail("Enter did not reach the message box");
      break;
    }
    wm.framesAfterBox = 0;
    // The dialog draws on, with no further box: a replayed Enter would have opened one before
    // its first frame.
    unsigned long next = 0;
    eventually([&] { return wm.framesAfterBox >= 10 || (next = clientTitled(boxTitle)) != 0; });
    if (next || wm.framesAfterBox < 10) {
      fail(next ? "an Enter typed into the owner pressed the dialog's Host button once the box "
                  "had gone"
                : "the dialog did not draw on after its box");
      break;
    }

    // Each of the owner's ways of being reached brings the dialog back to the front with the
    // focus on its own (a window manager need not give the owner both a click and its focus,
    // nor either before a key): from another program's window in front, a click given to the
    // owner, the focus put on the owner, and a key typed into it.
    unsigned long other = 0;
    eventually([&] { return (other = clientTitled(wmOtherTitle)) != 0; });
    std::pair<const char*, std::function<void()>> ways[] = {
        {"a click on the owner",
         [] {
           for (bool down : {true, false}) {
             SDL_Event e{};
             e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
             e.button.windowID = SDL_GetWindowID(wm.ownerWindow);
             e.button.button = SDL_BUTTON_LEFT;
             e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
             e.button.clicks = 1;
             e.button.x = e.button.y = 40;
             SDL_PushEvent(&e);
           }
         }},
        {"the focus put on the owner",
         [&] { outputOf("timeout 5 xdotool windowfocus " + hex(owner)); }},
        {"a key typed into the owner",
         [] {
           for (bool down : {true, false}) pushKey(wm.ownerWindow, SDLK_a, down);
         }},
    };
    for (auto& [what, act] : ways) {
      if (other) outputOf("timeout 5 xdotool windowactivate --sync " + hex(other));
      if (!other || !eventually([&] { return activeWindow() == other && above(other, dialog); })) {
        fail(std::string("before ") + what + ", another program's window could not be put in " +
             "front: " + windowState(owner, dialog, 0));
        break;
      }
      act();
      if (!eventually([&] {
            return activeWindow() == dialog && above(dialog, owner) && above(dialog, other);
          })) {
        fail(std::string("after ") + what + " the dialog is not in front with the focus: " +
             windowState(owner, dialog, 0) + " (another program's window " + hex(other) + ")");
        break;
      }
    }
    if (!wm.failure.empty()) break;

    // Then minimised (the window manager iconifies the owner with it), the
    // dialog comes straight back.
    Program spy({"xprop", "-spy", "-id", hex(dialog), "WM_STATE"});
    if (!spy.readUntil([](const std::string& t) { return t.find("Normal") != std::string::npos; },
                       20000)) {
      fail("xprop -spy printed no state of the dialog");
      break;
    }
    spy.text.clear();
    outputOf("xdotool windowminimize " + hex(dialog));
    // xprop reads the property anew at each change it is told of, so a dialog that comes back
    // at once can show its two changes as "Normal" twice: two changes ending in Normal, or
    // Iconic then Normal, are the round trip.
    bool back = spy.readUntil(
        [](const std::string& t) {
          size_t iconic = t.find("Iconic");
          if (iconic != std::string::npos) return t.find("Normal", iconic) != std::string::npos;
          size_t first = t.find("Normal");
          return first != std::string::npos && t.find("Normal", first + 1) != std::string::npos;
        },
        20000);
    if (!back || !eventually([&] { return viewable(dialog) && viewable(owner); })) {
      fail("a minimised dialog stayed minimised (" + spy.text + ")");
      break;
    }
    wm.lastStepDone = true;
  } while (false);

  // To the dialog's end: any further box is counted and closed; after a failure the dialog is
  // closed too, so that the test ends.
  if (!wm.failure.empty()) {
    if (dialog) outputOf("timeout 5 xdotool windowactivate " + hex(dialog));  // if minimised
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  }
  eventually(
      [&] {
        unsigned long next = clientTitled(boxTitle);
        if (next && next != box) {
          box = next;
          wm.boxes++;
        }
        if (next) outputOf("timeout 5 xdotool windowactivate --sync " + hex(next) + " key Return");
        return wm.done.load();
      },
      60000);
}

// Under a window manager (openbox, started on the test's display): the host dialog is a
// transient window of its owner that cannot stay minimised or be maximised; a click on the
// owner brings it back to the front with the focus, also while its message box is open, which
// stays in front of both and takes Enter; keys typed into the frozen owner meanwhile do not
// press the dialog's button when the box has gone; and from behind another program's window,
// a click given to the owner, its focus and a key typed into it each bring the dialog back.
// Skipped (with the reason) when SDL_VIDEODRIVER names a driver other than x11, when no
// display is named, and, on a display it has opened, when openbox, xprop, xwininfo or xdotool
// is missing or another window manager runs there; a display named that cannot be opened
// fails it.
TEST(WindowManager, DialogAndItsBoxStayInFrontOfTheirOwner) {
  const char* driverAsked = getenv("SDL_VIDEODRIVER");
  const char* display = getenv("DISPLAY");
  if (driverAsked && *driverAsked && strcmp(driverAsked, "x11") != 0)
    GTEST_SKIP() << "needs an X display (the video driver asked for is " << driverAsked << ")";
  if (!display || !*display) GTEST_SKIP() << "needs an X display (DISPLAY is not set)";
  // With a display named, the test runs on it or fails, whatever is installed: SDL is held to
  // its X11 driver (no quiet fall-back to the offscreen one). An X server that is resetting,
  // its last client having gone, refuses connections for a moment; it is given a few seconds
  // to take them again. The connection then stays open to the end, so that the server never
  // resets under the test. The driver is asked for at the hint's highest priority, which no
  // value left by an earlier start in this process outranks, and checked once started.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  std::string whyNot;
  bool opened = eventually(
      [&] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
          whyNot = SDL_GetError();
          return false;
        }
        const char* driver = SDL_GetCurrentVideoDriver();
        if (driver && strcmp(driver, "x11") == 0) return true;
        whyNot = std::string("SDL started its ") + (driver ? driver : "unnamed") + " driver";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
      },
      10000);
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  ASSERT_TRUE(opened) << "SDL cannot open the X display " << display << ": " << whyNot;
  struct VideoHeld {
    ~VideoHeld() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  } videoHeld;
  for (const char* tool : {"openbox", "xprop", "xwininfo", "xdotool"})
    if (outputOf(std::string("command -v ") + tool).empty())
      GTEST_SKIP() << tool << " is not installed: the window manager's part is not tested";
  if (!windowIds(outputOf("xprop -root -notype _NET_SUPPORTING_WM_CHECK")).empty())
    GTEST_SKIP() << "another window manager runs on this display";
  // Its start-up command runs once it manages windows: a window mapped earlier could be missed.
  Program openbox({"openbox", "--sm-disable", "--startup", "echo openbox-ready"});
  ASSERT_TRUE(openbox.readUntil(
      [](const std::string& t) { return t.find("openbox-ready") != std::string::npos; }, 20000))
      << "openbox did not start";

  const char* ownerTitle = "Bramblewick 2 - owner under a window manager";
  SDL_Window* win = SDL_CreateWindow(ownerTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     800, 600, SDL_WINDOW_SHOWN);
  ASSERT_NE(win, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  UiWindow* owner = ui_windowFor(win);
  // Another program's window, beside the owner (not under the click on it).
  SDL_Window* other = SDL_CreateWindow(wmOtherTitle, 0, 0, 200, 150, SDL_WINDOW_SHOWN);
  ASSERT_NE(other, nullptr) << SDL_GetError();
  unsigned long ownerX = 0;
  ASSERT_TRUE(eventually([&] { return (ownerX = clientTitled(ownerTitle)) != 0; }))
      << "the owner did not come up as a client of the window manager";

  // The dialog on the renderer that play uses: an OpenGL one makes the window anew.
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "opengl", SDL_HINT_OVERRIDE);
  MpDiscovery saved = mp_discovery;
  mp_discovery = MpDiscovery{fakeBest, fakeListen, fakePoll, fakeStop};
  ui_frameHook = wmHook;
  wm.ownerWindow = win;
  std::thread user(wmUser, ownerX);
  mp_choice ch{};
  testing::internal::CaptureStdout();
  int confirmed = mp_dialog(owner, 0, 0, 3, nullptr, &ch);  // port 0: its message box
  std::string out = testing::internal::GetCapturedStdout();
  wm.done = true;
  user.join();
  ui_frameHook = nullptr;
  mp_discovery = saved;
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ui_windowRelease(owner);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(win);
  SDL_DestroyWindow(other);

  ASSERT_EQ(wm.failure, "") << out;
  EXPECT_EQ(wm.boxes, 1);
  EXPECT_EQ(confirmed, 0);
  EXPECT_GE(wm.framesAfterBox, 10);
  if (wm.renderer != "opengl")
    printf("note: the dialog drew with the %s renderer, which keeps its window\n",
           wm.renderer.c_str());
}

}  // namespace

// A run in which a test skipped and none failed ends with code 77, which CTest counts as
// skipped: a test that cannot run here shows by its name in CTest's summary instead of passing.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (rc == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
  return rc;
}
