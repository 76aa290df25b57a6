// The scripted bot: its fixed schedule, the random held actions, and determinism from the
// random state. Every case runs in a fresh child (the bot keeps state between calls).
#include <gtest/gtest.h>

#include "controls.h"
#include "devmodes.h"
#include "devmodes_support.h"

namespace {

constexpr uint16_t B = 1u << BTN_B, Y = 1u << BTN_Y, START = 1u << BTN_START;
constexpr uint16_t UP = 1u << BTN_UP, DOWN = 1u << BTN_DOWN, LEFT = 1u << BTN_LEFT;
constexpr uint16_t RIGHT = 1u << BTN_RIGHT, A = 1u << BTN_A;

// The bot's masks for frames 0 .. n-1 with the given initial random state, asked in order
// by a fresh child, returned as text (one hex mask per frame).
std::string sequence(uint32_t seed, unsigned n) {
  ChildResult r = runInChild([&] {
    g_rng = seed;
    for (unsigned f = 0; f < n; f++) std::printf("%03x\n", botButtons(f));
    return 0;
  });
  EXPECT_EQ(r.code, 0);
  return r.out;
}

std::vector<uint16_t> masks(const std::string& text) {
  std::vector<uint16_t> m;
  for (size_t i = 0; i + 3 < text.size() + 1; i += 4)
    m.push_back((uint16_t)std::strtoul(text.substr(i, 3).c_str(), nullptr, 16));
  return m;
}

TEST(DevmodesBot, FixedScheduleOfMenusAndPhases) {
  std::vector<uint16_t> m = masks(sequence(12345, 7500));
  ASSERT_EQ(m.size(), 7500u);
  for (unsigned f = 0; f < 600; f++) ASSERT_EQ(m[f], 0) << f;
  struct {
    unsigned f;
    uint16_t want;
  } table[] = {
      {600, START}, {601, START}, {602, 0},      {659, 0},      {660, B},      {661, B},
      {662, 0},     {720, START}, {721, START},  {1500, B},     {1501, B},     {1502, 0},
      {1560, B},    {1561, B},    {1699, 0},     {3000, B},     {3001, B},     {3002, 0},
      {3016, A},    {3017, A},    {3018, 0},     {3119, 0},     {4400, START}, {4440, START},
      {4500, B},    {6016, A},    {7400, START}, {7440, START},
  };
  for (auto& c : table) EXPECT_EQ(m[c.f], c.want) << "frame " << c.f;
}

TEST(DevmodesBot, HeldActionsFollowTheirRules) {
  std::vector<uint16_t> m = masks(sequence(12345, 20000));
  ASSERT_EQ(m.size(), 20000u);
  int withB = 0, releasedB = 0, right = 0;
  for (unsigned f = 1700; f < 20000; f++) {
    unsigned ph = f % 1500;
    if (ph < 120 || f % 3000 == 1400 || f % 3000 == 1440) continue;
    uint16_t v = m[f];
    ASSERT_TRUE(v & Y) << f;  // every held action runs
    ASSERT_EQ(v & ~(Y | B | A | UP | DOWN | LEFT | RIGHT), 0) << f;
    int dirs = !!(v & UP) + !!(v & DOWN) + !!(v & LEFT) + !!(v & RIGHT);
    ASSERT_LE(dirs, 1) << f;
    if (f % 24 < 4) {
      ASSERT_EQ(v & B, 0) << "B must be let go at frame " << f;
    }
    if (v & B) withB++;
    if (v & RIGHT) right++;
    // B released at f % 24 == 0..3 of a stretch that holds B comes back at f % 24 == 4.
    if (f % 24 == 4 && (v & B) && m[f - 1] == (v & ~B)) releasedB++;
  }
  EXPECT_GT(withB, 0);
  EXPECT_GT(releasedB, 0);
  EXPECT_GT(right, (20000 - 1700) / 3);  // running right is by far the most common action
}

TEST(DevmodesBot, RandomStateUsedOnlyForNewActions) {
  ChildResult r = runInChild([] {
    // Before frame 1700 and on the fixed frames the random state stays untouched.
    uint32_t before = g_rng;
    for (unsigned f = 0; f < 1700; f++) botButtons(f);
    if (g_rng != before) return 1;
    // The first action is drawn at frame 1700 with four draws.
    uint16_t first = botButtons(1700);
    uint32_t want = before;
    for (int i = 0; i < 4; i++) want = want * 1103515245u + 12345u;
    if (g_rng != want) return 2;
    // Asking again for the same frame gives the same mask and draws nothing.
    if (botButtons(1700) != first || g_rng != want) return 3;
    // Fixed frames later on leave the state alone as well.
    uint32_t mid = g_rng;
    for (unsigned f : {3000u, 3001u, 3002u, 3016u, 3017u, 4400u, 4440u, 7400u, 7440u})
      botButtons(f);
    if (g_rng != mid) return 4;
    return 0;
  });
  EXPECT_EQ(r.code, 0);
}

TEST(DevmodesBot, DeterministicFromItsSeed) {
  std::string a = sequence(12345, 12000), b = sequence(12345, 12000);
  std::string guest = sequence(777, 12000);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, guest);
  // The two seeds share the fixed schedule: the first 1700 frames agree.
  EXPECT_EQ(a.substr(0, 1700 * 4), guest.substr(0, 1700 * 4));
}

TEST(DevmodesBot, RndIsTheLinearCongruentialStep) {
  ChildResult r = runInChild([] {
    g_rng = 12345;
    uint32_t v = rnd();
    uint32_t s = 12345u * 1103515245u + 12345u;
    if (v != (s >> 16) || g_rng != s) return 1;
    g_rng = 0xFFFFFFFFu;  // arithmetic wraps modulo 2^32
    v = rnd();
    s = 0xFFFFFFFFu * 1103515245u + 12345u;
    return v == (s >> 16) && v <= 0xFFFF ? 0 : 2;
  });
  EXPECT_EQ(r.code, 0);
}

}  // namespace
