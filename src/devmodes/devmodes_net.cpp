// Developer modes, online: the network test (two copies in lockstep with the bot) and the
// search for announced games.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "console.h"
#include "controls.h"
#include "devmodes.h"
#include "lan.h"
#include "netplay.h"
#include "options.h"
#include "printable.h"
#include "rc_rt.h"
#include "vexa.h"

// BWK2_NETTEST_FLIP=<frame> makes this copy's hash of that lockstep frame (a multiple of 120)
// differ from its partner's: one work-RAM byte is flipped for the hash and put back before
// the next frame, so the game itself never sees it. The fault run of the online tests uses it
// to check that one differing hash is found, once, on both sides.
static constexpr uint32_t flipAddress = 0x1FFFF;

// BWK2_NETTEST_STOP=<frame> stops this copy (SIGSTOP) before it runs that lockstep frame, as
// a machine that stalls would, until whoever started it continues it. The online tests use it
// to hold one copy back while its partner runs its last frames and ends.

// The frame number of such a variable, when it is set to one.
static bool frameOf(const char* variable, uint32_t* frame) {
  const char* text = std::getenv(variable);
  if (!text || !*text) return false;
  char* end = nullptr;
  unsigned long f = std::strtoul(text, &end, 10);
  if (*end != 0) return false;
  *frame = (uint32_t)f;
  return true;
}

// How long a copy that has run its frames waits for its partner to run its own: far beyond a
// stall of a busy machine, short enough that a partner gone quiet does not hold the test up
// for long.
static constexpr int partnerEndMs = 20000;

// The longest sleep of one wait for the partner's input: its arrival ends it at once.
static constexpr int partnerInputWaitMs = 10;

int modeNetTest(const char* role, const char* where, unsigned frames) {
  if (!net_startup()) {
    std::printf("winsock failed\n");
    return 1;
  }
  Vexa* vexa = newVexa();
  net_loopback_only = true;
  std::unique_ptr<Net> n(new Net());
  auto finish = [&](int code) {
    net_close(n.get());
    vexa_free(vexa);
    return code;
  };
  bool host = std::strcmp(role, "host") == 0;
  const std::string shownRole = printable(role);
  if (host) {
    int port = net_hostPort(where);
    if (port == 0) {
      std::printf("online: cannot host: \"%s\" is not a port (1 to 65535)\n",
                  net_shownPort(where).c_str());
      return finish(1);
    }
    if (!net_host_listen(n.get(), port, g_netDelay)) return finish(1);
    for (unsigned f = 0; !net_host_poll(n.get(), vexa); f++) {
      applyBot(vexa, f);
      runFrame(vexa, hookRecomp);
    }
  } else {
    g_rng = 777;  // the two copies press different buttons
    if (!net_join(n.get(), where, vexa, 10000)) return finish(1);
  }

  uint32_t flip = 0;
  bool flipping = frameOf("BWK2_NETTEST_FLIP", &flip);
  uint32_t stopAt = 0;
  bool stopping = frameOf("BWK2_NETTEST_STOP", &stopAt);
  uint32_t start = sock_tickMs();
  unsigned bot = 600;
  while (n->state == NET_PLAYING && n->frame < frames) {
    if (stopping && n->frame == stopAt) {
      stopping = false;
      raise(SIGSTOP);
    }
    uint16_t p1 = 0, p2 = 0;
    if (!net_next_frame(n.get(), botButtons(bot), &p1, &p2)) {
      // The partner's input is not in: sleep until something comes (or a little while), so
      // that a partner on the same core gets the time to send it.
      net_wait_partner(n.get(), partnerInputWaitMs);
      continue;
    }
    bot++;
    applyButtons(vexa, 1, p1);
    applyButtons(vexa, 2, p2);
    runFrame(vexa, hookRecomp);
    bool flipNow = flipping && n->frame - 1 == flip;
    if (flipNow) {
      vexa->ram[flipAddress] ^= 0x01;
      std::printf("nettest %s: work RAM byte $%05x flipped for the hash of frame %u\n",
                  shownRole.c_str(), flipAddress, flip);
    }
    net_after_frame(n.get(), vexa);
    if (flipNow) vexa->ram[flipAddress] ^= 0x01;
  }
  double seconds = (double)(sock_tickMs() - start) / 1000.0;

  const NetStats& s = n->stats;
  std::printf("nettest %s: %u lockstep frames, %u desyncs, final RAM hash %08x\n",
              shownRole.c_str(), n->frame, n->desyncs, ramHash(vexa));
  double perFrame = n->frame ? 1.0 / n->frame : 0.0;
  std::printf(
      "nettest %s: handshake %u ms, STATE %u bytes, %.1f fps, %u frames held "
      "(longest %u ms), %.1f bytes sent and %.1f received per frame\n",
      shownRole.c_str(), s.handshake_ms, s.state_bytes, seconds > 0 ? n->frame / seconds : 0.0,
      s.held_frames, s.longest_hold_ms, (double)s.sent_bytes * perFrame,
      (double)s.received_bytes * perFrame);
  // The partner may have frames left to run, with this copy's inputs for them in hand: the
  // connection ends only once it has run them too, or has gone, or at the bound.
  net_finish(n.get(), partnerEndMs);
  return finish(n->desyncs ? 1 : 0);
}

int modeFindHosts(unsigned seconds) {
  char address[64];
  int radmin = 0;
  lan_best_address(address, sizeof address, &radmin);
  std::printf("this PC: %s%s\n", address, radmin ? " (Radmin VPN)" : "");
  if (lan_listen() != 0) {
    std::printf("cannot listen for games (another copy is searching)\n");
    return 1;
  }
  lan_game games[lan_maxGames];
  int count = 0;
  for (uint64_t i = 0; i < (uint64_t)seconds * 10; i++) {
    sock_sleepMs(100);
    count = lan_poll(games, lan_maxGames);
  }
  for (int i = 0; i < count; i++)
    std::printf("found: %s at %s:%d, %d of %d players\n", games[i].name, games[i].addr,
                games[i].port, games[i].joined, games[i].total);
  if (count == 0) std::printf("no games found\n");
  lan_listen_stop();
  return 0;
}
