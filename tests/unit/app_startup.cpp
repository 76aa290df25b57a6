// Command line, start-up order and output routing of the main module.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "mpmenu.h"
#include "netplay.h"
#include "options.h"
#include "settings.h"
#include "test_files.h"

namespace {

void resetGlobals() {
  g_romArg = nullptr;
  g_shots = g_audioOld = false;
  g_consoleFilter = true;
  g_netHost = g_netJoin = nullptr;
  g_netDelay = g_mpStart = 0;
  g_hiddenTest = 0;
  g_virtualPads = 0;
  net_loopback_only = false;
}

StartOptions parse(std::vector<const char*> args, bool* ok = nullptr) {
  resetGlobals();
  std::vector<char*> argv{const_cast<char*>("bwk2")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  StartOptions o;
  bool r = parseOptions((int)argv.size(), argv.data(), &o);
  if (ok) *ok = r;
  return o;
}

struct ModeCase {
  std::vector<const char*> args;
  const char* mode;
  unsigned frames;
};

TEST(AppOptions, ModeAndFrameCount) {
  const ModeCase cases[] = {
      {{}, "play", 0},
      {{"--bot", "--interp"}, "interp", 0},  // the later mode option wins
      {{"--interp", "--bot"}, "bot", 0},
      {{"--trace", "5", "--bench", "7"}, "bench", 7},
      {{"--verify", "120", "--unknown", "x"}, "verify", 120},
      {{"--verify"}, "play", 0},  // no value: skipped
      {{"--wav", "0"}, "wav", 0},
      {{"--sprites", "4294967295"}, "sprites", 4294967295u},
      {{"--test-controls"}, "test-controls", 0},
      {{"--mp-selftest"}, "mp-selftest", 0},
      {{"--find-hosts", "3"}, "find-hosts", 3},
      {{"--nettest", "host", "7845"}, "play", 0},  // needs three values
      {{"--nettest", "host", "7845", "100"}, "nettest", 100},
      {{"--import", "a.vxc"}, "import", 0},
      {{"--import"}, "play", 0},
      {{"--VERIFY", "3"}, "play", 0},  // whole words, exact case
  };
  for (const ModeCase& c : cases) {
    bool ok;
    StartOptions o = parse(c.args, &ok);
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_TRUE(ok) << line;
    EXPECT_STREQ(modeName(o.mode), c.mode) << line;
    EXPECT_EQ(o.frames, c.frames) << line;
  }
}

TEST(AppOptions, Settings) {
  StartOptions o =
      parse({"--shots", "--audio-old", "--no-console-filter", "--loopback", "--hidden-test", "300",
             "--virtual-pads", "2", "--mp", "join", "--delay", "4"});
  EXPECT_TRUE(g_shots);
  EXPECT_TRUE(g_audioOld);
  EXPECT_FALSE(g_consoleFilter);
  EXPECT_TRUE(net_loopback_only);
  EXPECT_EQ(g_hiddenTest, 300u);
  EXPECT_EQ(g_virtualPads, 2);
  EXPECT_EQ(g_mpStart, 2);
  EXPECT_EQ(g_netDelay, 4);

  parse({"--mp", "host"});
  EXPECT_EQ(g_mpStart, 1);

  o = parse({"--rom", "/x/y.vxc"});
  EXPECT_EQ(o.romPath, "/x/y.vxc");
  EXPECT_STREQ(g_romArg, "/x/y.vxc");
  o = parse({"--rom"});  // last word: ignored
  EXPECT_TRUE(o.romPath.empty());
  EXPECT_EQ(g_romArg, nullptr);

  o = parse({"--import", "in.smc"});
  EXPECT_EQ(o.importPath, "in.smc");

  o = parse({"--nettest", "guest", "127.0.0.1", "50"});
  EXPECT_STREQ(g_netJoin, "guest");
  EXPECT_STREQ(g_netHost, "127.0.0.1");
}

TEST(AppOptions, HostAndJoin) {
  StartOptions o = parse({"--host", "--delay", "4"});  // "--delay" is no port
  EXPECT_TRUE(o.hostGiven);
  EXPECT_STREQ(g_netHost, "");
  EXPECT_EQ(g_netDelay, 4);

  o = parse({"--host", "7000"});
  EXPECT_STREQ(g_netHost, "7000");
  o = parse({"--host"});
  EXPECT_TRUE(o.hostGiven);
  EXPECT_STREQ(g_netHost, "");
  // A negative number is the port the user typed, which the online code refuses, not a word
  // to skip for the settings' port.
  o = parse({"--host", "-5"});
  EXPECT_STREQ(g_netHost, "-5");
  EXPECT_EQ(net_hostPort(g_netHost), 0);

  o = parse({"--join", "example.org:7000"});
  EXPECT_TRUE(o.joinGiven);
  EXPECT_STREQ(g_netJoin, "example.org:7000");
  o = parse({"--join"});
  EXPECT_FALSE(o.joinGiven);
}

// Numbers are read as atoi reads them; a value that is not a plain number in the option's
// range is still taken (clamped to what its variable holds) and said in one warning.
TEST(AppOptions, NumbersAsAtoiReadsThemWithAWarning) {
  struct Row {
    std::vector<const char*> args;
    long long want;  // the value taken
    bool warns;
  } rows[] = {
      {{"--verify", "300"}, 300, false},
      {{"--verify", "x"}, 0, true},     // no digits: 0 frames
      {{"--verify", "12x"}, 12, true},  // the leading digits
      {{"--verify", " 7"}, 7, true},    // leading space, as atoi skips it
      {{"--verify", "-1"}, 0, true},    // below an unsigned count: 0
      {{"--verify", "4294967296"}, 4294967295LL, true},
      {{"--trace", "99999999999999999999999"}, 4294967295LL, true},
      {{"--find-hosts", "x"}, 0, true},
      {{"--nettest", "host", "7845", "many"}, 0, true},
  };
  for (const Row& r : rows) {
    bool ok = false;
    StartOptions o = parse(r.args, &ok);
    EXPECT_TRUE(ok) << r.args[0] << " " << r.args[1];
    EXPECT_EQ((long long)o.frames, r.want) << r.args[0] << " " << r.args[1];
    EXPECT_EQ(o.warnings.size(), r.warns ? 1u : 0u) << r.args[0] << " " << r.args[1];
    if (r.warns) {
      EXPECT_EQ(o.warnings[0].rfind(std::string("warning: ") + r.args[0], 0), 0u);
    }
  }
  // The delay is taken as read; start-up puts the settings' delay in place of one outside
  // 1-30 (0, 31 or a word).
  struct Delay {
    const char* text;
    int want;
  } delays[] = {{"4", 4},     {"0", 0},   {"31", 31},
                {"three", 0}, {"-5", -5}, {"99999999999", 2147483647}};
  for (const Delay& d : delays) {
    parse({"--delay", d.text});
    EXPECT_EQ(g_netDelay, d.want) << d.text;
  }
  // The host port stays text for the online code.
  StartOptions o = parse({"--host", "80a"});
  EXPECT_STREQ(g_netHost, "80a");
  // Virtual controllers are attached one by one: their number is bounded.
  o = parse({"--virtual-pads", "99999"});
  EXPECT_EQ(g_virtualPads, 8);
  EXPECT_EQ(o.warnings.size(), 1u);
  // Several warnings, and the words after them are still read.
  o = parse({"--virtual-pads", "x", "--verify", "x", "--bot"});
  EXPECT_EQ(o.warnings.size(), 2u);
  EXPECT_STREQ(modeName(o.mode), "bot");

  bool ok;
  std::string longPath(romPathMax + 1, 'a');
  o = parse({"--rom", longPath.c_str()}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(g_romArg, nullptr);
}

// Every numeric option at the edges of its range: the lowest and the highest value are taken
// without a word, one beyond either is said in one warning naming the option and the text,
// and the value taken is the one the option stands for (clamped, the settings' delay, or no
// port at all).
TEST(AppOptions, BoundsOfEachNumber) {
  struct Bound {
    std::vector<const char*> before, after;  // the words around the value
    const char* name;                        // as its warning names it
    long long lo, hi;                        // the range taken without a word
    long long belowTaken, aboveTaken;        // what lo - 1 and hi + 1 give
    long long (*taken)(const StartOptions&);
  };
  auto frames = [](const StartOptions& o) { return (long long)o.frames; };
  auto delay = [](const StartOptions&) { return (long long)g_netDelay; };
  auto pads = [](const StartOptions&) { return (long long)g_virtualPads; };
  auto hidden = [](const StartOptions&) { return (long long)g_hiddenTest; };
  auto port = [](const StartOptions&) { return (long long)net_hostPort(g_netHost); };
  const long long uintMax = 4294967295LL;
  const Bound bounds[] = {
      {{"--delay"}, {}, "--delay", 1, 30, 0, 31, delay},
      {{"--find-hosts"}, {}, "--find-hosts", 0, 86400, 0, 86401, frames},
      {{"--virtual-pads"}, {}, "--virtual-pads", 0, 8, 0, 8, pads},
      {{"--hidden-test"}, {}, "--hidden-test", 0, uintMax, 0, uintMax, hidden},
      {{"--trace"}, {}, "--trace", 0, uintMax, 0, uintMax, frames},
      {{"--verify"}, {}, "--verify", 0, uintMax, 0, uintMax, frames},
      {{"--bench"}, {}, "--bench", 0, uintMax, 0, uintMax, frames},
      {{"--wav"}, {}, "--wav", 0, uintMax, 0, uintMax, frames},
      {{"--sprites"}, {}, "--sprites", 0, uintMax, 0, uintMax, frames},
      {{"--nettest", "guest", "127.0.0.1"}, {}, "--nettest", 0, uintMax, 0, uintMax, frames},
      {{"--host"}, {}, "--host", 1, 65535, 0, 0, port},
      {{"--nettest", "host"}, {"10"}, "--nettest host", 1, 65535, 0, 0, port},
  };
  for (const Bound& b : bounds) {
    const long long values[] = {b.lo - 1, b.lo, b.hi, b.hi + 1};
    for (long long v : values) {
      const std::string text = std::to_string(v);
      std::vector<const char*> args = b.before;
      args.push_back(text.c_str());
      args.insert(args.end(), b.after.begin(), b.after.end());
      SCOPED_TRACE(std::string(b.name) + " " + text);
      StartOptions o = parse(args);
      std::vector<std::string> lines = o.warnings;
      for (const std::string& l : {delayWarning(o, 3), hostWarning(o, 7845)})
        if (!l.empty()) lines.push_back(l);
      const bool inRange = v >= b.lo && v <= b.hi;
      EXPECT_EQ(b.taken(o), inRange ? v : v < b.lo ? b.belowTaken : b.aboveTaken);
      if (inRange) {
        EXPECT_EQ(lines, std::vector<std::string>{});
      } else {
        ASSERT_EQ(lines.size(), 1u);
        const std::string said = std::string("warning: ") + b.name + " \"" + text + "\" is not ";
        EXPECT_EQ(lines[0].rfind(said, 0), 0u) << lines[0];
      }
    }
  }
}

// Each warning says what is done with the value: the number taken, the settings' delay used
// instead, or that a port is none; the user's text is shown escaped as paths are.
TEST(AppOptions, WarningsSayWhatIsDone) {
  const std::string long300(300, '7');
  const std::string escapes300(300, '\x1b');
  std::string escaped200;
  for (int i = 0; i < 200; i++) escaped200 += "\\e";
  struct Row {
    std::vector<const char*> args;
    std::vector<std::string> lines;  // with the settings' delay 3
  } rows[] = {
      {{"--host", "7845"}, {}},
      {{"--host", "99999"}, {"warning: --host \"99999\" is not a port (1 to 65535)"}},
      {{"--host", "0"}, {"warning: --host \"0\" is not a port (1 to 65535)"}},
      {{"--host", "port"}, {"warning: --host \"port\" is not a port (1 to 65535)"}},
      {{"--host", "80a"},
       {"warning: --host \"80a\" is not a plain number from 1 to 65535; read as 80"}},
      // A negative port is none, said as typed, however a sign might be read.
      {{"--host", "-5"}, {"warning: --host \"-5\" is not a port (1 to 65535)"}},
      {{"--nettest", "host", "-5", "10"},
       {"warning: --nettest host \"-5\" is not a port (1 to 65535)"}},
      // The empty text hosts on the settings' port, and says so.
      {{"--host", ""},
       {"warning: --host \"\" is not a port (1 to 65535); the settings' port 7845 is used"}},
      {{"--host", "", "--host", "7000"}, {}},
      {{"--host", "", "--host"}, {}},
      {{"--nettest", "host", "", "10"},
       {"warning: --nettest host \"\" is not a port (1 to 65535)"}},
      {{"--nettest", "host", "99999", "10"},
       {"warning: --nettest host \"99999\" is not a port (1 to 65535)"}},
      {{"--nettest", "guest", "127.0.0.1:99999", "10"}, {}},  // an address, read online
      {{"--delay", "0"},
       {"warning: --delay \"0\" is not a number from 1 to 30; the settings' delay 3 is used"}},
      {{"--delay", "thirty"},
       {"warning: --delay \"thirty\" is not a number from 1 to 30; the settings' delay 3 is "
        "used"}},
      {{"--delay", "0", "--delay", "5"}, {}},
      {{"--delay", "5x"},
       {"warning: --delay \"5x\" is not a plain number from 1 to 30; read as 5"}},
      // The search counts tenths of a second: a count that would wrap is bounded.
      {{"--find-hosts", "429496730"},
       {"warning: --find-hosts \"429496730\" is not a plain number from 0 to 86400; read as "
        "429496729"}},
      {{"--verify", "1\n\x1b[31mRED"},
       {"warning: --verify \"1\\n\\e[31mRED\" is not a plain number from 0 to 4294967295; "
        "read as 1"}},
      {{"--virtual-pads", long300.c_str()},
       {"warning: --virtual-pads \"" + long300.substr(0, 200) +
        "...\" is not a plain number from 0 to 8; read as 8"}},
      // Escaped in full however long the escapes make it.
      {{"--host", escapes300.c_str()},
       {"warning: --host \"" + escaped200 + "...\" is not a port (1 to 65535)"}},
  };
  for (const Row& r : rows) {
    StartOptions o = parse(r.args);
    std::vector<std::string> lines = o.warnings;
    for (const std::string& l : {delayWarning(o, 3), hostWarning(o, 7845)})
      if (!l.empty()) lines.push_back(l);
    std::string words;
    for (const char* a : r.args) words += std::string(a) + " ";
    EXPECT_EQ(lines, r.lines) << words;
  }
  StartOptions o = parse({"--find-hosts", "429496730"});
  EXPECT_EQ(o.frames, findHostsMaxSeconds);
  EXPECT_LE((uint64_t)o.frames * 10, 0xFFFFFFFFu);
}

// appMain end to end, with output captured.
int runMain(std::vector<const char*> args, std::string* out) {
  resetGlobals();
  std::vector<char*> argv{const_cast<char*>("bwk2")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  testing::internal::CaptureStdout();
  int rc = appMain((int)argv.size(), argv.data());
  fflush(stdout);
  *out = testing::internal::GetCapturedStdout();
  return rc;
}

TEST(AppStartup, MissingRomEndsNonInteractiveModes) {
  std::string out;
  EXPECT_EQ(runMain({"--rom", "missing.vxc", "--verify", "1"}, &out), 1);
  EXPECT_EQ(out, "can't open ROM: missing.vxc\n");
}

// A number that is not plain is a warning, not the end: "--verify x" verifies 0 frames. The
// warnings go where the run's other lines go (in play without a terminal, bwk2.log), not to
// standard error.
TEST(AppStartup, NumberTyposWarnAndGoOn) {
  std::string out;
  testing::internal::CaptureStderr();
  int rc = runMain({"--rom", "missing.vxc", "--verify", "ten"}, &out);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);  // for the missing ROM, after the warning
  EXPECT_EQ(out,
            "warning: --verify \"ten\" is not a plain number from 0 to 4294967295; read as 0\n"
            "can't open ROM: missing.vxc\n");
  EXPECT_EQ(err, "");

  // A delay outside 1-30 is said once the settings' delay that replaces it is known.
  testing::internal::CaptureStderr();
  rc = runMain({"--rom", "missing.vxc", "--delay", "0", "--verify", "1"}, &out);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out, "warning: --delay \"0\" is not a number from 1 to 30; the settings' delay " +
                     std::to_string(g_cfgDelay) + " is used\ncan't open ROM: missing.vxc\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_netDelay, g_cfgDelay);

  // So is the settings' port that "--host" with the empty text hosts on.
  rc = runMain({"--rom", "missing.vxc", "--host", "", "--verify", "1"}, &out);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out, "warning: --host \"\" is not a port (1 to 65535); the settings' port " +
                     std::to_string(g_cfgPort) + " is used\ncan't open ROM: missing.vxc\n");
}

// The network test needs the ROM before it touches the network (the online modes themselves
// run in the online tests, inside a private network).
TEST(AppStartup, NetworkTestNeedsTheRomFirst) {
  std::string out;
  EXPECT_EQ(runMain({"--rom", "missing.vxc", "--nettest", "host", "7845", "10"}, &out), 1);
  EXPECT_EQ(out, "can't open ROM: missing.vxc\n");
}

// ---- Output routing ---------------------------------------------------------------------------

// Runs mp_logfile in a child whose standard output is `stdoutPath`, then prints one line.
void logfileChild(const char* stdoutPath, const std::string& log) {
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    mp_logfile(log.c_str());
    printf("hello\n");
    fflush(stdout);
    _exit(0);
  }
  int status;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
}

TEST(AppOutput, LogFileOnlyWithoutUsableOutput) {
  TempDir tmp{"main"};
  std::string dir = tmp.folder();
  std::string log = dir + "/bwk2.log";
  FILE* f = fopen(log.c_str(), "w");
  fputs("old run\n", f);
  fclose(f);
  // No usable output (a device that is neither file, pipe nor terminal): the log file is
  // truncated and takes the output.
  logfileChild("/dev/null", log);
  EXPECT_EQ(tc_readText(log), "hello\n");

  // Output already redirected to a file: no log file is written.
  std::string log2 = dir + "/second.log";
  std::string redirected = dir + "/out.txt";
  logfileChild(redirected.c_str(), log2);
  EXPECT_EQ(tc_readText(log2), "<missing>");
  EXPECT_EQ(tc_readText(redirected), "hello\n");

  // A log file that cannot be created leaves the output where it was.
  logfileChild(redirected.c_str(), dir + "/no/such/folder/bwk2.log");
  EXPECT_EQ(tc_readText(redirected), "hello\n");
}

TEST(AppOutput, LogFileReplacesAPlantedLink) {
  TempDir tmp{"main"};
  std::string dir = tmp.folder();
  std::string target = dir + "/someone_else.txt";
  FILE* f = fopen(target.c_str(), "w");
  fputs("keep me\n", f);
  fclose(f);
  std::string log = dir + "/bwk2.log";
  std::filesystem::create_symlink(target, log);
  logfileChild("/dev/null", log);
  EXPECT_FALSE(std::filesystem::is_symlink(log));
  EXPECT_EQ(tc_readText(log), "hello\n");
  EXPECT_EQ(tc_readText(target), "keep me\n");
}

// The lines about the options reach standard error as well when standard output goes
// nowhere they are seen (a device such as /dev/null, or closed with no terminal to go to),
// and only then; the run's other lines do not.
TEST(AppOutput, OptionLinesSeenWhenOutputGoesNowhere) {
  const std::string longPath(romPathMax + 1, 'a');
  struct Run {
    std::vector<const char*> args;
    std::vector<std::string> lines;  // on standard error when standard output is seen nowhere
  } runs[] = {
      {{"--rom", "missing.vxc", "--verify", "ten", "--delay", "0", "--host", ""},
       {"warning: --verify \"ten\" is not a plain number from 0 to 4294967295; read as 0",
        "warning: --delay \"0\" is not a number from 1 to 30; the settings' delay ",
        "warning: --host \"\" is not a port (1 to 65535); the settings' port "}},
      {{"--virtual-pads", "x", "--rom", longPath.c_str(), "--trace", "1"},
       {"warning: --virtual-pads \"x\" is not a plain number from 0 to 8; read as 0",
        "--rom: the path is longer than 1199 characters"}},
  };
  enum Out { DevNull, Closed, File };
  for (const Run& r : runs) {
    for (Out where : {DevNull, Closed, File}) {
      const char* shown[] = {"/dev/null", "closed", "a file"};
      SCOPED_TRACE(std::string(r.args[0]) + " " + r.args[2] + ", standard output " + shown[where]);
      TempDir tmp{"main"};
      const std::string errPath = tmp.folder() + "/err.txt";
      const std::string outPath = tmp.folder() + "/out.txt";
      fflush(nullptr);
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        setsid();  // no controlling terminal to send closed output to
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        close(err);
        if (where == Closed) {
          close(1);
        } else {
          int out = open(where == DevNull ? "/dev/null" : outPath.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
          dup2(out, 1);
          close(out);
        }
        resetGlobals();
        std::vector<char*> argv{const_cast<char*>("bwk2")};
        for (const char* a : r.args) argv.push_back(const_cast<char*>(a));
        int rc = appMain((int)argv.size(), argv.data());
        fflush(nullptr);
        _exit(rc);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
      const std::string err = tc_readText(errPath);
      if (where == File) {
        EXPECT_EQ(err, "");
        for (const std::string& line : r.lines)
          EXPECT_NE(tc_readText(outPath).find(line), std::string::npos) << line;
        continue;
      }
      // Each line whole and in order; nothing else of the run.
      std::vector<std::string> got;
      for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1)
        got.push_back(err.substr(at, nl - at));
      ASSERT_EQ(got.size(), r.lines.size()) << err;
      for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].rfind(r.lines[i], 0), 0u) << err;
    }
  }
}

// Started with some of the standard descriptors closed, the output still reaches its place,
// and no file opened later takes the place of a closed one.
TEST(AppOutput, ClosedStandardDescriptorsAtStart) {
  struct Case {
    std::vector<int> closed;
    bool console;  // mp_console (developer modes) instead of mp_logfile (play)
  } cases[] = {
      {{1}, false}, {{1, 2}, false}, {{0, 1, 2}, false}, {{0}, false},
      {{2}, false}, {{1}, true},     {{0, 1, 2}, true},
  };
  for (const Case& c : cases) {
    TempDir tmp{"main"};
    std::string log = tmp.folder() + "/bwk2.log";
    std::string later = tmp.folder() + "/later.bin";
    std::string inherited = tmp.folder() + "/inherited.txt";
    std::string closed;
    for (int fd : c.closed) closed += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + closed + (c.console ? "(console)" : "(log file)"));
    bool stdoutClosed = std::find(c.closed.begin(), c.closed.end(), 1) != c.closed.end();
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setsid();  // no controlling terminal: the console has nowhere to go
      // Descriptors left open go to a file, which keeps the output where it is.
      int fd = open(inherited.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
      for (int std = 0; std <= 2; std++) dup2(fd, std);
      close(fd);
      for (int fd : c.closed) close(fd);
      if (c.console) mp_console();
      else mp_logfile(log.c_str());
      printf("hello\n");
      fflush(stdout);
      fprintf(stderr, "error output\n");
      fflush(stderr);
      fd = open(later.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int code = fd > 2 ? 0 : 10 + fd;
      for (int std = 0; std <= 2; std++)
        if (fcntl(std, F_GETFD) == -1) code = 20 + std;
      _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Play writes its log when standard output was closed; the developer modes with no
    // terminal to go to write nowhere; what stayed open keeps its output. Nothing went into
    // the file opened later.
    bool stderrClosed = std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end();
    EXPECT_EQ(tc_readText(log), stdoutClosed && !c.console ? "hello\n" : "<missing>");
    EXPECT_EQ(tc_readText(inherited),
              std::string(stdoutClosed ? "" : "hello\n") + (stderrClosed ? "" : "error output\n"));
    EXPECT_EQ(tc_readText(later), "");
  }
}

}  // namespace
