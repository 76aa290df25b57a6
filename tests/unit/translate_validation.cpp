// The translator's inventory parser, decoding, closure and validation: broken inventories
// and images are refused with an error that names the first problem; sound ones give the
// cases the closure rule asks for; the generated text has the scheme's names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "inventory.h"
#include "opcodes.h"
#include "test_child.h"
#include "test_files.h"
#include "translate.h"

namespace {

// A 4 MiB LoROM image of zeros with code placed at 24-bit addresses ($8000 and up).
struct Img {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(tr_imageSize, 0);
  Img& at(uint32_t adr, std::vector<uint8_t> code) {
    for (size_t i = 0; i < code.size(); i++) {
      uint32_t a = (adr & 0xff0000) | ((adr + i) & 0xffff);
      bytes[(((a >> 16) & 0x7f) << 15) | (a & 0x7fff)] = code[i];
    }
    return *this;
  }
};

TrImage image(const Img& img) {
  TrImage out;
  std::string error;
  EXPECT_TRUE(tr_imageFromBytes(img.bytes, &out, &error)) << error;
  return out;
}

// Parses the inventory text and builds; returns "" on success or the error.
std::string build(const Img& img, const std::string& text, TrOptions opt = {},
                  TrResult* result = nullptr) {
  Inventory inv{};
  std::string error;
  if (!inv_parseText(text, "test.inv", &inv, &error)) return "parse: " + error;
  TrResult local;
  if (result == nullptr) result = &local;
  if (!tr_build(image(img), inv, opt, result, &error)) return error;
  return "";
}

// The file of chunk slot $00:8000-83ff as the translator writes it.
std::string emittedSlot8000(const TrImage& ti, const Inventory& inv, const TrResult& r) {
  TempDir dir("translator");
  std::string error;
  EXPECT_TRUE(tr_emit(ti, inv, {}, r, dir.folder(), &error)) << error;
  return tc_readText(dir.path + "bank_00_20.cpp");
}

// $00:8000: LDA #$1234 (mode 0: 3 bytes), NOP, RTS.
Img basic() { return Img().at(0x008000, {0xa9, 0x34, 0x12, 0xea, 0x60}); }

TEST(TranslateValidation, BrokenInventoriesAreRefusedWithTheirFirstProblem) {
  static TrGameData gameData = [] {
    TrGameData d{};
    std::string error;
    EXPECT_TRUE(tr_loadGameData(std::string(BWK2_SOURCE_DIR) + "/gen/inventory/game_chunks.txt", &d,
                                &error))
        << error;
    return d;
  }();
  TrOptions game{};
  game.game = &gameData;
  TrOptions bank00{};
  bank00.banksGiven = true;
  bank00.banks = {0x00};
  struct Row {
    const char* what;
    Img img;
    std::string inv;
    TrOptions opt;
    std::string error;  // a part of the message
  } rows[] = {
      {"end inside the last instruction",
       basic(),
       "00:8000-8001 0\n",
       {},
       "test.inv:1: run 00:8000-8001 mode 0: the last instruction kept (LDA) starts at 00:8000"},
      {"stated count",
       basic(),
       "00:8000-8004 0 r 4\n",
       {},
       "test.inv:1: run 00:8000-8004 mode 0: states 4 instructions, decodes as 3"},
      {"first problem wins",
       basic(),
       "00:8000-8004 0 r 3\n00:8000-8001 0\n00:7000 0\n",
       {},
       "test.inv:2:"},
      {"work RAM", basic(), "7e:8000 0\n", {}, "7e:8000 is not ROM"},
      {"below the chunk slots", basic(), "00:7fff 0\n", {}, "outside the chunk slots"},
      {"not a slot of the game", Img().at(0x80a000, {0x60}), "80:a000 0\n", game,
       "80:a000 lies in slot 40 of bank $80, which is not a chunk slot of the game"},
      {"a bank the game has no chunks in", Img().at(0x818000, {0x60}), "81:8000 0\n", game,
       "not a chunk slot of the game"},
      {"operand wraps into RAM",
       Img().at(0x00fffe, {0xad, 0x34}),
       "00:fffe 0\n",
       {},
       "wrap past 00:ffff into 00:0000, which is not ROM"},
      {"closure leaves the chunk slots",
       Img().at(0x408000, {0x4c, 0x34, 0x12}),
       "40:8000 0\n",
       {},
       "case 40:1234 mode 0, the jump target of 40:8000 mode 0 (JMP $1234): 40:1234 lies below "
       "$8000"},
      {"closure into a bank without output file", Img().at(0x008000, {0x22, 0x00, 0x80, 0x01}),
       "00:8000 0\n", bank00, "01:8000 lies in bank $01, which has no run in the inventory"},
      {"stated total",
       basic(),
       "00:8000-8004 0 r\n#count 2 r  # LDA, NOP, RTS\n",
       {},
       "test.inv:2: states 2 cases for r; the translation has 3"},
      // Complete: the run line that holds the PLP or XCE, or whose closure reaches it.
      {"complete: nothing after PLP",
       Img().at(0x008000, {0x28, 0x60}),
       "complete\n00:8000 0\n",
       {},
       "test.inv:2: run 00:8000-8000 mode 0: the inventory is marked complete, but nothing is "
       "translated at 00:8001, after the PLP at 00:8000 mode 0, which this run holds"},
      {"complete: nothing after an XCE that the closure reaches",
       Img().at(0x008000, {0x20, 0x10, 0x80, 0x60}).at(0x008010, {0xfb, 0x60}),
       "complete\n\n00:8000 0 caller\n",
       {},
       "test.inv:3: run 00:8000-8000 mode 0: the inventory is marked complete, but nothing is "
       "translated at 00:8011, after the XCE at 00:8010 mode 0, which this run's closure "
       "reaches"},
      {"complete: nothing after a PLP of the second run line",
       Img().at(0x008000, {0x28, 0x60}).at(0x009000, {0x60}),
       "complete\n00:9000 0\n00:8000 0\n",
       {},
       "test.inv:3: run 00:8000-8000 mode 0: the inventory is marked complete, but nothing is "
       "translated at 00:8001, after the PLP at 00:8000 mode 0, which this run holds"},
      {"complete: nothing after an XCE that the second run line's closure reaches",
       Img().at(0x008000, {0x20, 0x10, 0x80, 0x60}).at(0x008010, {0xfb, 0x60}).at(0x009000, {0x60}),
       "complete\n00:9000 0\n00:8000 0 caller\n",
       {},
       "test.inv:3: run 00:8000-8000 mode 0: the inventory is marked complete, but nothing is "
       "translated at 00:8011, after the XCE at 00:8010 mode 0, which this run's closure "
       "reaches"},
      // Bank $00 of the game: its untranscribed chunk's 92 addresses hold at most 92 cases per
      // mode and, since the total states 38 cases more than addresses, 130 in all.
      {"game totals", Img().at(0x008000, {0x60}), "complete\n00:8000 0\n", game,
       "game_chunks.txt:7: bank $00 states 5 chunks and 268 cases (149, 48, 7 and 64 in modes "
       "0-3), which leaves 4 chunks and 138-267 cases (57-149, 0-48, 0-7 and 0-64) outside the "
       "untranscribed 00:f800-f85b; the translation has 1 chunks and 1 cases (1, 0, 0 and 0) "
       "there"},
      {"bad #count", basic(), "#count x r\n", {}, "parse: test.inv:1: bad number of cases 'x'"},
      {"#count without items", basic(), "#count 3\n", {}, "expected #count <cases>"},
      {"bad #count range", basic(), "#count 3 00:8004-8000\n", {}, "expected bb:aaaa or"},
      {"bad mode", basic(), "00:8000 4\n", {}, "parse: test.inv:1: register-width mode must be"},
      {"bad address", basic(), "# ok\n\n00:800-8004 0\n", {}, "parse: test.inv:3: addresses"},
      {"end before start", basic(), "00:8004-8000 0\n", {}, "run ends before it starts"},
      {"junk after the count", basic(), "00:8000-8004 0 r 3 x\n", {}, "unexpected 'x'"},
      {"zero count", basic(), "00:8000-8004 0 r 0\n", {}, "bad instruction count"},
      {"bad name", basic(), "00:8000-8004 0 r-x\n", {}, "bad routine name"},
      {"complete with words", basic(), "complete now\n", {}, "stands alone"},
      {"control character", basic(), "00:8000 0\x01\n", {}, "not printable"},
      {"overlong line", basic(), std::string(2000, ' ') + "\n", {}, "longer than"},
  };
  for (const Row& r : rows) {
    std::string got = build(r.img, r.inv, r.opt);
    EXPECT_NE(got.find(r.error), std::string::npos) << r.what << "\n  got: " << got;
  }
}

TEST(TranslateValidation, RunEndsMayBeTheLastStartOrTheLastByte) {
  for (const char* inv : {"00:8000-8003 0 r 2\n", "00:8000-8004 0 r 3\n", "00:8004 0\n"}) {
    EXPECT_EQ(build(basic(), inv), "") << inv;
  }
  // The same bytes in mode 1: LDA #$34 is two bytes, then $12 $EA is ORA ($EA).
  EXPECT_EQ(build(basic(), "00:8000-8003 1 r 2\n"), "");
}

TEST(TranslateValidation, ClosureAddsEveryStaticSuccessor) {
  // BEQ to the JSR, three NOPs, JSR $9000, REP #$10 (mode 2 -> 0), JML into work RAM (not
  // translated); at $9000 a BRA to itself.
  Img img = Img()
                .at(0x008000, {0xf0, 0x03, 0xea, 0xea, 0xea})  // BEQ $8005, NOP x3
                .at(0x008005, {0x20, 0x00, 0x90})              // JSR $9000
                .at(0x008008, {0xc2, 0x10})                    // REP #$10
                .at(0x00800a, {0x5c, 0x00, 0x00, 0x7e})        // JML $7E0000
                .at(0x009000, {0x80, 0xfe});                   // BRA $9000
  TrResult r;
  ASSERT_EQ(build(img, "00:8000 2\n", {}, &r), "");
  std::string list = tr_caseList(r);
  EXPECT_EQ(list,
            "008000 2\n008002 2\n008003 2\n008004 2\n008005 2\n008008 2\n00800a 0\n009000 2\n");
  // Marked complete, the inventory lists the entries; the closure still adds what they reach.
  ASSERT_EQ(build(img, "complete\n00:8000 2\n", {}, &r), "");
  EXPECT_EQ(tr_caseList(r), list);
  EXPECT_TRUE(r.warnings.empty());
}

// Every "#count" line against the translation: a name counts the cases its runs decode, a range
// every case that starts in it (closure cases and all modes); one warning per line that differs,
// with both figures, and a strict build stops at it.
TEST(TranslateValidation, StatedCountsAreCompared) {
  // $8000: LDA #$1234 (mode 0), JSR $8010, RTS; $8010: NOP, RTS; $8020: LDA #$34 (mode 1),
  // RTS; $9000: NOP, RTS.
  Img img = Img()
                .at(0x008000, {0xa9, 0x34, 0x12, 0x20, 0x10, 0x80, 0x60})
                .at(0x008010, {0xea, 0x60})
                .at(0x008020, {0xa9, 0x34, 0x60})
                .at(0x009000, {0xea, 0x60});
  // Ten runs, so that the one left out ("bad", a count that differs) keeps nine in ten.
  std::string runs = "00:8000-8006 0 main 3\n00:8020-8022 1 main\n00:9000 0 other\n";
  for (int i = 0; i < 6; i++) runs += "00:8010 0\n";
  const size_t good = runs.size();
  runs += "00:9001 0 bad 2\n";
  struct Row {
    const char* what;
    const char* count;
    const char* warning;  // "" when the line holds
  } rows[] = {
      {"a routine's runs", "#count 5 main", ""},
      {"a routine, wrong", "#count 4 main",
       "t.inv:11: states 4 cases for main; the translation has 5"},
      {"closure cases are no run's", "#count 1 other", ""},
      {"a left-out run counts nothing", "#count 0 bad", ""},
      {"a range counts closure cases", "#count 2 00:8010-8011", ""},
      {"a range counts every mode", "#count 7 00:8000-8022", ""},
      {"one address", "#count 1 00:9001", ""},
      {"ranges together", "#count 7 00:8000-8006 00:8010-8011 00:9000-9001", ""},
      {"names and ranges together", "#count 7 main 00:8010-8011", ""},
      {"a range, wrong", "#count 3 00:8010-8011 # two",
       "t.inv:11: states 3 cases for 00:8010-8011; the translation has 2"},
      {"no such routine", "#count 1 nowhere",
       "t.inv:11: states 1 cases for nowhere; the translation has 0"},
  };
  for (const Row& r : rows) {
    const std::string inv = runs + r.count + "\n";
    Inventory parsed{};
    std::string error;
    ASSERT_TRUE(inv_parseText(inv, "t.inv", &parsed, &error)) << error;
    TrOptions opt{};
    opt.lenient = true;
    TrResult res;
    ASSERT_TRUE(tr_build(image(img), parsed, opt, &res, &error)) << r.what << ": " << error;
    // The run "bad" is left out with its own warning.
    ASSERT_GE(res.warnings.size(), 1u) << r.what;
    EXPECT_EQ(res.warnings.size(), *r.warning ? 2u : 1u) << r.what;
    if (*r.warning) {
      EXPECT_EQ(res.warnings.back(), r.warning) << r.what;
      opt.lenient = false;
      Inventory strict{};
      ASSERT_TRUE(
          inv_parseText(runs.substr(0, good) + "\n" + r.count + "\n", "t.inv", &strict, &error));
      EXPECT_FALSE(tr_build(image(img), strict, opt, &res, &error)) << r.what;
      EXPECT_NE(error.find("states"), std::string::npos) << r.what << ": " << error;
    }
  }
}

TEST(TranslateValidation, Images) {
  TrImage img;
  std::string error;
  EXPECT_FALSE(tr_imageFromBytes(std::vector<uint8_t>(tr_imageSize - 1), &img, &error));
  EXPECT_NE(error.find("image is 4194303 bytes; expected 4194304"), std::string::npos) << error;
  EXPECT_FALSE(tr_imageFromBytes(std::vector<uint8_t>(tr_imageSize + 1), &img, &error));
  EXPECT_FALSE(tr_imageFromBytes({}, &img, &error));

  // A copier header is dropped; the CRC is that of the 4 MiB that remain.
  std::vector<uint8_t> headed(tr_imageSize + tr_copierHeader, 0xff);
  for (size_t i = tr_copierHeader; i < headed.size(); i++) headed[i] = (uint8_t)i;
  ASSERT_TRUE(tr_imageFromBytes(headed, &img, &error));
  EXPECT_EQ(img.rom.size(), tr_imageSize);
  EXPECT_EQ(img.rom[0], (uint8_t)tr_copierHeader);
  EXPECT_EQ(img.crc, tr_crc32(headed.data() + tr_copierHeader, tr_imageSize));

  const char* check = "123456789";
  EXPECT_EQ(tr_crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xcbf43926u);

  EXPECT_FALSE(tr_loadImage("/nonexistent/rom.vxc", &img, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(TranslateValidation, SymbolLines) {
  Inventory inv{};
  std::string error;
  EXPECT_TRUE(inv_parseSymbolText("ram_a 0020\nram_b 7f:0000 16  # comment\n", "s", &inv, &error))
      << error;
  ASSERT_EQ(inv.symbols.size(), 2u);
  EXPECT_EQ(inv.symbols[1].adr, 0x7f0000u);
  EXPECT_TRUE(inv.symbols[1].isLong);
  EXPECT_EQ(inv.symbols[1].size, 16u);
  for (const char* bad :
       {"ram 20\n", "ram 0020 0\n", "1ram 0020\n", "ram 0020 2 3\n", "ram\n", "ram 7g:0000\n"}) {
    Inventory other{};
    EXPECT_FALSE(inv_parseSymbolText(bad, "s", &other, &error)) << bad;
    EXPECT_EQ(error.rfind("s:1: ", 0), 0u) << error;
  }
}

TEST(TranslateValidation, GeneratedTextFollowsTheScheme) {
  Inventory inv{};
  std::string error;
  ASSERT_TRUE(inv_parseText("00:8000-8004 0 start_here 3\n", "t", &inv, &error));
  ASSERT_TRUE(inv_parseSymbolText("ram_x 1234 4\n", "s", &inv, &error));
  Img img = Img().at(0x008000, {0xad, 0x36, 0x12, 0xea, 0x60});  // LDA $1236, NOP, RTS
  TrImage ti = image(img);
  TrResult r;
  ASSERT_TRUE(tr_build(ti, inv, {}, &r, &error)) << error;
  std::string bank = emittedSlot8000(ti, inv, r);
  for (const char* want :
       {"bool rc_chunk_0020(Cpu* cpu)", "// start_here", "L_8000_0:", "LDA $1236  ; ram_x+2",
        "L_8004_0:", "case 0x08003: goto L_8003_0;", "#include \"rc_helpers.h\""}) {
    EXPECT_NE(bank.find(want), std::string::npos) << want;
  }
  std::string table = tr_tableSource(ti, r);
  for (const char* want :
       {"bool rc_chunk_0020(Cpu* cpu);", "static const RcChunkFn rc_bank_00[64]",
        "const RcChunkFn* const rc_banks[256]", "const int rc_insn_count = 3;"}) {
    EXPECT_NE(table.find(want), std::string::npos) << want;
  }
  char crc[48];
  snprintf(crc, sizeof crc, "const uint32_t rc_rom_crc = 0x%08xu;", ti.crc);
  EXPECT_NE(table.find(crc), std::string::npos);
}

TEST(TranslateValidation, DryRunNeedsNoImage) {
  Inventory inv{};
  std::string error;
  ASSERT_TRUE(
      inv_parseText("00:8000-8010 0\n00:8008-8020 0\n00:8000 1\n7e:8000 0\n", "d", &inv, &error));
  bool ok = true;
  std::string report = tr_dryRun(nullptr, inv, {}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(report.find("4 runs in 2 banks"), std::string::npos) << report;
  EXPECT_NE(report.find("d:1: run 00:8000-8010 mode 0: overlaps d:2:"), std::string::npos)
      << report;
  EXPECT_NE(report.find("d:4: run 7e:8000-8000 mode 0: outside the chunk slots"), std::string::npos)
      << report;
}

// A stated count must fit its range: n instructions of 1 to 4 bytes span n to 4n bytes up to
// the stated end. The dry run refuses one that cannot, naming the file and line.
TEST(TranslateValidation, DryRunRefusesCountsThatCannotFit) {
  struct Row {
    const char* line;
    bool fits;
  } rows[] = {
      {"00:8000 0 r 1", true},        {"00:8000 0 r 2", false},       // one byte, two insns
      {"00:8000-8003 0 r 1", true},   {"00:8000-8004 0 r 1", false},  // a 4-byte insn at most
      {"00:8000-8001 0 r 2", true},   {"00:8000-8001 0 r 3", false},  // fewer bytes than insns
      {"00:8000-800b 0 r 3", true},   {"00:8000-800c 0 r 3", false},
      {"00:8000-87ff 0 r 512", true}, {"00:8000-87ff 0 r 511", false},
      {"00:8000-8010 0 r", true},  // no count stated
  };
  for (const Row& r : rows) {
    Inventory inv{};
    std::string error;
    ASSERT_TRUE(inv_parseText(std::string("\n") + r.line + "\n", "c.inv", &inv, &error)) << error;
    bool ok = true;
    std::string report = tr_dryRun(nullptr, inv, {}, &ok);
    EXPECT_EQ(ok, r.fits) << r.line << "\n" << report;
    EXPECT_EQ(report.find("c.inv:2: run") != std::string::npos &&
                  report.find("cannot fit") != std::string::npos,
              !r.fits)
        << r.line << "\n"
        << report;
  }
}

// Entry lines name addresses inside runs: the generated block there carries the name, and so
// does every transfer to it; one name per address across runs, entries and symbols.
TEST(TranslateValidation, EntryNamesInsideRuns) {
  // $8000: JSR $8006, BRA $8006, NOP; $8006: NOP, RTS.
  Img img = Img().at(0x008000, {0x20, 0x06, 0x80, 0x80, 0x01, 0xea, 0xea, 0x60});
  Inventory inv{};
  std::string error;
  ASSERT_TRUE(inv_parseText("00:8000-8007 0 outer 5\n@00:8006 inner  # inside the run\n", "t", &inv,
                            &error))
      << error;
  ASSERT_EQ(inv.entries.size(), 1u);
  EXPECT_EQ(inv.entries[0].adr, 0x8006);
  EXPECT_EQ(inv.entries[0].line, 2);
  TrImage ti = image(img);
  TrResult r;
  ASSERT_TRUE(tr_build(ti, inv, {}, &r, &error)) << error;
  EXPECT_EQ(r.cases.size(), 5u);  // the entry adds no case and splits nothing
  std::string bank = emittedSlot8000(ti, inv, r);
  for (const char* want :
       {"// outer", "// inner\nL_8006_0:", "JSR $8006  ; -> inner", "BRA $8006  ; -> inner"}) {
    EXPECT_NE(bank.find(want), std::string::npos) << want << "\n" << bank;
  }

  struct Bad {
    const char* what;
    const char* inv;
    const char* syms;
    const char* problem;
  } bad[] = {
      {"entry against a run's name", "00:8000-8007 0 outer\n@00:8000 other\n", "",
       "t:2: 00:8000 is named 'other', but t:1 names it 'outer'"},
      {"two entries", "00:8000-8007 0\n@00:8006 a\n@00:8006 b\n", "",
       "t:3: 00:8006 is named 'b', but t:2 names it 'a'"},
      {"two runs", "00:8000 0 a\n00:8000 1 b\n", "", "t:2: 00:8000 is named 'b'"},
      {"entry in work RAM", "00:8000 0\n@7e:8000 ram_code\n", "",
       "t:2: entry 7e:8000 does not lie in ROM"},
      {"entry below $8000", "00:8000 0\n@00:7fff low\n", "", "t:2: entry 00:7fff does not lie"},
      {"two symbol names", "00:8000 0\n", "ram_a 0020\nram_b 0020 4\n",
       "s:2: 0020 is named 'ram_b', but s:1 names it 'ram_a'"},
  };
  for (const Bad& b : bad) {
    Inventory other{};
    ASSERT_TRUE(inv_parseText(b.inv, "t", &other, &error)) << b.what << ": " << error;
    ASSERT_TRUE(inv_parseSymbolText(b.syms, "s", &other, &error)) << b.what << ": " << error;
    bool ok = true;
    std::string report = tr_dryRun(nullptr, other, {}, &ok);
    EXPECT_FALSE(ok) << b.what;
    EXPECT_NE(report.find(b.problem), std::string::npos) << b.what << "\n" << report;
    // A strict build stops at it; a lenient one warns and keeps the first name.
    TrResult res;
    EXPECT_FALSE(tr_build(ti, other, {}, &res, &error)) << b.what;
    TrOptions lenient{};
    lenient.lenient = true;
    EXPECT_TRUE(tr_build(ti, other, lenient, &res, &error)) << b.what << ": " << error;
    ASSERT_FALSE(res.warnings.empty()) << b.what;
    EXPECT_NE(res.warnings[0].find(b.problem), std::string::npos) << b.what;
  }
  // The same name given twice to one address, and one symbol in two files, are fine.
  Inventory same{};
  ASSERT_TRUE(inv_parseText("00:8000-8007 0 outer\n@00:8000 outer\n", "t", &same, &error));
  ASSERT_TRUE(inv_parseSymbolText("ram_a 0020\n", "s1", &same, &error));
  ASSERT_TRUE(inv_parseSymbolText("ram_a 0020\n", "s2", &same, &error));
  EXPECT_TRUE(inv_nameProblems(same).empty());
  for (const char* line :
       {"@00:8000\n", "@00:8000 a b\n", "@0:8000 a\n", "@00:8000 1a\n", "@ 00:8000 a\n"}) {
    Inventory other{};
    EXPECT_FALSE(inv_parseText(line, "t", &other, &error)) << line;
    EXPECT_EQ(error.rfind("t:1: ", 0), 0u) << error;
  }
}

// A lenient build leaves each run that does not decode as stated to the interpreter with one
// warning naming its line, translates the rest, and refuses only an image on which too few
// runs decode.
TEST(TranslateValidation, LenientBuildLeavesBrokenRunsOut) {
  // Ten routines of LDA #$AD34 (3 bytes in mode 0; in mode 1 LDA #$34 and LDA $60EA), NOP,
  // RTS at $8000 + $10 * i.
  Img img;
  for (uint32_t i = 0; i < 10; i++) img.at(0x008000 + 0x10 * i, {0xa9, 0x34, 0xad, 0xea, 0x60});
  img.at(0x0080a0, {0x5c, 0x34, 0x12, 0x40});  // JML $401234: its closure leaves the chunk slots
  auto runs = [](const std::vector<std::string>& broken) {
    std::string text;
    for (int i = 0; i < 10; i++) {
      char line[64];
      snprintf(line, sizeof line, "00:%04x-%04x 0 r%d 3\n", 0x8000 + 0x10 * i, 0x8004 + 0x10 * i,
               i);
      text += line;
    }
    for (const std::string& b : broken) text += b + "\n";
    return text;
  };
  TrOptions lenient{};
  lenient.lenient = true;
  struct Row {
    const char* what;
    std::string line;   // the broken run, line 11 of the inventory
    std::string found;  // what its warning says
  } rows[] = {
      {"wrong end", "00:8000-8001 0", "the last instruction kept (LDA) starts at 00:8000"},
      {"wrong mode", "00:8010-8014 1 r1 3", "states 3 instructions, decodes as 2"},
      {"wrong count", "00:8020-8024 0 r2 4", "states 4 instructions, decodes as 3"},
      {"closure out of the slots", "00:80a0 0", "case 40:1234 mode 0, the jump target"},
  };
  for (const Row& r : rows) {
    TrResult res;
    std::string error = build(img, runs({r.line}), lenient, &res);
    ASSERT_EQ(error, "") << r.what;
    ASSERT_EQ(res.warnings.size(), 1u) << r.what;
    EXPECT_EQ(res.warnings[0].rfind("test.inv:11: run ", 0), 0u) << res.warnings[0];
    EXPECT_NE(res.warnings[0].find(r.found), std::string::npos) << res.warnings[0];
    EXPECT_NE(res.warnings[0].find("left to the interpreter"), std::string::npos);
    EXPECT_EQ(res.runsTranslated, 10);
    EXPECT_EQ(res.runsLeftOut, 1);
    EXPECT_EQ(res.cases.size(), 30u) << r.what;  // the ten good runs, nothing of the broken one
    // Strictly, the same inventory stops at that problem.
    EXPECT_NE(build(img, runs({r.line})).find(r.found), std::string::npos) << r.what;
  }
  // Cases of a dropped run that no other run reaches are counted as left out.
  TrResult res;
  ASSERT_EQ(build(img, runs({"00:8090-8094 0 4"}), lenient, &res), "");
  EXPECT_EQ(res.casesLeftOut, 0);  // r9 translates the same three instructions
  ASSERT_EQ(build(img, runs({"00:80b0-80b4 2 4"}), lenient, &res), "");
  EXPECT_EQ(res.casesLeftOut, 3);  // zeros: three two-byte BRK in mode 2, left out
  // One bad run in ten is kept apart; two in eleven refuse the image.
  EXPECT_EQ(build(img, runs({"00:8000-8001 0"}), lenient), "");
  std::string refused = build(img, runs({"00:8000-8001 0", "00:8010-8011 0"}), lenient);
  EXPECT_NE(refused.find("not the supported game: only 10 of 12 runs decode"), std::string::npos)
      << refused;
}

// Marked complete, a lenient game build reports each bank line that differs from the
// translation, and the total line when the bank lines hold, in one warning with both figures,
// and still builds.
TEST(TranslateValidation, LenientTotalsAreOneWarningPerLine) {
  TrGameData g{};
  g.file = "g.txt";
  g.banks.push_back({0x00, 1ull << 32, 1, 1, {1, 0, 0, 0}, 3});
  g.banks.push_back({0x80, 1ull << 33, 1, 4, {2, 2, 0, 0}, 4});
  g.totalLine = 5;
  g.chunks = 2;
  g.cases = 5;
  g.addresses = 3;
  TrGameData wrongTotal = g;
  wrongTotal.addresses = 4;
  // Bank $00: RTS at $8000 (mode 0); bank $80: NOP, RTS at $8400 in modes 0 and 1.
  Img img = Img().at(0x008000, {0x60}).at(0x808400, {0xea, 0x60});
  const std::string runs = "complete\n00:8000 0\n80:8400-8401 0\n80:8400 1\n";
  const std::string bank80 =
      "g.txt:4: bank $80 states 1 chunks and 4 cases (2, 2, 0 and 0 in modes 0-3); the "
      "translation has 1 chunks and 2 cases (2, 0, 0 and 0)";
  struct Row {
    const char* what;
    std::string inv;
    const TrGameData* game;
    std::vector<std::string> warnings;
  } rows[] = {
      {"as stated", runs, &g, {}},
      {"a bank differs: its line says it, not the total again",
       "complete\n00:8000 0\n80:8400-8401 0\n",
       &g,
       {bank80}},
      {"the total line alone",
       runs,
       &wrongTotal,
       {"g.txt:5: the total states 2 chunks, 5 cases at 4 addresses; the translation has 2 "
        "chunks, 5 cases at 3 addresses"}},
      {"not complete: no totals", "00:8000 0\n80:8400-8401 0\n", &g, {}},
  };
  for (const Row& r : rows) {
    TrOptions opt{};
    opt.game = r.game;
    opt.lenient = true;
    TrResult res;
    ASSERT_EQ(build(img, r.inv, opt, &res), "") << r.what;
    EXPECT_EQ(res.warnings, r.warnings) << r.what;
    opt.lenient = false;
    EXPECT_EQ(build(img, r.inv, opt), r.warnings.empty() ? "" : r.warnings[0]) << r.what;
  }
}

// A game in little, checked against its chunk file as the game is: bank $00 holds two routines
// of one-byte instructions at $8000 and $8005, bytes at $9000 that no run line lists and a JMP
// to them at $8010 that only one slip lists; bank
// $80 a routine at $8400 in mode 0 and one at $8800 in mode 1 (and a copy of it at $8410). Its
// chunk file states the translation exactly, or (as the game's does) also holds at $9000 a
// chunk of two mode-3 cases, stated as untranscribed, so that bank $00 and the total are known
// only within bounds. Each slip, of the inventory or of the chunk file, is one warning naming
// the line with both figures, with and without that chunk, and stops a strict build.
TEST(TranslateValidation, GameTotalsSeeEachSlipOnce) {
  const Img img = Img()
                      .at(0x008000, {0xea, 0xea, 0xea, 0xea, 0x60, 0xea, 0xea, 0xea, 0xea, 0x60})
                      .at(0x008010, {0x4c, 0x00, 0x90})
                      .at(0x009000, {0xea, 0x60})
                      .at(0x808400, {0xea, 0xea, 0x60})
                      .at(0x808410, {0xea, 0x60})
                      .at(0x808800, {0xea, 0x60});
  const std::string boot = "00:8000-8004 0 boot\n", tail = "00:8005-8009 0 boot_tail\n",
                    frame = "80:8400-8402 0 frame\n", other = "80:8800-8801 1 other\n";
  const std::string runs = "complete\n" + boot + tail + frame + other;
  const std::string bank80 = "bank 80 33-34 2 5 3 2 0 0\n";
  struct Variant {
    const char* name;
    std::string bank00;
    int chunks, cases, addresses;  // of the total line
    std::string untranscribed;
  } variants[] = {
      {"stated exactly", "bank 00 32,36 1 10 10 0 0 0\n", 3, 15, 15, ""},
      {"with an untranscribed chunk", "bank 00 32,36 2 12 10 0 0 2\n", 4, 17, 17,
       "untranscribed 00:9000-9001\n"},
  };
  // The chunk file: bank $00 on line 2, bank $80 on line 3, the total on line 4.
  auto chunkFile = [&](const Variant& v, const std::string& b80, int moreCases, int moreAdrs) {
    return "# two banks\n" + v.bank00 + b80 + "total " + std::to_string(v.chunks) + " " +
           std::to_string(v.cases + moreCases) + " " + std::to_string(v.addresses + moreAdrs) +
           "\n" + v.untranscribed;
  };
  const std::string bank00[2] = {
      "g.txt:2: bank $00 states 1 chunks and 10 cases (10, 0, 0 and 0 in modes 0-3); the "
      "translation has ",
      "g.txt:2: bank $00 states 2 chunks and 12 cases (10, 0, 0 and 2 in modes 0-3), which "
      "leaves 1 chunks and 10-11 cases (8-10, 0, 0 and 0-2) outside the untranscribed "
      "00:9000-9001; the translation has "};
  const std::string there[2] = {"", " there"};
  const std::string wasBank80 =
      "g.txt:3: bank $80 states 2 chunks and 5 cases (3, 2, 0 and 0 in modes 0-3); the "
      "translation has ";
  const std::string total[2] = {"g.txt:4: the total states 3 chunks, 15 cases at ",
                                "g.txt:4: the total states 4 chunks, 17 cases at "};
  struct Slip {
    const char* what;
    std::string inv;
    std::string bank80;
    int moreCases, moreAdrs;
    std::string warning[2];  // stated exactly, with the untranscribed chunk
  } slips[] = {
      {"as stated", runs, bank80, 0, 0, {"", ""}},
      {"a run deleted in bank $80",
       "complete\n" + boot + tail + frame,
       bank80,
       0,
       0,
       {wasBank80 + "1 chunks and 3 cases (3, 0, 0 and 0)",
        wasBank80 + "1 chunks and 3 cases (3, 0, 0 and 0)"}},
      {"a mode changed in bank $80, same lengths",
       "complete\n" + boot + tail + "80:8400-8402 1 frame\n" + other,
       bank80,
       0,
       0,
       {wasBank80 + "2 chunks and 5 cases (0, 5, 0 and 0)",
        wasBank80 + "2 chunks and 5 cases (0, 5, 0 and 0)"}},
      {"a run of bank $80 in the wrong chunk, same cases",
       "complete\n" + boot + tail + frame + "80:8410-8411 1 other\n",
       bank80,
       0,
       0,
       {wasBank80 + "1 chunks and 5 cases (3, 2, 0 and 0)",
        wasBank80 + "1 chunks and 5 cases (3, 2, 0 and 0)"}},
      // In bank $00 with the untranscribed chunk, a slip shows where it leaves the bounds:
      // the chunk holds at most two cases in each mode, and at least one.
      {"a run deleted in bank $00",
       "complete\n" + boot + frame + other,
       bank80,
       0,
       0,
       {bank00[0] + "1 chunks and 5 cases (5, 0, 0 and 0)",
        bank00[1] + "1 chunks and 5 cases (5, 0, 0 and 0) there"}},
      // Mode 0 stays within its bounds, but the chunk's two addresses cannot hold the four
      // cases missing (the total states no address with two cases).
      {"two cases fewer in bank $00",
       "complete\n00:8002-8004 0 boot\n" + tail + frame + other,
       bank80,
       0,
       0,
       {bank00[0] + "1 chunks and 8 cases (8, 0, 0 and 0)",
        bank00[1] + "1 chunks and 8 cases (8, 0, 0 and 0) there"}},
      {"a mode changed in bank $00, same lengths",
       "complete\n00:8000-8004 1 boot\n" + tail + frame + other,
       bank80,
       0,
       0,
       {bank00[0] + "1 chunks and 10 cases (5, 5, 0 and 0)",
        bank00[1] + "1 chunks and 10 cases (5, 5, 0 and 0) there"}},
      {"all the stated cases of bank $00 outside the untranscribed chunk",
       runs + "00:8003-8004 3\n",
       bank80,
       0,
       0,
       {bank00[0] + "1 chunks and 12 cases (10, 0, 0 and 2)",
        bank00[1] + "1 chunks and 12 cases (10, 0, 0 and 2) there"}},
      {"a case more in bank $00, in a mode that it has none of",
       runs + "00:8004 1\n",
       bank80,
       0,
       0,
       {bank00[0] + "1 chunks and 11 cases (10, 1, 0 and 0)",
        bank00[1] + "1 chunks and 11 cases (10, 1, 0 and 0) there"}},
      // (A run line there contradicts the chunk file: RunsInAnUntranscribedChunkAreRefused.)
      {"the untranscribed chunk reached by the closure after all: left out of the figures",
       runs + "00:8010 3\n",
       bank80,
       0,
       0,
       {bank00[0] + "2 chunks and 13 cases (10, 0, 0 and 3)", ""}},
      {"a wrong bank figure (mode 0 and the cases, the total with them)",
       runs,
       "bank 80 33-34 2 6 4 2 0 0\n",
       1,
       0,
       {"g.txt:3: bank $80 states 2 chunks and 6 cases (4, 2, 0 and 0 in modes 0-3); the "
        "translation has 2 chunks and 5 cases (3, 2, 0 and 0)",
        "g.txt:3: bank $80 states 2 chunks and 6 cases (4, 2, 0 and 0 in modes 0-3); the "
        "translation has 2 chunks and 5 cases (3, 2, 0 and 0)"}},
      {"a wrong mode-3 figure (and the cases, the total with them)",
       runs,
       "bank 80 33-34 2 6 3 2 0 1\n",
       1,
       0,
       {"g.txt:3: bank $80 states 2 chunks and 6 cases (3, 2, 0 and 1 in modes 0-3); the "
        "translation has 2 chunks and 5 cases (3, 2, 0 and 0)",
        "g.txt:3: bank $80 states 2 chunks and 6 cases (3, 2, 0 and 1 in modes 0-3); the "
        "translation has 2 chunks and 5 cases (3, 2, 0 and 0)"}},
      {"fewer addresses in the total",
       runs,
       bank80,
       0,
       -2,
       {total[0] + "13 addresses; the translation has 3 chunks, 15 cases at 15 addresses",
        total[1] + "15 addresses, which leaves 13-14 addresses outside the untranscribed "
                   "00:9000-9001; the translation has 3 chunks, 15 cases at 15 addresses there"}},
  };
  for (int vi = 0; vi < 2; vi++) {
    const Variant& v = variants[vi];
    for (const Slip& slip : slips) {
      TrGameData g{};
      std::string error;
      ASSERT_TRUE(tr_parseGameData(chunkFile(v, slip.bank80, slip.moreCases, slip.moreAdrs),
                                   "g.txt", &g, &error))
          << v.name << ", " << slip.what << ": " << error;
      TrOptions opt{};
      opt.game = &g;
      opt.lenient = true;
      TrResult res;
      ASSERT_EQ(build(img, slip.inv, opt, &res), "") << v.name << ", " << slip.what;
      const std::string& want = slip.warning[vi];
      EXPECT_EQ(res.warnings,
                want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want})
          << v.name << ", " << slip.what;
      opt.lenient = false;
      EXPECT_EQ(build(img, slip.inv, opt), want) << v.name << ", " << slip.what;
    }
  }
}

// Where the total states more cases than addresses (as the game's does), the cases that share an
// address with another mode may lie in the untranscribed chunk too, and the bank's own floor
// sinks by as many: then only the floor of each mode sees a mode that lost cases to another.
// Bank $00 states 10 cases in mode 0, 2 in mode 1 and 2 in mode 3 at 10 addresses, two of them
// untranscribed: outside them at least 8 cases in mode 0, and 8 to 13 in all.
TEST(TranslateValidation, GameTotalsSeeAModeBelowItsFloor) {
  // $00:8000: eight NOPs and an RTS; an RTS at $8010.
  const Img img = Img()
                      .at(0x008000, {0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0xea, 0x60})
                      .at(0x008010, {0x60});
  TrGameData g{};
  std::string error;
  ASSERT_TRUE(
      tr_parseGameData("bank 00 32,36 2 14 10 2 0 2\ntotal 2 14 10\nuntranscribed 00:9000-9001\n",
                       "g.txt", &g, &error))
      << error;
  const std::string stated =
      "g.txt:1: bank $00 states 2 chunks and 14 cases (10, 2, 0 and 2 in modes 0-3), which "
      "leaves 1 chunks and 8-13 cases (8-10, 0-2, 0 and 0-2) outside the untranscribed "
      "00:9000-9001; the translation has ";
  struct Row {
    const char* what;
    const char* inv;
    std::string warning;  // "" when the figures hold
  } rows[] = {
      {"as stated: 9 and 1 cases at 9 addresses", "complete\n00:8000-8008 0\n00:8008 1\n", ""},
      // 9 cases at 8 addresses: the bank's cases and the total's addresses hold.
      {"mode 0 one case below its floor", "complete\n00:8002-8008 0\n00:8008 1\n00:8010 1\n",
       stated + "1 chunks and 9 cases (7, 2, 0 and 0) there"},
  };
  for (const Row& r : rows) {
    TrOptions opt{};
    opt.game = &g;
    opt.lenient = true;
    TrResult res;
    ASSERT_EQ(build(img, r.inv, opt, &res), "") << r.what;
    EXPECT_EQ(res.warnings,
              r.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.warning})
        << r.what;
    opt.lenient = false;
    EXPECT_EQ(build(img, r.inv, opt), r.warning) << r.what;
  }
}

// A run line that meets a range the chunk file states as untranscribed contradicts it: a
// build refuses it, lenient or strict, and the dry run fails on it, naming both lines.
TEST(TranslateValidation, RunsInAnUntranscribedChunkAreRefused) {
  TrGameData g{};
  std::string error;
  ASSERT_TRUE(
      tr_parseGameData("bank 00 32,61-62 3 3 3 0 0 0\nbank 80 62 1 1 1 0 0 0\n"
                       "total 4 4 4\nuntranscribed 00:f800-f85b\n",
                       "g.txt", &g, &error))
      << error;
  // One-byte instructions (NOP, then RTS) around and in the range.
  const Img img = Img()
                      .at(0x008000, {0xea, 0x60})
                      .at(0x00f7f0, std::vector<uint8_t>(0x80, 0xea))
                      .at(0x00f870, {0x60});
  const std::string in =
      ": lies in the untranscribed 00:f800-f85b of g.txt:4, a chunk that the "
      "inventory does not transcribe";
  struct Row {
    const char* line;
    const char* run;  // as the refusal names it, "" when it is taken
  } rows[] = {
      {"00:f840-f84f 0 boot_init", "00:f840-f84f mode 0"},  // inside
      {"00:f7f0-f800 0", "00:f7f0-f800 mode 0"},  // its last instruction at the range's start
      {"00:f85b 3", "00:f85b-f85b mode 3"},       // the range's last address, in another mode
      {"00:f7f0-f870 0", "00:f7f0-f870 mode 0"},  // over the whole range
      {"00:f7f0-f7ff 0", ""},                     // up to the byte before it
      {"00:f85c-f870 0", ""},                     // from the byte after it
      {"80:f840-f84f 0", ""},                     // the same addresses in another bank
  };
  for (const Row& r : rows) {
    const bool refused = *r.run != 0;
    // Not marked complete: no totals to compare, only the lines with each other.
    const std::string text = std::string("\n00:8000-8001 0\n") + r.line + "\n";
    const std::string want = "test.inv:3: run " + std::string(r.run) + in;
    Inventory inv{};
    ASSERT_TRUE(inv_parseText(text, "test.inv", &inv, &error)) << error;
    TrOptions opt{};
    opt.game = &g;
    for (bool lenient : {false, true}) {
      opt.lenient = lenient;
      TrResult res;
      const bool built = tr_build(image(img), inv, opt, &res, &error);
      EXPECT_EQ(built, !refused) << r.line << ", lenient " << lenient << ": " << error;
      if (refused) {
        EXPECT_EQ(error, want) << r.line;
      }
    }
    bool ok = true;
    const std::string report = tr_dryRun(nullptr, inv, opt, &ok);
    EXPECT_EQ(report.find(in) != std::string::npos, refused) << r.line << "\n" << report;
    EXPECT_EQ(ok, !refused) << r.line << "\n" << report;
    if (refused) {
      EXPECT_NE(report.find("\n" + want + "\n"), std::string::npos) << r.line << "\n" << report;
    }
  }
}

// A bank number slipped in the chunk file (bank $80's line written as $81): a complete
// inventory's runs of bank $80 lie outside every chunk slot whatever the image, and a lenient
// build, a strict one and the dry run alike name the bank line that no run lies in, not the
// image nor only the runs. Only a line whose slots and chunks hold those runs is named, and
// only where it is the one such line and they the one such runs: a line that merely has no
// runs is not blamed for a run line whose own bank slipped.
TEST(TranslateValidation, ASlippedBankNumberNamesTheBankLine) {
  // RTS at $00:8000; NOP, RTS at $80:8400.
  const Img img = Img().at(0x008000, {0x60}).at(0x808400, {0xea, 0x60});
  const std::string runs = "00:8000 0\n80:8400 0\n80:8401 0\n";
  const std::string slipped =
      " bank 81 states 1 chunks, but no run line lies in it; the 2 run "
      "lines of bank 80 (the first on test.inv:2) lie in no bank line, "
      "outside every chunk slot";
  // Where the slip is not the chunk file's, the runs are named as outside the slots, and a
  // lenient build keeps too few of them.
  const std::string runOutside =
      "test.inv:2: run 80:8400-8400 mode 0: 80:8400 lies in slot 33 of bank $80, which is not a "
      "chunk slot of the game";
  const std::string tooFew =
      "not the supported game: only 1 of 3 runs decode as the inventory "
      "states";
  // Run line 3's bank written $86: its run alone lies outside the slots.
  const std::string mistyped = "00:8000 0\n80:8400 0\n86:8401 0\ncomplete\n";
  struct Row {
    const char* what;
    std::string chunks;
    std::string inv;
    std::string strict, lenient;  // the build's error, "" when it builds
  } rows[] = {
      {"slipped", "bank 00 32 1 1 1 0 0 0\nbank 81 33 1 2 2 0 0 0\ntotal 2 3 3\n",
       runs + "complete\n", "g.txt:2:" + slipped, "g.txt:2:" + slipped},
      {"slipped, the first bank line",
       "bank 81 33 1 2 2 0 0 0\nbank 00 32 1 1 1 0 0 0\ntotal 2 3 3\n", runs + "complete\n",
       "g.txt:1:" + slipped, "g.txt:1:" + slipped},
      {"as stated", "bank 00 32 1 1 1 0 0 0\nbank 80 33 1 2 2 0 0 0\ntotal 2 3 3\n",
       runs + "complete\n", "", ""},
      // Without completeness a bank line may have no runs yet; without a bank line of chunks
      // that no run lies in, the slip is a run line's.
      {"not complete", "bank 00 32 1 1 1 0 0 0\nbank 81 33 1 2 2 0 0 0\ntotal 2 3 3\n", runs,
       runOutside, tooFew},
      {"every bank line holds runs", "bank 00 32 1 1 1 0 0 0\ntotal 1 1 1\n", runs + "complete\n",
       runOutside, tooFew},
      {"a bank line of no chunks", "bank 00 32 1 1 1 0 0 0\nbank 81 33 0 0 0 0 0 0\ntotal 1 1 1\n",
       runs + "complete\n", runOutside, tooFew},
      // Beside the slipped line, a line of no runs whose slot does not hold them comes first.
      {"slipped, after a line of no runs elsewhere",
       "bank 00 32 1 1 1 0 0 0\nbank 01 63 1 1 1 0 0 0\nbank 81 33 1 2 2 0 0 0\ntotal 3 4 4\n",
       runs + "complete\n", "g.txt:3:" + slipped, "g.txt:3:" + slipped},
      // A run line's own bank slipped, and the one line of no runs cannot hold it.
      {"a run line's bank slipped, beside a line of no runs",
       "bank 00 32 1 1 1 0 0 0\nbank 01 63 1 1 1 0 0 0\nbank 80 33 1 2 2 0 0 0\ntotal 3 4 4\n",
       mistyped,
       "test.inv:3: run 86:8401-8401 mode 0: 86:8401 lies in slot 33 of bank $86, which is not a "
       "chunk slot of the game",
       "not the supported game: only 2 of 3 runs decode as the inventory states"},
      // No pairing that is the only one: two lines of no runs that hold them, one line that
      // holds the runs of two banks, a line with too few chunks for the slots they lie in.
      {"two lines that hold them",
       "bank 00 32 1 1 1 0 0 0\nbank 81 33 1 2 2 0 0 0\nbank 82 33-34 1 2 2 0 0 0\ntotal 3 5 5\n",
       runs + "complete\n", runOutside, tooFew},
      {"one line that holds two banks' runs",
       "bank 00 32 1 1 1 0 0 0\nbank 81 33 1 2 2 0 0 0\ntotal 2 3 3\n",
       "00:8000 0\n80:8400 0\n84:8401 0\ncomplete\n", runOutside, tooFew},
      {"too few chunks", "bank 00 32 1 1 1 0 0 0\nbank 81 33-34 1 2 2 0 0 0\ntotal 2 3 3\n",
       runs + "80:8800 0\ncomplete\n", runOutside,
       "not the supported game: only 1 of 4 runs decode as the inventory states"},
      // A line of chunks enough whose slots hold only some of the slots they lie in.
      {"a line that holds some of their slots",
       "bank 00 32 1 1 1 0 0 0\nbank 81 33,35 2 3 3 0 0 0\ntotal 3 4 4\n",
       runs + "80:8800 0\ncomplete\n", runOutside,
       "not the supported game: only 1 of 4 runs decode as the inventory states"},
  };
  for (const Row& r : rows) {
    TrGameData g{};
    std::string error;
    ASSERT_TRUE(tr_parseGameData(r.chunks, "g.txt", &g, &error)) << r.what << ": " << error;
    Inventory inv{};
    ASSERT_TRUE(inv_parseText(r.inv, "test.inv", &inv, &error)) << r.what << ": " << error;
    TrOptions opt{};
    opt.game = &g;
    for (bool lenient : {false, true}) {
      opt.lenient = lenient;
      TrResult res;
      error.clear();
      const bool built = tr_build(image(img), inv, opt, &res, &error);
      const std::string& want = lenient ? r.lenient : r.strict;
      EXPECT_EQ(built, want.empty()) << r.what << ", lenient " << lenient;
      EXPECT_EQ(error, want) << r.what << ", lenient " << lenient;
    }
    const bool refused = r.strict.find("no run line lies in it") != std::string::npos;
    bool ok = true;
    const std::string report = tr_dryRun(nullptr, inv, opt, &ok);
    EXPECT_EQ(report.find("no run line lies in it") != std::string::npos, refused) << r.what << "\n"
                                                                                   << report;
    EXPECT_EQ(ok, r.strict.empty()) << r.what << "\n" << report;
    if (refused) {
      EXPECT_NE(report.find("\n" + r.strict + "\n"), std::string::npos) << r.what << "\n" << report;
    }
  }
}

// The translator reads only regular files: a FIFO (which would wait for a writer for ever), a
// folder or a device given as the inventory, a symbol file, the chunk file or the image is
// refused at once, naming the file. Each read runs in a child process under an alarm, so that
// a read that waits fails the test instead of holding it up.
TEST(TranslateValidation, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
  TempDir dir("translator_fifo");
  ASSERT_FALSE(dir.path.empty());
  const std::string fifo = dir.path + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  using Reader = bool (*)(const std::string& path, std::string* error);
  struct Row {
    const char* what;
    Reader read;
  } rows[] = {
      {"inventory",
       [](const std::string& p, std::string* e) {
         Inventory inv{};
         return inv_parseFile(p, &inv, e);
       }},
      {"symbol file",
       [](const std::string& p, std::string* e) {
         Inventory inv{};
         return inv_parseSymbolFile(p, &inv, e);
       }},
      {"chunk file",
       [](const std::string& p, std::string* e) {
         TrGameData g{};
         return tr_loadGameData(p, &g, e);
       }},
      {"image",
       [](const std::string& p, std::string* e) {
         TrImage img;
         return tr_loadImage(p, &img, e);
       }},
  };
  for (const Row& r : rows) {
    for (const std::string& path : {fifo, dir.folder(), std::string("/dev/zero")}) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(fds[0]);
        alarm(10);
        std::string error;
        const std::string said = r.read(path, &error) ? std::string("read") : error;
        const ssize_t n = write(fds[1], said.data(), said.size());
        _exit(n == (ssize_t)said.size() ? 0 : 1);
      }
      close(fds[1]);
      std::string said;
      char buf[256];
      ssize_t n;
      while ((n = read(fds[0], buf, sizeof buf)) > 0) said.append(buf, (size_t)n);
      close(fds[0]);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status)) << r.what << " " << path << ": the read did not return";
      EXPECT_EQ(said, path + ": not a regular file") << r.what << " " << path;
    }
    // A missing file is still one that cannot be opened.
    std::string error;
    EXPECT_FALSE(r.read(dir.path + "missing", &error)) << r.what;
    EXPECT_EQ(error, dir.path + "missing: cannot open") << r.what;
  }
  // A file that may not be read is said in one wording for every input, with the reason
  // (without the rights that let root read any file).
  ChildResult unreadable = runInChild([&] {
    if (!tc_unprivileged(dir.folder())) return kTcNoUnprivileged;
    const std::string path = dir.path + "private";
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr || fputs("bank 80 33 1 1 1 0 0 0\n", f) < 0 || fclose(f) != 0) return 1;
    if (chmod(path.c_str(), 0) != 0) return 2;
    int failed = 0;
    for (const Row& r : rows) {
      std::string error;
      if (r.read(path, &error) || error != path + ": cannot open or read: Permission denied") {
        printf("%s: %s\n", r.what, error.c_str());
        failed++;
      }
    }
    return failed == 0 ? 0 : 3;
  });
  if (unreadable.code == kTcNoUnprivileged) GTEST_SKIP() << kTcNoUnprivilegedWhy;
  EXPECT_EQ(unreadable.code, 0) << unreadable.out;
}

// The case list (--list) is written in place of a regular file only, in one step: a folder, a
// FIFO or a device there is refused at once and left as it was (a FIFO's open would wait for a
// reader for ever, so the FIFO's write runs in a child under an alarm), and so is a file that
// this process may not write.
TEST(TranslateValidation, CaseListReplacesOnlyARegularFile) {
  TempDir dir("translator_list");
  ASSERT_FALSE(dir.path.empty());
  TrResult r;
  r.cases.emplace(tr_key(0x008000, 1), TrCase{0x008000, 1, 0xea, 1, 0});
  r.cases.emplace(tr_key(0x808123, 0), TrCase{0x808123, 0, 0x60, 1, 0});
  const std::string want = "008000 1\n808123 0\n";
  std::string error;
  const std::string list = dir.path + "list.txt";
  ASSERT_TRUE(tr_writeCaseList(list, r, &error)) << error;
  EXPECT_EQ(tc_readText(list), want);
  {
    FILE* f = fopen(list.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("an older list\n", f);
    fclose(f);
  }
  ASSERT_TRUE(tr_writeCaseList(list, r, &error)) << error;
  EXPECT_EQ(tc_readText(list), want);

  const std::string folder = dir.path + "folder";
  const std::string fifo = dir.path + "fifo";
  dir.mkdir("folder");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {folder, fifo}) {
    ChildResult c = runInChild(
        [&] {
          std::string e;
          const bool wrote = tr_writeCaseList(path, r, &e);
          printf("%s", e.c_str());
          return wrote ? 1 : 0;
        },
        10);
    EXPECT_EQ(c.code, 0) << path << ": " << (c.signal ? "the write did not return" : "written");
    EXPECT_EQ(c.out, path + ": not a regular file");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path << " was removed";
    EXPECT_TRUE(path == folder ? S_ISDIR(st.st_mode) : S_ISFIFO(st.st_mode)) << path;
  }
  // A device is refused before anything is made beside it.
  EXPECT_FALSE(tr_checkCaseListPath("/dev/null", &error));
  EXPECT_EQ(error, "/dev/null: not a regular file");
  EXPECT_TRUE(tr_checkCaseListPath(dir.path + "new.txt", &error));

  // Without the rights that override file permissions, a read-only list cannot be written: it
  // keeps what it held, and nothing else is left in its folder.
  ChildResult c = runInChild([&] {
    if (!tc_unprivileged(dir.folder())) return kTcNoUnprivileged;
    const std::string kept = dir.path + "kept.txt";
    FILE* f = fopen(kept.c_str(), "w");
    if (f == nullptr || fputs("a list\n", f) < 0 || fclose(f) != 0) return 1;
    if (chmod(kept.c_str(), 0444) != 0) return 2;
    std::string e;
    if (tr_writeCaseList(kept, r, &e)) return 3;
    printf("%s", e.c_str());
    struct stat st;
    if (stat(kept.c_str(), &st) != 0 || (st.st_mode & 0777) != 0444) return 4;
    if (tc_readText(kept) != "a list\n") return 5;
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.folder())) {
      (void)entry;
      entries++;
    }
    return entries == 4 ? 0 : 6;  // list.txt, folder, fifo, kept.txt
  });
  if (c.code == kTcNoUnprivileged) GTEST_SKIP() << kTcNoUnprivilegedWhy;
  EXPECT_EQ(c.code, 0) << c.out;
  EXPECT_EQ(c.out, dir.path + "kept.txt: cannot write: Permission denied");
}

// Every addressing mode in its own notation, in the disassembly of a case (the generated
// blocks' comments) and in the form that the shared blocks' declarations name, and every
// mode of the opcode table among them.
TEST(TranslateValidation, DisassemblyWritesEachAddressingModeInItsForm) {
  struct Row {
    uint8_t op;
    uint8_t mode;  // register-width mode of the case
    uint32_t operand;
    const char* text;  // at $00:8000
    const char* form;  // "" for none
  } rows[] = {
      {0xea, 0, 0, "NOP", ""},
      {0x0a, 0, 0, "ASL A", "A"},
      {0xa9, 0, 0x1234, "LDA #$1234", "#imm"},
      {0xa9, 1, 0x12, "LDA #$12", "#imm"},
      {0xa2, 0, 0x1234, "LDX #$1234", "#imm"},
      {0xa2, 2, 0x12, "LDX #$12", "#imm"},
      {0xc2, 0, 0x30, "REP #$30", "#imm8"},
      {0xf4, 0, 0x1234, "PEA $1234", "imm16"},
      {0x80, 0, 0x10, "BRA $8012", "rel"},
      {0xd0, 0, 0xfe, "BNE $8000", "rel"},
      {0x82, 0, 0x0100, "BRL $8103", "rel16"},
      {0xa5, 0, 0x12, "LDA $12", "dp"},
      {0xb5, 0, 0x12, "LDA $12,X", "dp,X"},
      {0xb6, 0, 0x12, "LDX $12,Y", "dp,Y"},
      {0xb2, 0, 0x12, "LDA ($12)", "(dp)"},
      {0xa1, 0, 0x12, "LDA ($12,X)", "(dp,X)"},
      {0xb1, 0, 0x12, "LDA ($12),Y", "(dp),Y"},
      {0xa7, 0, 0x12, "LDA [$12]", "[dp]"},
      {0xb7, 0, 0x12, "LDA [$12],Y", "[dp],Y"},
      {0xa3, 0, 0x12, "LDA $12,S", "sr,S"},
      {0xb3, 0, 0x12, "LDA ($12,S),Y", "(sr,S),Y"},
      {0xad, 0, 0x1234, "LDA $1234", "abs"},
      {0xbd, 0, 0x1234, "LDA $1234,X", "abs,X"},
      {0xb9, 0, 0x1234, "LDA $1234,Y", "abs,Y"},
      {0xaf, 0, 0x7e1234, "LDA $7e1234", "long"},
      {0xbf, 0, 0x7e1234, "LDA $7e1234,X", "long,X"},
      {0x6c, 0, 0x1234, "JMP ($1234)", "(abs)"},
      {0x7c, 0, 0x1234, "JMP ($1234,X)", "(abs,X)"},
      {0xdc, 0, 0x1234, "JML [$1234]", "[abs]"},
      {0x54, 0, 0x7f7e, "MVN $7f,$7e", "src,dst"},  // bytes: destination $7e, source $7f
  };
  std::set<OpMode> covered;
  TrResult all;
  for (const Row& r : rows) {
    TrCase c{};
    c.adr = 0x008000;
    c.mode = r.mode;
    c.op = r.op;
    c.len = (uint8_t)opcodes_length(r.op, (r.mode & 1) != 0, (r.mode & 2) != 0);
    c.operand = r.operand;
    EXPECT_EQ(tr_disasm(c), r.text) << "opcode " << std::hex << (int)r.op;
    covered.insert(opcodes_info(r.op).mode);
    // One case per opcode, apart in the address so that each is its own case.
    c.adr = 0x008000 + 4u * (uint32_t)all.cases.size();
    all.cases.emplace(tr_key(c.adr, c.mode), c);
  }
  for (unsigned op = 0; op < 256; op++) {
    EXPECT_TRUE(covered.count(opcodes_info((uint8_t)op).mode))
        << "no row for the addressing mode of opcode " << std::hex << op;
  }
  // The shared blocks' file names each block's instruction and form in its line's comment.
  TrImage img;
  img.crc = 0;
  const std::string blocks = tr_blockSource(img, all);
  for (const Row& r : rows) {
    char key[32];
    snprintf(key, sizeof key, "rc_block<0x%02x,", r.op);
    const size_t at = blocks.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    const size_t comment = blocks.find("// ", at);
    const std::string line = blocks.substr(comment, blocks.find('\n', at) - comment);
    const std::string want =
        "// " + std::string(opcodes_info(r.op).mnemonic) + (*r.form ? " " : "") + r.form;
    EXPECT_EQ(line, want) << key;
  }
}

TEST(TranslateValidation, GameChunkFile) {
  TrGameData g{};
  std::string error;
  ASSERT_TRUE(
      tr_parseGameData("# c\nbank 80 33-35,62 4 10 7 1 1 1\ntotal 4 10 9\n", "g", &g, &error))
      << error;
  ASSERT_EQ(g.banks.size(), 1u);
  EXPECT_EQ(g.banks[0].slots, (1ull << 33) | (1ull << 34) | (1ull << 35) | (1ull << 62));
  EXPECT_TRUE(tr_slotAllowed(0x80, 34, &g));
  EXPECT_FALSE(tr_slotAllowed(0x80, 36, &g));
  EXPECT_FALSE(tr_slotAllowed(0x81, 34, &g));
  EXPECT_TRUE(tr_slotAllowed(0x81, 34, nullptr));
  EXPECT_TRUE(g.untranscribed.empty());
  ASSERT_TRUE(
      tr_parseGameData("bank 80 33,62 2 5 3 0 0 2\ntotal 2 5 5\nuntranscribed 80:f800-f85b\n", "g",
                       &g, &error))
      << error;
  ASSERT_EQ(g.untranscribed.size(), 1u);
  EXPECT_EQ(g.untranscribed[0].range.bank, 0x80);
  EXPECT_EQ(g.untranscribed[0].range.first, 0xf800);
  EXPECT_EQ(g.untranscribed[0].range.last, 0xf85b);
  EXPECT_EQ(g.untranscribed[0].line, 3);
  // At the bounds: a chunk's 1,024 addresses full in one mode, one case per chunk, the total's
  // addresses those of one mode's cases.
  // A bank's addresses: as many as the cases of its largest mode at least, at most its cases
  // and 1,024 per chunk.
  for (const char* taken : {"bank 04 32 1 1024 1024 0 0 0\ntotal 1 1024 1024\n",
                            "bank bc 62-63 2 2 2 0 0 0\ntotal 2 2 2\n",
                            "bank 80 33 1 3 3 0 0 0\nbank 00 33 1 3 1 1 0 1\ntotal 2 6 4\n",
                            "bank 80 33 1 3 1 1 0 1\nbank 00 33 1 3 1 1 0 1\ntotal 2 6 6\n",
                            "bank 04 32 1 2048 1024 1024 0 0\ntotal 1 2048 1024\n",
                            "bank ff 63 1 1 1 0 0 0\nbank 40 32 1 1 1 0 0 0\ntotal 2 2 2\n"}) {
    EXPECT_TRUE(tr_parseGameData(taken, "g", &g, &error)) << taken << error;
  }
  // Two untranscribed ranges in one slot are one chunk.
  ASSERT_TRUE(tr_parseGameData(
      "bank 80 33 1 2 2 0 0 0\ntotal 1 2 2\nuntranscribed 80:8400-8410\nuntranscribed 80:8500\n",
      "g", &g, &error))
      << error;
  EXPECT_EQ(g.untranscribed.size(), 2u);
  // Each bank's untranscribed chunks count against its own line only.
  ASSERT_TRUE(tr_parseGameData(
      "bank 00 32 1 1 1 0 0 0\nbank 80 33-34 2 2 2 0 0 0\ntotal 3 3 3\nuntranscribed 80:8400\n"
      "untranscribed 80:8800\n",
      "g", &g, &error))
      << error;
  // The game's file with bank bc's cases moved to mode 1 and 43,000 addresses: the per-mode
  // sums fit, but the banks need 43,283 (and have room for 47,980).
  std::string game = tc_readText(std::string(BWK2_SOURCE_DIR) + "/gen/inventory/game_chunks.txt");
  for (auto [from, to] :
       {std::pair<std::string, std::string>{" 478     478       0", " 478       0     478"},
        {"47980  47942", "47980  43000"}}) {
    const size_t at = game.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    game.replace(at, from.size(), to);
  }
  EXPECT_FALSE(tr_parseGameData(game, "g", &g, &error));
  EXPECT_EQ(error,
            "g:20: the total states 43000 addresses, but the banks of the bank lines have 43283 to "
            "47980 (each as many as the cases of its largest mode at least, and at most its cases "
            "and 1024 per chunk)");
  const std::string badBank =
      "g:1: expected bank <bb> <slots> <chunks> <cases> <mode 0> <mode 1> <mode 2> <mode 3>";
  const std::string badRange =
      "g:3: expected untranscribed <bb:aaaa-aaaa>, a range within one chunk slot ($8000-$ffff, 1 "
      "KiB each)";
  const std::string incomplete = "g: needs 'bank' lines and a 'total' line";
  const std::string addresses =
      " (each as many as the cases of its largest mode at least, and at most its cases and 1024 "
      "per chunk)";
  struct Bad {
    const char* text;
    std::string error;
  } bads[] = {
      {"bank 80 31-33 1 1 1 0 0 0\ntotal 1 1 1\n", badBank},
      // A word missing or one too many, on each kind of line.
      {"bank 80 33 1 1 1 0 0\n", badBank},
      {"bank 80 33 1 1 1 0 0 0 0\ntotal 1 1 1\n", badBank},
      {"bank 80 33 1 1 1 0 0 0\ntotal 1 1 1 1\n",
       "g:2: expected total <chunks> <cases> <addresses>"},
      {"bank 80 33 1 1 1 0 0 0\ntotal 1 1\n", "g:2: expected total <chunks> <cases> <addresses>"},
      {"bank 80 33 1 1 1 0 0 0\ntotal 1 1 1\nuntranscribed 80:8400 80:8401\n", badRange},
      // A bank number with a sign, or for a bank that holds no ROM where its slots lie.
      {"bank +4 32 1 1 1 0 0 0\ntotal 1 1 1\n", badBank},
      {"bank -0 32 1 1 1 0 0 0\ntotal 1 1 1\n", badBank},
      {"bank -1 32 1 1 1 0 0 0\ntotal 1 1 1\n", badBank},
      {"bank 7e 32 1 1 1 0 0 0\ntotal 1 1 1\n",
       "g:1: bank 7e lists slot 32, but 7e:8000 is not ROM"},
      {"bank 7f 40-41 1 1 1 0 0 0\ntotal 1 1 1\n",
       "g:1: bank 7f lists slot 40, but 7f:a000 is not ROM"},
      {"bank 7e 63 1 1 1 0 0 0\ntotal 1 1 1\n",
       "g:1: bank 7e lists slot 63, but 7e:fc00 is not ROM"},
      // Figures that do not add up: the cases by mode, the total against the bank lines.
      {"bank 80 33 1 2 1 0 0 0\ntotal 1 2 2\n",
       "g:1: bank 80 states 2 cases, but its cases by mode (1, 0, 0 and 0) add up to 1"},
      {"bank 80 33 1 1 1 0 0 1\ntotal 1 1 1\n",
       "g:1: bank 80 states 1 cases, but its cases by mode (1, 0, 0 and 1) add up to 2"},
      {"# c\nbank 80 33 1 1 1 0 0 0\ntotal 1 2 2\n",
       "g:3: the total states 1 chunks and 2 cases, but the bank lines add up to 1 chunks and 1 "
       "cases"},
      // More chunks than the slot list holds; more addresses than cases, or cases that four
      // modes at each address cannot hold.
      {"bank bc 62-63 3 478 478 0 0 0\ntotal 3 478 478\n",
       "g:1: bank bc states 3 chunks, but its slot list holds 2 slots"},
      // A bank line whose chunks cannot hold its cases, or its cases its chunks: one case per
      // chunk at least, one case of a mode per address at most (1,024 in a chunk).
      {"bank bc 62-63 2 1 1 0 0 0\ntotal 2 1 1\n",
       "g:1: bank bc states 2 chunks, but 1 cases: a chunk holds one case at least"},
      {"bank 04 32 0 17 17 0 0 0\ntotal 0 17 17\n",
       "g:1: bank 04 states 17 cases, but no chunk to hold them"},
      {"bank 04 32 1 2000 2000 0 0 0\ntotal 1 2000 2000\n",
       "g:1: bank 04 states 2000 cases in mode 0, but its 1 chunks have 1024 addresses, each with "
       "one case of a mode at most"},
      {"bank 04 32-33 2 2100 51 0 0 2049\ntotal 2 2100 2049\n",
       "g:1: bank 04 states 2049 cases in mode 3, but its 2 chunks have 2048 addresses, each with "
       "one case of a mode at most"},
      // The chunks it states have the addresses, not the slots it lists.
      {"bank 04 32-33 1 1025 1025 0 0 0\ntotal 1 1025 1025\n",
       "g:1: bank 04 states 1025 cases in mode 0, but its 1 chunks have 1024 addresses, each with "
       "one case of a mode at most"},
      // A slot listed twice, alone or in a range.
      {"bank 80 32,32 1 1 1 0 0 0\ntotal 1 1 1\n", "g:1: bank 80 lists slot 32 twice"},
      {"bank 80 32-34,33 1 1 1 0 0 0\ntotal 1 1 1\n", "g:1: bank 80 lists slot 33 twice"},
      {"bank 80 33,32-34 1 1 1 0 0 0\ntotal 1 1 1\n", "g:1: bank 80 lists slot 33 twice"},
      // A second total line, even one that the bank lines agree with.
      {"bank 80 33 1 2 2 0 0 0\ntotal 1 5 5\ntotal 1 2 2\n",
       "g:3: the total stated twice (first on line 2)"},
      // Fewer addresses in the total than the banks need: the cases of one mode over all banks,
      // or of each bank's largest mode (3 and 2 here) where each mode's sum fits.
      {"bank 80 33 1 3 3 0 0 0\nbank 00 33 1 3 2 1 0 0\ntotal 2 6 4\n",
       "g:3: the total states 4 addresses, but the banks of the bank lines have 5 to 6" +
           addresses},
      {"bank 80 33 1 3 0 3 0 0\nbank 00 33 1 3 1 2 0 0\ntotal 2 6 4\n",
       "g:3: the total states 4 addresses, but the banks of the bank lines have 5 to 6" +
           addresses},
      {"bank 80 33 1 3 3 0 0 0\nbank 00 33 1 3 0 2 0 1\ntotal 2 6 4\n",
       "g:3: the total states 4 addresses, but the banks of the bank lines have 5 to 6" +
           addresses},
      // More than the banks have room for: 2,048 addresses in one chunk.
      {"bank 04 32 1 2048 1024 1024 0 0\nbank 80 33 1 2 1 1 0 0\ntotal 2 2050 2050\n",
       "g:3: the total states 2050 addresses, but the banks of the bank lines have 1025 to 1026" +
           addresses},
      {"bank 80 33 1 15 15 0 0 0\ntotal 1 15 17\n",
       "g:2: the total states 15 cases at 17 addresses, but an address holds 1 to 4 cases"},
      {"bank 80 33 1 9 9 0 0 0\ntotal 1 9 2\n",
       "g:2: the total states 9 cases at 2 addresses, but an address holds 1 to 4 cases"},
      // An untranscribed range given twice or overlapping another, both lines named; more
      // untranscribed chunks in a bank than its line states.
      {"bank 80 33 1 2 2 0 0 0\ntotal 1 2 2\nuntranscribed 80:8400-8410\n\n"
       "untranscribed 80:8400-8410\n",
       "g:5: untranscribed 80:8400-8410 repeats the untranscribed 80:8400-8410 of g:3"},
      {"bank 80 33 1 2 2 0 0 0\ntotal 1 2 2\nuntranscribed 80:8400-8410\n"
       "untranscribed 80:8410-8420\n",
       "g:4: untranscribed 80:8410-8420 overlaps the untranscribed 80:8400-8410 of g:3"},
      {"bank 80 33-34 1 2 2 0 0 0\ntotal 1 2 2\nuntranscribed 80:8400\nuntranscribed 80:8800\n",
       "g:1: bank 80 states 1 chunks, but the untranscribed lines (the last on line 4) take 2 "
       "chunks of it"},
      // Untranscribed chunks outnumbering their bank's cases: the bank line holds fewer cases
      // than chunks.
      {"bank 80 33-34 2 1 1 0 0 0\ntotal 2 1 1\nuntranscribed 80:8400\nuntranscribed 80:8800\n",
       "g:1: bank 80 states 2 chunks, but 1 cases: a chunk holds one case at least"},
      // Ranges that overlap from the same first or up to the same last address.
      {"bank 80 33 1 2 2 0 0 0\ntotal 1 2 2\nuntranscribed 80:8400-8410\n"
       "untranscribed 80:8400-8420\n",
       "g:4: untranscribed 80:8400-8420 overlaps the untranscribed 80:8400-8410 of g:3"},
      {"bank 80 33 1 2 2 0 0 0\ntotal 1 2 2\nuntranscribed 80:8400-8410\n"
       "untranscribed 80:8408-8410\n",
       "g:4: untranscribed 80:8408-8410 overlaps the untranscribed 80:8400-8410 of g:3"},
      {"bank 80 33 1 1 1 0 0 0\nbank 00 33 1 1 0 1 0 0\ntotal 1 2 2\n",
       "g:3: the total states 1 chunks and 2 cases, but the bank lines add up to 2 chunks and 2 "
       "cases"},
      // An untranscribed chunk: one slot of a bank line.
      {"bank 80 33 1 1 1 0 0 0\ntotal 1 1 1\nuntranscribed 80:83ff-8400\n", badRange},
      {"bank 80 33 1 1 1 0 0 0\ntotal 1 1 1\nuntranscribed 80:7000-7001\n", badRange},
      {"bank 80 33 1 1 1 0 0 0\ntotal 1 1 1\nuntranscribed 80:8410-8400\n", badRange},
      {"bank 80 33 1 1 1 0 0 0\ntotal 1 1 1\nuntranscribed 80:8000-8001\n",
       "g:3: untranscribed 80:8000-8001 lies in no chunk slot of a bank line"},
      {"untranscribed 81:8400\nbank 80 33 1 1 1 0 0 0\ntotal 1 1 1\n",
       "g:1: untranscribed 81:8400-8400 lies in no chunk slot of a bank line"},
      {"bank 8 33 1 1 1 0 0 0\ntotal 1 1 1\n", badBank},
      {"bank 80 33, 1 1 1 0 0 0\n", badBank},
      {"bank 80 33 1 1 1 0 0 0\n", incomplete},
      {"total 1 1 1\n", incomplete},
      {"banks\n", "g:1: expected a 'bank', 'total' or 'untranscribed' line"},
      {"# two\n\nbank 80 33 1 1 1 0 0 0\nbank 80 34 1 1 1 0 0 0\ntotal 1 1 1\n",
       "g:4: bank 80 stated twice (first on line 3)"},
      {"total 1 1 \x01\n", "g:1: unexpected character (not printable ASCII)"},
  };
  for (const Bad& bad : bads) {
    EXPECT_FALSE(tr_parseGameData(bad.text, "g", &g, &error)) << bad.text;
    EXPECT_EQ(error, bad.error) << bad.text;
  }
}

}  // namespace
