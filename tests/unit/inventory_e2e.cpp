// The end-to-end cartridge (tests/carts/e2e.s) and its inventory (tests/carts/e2e.inv):
// - the inventory lists exactly the entries the source marks (the table of marks at $81:f000
//   of the built image), so it cannot drift from the code when the code moves;
// - each of the five opcode blocks holds all 256 opcodes in its register-width mode;
// - on the interpreter the cartridge runs frame after frame with all its self-checks passing
//   and the same result on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testcart.h"

namespace {

const std::string kInvPath =
    (std::filesystem::path(BWK2_SOURCE_DIR) / "tests" / "carts" / "e2e.inv").string();

enum MarkKind { kSeed = 0, kDead = 1, kGap = 2, kBlockStart = 3, kBlockEnd = 4 };

struct Mark {
  uint32_t adr;  // bank << 16 | pc
  int kind;
  int mode;
  std::string name;
};

// LoROM: banks $00-$7d and $80-$ff, $8000-$ffff, 32 KiB per bank.
bool romOffset(uint32_t adr, size_t size, size_t* off) {
  if ((adr & 0xffff) < 0x8000) return false;
  size_t o = ((size_t)((adr >> 16) & 0x7f) << 15) | (adr & 0x7fff);
  if (o >= size) return false;
  *off = o;
  return true;
}

const std::vector<uint8_t>& image() {
  static std::vector<uint8_t> img = tc_readFile(tc_cartPath("e2e"));
  return img;
}

// The table of marks: 3-byte address, kind, mode, name length, name; a zero address ends it.
std::vector<Mark> readMarks(std::string* error) {
  std::vector<Mark> marks;
  const std::vector<uint8_t>& img = image();
  size_t p = 0;
  if (!romOffset(0x81f000, img.size(), &p)) {
    *error = "no image at " + tc_cartPath("e2e");
    return marks;
  }
  while (p + 6 <= img.size()) {
    uint32_t adr = img[p] | img[p + 1] << 8 | img[p + 2] << 16;
    if (adr == 0) return marks;
    Mark m{adr, img[p + 3], img[p + 4], ""};
    size_t len = img[p + 5];
    if (p + 6 + len > img.size()) break;
    m.name.assign(img.begin() + (long)p + 6, img.begin() + (long)(p + 6 + len));
    marks.push_back(m);
    p += 6 + len;
  }
  *error = "the table of marks has no end";
  return marks;
}

std::string adrText(uint32_t adr) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02x:%04x", adr >> 16, adr & 0xffff);
  return buf;
}

struct InvLine {
  uint32_t adr;
  int mode;
  std::string name;
  bool operator<(const InvLine& o) const {
    return std::tie(adr, mode, name) < std::tie(o.adr, o.mode, o.name);
  }
  bool operator==(const InvLine& o) const {
    return adr == o.adr && mode == o.mode && name == o.name;
  }
};

bool parseAdr(const std::string& s, uint32_t* adr) {
  unsigned bank = 0, pc = 0;
  char tail = 0;
  if (s.size() != 7 || sscanf(s.c_str(), "%2x:%4x%c", &bank, &pc, &tail) != 2) return false;
  *adr = bank << 16 | pc;
  return true;
}

// The run lines (each a single instruction) and the "#gap" comment lines of e2e.inv.
bool readInventory(std::vector<InvLine>* runs, std::vector<InvLine>* gaps, std::string* error) {
  std::ifstream in(kInvPath);
  if (!in) {
    *error = kInvPath + ": cannot open";
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    bool gap = line.rfind("#gap ", 0) == 0;
    std::string body = gap ? line.substr(5) : line.substr(0, line.find('#'));
    std::istringstream ws(body);
    std::vector<std::string> w;
    std::string s;
    while (ws >> s) w.push_back(s);
    if (w.empty()) continue;
    InvLine l{};
    if (w.size() != 3 || !parseAdr(w[0], &l.adr) || w[1].size() != 1 || w[1][0] < '0' ||
        w[1][0] > '3') {
      *error = "e2e.inv:" + std::to_string(n) + ": expected '<bb:aaaa> <mode> <name>'";
      return false;
    }
    l.mode = w[1][0] - '0';
    l.name = w[2];
    (gap ? gaps : runs)->push_back(l);
  }
  return true;
}

TEST(InventoryE2e, InventoryListsExactlyTheMarkedEntries) {
  std::string error;
  std::vector<Mark> marks = readMarks(&error);
  ASSERT_TRUE(error.empty()) << error;
  std::vector<InvLine> runs, gaps;
  ASSERT_TRUE(readInventory(&runs, &gaps, &error)) << error;

  std::vector<InvLine> wantRuns, wantGaps;
  std::string expected;
  for (const Mark& m : marks) {
    if (m.kind == kSeed || m.kind == kDead) {
      wantRuns.push_back({m.adr, m.mode, m.name});
      expected += adrText(m.adr) + " " + std::to_string(m.mode) + " " + m.name + "\n";
    } else if (m.kind == kGap) {
      wantGaps.push_back({m.adr, m.mode, m.name});
      expected += "#gap " + adrText(m.adr) + " " + std::to_string(m.mode) + " " + m.name + "\n";
    }
  }
  std::sort(runs.begin(), runs.end());
  std::sort(gaps.begin(), gaps.end());
  std::sort(wantRuns.begin(), wantRuns.end());
  std::sort(wantGaps.begin(), wantGaps.end());
  EXPECT_TRUE(runs == wantRuns && gaps == wantGaps)
      << "e2e.inv does not match the marks of the built cartridge; its lines should be:\n"
      << expected;
  // No run names a gap's address in the gap's mode.
  for (const InvLine& g : gaps)
    for (const InvLine& r : runs)
      EXPECT_FALSE(r.adr == g.adr && r.mode == g.mode) << "gap " << g.name << " has a run";
}

// Instruction length of an opcode with the given width flags.
int insnLength(uint8_t op, bool mf, bool xf) {
  switch (op) {
    case 0x09:
    case 0x29:
    case 0x49:
    case 0x69:
    case 0x89:
    case 0xa9:
    case 0xc9:
    case 0xe9: return mf ? 2 : 3;
    case 0xa0:
    case 0xa2:
    case 0xc0:
    case 0xe0: return xf ? 2 : 3;
    case 0x00:
    case 0x02:
    case 0x42:
    case 0xc2:
    case 0xe2:
    case 0x80: return 2;
    case 0x20:
    case 0x44:
    case 0x54:
    case 0x62:
    case 0x82:
    case 0xf4: return 3;
    case 0x22:
    case 0x5c: return 4;
    case 0x40:
    case 0x60:
    case 0x6b: return 1;
    default: break;
  }
  switch (op & 0x0f) {
    case 0x08:
    case 0x0a:
    case 0x0b: return 1;
    case 0x0c:
    case 0x0d:
    case 0x0e: return 3;
    case 0x0f: return 4;
    case 0x09: return (op & 0x10) ? 3 : 2;  // abs,Y (the immediates are handled above)
    default: return 2;                      // direct page forms, (sr,S), branches
  }
}

// Each block, decoded from its start mark to its end mark in its mode, holds every opcode.
TEST(InventoryE2e, EveryBlockHoldsAllOpcodesInItsMode) {
  std::string error;
  std::vector<Mark> marks = readMarks(&error);
  ASSERT_TRUE(error.empty()) << error;
  const std::vector<uint8_t>& img = image();
  int blocks = 0;
  std::set<int> modes;
  for (size_t i = 0; i < marks.size(); i++) {
    if (marks[i].kind != kBlockStart) continue;
    auto end = std::find_if(marks.begin() + (long)i, marks.end(),
                            [](const Mark& m) { return m.kind == kBlockEnd; });
    ASSERT_NE(end, marks.end()) << marks[i].name;
    bool mf = marks[i].mode & 1, xf = marks[i].mode & 2;
    std::set<int> ops;
    uint32_t pc = marks[i].adr;
    while (pc < end->adr) {
      size_t off = 0;
      ASSERT_TRUE(romOffset(pc, img.size(), &off)) << adrText(pc);
      uint8_t op = img[off];
      ops.insert(op);
      pc += (uint32_t)insnLength(op, mf, xf);
    }
    EXPECT_EQ(pc, end->adr) << marks[i].name << " does not decode up to its end";
    std::string missing;
    for (int op = 0; op < 256; op++) {
      if (ops.count(op)) continue;
      char buf[8];
      snprintf(buf, sizeof buf, " %02x", op);
      missing += buf;
    }
    EXPECT_TRUE(missing.empty()) << marks[i].name << " lacks opcodes" << missing;
    modes.insert(marks[i].mode);
    blocks++;
  }
  EXPECT_EQ(blocks, 5);  // modes 0-3 native and mode 3 in emulation mode
  EXPECT_EQ(modes, (std::set<int>{0, 1, 2, 3}));
}

constexpr uint32_t kFrames = 0x02, kFails = 0x06, kLogSum = 0x08, kRunSum = 0x0a, kIrqs = 0x0c,
                   kBrks = 0x0e, kCops = 0x10, kSpcPolls = 0x14, kMvIrqs = 0x1a, kFirst = 0x1c;

// Holds buttons of port 1 that change with the frame, as a scripted player would.
void runWithButtons(Vexa* v, int frames) {
  for (int f = 0; f < frames; f++) {
    int phase = (f / 7) % 12;
    for (int b = 0; b < 12; b++) vexa_setButtonState(v, 1, b, b == phase || (f & 16 && b == 3));
    vexa_runFrame(v);
  }
}

TEST(InventoryE2e, RunsOnTheInterpreterWithAllChecksPassing) {
  Vexa* v = tc_loadCart("e2e");
  ASSERT_NE(v, nullptr) << tc_cartPath("e2e");
  runWithButtons(v, 240);
  EXPECT_TRUE(tc_done(v));
  uint32_t done = tc_result32(v, kFrames);
  EXPECT_EQ(tc_result16(v, kFails), 0) << "first failed check " << tc_result16(v, kFirst);
  EXPECT_GT(done, 150u);  // the tests run in (nearly) every frame
  uint32_t brks = tc_result16(v, kBrks), cops = tc_result16(v, kCops);
  EXPECT_GE(brks, 5 * done);  // one BRK and one COP per block and frame
  EXPECT_LE(brks, 5 * done + 5);
  EXPECT_EQ(brks, cops);
  EXPECT_GT(tc_result16(v, kIrqs), done);  // the block move and the WAIs take IRQs
  EXPECT_GT(tc_result16(v, kMvIrqs), 0);
  EXPECT_LT(tc_result16(v, kSpcPolls), 400);  // the audio echo answered
  vexa_free(v);
}

TEST(InventoryE2e, IsDeterministic) {
  Vexa* a = tc_loadCart("e2e");
  Vexa* b = tc_loadCart("e2e");
  ASSERT_TRUE(a && b);
  runWithButtons(a, 90);
  runWithButtons(b, 90);
  EXPECT_EQ(tc_result16(a, kRunSum), tc_result16(b, kRunSum));
  EXPECT_EQ(tc_result16(a, kLogSum), tc_result16(b, kLogSum));
  EXPECT_TRUE(std::equal(a->ram, a->ram + 0x20000, b->ram));
  vexa_free(a);
  vexa_free(b);
}

}  // namespace
