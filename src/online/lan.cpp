// Game discovery: the announcing socket of a waiting host, the listener of a copy that looks
// for games, the adapter scan and the choice of the address to show.
#include "lan.h"

#include <cstdio>
#include <cstring>

int lan_loopback_only = 0;

static constexpr uint32_t loopbackIp = 0x7F000001u;  // 127.0.0.1
static constexpr uint32_t everyoneIp = 0xFFFFFFFFu;  // 255.255.255.255
static constexpr int maxIfaces = 16;

// The announcing socket and what it keeps between calls.
static Socket s_announce = sock_none;
// Tick counts are compared by unsigned subtraction, which survives the counter's wrap: a last send
// at 0xFFFFFF00 and a tick of 0x100 give 512 ms.
static uint32_t s_lastSend;
static uint32_t s_lastScan;
static Iface s_ifaces[maxIfaces];
static int s_ifaceCount;
static char s_name[32];

// The listener and the games it heard.
static Socket s_listen = sock_none;
static LanList s_games;

// ---- Adapters and addresses -------------------------------------------------------------------

int lan_ifacesFrom(const SockAdapter* adapters, int count, Iface* out, int max) {
  int n = 0;
  for (int i = 0; i < count && n < max; i++) {
    const SockAdapter& a = adapters[i];
    if (!a.up || a.loopback) continue;
    uint32_t first = a.ip >> 24;
    if (first == 169 || first == 127) continue;
    // Clamped to 0..32 to keep the shift below in range; prefix 0 gets its own case because
    // shifting a 32-bit value by 32 is undefined. Prefix 24 shifts by 8 and gives 0xFFFFFF00.
    int prefix = a.prefix < 0 ? 0 : a.prefix > 32 ? 32 : a.prefix;
    out[n].ip = a.ip;
    out[n].mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
    out[n].radmin = (std::strstr(a.description, "Radmin") != nullptr || first == 26) ? 1 : 0;
    n++;
  }
  return n;
}

static bool isPrivate(uint32_t ip) {
  uint32_t a = ip >> 24, b = (ip >> 16) & 0xFF;
  return a == 192 || a == 10 || (a == 172 && b >= 16 && b <= 31);
}

// One full pass for each preference, so a later Radmin address still beats an earlier private one;
// within a pass the adapter order decides.
int lan_pickBest(const Iface* f, int count) {
  if (count <= 0) return -1;
  for (int i = 0; i < count; i++)
    if (f[i].radmin) return i;
  for (int i = 0; i < count; i++)
    if (isPrivate(f[i].ip)) return i;
  return 0;
}

void lan_ipText(uint32_t ip, char* out, int n) {
  std::snprintf(out, (size_t)n, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                ip & 0xFF);
}

// The usable addresses of this PC's adapters.
static int scanIfaces(Iface* out, int max) {
  // Read with more room than maxIfaces, so that adapters the filter rejects don't take the places
  // of usable ones.
  SockAdapter adapters[64];
  int count = sock_adapters(adapters, 64);
  return lan_ifacesFrom(adapters, count, out, max);
}

int lan_best_address(char* out, int n, int* is_radmin) {
  Iface f[maxIfaces];
  // Limited to this PC, the loopback address is the only one a partner can use.
  int count = lan_loopback_only ? 0 : scanIfaces(f, maxIfaces);
  int best = lan_pickBest(f, count);
  if (best < 0) {
    std::snprintf(out, (size_t)n, "127.0.0.1");
    if (is_radmin) *is_radmin = 0;
    return 0;
  }
  lan_ipText(f[best].ip, out, n);
  if (is_radmin) *is_radmin = f[best].radmin;
  return 1;
}

// ---- Announcing -------------------------------------------------------------------------------

int lan_destinations(const Iface* f, int count, bool loopbackOnly, uint32_t* out, int max) {
  int n = 0;
  if (!loopbackOnly) {
    if (n < max) out[n++] = everyoneIp;
    for (int i = 0; i < count && n < max; i++) out[n++] = f[i].ip | ~f[i].mask;
  }
  if (n < max) out[n++] = loopbackIp;
  return n;
}

void lan_makeAnnounce(uint8_t out[lan_announceSize], int port, int total, int joined,
                      const char* name) {
  std::memset(out, 0, lan_announceSize);
  std::memcpy(out, "BWK2", 4);
  // Low byte first, as lan_noteDatagram reads it back: port 7777 (0x1E61) is sent as 0x61, 0x1E.
  out[4] = (uint8_t)port;
  out[5] = (uint8_t)(port >> 8);
  out[6] = (uint8_t)total;
  out[7] = (uint8_t)joined;
  std::snprintf((char*)out + 8, 32, "%s", name);
}

void lan_announce(int port, int total, int joined) {
  uint32_t now = sock_tickMs();
  // The 500 ms limit holds only while a socket exists; after a failed creation the next call tries
  // again at once.
  if (s_announce != sock_none && now - s_lastSend < 500) return;
  if (s_announce == sock_none) {
    s_announce = sock_udp();
    if (s_announce == sock_none) return;
    sock_setBroadcast(s_announce);
    sock_setNonBlocking(s_announce, true);
    sock_computerName(s_name, sizeof s_name);
    s_lastSend = now;
    s_ifaceCount = scanIfaces(s_ifaces, maxIfaces);
    s_lastScan = now;
  } else {
    s_lastSend = now;
    // The adapters are scanned again after 5000 ms or more, so that a network joined while hosting
    // gets announcements too.
    if (now - s_lastScan > 4999) {
      s_ifaceCount = scanIfaces(s_ifaces, maxIfaces);
      s_lastScan = now;
    }
  }
  uint8_t datagram[lan_announceSize];
  lan_makeAnnounce(datagram, port, total, joined, s_name);
  uint32_t to[maxIfaces + 2];
  int count = lan_destinations(s_ifaces, s_ifaceCount, lan_loopback_only != 0, to, maxIfaces + 2);
  for (int i = 0; i < count; i++)
    sock_sendTo(s_announce, datagram, sizeof datagram, to[i], lan_port);
}

void lan_announce_stop() { sock_close(&s_announce); }

// ---- Listening --------------------------------------------------------------------------------

int lan_listen() {
  if (s_listen != sock_none) return 0;
  s_listen = sock_udp();
  if (s_listen == sock_none) return -1;
  sock_setNonBlocking(s_listen, true);
  // No SO_REUSEADDR: on this system it would let a second searching copy bind the same port
  // and take the datagrams; that copy is told the port is taken instead.
  if (!sock_bind(s_listen, lan_loopback_only ? loopbackIp : 0, lan_port)) {
    sock_close(&s_listen);
    return -1;
  }
  // Cleared only once the bind has worked; a call while the listener is open returns earlier and
  // keeps the games heard.
  s_games.count = 0;
  return 0;
}

void lan_listen_stop() { sock_close(&s_listen); }

void lan_noteDatagram(LanList* list, const uint8_t* data, int len, uint32_t ip, uint32_t now) {
  // The length is tested first: it covers every read below, up to data[38]. Longer datagrams pass,
  // and their extra bytes are ignored.
  if (len < lan_announceSize || std::memcmp(data, "BWK2", 4) != 0) return;
  char addr[32];
  lan_ipText(ip, addr, sizeof addr);
  int port = data[4] | data[5] << 8;
  // A game is known by address and port together, so a repeat refreshes its entry, while two ports
  // on one address make two entries.
  lan_game* g = nullptr;
  for (int i = 0; i < list->count; i++)
    if (list->games[i].port == port && std::strcmp(list->games[i].addr, addr) == 0)
      g = &list->games[i];
  if (!g) {
    // A full list turns away new games only; those already in it are still refreshed.
    if (list->count >= lan_maxGames) return;
    g = &list->games[list->count++];
  }
  std::snprintf(g->addr, sizeof g->addr, "%s", addr);
  g->port = port;
  g->total = data[6];
  g->joined = data[7];
  // The name is the sender's text: at most 31 bytes, and whatever is not printable ASCII
  // becomes '?', so that no display of it can be steered by control bytes.
  int i = 0;
  for (; i < 31 && data[8 + i] != 0; i++) {
    uint8_t c = data[8 + i];
    g->name[i] = (c >= 0x20 && c < 0x7F) ? (char)c : '?';
  }
  g->name[i] = 0;
  g->seen = now;
  g->radmin = (ip >> 24) == 26 ? 1 : 0;
}

void lan_expire(LanList* list, uint32_t now) {
  int i = 0;
  while (i < list->count) {
    if (now - list->games[i].seen > lan_expireMs) {
      // The last entry fills the gap and i stays, so that the moved entry is tested too. With A,
      // B, C and A expired, C goes to slot 0 and is checked next.
      list->games[i] = list->games[list->count - 1];
      list->count--;
    } else {
      i++;
    }
  }
}

int lan_rank(const lan_game* g) {
  if (g->radmin) return 0;
  if (std::strncmp(g->addr, "127.", 4) == 0) return 2;
  return 1;
}

static bool comesBefore(const lan_game* a, const lan_game* b) {
  int ra = lan_rank(a), rb = lan_rank(b);
  return ra < rb || (ra == rb && std::strcmp(a->addr, b->addr) < 0);
}

int lan_copySorted(const LanList* list, lan_game* out, int max) {
  int n = list->count < max ? list->count : max;
  if (n < 0) n = 0;
  for (int i = 0; i < n; i++) out[i] = list->games[i];
  // After each round of i, out[i] holds the first of the games from i on.
  for (int i = 0; i + 1 < n; i++)
    for (int j = i + 1; j < n; j++)
      if (comesBefore(&out[j], &out[i])) {
        lan_game t = out[i];
        out[i] = out[j];
        out[j] = t;
      }
  return n;
}

int lan_poll(lan_game* out, int max) {
  if (s_listen != sock_none) {
    uint8_t buf[256];
    uint32_t ip = 0;
    long len;
    // Runs until nothing is pending, which relies on the non-blocking mode set in lan_listen; an
    // empty datagram (length 0) doesn't end it.
    while ((len = sock_recvFrom(s_listen, buf, sizeof buf, &ip)) >= 0)
      lan_noteDatagram(&s_games, buf, (int)len, ip, sock_tickMs());
  }
  // The tick is read anew after the loop: with one older than a game's seen, the unsigned
  // difference would wrap to a huge age and drop a game just heard.
  lan_expire(&s_games, sock_tickMs());
  return lan_copySorted(&s_games, out, max);
}
