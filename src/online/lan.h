// Game discovery on the local network and a Radmin VPN network: a hosting copy announces its
// game by UDP broadcast on port 7847 twice a second; a copy that wants to join listens and
// lists the games heard. The module also picks the address a host shows to its partner.
// Radmin VPN puts every member into 26.0.0.0/8; games seen over it are listed first.
#pragma once

#include <cstdint>

#include "sockets.h"

extern int lan_loopback_only;  // non-zero: listen on 127.0.0.1 and announce to 127.0.0.1 only

constexpr int lan_port = 7847;           // UDP port of the announcements
constexpr int lan_announceSize = 40;     // bytes of one announcement
constexpr int lan_maxGames = 16;         // games the listener keeps
constexpr uint32_t lan_expireMs = 4000;  // a game not heard for longer is dropped

// One discovered game.
struct lan_game {
  char addr[32];  // the sender's IPv4 address as dotted text
  char name[32];  // the announced computer name (printable ASCII, other bytes as '?')
  int port;       // the announced TCP port
  int total;      // players of the game
  int joined;     // players present
  int radmin;     // 1 when the sender's address lies in 26.0.0.0/8
  uint32_t seen;  // tick count (ms) of the last announcement
};

// Writes this PC's address to show as dotted text into out (n bytes): a Radmin VPN address
// first, else a private one, else the first usable one. Returns 1 when an adapter gave it, 0
// when "127.0.0.1" was written because none did (always while lan_loopback_only is set: the
// game search and a hosted game then use the loopback address alone). *is_radmin (if given) =
// the VPN flag.
int lan_best_address(char* out, int n, int* is_radmin);

// Announces a hosted game (at most every 500 ms; the socket is made on first use) to
// 255.255.255.255, to each adapter's broadcast address and to 127.0.0.1; while
// lan_loopback_only is set, to 127.0.0.1 only.
void lan_announce(int port, int total, int joined);
void lan_announce_stop();

// Opens the listener: 0 when it is open (now or already), -1 when port 7847 cannot be bound.
// A newly opened listener starts with an empty list.
int lan_listen();
// Takes every pending announcement, drops the games not heard for more than 4000 ms and
// copies at most `max` games into out, VPN games first, then the local network, then this PC,
// each group by address text. Returns the number copied.
int lan_poll(lan_game* out, int max);
void lan_listen_stop();

// ---- The steps of the functions above ---------------------------------------------------------

// One usable local IPv4 address (host byte order).
struct Iface {
  uint32_t ip;
  uint32_t mask;
  int radmin;
};

// The usable addresses of an adapter list, at most max: adapters that are up and not the
// software loopback, without link-local (169.x) and loopback (127.x) addresses; the mask from
// the prefix length; radmin when the description holds "Radmin" or the address is 26.x.
int lan_ifacesFrom(const SockAdapter* adapters, int count, Iface* out, int max);
// The index of the address lan_best_address shows, or -1 for an empty list.
int lan_pickBest(const Iface* f, int count);
// Where an announcement goes, in order, at most max (host byte order): 255.255.255.255, the
// broadcast address of each address in f (ip OR NOT mask), 127.0.0.1; with loopbackOnly
// 127.0.0.1 alone. Returns the count.
int lan_destinations(const Iface* f, int count, bool loopbackOnly, uint32_t* out, int max);
// "%u.%u.%u.%u" of a host-order address.
void lan_ipText(uint32_t ip, char* out, int n);

// The announcement: "BWK2", port (16-bit little-endian), total, joined, 32 name bytes
// (NUL-terminated, zero-filled, at most 31 characters).
void lan_makeAnnounce(uint8_t out[lan_announceSize], int port, int total, int joined,
                      const char* name);
// The games heard, in order of first arrival.
struct LanList {
  lan_game games[lan_maxGames];
  int count;
};
// Enters one received datagram from `ip` into the list at tick `now`; datagrams that are
// short, foreign, or from a new game when the list is full are ignored.
void lan_noteDatagram(LanList* list, const uint8_t* data, int len, uint32_t ip, uint32_t now);
// Drops the games not heard for more than lan_expireMs at tick `now`.
void lan_expire(LanList* list, uint32_t now);
// Copies the list (at most max) into out, sorted; returns the number copied.
int lan_copySorted(const LanList* list, lan_game* out, int max);
// The sort rank: 0 VPN, 1 the local network, 2 this PC (127.x).
int lan_rank(const lan_game* g);
