// The translator's inventory parser, decoding, closure and validation: broken inventories
// and images are refused with an error that names the first problem; sound ones give the
// cases the closure rule asks for; the generated text has the scheme's names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory.h"
#include "translate.h"

namespace {

// A 4 MiB LoROM image of zeros with code placed at 24-bit addresses ($8000 and up).
struct Img {
  // Starts at the full image size, so a test without a header passes the size check of
  // tr_imageFromBytes whatever code it places.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(tr_imageSize, 0);
  // Returns the object itself so that placements chain. On a temporary, as in Img().at(...), the
  // result has to be copied within the same statement, since the reference dies with it.
  Img& at(uint32_t adr, std::vector<uint8_t> code) {
    for (size_t i = 0; i < code.size(); i++) {
      // The offset is added in the low 16 bits only: code that runs past $ffff goes on at $0000 of
      // the same bank, without a carry into the bank byte.
      uint32_t a = (adr & 0xff0000) | ((adr + i) & 0xffff);
      // LoROM mapping: the low seven bank bits pick a 32 KiB piece, the low 15 address bits the
      // byte in it. $40:8000 lands at offset 0x200000 and $80:a000 at 0x2000, the same byte as
      // $00:a000. The largest result is 0x3fffff, so the index stays inside 4 MiB.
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
  // The prefix tells a refusal of the text from one of the build, which comes back bare; the "bad
  // mode" and "bad address" rows check for it.
  if (!inv_parseText(text, "test.inv", &inv, &error)) return "parse: " + error;
  TrResult local;
  // Gives tr_build somewhere to write when the caller only wants the error.
  if (result == nullptr) result = &local;
  if (!tr_build(image(img), inv, opt, result, &error)) return error;
  return "";
}

// $00:8000: LDA #$1234 (mode 0: 3 bytes), NOP, RTS.
Img basic() { return Img().at(0x008000, {0xa9, 0x34, 0x12, 0xea, 0x60}); }

TEST(TranslatorValidation, BrokenInventoriesAreRefusedWithTheirFirstProblem) {
  // Loaded once by the lambda. The options below keep a pointer to it, so it must outlive every
  // row that uses them.
  static TrGameData gameData = [] {
    TrGameData d{};
    std::string error;
    EXPECT_TRUE(tr_loadGameData(std::string(BWK2_SOURCE_DIR) + "/gen/inventory/game_chunks.txt",
                                &d, &error))
        << error;
    return d;
  }();
  TrOptions game{};
  game.game = &gameData;
  // Names bank $00 alone, so that the JSL to $01:8000 in a row below leads out of the banks given.
  TrOptions bank00{};
  bank00.banksGiven = true;
  bank00.banks = {0x00};
  // Several rows rest on how basic() decodes in mode 0: LDA at 8000-8002, NOP at 8003, RTS at
  // 8004. An end of 8001 thus falls inside the LDA, and 8000-8004 holds 3 instructions, not 4.
  // Slot numbers are the address divided by 0x400: $a000 gives 40.
  struct Row {
    const char* what;
    Img img;
    std::string inv;
    TrOptions opt;
    std::string error;  // a part of the message
  } rows[] = {
      {"end inside the last instruction", basic(), "00:8000-8001 0\n", {},
       "test.inv:1: run 00:8000-8001 mode 0: the last instruction kept (LDA) starts at 00:8000"},
      {"stated count", basic(), "00:8000-8004 0 r 4\n", {},
       "test.inv:1: run 00:8000-8004 mode 0: states 4 instructions, decodes as 3"},
      {"first problem wins", basic(), "00:8000-8004 0 r 3\n00:8000-8001 0\n00:7000 0\n", {},
       "test.inv:2:"},
      {"work RAM", basic(), "7e:8000 0\n", {}, "7e:8000 is not ROM"},
      {"below the chunk slots", basic(), "00:7fff 0\n", {}, "outside the chunk slots"},
      {"not a slot of the game", Img().at(0x80a000, {0x60}), "80:a000 0\n", game,
       "80:a000 lies in slot 40 of bank $80, which is not a chunk slot of the game"},
      {"a bank the game has no chunks in", Img().at(0x818000, {0x60}), "81:8000 0\n", game,
       "not a chunk slot of the game"},
      {"operand wraps into RAM", Img().at(0x00fffe, {0xad, 0x34}), "00:fffe 0\n", {},
       "wrap past 00:ffff into 00:0000, which is not ROM"},
      {"closure leaves the chunk slots", Img().at(0x408000, {0x4c, 0x34, 0x12}), "40:8000 0\n", {},
       "case 40:1234 mode 0, the jump target of 40:8000 mode 0 (JMP $1234): 40:1234 lies below $8000"},
      {"closure into a bank without output file", Img().at(0x008000, {0x22, 0x00, 0x80, 0x01}),
       "00:8000 0\n", bank00, "01:8000 lies in bank $01, which has no run in the inventory"},
      {"complete but not closed", Img().at(0x008000, {0x20, 0x00, 0x90, 0x60}).at(0x009000, {0x60}),
       "complete\n00:8000-8003 0\n", {},
       "marked complete but is not closed: 00:9000 mode 0, the call target of 00:8000 mode 0"},
      {"complete: nothing after PLP", Img().at(0x008000, {0x28, 0x60}), "complete\n00:8000 0\n", {},
       "nothing is translated at 00:8001, after the PLP at 00:8000 mode 0"},
      {"game totals", Img().at(0x008000, {0x60}), "complete\n00:8000 0\n", game,
       "totals: bank $00 has 1 chunks; the game's translation has 5"},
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
    // An inventory accepted by mistake gives an empty string, in which no message is found, so
    // that fails here as well.
    EXPECT_NE(got.find(r.error), std::string::npos) << r.what << "\n  got: " << got;
  }
}

TEST(TranslatorValidation, RunEndsMayBeTheLastStartOrTheLastByte) {
  // In mode 0 the ends 8003 and 8004 are the starts of the NOP and the RTS, which gives the counts
  // 2 and 3. The last text has no end and covers one address. In mode 1 further down, 8003 is
  // instead the last byte of the ORA that starts at 8002.
  for (const char* inv : {"00:8000-8003 0 r 2\n", "00:8000-8004 0 r 3\n", "00:8004 0\n"}) {
    EXPECT_EQ(build(basic(), inv), "") << inv;
  }
  // The same bytes in mode 1: LDA #$34 is two bytes, then $12 $EA is ORA ($EA).
  EXPECT_EQ(build(basic(), "00:8000-8003 1 r 2\n"), "");
}

TEST(TranslatorValidation, ClosureAddsEveryStaticSuccessor) {
  // BEQ to the JSR, three NOPs, JSR $9000, REP #$10 (mode 2 -> 0), JML into work RAM (not
  // translated); at $9000 a BRA to itself.
  Img img = Img()
                .at(0x008000, {0xf0, 0x03, 0xea, 0xea, 0xea})  // BEQ $8005, NOP x3
                .at(0x008005, {0x20, 0x00, 0x90})             // JSR $9000
                .at(0x008008, {0xc2, 0x10})                   // REP #$10
                .at(0x00800a, {0x5c, 0x00, 0x00, 0x7e})       // JML $7E0000
                .at(0x009000, {0x80, 0xfe});                  // BRA $9000
  TrResult r;
  // Asserted, as the case list below is made from the result.
  ASSERT_EQ(build(img, "00:8000 2\n", {}, &r), "");
  std::string list = tr_caseList(r);
  // Both ways of the BEQ are listed: 8002 after it and 8005 (8002 + 3). The JSR adds its target
  // 9000 and its return address 8008, both in mode 2. The REP turns the mode to 0 only for what
  // follows, hence 800a in mode 0. The BRA at 9000 leads to itself and adds nothing.
  EXPECT_EQ(list,
            "008000 2\n008002 2\n008003 2\n008004 2\n008005 2\n008008 2\n00800a 0\n009000 2\n");
  // Marked complete, the inventory must already hold all of them.
  EXPECT_NE(build(img, "complete\n00:8000 2\n").find("not closed"), std::string::npos);
  // The JML after the REP is reached in mode 0, so it needs a run apart from the mode 2 run that
  // ends at 8008.
  EXPECT_EQ(build(img, "complete\n00:8000-8008 2\n00:800a 0\n00:9000 2\n"), "");
}

TEST(TranslatorValidation, Images) {
  TrImage img;
  std::string error;
  // One byte short, one byte over and empty are all refused; the size has to match exactly, with
  // or without the header.
  EXPECT_FALSE(tr_imageFromBytes(std::vector<uint8_t>(tr_imageSize - 1), &img, &error));
  EXPECT_NE(error.find("image is 4194303 bytes; expected 4194304"), std::string::npos) << error;
  EXPECT_FALSE(tr_imageFromBytes(std::vector<uint8_t>(tr_imageSize + 1), &img, &error));
  EXPECT_FALSE(tr_imageFromBytes({}, &img, &error));

  // A copier header is dropped; the CRC is that of the 4 MiB that remain.
  std::vector<uint8_t> headed(tr_imageSize + tr_copierHeader, 0xff);
  // The header keeps its 0xff while each later byte holds the low byte of its own index, so the
  // first byte kept shows where the cut was made.
  for (size_t i = tr_copierHeader; i < headed.size(); i++) headed[i] = (uint8_t)i;
  ASSERT_TRUE(tr_imageFromBytes(headed, &img, &error));
  EXPECT_EQ(img.rom.size(), tr_imageSize);
  EXPECT_EQ(img.rom[0], (uint8_t)tr_copierHeader);
  EXPECT_EQ(img.crc, tr_crc32(headed.data() + tr_copierHeader, tr_imageSize));

  const char* check = "123456789";
  // 0xcbf43926 is the well-known check value of CRC-32 for these nine digits; the length leaves
  // out the terminating zero.
  EXPECT_EQ(tr_crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xcbf43926u);

  EXPECT_FALSE(tr_loadImage("/nonexistent/rom.vxc", &img, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

TEST(TranslatorValidation, SymbolLines) {
  Inventory inv{};
  std::string error;
  EXPECT_TRUE(inv_parseSymbolText("ram_a 0020\nram_b 7f:0000 16  # comment\n", "s", &inv, &error))
      << error;
  // Asserted because the lines below index the second symbol.
  ASSERT_EQ(inv.symbols.size(), 2u);
  EXPECT_EQ(inv.symbols[1].adr, 0x7f0000u);
  EXPECT_TRUE(inv.symbols[1].isLong);
  EXPECT_EQ(inv.symbols[1].size, 16u);
  // In turn: an address of two digits, a size of zero, a name that starts with a digit, a word too
  // many, no address, and a bank that is not hexadecimal.
  for (const char* bad : {"ram 20\n", "ram 0020 0\n", "1ram 0020\n", "ram 0020 2 3\n", "ram\n",
                          "ram 7g:0000\n"}) {
    Inventory other{};
    EXPECT_FALSE(inv_parseSymbolText(bad, "s", &other, &error)) << bad;
    // rfind from position 0 can match only at the start, so the message must begin with the source
    // name and line.
    EXPECT_EQ(error.rfind("s:1: ", 0), 0u) << error;
  }
}

TEST(TranslatorValidation, GeneratedTextFollowsTheScheme) {
  Inventory inv{};
  std::string error;
  ASSERT_TRUE(inv_parseText("00:8000-8004 0 start_here 3\n", "t", &inv, &error));
  ASSERT_TRUE(inv_parseSymbolText("ram_x 1234 4\n", "s", &inv, &error));
  // The operand $1236 lies two bytes into the four-byte symbol at $1234, which is why the text
  // below reads ram_x+2.
  Img img = Img().at(0x008000, {0xad, 0x36, 0x12, 0xea, 0x60});  // LDA $1236, NOP, RTS
  TrImage ti = image(img);
  TrResult r;
  ASSERT_TRUE(tr_build(ti, inv, {}, &r, &error)) << error;
  std::string bank = tr_bankSource(ti, inv, r, 0x00);
  // The chunk name ends in the slot, $8000 / 0x400 = 0x20, and a label joins the address and the
  // mode: L_8004_0 is the RTS in mode 0.
  for (const char* want : {"bool rc_chunk_0020(Cpu* cpu)", "// start_here", "L_8000_0:",
                           "LDA $1236  ; ram_x+2", "L_8004_0:", "case 0x08003: goto L_8003_0;",
                           "#include \"rc_helpers.h\""}) {
    EXPECT_NE(bank.find(want), std::string::npos) << want;
  }
  std::string table = tr_tableSource(ti, r);
  // Slots of 0x400 bytes make 64 to a bank, and the instruction count is that of the three placed
  // above.
  for (const char* want : {"bool rc_chunk_0020(Cpu* cpu);", "static const RcChunkFn rc_bank_00[64]",
                           "const RcChunkFn* const rc_banks[256]", "const int rc_insn_count = 3;"}) {
    EXPECT_NE(table.find(want), std::string::npos) << want;
  }
  char crc[48];
  // The text takes 40 characters and its terminator, within the 48 of the buffer.
  snprintf(crc, sizeof crc, "const uint32_t rc_rom_crc = 0x%08xu;", ti.crc);
  EXPECT_NE(table.find(crc), std::string::npos);
}

TEST(TranslatorValidation, DryRunNeedsNoImage) {
  Inventory inv{};
  std::string error;
  ASSERT_TRUE(inv_parseText("00:8000-8010 0\n00:8008-8020 0\n00:8000 1\n7e:8000 0\n", "d", &inv,
                            &error));
  // Starts true, so the check below shows that the dry run itself cleared it.
  bool ok = true;
  std::string report = tr_dryRun(nullptr, inv, {}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(report.find("4 runs in 2 banks"), std::string::npos) << report;
  EXPECT_NE(report.find("d:1: run 00:8000-8010 mode 0: overlaps d:2:"), std::string::npos) << report;
  // A run given by one address is reported with that address as both start and end.
  EXPECT_NE(report.find("d:4: run 7e:8000-8000 mode 0: outside the chunk slots"), std::string::npos)
      << report;
}

}  // namespace
