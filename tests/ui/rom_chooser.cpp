// The ROM file chooser and the warning box on a display (Xvfb): a chooser of our own on PATH
// in place of zenity, which records its arguments and answers with a path or a cancel, and the
// message boxes answered by the hook. The chooser and the boxes are shown only where an X11 or
// Wayland display can be opened, so these runs need one: without DISPLAY they fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mpmenu.h"
#include "test_boxes.h"
#include "test_files.h"
#include "ui.h"

namespace {

std::vector<TcBox>& boxes = tc_boxes;
int& answer = tc_boxAnswer;

class RomChooser : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "needs an X display (DISPLAY is not set)";
    boxes.clear();
    answer = UI_IDOK;
    ui_messageBoxHook = tc_recordBox;
    const char* p = getenv("PATH");
    oldPath = p ? p : "";
  }
  void TearDown() override {
    ui_messageBoxHook = nullptr;
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("CHOOSER_ARGS");
  }
  // A chooser of the test's own as zenity (tc_fakeChooser).
  void chooser(const std::string& picked, int code) {
    ASSERT_TRUE(tc_fakeChooser(tmp.path, picked, code));
  }
  TempDir tmp{"chooser"};
  std::string oldPath;
};

TEST_F(RomChooser, PickedFile) {
  chooser("/home/me/games/bwk2 \"rev1\".SMC", 0);
  char out[1200];
  ASSERT_EQ(mp_ask_rom(out, sizeof out), 1);
  EXPECT_STREQ(out, "/home/me/games/bwk2 \"rev1\".SMC");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Bramblewick 2");
  EXPECT_EQ(boxes[0].text,
            "Bramblewick 2 needs your own game ROM.\n\nPick your Bramblewick 2 (USA) version "
            "1.1 ROM file (.vxc or .smc).\nIt is checked and copied into the game folder.");
  EXPECT_EQ(boxes[0].flags, UI_MB_OKCANCEL | UI_MB_ICONINFORMATION);
  EXPECT_EQ(tc_readLines(tmp.path + "args"),
            (std::vector<std::string>{
                "--file-selection",
                "--title=Pick your Bramblewick 2 (USA) ROM",
                "--file-filter=VEXA ROM (*.vxc;*.smc) | *.vxc *.smc *.VXC *.SMC",
                "--file-filter=All files | *",
            }));
}

TEST_F(RomChooser, DeclinedCancelledOrMissing) {
  // Cancel in the explanation box: no chooser runs.
  chooser("/x.vxc", 0);
  answer = UI_IDCANCEL;
  char out[64] = "old";
  EXPECT_EQ(mp_ask_rom(out, sizeof out), 0);
  EXPECT_EQ(tc_readText(tmp.path + "args"), "<missing>");

  // Cancel in the chooser.
  answer = UI_IDOK;
  chooser("", 1);
  EXPECT_EQ(mp_ask_rom(out, sizeof out), 0);
  EXPECT_STREQ(out, "");

  // A path longer than the buffer is refused rather than cut.
  chooser(std::string(100, 'p'), 0);
  EXPECT_EQ(mp_ask_rom(out, sizeof out), 0);
  EXPECT_STREQ(out, "");

  // A chooser that the system cannot start (its interpreter is missing): a line says why, and
  // it counts as cancel.
  chooser("/x.vxc", 0);
  {
    FILE* f = fopen((tmp.path + "zenity").c_str(), "w");
    ASSERT_TRUE(f);
    fputs("#!/nonexistent/interpreter\n", f);
    fclose(f);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(mp_ask_rom(out, sizeof out), 0);
  std::string printed = testing::internal::GetCapturedStdout();
  // (the path as found on PATH, whose folder ends in "/")
  EXPECT_EQ(printed,
            "can't start the file chooser " + tmp.path + "/zenity: No such file or directory\n");
  EXPECT_STREQ(out, "");

  // No chooser at all: one box tells how to give the ROM, and it counts as cancel.
  boxes.clear();
  setenv("PATH", (tmp.path + "empty").c_str(), 1);
  EXPECT_EQ(mp_ask_rom(out, sizeof out), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Bramblewick 2");
  EXPECT_NE(boxes[0].text.find("--rom"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("--import"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[0].flags, UI_MB_OK | UI_MB_ICONINFORMATION);
}

// The chooser is a program of the desktop's, and the warning box without a window under it is
// the system's: both are shown on the display whichever driver SDL's own windows are asked to
// use.
TEST_F(RomChooser, RunsWhicheverVideoDriverIsAskedFor) {
  const char* old = getenv("SDL_VIDEODRIVER");
  std::string oldDriver = old ? old : "";
  for (const char* driver : {"", "x11", "dummy", "offscreen"}) {
    SCOPED_TRACE(std::string("SDL_VIDEODRIVER=") + driver);
    setenv("SDL_VIDEODRIVER", driver, 1);
    chooser("/roms/bwk2.vxc", 0);
    char out[64];
    EXPECT_EQ(mp_ask_rom(out, sizeof out), 1);
    EXPECT_STREQ(out, "/roms/bwk2.vxc");

    boxes.clear();
    EXPECT_EQ(mp_message(nullptr, "Could not host."), UI_IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Bramblewick 2 - online co-op");
    EXPECT_EQ(boxes[0].text, "Could not host.");
    EXPECT_EQ(boxes[0].flags, UI_MB_OK | UI_MB_ICONWARNING);
  }
  if (old) setenv("SDL_VIDEODRIVER", oldDriver.c_str(), 1);
  else unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
