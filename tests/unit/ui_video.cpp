// SDL's video as ui_startVideo starts it: the driver that SDL_VIDEODRIVER asks for is the one
// used, and the driver list it gives SDL where none is asked for does not outlast that start.
// Each case runs with no Wayland compositor to be found, where ui_startVideo gives SDL a list
// of its own, with or without an X display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_files.h"
#include "ui.h"

namespace {

class Video : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "video left running"; }
  void TearDown() override {
    while (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  static std::string current() {
    const char* d = SDL_GetCurrentVideoDriver();
    return d ? d : "<none>";
  }
  TcEnvScope socket{"WAYLAND_SOCKET", nullptr};
  TcEnvScope wayland{"WAYLAND_DISPLAY", nullptr};
  TcEnvScope runtime{"XDG_RUNTIME_DIR", nullptr};
  TcEnvScope audio{"SDL_AUDIODRIVER", "dummy"};
};

// A driver asked for is the one SDL starts, not the first of the list that can start (the X11
// one where there is a display, else the offscreen one ahead of the dummy).
TEST_F(Video, DriverAskedForIsUsed) {
  for (const char* driver : {"dummy", "offscreen"}) {
    SCOPED_TRACE(std::string("SDL_VIDEODRIVER=") + driver);
    TcEnvScope asked("SDL_VIDEODRIVER", driver);
    ASSERT_TRUE(ui_startVideo()) << SDL_GetError();
    EXPECT_EQ(current(), driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
}

// After a start with no driver asked for, a later start in the same process that asks for one,
// by the hint at its normal priority or by SDL_VIDEODRIVER, gets it.
TEST_F(Video, LaterRequestIsHonouredAfterAStartWithNoneAsked) {
  enum Way { HINT, ENVIRONMENT };
  for (Way way : {HINT, ENVIRONMENT}) {
    SCOPED_TRACE(way == HINT ? "by the hint" : "by SDL_VIDEODRIVER");
    {
      TcEnvScope none("SDL_VIDEODRIVER", nullptr);
      ASSERT_TRUE(ui_startVideo()) << SDL_GetError();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    TcEnvScope asked("SDL_VIDEODRIVER", way == ENVIRONMENT ? "dummy" : nullptr);
    if (way == HINT) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    EXPECT_EQ(current(), "dummy");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
}

}  // namespace
