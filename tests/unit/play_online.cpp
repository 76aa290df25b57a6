// Play mode's online role with a scripted partner, headless (SDL's dummy video and audio
// drivers) inside a private network namespace: a hosting copy whose guest goes quiet shows the
// wait in its log and title, keeps its window going at little cost, gives the guest up after
// the stated time and plays on; a join waits for a host that is slow to answer; a join that
// fails leaves the offline title.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "devmodes.h"
#include "folder.h"
#include "lan.h"
#include "netplay.h"
#include "options.h"
#include "play.h"
#include "rc_rt.h"
#include "rom.h"
#include "settings.h"
#include "test_files.h"
#include "test_net.h"
#include "testcart.h"
#include "ui.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 17871;

double cpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

// What the play window showed, pass by pass.
struct Seen {
  std::atomic<int> passes{0};
  std::string firstTitle;
  std::string waitingTitle;  // the first title that told of the wait
  std::atomic<bool> waitingShown{false};
} seen;

void watchTitle(SDL_Window* sdl, SDL_Renderer*) {
  const char* title = SDL_GetWindowTitle(sdl);
  if (seen.passes++ == 0) seen.firstTitle = title;
  if (!seen.waitingShown && std::strstr(title, "no input for")) {
    seen.waitingTitle = title;
    seen.waitingShown = true;
  }
}

class PlayOnlineRole : public testing::Test {
 protected:
  void SetUp() override {
    TN_REQUIRE_PRIVATE_NETWORK();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    snprintf(g_base, sizeof g_base, "%s/", tmp.folder().c_str());
    if (!g_rom) g_rom = static_cast<uint8_t*>(calloc(romBufferSize, 1));
    std::vector<uint8_t> image = tc_makeRom(romImageSize);
    memcpy(g_rom, image.data(), romImageSize);
    if (!g_cov) g_cov = static_cast<uint8_t*>(calloc(rc_covSize, 1));
    net_rom_crc = 0x5EED1234;
    net_loopback_only = true;
    lan_loopback_only = 1;
    g_hiddenTest = 1000000;  // the test ends the run
    g_virtualPads = 0;
    g_netDelay = 3;
    seen.passes = 0;
    seen.firstTitle.clear();
    seen.waitingTitle.clear();
    seen.waitingShown = false;
    ui_frameHook = watchTitle;
  }
  void TearDown() override {
    ui_frameHook = nullptr;
    g_netHost = nullptr;
    g_netJoin = nullptr;
    g_hiddenTest = 0;
    g_base[0] = 0;
  }
  TempDir tmp{"play_online"};
};

// The guest joins, takes the state and then says nothing: the host's frames wait, the log and
// the title tell of it after 3 s, the guest is given up after 30 s and the host plays on
// alone, waiting for a new partner.
TEST_F(PlayOnlineRole, QuietGuestIsShownThenGivenUpAndPlayGoesOn) {
  static char port[16];
  snprintf(port, sizeof port, "%d", kPort);
  g_netHost = port;
  int stateMessage = 0;
  {
    Vexa* v = tc_newConsole(tc_makeRom(romImageSize));
    stateMessage = 5 + 1 + vexa_saveState(v, nullptr);
    vexa_free(v);
  }
  int lostAfterMs = -1, passesAfterLoss = 0;
  double waitCpu = -1, waitSeconds = 0;
  int waitPasses = 0;
  std::thread guest([&] {
    TestPeer p;
    Clock::time_point give = Clock::now() + std::chrono::seconds(20);
    while (!p.connectTo(kPort) && Clock::now() < give) {
      p.closeNow();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool joined = p.sendBytes(tn_msg(MSG_HELLO, tn_helloPayload(net_rom_crc))) &&
                  p.readExactly((size_t)stateMessage, 10000).size() == (size_t)stateMessage;
    Clock::time_point start = Clock::now();
    if (joined) {
      // The host's cost while it waits, from 5 s to 25 s of the guest's silence.
      std::this_thread::sleep_for(std::chrono::seconds(5));
      double cpu0 = cpuSeconds();
      int passes0 = seen.passes;
      Clock::time_point t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::seconds(20));
      waitCpu = cpuSeconds() - cpu0;
      waitPasses = seen.passes - passes0;
      waitSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
      bool closed = false;
      for (int i = 0; i < 150 && !closed; i++) p.readFor(100, &closed);
      if (closed)
        lostAfterMs =
            (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                .count();
      int passes1 = seen.passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      passesAfterLoss = seen.passes - passes1;
    }
    kill(getpid(), SIGTERM);  // ends play as closing the window does
  });
  testing::internal::CaptureStdout();
  int rc = modePlay(false, false);
  std::string out = testing::internal::GetCapturedStdout();
  guest.join();
  ASSERT_EQ(rc, 0) << out;

  for (const char* line :
       {"online: connected, playing as player 1 (input delay 3 frames)\n",
        "online: waiting for the partner (no input from it for 3 s; given up after 30 s)\n",
        "online: connection lost (no input from the partner for 30 s) - continuing "
        "single-player\n",
        "online: partner left - hosting at 127.0.0.1:17871 - waiting for player 2, 3 lockstep "
        "frames, 0 desyncs"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " not in\n" << out;
  EXPECT_TRUE(seen.waitingShown);
  EXPECT_EQ(seen.waitingTitle.rfind("Bramblewick 2 - native - waiting for player 2 - no input for ",
                                    0),
            0u)
      << seen.waitingTitle;
  // Given up 30 s after the last frame ran, give or take the frame's own time.
  EXPECT_GE(lostAfterMs, 29500);
  EXPECT_LT(lostAfterMs, 33000);
  // The window went on being drawn while the frame waited, and after the loss the game ran.
  EXPECT_GT(waitPasses, 5 * 20) << "the window was not kept going";
  EXPECT_GT(passesAfterLoss, 2);
  RecordProperty("wait_cpu_percent", std::to_string(100.0 * waitCpu / waitSeconds));
  RecordProperty("wait_passes_per_second", std::to_string(waitPasses / waitSeconds));
  printf("while waiting: %.1f%% of a core, %.0f window passes a second\n",
         100.0 * waitCpu / waitSeconds, waitPasses / waitSeconds);
}

// A join that gets no answer plays offline under the title of offline play, at once.
TEST_F(PlayOnlineRole, FailedJoinGivesTheTitleBack) {
  g_netJoin = "127.0.0.1:17872";  // nobody listens there
  g_hiddenTest = 5;
  testing::internal::CaptureStdout();
  int rc = modePlay(false, false);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("online: no answer from 127.0.0.1:17872\n"), std::string::npos) << out;
  EXPECT_EQ(seen.firstTitle, "Bramblewick 2 - native");
}

// A host whose answer is slow to come is waited for as a far host's is: the guest still tries
// to connect after 3 s, and a quit signal then stops the join. The host listens but its queue
// of connections is full (one that it never takes fills it), so each request to connect is
// dropped and sent again, as one to a host far away that does not answer yet.
TEST_F(PlayOnlineRole, JoinWaitsForAHostThatDoesNotAnswerYet) {
  constexpr int port = kPort + 2;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto connectTo = [&](bool wait) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    int r = connect(s, (const sockaddr*)&a, sizeof a);
    return r == 0 || (!wait && errno == EINPROGRESS) ? s : (close(s), -1);
  };
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(listener, (const sockaddr*)&a, sizeof a), 0) << strerror(errno);
  ASSERT_EQ(listen(listener, 0), 0);
  const int own = connectTo(true);
  ASSERT_GE(own, 0) << "the first connection to the host was not made: " << strerror(errno);
  // The premise: another request to connect is not answered.
  const int probe = connectTo(false);
  ASSERT_GE(probe, 0) << strerror(errno);
  pollfd p{probe, POLLOUT, 0};
  ASSERT_EQ(poll(&p, 1, 500), 0) << "a connection to a host whose queue is full was answered";
  close(probe);

  static char address[32];
  snprintf(address, sizeof address, "127.0.0.1:%d", port);
  g_netJoin = address;
  // Whether a request to connect to the host is waiting for its answer (SYN_SENT, state 02 in
  // the namespace's list of connections).
  auto connecting = [] {
    FILE* f = fopen("/proc/net/tcp", "r");
    char line[256];
    bool found = false;
    while (f && !found && fgets(line, sizeof line, f)) {
      unsigned remotePort = 0, state = 0;
      found = sscanf(line, " %*u: %*x:%*x %*x:%x %x", &remotePort, &state) == 2 &&
              remotePort == (unsigned)port && state == 2;
    }
    if (f) fclose(f);
    return found;
  };
  // 3 s after the join began to connect, a quit signal.
  std::thread quit([&] {
    Clock::time_point give = Clock::now() + std::chrono::seconds(20);
    while (!connecting() && Clock::now() < give)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(getpid(), SIGTERM);
  });
  testing::internal::CaptureStdout();
  int rc = modePlay(false, false);
  std::string out = testing::internal::GetCapturedStdout();
  quit.join();
  close(own);
  close(listener);
  EXPECT_EQ(rc, 0) << out;
  const std::string shown = "127.0.0.1:" + std::to_string(port);
  EXPECT_NE(out.find("online: connecting to " + shown + " ...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("online: stopped connecting to " + shown + "\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("no answer"), std::string::npos) << out;
}

// A port that is no port, given to "--host", "--join" (which the Join dialog's choice becomes)
// or "--nettest": said as the user typed it, never as a wrapped number or a host that cannot be
// found; play goes on offline.
TEST_F(PlayOnlineRole, APortThatIsNoneIsSaidAsTyped) {
  struct Case {
    const char* how;  // "host", "join": play; "nettest host", "nettest guest"
    const char* text;
    std::vector<std::string> lines;
  };
  auto joinLines = [](const char* address, const char* port) {
    return std::vector<std::string>{std::string("online: cannot join 127.0.0.1: \"") + port +
                                        "\" is not a port (1 to 65535)\n",
                                    std::string("online: Could not join the game at ") + address +
                                        ": \"" + port + "\" is not a port.\nPlaying offline.\n"};
  };
  const Case cases[] = {
      {"host",
       "99999999999",
       {"online: Could not host: \"99999999999\" is not a port.\nPlaying offline.\n"}},
      {"host", "0", {"online: Could not host: \"0\" is not a port.\nPlaying offline.\n"}},
      {"host", "port", {"online: Could not host: \"port\" is not a port.\nPlaying offline.\n"}},
      {"host", "-5", {"online: Could not host: \"-5\" is not a port.\nPlaying offline.\n"}},
      {"join", "127.0.0.1:99999", joinLines("127.0.0.1:99999", "99999")},
      {"join", "127.0.0.1:0", joinLines("127.0.0.1:0", "0")},
      {"join", "127.0.0.1:abc", joinLines("127.0.0.1:abc", "abc")},
      {"join", "127.0.0.1:", joinLines("127.0.0.1:", "")},
      {"nettest guest",
       "127.0.0.1:99999",
       {"online: cannot join 127.0.0.1: \"99999\" is not a port (1 to 65535)\n"}},
      {"nettest host",
       "99999999999",
       {"online: cannot host: \"99999999999\" is not a port (1 to 65535)\n"}},
      {"nettest host", "-5", {"online: cannot host: \"-5\" is not a port (1 to 65535)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.text);
    g_netHost = g_netJoin = nullptr;
    g_hiddenTest = 5;
    testing::internal::CaptureStdout();
    int rc = 0;
    if (std::strcmp(c.how, "host") == 0) {
      g_netHost = c.text;
      rc = modePlay(false, false);
    } else if (std::strcmp(c.how, "join") == 0) {
      g_netJoin = c.text;
      rc = modePlay(false, false);
    } else {
      rc = modeNetTest(std::strcmp(c.how, "nettest host") == 0 ? "host" : "guest", c.text, 10) == 1
               ? 0
               : -1;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    for (const std::string& line : c.lines)
      EXPECT_NE(out.find(line), std::string::npos) << line << " not in\n" << out;
    for (const char* wrong : {"cannot find", "1215752191", "cannot listen", "connecting to"})
      EXPECT_EQ(out.find(wrong), std::string::npos) << out;
  }
}

// "--host" without a port, also when another option follows it, hosts on the settings' port.
TEST_F(PlayOnlineRole, HostAloneTakesTheSettingsPort) {
  const std::vector<std::vector<const char*>> commandLines = {{"--host"},
                                                              {"--host", "--delay", "4"},
                                                              {"--host", "--loopback"}};
  const int settingsPort = g_cfgPort;
  g_cfgPort = kPort + 3;
  for (const auto& args : commandLines) {
    std::vector<char*> argv{const_cast<char*>("bwk2")};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    StartOptions o;
    ASSERT_TRUE(parseOptions((int)argv.size(), argv.data(), &o));
    SCOPED_TRACE(args.size() > 1 ? args[1] : "alone");
    g_hiddenTest = 5;
    testing::internal::CaptureStdout();
    int rc = modePlay(false, false);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("online: hosting on port 17874, waiting for player 2\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Could not host"), std::string::npos) << out;
  }
  g_cfgPort = settingsPort;
}

}  // namespace
