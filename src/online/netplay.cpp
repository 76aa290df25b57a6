// Online play: message framing, the handshake of host and guest, the lockstep exchange of
// inputs and RAM hashes, losing a partner and closing.
#include "netplay.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fnv1a.h"
#include "lan.h"
#include "printable.h"
#include "vexa.h"
#include "vexa_other.h"

uint32_t net_rom_crc = 0;
bool net_loopback_only = false;

static constexpr uint8_t helloMagic[8] = {'B', 'W', 'K', '2', 'N', 'E', 'T', '1'};
static constexpr uint32_t loopbackIp = 0x7F000001u;
static constexpr uint32_t emptySlot = 0xFFFFFFFFu;
static constexpr int headerSize = 5;
static constexpr int listenQueue = 8;
// A HELLO's payload: the magic, then the ROM's CRC-32.
static constexpr int helloPayload = net_helloSize - headerSize;
static_assert(helloPayload == sizeof helloMagic + 4, "a HELLO is its header, magic and CRC");
// A copy still running when its partner has run its last frame is at most delay + 1 frames
// behind that frame, and the partner's end input (net_finish) lies delay + 1 frames ahead of
// it: the inputs it has yet to run and that end input must take distinct slots of the ring.
static_assert(2 * net_maxDelay + 2 <= 256, "the unrun inputs fit the 256-slot rings");

static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void putLe32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

static void clearRecord(Net* n) {
  std::memset((void*)n, 0, sizeof *n);
  n->listen_sock = sock_none;
  n->sock = sock_none;
  for (NetPending& p : n->pending) p.sock = sock_none;
}

// ---- Sockets and framing ------------------------------------------------------------------------

// Nagle's algorithm off (the per-frame messages are small and must leave at once), the socket's
// blocking mode and its receive time-out (0 = none). Every wait of this module is also bounded
// by its own deadline (send_all, recv_all), whatever the mode.
static void set_mode(Socket s, bool nonblock, int timeout_ms) {
  sock_setNoDelay(s);
  sock_setNonBlocking(s, nonblock);
  sock_setRecvTimeout(s, timeout_ms);
}

// Sends all `count` bytes within limit_ms of `start`: a full send buffer is waited for until
// then. False on an error (a closed peer included: no signal is raised), at the limit, or
// once `stop` is set (as in sock_wait).
static bool send_all(Socket s, const uint8_t* data, size_t count, uint32_t start, int limit_ms,
                     const volatile sig_atomic_t* stop = nullptr) {
  while (count > 0) {
    long r = sock_send(s, data, count);
    if (r > 0) {
      data += r;
      count -= (size_t)r;
      continue;
    }
    if (r == 0 || !sock_wouldBlock(sock_lastError())) return false;
    int left = limit_ms - (int)(sock_tickMs() - start);
    if (left <= 0 || sock_wait(s, true, left, stop) < 0) return false;
  }
  return true;
}

// Receives exactly `count` bytes within limit_ms of `start`. False when the peer closes, on an
// error, at the limit, however the bytes trickle in, or once `stop` is set.
static bool recv_all(Socket s, uint8_t* data, size_t count, uint32_t start, int limit_ms,
                     const volatile sig_atomic_t* stop = nullptr) {
  size_t got = 0;
  while (got < count) {
    long r = sock_recv(s, data + got, count - got);
    if (r > 0) {
      got += (size_t)r;
      continue;
    }
    if (r == 0 || !sock_wouldBlock(sock_lastError())) return false;
    int left = limit_ms - (int)(sock_tickMs() - start);
    if (left <= 0 || sock_wait(s, false, left, stop) < 0) return false;
  }
  return true;
}

// One message: the 5-byte header, then the payload, all within limit_ms.
static bool send_msg(Socket s, int type, const uint8_t* payload, uint32_t len, int limit_ms,
                     const volatile sig_atomic_t* stop = nullptr) {
  uint32_t start = sock_tickMs();
  uint8_t head[headerSize];
  head[0] = (uint8_t)type;
  putLe32(head + 1, len);
  if (!send_all(s, head, sizeof head, start, limit_ms, stop)) return false;
  return len == 0 || send_all(s, payload, len, start, limit_ms, stop);
}

// The header of a handshake message: its type and its declared length (not yet trusted).
static bool recv_header(Socket s, int* type, uint32_t* len, uint32_t start, int limit_ms,
                        const volatile sig_atomic_t* stop) {
  uint8_t head[headerSize];
  if (!recv_all(s, head, sizeof head, start, limit_ms, stop)) return false;
  *type = head[0];
  *len = le32(head + 1);
  return true;
}

// ---- Handshake ----------------------------------------------------------------------------------

static void begin_lockstep(Net* n) {
  n->state = NET_PLAYING;
  n->frame = 0;
  n->rx_len = 0;
  n->desyncs = 0;
  for (bool& h : n->have_remote) h = false;
  for (int j = 0; j < 64; j++) n->my_hash_frame[j] = n->their_hash_frame[j] = emptySlot;
  // The first `delay` frames run with no buttons pressed on either copy.
  for (int f = 0; f < n->delay; f++) {
    n->local[f & 255] = 0;
    n->remote[f & 255] = 0;
    n->have_remote[f & 255] = true;
  }
  n->sent_upto = (uint32_t)n->delay;
  n->stats = NetStats{};
  n->wait_shown_s = 0;
  n->finished = false;
  n->last_attempt = sock_tickMs();
  set_mode(n->sock, true, 0);
  lan_announce_stop();
  std::snprintf(n->status, sizeof n->status, "online %s - player %d", n->is_host ? "host" : "guest",
                n->is_host ? 1 : 2);
  std::printf("online: connected, playing as player %d (input delay %d frames)\n",
              n->is_host ? 1 : 2, n->delay);
}

bool net_startup() { return true; }

bool net_host_listen(Net* n, int port, int delay) {
  clearRecord(n);
  n->delay = delay;
  n->is_host = true;
  n->port = port;
  if (!net_isPort(port)) {
    std::printf("online: cannot listen on port %d (error %d)\n", port, EINVAL);
    return false;
  }
  Socket s = sock_tcp();
  if (s == sock_none) return false;
  sock_setReuseAddress(s);
  // Room in the queue for a few connections at once, so that a guest that comes together
  // with others is not turned back by the system before this copy takes it.
  if (!sock_bind(s, net_loopback_only ? loopbackIp : 0, port) || !sock_listen(s, listenQueue)) {
    std::printf("online: cannot listen on port %d (error %d)\n", port, sock_lastError());
    sock_close(&s);
    return false;
  }
  sock_setNonBlocking(s, true);
  n->listen_sock = s;
  n->state = NET_HOST_WAITING;
  char address[32];  // dotted IPv4 text
  // The address a partner can reach: bound to the loopback address only, that one.
  if (net_loopback_only) std::snprintf(address, sizeof address, "127.0.0.1");
  else lan_best_address(address, sizeof address, nullptr);
  std::snprintf(n->wait_status, sizeof n->wait_status, "hosting at %s:%d - waiting for player 2",
                address, port);
  std::snprintf(n->status, sizeof n->status, "%s", n->wait_status);
  std::printf("online: hosting on port %d, waiting for player 2\n", port);
  return true;
}

static void reject(Socket* c, const char* why) {
  std::printf("online: rejected a connection (%s)\n", why);
  sock_close(c);
}

static void closePending(Net* n) {
  for (NetPending& p : n->pending) sock_close(&p.sock);
}

// What has come of a pending HELLO. 1: the whole right HELLO is in; 0: more is to come;
// -1: the connection was sent away (the line is printed).
static int readHello(NetPending* p, uint32_t now) {
  auto refuse = [p](const char* why) {
    reject(&p->sock, why);
    return -1;
  };
  while (p->got < net_helloSize) {
    long r = sock_recv(p->sock, p->hello + p->got, (size_t)(net_helloSize - p->got));
    if (r > 0) {
      p->got += (int)r;
      continue;
    }
    if (r < 0 && sock_wouldBlock(sock_lastError())) break;
    return refuse("not this game");  // closed, reset or failed before its HELLO was in
  }
  // The header decides before the rest is waited for: only a HELLO of exactly 12 bytes.
  if (p->got >= headerSize &&
      (p->hello[0] != MSG_HELLO || le32(p->hello + 1) != (uint32_t)helloPayload))
    return refuse("not this game");
  if (p->got < net_helloSize)
    return now - p->since >= (uint32_t)net_helloMs ? refuse("not this game") : 0;
  const uint8_t* payload = p->hello + headerSize;
  if (std::memcmp(payload, helloMagic, sizeof helloMagic) != 0) return refuse("not this game");
  if (le32(payload + sizeof helloMagic) != net_rom_crc) return refuse("different ROM");
  return 1;
}

// Sends the partner the delay and the console's state as it is now, and starts lockstep.
static bool admit(Net* n, Vexa* vexa, Socket c, uint32_t since) {
  int size = vexa_saveState(vexa, nullptr);
  uint8_t* image = size > 0 ? (uint8_t*)std::malloc((size_t)size + 1) : nullptr;
  if (!image) return false;
  vexa_saveState(vexa, image + 1);
  image[0] = (uint8_t)n->delay;
  // A guest that does not take the state within its own limit for it is given up.
  set_mode(c, false, 0);
  bool sent = send_msg(c, MSG_STATE, image, (uint32_t)size + 1, net_stateMs);
  std::free(image);
  if (!sent) return false;
  n->sock = c;
  begin_lockstep(n);
  n->stats.handshake_ms = sock_tickMs() - since;
  n->stats.state_bytes = (uint32_t)size + 1;
  return true;
}

// Admits the connection of `p`, whose HELLO is whole and right; the held ones that were still
// arriving then see a closed connection at once. False when the state could not be sent: the
// connection is closed and the host keeps waiting.
static bool admitPending(Net* n, Vexa* vexa, NetPending* p) {
  Socket c = p->sock;
  p->sock = sock_none;
  if (!admit(n, vexa, c, p->since)) {
    sock_close(&c);
    return false;
  }
  closePending(n);
  return true;
}

// Of `a` and `b`, the one to send away first: one that has sent nothing before one whose HELLO
// has begun, and of two alike the one that has waited longer (`b` on a tie).
static bool sendAwayFirst(const NetPending& a, const NetPending& b) {
  if ((a.got == 0) != (b.got == 0)) return a.got == 0;
  return (int32_t)(a.since - b.since) < 0;
}

// Finds a slot for `fresh`, a new connection whose HELLO is not whole yet, when every slot may
// be taken: the one to send away is chosen among the held ones and `fresh` itself, and is read
// once more first, so that a HELLO that has come whole meanwhile is admitted instead (or one
// that has begun is judged as such). True when a partner was admitted.
static bool hold(Net* n, Vexa* vexa, NetPending* fresh, uint32_t now) {
  for (;;) {
    NetPending* out = fresh;
    for (NetPending& p : n->pending) {
      if (p.sock == sock_none) {
        p = *fresh;
        return false;
      }
      if (sendAwayFirst(p, *out)) out = &p;
    }
    char why[80];
    std::snprintf(why, sizeof why, "all %d waiting slots taken; %s", net_maxPending,
                  out->got == 0 ? "it had sent nothing" : "its HELLO was still incomplete");
    if (out == fresh) {
      reject(&fresh->sock, why);
      return false;
    }
    int got = out->got;
    int r = readHello(out, now);
    if (r == 1) {
      if (!admitPending(n, vexa, out)) continue;  // its slot is free now
      sock_close(&fresh->sock);
      return true;
    }
    if (r == 0 && out->got == got) {
      reject(&out->sock, why);
      *out = *fresh;
      return false;
    }
    // Refused (its slot is free now), or it has sent more: choose again.
  }
}

bool net_host_poll(Net* n, Vexa* vexa) {
  if (n->state == NET_PLAYING) return true;
  if (n->state != NET_HOST_WAITING) return false;
  lan_announce(n->port, 2, 1);
  uint32_t now = sock_tickMs();
  // What has come of the held HELLOs first, so that none that is whole waits behind new
  // connections.
  for (NetPending& p : n->pending) {
    if (p.sock != sock_none && readHello(&p, now) == 1 && admitPending(n, vexa, &p)) return true;
  }
  // Then the connections waiting in the listening queue, each read as it is taken. All that
  // are taken in one pass count as taken at the same moment, so none of them is sent away for
  // a later one before it has had a pass's time to send its HELLO.
  for (int taken = 0; taken < 4 * net_maxPending; taken++) {
    Socket c = sock_accept(n->listen_sock);
    if (c == sock_none) break;
    set_mode(c, true, 0);
    NetPending fresh{};
    fresh.sock = c;
    fresh.since = now;
    int r = readHello(&fresh, now);
    if (r < 0) continue;
    if (r == 1 ? admitPending(n, vexa, &fresh) : hold(n, vexa, &fresh, now)) return true;
  }
  return false;
}

// The decimal digits at *p, which is moved past them; the value stops growing once it is no
// port, so that no number of digits wraps it back into one.
static long portDigits(const char** p) {
  long value = 0;
  for (; **p >= '0' && **p <= '9'; (*p)++)
    if (value <= 65535) value = value * 10 + (**p - '0');
  return value;
}

int net_addressPort(const char* address) {
  const char* colon = std::strrchr(address, ':');
  if (!colon) return net_defaultPort;
  const char* p = colon + 1;
  long value = portDigits(&p);
  return *p == 0 && net_isPort(value) ? (int)value : 0;  // digits only, as an address has it
}

int net_hostPort(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long value = portDigits(&p);
  return !negative && net_isPort(value) ? (int)value : 0;
}

std::string net_shownPort(const char* text) {
  return printable(std::string(text, strnlen(text, 64)));
}

bool net_join(Net* n, const char* address, Vexa* vexa, int timeout_ms,
              const volatile sig_atomic_t* quit) {
  clearRecord(n);
  // The host is the text before the last ':' (at most 255 characters), the port the number
  // after it.
  const char* colon = std::strrchr(address, ':');
  size_t hostLen = colon ? (size_t)(colon - address) : std::strlen(address);
  char host[256];
  std::snprintf(host, sizeof host, "%.*s", (int)std::min(hostLen, sizeof host - 1), address);
  // The address is the user's text: printed escaped, so that it cannot break the line.
  const std::string shownHost = printable(host);
  int portNumber = net_addressPort(address);
  if (portNumber == 0) {
    // Said as it was typed: 99999 is no port, however the name lookup would read it.
    std::printf("online: cannot join %s: \"%s\" is not a port (1 to 65535)\n", shownHost.c_str(),
                net_shownPort(colon + 1).c_str());
    return false;
  }
  char port[16];
  std::snprintf(port, sizeof port, "%d", portNumber);
  const std::string shownPort = port;
  uint32_t ip = 0;
  if (!sock_resolve(host, port, &ip, &portNumber)) {
    std::printf("online: cannot find %s\n", shownHost.c_str());
    return false;
  }
  Socket s = sock_tcp();
  if (s == sock_none) {
    std::printf("online: no answer from %s:%s\n", shownHost.c_str(), shownPort.c_str());
    return false;
  }
  std::printf("online: connecting to %s:%s ...\n", shownHost.c_str(), shownPort.c_str());
  // A wait that the quit flag ended is not the host's failure, and is said as what it is.
  auto fail = [&](const char* line) {
    if (quit && *quit)
      std::printf("online: stopped connecting to %s:%s\n", shownHost.c_str(), shownPort.c_str());
    else std::printf("%s\n", line);
    sock_close(&s);
    return false;
  };
  const std::string noAnswer = "online: no answer from " + shownHost + ":" + shownPort;
  uint32_t start = sock_tickMs();
  // A refused connection is no answer too, reported at once.
  if (!sock_connect(s, ip, portNumber, timeout_ms, quit)) return fail(noAnswer.c_str());
  set_mode(s, false, net_stateMs);

  // HELLO out, then one limit for the whole STATE. Its length must be that of this console's
  // own state image plus the delay byte, before anything is allocated for it.
  uint32_t sent = sock_tickMs();
  uint8_t hello[helloPayload];
  std::memcpy(hello, helloMagic, sizeof helloMagic);
  putLe32(hello + sizeof helloMagic, net_rom_crc);
  const char* noGame = "online: the host did not send the game (is it running this same ROM?)";
  const char* noLoad = "online: could not load the host's game state";
  int type = 0;
  uint32_t len = 0;
  if (!send_msg(s, MSG_HELLO, hello, sizeof hello, net_stateMs, quit) ||
      !recv_header(s, &type, &len, sent, net_stateMs, quit) || type != MSG_STATE || len <= 1 ||
      len > net_handshakeLimit)
    return fail(noGame);
  int size = vexa_saveState(vexa, nullptr);
  if (size <= 0 || len != (uint32_t)size + 1) return fail(noLoad);
  uint8_t* payload = (uint8_t*)std::malloc(len);
  if (!payload || !recv_all(s, payload, len, sent, net_stateMs, quit)) {
    std::free(payload);
    return fail(noGame);
  }
  int delay = payload[0];
  bool loaded = delay >= 1 && delay <= net_maxDelay && vexa_loadState(vexa, payload + 1, size);
  std::free(payload);
  if (!loaded) return fail(noLoad);
  n->sock = s;
  n->is_host = false;
  n->delay = delay;
  begin_lockstep(n);
  n->stats.handshake_ms = sock_tickMs() - start;
  n->stats.state_bytes = len;
  return true;
}

// ---- Lockstep -----------------------------------------------------------------------------------

// The partner is gone. Once this copy has finished (net_finish) that is the session's end,
// not a loss, and no line says otherwise.
static void lose(Net* n, const char* why) {
  if (n->state == NET_PLAYING && !n->finished)
    std::printf("online: connection lost (%s) - continuing single-player\n", why);
  sock_close(&n->sock);
  if (n->listen_sock != sock_none) {
    n->state = NET_HOST_WAITING;
    std::snprintf(n->status, sizeof n->status, "partner left - %s", n->wait_status);
  } else {
    n->state = NET_LOST;
    std::snprintf(n->status, sizeof n->status, "partner disconnected");
  }
}

static void pump(Net* n, const char* ended = nullptr);

// A message of the play phase; a failed send ends the lockstep. A send fails, too, when the
// partner has left in order (BYE, then its close) since the last read: what came before the
// end is handled first, so that its leaving is told as such.
static bool send_play(Net* n, int type, const uint8_t* payload, uint32_t len) {
  if (!send_msg(n->sock, type, payload, len, net_playSendMs)) {
    pump(n, "send failed");
    return false;
  }
  n->stats.sent_bytes += headerSize + len;
  return true;
}

// Handles the complete messages at the front of rx and keeps the incomplete rest.
static void parse(Net* n) {
  int off = 0;
  while (n->rx_len - off >= headerSize) {
    const uint8_t* m = n->rx + off;
    uint32_t len = le32(m + 1);
    // A message that can never fit into the buffer ends the connection now rather than after
    // the partner has filled it.
    if (len > sizeof n->rx - headerSize) {
      lose(n, "receive buffer full");
      return;
    }
    if ((uint32_t)(n->rx_len - off - headerSize) < len) break;
    const uint8_t* p = m + headerSize;
    if (m[0] == MSG_INPUT && len == 6) {
      int slot = p[0];
      n->remote[slot] = (uint16_t)(p[4] | p[5] << 8);
      n->have_remote[slot] = true;
    } else if (m[0] == MSG_HASH && len == 8) {
      uint32_t f = le32(p);
      int j = (int)((f / net_hashEvery) % 64);
      n->their_hash_frame[j] = f;
      n->their_hash[j] = le32(p + 4);
    } else if (m[0] == MSG_BYE) {
      lose(n, "partner left");
      return;
    }
    off += headerSize + (int)len;
  }
  std::memmove(n->rx, n->rx + off, (size_t)(n->rx_len - off));
  n->rx_len -= off;
}

// Reads whatever the partner sent, without waiting, and handles the complete messages. With
// `ended` (a failed send's reason), the connection is known to be over: it is lost with that
// reason unless what came says otherwise (BYE).
static void pump(Net* n, const char* ended) {
  for (;;) {
    if (n->rx_len >= (int)sizeof n->rx) {
      parse(n);
      if (n->state != NET_PLAYING) return;
      if (n->rx_len >= (int)sizeof n->rx) {
        lose(n, "receive buffer full");
        return;
      }
    }
    long r = sock_recv(n->sock, n->rx + n->rx_len, sizeof n->rx - (size_t)n->rx_len);
    if (r <= 0) {
      if (r < 0 && sock_wouldBlock(sock_lastError())) break;
      // The messages that came before the end are taken first: a partner that leaves in
      // order sends BYE and closes, and its close may come as a reset.
      const char* why = ended ? ended : r == 0 ? "partner closed the game" : "network error";
      parse(n);
      if (n->state == NET_PLAYING) lose(n, why);
      return;
    }
    n->rx_len += (int)r;
    n->stats.received_bytes += (uint64_t)r;
  }
  parse(n);
  if (ended && n->state == NET_PLAYING) lose(n, ended);
}

// The current frame waits for the partner's input: after net_waitNoticeMs the line and a
// status that counts the seconds, after net_partnerLostMs the partner is given up.
static void stillWaiting(Net* n, uint32_t now) {
  uint32_t waited = now - n->wait_since;
  if (waited >= net_partnerLostMs) {
    char why[64];
    std::snprintf(why, sizeof why, "no input from the partner for %u s", net_partnerLostMs / 1000);
    lose(n, why);
    return;
  }
  if (waited < net_waitNoticeMs) return;
  uint32_t seconds = waited / 1000;
  if (n->wait_shown_s == 0) {
    std::snprintf(n->play_status, sizeof n->play_status, "%s", n->status);
    std::printf(
        "online: waiting for the partner (no input from it for %u s; given up after %u s)\n",
        seconds, net_partnerLostMs / 1000);
  }
  if (seconds != n->wait_shown_s) {
    n->wait_shown_s = seconds;
    std::snprintf(n->status, sizeof n->status, "waiting for player %d - no input for %u s",
                  n->is_host ? 2 : 1, seconds);
  }
}

// The frame's input came: a wait that was shown ends with a line and the status it replaced.
static void waitEnded(Net* n, uint32_t now) {
  if (n->wait_shown_s != 0) {
    std::printf("online: the partner's input came after %u s\n", (now - n->wait_since) / 1000);
    std::snprintf(n->status, sizeof n->status, "%s", n->play_status);
  }
  n->wait_shown_s = 0;
}

bool net_next_frame(Net* n, uint16_t local_buttons, uint16_t* p1, uint16_t* p2) {
  if (n->state != NET_PLAYING) return false;
  uint32_t now = sock_tickMs();
  // This copy did not run for a while (a dialog of its own, a stopped process): the partner
  // had no chance to answer meanwhile, so its wait starts again now.
  if (now - n->last_attempt > net_ownPauseMs) n->wait_since = now;
  n->last_attempt = now;
  pump(n);
  if (n->state != NET_PLAYING) return false;
  if (n->frame + (uint32_t)n->delay >= n->sent_upto) {
    uint32_t f = n->sent_upto;
    n->sent_upto = f + 1;
    n->local[f & 255] = local_buttons;
    uint8_t msg[6];
    putLe32(msg, f);
    msg[4] = (uint8_t)local_buttons;
    msg[5] = (uint8_t)(local_buttons >> 8);
    if (!send_play(n, MSG_INPUT, msg, sizeof msg)) return false;
  }
  int slot = (int)(n->frame & 255);
  if (!n->have_remote[slot]) {
    if (!n->stats.holding) {
      n->stats.holding = true;
      n->stats.hold_start = now;
      n->wait_since = now;
    }
    stillWaiting(n, now);
    return false;
  }
  if (n->stats.holding) {
    waitEnded(n, now);
    uint32_t held = sock_tickMs() - n->stats.hold_start;
    if (held > n->stats.longest_hold_ms) n->stats.longest_hold_ms = held;
    n->stats.held_frames++;
    n->stats.holding = false;
  }
  uint16_t mine = n->local[slot], theirs = n->remote[slot];
  n->have_remote[slot] = false;
  *p1 = n->is_host ? mine : theirs;
  *p2 = n->is_host ? theirs : mine;
  n->frame++;
  return true;
}

void net_after_frame(Net* n, Vexa* vexa) {
  if (n->state != NET_PLAYING) return;
  uint32_t f = n->frame - 1;
  if (f % net_hashEvery == 0) {
    uint32_t h = fnv1a32(vexa->ram, sizeof vexa->ram);
    int j = (int)((f / net_hashEvery) % 64);
    n->my_hash_frame[j] = f;
    n->my_hash[j] = h;
    uint8_t msg[8];
    putLe32(msg, f);
    putLe32(msg + 4, h);
    if (!send_play(n, MSG_HASH, msg, sizeof msg)) return;
  }
  for (int j = 0; j < 64; j++) {
    if (n->my_hash_frame[j] == emptySlot || n->my_hash_frame[j] != n->their_hash_frame[j]) continue;
    uint32_t frame = n->my_hash_frame[j];
    if (n->my_hash[j] != n->their_hash[j]) {
      n->desyncs++;
      std::printf("online: DESYNC at frame %u (game RAM differs between the two PCs)\n", frame);
      std::snprintf(n->status, sizeof n->status, "online - DESYNC at frame %u", frame);
    }
    n->hash_frame = frame;
    n->my_hash_frame[j] = n->their_hash_frame[j] = emptySlot;
  }
}

bool net_finish(Net* n, int limit_ms) {
  if (n->state != NET_PLAYING) return false;
  n->finished = true;
  const uint32_t end = n->sent_upto;
  n->sent_upto = end + 1;
  uint8_t msg[6] = {};
  putLe32(msg, end);
  if (!send_play(n, MSG_INPUT, msg, sizeof msg)) return n->have_remote[end & 255];
  const uint32_t start = sock_tickMs();
  for (;;) {
    pump(n);
    // Its end came (its BYE may have followed it in the same read, and been taken too).
    if (n->have_remote[end & 255]) return true;
    if (n->state != NET_PLAYING) return false;
    int left = limit_ms - (int)(sock_tickMs() - start);
    if (left <= 0) return false;
    net_wait_partner(n, left);
  }
}

void net_wait_partner(Net* n, int ms) {
  if (n->state != NET_PLAYING || n->sock == sock_none || ms <= 0) return;
  sock_wait(n->sock, false, ms);
}

void net_close(Net* n) {
  if (n->sock != sock_none) {
    if (n->state == NET_PLAYING) {
      // What the partner sent last is read away first, so that the close after BYE is an
      // orderly one rather than a reset (which unread bytes would make it).
      uint8_t sink[4096];
      for (int i = 0; i < 64 && sock_recv(n->sock, sink, sizeof sink) > 0; i++) {
      }
      set_mode(n->sock, false, net_byeMs);
      send_msg(n->sock, MSG_BYE, nullptr, 0, net_byeMs);
    }
    sock_close(&n->sock);
  }
  sock_close(&n->listen_sock);
  closePending(n);
  n->state = NET_OFF;
  lan_announce_stop();
}
