// Play on an X display of the test's own (Xvfb) that goes away: the server killed, the program's
// connection killed from outside (xkill), its window destroyed from outside (xdotool). Each
// ends play as a quit does, with the program's own lines and no line of Xlib's, and the
// cartridge's battery RAM in bwk2.srm; and a display that refuses the program (a server that
// wants a cookie the program lacks) is said to be no display in one line of the program's,
// with the server's reason in it. Play can host from its menu, so the test process runs in a
// private network namespace (skipped, saying so, where none can be made), and so does its X
// server.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "folder.h"
#include "options.h"
#include "play.h"
#include "rc_rt.h"
#include "rom.h"
#include "test_child.h"
#include "test_files.h"
#include "test_net.h"
#include "testcart.h"
#include "ui.h"

namespace fs = std::filesystem;

namespace {

constexpr int batterySize = 8192;

// A 4 MiB LoROM image with 8 KiB of battery RAM whose reset code adds 1 to the first byte of
// battery RAM (so the file written shows that this session read the old one and ran) and idles.
std::vector<uint8_t> batteryCart() {
  const std::vector<uint8_t> code = {
      0x78,                    // sei
      0x18, 0xFB,              // clc; xce
      0xE2, 0x30,              // sep #$30
      0xAF, 0x00, 0x00, 0x70,  // lda $70:0000
      0x1A,                    // inc a
      0x8F, 0x00, 0x00, 0x70,  // sta $70:0000
      0x80, 0xFE,              // bra *
  };
  return tc_makeRom((uint32_t)romImageSize, code, 1, 0x02, 0x03);
}

// The tools, as configuration found them (the test's environment names them); the name alone,
// looked up on PATH, when run by hand.
std::string tool(const char* variable, const char* name) {
  const char* path = getenv(variable);
  return path && *path ? path : name;
}

// In a child: runs the program of args[0] (found on PATH) with the arguments, or ends with 127.
[[noreturn]] void execArgs(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Runs a program to its end with its standard output kept; its exit code, or -1.
int runTool(const std::vector<std::string>& args, std::string* out) {
  int p[2];
  if (pipe(p) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
    execArgs(args);
  }
  close(p[1]);
  char buf[512];
  ssize_t n;
  out->clear();
  while (pid > 0 && (n = read(p[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
  close(p[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An X server of the test's own (Xvfb) on a display number it picks itself, killed at the end.
struct XServer {
  pid_t pid = -1;
  std::string display;  // ":N"

  // Starts it (with access control by the cookies of `authFile` when one is given, and the
  // `extra` arguments) and waits until it takes connections; false with the reason when it
  // does not within 20 s.
  bool start(const std::string& authFile, std::string* why,
             const std::vector<std::string>& extra = {}) {
    int p[2];
    if (pipe(p) != 0) return (*why = "no pipe"), false;
    std::string xvfb = tool("BWK2_XVFB", "Xvfb");
    std::string fd = std::to_string(p[1]);
    std::vector<std::string> args = {xvfb,       "-displayfd", fd,  "-nolisten",   "tcp",
                                     "-noreset", "-screen",    "0", "1280x1024x24"};
    if (!authFile.empty()) args.insert(args.end(), {"-auth", authFile});
    args.insert(args.end(), extra.begin(), extra.end());
    pid = fork();
    if (pid == 0) {
      close(p[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);  // its own lines (keyboard map warnings) are not under test
      execArgs(args);
    }
    close(p[1]);
    std::string number;
    pollfd w{p[0], POLLIN, 0};
    while (pid > 0 && poll(&w, 1, 20000) == 1) {
      char c;
      if (read(p[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(p[0]);
    if (number.empty()) {
      *why = "the X server (" + xvfb + ") did not start";
      return false;
    }
    display = ":" + number;
    return true;
  }
  void stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~XServer() { stop(); }
};

class PlayDisplay : public testing::Test {
 protected:
  void SetUp() override {
    TN_REQUIRE_PRIVATE_NETWORK();
    ASSERT_FALSE(tmp.path.empty());
    dir = tmp.folder();
    srm = dir + "/bwk2.srm";
    snprintf(g_base, sizeof g_base, "%s/", dir.c_str());
    if (!g_rom) g_rom = static_cast<uint8_t*>(calloc(romBufferSize, 1));
    std::vector<uint8_t> image = batteryCart();
    memcpy(g_rom, image.data(), romImageSize);
    if (!g_cov) g_cov = static_cast<uint8_t*>(calloc(rc_covSize, 1));
    g_hiddenTest = 0;
    // Play picks its video driver as it would for a user: the display of the test's server.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override { g_base[0] = 0; }

  // fn() in a child process on the server's display, its standard error going to errFile().
  template <class F>
  ChildProcess startOnDisplay(F fn) {
    setenv("DISPLAY", server.display.c_str(), 1);
    std::string err = errFile();
    return startChild(
        [err, fn] {
          int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (fd >= 0) dup2(fd, 2);
          setvbuf(stdout, nullptr, _IONBF, 0);
          return fn();
        },
        60);
  }
  ChildProcess startPlay() {
    return startOnDisplay([] { return modePlay(false, false); });
  }
  // What the child printed until a line holding `text` (all of it when none came within 30 s).
  static std::string readUntil(const ChildProcess& child, const char* text) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{child.out, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[1024];
      ssize_t n = read(child.out, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, (size_t)n);
    }
    return out;
  }
  // The play window, found by the process that shows it.
  std::string playWindow(pid_t pid) {
    std::string ids;
    for (int i = 0; i < 100; i++) {
      int rc =
          runTool({tool("BWK2_XDOTOOL", "xdotool"), "search", "--pid", std::to_string(pid)}, &ids);
      if (rc == 0 && !ids.empty()) return ids.substr(0, ids.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }
  std::string errFile() const { return errDir.path + "stderr"; }

  // A battery file from an earlier session: a pattern, with 0x41 in the byte the cartridge
  // counts up.
  std::vector<uint8_t> earlierSave() {
    std::vector<uint8_t> data(batterySize);
    for (int i = 0; i < batterySize; i++) data[i] = (uint8_t)(i * 7 + 3);
    data[0] = 0x41;
    FILE* f = fopen(srm.c_str(), "wb");
    if (f) {
      fwrite(data.data(), 1, data.size(), f);
      fclose(f);
    }
    return data;
  }

  // Plays until the game runs, does `end` to the display, and checks play's end: exit code 1,
  // the line "play ends: <reason>" (a regular expression) and then play's closing line, nothing
  // on standard error, and the battery RAM of this session (the earlier save, counted up once)
  // in the only file of the program folder.
  template <class End>
  void playAndLose(End end, const std::string& reason) {
    std::string why;
    ASSERT_TRUE(server.start("", &why)) << why;
    std::vector<uint8_t> want = earlierSave();
    want[0]++;
    ChildProcess child = startPlay();
    ASSERT_GE(child.pid, 0);
    std::string out = readUntil(child, "joystick device(s) at start");
    if (out.find("joystick device(s) at start") != std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // some frames
      end(child.pid);
    }
    ChildResult r = finishChild(child);
    out += r.out;
    EXPECT_EQ(r.signal, 0) << out;
    EXPECT_EQ(r.code, 1) << out;
    std::regex lines("(^|\n)play ends: " + reason + "\n(.*\n)*audio \\(new\\): [^\n]*\n");
    EXPECT_TRUE(std::regex_search(out, lines))
        << "no line \"play ends: " << reason << "\" followed by play's closing line\n"
        << out;
    EXPECT_EQ(tc_readText(errFile()), "") << "lines on standard error";
    std::vector<uint8_t> saved = tc_readFile(srm);
    EXPECT_TRUE(saved == want) << "bwk2.srm: " << saved.size() << " bytes, the first "
                               << (saved.empty() ? -1 : saved[0]) << ", not " << batterySize
                               << " bytes, the first " << (int)want[0] << ", the rest as before";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"bwk2.srm"});
  }
  TempDir tmp{"display_lost"};
  TempDir errDir{"display_lost_err"};
  std::string dir, srm;
  XServer server;
};

TEST_F(PlayDisplay, ServerEndsDuringPlay) {
  playAndLose([this](pid_t) { server.stop(); }, "the connection to the X display was lost");
}

TEST_F(PlayDisplay, ConnectionKilledFromOutside) {
  playAndLose(
      [this](pid_t pid) {
        std::string window = playWindow(pid);
        ASSERT_FALSE(window.empty()) << "no window of the play process";
        std::string out;
        EXPECT_EQ(runTool({tool("BWK2_XKILL", "xkill"), "-display", server.display, "-id", window},
                          &out),
                  0);
      },
      "the connection to the X display was lost");
}

TEST_F(PlayDisplay, WindowDestroyedFromOutside) {
  playAndLose(
      [this](pid_t pid) {
        std::string window = playWindow(pid);
        ASSERT_FALSE(window.empty()) << "no window of the play process";
        std::string out;
        EXPECT_EQ(runTool({tool("BWK2_XDOTOOL", "xdotool"), "windowclose", window}, &out), 0);
      },
      "the X display refused a request for a window that no longer exists "
      "\\((BadWindow|BadDrawable|GLXBad(Drawable|CurrentWindow|CurrentDrawable|Window)), "
      "request [0-9]+\\.[0-9]+\\)");
}

// The window of an OpenGL renderer destroyed from outside, and the renderer's frame the first
// request after it: the first error is then GLX's (its numbers are the server's choice), and
// that one too is named a window that no longer exists, with GLX's name for it. The frame is
// sent as GLX requests (the server renders: indirect GLX), so that it is the swap's drawing
// that meets the missing window, whatever the GL library would do itself with a window it
// draws into directly.
TEST_F(PlayDisplay, WindowDestroyedBeforeAnOpenGLFrame) {
  std::string why;
  ASSERT_TRUE(server.start("", &why, {"+iglx"})) << why;
  ChildResult r = finishChild(startOnDisplay([this] {
    setenv("LIBGL_ALWAYS_INDIRECT", "1", 1);
    setenv("SDL_RENDER_DRIVER", "opengl", 1);
    if (!ui_startVideo()) return printf("no video: %s\n", SDL_GetError()), 2;
    if (!ui_catchDisplayLoss([](const char* reason) { printf("ends: %s\n", reason); }))
      return printf("display loss not caught on %s\n", SDL_GetCurrentVideoDriver()), 2;
    SDL_Window* window = SDL_CreateWindow("lost", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_RendererInfo info{};
    if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || strcmp(info.name, "opengl") != 0)
      return printf("no OpenGL renderer: %s\n", renderer ? info.name : SDL_GetError()), 2;
    for (int i = 0; i < 5; i++) {
      SDL_PumpEvents();
      SDL_RenderClear(renderer);
      SDL_RenderPresent(renderer);
    }
    std::string id = playWindow(getpid()), out;
    if (id.empty()) return printf("no window found\n"), 2;
    // xdotool's requests are done when it has ended: the window is gone before the next frame.
    if (runTool({tool("BWK2_XDOTOOL", "xdotool"), "windowclose", id}, &out) != 0)
      return printf("xdotool failed\n"), 2;
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    SDL_PumpEvents();  // reads the server's answers
    SDL_Delay(500);
    SDL_PumpEvents();
    printf("no error reached the program\n");
    return 0;
  }));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("ends: the X display refused a request for a window that no longer "
                        "exists \\(GLXBad(Drawable|CurrentWindow|CurrentDrawable|Window), "
                        "request [0-9]+\\.[0-9]+\\)\n")))
      << r.out;
  EXPECT_EQ(tc_readText(errFile()), "") << "lines on standard error";
}

// A display whose server wants a cookie the program lacks (as after su) is no display: play
// says so in its one line, which ends with the server's reason, and nothing is on standard
// error (neither the X11 library's line of that reason nor its empty line). So it is for the
// look that the file chooser takes.
TEST_F(PlayDisplay, ServerThatRefusesTheProgramIsNoDisplay) {
  // The server's one cookie (an authority file entry: family "any", no address and no display
  // number, MIT-MAGIC-COOKIE-1 and 16 bytes), which the program is not given.
  const std::string cookies = errDir.path + "cookies";
  std::string entry = {'\xff', '\xff', 0, 0, 0, 0, 0, 18};
  entry += "MIT-MAGIC-COOKIE-1";
  entry += {0, 16};
  for (int i = 0; i < 16; i++) entry += (char)(0x5a ^ i * 37);
  FILE* f = fopen(cookies.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(entry.data(), 1, entry.size(), f);
  fclose(f);
  std::string why;
  ASSERT_TRUE(server.start(cookies, &why)) << why;
  setenv("XAUTHORITY", (errDir.path + "no-such-file").c_str(), 1);
  const std::string said =
      "; the X display said: Authorization required, but no authorization "
      "protocol specified";

  ChildResult r = finishChild(startPlay());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "can't open the window: there is no display to open it on (no X11 or Wayland display "
            "could be opened, and SDL's offscreen driver shows nothing" +
                said + ")\n");
  EXPECT_EQ(tc_readText(errFile()), "");

  r = finishChild(startOnDisplay([] {
    printf("%s\n", ui_probeDesktopDisplay().c_str());
    return 0;
  }));
  EXPECT_EQ(r.out, "no X11 or Wayland display could be opened" + said + "\n");
  EXPECT_EQ(tc_readText(errFile()), "");

  // Asked for by SDL_VIDEODRIVER, the X11 driver fails with the server's reason in SDL's error.
  r = finishChild(startOnDisplay([] {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (ui_startVideo()) return 2;
    printf("%s\n", SDL_GetError());
    return 0;
  }));
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find(" (the X display said: Authorization required, but no authorization "
                       "protocol specified)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(tc_readText(errFile()), "");
  unsetenv("XAUTHORITY");
}

}  // namespace
