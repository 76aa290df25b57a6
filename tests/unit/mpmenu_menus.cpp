// The menu bar and the Controllers menu on a window of SDL's dummy video driver, with SDL
// virtual game controllers as the connected devices: the items, their ids, check marks and
// grey notes, the commands the events carry, and the hidden-window test's menu steps.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls.h"
#include "devmodes.h"
#include "mpmenu.h"
#include "ui.h"
#include "virtual_pads.h"

namespace {

// Before any bar exists the menu calls do nothing (the first test of the program, so that no
// other test has built a bar yet).
TEST(MenuBeforeAttach, ShowAndRefreshDoNothing) {
  // Value-initialised, so menu starts out null; finding it still null after both calls proves that
  // neither of them built a bar.
  UiWindow w{};
  mp_show_menu(&w, 1);
  mp_refresh_controllers(&w);
  EXPECT_EQ(w.menu, nullptr);
  mp_show_menu(nullptr, 1);
  mp_refresh_controllers(nullptr);
}

// Each test gets a fresh SDL with one hidden window. Attaching the bar is left to the test, so
// that it can plug controllers in first, pick online or offline, or work without a bar.
class Menus : public testing::Test, protected VirtualPads {
 protected:
  void SetUp() override {
    // SDL picks its video driver during SDL_Init, so this has to be set before that call.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The window is hidden and has no focus, and without this hint SDL drops controller events
    // that arrive while the program is in the background.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    onlyVirtualPads();
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // The choices are globals that outlive a test, so they are put back to automatic before the
    // menu is built from them.
    g_playerInput[0] = g_playerInput[1] = InputSource{SRC_AUTO, 0};
    win = SDL_CreateWindow("menus", 0, 0, 1024, 896, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    // mp_attach gives no bar to a window without a renderer, so one must exist before attach() is
    // called. The pointer isn't kept, because TearDown asks SDL for it again.
    ASSERT_NE(SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE), nullptr) << SDL_GetError();
  }
  void TearDown() override {
    // Still null in a test that never attached. The release comes first, while the SDL window and
    // its renderer still exist.
    if (hwnd) ui_windowRelease(hwnd);
    controls_shutdown();
    unplugAll();
    SDL_DestroyRenderer(SDL_GetRenderer(win));
    SDL_DestroyWindow(win);
    SDL_Quit();
  }
  void attach(int online) {
    hwnd = mp_attach(win, online);
    ASSERT_NE(hwnd, nullptr);
  }
  // The printed tree of a menu, as the hidden-window test prints it.
  static std::string dump(const UiMenu* m) {
    // GoogleTest allows one stdout capture at a time, so dump() must not be called while a test is
    // capturing output itself.
    testing::internal::CaptureStdout();
    dump_menu(m, 0);
    return testing::internal::GetCapturedStdout();
  }
  // Looks the sub-menu up from the bar on each call, so a test sees the current one after a
  // refresh instead of holding on to an old pointer.
  const UiMenu* controllersMenu() {
    const UiMenuItem* it = ui_menuItem(ui_getMenu(hwnd), 1);
    return it ? it->sub : nullptr;
  }
  // The SDL events waiting in the queue that are window messages, decoded as menu commands.
  struct Command {
    int result, player, choice;
  };
  // Empties the whole queue and drops events of other types, so calling it and ignoring the result
  // clears what was left from setup. A window message that is no menu command is kept as MP_NONE,
  // so it still counts in the size checks.
  static std::vector<Command> takeCommands() {
    std::vector<Command> v;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type != ui_messageEventType()) continue;
      Command c{MP_NONE, -1, -1};
      c.result = mp_event_command(&e, &c.player, &c.choice);
      v.push_back(c);
    }
    return v;
  }
  // The size, 1024x896, is the client area that the test-command test expects to see printed.
  SDL_Window* win = nullptr;
  UiWindow* hwnd = nullptr;
};

TEST_F(Menus, MultiplayerMenuOfflineAndOnline) {
  struct Case {
    int online;
    const char* dump;
    // One id for each item, with 0 for the separator. The dump has no line for a separator: online
    // it prints three lines for four items.
    std::vector<int> ids;
  };
  const Case cases[] = {
      {0, "      &Host a game...\n      &Join a game...\n", {MP_CMD_HOST, MP_CMD_JOIN}},
      {1,
       "      &Host a game...\n      &Join a game...\n      &Leave and play offline\n",
       {MP_CMD_HOST, MP_CMD_JOIN, 0, MP_CMD_LEAVE}},
  };
  for (const Case& c : cases) {
    // The second case attaches to the same window again, so the bar is fetched anew afterwards.
    attach(c.online);
    const UiMenu* bar = ui_getMenu(hwnd);
    ASSERT_EQ(ui_menuCount(bar), 2);
    EXPECT_EQ(ui_menuItem(bar, 0)->text, "&Multiplayer");
    EXPECT_EQ(ui_menuItem(bar, 1)->text, "&Controllers");
    const UiMenu* mp = ui_menuItem(bar, 0)->sub;
    EXPECT_EQ(dump(mp), c.dump) << "online " << c.online;
    // Must stop the test on a mismatch, since the loop below indexes c.ids by the menu's own
    // count.
    ASSERT_EQ(ui_menuCount(mp), (int)c.ids.size());
    for (int i = 0; i < ui_menuCount(mp); i++) EXPECT_EQ(ui_menuItem(mp, i)->id, c.ids[i]);
    if (c.online) {
      EXPECT_TRUE(ui_menuItem(mp, 2)->separator);
    }
  }
}

// Uses a window of its own and leaves hwnd null, so TearDown has no bar to release.
TEST_F(Menus, WindowWithoutRendererGetsNoBar) {
  SDL_Window* bare = SDL_CreateWindow("bare", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(mp_attach(bare, 0), nullptr);
  SDL_DestroyWindow(bare);
}

// One case of the Controllers menu: the controllers plugged in, the choices made and the one
// unplugged afterwards, and the menu that results.
struct ControllersCase {
  const char* what;
  int pads;                // controllers plugged in first (slots 0, 1, ...)
  // Pad numbers are slots counted from 0, while the menu counts from 1: {SRC_PAD, 2} appears as
  // "Controller 3".
  InputSource p1, p2;      // the players' choices
  int unplug;              // pad unplugged after the choices, -1 none
  const char* dump;        // with NAME for the controllers' name
  // An id is 2100 + 32 * player + choice, with player counted from 0 and choice 0 for automatic, 1
  // for the keyboard and 2 + slot for a controller. Player 2's controller in slot 2 is thus 2100 +
  // 32 + 4 = 2136. Separators and grey notes have id 0.
  std::vector<int> p2ids;  // the ids of player 2's sub-menu
};

// The search restarts at the beginning after each replacement, so it ends only if the name doesn't
// itself contain "NAME".
std::string withName(std::string s, const std::string& name) {
  for (size_t at; (at = s.find("NAME")) != std::string::npos;) s.replace(at, 4, name);
  return s;
}

// In the unplugging case the lost controller stays as a checked line, with its id 2136, only in
// the menu of the player who chose it; player 1's list ends at Controller 2.
const ControllersCase controllersCases[] = {
    {"no controller",
     0,
     {SRC_AUTO, 0},
     {SRC_AUTO, 0},
     -1,
     "      Player &1:  keyboard\n"
     "    [x] Automatic: keyboard + the first free controller\n"
     "        Keyboard\n"
     "        (no controller connected)  (grey)\n"
     "      Player &2:  no controller\n"
     "    [x] Automatic: the next free controller\n"
     "        Keyboard\n"
     "        (no controller connected)  (grey)\n"
     "      Online: both choices control your own player  (grey)\n",
     {2132, 2133, 0, 0}},
    {"one controller, both automatic",
     1,
     {SRC_AUTO, 0},
     {SRC_AUTO, 0},
     -1,
     "      Player &1:  keyboard + Controller 1 (NAME)\n"
     "    [x] Automatic: keyboard + the first free controller\n"
     "        Keyboard\n"
     "        Controller 1: NAME\n"
     "      Player &2:  no controller\n"
     "    [x] Automatic: the next free controller\n"
     "        Keyboard\n"
     "        Controller 1: NAME\n"
     "      Online: both choices control your own player  (grey)\n",
     {2132, 2133, 0, 2134}},
    {"player 2's controller 3 unplugged",
     3,
     {SRC_AUTO, 0},
     {SRC_PAD, 2},
     2,
     "      Player &1:  keyboard + Controller 1 (NAME)\n"
     "    [x] Automatic: keyboard + the first free controller\n"
     "        Keyboard\n"
     "        Controller 1: NAME\n"
     "        Controller 2: NAME\n"
     "      Player &2:  Controller 3 (not connected)\n"
     "        Automatic: the next free controller\n"
     "        Keyboard\n"
     "        Controller 1: NAME\n"
     "        Controller 2: NAME\n"
     "    [x] Controller 3: (not connected)\n"
     "      Online: both choices control your own player  (grey)\n",
     {2132, 2133, 0, 2134, 2135, 2136}},
    {"keyboard and the second controller",
     2,
     {SRC_KEYBOARD, 0},
     {SRC_PAD, 1},
     -1,
     "      Player &1:  keyboard\n"
     "        Automatic: keyboard + the first free controller\n"
     "    [x] Keyboard\n"
     "        Controller 1: NAME\n"
     "        Controller 2: NAME\n"
     "      Player &2:  Controller 2 (NAME)\n"
     "        Automatic: the next free controller\n"
     "        Keyboard\n"
     "        Controller 1: NAME\n"
     "    [x] Controller 2: NAME\n"
     "      Online: both choices control your own player  (grey)\n",
     {2132, 2133, 0, 2134, 2135}},
};

TEST_F(Menus, ControllersMenuFromDevicesAndChoices) {
  // Attached once, before any controller exists, so the later menus can only come from
  // mp_refresh_controllers.
  attach(0);
  for (const ControllersCase& c : controllersCases) {
    for (int i = 0; i < c.pads; i++) plug();
    controls_choose(0, c.p1.kind, c.p1.pad);
    controls_choose(1, c.p2.kind, c.p2.pad);
    // Pads are plugged in slot order from an empty start, so the index of the pad is also its
    // slot.
    if (c.unplug >= 0) unplug((size_t)c.unplug);
    mp_refresh_controllers(hwnd);
    // Slot 0 is not unplugged in these cases, so its name can still be read here. It stands for
    // every pad's name in the expected text.
    std::string name = c.pads > 0 ? controls_padName(0) : "";
    EXPECT_EQ(dump(controllersMenu()), withName(c.dump, name)) << c.what;
    const UiMenu* p2 = ui_menuItem(controllersMenu(), 1)->sub;
    std::vector<int> ids;
    for (int i = 0; i < ui_menuCount(p2); i++) ids.push_back(ui_menuItem(p2, i)->id);
    EXPECT_EQ(ids, c.p2ids) << c.what;
    // The note and the separator above it.
    ASSERT_EQ(ui_menuCount(controllersMenu()), 4);
    EXPECT_TRUE(ui_menuItem(controllersMenu(), 2)->separator);
    EXPECT_EQ(ui_menuItem(controllersMenu(), 3)->id, 0);

    // Undoes the case in the same order as TearDown, so that the next one starts with no devices,
    // its pads fill the slots from 0 and both players are automatic.
    controls_shutdown();
    unplugAll();
    g_playerInput[0] = g_playerInput[1] = InputSource{SRC_AUTO, 0};
  }
}

// Needs no bar, because the events are built by hand. The controller ids run from 2100 to 2163, 32
// for each player: 2163 is 63 past the start, so player 1, choice 31. The ids on either side, 2099
// and 2164, must give nothing.
TEST_F(Menus, EventsToCommands) {
  struct Case {
    unsigned msg;
    int id;
    intptr_t lparam;
    int result, player, choice;
  };
  const Case cases[] = {
      {UI_COMMAND, 2001, 0, MP_HOST, -1, -1},
      {UI_COMMAND, 2002, 0, MP_JOIN, -1, -1},
      {UI_COMMAND, 2003, 0, MP_LEAVE, -1, -1},
      {UI_COMMAND, 2999, 0, MP_TESTCMD, -1, -1},
      {UI_COMMAND, 2100, 0, MP_CONTROLLER, 0, 0},
      {UI_COMMAND, 2135, 0, MP_CONTROLLER, 1, 3},  // player 2, the controller in slot 1
      {UI_COMMAND, 2163, 0, MP_CONTROLLER, 1, 31},
      {UI_COMMAND, 2164, 0, MP_NONE, -1, -1},
      {UI_COMMAND, 2099, 0, MP_NONE, -1, -1},
      {UI_COMMAND, 2001, 1234, MP_NONE, -1, -1},  // sent by a dialog item, not a menu
      {UI_TIMER, 2001, 0, MP_NONE, -1, -1},
  };
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = ui_messageEventType();
    e.user.code = (Sint32)c.msg;
    // The message travels in the user event's fields: its number in code, the packed command id in
    // data1 and lparam in data2.
    e.user.data1 = reinterpret_cast<void*>(ui_command(c.id, 0));
    e.user.data2 = reinterpret_cast<void*>(c.lparam);
    // Preset to -1 so that the checks below also show that both are left alone unless the command
    // is a controller choice.
    int player = -1, choice = -1;
    EXPECT_EQ(mp_event_command(&e, &player, &choice), c.result) << c.id;
    EXPECT_EQ(player, c.player) << c.id;
    EXPECT_EQ(choice, c.choice) << c.id;
  }
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  EXPECT_EQ(mp_event_command(&key, nullptr, nullptr), MP_NONE);
}

TEST_F(Menus, ChosenItemCommandsComeBackThroughTheQueue) {
  attach(1);
  // Throws away whatever creating and attaching the window queued, so that the count below covers
  // just the two posted commands.
  takeCommands();
  // What a click on "&Leave and play offline" and on player 2's "Keyboard" posts.
  ui_postMessage(hwnd, UI_COMMAND, ui_command(MP_CMD_LEAVE, 0), 0);
  // 32 steps over player 1's ids and 1 is the keyboard choice, which must decode to player 1
  // (counted from 0) and choice 1.
  ui_postMessage(hwnd, UI_COMMAND, ui_command(MP_CMD_CONTROLLER + 32 + 1, 0), 0);
  std::vector<Command> got = takeCommands();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].result, MP_LEAVE);
  EXPECT_EQ(got[1].result, MP_CONTROLLER);
  EXPECT_EQ(got[1].player, 1);
  EXPECT_EQ(got[1].choice, 1);
}

TEST_F(Menus, PostTestCommandPrintsTheMenuAndPostsInOrder) {
  // Plugged in first, so that the controller is already there when the bar is built.
  plug();
  attach(0);
  // The bar takes its height out of the window, so the window grows by that much to leave a client
  // area of 896 rows.
  SDL_SetWindowSize(win, 1024, 896 + ui_menuBarHeight(hwnd));
  takeCommands();
  testing::internal::CaptureStdout();
  mp_post_testcmd(hwnd, 1, 2);
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 matches only at the start of the text, so this line must be the first
  // one printed.
  EXPECT_EQ(out.rfind("window: menu bar attached, client area 1024x896\n", 0), 0u) << out;
  EXPECT_NE(out.find("\n      &Multiplayer\n        &Host a game...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n      [x] Automatic: keyboard + the first free controller\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n        Online: both choices control your own player  (grey)\n"),
            std::string::npos)
      << out;
  std::vector<Command> got = takeCommands();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].result, MP_TESTCMD);
  EXPECT_EQ(got[1].result, MP_CONTROLLER);
  EXPECT_EQ(got[1].player, 1);
  EXPECT_EQ(got[1].choice, 2);

  // Without its bar (fullscreen) the window still gets the commands; no tree is printed.
  int bar = ui_menuBarHeight(hwnd);
  // The bar's height is read before it is hidden. The window keeps its size, so the client area
  // gains those rows and becomes 896 + bar.
  mp_show_menu(hwnd, 0);
  testing::internal::CaptureStdout();
  // With player -1 only the test command is posted, with no controller choice after it.
  mp_post_testcmd(hwnd, -1, 0);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "window: menu bar MISSING, client area 1024x" + std::to_string(896 + bar) + "\n");
  got = takeCommands();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result, MP_TESTCMD);
  // Hiding must not lose the menu: showing it again has to bring it back without another attach.
  mp_show_menu(hwnd, 1);
  EXPECT_NE(ui_getMenu(hwnd), nullptr);
}

}  // namespace
