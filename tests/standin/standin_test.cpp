// The stand-in generator on small inventories: the image it writes is translated by the
// translator itself, which must keep every run line, meet every #count line and agree with the
// chunk file the generator wrote (its bank and total lines); and the driver, run on the
// console, calls every run in its mode with the interrupts on.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cart.h"
#include "cpu.h"
#include "standin.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

struct Made {
  Inventory inv{};
  SiResult si;
  TrResult tr;
  std::string error;
};

// Banks $00, $04 and $80 with every slot of $8000-$FFFF, the rest of the game's file left out.
const TrGameData& slots() {
  static TrGameData g = [] {
    TrGameData d{};
    std::string error;
    EXPECT_TRUE(tr_parseGameData(
        "bank 00 32-63 0 0 0 0 0 0\nbank 04 32-63 0 0 0 0 0 0\nbank 80 32-63 0 0 0 0 0 0\n"
        "total 0 0 0\n",
        "slots", &d, &error))
        << error;
    return d;
  }();
  return g;
}

// Generates the stand-in for the inventory text and translates it as the game is translated
// (lenient, checked against the chunk file the generator wrote).
bool make(const std::string& text, Made* m, const TrGameData& game = slots()) {
  std::vector<SiHole> holes;
  if (!inv_parseText("complete\n" + text, "t.inv", &m->inv, &m->error) ||
      !si_parseHoles(text, "t.inv", &holes, &m->error) ||
      !si_build(m->inv, holes, game, {}, &m->si, &m->error))
    return false;
  TrGameData own{};
  TrImage image;
  if (!tr_parseGameData(m->si.chunks, "standin_chunks.txt", &own, &m->error) ||
      !tr_imageFromBytes(m->si.image, &image, &m->error))
    return false;
  TrOptions opt{};
  opt.game = &own;
  opt.lenient = true;
  return tr_build(image, m->inv, opt, &m->tr, &m->error);
}

bool hasCase(const TrResult& r, uint32_t adr, uint8_t mode) {
  return r.cases.count(tr_key(adr, mode)) != 0;
}

std::string lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += "  " + l + "\n";
  return s;
}

TEST(Generator, EveryLineDecodesAsStatedAndEveryTotalHolds) {
  struct Row {
    const char* what;
    std::string inv;
  } rows[] = {
      {"a run with a count", "80:8000-8010 0 r 7\n"},
      {"runs without counts, one per mode",
       "80:8000-8020 0\n80:8100-8120 1\n80:8200-8220 2\n80:8300-8303 3\n"},
      {"one-byte spans and four-byte instructions", "80:8000 0\n80:8001-8004 0 a 1\n80:8005 1\n"},
      {"a routine's total over runs without counts",
       "80:8000-8010 0 r\n80:8020-8030 1 r\n#count 14 r\n"},
      {"a range total beyond what the runs hold: the closure after a one-instruction run",
       "80:8000 0 r\n#count 12 80:8000-8020\n"},
      {"range totals that cut a run, with entries",
       "80:8000-80ff 0 r 100\n@80:8040 r2\n@80:80a0 r3\n"
       "#count 30 80:8000-803f\n#count 40 80:8040-809f\n"},
      {"the same bytes in two modes", "80:8000-8010 0 r 6\n80:8000-8010 1 r 6\n"},
      {"one instruction in all four modes", "00:8000 0\n00:8000 1\n00:8000 2\n00:8000 3\n"},
      {"a run that hands over to another mode at its shared last instruction",
       "80:8000-8004 1 a 3\n80:8004-8020 0 b 10\n"},
      {"a shorter run in another mode from the same start",
       "80:8000-8030 0 p 20\n80:8000-8005 3\n"},
      {"a decode that starts inside another run's instruction",
       "80:8000-8030 0 big 14\n80:8011 0\n80:8020-8022 0 2\n#count 16 80:8000-8030\n"},
      {"two runs of one mode that share an instruction",
       "80:8000-8010 0 a 6\n80:800e-8030 0 b 12\n"},
      {"mirrored banks, one copy entered later",
       "00:8000-8010 0 r\n80:8000-8010 0 r\n80:8004-8010 0\n"},
      {"modes no REP or SEP leads between", "80:8000-8004 1 a\n80:8000-8020 2\n"},
      {"a two-byte run between holes leaves by a branch to the next run",
       "#hole 80:8002-803f\n80:8000-8001 0 r 1\n80:8040-8045 0 s\n#count 1 80:8000-803f\n"},
      {"a run that runs on into the next in the mode a SEP leads to",
       "80:8000-8001 0 a 1\n80:8002-8010 1 b\n#count 1 80:8000-8001\n"},
      {"a chain of tails and ranges across a slot",
       "80:83f0 0 r\n80:8410-8420 1\n#count 10 80:83f0-83ff\n#count 5 80:8400-840f\n"},
  };
  for (const Row& r : rows) {
    Made m;
    ASSERT_TRUE(make(r.inv, &m)) << r.what << ": " << m.error;
    EXPECT_EQ(m.si.runsUnmet, 0) << r.what << "\n" << lines(m.si.notes);
    EXPECT_EQ(m.si.countsUnmet, 0) << r.what << "\n" << lines(m.si.notes);
    EXPECT_EQ(m.tr.runsLeftOut, 0) << r.what << "\n" << lines(m.tr.warnings);
    // No warning: every #count line and the generator's bank and total lines hold.
    EXPECT_TRUE(m.tr.warnings.empty()) << r.what << "\n" << lines(m.tr.warnings);
    EXPECT_EQ((int)m.tr.cases.size(), m.si.cases) << r.what;
    // Entries are instruction starts of their run.
    for (const InvEntry& e : m.inv.entries)
      EXPECT_TRUE(hasCase(m.tr, (uint32_t)e.bank << 16 | e.adr, 0)) << r.what << ": " << e.name;
  }
}

TEST(Generator, DecodesInsideAnotherInstructionAddTheirOwnCases) {
  Made m;
  ASSERT_TRUE(make("80:8000-8030 0 big 14\n80:8011 0\n", &m)) << m.error;
  ASSERT_TRUE(m.tr.warnings.empty()) << lines(m.tr.warnings);
  // $8011 is no instruction start of the big run, but a case of its own.
  int starts = 0;
  for (const auto& [key, c] : m.tr.cases)
    if ((c.adr & 0xffff) <= 0x8030 && c.seed >= 0 && m.inv.runs[(size_t)c.seed].name == "big")
      starts++;
  EXPECT_EQ(starts, 14);
  EXPECT_TRUE(hasCase(m.tr, 0x808011, 0));
  EXPECT_EQ(m.tr.cases.size(), 15u);
}

// What the image cannot hold is reported, and the translation leaves it to the interpreter
// with its usual warning.
TEST(Generator, WhatNoFillMeetsIsReported) {
  struct Row {
    const char* what;
    std::string inv;
    int runsUnmet, countsUnmet;
  } rows[] = {
      {"a two-byte run that nothing can follow", "#hole 80:8002-80ff\n80:8000-8001 0 r 1\n", 1, 0},
      {"a total its bytes cannot hold", "80:8000-8003 0 r\n#count 9 r\n", 0, 1},
      {"a run outside the upper half of a bank", "80:7000-7004 0\n80:8000 0\n", 1, 0},
      {"runs longer than one fill takes", "80:a000-c000 0 r 3000\n", 1, 0},
  };
  // Nine runs that can be filled, so that the translation keeps nine in ten.
  std::string good;
  for (int i = 0; i < 9; i++) good += "80:" + std::to_string(9000 + 10 * i) + " 0\n";
  for (const Row& r : rows) {
    Made m;
    ASSERT_TRUE(make(r.inv + good, &m)) << r.what << ": " << m.error;
    EXPECT_EQ(m.si.runsUnmet, r.runsUnmet) << r.what << "\n" << lines(m.si.notes);
    EXPECT_EQ(m.si.countsUnmet, r.countsUnmet) << r.what << "\n" << lines(m.si.notes);
    EXPECT_EQ((int)m.si.notes.size(), r.runsUnmet + r.countsUnmet) << r.what;
    EXPECT_EQ(m.tr.runsLeftOut, r.runsUnmet) << r.what << "\n" << lines(m.tr.warnings);
  }
}

TEST(Generator, HolesAndHeader) {
  std::vector<SiHole> holes;
  std::string error;
  ASSERT_TRUE(si_parseHoles("#hole 80:a000-a3ff tables\n# #hole no\n#hole 00:8000 one\n", "h",
                            &holes, &error))
      << error;
  ASSERT_EQ(holes.size(), 2u);
  EXPECT_EQ(holes[0].last, 0xa3ff);
  EXPECT_EQ(holes[1].first, holes[1].last);
  for (const char* bad : {"#hole 80:a000-\n", "#hole x\n", "#hole 80:a3ff-a000\n", "#hole\t\n"}) {
    std::vector<SiHole> h;
    EXPECT_FALSE(si_parseHoles(bad, "h", &h, &error)) << bad;
  }
  // The image is a 4 MiB LoROM cartridge that the console's header detection takes as such.
  Made m;
  ASSERT_TRUE(make("80:8000 0\n", &m)) << m.error;
  ASSERT_EQ(m.si.image.size(), 4u << 20);
  Vexa* v = vexa_init();
  ASSERT_TRUE(vexa_loadRom(v, m.si.image.data(), (int)m.si.image.size()));
  EXPECT_EQ(v->cart->type, 1);  // LoROM
  EXPECT_EQ(v->cart->romSize, 4u << 20);
  EXPECT_EQ(v->cart->ramSize, 0u);
  EXPECT_EQ(m.si.image[0x7ffc] | m.si.image[0x7ffd] << 8, 0xff00);  // reset to the stub
  vexa_free(v);
}

// Runs the driver on the console, noting every run start entered in its mode.
struct Driven {
  std::set<std::tuple<uint8_t, uint16_t, int>> entered;
  std::vector<std::set<std::tuple<uint8_t, uint16_t, int>>> perFrame;
  uint16_t nmis = 0, irqs = 0, nmisInRuns = 0, irqsInRuns = 0;
};

const std::set<std::tuple<uint8_t, uint16_t, int>>* g_starts;
std::set<std::tuple<uint8_t, uint16_t, int>>* g_seen;

bool noteStart(Cpu* c) {
  auto key = std::make_tuple(c->k, c->pc, (int)(c->xf * 2 + c->mf));
  if (g_starts->count(key)) g_seen->insert(key);
  return false;
}

Driven drive(const Made& m, int frames, uint16_t perFrame) {
  std::set<std::tuple<uint8_t, uint16_t, int>> starts;
  for (const InvRun& r : m.inv.runs) starts.insert({r.bank, r.first, r.mode});
  Driven d;
  Vexa* v = vexa_init();
  EXPECT_TRUE(vexa_loadRom(v, m.si.image.data(), (int)m.si.image.size()));
  g_starts = &starts;
  cpu_execHook = noteStart;
  for (int f = 0; f < frames; f++) {
    std::set<std::tuple<uint8_t, uint16_t, int>> seen;
    g_seen = &seen;
    if (f == 1 && perFrame) {  // after the driver's start-up, as a benchmark would set it
      v->ram[si_runsPerFrameAdr] = (uint8_t)perFrame;
      v->ram[si_runsPerFrameAdr + 1] = (uint8_t)(perFrame >> 8);
    }
    vexa_runFrame(v);
    d.entered.insert(seen.begin(), seen.end());
    d.perFrame.push_back(seen);
  }
  cpu_execHook = nullptr;
  d.nmis = (uint16_t)(v->ram[si_framesAdr] | v->ram[si_framesAdr + 1] << 8);
  d.irqs = (uint16_t)(v->ram[si_irqsAdr] | v->ram[si_irqsAdr + 1] << 8);
  d.nmisInRuns = (uint16_t)(v->ram[si_nmisInRunsAdr] | v->ram[si_nmisInRunsAdr + 1] << 8);
  d.irqsInRuns = (uint16_t)(v->ram[si_irqsInRunsAdr] | v->ram[si_irqsInRunsAdr + 1] << 8);
  vexa_free(v);
  return d;
}

TEST(Generator, TheDriverCallsEveryRunInItsModeWithInterruptsOn) {
  std::string inv;
  for (int i = 0; i < 40; i++) {
    char line[64];
    snprintf(line, sizeof line, "80:%04x-%04x %d r%d\n", 0x8000 + 0x40 * i, 0x8020 + 0x40 * i,
             i % 4, i);
    inv += line;
  }
  inv += "80:9000-9004 1 a 3\n80:9004-9020 0 b 10\n";  // a run that returns in mode 0
  Made m;
  ASSERT_TRUE(make(inv, &m)) << m.error;
  ASSERT_EQ(m.si.calls, 42);
  // The default working set holds all of them: every frame enters every run.
  Driven d = drive(m, 30, 0);
  EXPECT_EQ(d.entered.size(), 42u);
  for (size_t f = 2; f < d.perFrame.size(); f++) EXPECT_EQ(d.perFrame[f].size(), 42u) << f;
  EXPECT_GE(d.nmis, 28);
  EXPECT_GE(d.irqs, 28);
  // Most interrupts come in during a run: the driver spends little time between calls.
  EXPECT_GE(d.nmisInRuns, d.nmis / 2);
  EXPECT_GE(d.irqsInRuns, d.irqs / 2);
  EXPECT_LE(d.nmisInRuns, d.nmis);
  // A working set of one group: a frame enters the runs of one window, or of two where the
  // window moves on during it (the run on from "a" to "b" adds one).
  Driven w = drive(m, 30, si_callsPerGroup);
  EXPECT_EQ(w.entered.size(), 42u);
  for (size_t f = 3; f < w.perFrame.size(); f++) {
    EXPECT_LE(w.perFrame[f].size(), 2u * si_callsPerGroup + 1) << "frame " << f;
    EXPECT_GE(w.perFrame[f].size(), 1u) << "frame " << f;
  }
  EXPECT_NE(w.perFrame[3], w.perFrame[4]);
}

}  // namespace
