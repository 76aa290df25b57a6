// Play mode headless (SDL's dummy video and audio drivers) on a small cartridge image built
// here: the picture reaches the texture, audio is queued, signals end play through the
// normal end, and the battery file is written safely and read back on the next start.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "battery.h"
#include "controls.h"
#include "folder.h"
#include "options.h"
#include "play.h"
#include "rc_rt.h"
#include "rom.h"
#include "test_child.h"
#include "test_files.h"
#include "testcart.h"
#include "ui.h"
#include "vexa.h"
#include "vexa_other.h"

namespace fs = std::filesystem;

namespace {

constexpr int batterySize = 8192;

// A 4 MiB LoROM image with 8 KiB of battery RAM. Its reset code paints the backdrop red,
// adds 1 to the first battery RAM byte (so each start shows what the previous one left) and
// idles with the display on.
std::vector<uint8_t> batteryCart(bool withBattery = true) {
  std::vector<uint8_t> rom(romImageSize, 0);
  const uint8_t code[] = {
      0x78,                          // sei
      0x18, 0xFB,                    // clc; xce
      0xE2, 0x30,                    // sep #$30
      0xA9, 0x80, 0x8D, 0x00, 0x21,  // lda #$80; sta $2100 (forced blank)
      0x9C, 0x21, 0x21,              // stz $2121
      0xA9, 0x1F, 0x8D, 0x22, 0x21,  // lda #$1F; sta $2122
      0x9C, 0x22, 0x21,              // stz $2122 (colour 0 = red)
      0xAF, 0x00, 0x00, 0x70,        // lda $70:0000
      0x1A,                          // inc a
      0x8F, 0x00, 0x00, 0x70,        // sta $70:0000
      0xA9, 0x0F, 0x8D, 0x00, 0x21,  // lda #$0F; sta $2100 (display on)
      0x80, 0xFE,                    // bra *
  };
  memcpy(rom.data(), code, sizeof code);
  rom[0x100] = 0x40;  // rti at $8100
  uint8_t* h = rom.data() + 0x7FC0;
  memcpy(h, "BATTERY TEST         ", 21);
  h[21] = 0x20;                       // slow LoROM
  h[22] = withBattery ? 0x02 : 0x00;  // ROM + battery RAM
  h[23] = 0x0C;                       // 4 MiB
  h[24] = withBattery ? 0x03 : 0x00;  // 8 KiB
  h[25] = 0x01;
  h[28] = 0xFF;
  h[29] = 0xFF;  // checksum complement $FFFF, checksum 0
  for (int v = 0x7FE0; v < 0x8000; v += 2) {
    rom[v] = 0x00;
    rom[v + 1] = 0x81;
  }
  rom[0x7FFC] = 0x00;
  rom[0x7FFD] = 0x80;  // reset
  return rom;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

class Play : public testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir = tmp.folder();
    snprintf(g_base, sizeof g_base, "%s/", dir.c_str());
    srm = dir + "/bwk2.srm";
    useImage(batteryCart());
    if (!g_cov) g_cov = static_cast<uint8_t*>(calloc(rc_covSize, 1));
    g_hiddenTest = 0;
    g_virtualPads = 0;
    g_audioOld = false;
  }
  void TearDown() override {
    g_base[0] = 0;
    g_hiddenTest = 0;
    g_audioOld = false;
  }
  static void useImage(const std::vector<uint8_t>& image) {
    if (!g_rom) g_rom = static_cast<uint8_t*>(calloc(romBufferSize, 1));
    memcpy(g_rom, image.data(), romImageSize);
  }
  // modePlay with its output captured.
  int play(std::string* out, bool interp = false) {
    testing::internal::CaptureStdout();
    int rc = modePlay(interp, false);
    fflush(stdout);
    *out = testing::internal::GetCapturedStdout();
    return rc;
  }
  // Sends SIGTERM to this process once play has taken the signal over and `ms` have passed.
  static std::thread terminateLater(int ms) {
    return std::thread([ms] {
      for (;;) {
        struct sigaction cur;
        sigaction(SIGTERM, nullptr, &cur);
        if (cur.sa_handler != SIG_DFL) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      kill(getpid(), SIGTERM);
    });
  }
  TempDir tmp{"play"};
  std::string dir, srm;
};

TEST_F(Play, HiddenRunShowsThePictureAndQueuesAudio) {
  g_hiddenTest = 240;
  std::string out;
  ASSERT_EQ(play(&out), 0) << out;
  EXPECT_NE(out.find("joystick device(s) at start\n"), std::string::npos) << out;
  // (underruns depend on how busy the machine is, so they are not checked here)
  EXPECT_NE(out.find("audio (new): "), std::string::npos) << out;
  EXPECT_NE(out.find(" 0 dropped blocks in 240 frames\n"), std::string::npos) << out;
  EXPECT_EQ(g_playStats.frames, 240u);

  // The texture received the console's own picture: the cartridge's red backdrop.
  ASSERT_TRUE(g_playStats.picture);
  Vexa* ref = vexa_init();
  ASSERT_TRUE(vexa_loadRom(ref, g_rom, (int)romImageSize));
  vexa_setPixelFormat(ref, 1);
  for (int i = 0; i < 10; i++) vexa_runFrame(ref);
  static uint8_t frame[512 * 480 * 4];
  vexa_setPixels(ref, frame);
  uint32_t want;
  memcpy(&want, frame + 240 * 2048 + 256 * 4, 4);
  vexa_free(ref);
  EXPECT_EQ(g_playStats.centrePixel, want);
  const uint8_t* px = reinterpret_cast<const uint8_t*>(&g_playStats.centrePixel);
  EXPECT_GT(px[3], 0xC0) << "red";
  EXPECT_EQ(px[1] | px[2], 0) << "no blue or green";

  // Audio went through the resampler into the queue: about 800 frames per video frame.
  ASSERT_TRUE(g_playStats.audioOpen);
  EXPECT_GT(g_playStats.queuedFrames, 780u * 240);
  EXPECT_LT(g_playStats.queuedFrames, 820u * 240);

  // The hidden-window test writes no battery file and no coverage list.
  EXPECT_EQ(names(dir), std::vector<std::string>{});
}

// What play's frames saw of a game controller plugged in once play runs.
struct HotPlug {
  int passes = 0;
  bool controllersRunning = false;
  int padsBefore = -1;
  int padsAfter = -1;
  int attached = -1;  // the virtual controller's device index, or -1
} hotPlug;

void hotPlugHook(SDL_Window*, SDL_Renderer*) {
  if (hotPlug.passes++ == 0) {
    hotPlug.controllersRunning = SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0;
    hotPlug.padsBefore = controls_padCount();
    hotPlug.attached = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
  } else {
    hotPlug.padsAfter = controls_padCount();
  }
}

// Play starts SDL's game controllers with its video: a controller plugged in while it runs
// comes to the controls through SDL's events and takes a slot.
TEST_F(Play, ControllerPluggedInDuringPlayIsSeen) {
  g_hiddenTest = 60;
  hotPlug = HotPlug{};
  ui_frameHook = hotPlugHook;
  std::string out;
  int rc = play(&out);
  ui_frameHook = nullptr;
  ASSERT_EQ(rc, 0) << out;
  ASSERT_GT(hotPlug.passes, 1) << "play drew no frames";
  ASSERT_GE(hotPlug.attached, 0) << "no virtual controller could be attached";
  EXPECT_TRUE(hotPlug.controllersRunning) << "SDL's game controllers were not started";
  EXPECT_EQ(hotPlug.padsAfter, hotPlug.padsBefore + 1) << out;
}

TEST_F(Play, OldAudioPathAndNoDevice) {
  g_hiddenTest = 60;
  g_audioOld = true;
  std::string out;
  ASSERT_EQ(play(&out), 0) << out;
  EXPECT_EQ(g_playStats.frames, 60u);
  EXPECT_EQ(g_playStats.queuedFrames % 800, 0u);
  EXPECT_EQ(g_playStats.queuedFrames, 800u * (60 - g_playStats.drops));
  EXPECT_NE(out.find("audio (old): "), std::string::npos) << out;

  // Without any sound driver the game still plays, time-paced and silent.
  g_audioOld = false;
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  ASSERT_EQ(play(&out), 0) << out;
  EXPECT_FALSE(g_playStats.audioOpen);
  EXPECT_EQ(g_playStats.frames, 60u);
  EXPECT_EQ(g_playStats.queuedFrames, 0u);
  EXPECT_NE(out.find("audio (new): 0 underruns, 0 dropped blocks in 60 frames\n"),
            std::string::npos)
      << out;
}

TEST_F(Play, SignalEndsPlayAndTheBatteryFileCarriesOver) {
  std::string out;
  std::thread t = terminateLater(700);
  int rc = play(&out);
  t.join();
  ASSERT_EQ(rc, 0) << out;
  EXPECT_GT(g_playStats.frames, 0u);
  std::vector<uint8_t> saved = tc_readFile(srm);
  ASSERT_EQ(saved.size(), (size_t)batterySize);
  EXPECT_EQ(saved[0], 1);
  EXPECT_EQ(names(dir), std::vector<std::string>{"bwk2.srm"}) << "temporary file left behind";

  // The next start reads it back: the cartridge finds 1 and leaves 2.
  t = terminateLater(700);
  rc = play(&out);
  t.join();
  ASSERT_EQ(rc, 0) << out;
  saved = tc_readFile(srm);
  ASSERT_EQ(saved.size(), (size_t)batterySize);
  EXPECT_EQ(saved[0], 2);
}

// Whether process `pid` has a handler for `sig` installed (its SigCgt mask).
bool catches(pid_t pid, int sig) {
  std::string status = tc_readText("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  unsigned long long mask = strtoull(status.c_str() + at + 7, nullptr, 16);
  return (mask >> (sig - 1)) & 1;
}

// Play in a child process, ended by a signal from outside as a terminal, a session manager
// or a user would: with `dropReader`, the pipe of its output has lost its reader (the
// terminal's `tee` went with it) when the signal comes. The child starts with the signals'
// default actions, whatever the test was started with (one that play starts with ignored
// stays ignored).
ChildResult playUntilSignal(int sig, bool dropReader) {
  ChildProcess child = startChild(
      [] {
        for (int quit : {SIGTERM, SIGINT, SIGHUP}) signal(quit, SIG_DFL);
        setvbuf(stdout, nullptr, _IONBF, 0);
        return modePlay(false, false);
      },
      60);
  if (child.pid < 0) return {-1, 0, ""};
  for (int i = 0; i < 4000 && !catches(child.pid, sig); i++) usleep(5000);
  usleep(500 * 1000);  // a few dozen frames
  if (dropReader) {
    close(child.out);
    child.out = -1;
  }
  kill(child.pid, sig);
  return finishChild(child);
}

TEST_F(Play, EverySignalThatEndsASessionWritesTheBatteryFile) {
  struct Case {
    int sig;
    bool dropReader;
    const char* what;
  } cases[] = {
      {SIGTERM, false, "SIGTERM"},
      {SIGINT, false, "SIGINT (Ctrl+C)"},
      {SIGHUP, false, "SIGHUP (terminal closed)"},
      {SIGHUP, true, "SIGHUP with the output pipe gone"},
  };
  uint8_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = playUntilSignal(c.sig, c.dropReader);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.code, 0) << r.out;
    if (!c.dropReader) {
      EXPECT_NE(r.out.find("audio (new): "), std::string::npos) << r.out;
    }
    // Each session found the previous one's battery RAM and left it one higher.
    std::vector<uint8_t> saved = tc_readFile(srm);
    ASSERT_EQ(saved.size(), (size_t)batterySize);
    EXPECT_EQ(saved[0], ++expected);
    EXPECT_EQ(names(dir), std::vector<std::string>{"bwk2.srm"}) << "temporary file left behind";
  }
}

// ---- Battery file without a window ----------------------------------------------------------

class Battery : public Play {
 protected:
  Vexa* console(bool withBattery = true) {
    std::vector<uint8_t> image = batteryCart(withBattery);
    Vexa* v = vexa_init();
    EXPECT_TRUE(vexa_loadRom(v, image.data(), (int)image.size()));
    return v;
  }
  std::string capture(void (*fn)(Vexa*), Vexa* v) {
    testing::internal::CaptureStdout();
    fn(v);
    return testing::internal::GetCapturedStdout();
  }
  static void doLoad(Vexa* v) { batteryLoad(v); }
  static void doSave(Vexa* v) { batterySave(v); }
};

TEST_F(Battery, RoundTripAndMissingFile) {
  Vexa* v = console();
  EXPECT_EQ(capture(doLoad, v), "");  // no file: silent
  std::vector<uint8_t> pattern(batterySize);
  for (int i = 0; i < batterySize; i++) pattern[i] = (uint8_t)(i * 7 + 3);
  ASSERT_TRUE(vexa_loadBattery(v, pattern.data(), batterySize));
  EXPECT_EQ(capture(doSave, v), "");
  EXPECT_EQ(tc_readFile(srm), pattern);
  vexa_free(v);

  Vexa* w = console();
  EXPECT_EQ(capture(doLoad, w), "");
  std::vector<uint8_t> back(batterySize);
  vexa_saveBattery(w, back.data());
  EXPECT_EQ(back, pattern);
  vexa_free(w);

  // A cartridge without battery RAM writes nothing.
  fs::remove(srm);
  Vexa* none = console(false);
  batteryLoad(none);
  EXPECT_TRUE(batterySave(none));
  EXPECT_FALSE(fs::exists(srm));
  vexa_free(none);
}

TEST_F(Battery, UnusableFileIsKeptAside) {
  struct Case {
    size_t size;
    const char* loadLine;
  } cases[] = {
      {100, "does not fit this cartridge (100 bytes, not 8192)"},
      {batterySize + 1, "does not fit this cartridge (more than 8192 bytes, not 8192)"},
      {0, "does not fit this cartridge (0 bytes, not 8192)"},
  };
  int round = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> old(c.size, 0x5A);
    writeFile(srm, old);
    Vexa* v = console();
    std::string out = capture(doLoad, v);
    EXPECT_NE(out.find(c.loadLine), std::string::npos) << out;
    out = capture(doSave, v);
    std::string aside = srm + ".bad" + (round ? std::to_string(round + 1) : "");
    EXPECT_EQ(out, "battery file " + srm + " could not be used: kept it as " + aside + "\n");
    EXPECT_EQ(tc_readFile(aside), old) << aside;
    EXPECT_EQ(tc_readFile(srm).size(), (size_t)batterySize);
    // Once replaced, the new file is written over normally.
    EXPECT_EQ(capture(doSave, v), "");
    vexa_free(v);
    round++;
  }
  EXPECT_EQ(names(dir), (std::vector<std::string>{"bwk2.srm", "bwk2.srm.bad", "bwk2.srm.bad2",
                                                  "bwk2.srm.bad3"}));

  if (geteuid() != 0) {  // root reads every file
    fs::remove(srm);
    writeFile(srm, std::vector<uint8_t>(batterySize, 1));
    chmod(srm.c_str(), 0);
    Vexa* v = console();
    EXPECT_NE(capture(doLoad, v).find("can't read battery file"), std::string::npos);
    EXPECT_NE(capture(doSave, v).find("kept it as"), std::string::npos);
    vexa_free(v);
  }
}

TEST_F(Battery, FailedWriteKeepsTheLastGoodFile) {
  std::vector<uint8_t> good(batterySize, 0x77);
  writeFile(srm, good);
  Vexa* v = console();
  batteryLoad(v);
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bool ok = batterySave(v);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "can't write " + srm + ": File too large\n");
  // Also on standard error: the output may go nowhere (no log in a read-only folder).
  EXPECT_EQ(err, out);
  EXPECT_EQ(tc_readFile(srm), good);
  EXPECT_EQ(names(dir), std::vector<std::string>{"bwk2.srm"});
  vexa_free(v);
}

TEST_F(Battery, ReadOnlyFileIsKeptAndTheModeCarriesOver) {
  // Without the rights that override file permissions, for whom a read-only file cannot be
  // opened for writing.
  Vexa* v = console();
  ChildResult r = runInChild([&] {
    if (!tc_unprivileged(dir)) return kTcNoUnprivileged;
    dup2(1, 2);  // one file for both: the line is printed once
    std::vector<uint8_t> good(batterySize, 0x42);
    writeFile(srm, good);
    chmod(srm.c_str(), 0444);
    batteryLoad(v);
    std::vector<uint8_t> changed(batterySize, 0x99);
    vexa_loadBattery(v, changed.data(), batterySize);
    printf("save: %d\n", batterySave(v) ? 1 : 0);
    struct stat st;
    stat(srm.c_str(), &st);
    printf("after: mode %o, kept %d, files %zu\n", st.st_mode & 0777, tc_readFile(srm) == good,
           names(dir).size());
    // Writable again, with a mode of the user's choice: saved, and the mode stays.
    chmod(srm.c_str(), 0600);
    printf("save: %d\n", batterySave(v) ? 1 : 0);
    stat(srm.c_str(), &st);
    printf("after: mode %o, saved %d, files %zu\n", st.st_mode & 0777, tc_readFile(srm) == changed,
           names(dir).size());
    return 0;
  });
  vexa_free(v);
  if (r.code == kTcNoUnprivileged) GTEST_SKIP() << kTcNoUnprivilegedWhy;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "can't write " + srm +
                       ": Permission denied\n"
                       "save: 0\n"
                       "after: mode 444, kept 1, files 1\n"
                       "save: 1\n"
                       "after: mode 600, saved 1, files 1\n");
}

// With the rights that let root open any file (as CI runs): a file whose mode lets nobody
// write it is kept all the same, with the line a user who cannot write it gets.
TEST_F(Battery, FileNobodyMayWriteIsKeptWhoeverRuns) {
  Vexa* v = console();
  std::vector<uint8_t> good(batterySize, 0x42);
  writeFile(srm, good);
  chmod(srm.c_str(), 0444);
  const TcFileFacts before = tc_facts(srm);
  EXPECT_EQ(capture(doLoad, v), "");
  std::vector<uint8_t> changed(batterySize, 0x99);
  vexa_loadBattery(v, changed.data(), batterySize);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bool ok = batterySave(v);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "can't write " + srm + ": Permission denied\n");
  EXPECT_EQ(err, out);
  EXPECT_EQ(tc_facts(srm), before);
  EXPECT_EQ(tc_readFile(srm), good);
  EXPECT_EQ(names(dir), std::vector<std::string>{"bwk2.srm"});
  vexa_free(v);
}

// Root saves a battery file of another user's as that user's, in that user's group.
TEST_F(Battery, RootSavesAnotherUsersFileAsTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << kTcNeedsRoot;
  Vexa* v = console();
  writeFile(srm, std::vector<uint8_t>(batterySize, 0x42));
  chmod(srm.c_str(), 0640);
  const int e = tc_chown(srm, 65534, 65534);
  if (e == EINVAL) GTEST_SKIP() << kTcNoOtherUsers;
  ASSERT_EQ(e, 0) << "root cannot give files away here: " << strerror(e);
  EXPECT_EQ(capture(doLoad, v), "");
  std::vector<uint8_t> changed(batterySize, 0x99);
  vexa_loadBattery(v, changed.data(), batterySize);
  EXPECT_EQ(capture(doSave, v), "");
  const TcFileFacts after = tc_facts(srm);
  EXPECT_EQ(after.uid, 65534u);
  EXPECT_EQ(after.gid, 65534u);
  EXPECT_EQ(after.mode, 0640u);
  EXPECT_EQ(tc_readFile(srm), changed);
  vexa_free(v);
}

TEST_F(Battery, SpecialFileIsRefusedAtOnceAndKeptAside) {
  ASSERT_EQ(mkfifo(srm.c_str(), 0644), 0);
  Vexa* v = console();
  ChildResult r = runInChild(
      [&] {
        batteryLoad(v);  // opening the FIFO for reading would wait for a writer forever
        return batterySave(v) ? 0 : 1;
      },
      20);
  vexa_free(v);
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "can't read battery file " + srm +
                       ": not a regular file\n"
                       "battery file " +
                       srm + " could not be used: kept it as " + srm + ".bad\n");
  struct stat st;
  ASSERT_EQ(lstat((srm + ".bad").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(tc_readFile(srm).size(), (size_t)batterySize);
}

TEST_F(Battery, TemporariesOfAKilledSaveAreRemovedAtTheNextStart) {
  std::vector<uint8_t> good(batterySize, 0x11);
  writeFile(srm, good);
  // What a save killed before its rename leaves: a whole or a partial temporary.
  writeFile(srm + ".tmp-Q1w2E3", std::vector<uint8_t>(batterySize, 0x22));
  writeFile(srm + ".tmp-zz09AB", std::vector<uint8_t>(100, 0x22));
  writeFile(srm + ".backup", good);  // the user's own copy
  Vexa* v = console();
  EXPECT_EQ(capture(doLoad, v), "");
  EXPECT_EQ(names(dir), (std::vector<std::string>{"bwk2.srm", "bwk2.srm.backup"}));
  std::vector<uint8_t> loaded(batterySize);
  vexa_saveBattery(v, loaded.data());
  EXPECT_EQ(loaded, good);
  vexa_free(v);
}

TEST_F(Battery, KillDuringASaveLeavesAWholeFileAndTheTemporaryGoesNextStart) {
  Vexa* v = console();
  batteryLoad(v);
  std::vector<uint8_t> zero(batterySize, 0);
  vexa_loadBattery(v, zero.data(), batterySize);
  ASSERT_TRUE(batterySave(v));
  unsigned seed = 12345;
  int killedMidway = 0;
  for (int round = 0; round < 40; round++) {
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Saves over and over, each save one byte value throughout, until it is killed.
      std::vector<uint8_t> fill(batterySize);
      for (int k = 0;; k++) {
        std::fill(fill.begin(), fill.end(), (uint8_t)(k + 1));
        vexa_loadBattery(v, fill.data(), batterySize);
        batterySave(v);
      }
    }
    seed = seed * 1103515245u + 12345u;
    usleep(2000 + (seed >> 16) % 8000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Whatever the moment, the battery file is one whole save.
    std::vector<uint8_t> saved = tc_readFile(srm);
    ASSERT_EQ(saved.size(), (size_t)batterySize) << "round " << round;
    EXPECT_EQ(std::count(saved.begin(), saved.end(), saved[0]), batterySize) << "round " << round;
    if (names(dir).size() > 1) killedMidway++;
    // The next start removes what the killed save left.
    Vexa* next = console();
    batteryLoad(next);
    vexa_free(next);
    EXPECT_EQ(names(dir), std::vector<std::string>{"bwk2.srm"}) << "round " << round;
  }
  vexa_free(v);
  RecordProperty("killed_midway", killedMidway);
}

}  // namespace
