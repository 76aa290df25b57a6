// Game discovery: the announcement's bytes, what the listener makes of datagrams, expiry and
// order of the list, the address rules on made-up adapter lists, and the sockets themselves
// inside a private network namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "devmodes.h"
#include "lan.h"
#include "test_net.h"

namespace {

// Checks game discovery from the bytes of one announcement up to real sockets. The list tests pass
// hand-built datagrams to lan_noteDatagram with invented senders and tick values, so they need
// neither a network nor a clock. The address tests turn made-up adapters into Iface records with
// lan_ifacesFrom, then ask lan_pickBest or lan_destinations about them. The last tests run the
// listener and the announcer over loopback; these keep state between calls, so the fixture stops
// both after each test. Addresses are plain 32-bit numbers with the first part in the highest
// byte.
uint32_t ip(int a, int b, int c, int d) {
  return (uint32_t)a << 24 | (uint32_t)b << 16 | (uint32_t)c << 8 | (uint32_t)d;
}

Bytes announcement(int port, int total, int joined, const char* name) {
  // lan_makeAnnounce is given no buffer size, so the full lan_announceSize bytes must exist before
  // the call.
  Bytes b(lan_announceSize);
  lan_makeAnnounce(b.data(), port, total, joined, name);
  return b;
}

TEST(LanAnnounce, FortyBytesInTheirPlaces) {
  Bytes b = announcement(0x1EA5, 2, 1, "DESK");
  // Port 7845 is 0x1EA5 and goes low byte first. The total and the joined count take one byte
  // each, and the name starts at byte 8.
  Bytes want = {'B', 'W', 'K', '2', 0xA5, 0x1E, 2, 1, 'D', 'E', 'S', 'K'};
  want.resize(40, 0);
  EXPECT_EQ(b, want);

  // A name of 40 characters keeps 31 and its terminator; the fields are cut to their width.
  std::string longName(40, 'n');
  // Only the low bits survive: 0x12345 becomes 0x2345, 258 (0x102) becomes 2 and 513 (0x201)
  // becomes 1.
  b = announcement(0x12345, 258, 513, longName.c_str());
  EXPECT_EQ(b[4], 0x45);
  EXPECT_EQ(b[5], 0x23);
  EXPECT_EQ(b[6], 2);
  EXPECT_EQ(b[7], 1);
  EXPECT_EQ(std::string((const char*)&b[8]), std::string(31, 'n'));
  // The name field is bytes 8 to 39, so 31 characters end at byte 38 and the terminator takes the
  // last one.
  EXPECT_EQ(b[39], 0);
}

TEST(LanList, DatagramsMakeEntries) {
  LanList list{};
  Bytes good = announcement(7845, 2, 1, "ALPHA");
  // The buffer holds all 40 bytes; the stated length of 39 is what gets it refused.
  lan_noteDatagram(&list, good.data(), 39, ip(192, 168, 1, 5), 100);
  Bytes foreign = good;
  foreign[3] = '3';
  lan_noteDatagram(&list, foreign.data(), 40, ip(192, 168, 1, 5), 100);
  EXPECT_EQ(list.count, 0) << "39 bytes, or another magic, are ignored";

  lan_noteDatagram(&list, good.data(), 40, ip(192, 168, 1, 5), 100);
  Bytes other = announcement(7846, 2, 1, "BETA");
  lan_noteDatagram(&list, other.data(), 40, ip(192, 168, 1, 5), 150);
  Bytes again = announcement(7845, 2, 2, "ALPHA2");
  // The stated 64 is more than the 40 bytes the buffer holds, so nothing past byte 39 may be read.
  // A longer datagram still counts, and this one refreshes the first entry instead of adding a
  // third.
  lan_noteDatagram(&list, again.data(), 64, ip(192, 168, 1, 5), 200);
  ASSERT_EQ(list.count, 2) << "one entry per address and port";
  EXPECT_STREQ(list.games[0].addr, "192.168.1.5");
  EXPECT_STREQ(list.games[0].name, "ALPHA2");
  EXPECT_EQ(list.games[0].port, 7845);
  EXPECT_EQ(list.games[0].joined, 2);
  EXPECT_EQ(list.games[0].total, 2);
  EXPECT_EQ(list.games[0].seen, 200u);
  EXPECT_EQ(list.games[0].radmin, 0);
  EXPECT_EQ(list.games[1].port, 7846);

  // A name of 32 bytes without a terminator keeps 31; bytes that are not printable ASCII
  // (control bytes, escape sequences, bytes above 126) are shown as '?'.
  Bytes named = announcement(1, 2, 1, "");
  // Fills the whole name field, bytes 8 to 39, so that no terminator is left in it.
  for (int i = 0; i < 32; i++) named[8 + i] = 'x';
  named[8] = 0x1B;
  named[9] = '[';
  named[10] = 0x9B;
  named[11] = 0x7F;
  named[12] = '\n';
  lan_noteDatagram(&list, named.data(), 40, ip(26, 1, 2, 3), 300);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(std::string(list.games[2].name), "?[???" + std::string(26, 'x'));
  EXPECT_EQ(list.games[2].radmin, 1);

  // Sixteen games at most; a further one is ignored, a known one still refreshed.
  for (int i = 0; list.count < lan_maxGames; i++)
    lan_noteDatagram(&list, good.data(), 40, ip(10, 0, 0, i + 1), 400);
  lan_noteDatagram(&list, good.data(), 40, ip(10, 9, 9, 9), 500);
  EXPECT_EQ(list.count, lan_maxGames);
  for (int i = 0; i < list.count; i++) EXPECT_STRNE(list.games[i].addr, "10.9.9.9");
  lan_noteDatagram(&list, good.data(), 40, ip(192, 168, 1, 5), 600);
  EXPECT_EQ(list.games[0].seen, 600u);
}

TEST(LanList, ExpiryAndOrder) {
  LanList list{};
  Bytes a = announcement(7845, 2, 1, "A");
  // The entries go in unsorted on purpose, loopback first and the 26.x address last.
  lan_noteDatagram(&list, a.data(), 40, ip(127, 0, 0, 1), 1000);
  lan_noteDatagram(&list, a.data(), 40, ip(192, 168, 1, 5), 1000);
  lan_noteDatagram(&list, a.data(), 40, ip(10, 0, 0, 9), 1000);
  lan_noteDatagram(&list, a.data(), 40, ip(10, 0, 0, 10), 1000);
  lan_noteDatagram(&list, a.data(), 40, ip(26, 1, 2, 3), 1000);
  lan_game out[lan_maxGames];
  ASSERT_EQ(lan_copySorted(&list, out, lan_maxGames), 5);
  const char* order[] = {"26.1.2.3", "10.0.0.10", "10.0.0.9", "192.168.1.5", "127.0.0.1"};
  for (int i = 0; i < 5; i++) EXPECT_STREQ(out[i].addr, order[i]) << i;
  EXPECT_STREQ(list.games[0].addr, "127.0.0.1") << "the list itself keeps its order";
  EXPECT_EQ(lan_copySorted(&list, out, 2), 2);
  EXPECT_STREQ(out[0].addr, "192.168.1.5") << "the first two of the list, then sorted";
  EXPECT_STREQ(out[1].addr, "127.0.0.1");

  // Heard at 1000: kept at 5000 (4000 ms), dropped at 5001; the last entry takes the place.
  lan_noteDatagram(&list, a.data(), 40, ip(10, 0, 0, 9), 2000);
  lan_expire(&list, 5000);
  EXPECT_EQ(list.count, 5);
  lan_expire(&list, 5001);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(list.games[0].addr, "10.0.0.9");

  // Across the wrap of the tick count.
  lan_noteDatagram(&list, a.data(), 40, ip(10, 0, 0, 9), 0xFFFFF000u);
  // The age has to be an unsigned difference: 0x100 - 0xFFFFF000 wraps to 0x1100, which is 4352.
  // Comparing the time with 0xFFFFF000 + 4000 would keep the entry.
  lan_expire(&list, 0x00000100u);  // 4352 ms later
  EXPECT_EQ(list.count, 0);
}

// Builds an adapter that is up and not loopback unless told otherwise. Fields not set here stay
// zero, and a long description is cut to its field.
SockAdapter adapter(const char* description, uint32_t address, int prefix, bool up = true,
                    bool loopback = false) {
  SockAdapter a{};
  std::snprintf(a.description, sizeof a.description, "%s", description);
  a.up = up;
  a.loopback = loopback;
  a.ip = address;
  a.prefix = prefix;
  return a;
}

// The best address of a made-up adapter list: "" for none, else the dotted text and the VPN
// flag.
std::string best(std::initializer_list<SockAdapter> list, int* radmin = nullptr) {
  Iface f[16];
  int count = lan_ifacesFrom(list.begin(), (int)list.size(), f, 16);
  int i = lan_pickBest(f, count);
  // A negative index means no usable address. The caller's flag is then left as it was.
  if (i < 0) return "";
  char text[32];
  lan_ipText(f[i].ip, text, sizeof text);
  if (radmin) *radmin = f[i].radmin;
  return text;
}

TEST(LanAddress, BestAddressRules) {
  int radmin = -1;
  EXPECT_EQ(best({}), "");
  EXPECT_EQ(best({adapter("lo", ip(127, 0, 0, 1), 8, true, true)}), "");
  EXPECT_EQ(best({adapter("eth0", ip(8, 8, 1, 1), 24, false)}), "") << "an adapter that is down";
  // Neither adapter carries the loopback flag, so both must be refused by their addresses alone.
  EXPECT_EQ(best({adapter("eth0", ip(169, 254, 3, 3), 16), adapter("x", ip(127, 1, 1, 1), 8)}), "")
      << "link-local and loopback addresses";
  // A Radmin VPN adapter wins, by its description or by its 26.x address.
  EXPECT_EQ(best({adapter("eth0", ip(192, 168, 1, 2), 24), adapter("radmin0", ip(26, 5, 6, 7), 8)},
                 &radmin),
            "26.5.6.7");
  EXPECT_EQ(radmin, 1);
  EXPECT_EQ(best({adapter("eth0", ip(192, 168, 1, 2), 24),
                  adapter("Famatech Radmin VPN", ip(100, 64, 1, 1), 10)},
                 &radmin),
            "100.64.1.1");
  EXPECT_EQ(radmin, 1);
  EXPECT_EQ(best({adapter("eth0", ip(192, 168, 1, 2), 24), adapter("radmin", ip(100, 1, 1, 1), 8)}),
            "192.168.1.2")
      << "the description's word is case-sensitive";
  // Else the first private address: 192.x, 10.x, 172.16-31.x.
  EXPECT_EQ(best({adapter("a", ip(8, 8, 8, 8), 24), adapter("b", ip(172, 15, 0, 1), 16),
                  adapter("c", ip(172, 32, 0, 1), 16), adapter("d", ip(172, 31, 0, 1), 16),
                  adapter("e", ip(10, 1, 1, 1), 8)},
                 &radmin),
            "172.31.0.1");
  // 172.15 and 172.32 lie just outside the private range and 172.31 just inside. The 10.x address
  // is private too but comes later in the list. The flag was still 1 from the earlier Radmin case,
  // so the 0 was written by this call.
  EXPECT_EQ(radmin, 0);
  EXPECT_EQ(best({adapter("a", ip(8, 8, 8, 8), 24), adapter("b", ip(192, 0, 2, 1), 24)}),
            "192.0.2.1");
  // Else the first usable one.
  EXPECT_EQ(best({adapter("lo", ip(127, 0, 0, 1), 8, true, true), adapter("a", ip(8, 8, 8, 8), 24),
                  adapter("b", ip(9, 9, 9, 9), 24)}),
            "8.8.8.8");
}

TEST(LanAddress, MasksAndWhereAnnouncementsGo) {
  // The prefixes cover the edges. Shifting a 32-bit value by 32 is undefined in C++, so a prefix
  // of 0 cannot be turned into a mask by a plain shift.
  SockAdapter list[] = {adapter("a", ip(192, 168, 1, 7), 24), adapter("b", ip(10, 2, 3, 4), 32),
                        adapter("c", ip(26, 1, 1, 1), 0), adapter("d", ip(172, 16, 0, 1), 40)};
  Iface f[16];
  ASSERT_EQ(lan_ifacesFrom(list, 4, f, 16), 4);
  EXPECT_EQ(f[0].mask, 0xFFFFFF00u);
  EXPECT_EQ(f[1].mask, 0xFFFFFFFFu);
  EXPECT_EQ(f[2].mask, 0u);
  EXPECT_EQ(f[3].mask, 0xFFFFFFFFu) << "a prefix beyond 32 counts as 32";
  // Only f[0] and f[1] are written again, with the same values; f[2] from the first call is still
  // needed below.
  EXPECT_EQ(lan_ifacesFrom(list, 4, f, 2), 2) << "at most max";

  uint32_t to[8];
  ASSERT_EQ(lan_destinations(f, 3, false, to, 8), 5);
  EXPECT_EQ(to[0], ip(255, 255, 255, 255));
  EXPECT_EQ(to[1], ip(192, 168, 1, 255));
  EXPECT_EQ(to[2], ip(10, 2, 3, 4)) << "prefix 32: its own address";
  EXPECT_EQ(to[3], ip(255, 255, 255, 255)) << "prefix 0: everyone";
  EXPECT_EQ(to[4], ip(127, 0, 0, 1));
  // Loopback only: nothing leaves this machine.
  ASSERT_EQ(lan_destinations(f, 3, true, to, 8), 1);
  EXPECT_EQ(to[0], ip(127, 0, 0, 1));
}

// ---- The sockets ------------------------------------------------------------------------------

class LanSockets : public ::testing::Test {
 protected:
  void SetUp() override {
    TN_REQUIRE_PRIVATE_NETWORK();
    lan_loopback_only = 1;
  }
  // Also runs when a failed ASSERT leaves the test early, so the port is not still held when the
  // next test starts. Stopping twice must be harmless, since a test may have stopped listening
  // itself.
  void TearDown() override {
    lan_announce_stop();
    lan_listen_stop();
  }
};

TEST_F(LanSockets, AnnouncedGameIsFoundOnThisPc) {
  char address[32];
  int radmin = -1;
  // A result of 0 still fills in the address; it marks the loopback fallback.
  EXPECT_EQ(lan_best_address(address, sizeof address, &radmin), 0) << "only loopback here";
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(radmin, 0);

  // Listening comes first, because a datagram sent to a port nobody has bound is lost.
  ASSERT_EQ(lan_listen(), 0);
  lan_announce(7845, 2, 1);
  lan_announce(7845, 2, 1);  // within 500 ms: nothing more is sent
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  lan_game games[lan_maxGames];
  ASSERT_EQ(lan_poll(games, lan_maxGames), 1);
  char name[32];
  sock_computerName(name, sizeof name);
  EXPECT_STREQ(games[0].addr, "127.0.0.1");
  EXPECT_EQ(games[0].port, 7845);
  EXPECT_EQ(games[0].total, 2);
  EXPECT_EQ(games[0].joined, 1);
  // Only the lengths are compared: the listener may show some characters as '?', but it replaces
  // them one for one.
  EXPECT_EQ(std::strlen(games[0].name), std::strlen(name));

  // A second listen leaves the list alone; a second listener on the port is refused.
  EXPECT_EQ(lan_listen(), 0);
  EXPECT_EQ(lan_poll(games, lan_maxGames), 1);
  int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(lan_port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(bind(other, (sockaddr*)&a, sizeof a), 0) << "the port is this listener's";
  close(other);
  lan_listen_stop();
  other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The same bind now succeeds, which shows that stopping released the port. This socket then
  // plays the other copy.
  ASSERT_EQ(bind(other, (sockaddr*)&a, sizeof a), 0);
  EXPECT_EQ(lan_listen(), -1) << "taken by another copy";
  close(other);
}

TEST_F(LanSockets, GameSearchMode) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(modeFindHosts(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "this PC: 127.0.0.1\nno games found\n");

  // A hostile announcement: its name reaches the output only as printable text.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(lan_port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The name holds printf conversions and a terminal title sequence, so it would do visible harm
  // if used as a format or printed raw.
  Bytes d = announcement(7000, 2, 1, "%s%n\x1b]0;x\x07");
  // The sends run beside modeFindHosts, spread over about a second, because one sent before its
  // listener is open would be lost.
  std::thread sender([&] {
    for (int i = 0; i < 10; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      sendto(s, d.data(), d.size(), 0, (sockaddr*)&to, sizeof to);
    }
  });
  testing::internal::CaptureStdout();
  EXPECT_EQ(modeFindHosts(1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // The thread uses the socket and the buffers by reference, so it must end before the socket is
  // closed.
  sender.join();
  close(s);
  // Repeated datagrams from one address and port make a single line.
  EXPECT_EQ(out, "this PC: 127.0.0.1\nfound: %s%n?]0;x? at 127.0.0.1:7000, 1 of 2 players\n");
}

}  // namespace
