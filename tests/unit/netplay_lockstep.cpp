// Lockstep play against a scripted partner on 127.0.0.1, inside a private network namespace:
// the input delay, holding a frame, the messages a partner may send (well-formed, malformed
// and hostile) and what each leaves behind, the RAM hashes and desyncs, losing and replacing a
// partner, and closing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "console.h"
#include "fnv1a.h"
#include "lan.h"
#include "netplay.h"
#include "test_net.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

constexpr uint32_t kCrc = 0x0BADF00D;
constexpr int kPort = 17855;
const char* kLostBufferFull =
    "online: connection lost (receive buffer full) - continuing single-player\n";

TEST(NetHash, IsFnv1aOfTheWorkRam) {
  const uint8_t a[] = {'a'};
  const uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(fnv1a32(nullptr, 0), 0x811C9DC5u);
  EXPECT_EQ(fnv1a32(a, 1), 0xE40C292Cu);
  EXPECT_EQ(fnv1a32(foobar, 6), 0xBF9CF968u);

  Vexa* v = vexa_init();
  ASSERT_NE(v, nullptr);
  std::memset(v->ram, 0, sizeof v->ram);
  EXPECT_EQ(ramHash(v), 0x3B849DC5u);
  for (size_t i = 0; i < sizeof v->ram; i++) v->ram[i] = (uint8_t)i;
  EXPECT_EQ(ramHash(v), 0xC4929DC5u);
  vexa_free(v);
}

// A host record in lockstep with a scripted guest (or, for GuestSession, the other way round).
class HostSession : public ::testing::Test {
 protected:
  void SetUp() override {
    TN_REQUIRE_PRIVATE_NETWORK();
    vexa = tc_loadCart("dev_modes");
    ASSERT_NE(vexa, nullptr);
    net_rom_crc = kCrc;
    net_loopback_only = true;
    lan_loopback_only = 1;
    n = std::make_unique<Net>();
    testing::internal::CaptureStdout();
    bool listening = net_host_listen(n.get(), kPort, delay);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(listening);
    ASSERT_TRUE(admit(peer));
  }
  void TearDown() override {
    if (n) net_close(n.get());
    if (vexa) vexa_free(vexa);
  }

  // A scripted guest connects and sends HELLO; the host admits it while the guest reads STATE.
  bool admit(TestPeer& p) {
    size_t stateMessage = 5 + 1 + (size_t)vexa_saveState(vexa, nullptr);
    std::atomic<bool> done{false};
    Bytes got;
    std::thread guest([&] {
      if (p.connectTo(kPort) && p.sendBytes(tn_msg(MSG_HELLO, tn_helloPayload(kCrc))))
        got = p.readExactly(stateMessage, 20000);
      done = true;
    });
    testing::internal::CaptureStdout();
    bool admitted = false;
    for (int i = 0; i < 20000 && !admitted; i++) {
      bool last = done;
      admitted = net_host_poll(n.get(), vexa);
      if (last) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    guest.join();
    testing::internal::GetCapturedStdout();
    return admitted && got.size() == stateMessage;
  }

  bool next(uint16_t local, uint16_t* p1 = nullptr, uint16_t* p2 = nullptr) {
    uint16_t a = 0xFFFF, b = 0xFFFF;
    bool ran = net_next_frame(n.get(), local, &a, &b);
    if (p1) *p1 = a;
    if (p2) *p2 = b;
    return ran;
  }

  // Runs the frames that may run now (the console itself is not needed for the exchange).
  int runAvailable(int most = 1000) {
    int ran = 0;
    while (ran < most && next(0)) {
      net_after_frame(n.get(), vexa);
      ran++;
    }
    return ran;
  }

  // Gives the partner's bytes time to arrive on the loopback interface.
  static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

  int delay = 3;
  Vexa* vexa = nullptr;
  std::unique_ptr<Net> n;
  TestPeer peer;
};

TEST_F(HostSession, InputDelayAndHeldFrames) {
  uint16_t p1, p2;
  // Frames 0-2 run at once with no buttons on either side; each first attempt sends this
  // copy's mask for frame + 3.
  for (uint32_t f = 0; f < 3; f++) {
    ASSERT_TRUE(next(0x101 + f, &p1, &p2)) << f;
    EXPECT_EQ(p1, 0);
    EXPECT_EQ(p2, 0);
    EXPECT_EQ(peer.readExactly(11, 2000), tn_input(f + 3, 0x101 + f)) << f;
  }
  EXPECT_EQ(n->frame, 3u);
  // Frame 3 waits for the partner: its first attempt sends frame 6's mask, later ones nothing.
  EXPECT_FALSE(next(0x104));
  EXPECT_EQ(peer.readExactly(11, 2000), tn_input(6, 0x104));
  EXPECT_FALSE(next(0x777));
  EXPECT_FALSE(next(0x778));
  EXPECT_TRUE(peer.readFor(100).empty()) << "a held frame sends nothing more";
  EXPECT_EQ(n->sent_upto, 7u);
  EXPECT_EQ(n->frame, 3u);

  // The partner's mask arrives: frame 3 runs with the host's own first mask as player 1.
  ASSERT_TRUE(peer.sendBytes(tn_input(3, 0x222)));
  settle();
  ASSERT_TRUE(next(0x779, &p1, &p2));
  EXPECT_EQ(p1, 0x101);
  EXPECT_EQ(p2, 0x222);
  EXPECT_TRUE(peer.readFor(100).empty()) << "frame 6's mask went out already";
  EXPECT_EQ(n->stats.held_frames, 1u);
  EXPECT_FALSE(n->have_remote[3]) << "the slot is taken";
}

// Two whole messages and the start of a third in one read: two slots fill, the partial
// message waits in the buffer for the rest.
TEST_F(HostSession, SeveralMessagesInOneRead) {
  EXPECT_EQ(runAvailable(), 3);
  Bytes third = tn_input(5, 0x555);
  Bytes chunk =
      tn_cat({tn_input(3, 0x333), tn_input(4, 0x444), Bytes(third.begin(), third.begin() + 7)});
  ASSERT_TRUE(peer.sendBytes(chunk));
  settle();
  uint16_t p1, p2;
  ASSERT_TRUE(next(0, &p1, &p2));
  EXPECT_EQ(p2, 0x333);
  EXPECT_TRUE(n->have_remote[4]);
  EXPECT_FALSE(n->have_remote[5]);
  EXPECT_EQ(n->rx_len, 7);
  ASSERT_TRUE(next(0, &p1, &p2));
  EXPECT_EQ(p2, 0x444);
  EXPECT_FALSE(next(0)) << "frame 5 still waits for the rest of its message";
  ASSERT_TRUE(peer.sendBytes(Bytes(third.begin() + 7, third.end())));
  settle();
  ASSERT_TRUE(next(0, &p1, &p2));
  EXPECT_EQ(p2, 0x555);
  EXPECT_EQ(n->rx_len, 0);
}

// What a partner may send during play, after frames 0-2 have run: the line printed, whether
// lockstep goes on, and the mask frame 3 then runs with (-1: frame 3 cannot run).
TEST_F(HostSession, WhatThePartnerSends) {
  struct Case {
    const char* what;
    Bytes bytes;
    int how;  // 0 one send, 1 trickled, 2 close after, 3 reset after
    const char* line;
    NetState state;
    int mask3;
  };
  Bytes big(65531, 0xEE);
  Bytes unfinished = tn_input(3, 1);
  unfinished.resize(8);
  const char* playing = "";
  const Case cases[] = {
      {"the mask of frame 3", tn_input(3, 0x0F0), 0, playing, NET_PLAYING, 0x0F0},
      {"a far frame uses its slot", tn_input(3 + 256, 0x0F1), 0, playing, NET_PLAYING, 0x0F1},
      {"unknown type skipped", tn_cat({tn_msg(9, Bytes{1, 2, 3}), tn_input(3, 0x0F2)}), 0, playing,
       NET_PLAYING, 0x0F2},
      {"STATE in play skipped", tn_cat({tn_msg(MSG_STATE, Bytes(10, 1)), tn_input(3, 0x0F3)}), 0,
       playing, NET_PLAYING, 0x0F3},
      {"INPUT of length 7 skipped",
       tn_cat({tn_msg(MSG_INPUT, Bytes{3, 0, 0, 0, 0xFF, 0x0F, 0}), tn_input(3, 0x0F4)}), 0,
       playing, NET_PLAYING, 0x0F4},
      {"HASH of length 9 skipped", tn_cat({tn_msg(MSG_HASH, Bytes(9, 0)), tn_input(3, 0x0F5)}), 0,
       playing, NET_PLAYING, 0x0F5},
      {"the largest message that fits", tn_cat({tn_msg(7, big), tn_input(3, 0x0F6)}), 0, playing,
       NET_PLAYING, 0x0F6},
      {"trickled mask", tn_input(3, 0x0F7), 1, playing, NET_PLAYING, 0x0F7},
      {"nothing", Bytes{}, 0, playing, NET_PLAYING, -1},
      {"an INPUT without its end", unfinished, 0, playing, NET_PLAYING, -1},
      {"a length that can never fit", tn_msgLen(7, {}, 65532), 0, kLostBufferFull, NET_HOST_WAITING,
       -1},
      {"huge length", tn_msgLen(MSG_INPUT, {}, 0xFFFFFFFFu), 0, kLostBufferFull, NET_HOST_WAITING,
       -1},
      {"BYE", tn_msg(MSG_BYE), 0,
       "online: connection lost (partner left) - continuing single-player\n", NET_HOST_WAITING, -1},
      {"BYE before the mask", tn_cat({tn_msg(MSG_BYE), tn_input(3, 0x0F8)}), 0,
       "online: connection lost (partner left) - continuing single-player\n", NET_HOST_WAITING, -1},
      {"BYE, then close", tn_msg(MSG_BYE), 2,
       "online: connection lost (partner left) - continuing single-player\n", NET_HOST_WAITING, -1},
      {"BYE, then reset", tn_msg(MSG_BYE), 3,
       "online: connection lost (partner left) - continuing single-player\n", NET_HOST_WAITING, -1},
      {"the mask, then close", tn_input(3, 0x0F9), 2,
       "online: connection lost (partner closed the game) - continuing single-player\n",
       NET_HOST_WAITING, -1},
      {"close", Bytes{}, 2,
       "online: connection lost (partner closed the game) - continuing single-player\n",
       NET_HOST_WAITING, -1},
      {"reset", Bytes{}, 3, "online: connection lost (network error) - continuing single-player\n",
       NET_HOST_WAITING, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (n->state != NET_PLAYING) {
      peer.closeNow();
      ASSERT_TRUE(admit(peer));
    }
    ASSERT_EQ(runAvailable(), 3);
    peer.readFor(50);
    testing::internal::CaptureStdout();
    if (c.how == 1) {
      for (uint8_t b : c.bytes) {
        EXPECT_FALSE(next(0));
        ASSERT_TRUE(peer.sendBytes(Bytes{b}));
        settle();
      }
    } else if (!c.bytes.empty()) {
      ASSERT_TRUE(peer.sendBytes(c.bytes));
    }
    if (c.how == 2) peer.closeNow();
    if (c.how == 3) peer.reset();
    settle();
    uint16_t p1, p2;
    bool ran = next(0, &p1, &p2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(n->state, c.state);
    EXPECT_EQ(ran, c.mask3 >= 0);
    if (ran) {
      EXPECT_EQ(p2, c.mask3);
    }
    if (c.state == NET_HOST_WAITING) {
      EXPECT_EQ(n->sock, sock_none);
      EXPECT_STREQ(n->status, "partner left - hosting at 127.0.0.1:17855 - waiting for player 2");
      EXPECT_FALSE(next(0)) << "no lockstep without a partner";
    }
    // A fresh partner for the next case.
    if (n->state == NET_PLAYING) {
      net_close(n.get());
      peer.closeNow();
      testing::internal::CaptureStdout();
      ASSERT_TRUE(net_host_listen(n.get(), kPort, delay));
      testing::internal::GetCapturedStdout();
      ASSERT_TRUE(admit(peer));
    }
  }
}

// Hashes after frames 0, 120, 240: each is sent, and each pair is compared once, also when the
// partner's arrives late; a difference is one desync.
TEST_F(HostSession, HashesAndDesyncs) {
  uint32_t mine = fnv1a32(vexa->ram, sizeof vexa->ram);
  ASSERT_EQ(mine, ramHash(vexa));
  testing::internal::CaptureStdout();
  // The partner's inputs for frames 3-250 up front (the ring holds them), its hashes of frames
  // 0 (equal) and 120 (different).
  Bytes inputs;
  for (uint32_t f = 3; f <= 250; f++) inputs = tn_cat({inputs, tn_input(f, 0)});
  ASSERT_TRUE(peer.sendBytes(tn_cat({tn_hash(0, mine), tn_hash(120, mine ^ 1), inputs})));
  Bytes got;
  int ran = 0;
  for (int tries = 0; ran < 245 && tries < 200; tries++) {
    settle();
    ran += runAvailable(245 - ran);
    Bytes more = peer.readFor(10);
    got.insert(got.end(), more.begin(), more.end());
  }
  ASSERT_EQ(ran, 245);
  Bytes more = peer.readFor(100);
  got.insert(got.end(), more.begin(), more.end());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "online: DESYNC at frame 120 (game RAM differs between the two PCs)\n");
  EXPECT_EQ(n->desyncs, 1u);
  EXPECT_STREQ(n->status, "online - DESYNC at frame 120");
  EXPECT_EQ(n->hash_frame, 120u);

  // The host's HASH messages among its INPUTs: frames 0, 120 and 240 with its RAM's hash.
  Bytes want = tn_cat({tn_hash(0, mine), tn_hash(120, mine), tn_hash(240, mine)});
  Bytes hashes;
  for (size_t i = 0; i + 5 <= got.size(); i += 5 + tn_get32(&got[i + 1]))
    if (got[i] == MSG_HASH)
      hashes.insert(hashes.end(), got.begin() + (long)i, got.begin() + (long)i + 13);
  EXPECT_EQ(hashes, want);

  // Frame 240's hash of the partner comes late: compared after the next frame, once, equal.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(peer.sendBytes(tn_cat({tn_hash(240, mine), tn_input(251, 0)})));
  settle();
  ASSERT_TRUE(next(0));
  net_after_frame(n.get(), vexa);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(n->hash_frame, 240u);
  EXPECT_EQ(n->desyncs, 1u);
}

// A host whose partner leaves waits again and takes the next one, whose lockstep starts at
// frame 0 from the host's current state.
TEST_F(HostSession, PartnerLeavesAndAnotherComes) {
  ASSERT_TRUE(peer.sendBytes(tn_cat({tn_input(3, 0), tn_input(4, 0), tn_hash(0, 1)})));
  settle();
  testing::internal::CaptureStdout();
  EXPECT_EQ(runAvailable(), 5);
  EXPECT_EQ(n->desyncs, 1u);
  peer.readFor(50);  // an orderly close: nothing left unread
  peer.closeNow();
  settle();
  EXPECT_FALSE(next(0));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("online: connection lost (partner closed the game)"), std::string::npos);
  EXPECT_EQ(n->state, NET_HOST_WAITING);
  EXPECT_EQ(n->frame, 5u) << "the counters stay for the final report";

  TestPeer second;
  ASSERT_TRUE(admit(second));
  EXPECT_EQ(n->state, NET_PLAYING);
  EXPECT_EQ(n->frame, 0u);
  EXPECT_EQ(n->desyncs, 0u);
  EXPECT_EQ(n->sent_upto, 3u);
  EXPECT_EQ(runAvailable(), 3);
  EXPECT_EQ(second.readExactly(11, 2000), tn_input(3, 0));
}

// Closing in play says goodbye; closing is safe in every state and never touches descriptor 0.
TEST_F(HostSession, CloseSendsByeAndIsSafe) {
  net_close(n.get());
  bool closed = false;
  EXPECT_EQ(peer.readFor(2000, &closed), tn_msg(MSG_BYE));
  EXPECT_TRUE(closed);
  EXPECT_EQ(n->state, NET_OFF);
  EXPECT_EQ(n->sock, sock_none);
  EXPECT_EQ(n->listen_sock, sock_none);
  net_close(n.get());

  // A record that never went online, with descriptor 0 open: it stays open.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int saved = dup(0);
  dup2(pipeEnds[0], 0);
  Net fresh{};
  net_close(&fresh);
  EXPECT_NE(fcntl(0, F_GETFD), -1) << "descriptor 0 was closed";
  dup2(saved, 0);
  close(saved);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// A partner that resets the connection: the BYE goes to a dead socket, and no signal ends
// the process.
TEST_F(HostSession, SendingToAGonePartnerDoesNotKill) {
  struct sigaction dfl {
  }, old{};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  peer.reset();
  settle();
  net_close(n.get());
  EXPECT_EQ(n->state, NET_OFF);
  sigaction(SIGPIPE, &old, nullptr);
}

// A partner that keeps sending its inputs but never reads: once this copy's messages no
// longer go out within the limit, lockstep ends instead of waiting for ever.
TEST_F(HostSession, PartnerThatNeverReadsIsGivenUp) {
  testing::internal::CaptureStdout();
  uint32_t f = 3;
  int frames = 0;
  while (n->state == NET_PLAYING && frames < 3000000) {
    Bytes batch;
    for (int i = 0; i < 100; i++) batch = tn_cat({batch, tn_input(f++, 0)});
    if (!peer.sendBytes(batch)) break;
    for (int i = 0; i < 100 && n->state == NET_PLAYING; i++) {
      while (n->state == NET_PLAYING && !next(0)) {
      }
      frames++;
    }
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "online: connection lost (send failed) - continuing single-player\n");
  EXPECT_EQ(n->state, NET_HOST_WAITING);
}

// A frame that waits for the partner says so after net_waitNoticeMs, counts the seconds in
// the status, and is back to play with a line when the input comes. A pause of this copy's
// own (a dialog it showed, a stopped process) is not counted against the partner.
TEST_F(HostSession, LongWaitIsShownAndEndsWhenTheInputComes) {
  using Clock = std::chrono::steady_clock;
  EXPECT_EQ(runAvailable(), 3);
  testing::internal::CaptureStdout();
  auto attemptFor = [&](int ms) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      EXPECT_FALSE(next(0));
      net_wait_partner(n.get(), 10);
    }
  };
  attemptFor(2000);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // this copy did not run
  attemptFor(500);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the own pause was counted";
  EXPECT_STREQ(n->status, "online host - player 1");

  testing::internal::CaptureStdout();
  attemptFor(4200);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "online: waiting for the partner (no input from it for 3 s; given up after 30 s)\n");
  EXPECT_STREQ(n->status, "waiting for player 2 - no input for 4 s");
  EXPECT_EQ(n->state, NET_PLAYING);

  // The input comes while this copy waits for it: the wait ends as soon as the bytes are in.
  std::thread partner([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    peer.sendBytes(tn_input(3, 0x123));
  });
  Clock::time_point before = Clock::now();
  net_wait_partner(n.get(), 10000);
  int waited =
      (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - before).count();
  partner.join();
  EXPECT_LT(waited, 5000);
  testing::internal::CaptureStdout();
  uint16_t p1, p2;
  ASSERT_TRUE(next(0, &p1, &p2));
  EXPECT_EQ(p2, 0x123);
  std::string back = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(back == "online: the partner's input came after 4 s\n" ||
              back == "online: the partner's input came after 5 s\n")
      << back;
  EXPECT_STREQ(n->status, "online host - player 1");
}

// Partners that stop answering after a good handshake, each in its own way, against copies
// that wait for them: each copy shows the wait after 3 s and gives the partner up after 30 s,
// as it would a closed connection (the host waits for a new partner, the guest plays on
// alone).
TEST(NetQuietPartner, IsShownThenGivenUpAfterThirtySeconds) {
  TN_REQUIRE_PRIVATE_NETWORK();
  using Clock = std::chrono::steady_clock;
  Vexa* vexa = tc_loadCart("dev_modes");
  ASSERT_NE(vexa, nullptr);
  net_rom_crc = kCrc;
  net_loopback_only = true;
  lan_loopback_only = 1;
  int stateMessage = 5 + 1 + vexa_saveState(vexa, nullptr);
  Bytes hello = tn_msg(MSG_HELLO, tn_helloPayload(kCrc));

  struct Session {
    const char* what;
    std::unique_ptr<Net> n = std::make_unique<Net>();
    TestPeer peer;
    pid_t child = -1;
    bool refused = false;  // a frame has been refused
    Clock::time_point firstRefusal;
    int noticeMs = -1, lostMs = -1;
    std::string noticeStatus;
  };
  Session sessions[4];
  sessions[0].what = "a guest that sends nothing";
  sessions[1].what = "a guest that sends half an INPUT";
  sessions[2].what = "a guest whose process is stopped";
  sessions[3].what = "a host that sends nothing";

  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; i++) {
    Session& s = sessions[i];
    int port = kPort + 1 + i;
    ASSERT_TRUE(net_host_listen(s.n.get(), port, 3));
    if (i == 2) {
      fflush(nullptr);
      pid_t test = getpid();
      s.child = fork();
      ASSERT_GE(s.child, 0);
      if (s.child == 0) {
        // A process group of its own, so that nothing sent to the test's job wakes it: a
        // SIGCONT, or the SIGHUP and SIGCONT that the stopped members of a group get when the
        // shell that started it ends. Woken, it would end, and closing with the host's
        // inputs unread resets the connection. It does not outlive the test.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != test) _exit(1);
        TestPeer p;
        if (p.connectTo(port) && p.sendBytes(hello) &&
            p.readExactly((size_t)stateMessage, 10000).size() == (size_t)stateMessage)
          raise(SIGSTOP);
        _exit(0);
      }
      setpgid(s.child, s.child);  // on both sides, whichever runs first
    } else {
      ASSERT_TRUE(s.peer.connectTo(port));
      ASSERT_TRUE(s.peer.sendBytes(hello));
    }
    for (int k = 0; k < 5000 && !net_host_poll(s.n.get(), vexa); k++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s.n->state, NET_PLAYING) << s.what;
    if (i == 1) {
      Bytes half = tn_input(3, 0x55);
      half.resize(6);
      ASSERT_TRUE(s.peer.sendBytes(half));
    }
    if (i == 2) {
      int status = 0;
      ASSERT_EQ(waitpid(s.child, &status, WUNTRACED), s.child);
      ASSERT_TRUE(WIFSTOPPED(status)) << "the guest ended before it had the whole STATE";
    }
  }
  {
    Session& s = sessions[3];
    ASSERT_TRUE(s.peer.listenOn(kPort + 4));
    Bytes state{3};
    Bytes image((size_t)vexa_saveState(vexa, nullptr));
    vexa_saveState(vexa, image.data());
    state.insert(state.end(), image.begin(), image.end());
    std::thread host([&] {
      if (s.peer.acceptOne(10000) && s.peer.readExactly(17, 10000).size() == 17)
        s.peer.sendBytes(tn_msg(MSG_STATE, state));
    });
    bool joined =
        net_join(s.n.get(), ("127.0.0.1:" + std::to_string(kPort + 4)).c_str(), vexa, 5000);
    host.join();
    ASSERT_TRUE(joined);
  }
  testing::internal::GetCapturedStdout();

  testing::internal::CaptureStdout();
  Clock::time_point start = Clock::now();
  auto since = [](Clock::time_point t) {
    return (int)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  bool anyPlaying = true;
  while (anyPlaying && since(start) < 40000) {
    anyPlaying = false;
    for (Session& s : sessions) {
      Net* n = s.n.get();
      if (n->state != NET_PLAYING) continue;
      anyPlaying = true;
      uint16_t p1, p2;
      Clock::time_point attempt = Clock::now();
      if (net_next_frame(n, 0, &p1, &p2)) continue;
      if (!s.refused) {
        s.refused = true;
        s.firstRefusal = attempt;
      }
      if (s.noticeMs < 0 && std::strncmp(n->status, "waiting for", 11) == 0) {
        s.noticeMs = since(s.firstRefusal);
        s.noticeStatus = n->status;
      }
      if (n->state != NET_PLAYING) s.lostMs = since(s.firstRefusal);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string out = testing::internal::GetCapturedStdout();

  for (Session& s : sessions) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.n->frame, 3u) << "the first frames run without the partner";
    // (The module counts whole milliseconds of its own clock.)
    EXPECT_GE(s.noticeMs, 2995);
    EXPECT_LT(s.noticeMs, 4000);
    bool host = &s != &sessions[3];
    EXPECT_EQ(s.noticeStatus,
              std::string("waiting for player ") + (host ? "2" : "1") + " - no input for 3 s");
    EXPECT_GE(s.lostMs, 29995);
    EXPECT_LT(s.lostMs, 31000);
    EXPECT_EQ(s.n->state, host ? NET_HOST_WAITING : NET_LOST);
    EXPECT_EQ(s.n->sock, sock_none);
    if (host) {
      EXPECT_EQ(std::string(s.n->status).rfind("partner left - hosting at 127.0.0.1:", 0), 0u)
          << s.n->status;
    } else {
      EXPECT_STREQ(s.n->status, "partner disconnected");
    }
  }
  auto count = [&](const std::string& line) {
    size_t c = 0;
    for (size_t at = 0; (at = out.find(line, at)) != std::string::npos; at += line.size()) c++;
    return c;
  };
  EXPECT_EQ(count("online: waiting for the partner (no input from it for 3 s; given up after "
                  "30 s)\n"),
            4u)
      << out;
  EXPECT_EQ(count("online: connection lost (no input from the partner for 30 s) - continuing "
                  "single-player\n"),
            4u)
      << out;

  for (Session& s : sessions) {
    net_close(s.n.get());
    if (s.child > 0) {
      kill(s.child, SIGKILL);
      waitpid(s.child, nullptr, 0);
    }
  }
  vexa_free(vexa);
}

// A real guest that ends its run: its BYE reaches the host as the partner leaving, also when
// the host's last inputs were still unread on the guest's side.
TEST_F(HostSession, GuestThatEndsItsRunHasLeft) {
  peer.closeNow();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(next(0));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(n->state, NET_HOST_WAITING);

  Net guest{};
  std::thread join([&] { net_join(&guest, "127.0.0.1:17855", vexa, 5000); });
  testing::internal::CaptureStdout();
  for (int i = 0; i < 5000 && !net_host_poll(n.get(), vexa); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  join.join();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(n->state, NET_PLAYING);
  ASSERT_EQ(guest.state, NET_PLAYING);
  EXPECT_EQ(runAvailable(), 3);  // the host's inputs of frames 3-5 wait unread at the guest
  settle();
  net_close(&guest);
  settle();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(next(0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "online: connection lost (partner left) - continuing single-player\n");
  EXPECT_EQ(n->state, NET_HOST_WAITING);
}

// A guest that leaves in order right after joining: BYE as soon as the STATE is in, then its
// close. The host's next send may fail before it has read the BYE (its frames of the delay run
// at once, and a frame takes its time); the partner has still left, every time.
TEST_F(HostSession, GuestThatLeavesRightAfterJoiningHasLeft) {
  using Clock = std::chrono::steady_clock;
  peer.closeNow();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(next(0));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(n->state, NET_HOST_WAITING);
  size_t stateMessage = 5 + 1 + (size_t)vexa_saveState(vexa, nullptr);
  const std::string want =
      "online: connected, playing as player 1 (input delay 3 frames)\n"
      "online: connection lost (partner left) - continuing single-player\n";
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    int frameMs = round % 6;  // how long a frame of the host takes
    std::thread guest([&] {
      TestPeer g;
      if (g.connectTo(kPort) && g.sendBytes(tn_msg(MSG_HELLO, tn_helloPayload(kCrc))) &&
          g.readExactly(stateMessage, 10000).size() == stateMessage)
        g.sendBytes(tn_msg(MSG_BYE));
    });
    testing::internal::CaptureStdout();
    Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (!net_host_poll(n.get(), vexa) && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The frame loop of play: a frame that may run runs, then its hash step.
    while (n->state == NET_PLAYING && Clock::now() < end) {
      if (next(0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(frameMs));
        net_after_frame(n.get(), vexa);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    std::string out = testing::internal::GetCapturedStdout();
    guest.join();
    ASSERT_EQ(out, want);
    ASSERT_EQ(n->state, NET_HOST_WAITING);
  }
}

// The end of a session of agreed length (net_finish), against a scripted partner: this copy's
// end input goes out for the frame after its last sent one, and the wait ends when the
// partner's own end input comes (true), when the partner leaves without one, or at the bound;
// no line is printed for a partner that leaves now. Each case after the first takes a new
// partner, the one before it having gone.
TEST_F(HostSession, FinishWaitsForThePartnersEnd) {
  using Clock = std::chrono::steady_clock;
  enum How { EndThenBye, ByeAlone, Closes, SaysNothing };
  struct Case {
    const char* what;
    How how;
    bool ended;
  };
  const Case cases[] = {
      {"its end input, then BYE", EndThenBye, true},
      {"BYE without an end input", ByeAlone, false},
      {"a close without an end input", Closes, false},
      {"nothing", SaysNothing, false},
  };
  TestPeer partners[4];
  for (int i = 0; i < 4; i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    TestPeer& p = i == 0 ? peer : partners[i];
    if (i > 0) {
      ASSERT_TRUE(admit(p));
    }
    ASSERT_EQ(n->state, NET_PLAYING);
    testing::internal::CaptureStdout();
    EXPECT_EQ(runAvailable(), 3);
    const uint32_t end = n->sent_upto;
    bool sent = true;
    if (c.how == EndThenBye) sent = p.sendBytes(tn_cat({tn_input(end, 0), tn_msg(MSG_BYE)}));
    if (c.how == ByeAlone) sent = p.sendBytes(tn_msg(MSG_BYE));
    if (c.how == Closes) p.closeNow();
    const int limit = c.how == SaysNothing ? 1000 : 20000;
    Clock::time_point start = Clock::now();
    bool ended = net_finish(n.get(), limit);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(sent);
    EXPECT_EQ(ended, c.ended);
    if (c.how == SaysNothing) {
      // Ended at the bound: neither before it nor long after it (twice the bound is a wait
      // that ran past its end).
      EXPECT_GE(ms, 1000.0) << "gave up before the bound";
      EXPECT_LT(ms, 1700.0) << "waited past the bound";
      EXPECT_EQ(n->state, NET_PLAYING);
      // What the partner got last: this copy's end input, for the frame after its last one.
      Bytes got = p.readFor(200);
      Bytes want = tn_input(end, 0);
      ASSERT_GE(got.size(), want.size());
      EXPECT_EQ(Bytes(got.end() - (long)want.size(), got.end()), want);
      EXPECT_EQ(n->sent_upto, end + 1);
    } else {
      EXPECT_LT(ms, 10000.0) << "waited for the bound although the partner had gone";
      EXPECT_EQ(n->state, NET_HOST_WAITING);
    }
  }
}

// Two real copies at the largest input delay, the guest far ahead at the end: its end input
// waits in the host's ring while the host runs its last frames with the guest's own masks, then
// each side's end finds the other's. Both run the same frames, and neither says it lost its
// partner.
TEST(NetFinish, BothSidesRunTheSameFramesBeforeTheEnd) {
  TN_REQUIRE_PRIVATE_NETWORK();
  using Clock = std::chrono::steady_clock;
  Vexa* hostVexa = tc_loadCart("dev_modes");
  Vexa* guestVexa = tc_loadCart("dev_modes");
  ASSERT_NE(hostVexa, nullptr);
  ASSERT_NE(guestVexa, nullptr);
  net_rom_crc = kCrc;
  net_loopback_only = true;
  lan_loopback_only = 1;
  auto host = std::make_unique<Net>();
  auto guest = std::make_unique<Net>();
  const int delay = net_maxDelay;
  const uint32_t frames = 300;  // past the end of the 256-slot ring
  testing::internal::CaptureStdout();
  bool listening = net_host_listen(host.get(), kPort, delay);
  std::thread join([&] { net_join(guest.get(), "127.0.0.1:17855", guestVexa, 5000); });
  for (int i = 0; listening && i < 5000 && !net_host_poll(host.get(), hostVexa); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  join.join();

  // Each side's mask of a frame tells the frame and the side; a frame runs with both.
  auto mask = [](uint32_t f, bool fromHost) {
    return (uint16_t)((fromHost ? 0x8000 : 0x4000) | (f & 0xFFF));
  };
  int wrong = 0;
  auto step = [&](Net* n, Vexa* v) {
    uint16_t p1 = 0, p2 = 0;
    if (!net_next_frame(n, mask(n->frame + (uint32_t)delay, n->is_host), &p1, &p2)) return false;
    uint32_t f = n->frame - 1;
    bool pressed = f >= (uint32_t)delay;
    if (p1 != (pressed ? mask(f, true) : 0) || p2 != (pressed ? mask(f, false) : 0)) wrong++;
    net_after_frame(n, v);
    return true;
  };
  // The guest runs whenever it can, the host only when the guest cannot.
  Clock::time_point give = Clock::now() + std::chrono::seconds(30);
  while (host->state == NET_PLAYING && guest->state == NET_PLAYING && guest->frame < frames &&
         Clock::now() < give) {
    if (!step(guest.get(), guestVexa) && !step(host.get(), hostVexa))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const uint32_t hostBehind = frames - host->frame;

  bool guestEnded = false;
  std::thread guestEnd([&] { guestEnded = net_finish(guest.get(), 20000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its end input arrives
  while (host->state == NET_PLAYING && host->frame < frames && Clock::now() < give) {
    if (!step(host.get(), hostVexa)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Clock::time_point start = Clock::now();
  bool hostEnded = net_finish(host.get(), 20000);
  double hostMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  guestEnd.join();
  net_close(guest.get());
  net_close(host.get());
  std::string out = testing::internal::GetCapturedStdout();

  ASSERT_TRUE(listening) << out;
  EXPECT_EQ(guest->frame, frames) << out;
  EXPECT_EQ(host->frame, frames) << out;
  EXPECT_GE(hostBehind, (uint32_t)delay) << "the host was not left behind";
  EXPECT_EQ(wrong, 0) << "frames ran with masks other than their own";
  EXPECT_TRUE(guestEnded);
  EXPECT_TRUE(hostEnded);
  EXPECT_LT(hostMs, 10000.0) << "the guest's end input was not kept";
  EXPECT_EQ(out.find("connection lost"), std::string::npos) << out;
  vexa_free(hostVexa);
  vexa_free(guestVexa);
}

class GuestSession : public HostSession {
 protected:
  void SetUp() override {
    TN_REQUIRE_PRIVATE_NETWORK();
    vexa = tc_loadCart("dev_modes");
    ASSERT_NE(vexa, nullptr);
    net_rom_crc = kCrc;
    n = std::make_unique<Net>();
    ASSERT_TRUE(peer.listenOn(kPort));
    Bytes state{2};
    Bytes image((size_t)vexa_saveState(vexa, nullptr));
    vexa_saveState(vexa, image.data());
    state.insert(state.end(), image.begin(), image.end());
    std::thread host([&] {
      if (peer.acceptOne(10000) && peer.readExactly(17, 10000).size() == 17)
        peer.sendBytes(tn_msg(MSG_STATE, state));
    });
    testing::internal::CaptureStdout();
    bool joined = net_join(n.get(), "127.0.0.1:17855", vexa, 5000);
    testing::internal::GetCapturedStdout();
    host.join();
    ASSERT_TRUE(joined);
  }
};

TEST_F(GuestSession, MasksTheOtherWayRoundAndPlaysOnAlone) {
  uint16_t p1, p2;
  ASSERT_TRUE(next(0x00A, &p1, &p2));
  ASSERT_TRUE(next(0x00B, &p1, &p2));
  EXPECT_EQ(peer.readExactly(22, 2000), tn_cat({tn_input(2, 0x00A), tn_input(3, 0x00B)}));
  ASSERT_TRUE(peer.sendBytes(tn_input(2, 0x0C0)));
  settle();
  ASSERT_TRUE(next(0, &p1, &p2));
  EXPECT_EQ(p1, 0x0C0) << "the host's mask is player 1's";
  EXPECT_EQ(p2, 0x00A) << "the guest's own mask is player 2's";

  testing::internal::CaptureStdout();
  peer.readFor(50);
  peer.closeNow();
  settle();
  EXPECT_FALSE(next(0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "online: connection lost (partner closed the game) - continuing single-player\n");
  EXPECT_EQ(n->state, NET_LOST);
  EXPECT_STREQ(n->status, "partner disconnected");
  EXPECT_EQ(n->sock, sock_none);
  net_after_frame(n.get(), vexa);  // nothing to do once lost
  net_close(n.get());
  EXPECT_EQ(n->state, NET_OFF);
}

}  // namespace
