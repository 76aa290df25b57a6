// Command line, start-up order and output routing of the main module.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "mpmenu.h"
#include "netplay.h"
#include "options.h"
#include "test_files.h"

namespace {

// Checks how command-line words become settings, what appMain prints when it must stop early, and
// where standard output ends up. Options land partly in the returned StartOptions and partly in
// globals, so parse and runMain both reset the globals first; without that, one case would leak
// into the next. parse calls parseOptions alone, while runMain goes through appMain and captures
// its output. The log file test forks, because it changes the process's standard output.
void resetGlobals() {
  g_romArg = nullptr;
  g_shots = g_audioOld = false;
  // The one switch here that starts out on; --no-console-filter turns it off.
  g_consoleFilter = true;
  g_netHost = g_netJoin = nullptr;
  g_netDelay = g_mpStart = 0;
  g_hiddenTest = 0;
  g_virtualPads = 0;
  net_loopback_only = false;
}

StartOptions parse(std::vector<const char*> args, bool* ok = nullptr) {
  resetGlobals();
  // Options start at index 1, after the program name. The array holds the caller's own pointers,
  // so a global that keeps one stays valid after this returns, as long as the caller's string
  // lives.
  std::vector<char*> argv{const_cast<char*>("bwk2")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  StartOptions o;
  bool r = parseOptions((int)argv.size(), argv.data(), &o);
  if (ok) *ok = r;
  return o;
}

// One command line with the mode it must select, compared by name, and the frame count, which is 0
// when none is given.
struct ModeCase {
  std::vector<const char*> args;
  const char* mode;
  unsigned frames;
};

TEST(MainOptions, ModeAndFrameCount) {
  const ModeCase cases[] = {
      {{}, "play", 0},
      {{"--bot", "--interp"}, "interp", 0},            // the later mode option wins
      {{"--interp", "--bot"}, "bot", 0},
      {{"--trace", "5", "--bench", "7"}, "bench", 7},
      {{"--verify", "120", "--unknown", "x"}, "verify", 120},
      {{"--verify"}, "play", 0},                        // no value: skipped
      {{"--wav", "0"}, "wav", 0},
      {{"--sprites", "4294967295"}, "sprites", 4294967295u},
      {{"--test-controls"}, "test-controls", 0},
      {{"--mp-selftest"}, "mp-selftest", 0},
      {{"--find-hosts", "3"}, "find-hosts", 3},
      {{"--nettest", "host", "7845"}, "play", 0},       // needs three values
      {{"--nettest", "host", "7845", "100"}, "nettest", 100},
      {{"--import", "a.vxc"}, "import", 0},
      {{"--import"}, "play", 0},
      {{"--VERIFY", "3"}, "play", 0},                   // whole words, exact case
  };
  for (const ModeCase& c : cases) {
    bool ok;
    StartOptions o = parse(c.args, &ok);
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    // Unknown words and options short of their values are passed over without an error; only a
    // value that is present but bad makes parsing fail.
    EXPECT_TRUE(ok) << line;
    EXPECT_STREQ(modeName(o.mode), c.mode) << line;
    // The count goes with the mode that wins: "--trace 5 --bench 7" leaves 7.
    EXPECT_EQ(o.frames, c.frames) << line;
  }
}

TEST(MainOptions, Settings) {
  // All options share one command line, so an option that took too many or too few words would
  // upset those after it.
  StartOptions o = parse({"--shots", "--audio-old", "--no-console-filter", "--loopback",
                          "--hidden-test", "300", "--virtual-pads", "2", "--mp", "join",
                          "--delay", "4"});
  EXPECT_TRUE(g_shots);
  EXPECT_TRUE(g_audioOld);
  EXPECT_FALSE(g_consoleFilter);
  EXPECT_TRUE(net_loopback_only);
  EXPECT_EQ(g_hiddenTest, 300u);
  EXPECT_EQ(g_virtualPads, 2);
  // The word after --mp is stored as a number: 1 for host, 2 for join.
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
  // --nettest reuses the two net globals: g_netJoin holds the role and g_netHost the second value,
  // whichever role is given.
  EXPECT_STREQ(g_netJoin, "guest");
  EXPECT_STREQ(g_netHost, "127.0.0.1");
}

TEST(MainOptions, HostAndJoin) {
  StartOptions o = parse({"--host", "--delay", "4"});  // "--delay" is no port
  EXPECT_TRUE(o.hostGiven);
  // An empty string means --host was given without a port, while null means it was not given at
  // all.
  EXPECT_STREQ(g_netHost, "");
  // Shows that "--delay" was left to be read as an option of its own.
  EXPECT_EQ(g_netDelay, 4);

  o = parse({"--host", "7000"});
  EXPECT_STREQ(g_netHost, "7000");
  o = parse({"--host"});
  EXPECT_TRUE(o.hostGiven);
  EXPECT_STREQ(g_netHost, "");

  o = parse({"--join", "example.org:7000"});
  EXPECT_TRUE(o.joinGiven);
  EXPECT_STREQ(g_netJoin, "example.org:7000");
  // Unlike the port of --host, the address of --join is required.
  o = parse({"--join"});
  EXPECT_FALSE(o.joinGiven);
}

TEST(MainOptions, NumbersThatAreRefused) {
  // The values sit just past the limits: 4294967296 is one more than 32 bits hold, delays run from
  // 1 to 30 and ports from 1 to 65535. Trailing letters, a sign and an empty word are refused too.
  const std::vector<const char*> cases[] = {
      {"--verify", "abc"},        {"--verify", "12x"},         {"--verify", "-1"},
      {"--verify", "4294967296"}, {"--trace", "99999999999999999999999"},
      {"--delay", "0"},           {"--delay", "31"},           {"--delay", "three"},
      {"--host", "0"},            {"--host", "65536"},         {"--host", "80a"},
      {"--virtual-pads", "9"},    {"--hidden-test", ""},       {"--find-hosts", "x"},
      {"--nettest", "host", "7845", "many"},
  };
  for (const auto& c : cases) {
    bool ok = true;
    StartOptions o = parse(c, &ok);
    EXPECT_FALSE(ok) << c[0] << " " << c[1];
    // The message must name the option, so that the user can tell which word was wrong.
    EXPECT_NE(o.error.find(c[0]), std::string::npos) << o.error;
  }
  // The first refusal is the one reported; the words after it are still read.
  bool ok;
  StartOptions o = parse({"--delay", "0", "--verify", "x", "--bot"}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(o.error.find("--delay"), std::string::npos);
  EXPECT_STREQ(modeName(o.mode), "bot");

  // One character over the limit, so the path is refused and g_romArg stays null.
  std::string longPath(romPathMax + 1, 'a');
  o = parse({"--rom", longPath.c_str()}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(g_romArg, nullptr);
}

// appMain end to end, with output captured.
int runMain(std::vector<const char*> args, std::string* out) {
  resetGlobals();
  std::vector<char*> argv{const_cast<char*>("bwk2")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  testing::internal::CaptureStdout();
  int rc = appMain((int)argv.size(), argv.data());
  // Text still in the stdio buffer has to be written out before the capture is read back.
  fflush(stdout);
  *out = testing::internal::GetCapturedStdout();
  return rc;
}

TEST(MainStartup, MissingRomEndsNonInteractiveModes) {
  std::string out;
  // --verify must not wait for an answer about the missing ROM; it prints one line and returns 1.
  EXPECT_EQ(runMain({"--rom", "missing.vxc", "--verify", "1"}, &out), 1);
  EXPECT_EQ(out, "can't open ROM: missing.vxc\n");
}

TEST(MainStartup, RefusedOptionEndsWithOneLine) {
  std::string out;
  EXPECT_EQ(runMain({"--verify", "ten"}, &out), 1);
  EXPECT_EQ(out, "--verify: \"ten\" is not a number from 0 to 4294967295\n");
}

TEST(MainStartup, OnlineModesSayTheyAreMissing) {
  const std::vector<const char*> cases[] = {
      {"--find-hosts", "0"}, {"--mp-selftest"}, {"--nettest", "host", "7845", "10"}};
  for (const auto& c : cases) {
    std::string out;
    // No --rom is given, so looking for a ROM before refusing the mode would show in the output.
    EXPECT_EQ(runMain(c, &out), 1) << c[0];
    EXPECT_NE(out.find("not available"), std::string::npos) << out;
    EXPECT_EQ(out.find("ROM"), std::string::npos) << "asked for a ROM first: " << out;
  }
}

// ---- Output routing ---------------------------------------------------------------------------

// Runs mp_logfile in a child whose standard output is `stdoutPath`, then prints one line.
void logfileChild(const char* stdoutPath, const std::string& log) {
  // fork copies unwritten stdio text into the child, whose own flush would then write it a second
  // time, into the file being checked.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard output must be in place before mp_logfile runs, since that call decides by what
    // descriptor 1 is.
    dup2(fd, 1);
    close(fd);
    mp_logfile(log.c_str());
    printf("hello\n");
    fflush(stdout);
    // Leaves without running the exit handlers and destructors copied from the test program. It
    // does not flush stdio either, hence the flush before it.
    _exit(0);
  }
  int status;
  // The caller reads the files next, so the child must have finished writing.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
}

TEST(MainOutput, LogFileOnlyWithoutUsableOutput) {
  TempDir tmp{"main"};
  std::string dir = tmp.folder();
  std::string log = dir + "/bwk2.log";
  // Old text in the log shows whether the file is truncated or appended to.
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
  // The child opens its output with O_TRUNC, so this line comes from the last run and is not left
  // over from the one before.
  EXPECT_EQ(tc_readText(redirected), "hello\n");
}

}  // namespace
