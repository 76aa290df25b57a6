// The online handshake against a scripted peer on 127.0.0.1, inside a private network
// namespace: what the host admits and refuses, what the guest accepts of a host, and what
// each side prints and leaves behind.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "lan.h"
#include "netplay.h"
#include "test_net.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

extern char** environ;

namespace {

constexpr uint32_t kCrc = 0x1234ABCD;
constexpr int kPort = 17845;

using Clock = std::chrono::steady_clock;
int msSince(Clock::time_point t) {
  return (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

Bytes stateOf(Vexa* v) {
  Bytes b((size_t)vexa_saveState(v, nullptr));
  vexa_saveState(v, b.data());
  return b;
}

class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TN_REQUIRE_PRIVATE_NETWORK();
    vexa = tc_loadCart("dev_modes");
    ASSERT_NE(vexa, nullptr);
    tc_runFrames(vexa, 5);
    net_rom_crc = kCrc;
    net_loopback_only = true;
    lan_loopback_only = 1;
    n = std::make_unique<Net>();
  }
  void TearDown() override {
    if (n) net_close(n.get());
    if (peerThread.joinable()) peerThread.join();
    if (vexa) vexa_free(vexa);
  }

  Vexa* vexa = nullptr;
  std::unique_ptr<Net> n;
  TestPeer peer;
  std::thread peerThread;
  std::atomic<bool> peerDone{false};
  Bytes peerGot;
};

// ---- The host ---------------------------------------------------------------------------------

class NetHostHandshake : public NetTest {
 protected:
  // The peer connects, runs its script, then reads until the host closes or a whole STATE
  // has arrived. The host polls until it admits the peer or the peer has its answer; returns
  // what the host printed meanwhile.
  std::string admit(std::function<void(TestPeer&)> script, bool* admitted, int* ms = nullptr) {
    size_t stateMessage = 5 + 1 + (size_t)vexa_saveState(vexa, nullptr);
    peerDone = false;
    peerThread = std::thread([this, script, stateMessage] {
      if (peer.connectTo(kPort)) {
        script(peer);
        peerGot = peer.readExactly(stateMessage, 30000);
      }
      peerDone = true;
    });
    testing::internal::CaptureStdout();
    Clock::time_point start = Clock::now();
    *admitted = false;
    while (msSince(start) < 30000) {
      // Once the peer is done, one more pass takes a connection that is still pending.
      bool last = peerDone;
      if (net_host_poll(n.get(), vexa)) {
        *admitted = true;
        break;
      }
      if (last) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (ms) *ms = msSince(start);
    peerThread.join();
    return testing::internal::GetCapturedStdout();
  }

  // One frame pass of the host, with time before it for the bytes just sent to arrive and
  // after it for a later tick at the next accept.
  void pass() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(net_host_poll(n.get(), vexa));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const Bytes hello = tn_msg(MSG_HELLO, tn_helloPayload(kCrc));
  const std::string sentNothing = "all 8 waiting slots taken; it had sent nothing";
  const std::string incomplete = "all 8 waiting slots taken; its HELLO was still incomplete";

  void listenAsHost(int delay = 3) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(net_host_listen(n.get(), kPort, delay));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "online: hosting on port 17845, waiting for player 2\n");
  }
};

TEST_F(NetHostHandshake, ListensAndShowsItsAddress) {
  listenAsHost();
  EXPECT_EQ(n->state, NET_HOST_WAITING);
  EXPECT_TRUE(n->is_host);
  EXPECT_STREQ(n->status, "hosting at 127.0.0.1:17845 - waiting for player 2");
  EXPECT_STREQ(n->wait_status, n->status);
  EXPECT_EQ(n->sock, sock_none);
  ASSERT_NE(n->listen_sock, sock_none);
  EXPECT_TRUE(fcntl(n->listen_sock, F_GETFD) & FD_CLOEXEC) << "a relaunched copy inherits it";

  // A second host on the same port is refused with the system's error number.
  Net second{};
  testing::internal::CaptureStdout();
  EXPECT_FALSE(net_host_listen(&second, kPort, 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "online: cannot listen on port 17845 (error " + std::to_string(EADDRINUSE) + ")\n");
  EXPECT_EQ(second.state, NET_OFF);
  EXPECT_EQ(second.listen_sock, sock_none);

  // A port that is no port is refused rather than bound as some other one.
  for (int port : {0, 65536, 99999, -1}) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(net_host_listen(&second, port, 3));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "online: cannot listen on port " +
                                                          std::to_string(port) + " (error " +
                                                          std::to_string(EINVAL) + ")\n");
    EXPECT_EQ(second.state, NET_OFF);
  }
}

TEST_F(NetHostHandshake, AdmitsAGuestAndSendsItsState) {
  listenAsHost(7);
  Bytes image = stateOf(vexa);
  bool admitted = false;
  std::string out =
      admit([](TestPeer& p) { p.sendBytes(tn_msg(MSG_HELLO, tn_helloPayload(kCrc))); }, &admitted);
  ASSERT_TRUE(admitted) << out;
  EXPECT_EQ(out, "online: connected, playing as player 1 (input delay 7 frames)\n");

  // STATE: the type, the length 1 + N, the delay, the host's image at the moment of admission.
  ASSERT_EQ(peerGot.size(), 5 + 1 + image.size());
  EXPECT_EQ(peerGot[0], MSG_STATE);
  EXPECT_EQ(tn_get32(&peerGot[1]), 1 + image.size());
  EXPECT_EQ(peerGot[5], 7);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), peerGot.begin() + 6));

  EXPECT_EQ(n->state, NET_PLAYING);
  EXPECT_EQ(n->frame, 0u);
  EXPECT_EQ(n->sent_upto, 7u);
  for (int f = 0; f < 256; f++) EXPECT_EQ(n->have_remote[f], f < 7) << f;
  for (int j = 0; j < 64; j++) EXPECT_EQ(n->my_hash_frame[j], 0xFFFFFFFFu);
  EXPECT_STREQ(n->status, "online host - player 1");
  EXPECT_EQ(n->stats.state_bytes, 1 + image.size());
  EXPECT_TRUE(fcntl(n->sock, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(fcntl(n->sock, F_GETFL) & O_NONBLOCK) << "play is non-blocking";
  EXPECT_TRUE(net_host_poll(n.get(), vexa)) << "playing: true without accepting";
}

// Everything a connecting program may send that is not the HELLO of this game. The host
// refuses each with one line, closes the connection and keeps waiting.
TEST_F(NetHostHandshake, RefusesWhatIsNotTheHelloOfThisGame) {
  struct Case {
    const char* what;
    std::function<void(TestPeer&)> script;
    const char* reason;
  };
  Bytes hello = tn_helloPayload(kCrc);
  Bytes long13 = hello;
  long13.push_back(0);
  Bytes short11(hello.begin(), hello.end() - 1);
  const Case cases[] = {
      {"wrong type", [=](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, hello)); }, "not this game"},
      {"length 13", [=](TestPeer& p) { p.sendBytes(tn_msg(MSG_HELLO, long13)); }, "not this game"},
      {"length 11", [=](TestPeer& p) { p.sendBytes(tn_msg(MSG_HELLO, short11)); }, "not this game"},
      {"wrong magic",
       [](TestPeer& p) { p.sendBytes(tn_msg(MSG_HELLO, tn_helloPayload(kCrc, "BWK2NET2"))); },
       "not this game"},
      {"another ROM",
       [](TestPeer& p) { p.sendBytes(tn_msg(MSG_HELLO, tn_helloPayload(kCrc ^ 1))); },
       "different ROM"},
      {"huge length, nothing after it",
       [=](TestPeer& p) { p.sendBytes(tn_msgLen(MSG_HELLO, {}, 0xFFFFFFF0u)); }, "not this game"},
      {"64 MiB HELLO header",
       [=](TestPeer& p) { p.sendBytes(tn_msgLen(MSG_HELLO, {}, 0x4000000)); }, "not this game"},
      {"half a header, then close",
       [](TestPeer& p) {
         p.sendBytes(Bytes{MSG_HELLO, 12});
         p.closeNow();
       },
       "not this game"},
      {"close at once", [](TestPeer& p) { p.closeNow(); }, "not this game"},
      {"reset", [](TestPeer& p) { p.reset(); }, "not this game"},
  };
  listenAsHost();
  for (const Case& c : cases) {
    bool admitted = true;
    int ms = 0;
    std::string out = admit(c.script, &admitted, &ms);
    peer.closeNow();
    // A host that took one of them (or stopped listening) would leave every later peer
    // waiting for an answer until its time limit: the first wrong answer ends the test.
    ASSERT_FALSE(admitted) << c.what << "\n" << out;
    ASSERT_EQ(n->state, NET_HOST_WAITING) << c.what;
    ASSERT_NE(n->listen_sock, sock_none) << c.what;
    EXPECT_EQ(out, std::string("online: rejected a connection (") + c.reason + ")\n") << c.what;
    // Decided by the header or the connection's end, not by the 5 s limit.
    EXPECT_LT(ms, 4000) << c.what;
    EXPECT_TRUE(peerGot.empty()) << c.what << ": no state for a refused peer";
    EXPECT_EQ(n->sock, sock_none) << c.what;
  }
  // Still waiting, and the next right HELLO is admitted.
  bool admitted = false;
  admit([](TestPeer& p) { p.sendBytes(tn_msg(MSG_HELLO, tn_helloPayload(kCrc))); }, &admitted);
  EXPECT_TRUE(admitted);
}

// One limit covers the whole HELLO: a peer that sends a byte every 400 ms, each well within
// any per-receive time-out, is refused once 5 s have passed; bytes that come quickly enough
// are admitted however they are split.
TEST_F(NetHostHandshake, OneDeadlineForTheWholeHello) {
  listenAsHost();
  Bytes hello = tn_msg(MSG_HELLO, tn_helloPayload(kCrc));
  bool admitted = true;
  int ms = 0;
  std::string out = admit([&](TestPeer& p) { p.trickle(hello, 400); }, &admitted, &ms);
  EXPECT_FALSE(admitted);
  EXPECT_EQ(out, "online: rejected a connection (not this game)\n");
  EXPECT_GE(ms, 4900);
  EXPECT_LT(ms, 17 * 400) << "the trickle would have ended first";
  peer.closeNow();

  out = admit([&](TestPeer& p) { p.trickle(hello, 20); }, &admitted);
  EXPECT_TRUE(admitted) << out;
}

TEST_F(NetHostHandshake, SilentPeerIsRefusedAfterFiveSeconds) {
  listenAsHost();
  bool admitted = true;
  int ms = 0;
  std::string out = admit([](TestPeer&) {}, &admitted, &ms);
  EXPECT_FALSE(admitted);
  EXPECT_EQ(out, "online: rejected a connection (not this game)\n");
  EXPECT_GE(ms, 4900);
  EXPECT_EQ(n->state, NET_HOST_WAITING);
}

// Runs `ip` with these arguments inside this process's private network; true on success.
bool ip(std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>("ip")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "ip", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// With a second interface in the private network (a pair of virtual Ethernet ends, one with a
// VPN address), a host limited to the loopback address shows that address, the one it
// listens on; so does the address this PC shows to its partners.
TEST_F(NetHostHandshake, LoopbackHostShowsTheAddressItListensOn) {
  if (!ip({"link", "add", "bwk2a", "type", "veth", "peer", "name", "bwk2b"}))
    GTEST_SKIP() << "no second interface can be made in the private network";
  ASSERT_TRUE(ip({"addr", "add", "26.1.2.3/8", "dev", "bwk2a"}));
  ASSERT_TRUE(ip({"link", "set", "bwk2a", "up"}));
  ASSERT_TRUE(ip({"link", "set", "bwk2b", "up"}));
  char address[64] = "";
  for (int i = 0; i < 100 && std::strcmp(address, "26.1.2.3") != 0; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // until its carrier is up
    lan_loopback_only = 0;
    lan_best_address(address, sizeof address, nullptr);
  }
  EXPECT_STREQ(address, "26.1.2.3") << "the interface is not seen";

  int radmin = 1;
  lan_loopback_only = 1;
  EXPECT_EQ(lan_best_address(address, sizeof address, &radmin), 0);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(radmin, 0);
  lan_loopback_only = 0;  // the host's own flag decides what it shows
  listenAsHost();
  EXPECT_STREQ(n->status, "hosting at 127.0.0.1:17845 - waiting for player 2");
  lan_loopback_only = 1;
  ip({"link", "del", "bwk2a"});
}

// Connections that say nothing are held while their HELLO may still come, without holding
// up the host: every poll returns at once, a real guest that comes while twenty of them are
// open is admitted at once and gets the same STATE as ever, and the silent ones that are
// still held see their connection closed.
TEST_F(NetHostHandshake, SilentConnectionsDoNotKeepAGuestOut) {
  listenAsHost();
  Bytes image = stateOf(vexa);
  testing::internal::CaptureStdout();
  int longestPoll = 0;
  auto poll = [&] {
    Clock::time_point t = Clock::now();
    bool admitted = net_host_poll(n.get(), vexa);
    longestPoll = std::max(longestPoll, msSince(t));
    return admitted;
  };
  // They come one after another while the host polls, as its frame passes do.
  std::vector<std::unique_ptr<TestPeer>> silent;
  for (int i = 0; i < 20; i++) {
    silent.push_back(std::make_unique<TestPeer>());
    ASSERT_TRUE(silent.back()->connectTo(kPort)) << i;
    for (int k = 0; k < 3; k++) {
      EXPECT_FALSE(poll());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  Clock::time_point start = Clock::now();
  peerThread = std::thread([&] {
    if (peer.connectTo(kPort) && peer.sendBytes(tn_msg(MSG_HELLO, tn_helloPayload(kCrc))))
      peerGot = peer.readExactly(5 + 1 + image.size(), 10000);
    peerDone = true;
  });
  bool admitted = false;
  while (!admitted && msSince(start) < 10000) {
    admitted = poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int admittedAfter = msSince(start);
  peerThread.join();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(admitted) << out;
  EXPECT_LT(admittedAfter, 1000) << "the guest waited for the silent connections";
  EXPECT_LT(longestPoll, 500) << "a poll waited for a silent connection";
  EXPECT_EQ(peerGot,
            tn_cat({tn_msgLen(MSG_STATE, {(uint8_t)3}, 1 + (uint32_t)image.size()), image}));
  // Beyond the eight that are held, each new one sent the longest-silent away, with a line
  // that says so; the guest's coming sent one more away when its HELLO was not in yet.
  const std::string line = "online: rejected a connection (" + sentNothing + ")\n";
  const std::string admittedLine =
      "online: connected, playing as player 1 (input delay 3 frames)\n";
  std::string want;
  for (int i = 0; i < 20 - net_maxPending; i++) want += line;
  if (out != want + admittedLine) {
    EXPECT_EQ(out, want + line + admittedLine);
  }
  for (auto& s : silent) {
    bool closed = false;
    EXPECT_TRUE(s->readFor(2000, &closed).empty());
    EXPECT_TRUE(closed) << "a held connection was left open";
  }
}

// With every waiting slot held, a new connection makes room: the one that has sent nothing and
// waited longest goes (the new one itself when every held one has begun its HELLO), else the
// one whose HELLO has been coming longest; each with a line that says why.
TEST_F(NetHostHandshake, FullWaitingSlotsSendAwayTheLongestSilent) {
  listenAsHost();
  const Bytes begun = Bytes(hello.begin(), hello.begin() + 6);  // a HELLO that has begun
  std::vector<std::unique_ptr<TestPeer>> peers;
  testing::internal::CaptureStdout();
  // A new connection (sending `first` at once), which the host takes in its next pass.
  auto arrive = [&](const Bytes& first) {
    peers.push_back(std::make_unique<TestPeer>());
    EXPECT_TRUE(peers.back()->connectTo(kPort));
    if (!first.empty()) peers.back()->sendBytes(first);
    pass();
  };
  // 0 and 1 have begun their HELLO and are the oldest; 2-7 say nothing.
  for (int i = 0; i < net_maxPending; i++) arrive(i < 2 ? begun : Bytes{});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  struct Step {
    const char* what;
    Bytes first;             // what the new connection sends at once
    std::vector<int> begin;  // held ones that begin their HELLO before it comes
    int gone;                // the one sent away
    const std::string* why;
  };
  const Step steps[] = {
      {"a silent one comes", {}, {}, 2, &sentNothing},
      {"one that has begun comes", begun, {}, 3, &sentNothing},
      {"a silent one comes, every held one has begun", {}, {4, 5, 6, 7, 8}, 10, &sentNothing},
      {"one that has begun comes, every held one has begun", begun, {}, 0, &incomplete},
      {"once more", begun, {}, 1, &incomplete},
  };
  std::vector<bool> gone(64, false);
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    for (int i : st.begin) peers[(size_t)i]->sendBytes(begun);
    if (!st.begin.empty()) pass();  // the host reads what they sent
    testing::internal::CaptureStdout();
    arrive(st.first);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "online: rejected a connection (" + *st.why + ")\n");
    gone[(size_t)st.gone] = true;
    for (size_t i = 0; i < peers.size(); i++) {
      bool closed = false;
      peers[i]->readFor(gone[i] ? 1000 : 5, &closed);
      EXPECT_EQ(closed, gone[i]) << "connection " << i;
      if (closed) peers[i]->closeNow();
    }
  }
}

// A HELLO that has come whole and right is taken, however many new connections wait behind
// it: the oldest of the held ones or the newest, with eight silent ones queued before the next
// pass.
TEST_F(NetHostHandshake, AWholeHelloIsNeverTurnedAway) {
  const size_t stateMessage = 5 + 1 + (size_t)vexa_saveState(vexa, nullptr);
  for (int completes : {0, net_maxPending - 1}) {
    SCOPED_TRACE("held connection " + std::to_string(completes));
    listenAsHost();
    std::vector<std::unique_ptr<TestPeer>> held, queued;
    testing::internal::CaptureStdout();
    for (int i = 0; i < net_maxPending; i++) {
      held.push_back(std::make_unique<TestPeer>());
      ASSERT_TRUE(held.back()->connectTo(kPort));
      pass();
    }
    held[(size_t)completes]->sendBytes(hello);
    for (int i = 0; i < net_maxPending; i++) {
      queued.push_back(std::make_unique<TestPeer>());
      ASSERT_TRUE(queued.back()->connectTo(kPort));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool admitted = net_host_poll(n.get(), vexa);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(admitted) << out;
    EXPECT_EQ(out, "online: connected, playing as player 1 (input delay 3 frames)\n");
    EXPECT_EQ(held[(size_t)completes]->readExactly(stateMessage, 5000).size(), stateMessage);
    net_close(n.get());
  }
}

// With every slot taken, the host decides on what has come by the moment it decides. Here a
// held connection sends while the host is busy after reading it (sending its STATE to one
// whose whole HELLO came last, which takes nothing and then resets), and two new connections
// queue meanwhile: the first takes the freed slot, the second makes the host choose among the
// held ones. The oldest, silent when it was last read, has since begun its HELLO (so the next
// silent one goes instead) or sent the whole of it (so it is admitted, and the new connection
// that made the host choose is closed, not left to wait for an answer that never comes).
TEST_F(NetHostHandshake, FullSlotsAreJudgedOnWhatHasComeMeanwhile) {
  const size_t stateMessage = 5 + 1 + (size_t)vexa_saveState(vexa, nullptr);
  const Bytes begun = Bytes(hello.begin(), hello.begin() + 6);
  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "the oldest sends its whole HELLO" : "the oldest begins its HELLO");
    listenAsHost();
    testing::internal::CaptureStdout();
    std::vector<std::unique_ptr<TestPeer>> held;
    for (int i = 0; i < net_maxPending; i++) {
      held.push_back(std::make_unique<TestPeer>());
      ASSERT_TRUE(held.back()->connectTo(kPort, i == net_maxPending - 1));
      pass();
    }
    TestPeer& oldest = *held[0];
    TestPeer& busy = *held[net_maxPending - 1];
    ASSERT_TRUE(busy.sendBytes(hello));
    std::atomic<bool> admitted{false};
    std::thread host([&] { admitted = net_host_poll(n.get(), vexa); });
    pollfd p{busy.fd, POLLIN, 0};
    bool busyNow = poll(&p, 1, 10000) == 1;  // the host has read the others and sends
    TestPeer first, second;
    bool sent = busyNow && oldest.sendBytes(whole ? hello : begun) && first.connectTo(kPort) &&
                second.connectTo(kPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    busy.reset();
    Bytes state = whole ? oldest.readExactly(stateMessage, 10000) : Bytes{};
    host.join();
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(busyNow) << "the host did not begin to send the busy one its STATE\n" << out;
    ASSERT_TRUE(sent);
    EXPECT_EQ(admitted, whole) << out;
    auto closedWithin = [](TestPeer& peer, int ms) {
      bool closed = false;
      peer.readFor(ms, &closed);
      return closed;
    };
    if (whole) {
      EXPECT_EQ(state.size(), stateMessage) << "the oldest was not admitted";
      EXPECT_TRUE(closedWithin(second, 2000)) << "the new connection was left open";
      EXPECT_TRUE(closedWithin(first, 2000)) << "the held one was left open";
    } else {
      EXPECT_EQ(out, "online: rejected a connection (" + sentNothing + ")\n");
      EXPECT_FALSE(closedWithin(oldest, 200)) << "the one that had begun was sent away";
      EXPECT_TRUE(closedWithin(*held[1], 2000)) << "the next silent one was kept";
      for (TestPeer* kept : {held[2].get(), held[6].get(), &first, &second})
        EXPECT_FALSE(closedWithin(*kept, 5));
    }
    net_close(n.get());
  }
}

// ---- The guest --------------------------------------------------------------------------------

class NetGuestHandshake : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host = tc_loadCart("dev_modes");
    ASSERT_NE(host, nullptr);
    tc_runFrames(host, 40);  // a state that differs from the guest's
    before = stateOf(vexa);
  }
  void TearDown() override {
    if (host) vexa_free(host);
    NetTest::TearDown();
  }

  Bytes hostState(int delay) {
    Bytes p{(uint8_t)delay};
    Bytes image = stateOf(host);
    p.insert(p.end(), image.begin(), image.end());
    return p;
  }

  // A scripted host on `port`: takes the connection, reads the 17-byte HELLO, runs the script,
  // then waits until the guest closes. Returns what net_join printed; *joined its result.
  std::string join(const char* address, int port, std::function<void(TestPeer&)> script,
                   bool* joined, int timeoutMs = 5000) {
    bool listening = peer.listenOn(port);
    EXPECT_TRUE(listening);
    peerThread = std::thread([this, script] {
      if (peer.acceptOne(20000)) {
        peerGot = peer.readExactly(17, 20000);
        script(peer);
        peer.readFor(300);
      }
    });
    testing::internal::CaptureStdout();
    *joined = net_join(n.get(), address, vexa, timeoutMs);
    std::string out = testing::internal::GetCapturedStdout();
    peerThread.join();
    peer.closeNow();
    return out;
  }

  Vexa* host = nullptr;
  Bytes before;
};

TEST_F(NetGuestHandshake, JoinsAndTakesTheHostsState) {
  bool joined = false;
  Bytes state = hostState(5);
  std::string out = join(
      "127.0.0.1:17846", 17846, [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, state)); },
      &joined);
  ASSERT_TRUE(joined) << out;
  EXPECT_EQ(out,
            "online: connecting to 127.0.0.1:17846 ...\n"
            "online: connected, playing as player 2 (input delay 5 frames)\n");
  EXPECT_EQ(peerGot, tn_msg(MSG_HELLO, tn_helloPayload(kCrc)));
  EXPECT_TRUE(stateOf(vexa) == stateOf(host)) << "the guest runs the host's machine now";
  EXPECT_EQ(n->state, NET_PLAYING);
  EXPECT_FALSE(n->is_host);
  EXPECT_EQ(n->delay, 5);
  EXPECT_EQ(n->frame, 0u);
  EXPECT_EQ(n->sent_upto, 5u);
  for (int f = 0; f < 256; f++) EXPECT_EQ(n->have_remote[f], f < 5) << f;
  for (int j = 0; j < 64; j++) EXPECT_EQ(n->their_hash_frame[j], 0xFFFFFFFFu);
  EXPECT_STREQ(n->status, "online guest - player 2");
  EXPECT_TRUE(fcntl(n->sock, F_GETFD) & FD_CLOEXEC);
}

// Every STATE a host could send that this console must not take: the join fails with one
// line, the record is off without a socket and the console is as it was.
TEST_F(NetGuestHandshake, RefusesEveryStateItCannotTake) {
  const char* noGame = "online: the host did not send the game (is it running this same ROM?)\n";
  const char* noLoad = "online: could not load the host's game state\n";
  Bytes good = hostState(3);
  Bytes shortState(good.begin(), good.end() - 1);
  Bytes longState = good;
  longState.push_back(0);
  Bytes delay0 = hostState(0), delay31 = hostState(31);
  Bytes badMagic = good;
  badMagic[1] ^= 0xFF;
  Bytes half(good.begin(), good.begin() + (long)good.size() / 2);
  struct Case {
    const char* what;
    std::function<void(TestPeer&)> script;
    const char* line;
  };
  const Case cases[] = {
      {"wrong type", [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_INPUT, good)); }, noGame},
      {"delay byte only", [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, Bytes{3})); }, noGame},
      {"empty", [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE)); }, noGame},
      {"huge length",
       [&](TestPeer& p) {
         p.sendBytes(tn_msgLen(MSG_STATE, Bytes{3, 0, 0}, 0xFFFFFFFFu));
       },
       noGame},
      {"one byte short", [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, shortState)); }, noLoad},
      {"one byte long", [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, longState)); }, noLoad},
      {"delay 0", [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, delay0)); }, noLoad},
      {"delay 31", [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, delay31)); }, noLoad},
      {"not a state image", [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, badMagic)); }, noLoad},
      {"half the state, then close",
       [&](TestPeer& p) {
         p.sendBytes(tn_msgLen(MSG_STATE, half, (uint32_t)good.size()));
         p.closeNow();
       },
       noGame},
      {"closed after HELLO", [](TestPeer& p) { p.closeNow(); }, noGame},
      {"reset after HELLO", [](TestPeer& p) { p.reset(); }, noGame},
  };
  for (const Case& c : cases) {
    bool joined = true;
    std::string out = join("127.0.0.1:17846", 17846, c.script, &joined);
    EXPECT_FALSE(joined) << c.what;
    EXPECT_EQ(out, std::string("online: connecting to 127.0.0.1:17846 ...\n") + c.line) << c.what;
    EXPECT_EQ(n->state, NET_OFF) << c.what;
    EXPECT_EQ(n->sock, sock_none) << c.what;
    EXPECT_TRUE(stateOf(vexa) == before) << c.what << ": the console changed";
  }
}

// The address: the port after the last ':' (7845 without one); the text before it is the name
// that is looked up. A port that is none, or a name that cannot be found, fails before any
// connection; a refused connection is no answer.
TEST_F(NetGuestHandshake, AddressesAndTheirFailures) {
  bool joined = true;
  Bytes state = hostState(3);
  std::string out = join(
      "127.0.0.1", 7845, [&](TestPeer& p) { p.sendBytes(tn_msg(MSG_STATE, state)); }, &joined);
  EXPECT_TRUE(joined);
  EXPECT_EQ(out.substr(0, out.find('\n')), "online: connecting to 127.0.0.1:7845 ...");
  net_close(n.get());
  before = stateOf(vexa);

  struct Case {
    const char* address;
    const char* line;
  };
  const Case cases[] = {
      {"localhost:7000:17847", "online: cannot find localhost:7000\n"},
      {"no-such-host.invalid", "online: cannot find no-such-host.invalid\n"},
      {":17847", "online: cannot find \n"},
      // A port that is none is said as typed, before any lookup (not as port 34463).
      {"127.0.0.1:99999", "online: cannot join 127.0.0.1: \"99999\" is not a port (1 to 65535)\n"},
      {"127.0.0.1:0", "online: cannot join 127.0.0.1: \"0\" is not a port (1 to 65535)\n"},
      {"127.0.0.1:abc", "online: cannot join 127.0.0.1: \"abc\" is not a port (1 to 65535)\n"},
      {"127.0.0.1:", "online: cannot join 127.0.0.1: \"\" is not a port (1 to 65535)\n"},
      {"no-such-host.invalid:-1",
       "online: cannot join no-such-host.invalid: \"-1\" is not a port (1 to 65535)\n"},
      // The user's text cannot break the line or reach the terminal as a sequence.
      {"nohost\n\x1b[31mX:7845", "online: cannot find nohost\\n\\e[31mX\n"},
      {"127.0.0.1:17847",
       "online: connecting to 127.0.0.1:17847 ...\nonline: no answer from 127.0.0.1:17847\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(net_join(n.get(), c.address, vexa, 8000)) << c.address;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.address;
    EXPECT_LT(msSince(start), 6000) << c.address << ": a refusal is answered at once";
    EXPECT_EQ(n->state, NET_OFF);
    EXPECT_TRUE(stateOf(vexa) == before);
  }
}

// The port of a join address is the whole text after its last ':', decimal digits only; the
// port typed for hosting is read as atoi reads it, but a negative number is none. Anything
// else is no port (0), however many digits would wrap back into one.
TEST(NetPorts, OfAnAddressAndAsTypedForHosting) {
  struct Case {
    const char* text;
    int port;
  };
  const Case addresses[] = {
      {"host", net_defaultPort},
      {"host:1", 1},
      {"host:65535", 65535},
      {"10.0.0.2:7846", 7846},
      {"a:b:17", 17},
      {"host:", 0},
      {"host:0", 0},
      {"host:65536", 0},
      {"host:4294967297", 0},
      {"host:12ab", 0},
      {"host:12 ", 0},
      {"host: 12", 0},
      {"host:+12", 0},
      {"host:-5", 0},
      {"host:0x10", 0},
      {"host:1e3", 0},
      {"host:12.5", 0},
      {"host:12\n", 0},
      {"host:17:", 0},
      {"host:99999999999999999999", 0},
  };
  for (const Case& c : addresses) EXPECT_EQ(net_addressPort(c.text), c.port) << c.text;
  const Case typed[] = {
      {"7846", 7846},   {" 7846", 7846},   {"\t7846", 7846},
      {"+7846", 7846},  {"7846x", 7846},   {"1", 1},
      {"65535", 65535}, {"-5", 0},         {"-7846", 0},
      {"-0", 0},        {"- 5", 0},        {"0", 0},
      {"65536", 0},     {"4294967297", 0}, {"", 0},
      {"port", 0},      {"+", 0},          {"99999999999999999999", 0},
  };
  for (const Case& c : typed) EXPECT_EQ(net_hostPort(c.text), c.port) << c.text;
}

// A host that accepts and then says nothing is given up after the 15 s limit of the STATE.
TEST_F(NetGuestHandshake, SilentHostIsGivenUpAfterFifteenSeconds) {
  bool joined = true;
  Clock::time_point start = Clock::now();
  std::string out = join(
      "127.0.0.1:17846", 17846,
      [](TestPeer&) { std::this_thread::sleep_for(std::chrono::seconds(16)); }, &joined);
  EXPECT_FALSE(joined);
  EXPECT_GE(msSince(start), 14900);
  EXPECT_EQ(out,
            "online: connecting to 127.0.0.1:17846 ...\n"
            "online: the host did not send the game (is it running this same ROM?)\n");
  EXPECT_TRUE(stateOf(vexa) == before);
}

}  // namespace
