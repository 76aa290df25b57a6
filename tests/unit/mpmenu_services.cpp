// The services around play: the warning box and the ROM file chooser where there is no display
// to show them on (with a chooser of our own on PATH in place of zenity, and the message boxes
// answered by the hook; their runs on a display are in tests/ui) and the relaunch, whose new
// copy is this test program itself, started with a variable that makes it write the arguments
// it got and end at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mpmenu.h"
#include "test_boxes.h"
#include "test_files.h"
#include "ui.h"

namespace {

constexpr const char* recordVar = "BWK2_TEST_RECORD_ARGS";

// A copy of this program started with recordVar set writes its arguments, one per line, into
// the file the variable names, and ends before any test runs.
struct RecordArguments {
  RecordArguments() {
    const char* path = getenv(recordVar);
    if (!path) return;
    std::vector<uint8_t> cmdline = tc_readFile("/proc/self/cmdline");
    std::string tmp = std::string(path) + ".part";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (f) {
      for (uint8_t c : cmdline) fputc(c ? c : '\n', f);
      fclose(f);
      rename(tmp.c_str(), path);
    }
    _exit(0);
  }
} recordArguments;

std::vector<TcBox>& boxes = tc_boxes;
int& answer = tc_boxAnswer;

class Services : public testing::Test {
 protected:
  void SetUp() override {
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
    unsetenv(recordVar);
  }
  // A chooser of the test's own as zenity (tc_fakeChooser).
  void chooser(const std::string& picked, int code) {
    ASSERT_TRUE(tc_fakeChooser(tmp.path, picked, code));
  }
  TempDir tmp{"services"};
  std::string oldPath;
};

// With no X11 or Wayland display to show them on (none named, or one named that cannot be
// opened), neither the boxes nor the chooser are shown, whether a video driver is asked for or
// not, and also where SDL's own windows could be drawn by a driver that shows nothing: one
// line says why, and the answer is no file (for the warning box, no box).
TEST_F(Services, NothingShownWithoutADisplay) {
  for (const char* display : {(const char*)nullptr, ":no-display"})
    for (const char* driver : {(const char*)nullptr, "", "dummy", "offscreen", "x11"}) {
      SCOPED_TRACE(std::string(display ? display : "no DISPLAY") + ", SDL_VIDEODRIVER " +
                   (driver ? driver : "unset"));
      chooser("/x.vxc", 0);
      remove((tmp.path + "args").c_str());
      boxes.clear();
      TcEnvScope noDriver("SDL_VIDEODRIVER", driver);
      TcEnvScope x11("DISPLAY", display);
      TcEnvScope wayland("WAYLAND_DISPLAY", nullptr);
      TcEnvScope runtime("XDG_RUNTIME_DIR", tmp.folder().c_str());  // no compositor's socket
      char out[64] = "old";
      testing::internal::CaptureStdout();
      EXPECT_EQ(mp_ask_rom(out, sizeof out), 0);
      std::string printed = testing::internal::GetCapturedStdout();
      EXPECT_STREQ(out, "");
      EXPECT_TRUE(boxes.empty()) << boxes[0].text;
      EXPECT_EQ(tc_readText(tmp.path + "args"), "<missing>") << "the chooser ran";
      EXPECT_EQ(printed.rfind("can't ask for the ROM file: there is no display to show the file "
                              "chooser on (",
                              0),
                0u)
          << printed;
      EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;

      testing::internal::CaptureStdout();
      EXPECT_EQ(mp_message(nullptr, "Could not host."), 0);
      printed = testing::internal::GetCapturedStdout();
      EXPECT_TRUE(boxes.empty()) << boxes[0].text;
      EXPECT_EQ(printed.rfind("can't show the message box: there is no display to show it on (", 0),
                0u)
          << printed;
      EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    }
}

TEST_F(Services, RelaunchPassesEachArgumentAsItStands) {
  std::string record = tmp.path + "relaunched";
  setenv(recordVar, record.c_str(), 1);
  // A path with quotes, spaces and shell characters stays one argument.
  std::vector<std::string> args = {"--host",  "7845",
                                   "--delay", "3",
                                   "--rom",   "/roms/my \"best\" rom; rm -rf $HOME 'x'.vxc"};
  ASSERT_EQ(mp_relaunch(args), 1);
  for (int i = 0; i < 500 && tc_readText(record) == "<missing>"; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
  std::vector<std::string> got = tc_readLines(record);
  ASSERT_EQ(got.size(), args.size() + 1) << tc_readText(record);
  char self[4096];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  self[len] = 0;
  EXPECT_EQ(got[0], self);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()), args);

  // Leaving online play: no arguments at all.
  remove(record.c_str());
  ASSERT_EQ(mp_relaunch({}), 1);
  for (int i = 0; i < 500 && tc_readText(record) == "<missing>"; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
  EXPECT_EQ(tc_readLines(record), std::vector<std::string>{self});
}

}  // namespace
