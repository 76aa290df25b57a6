// settings.ini: defaults, the written form, the line forms that are read and those that are
// skipped, and the file surviving a write that fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controls.h"
#include "folder.h"
#include "settings.h"
#include "test_child.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class Settings : public testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.folder();
    snprintf(g_base, sizeof g_base, "%s/", dir.c_str());
    path = dir + "/settings.ini";
    defaults();
  }
  void TearDown() override {
    g_base[0] = 0;
    defaults();
  }
  static void defaults() {
    g_cfgPort = 7845;
    g_cfgDelay = 3;
    g_lastHost[0] = 0;
    g_playerInput[0] = g_playerInput[1] = InputSource{SRC_AUTO, 0};
  }
  void write(const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  std::string read() { return tc_readText(path); }
  // cfgSave, with what it printed on standard output and on standard error.
  struct Printed {
    std::string out, err;
  };
  static Printed save() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cfgSave();
    Printed p;
    p.err = testing::internal::GetCapturedStderr();
    p.out = testing::internal::GetCapturedStdout();
    return p;
  }
  TempDir tmp{"cfg"};
  std::string dir, path;
};

TEST_F(Settings, DefaultsWithoutFile) {
  cfgLoad();
  EXPECT_EQ(g_cfgPort, 7845);
  EXPECT_EQ(g_cfgDelay, 3);
  EXPECT_STREQ(g_lastHost, "");
  EXPECT_EQ(g_playerInput[0].kind, SRC_AUTO);
  EXPECT_EQ(g_playerInput[1].kind, SRC_AUTO);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Settings, WrittenWholeAndReadBack) {
  write("; a comment of the user's\nextra = 1\n");
  g_cfgPort = 7000;
  g_cfgDelay = 5;
  snprintf(g_lastHost, sizeof g_lastHost, "192.168.1.20:7001");
  controls_choose(0, SRC_PAD, 1);
  controls_choose(1, SRC_KEYBOARD, 0);
  cfgSave();
  EXPECT_EQ(read(),
            "; Bramblewick 2 - native: settings (Multiplayer and Controllers menus)\n"
            "net_port = 7000    ; TCP port a hosted game listens on\n"
            "net_delay = 5      ; frames of input delay (2 = same city, 3-4 = far away)\n"
            "last_host = 192.168.1.20:7001\n"
            "player1 = controller 2      ; auto (keyboard + first free controller), keyboard, "
            "controller N\n"
            "player2 = keyboard      ; auto (next free controller), keyboard, controller N\n");
  defaults();
  cfgLoad();
  EXPECT_EQ(g_cfgPort, 7000);
  EXPECT_EQ(g_cfgDelay, 5);
  EXPECT_STREQ(g_lastHost, "192.168.1.20:7001");
  EXPECT_EQ(g_playerInput[0].kind, SRC_PAD);
  EXPECT_EQ(g_playerInput[0].pad, 1);
  EXPECT_EQ(g_playerInput[1].kind, SRC_KEYBOARD);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path(), path) << "left behind: " << e.path();
}

TEST_F(Settings, LineForms) {
  struct Case {
    const char* text;
    int port, delay;
    const char* host;
  } cases[] = {
      {"net_port = 0\nnet_delay = 31\n", 7845, 3, ""},
      {"net_port = 65536\n", 7845, 3, ""},
      {"net_port = 65535\nnet_delay = 30\n", 65535, 30, ""},
      {"  net_port=1\n\tnet_delay   =   1   ; close\n", 1, 1, ""},
      {"net_port = 99999999999999999999999\n", 7845, 3, ""},  // no overflow into range
      {"net_port = -7845\n", 7845, 3, ""},
      {"net_port = 4000\nnet_port = 5000\n", 5000, 3, ""},  // a later line wins
      {"net_port = 4000\nnet_port = 0\n", 4000, 3, ""},
      {"Net_Port = 5\nnet_port_x = 5\nnetport = 5\n", 7845, 3, ""},
      {"net_port = 6000abc\n", 6000, 3, ""},  // trailing text after the number
      {"last_host = 10.0.0.2:7845\n", 7845, 3, "10.0.0.2:7845"},
      {"last_host = host.example a b\n", 7845, 3, "host.example"},
      {"last_host = a.example\nlast_host =\n", 7845, 3, "a.example"},
      {"last_host = my;host\n", 7845, 3, "my"},
      {"last_host = \"x\"\n", 7845, 3, "\"x\""},  // the text as it stands
      {"last_host = a:b:c\n", 7845, 3, "a:b:c"},
      {"last_host = tab\there\n", 7845, 3, ""},  // a control character
      {"; net_port = 1\n\n   \nrubbish\n", 7845, 3, ""},
      {"net_delay = 4", 7845, 4, ""},  // last line without line end
  };
  for (const Case& c : cases) {
    defaults();
    write(c.text);
    cfgLoad();
    EXPECT_EQ(g_cfgPort, c.port) << c.text;
    EXPECT_EQ(g_cfgDelay, c.delay) << c.text;
    EXPECT_STREQ(g_lastHost, c.host) << c.text;
  }
  // A host name that does not fit is not cut into another one.
  defaults();
  write("last_host = " + std::string(70, 'h') + "\n");
  cfgLoad();
  EXPECT_STREQ(g_lastHost, "");
}

// A file that an editor began with a UTF-8 byte-order mark keeps its first setting, and the
// next save writes that setting back, not the default.
TEST_F(Settings, ByteOrderMarkBeforeTheFirstLine) {
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    std::string text;
    int port, delay;
    const char* host;
    int player1;  // its device kind
  } cases[] = {
      {mark + "net_port = 7000\nnet_delay = 5\n", 7000, 5, "", SRC_AUTO},
      {mark + "net_delay = 9\r\nnet_port = 7001\r\n", 7001, 9, "", SRC_AUTO},
      {mark + "last_host = a.example\n", 7845, 3, "a.example", SRC_AUTO},
      {mark + "player1 = keyboard\n", 7845, 3, "", SRC_KEYBOARD},
      {mark + "  net_port = 7002", 7002, 3, "", SRC_AUTO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    defaults();
    write(c.text);
    cfgLoad();
    EXPECT_EQ(g_cfgPort, c.port);
    EXPECT_EQ(g_cfgDelay, c.delay);
    EXPECT_STREQ(g_lastHost, c.host);
    EXPECT_EQ(g_playerInput[0].kind, c.player1);
    cfgSave();
    defaults();
    cfgLoad();
    EXPECT_EQ(g_cfgPort, c.port);
    EXPECT_EQ(g_cfgDelay, c.delay);
    EXPECT_STREQ(g_lastHost, c.host);
    EXPECT_EQ(g_playerInput[0].kind, c.player1);
  }
}

TEST_F(Settings, PlayerLines) {
  write("player1 = keyboard   ; comment\nplayer2 = controller 3\nplayer3 = keyboard\n");
  cfgLoad();
  EXPECT_EQ(g_playerInput[0].kind, SRC_KEYBOARD);
  EXPECT_EQ(g_playerInput[1].kind, SRC_PAD);
  EXPECT_EQ(g_playerInput[1].pad, 2);

  // Two lines with the same device leave the earlier player automatic.
  defaults();
  write("player1 = controller 1\nplayer2 = controller 1\nplayer1 = joystick\n");
  cfgLoad();
  EXPECT_EQ(g_playerInput[0].kind, SRC_AUTO);
  EXPECT_EQ(g_playerInput[1].kind, SRC_PAD);
  EXPECT_EQ(g_playerInput[1].pad, 0);
}

TEST_F(Settings, OverlongLineIsSkippedWhole) {
  // Read in pieces, the tail of this line would be a line of its own setting the port.
  std::string longLine = "; " + std::string(197, 'x') + "net_port = 1234\n";
  write(longLine + "net_delay = 7\n" + std::string(500, 'y') + "\nlast_host = ok.example\n");
  cfgLoad();
  EXPECT_EQ(g_cfgPort, 7845);
  EXPECT_EQ(g_cfgDelay, 7);
  EXPECT_STREQ(g_lastHost, "ok.example");

  // A line of exactly 199 characters is still a line.
  defaults();
  std::string exact = "net_port = 2345" + std::string(199 - 15, ' ');
  ASSERT_EQ(exact.size(), 199u);
  write(exact + "\nnet_delay = 8\n");
  cfgLoad();
  EXPECT_EQ(g_cfgPort, 2345);
  EXPECT_EQ(g_cfgDelay, 8);

  // The same with Windows line ends: CR LF ends the line, the CR is not a 200th character.
  defaults();
  write(exact + "\r\nnet_delay = 9\r\n");
  cfgLoad();
  EXPECT_EQ(g_cfgPort, 2345);
  EXPECT_EQ(g_cfgDelay, 9);
  // A 200-character line before its CR LF is longer than a line may be.
  defaults();
  write(exact + "x\r\nnet_delay = 9\r\n");
  cfgLoad();
  EXPECT_EQ(g_cfgPort, 7845);
  EXPECT_EQ(g_cfgDelay, 9);
}

// last_host keeps the text as it stands, IPv6 forms too; only what would break the file's
// lines when written back is left out.
TEST_F(Settings, LastHostKeptUnlessItWouldBreakTheFile) {
  const char* kept[] = {"game.example.org", "10.1.2.3:7845", "::1",
                        "[fe80::1]:7845",   "x\"y",          "host:"};
  for (const char* h : kept) {
    write(std::string("last_host = ") + h + "\n");
    g_lastHost[0] = 0;
    cfgLoad();
    EXPECT_STREQ(g_lastHost, h);
    cfgSave();
    EXPECT_NE(read().find(std::string("\nlast_host = ") + h + "\n"), std::string::npos) << h;
  }
  const char* bad[] = {"a b", "line\nnext_key = 1", "h;x", "tab\tx", "bell\ax", ""};
  for (const char* h : bad) {
    snprintf(g_lastHost, sizeof g_lastHost, "%s", h);
    cfgSave();
    EXPECT_NE(read().find("\nlast_host = \nplayer1"), std::string::npos) << h;
  }
}

TEST_F(Settings, FailedWriteKeepsTheOldFile) {
  g_cfgPort = 1111;
  cfgSave();
  std::string before = read();
  g_cfgPort = 2222;
  // The file size limit stands in for a full disk: the write fails part-way.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  Printed p = save();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  // The lost save says so, once, also on standard error (the output may go nowhere).
  EXPECT_EQ(p.out, "can't write " + path + ": File too large\n");
  EXPECT_EQ(p.err, p.out);
  EXPECT_EQ(read(), before);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path(), path) << "left behind: " << e.path();

  // So does a save into a folder that is not there, one line for each save.
  snprintf(g_base, sizeof g_base, "%s/missing/", dir.c_str());
  for (int i = 0; i < 2; i++) {
    p = save();
    EXPECT_EQ(p.out, "can't write " + dir + "/missing/settings.ini: No such file or directory\n");
    EXPECT_EQ(p.err, p.out);
  }
}

// With the rights that let root open any file (as CI runs): a settings file whose mode lets
// nobody write it is left as it is, with the line a user who cannot write it gets.
TEST_F(Settings, FileNobodyMayWriteIsLeftAsItIsWhoeverRuns) {
  write("net_port = 1234\n");
  chmod(path.c_str(), 0444);
  const TcFileFacts before = tc_facts(path);
  g_cfgPort = 2222;
  const Printed p = save();
  EXPECT_EQ(p.out, "can't write " + path + ": Permission denied\n");
  EXPECT_EQ(p.err, p.out);
  EXPECT_EQ(tc_facts(path), before);
  EXPECT_EQ(read(), "net_port = 1234\n");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path(), path) << "left behind: " << e.path();
}

TEST_F(Settings, NulByteAffectsOnlyItsOwnLine) {
  using namespace std::string_literals;
  write("net_port = 1234\0junk\nnet_delay = 7\nlast_host = \0x\nplayer1 = keyboard\n"s);
  cfgLoad();
  EXPECT_EQ(g_cfgPort, 7845);
  EXPECT_EQ(g_cfgDelay, 7);
  EXPECT_STREQ(g_lastHost, "");
  EXPECT_EQ(g_playerInput[0].kind, SRC_KEYBOARD);
}

TEST_F(Settings, OnlyARegularFileOfASettingsFileSizeIsRead) {
  write("net_port = 1000\n");  // replaced below by each case
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string line;  // "" when the file is read
    int port;
  } cases[] = {
      {"FIFO",
       [&] {
         fs::remove(path);
         mkfifo(path.c_str(), 0644);
       },
       "can't read settings file " + path + ": not a regular file\n", 7845},
      {"link to /dev/zero",
       [&] {
         fs::remove(path);
         fs::create_symlink("/dev/zero", path);
       },
       "can't read settings file " + path + ": not a regular file\n", 7845},
      {"link to /dev/urandom",
       [&] {
         fs::remove(path);
         fs::create_symlink("/dev/urandom", path);
       },
       "can't read settings file " + path + ": not a regular file\n", 7845},
      {"folder",
       [&] {
         fs::remove(path);
         fs::create_directory(path);
       },
       "can't read settings file " + path + ": not a regular file\n", 7845},
      {"1 GiB file",
       [&] {
         fs::remove_all(path);
         write("net_port = 1000\n");
         ASSERT_EQ(truncate(path.c_str(), 1LL << 30), 0);
       },
       "can't read settings file " + path + ": larger than 65536 bytes\n", 7845},
      {"one byte too large",
       [&] { write("net_port = 1000\n" + std::string(cfgMaxBytes - 16, ';') + "\n"); },
       "can't read settings file " + path + ": larger than 65536 bytes\n", 7845},
      {"largest file read",
       [&] { write("net_port = 1000\n" + std::string(cfgMaxBytes - 17, ';') + "\n"); }, "", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    // Opening a FIFO would wait for a writer forever, a device would never end: each load
    // runs in a child that is stopped should it hang.
    ChildResult r = runInChild(
        [&] {
          cfgLoad();
          return g_cfgPort == c.port ? 0 : 1;
        },
        20);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.line);
  }
}

TEST_F(Settings, TemporariesOfAKilledSaveAreRemoved) {
  write("net_delay = 5\n");
  FILE* f = fopen((path + ".tmp-Ab3dE9").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  cfgLoad();
  EXPECT_EQ(g_cfgDelay, 5);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"settings.ini"});
}

}  // namespace
