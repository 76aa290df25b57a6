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

// The drivers that show windows on a desktop, whose start is a display for the warning box and
// the ROM file chooser (SDL's names, in any case), and those that show nothing to anyone.
TEST(VideoDriver, DesktopDriversAreX11AndWayland) {
  for (const char* name : {"x11", "wayland", "X11", "Wayland"})
    EXPECT_TRUE(ui_isDesktopDriver(name)) << name;
  for (const char* name : {"offscreen", "dummy", "evdev", "KMSDRM", "", "x", "waylandx"})
    EXPECT_FALSE(ui_isDesktopDriver(name)) << name;
  EXPECT_FALSE(ui_isDesktopDriver(nullptr));
}

// A line that a start of another driver than X11's leaves on standard error is not said to be
// the X display's, whether DISPLAY names one or not: SDL's Wayland driver with no compositor to
// be found fails, the Wayland library having written why.
TEST_F(Video, LineOfAnotherDriverIsNotTheXDisplays) {
  for (const char* display : {(const char*)nullptr, ":no-display"}) {
    SCOPED_TRACE(display ? display : "no DISPLAY");
    TcEnvScope x11("DISPLAY", display);
    TcEnvScope asked("SDL_VIDEODRIVER", "wayland");
    ASSERT_FALSE(ui_startVideo()) << "started " << current();
    std::string error = SDL_GetError(), note = ui_refusalNote();
    EXPECT_EQ(error.rfind("wayland not available (the video library said: ", 0), 0u) << error;
    EXPECT_NE(error.find("XDG_RUNTIME_DIR"), std::string::npos) << error;
    EXPECT_EQ(note.rfind("; the video library said: ", 0), 0u) << note;
    EXPECT_EQ(note.find("X display"), std::string::npos) << note;
  }
}

}  // namespace
