// Cycle-exact checks of every opcode: the bus cycles after the opcode fetch, the place of
// the interrupt poll, the instruction length against the opcode table, and results.
//
// Unless a row says otherwise the CPU starts in native mode with 16-bit registers and
// K=12 PC=8000 B=34 D=0000 S=01F0 X=0010 Y=0020 A=1234; the instruction bytes lie at
// K:PC. Cycle lists leave out the opcode fetch, which the runner checks itself.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cpu.h"
#include "cpu_testbus.h"
#include "opcodes.h"

namespace {

// One instruction as text. checkRow derives everything from these strings: the starting state, the
// bytes to place, the bus cycles to expect and the state to compare.
struct Row {
  std::string name;
  // Lists what differs from the default state: registers such as "P=20", memory such as
  // "@000040=00,90" for consecutive bytes, and "E" for emulation mode.
  std::string setup;
  // Hex bytes separated by single spaces. The first two characters must be the opcode, because
  // TablesCoverAllOpcodes cuts them out by position.
  std::string code;    // instruction bytes, opcode first
  // In this list "P" marks the interrupt poll and is no bus cycle, "I" is an idle cycle, and R or
  // W with an address may carry "=value" to check the byte as well.
  std::string cycles;  // expected cycles after the fetch; empty: not checked
  std::string after;   // expected state afterwards
};

// Holds copies, so the result outlives the CPU and the local bus of the run that made it.
struct RunResult {
  std::vector<BusEvent> log;
  bool intWanted;
};

// Runs the row's instruction once; with raiseAt >= 0 an NMI request is raised during that
// bus cycle.
static RunResult runOnce(const Row& row, int raiseAt, Cpu** keep = nullptr,
                         TestBus* keepBus = nullptr) {
  // The CPU is built on this bus. A caller that keeps the CPU must therefore pass its own bus too,
  // otherwise the CPU would outlive the bus it was made with.
  TestBus localBus;
  TestBus* bus = keepBus ? keepBus : &localBus;
  Cpu* cpu = testbus_cpu(bus);
  CpuState st = cputest_parseState(row.setup);
  // Setup goes in first and the instruction bytes are written afterwards, so where a setup address
  // overlaps the instruction, the instruction wins.
  cputest_apply(st, cpu, bus);
  std::vector<std::string> bytes = cputest_split(row.code, ' ');
  // The mask wraps the address inside the program bank. With PC=FFFE the bytes A9 34 12 land at
  // $12FFFE, $12FFFF and $120000.
  for (size_t n = 0; n < bytes.size(); n++)
    bus->mem[(static_cast<uint32_t>(st.k) << 16) | ((st.pc + n) & 0xffff)] =
        static_cast<uint8_t>(cputest_hex(bytes[n]));
  // Cycle 0 is the opcode fetch, so raiseAt = -1 matches no cycle and the instruction runs without
  // a request. The CPU is reached through the bus, which the callback is attached to.
  bus->onCycle = [bus, raiseAt](int cycle) {
    if (cycle == raiseAt) bus->cpu->nmiWanted = true;
  };
  cpu_runOpcode(cpu);
  // The log is copied and the flag read before the CPU may be freed below.
  RunResult res{bus->log, cpu->intWanted};
  // Ownership passes to the caller when keep is given, as in checkRow; the repeated runs that look
  // for the poll leave it null and have the CPU freed here.
  if (keep) *keep = cpu;
  else cpu_free(cpu);
  return res;
}

// Runs the row once undisturbed to compare cycles, final state and table length, then once more
// per bus cycle with an NMI raised in that cycle to find where the poll lies. A row of n cycles
// thus costs n + 1 runs.
static void checkRow(const Row& row) {
  SCOPED_TRACE(row.name + " [" + row.setup + "] " + row.code);
  // Parsed again here because the starting PC, bank and width flags are needed after the
  // instruction may have changed them in the CPU.
  CpuState st = cputest_parseState(row.setup);
  uint8_t opcode = static_cast<uint8_t>(cputest_hex(cputest_split(row.code, ' ')[0]));
  TestBus bus;
  Cpu* cpu = nullptr;
  RunResult res = runOnce(row, -1, &cpu, &bus);

  // Must stop the test, since the next lines take the first entry and step past it.
  ASSERT_FALSE(res.log.empty());
  // The first cycle has to be a read of the opcode itself at K:PC; rows leave it out.
  EXPECT_EQ(res.log[0], (BusEvent{'R', (static_cast<uint32_t>(st.k) << 16) | st.pc, opcode}));
  // Drops the fetch, so position 0 here is cycle 1 of the full log. The poll check below has to
  // allow for that shift.
  std::vector<BusEvent> rest(res.log.begin() + 1, res.log.end());
  Expected ex = cputest_parseCycles(row.cycles);
  // Rows without a cycle list, such as those in kResultRows, are checked for length and final
  // state alone.
  if (!row.cycles.empty()) {
    EXPECT_TRUE(cputest_matches(ex, rest))
        << "expected " << row.cycles << "\n     got " << testbus_format(rest);
  }
  cputest_checkAfter(row.after, cpu, bus);
  // No request was raised in this run, so a wanted interrupt would have to come from the
  // instruction itself.
  EXPECT_FALSE(res.intWanted);

  // The instruction length of the opcode table, where control falls through.
  const OpcodeInfo& info = opcodes_info(opcode);
  // Widths from before the instruction decide its length. REP and SEP change them while running,
  // so the CPU's flags afterwards would be the wrong source.
  bool mf = st.p & 0x20, xf = st.p & 0x10;
  // The cast wraps the address within the bank: a three-byte instruction at $FFFE gives $10001,
  // which becomes $0001, as the row for LDA # across the bank edge expects.
  uint16_t next = static_cast<uint16_t>(st.pc + opcodes_length(opcode, mf, xf));
  // Jumps, calls and returns set PC themselves, so comparing it with the next address makes sense
  // just for kinds that fall through.
  if (info.succ == OpSucc::Next || info.succ == OpSucc::Width) {
    EXPECT_EQ(cpu->pc, next) << "length of " << info.mnemonic;
  }
  // A block move runs one byte per execution. PC stays on the instruction while bytes remain and
  // moves past it after the last, so both values are valid here.
  if (info.succ == OpSucc::BlockMove) {
    EXPECT_TRUE(cpu->pc == next || cpu->pc == st.pc);
  }
  // A taken branch has two cycles after the fetch, the operand read and an idle; one that falls
  // through has just the read.
  if (info.succ == OpSucc::Branch && cpu->pc != next) {
    EXPECT_EQ(rest.size(), 2u) << "a branch that does not fall through is taken";
  }
  // Freed before the early return below; the following runs create their own CPUs.
  cpu_free(cpu);

  // The poll: a request raised in any cycle up to the poll is seen by this instruction,
  // one raised in a later cycle is not.
  if (row.cycles.empty()) return;
  // The log length sets the range, so the request is tried in each cycle of the instruction, from
  // the opcode fetch to the last one.
  for (int j = 0; j < static_cast<int>(res.log.size()); j++) {
    bool seen = runOnce(row, j).intWanted;
    // pollAfter counts the listed cycles before the "P", and the added 1 stands for the fetch. For
    // "R128001 P I" it is 1, so requests in cycles 0 and 1 are seen and one in cycle 2 is not. It
    // is negative when the row has no "P", as for WAI and STP, and then no request may be seen.
    bool expectSeen = ex.pollAfter >= 0 && j < ex.pollAfter + 1;
    EXPECT_EQ(seen, expectSeen) << "NMI raised in cycle " << j << " (poll expected after cycle "
                                << ex.pollAfter << " of the listed ones)";
  }
}

// ---- Groups A and B: memory operations, composed from addressing and operation parts ----

enum class Kind { Read, Write, Rmw };

// What an instruction does with its address, independent of how the address is formed. Joined with
// a ModeRow it gives the complete cycle list, so each combination need not be written out.
struct OpKind {
  const char* mnemonic;
  Kind kind;
  // LDX, LDY, CPX, CPY, STX and STY follow the index width, so a row with "P=10" makes them 8-bit
  // while the accumulator operations stay 16-bit.
  bool indexWidth;  // width from xf rather than mf
  char reg;         // written register for stores: 'A', 'X', 'Y', or '0' for STZ
};

// Matched by mnemonic, so one entry serves every addressing mode of an instruction. The register
// column matters for stores alone; reads and read-modify-writes leave it 0.
static const OpKind kOpKinds[] = {
    {"ORA", Kind::Read, false, 0},    {"AND", Kind::Read, false, 0},
    {"EOR", Kind::Read, false, 0},    {"ADC", Kind::Read, false, 0},
    {"LDA", Kind::Read, false, 0},    {"CMP", Kind::Read, false, 0},
    {"SBC", Kind::Read, false, 0},    {"BIT", Kind::Read, false, 0},
    {"LDX", Kind::Read, true, 0},     {"LDY", Kind::Read, true, 0},
    {"CPX", Kind::Read, true, 0},     {"CPY", Kind::Read, true, 0},
    {"STA", Kind::Write, false, 'A'}, {"STZ", Kind::Write, false, '0'},
    {"STX", Kind::Write, true, 'X'},  {"STY", Kind::Write, true, 'Y'},
    {"ASL", Kind::Rmw, false, 0},     {"ROL", Kind::Rmw, false, 0},
    {"LSR", Kind::Rmw, false, 0},     {"ROR", Kind::Rmw, false, 0},
    {"INC", Kind::Rmw, false, 0},     {"DEC", Kind::Rmw, false, 0},
    {"TSB", Kind::Rmw, false, 0},     {"TRB", Kind::Rmw, false, 0},
};

// Returns the entry for a memory instruction, or null for an opcode that needs a row of its own.
// The pointer refers to the static table, so nothing has to be freed.
static const OpKind* opKindOf(uint8_t opcode) {
  const OpcodeInfo& info = opcodes_info(opcode);
  // The accumulator forms share their mnemonic with the memory forms: $0A is ASL as well. They
  // have no operand in memory, so they must be turned away before the search by name.
  if (info.mode == OpMode::Acc || info.mode == OpMode::Imp) return nullptr;
  for (const OpKind& k : kOpKinds)
    if (strcmp(k.mnemonic, info.mnemonic) == 0) return &k;
  return nullptr;  // PEI, JMP, JSR, JML, JSL: their own sequences
}

// One way of forming an address, with the cycles it takes and where the data then lies. Each row
// is used for every memory opcode of its mode, so it must hold for both data widths or set P to
// choose one.
struct ModeRow {
  OpMode mode;
  const char* setup;
  // Without the opcode, which the test puts in front. It may hold two bytes, as for a 16-bit
  // immediate.
  const char* operand;    // operand bytes after the opcode
  // Ends where the data access begins; opCycles adds that part, including the poll.
  const char* addrRead;   // cycles of the addressing part for reads
  const char* addrWrite;  // for stores and read-modify-write; null: as for reads
  // Addresses of the two data bytes. They are listed separately because the step between them can
  // wrap; an 8-bit operation uses low alone, and the 8-bit immediates put 0 in high.
  uint32_t low, high;
};

// Direct-page rows take an extra idle when the low byte of D is nonzero, as with D=0102, and their
// data wraps in bank 0: $FFFF is followed by $0000. Data reached through the data bank or a long
// address runs on into the next bank instead, $34FFFF to $350000. For Idy, Abx and Aby, reads skip
// the index cycle when the index is 8-bit and no page is crossed: $9000 + $20 skips it, $90F0 +
// $20 does not. Writes always spend it, hence the second cycle list.
static const ModeRow kModeRows[] = {
    {OpMode::Dp, "P=00", "40", "R128001", nullptr, 0x000040, 0x000041},
    {OpMode::Dp, "P=30 D=0102", "40", "R128001 I", nullptr, 0x000142, 0x000143},
    {OpMode::Dp, "P=20 D=0100", "40", "R128001", nullptr, 0x000140, 0x000141},
    {OpMode::Dp, "P=10 D=FFF0", "0F", "R128001 I", nullptr, 0x00FFFF, 0x000000},
    {OpMode::Dp, "E D=0180", "90", "R128001 I", nullptr, 0x000210, 0x000211},

    {OpMode::Dpx, "P=00", "40", "R128001 I", nullptr, 0x000050, 0x000051},
    {OpMode::Dpx, "P=30 D=0102", "40", "R128001 I I", nullptr, 0x000152, 0x000153},
    {OpMode::Dpx, "P=10 D=FFF0 X=001F", "01", "R128001 I I", nullptr, 0x000010, 0x000011},
    {OpMode::Dpx, "E X=00F0", "20", "R128001 I", nullptr, 0x000110, 0x000111},

    {OpMode::Dpy, "P=00", "40", "R128001 I", nullptr, 0x000060, 0x000061},
    {OpMode::Dpy, "P=30 D=0102", "40", "R128001 I I", nullptr, 0x000162, 0x000163},
    {OpMode::Dpy, "P=10 D=FFF0 Y=00FF", "20", "R128001 I I", nullptr, 0x00010F, 0x000110},

    {OpMode::Idp, "P=00 @000040=00,90", "40", "R128001 R000040=00 R000041=90", nullptr, 0x349000,
     0x349001},
    {OpMode::Idp, "P=30 D=0102 @000142=FF,FF", "40", "R128001 I R000142=FF R000143=FF", nullptr,
     0x34FFFF, 0x350000},
    {OpMode::Idp, "P=00 D=FF00 @00FFFF=34 @000000=12", "FF", "R128001 R00FFFF=34 R000000=12",
     nullptr, 0x341234, 0x341235},

    {OpMode::Idx, "P=00 @000050=00,90", "40", "R128001 I R000050=00 R000051=90", nullptr, 0x349000,
     0x349001},
    {OpMode::Idx, "P=30 D=0102 @000152=00,90", "40", "R128001 I I R000152 R000153", nullptr,
     0x349000, 0x349001},
    {OpMode::Idx, "P=10 D=FFF0 X=00FF @0000FE=00,90", "0F", "R128001 I I R0000FE R0000FF", nullptr,
     0x349000, 0x349001},

    {OpMode::Idy, "P=00 @000040=00,90", "40", "R128001 R000040 R000041 I", nullptr, 0x349020,
     0x349021},
    {OpMode::Idy, "P=20 @000040=00,90", "40", "R128001 R000040 R000041 I", nullptr, 0x349020,
     0x349021},
    {OpMode::Idy, "P=30 @000040=00,90", "40", "R128001 R000040 R000041",
     "R128001 R000040 R000041 I", 0x349020, 0x349021},
    {OpMode::Idy, "P=10 @000040=F0,90", "40", "R128001 R000040 R000041 I", nullptr, 0x349110,
     0x349111},
    {OpMode::Idy, "P=30 D=0102 @000142=00,90", "40", "R128001 I R000142 R000143",
     "R128001 I R000142 R000143 I", 0x349020, 0x349021},
    {OpMode::Idy, "P=00 Y=F000 @000040=00,90", "40", "R128001 R000040 R000041 I", nullptr, 0x358000,
     0x358001},
    {OpMode::Idy, "E B=FF @000040=F0,FF", "40", "R128001 R000040 R000041 I", nullptr, 0x000010,
     0x000011},

    {OpMode::Idl, "P=00 @000040=00,90,56", "40", "R128001 R000040 R000041 R000042", nullptr,
     0x569000, 0x569001},
    {OpMode::Idl, "P=30 D=0102 @000142=FF,FF,7F", "40", "R128001 I R000142 R000143 R000144",
     nullptr, 0x7FFFFF, 0x800000},
    {OpMode::Idl, "P=00 D=FF00 @00FFFF=00 @000000=90,56", "FF", "R128001 R00FFFF R000000 R000001",
     nullptr, 0x569000, 0x569001},

    {OpMode::Ily, "P=00 @000040=00,90,56", "40", "R128001 R000040 R000041 R000042", nullptr,
     0x569020, 0x569021},
    {OpMode::Ily, "P=30 D=0102 @000142=F0,FF,FF", "40", "R128001 I R000142 R000143 R000144",
     nullptr, 0x000010, 0x000011},

    {OpMode::Sr, "P=00", "03", "R128001 I", nullptr, 0x0001F3, 0x0001F4},
    {OpMode::Sr, "P=30 S=FFFF", "01", "R128001 I", nullptr, 0x000000, 0x000001},
    {OpMode::Sr, "E D=0102", "20", "R128001 I", nullptr, 0x000210, 0x000211},

    {OpMode::Isy, "P=00 @0001F3=00,90", "03", "R128001 I R0001F3 R0001F4 I", nullptr, 0x349020,
     0x349021},
    {OpMode::Isy, "P=30 @0001F3=00,90", "03", "R128001 I R0001F3 R0001F4 I", nullptr, 0x349020,
     0x349021},

    {OpMode::Abs, "P=00", "78 56", "R128001 R128002", nullptr, 0x345678, 0x345679},
    {OpMode::Abs, "P=30", "FF FF", "R128001 R128002", nullptr, 0x34FFFF, 0x350000},

    {OpMode::Abx, "P=00", "00 90", "R128001 R128002 I", nullptr, 0x349010, 0x349011},
    {OpMode::Abx, "P=20", "00 90", "R128001 R128002 I", nullptr, 0x349010, 0x349011},
    {OpMode::Abx, "P=30", "00 90", "R128001 R128002", "R128001 R128002 I", 0x349010, 0x349011},
    {OpMode::Abx, "P=30", "F0 12", "R128001 R128002 I", nullptr, 0x341300, 0x341301},
    {OpMode::Abx, "P=10 X=000F", "F0 12", "R128001 R128002", "R128001 R128002 I", 0x3412FF,
     0x341300},
    {OpMode::Abx, "P=00 X=F000", "00 90", "R128001 R128002 I", nullptr, 0x358000, 0x358001},
    {OpMode::Abx, "P=30 X=0001", "FF FF", "R128001 R128002 I", nullptr, 0x350000, 0x350001},
    {OpMode::Abx, "E B=FF X=0001", "FF FF", "R128001 R128002 I", nullptr, 0x000000, 0x000001},

    {OpMode::Aby, "P=00", "00 90", "R128001 R128002 I", nullptr, 0x349020, 0x349021},
    {OpMode::Aby, "P=30", "00 90", "R128001 R128002", "R128001 R128002 I", 0x349020, 0x349021},
    {OpMode::Aby, "P=10", "F0 90", "R128001 R128002 I", nullptr, 0x349110, 0x349111},

    {OpMode::Abl, "P=00", "56 34 7E", "R128001 R128002 R128003", nullptr, 0x7E3456, 0x7E3457},
    {OpMode::Abl, "P=30", "FF FF FF", "R128001 R128002 R128003", nullptr, 0xFFFFFF, 0x000000},

    {OpMode::Alx, "P=00", "F8 FF 7E", "R128001 R128002 R128003", nullptr, 0x7F0008, 0x7F0009},
    {OpMode::Alx, "P=30", "F0 FF FF", "R128001 R128002 R128003", nullptr, 0x000000, 0x000001},

    // Immediates: no addressing cycles; the operation reads the bytes after the opcode.
    {OpMode::ImmM, "P=00", "CD AB", "", nullptr, 0x128001, 0x128002},
    {OpMode::ImmM, "P=10", "CD AB", "", nullptr, 0x128001, 0x128002},
    {OpMode::ImmM, "P=20", "CD", "", nullptr, 0x128001, 0},
    {OpMode::ImmM, "E", "CD", "", nullptr, 0x128001, 0},
    {OpMode::ImmX, "P=00", "CD AB", "", nullptr, 0x128001, 0x128002},
    {OpMode::ImmX, "P=20", "CD AB", "", nullptr, 0x128001, 0x128002},
    {OpMode::ImmX, "P=10", "CD", "", nullptr, 0x128001, 0},
    {OpMode::ImmX, "E", "CD", "", nullptr, 0x128001, 0},
};

// Eight bytes hold the six digits of a 24-bit address and the terminator. The fixed width matters
// because the cycle lists write addresses with leading zeros.
static std::string hex24(uint32_t adr) {
  char buf[8];
  snprintf(buf, sizeof buf, "%06X", adr);
  return buf;
}

// The mask keeps one byte, so a caller can pass a whole 16-bit value to get its low half and the
// value shifted by 8 for the other.
static std::string hex8(unsigned v) {
  char buf[4];
  snprintf(buf, sizeof buf, "%02X", v & 0xff);
  return buf;
}

// The operation part: reads P R(low) or R(low) P R(high); stores P W(low) or W(low) P
// W(high); read-modify-write R(low) I P W(low) or R(low) R(high) I W(high) P W(low).
static std::string opCycles(const OpKind& k, const ModeRow& m, const CpuState& st) {
  // The relevant width flag depends on the instruction: with "P=20", LDA takes one byte and LDX
  // two.
  bool byte = k.indexWidth ? (st.p & 0x10) : (st.p & 0x20);
  std::string lo = hex24(m.low), hi = hex24(m.high);
  // The value a store must put on the bus. STZ, marked '0', falls through to 0; for reads and
  // read-modify-writes the result is not used.
  uint16_t value = k.reg == 'A' ? st.a : k.reg == 'X' ? st.x : k.reg == 'Y' ? st.y : 0;
  switch (k.kind) {
    // The poll always comes before the final cycle: one byte gives "P R000040", two give "R000040
    // P R000041".
    case Kind::Read: return byte ? "P R" + lo : "R" + lo + " P R" + hi;
    case Kind::Write:
      // Stores write the low byte first and check the data too. With A=1234 at $345678 this gives
      // "W345678=34 P W345679=12".
      return byte ? "P W" + lo + "=" + hex8(value)
                  : "W" + lo + "=" + hex8(value) + " P W" + hi + "=" + hex8(value >> 8);
    case Kind::Rmw:
      // The 16-bit form reads low then high, idles, and writes in the reverse order, high then
      // low. The written values are left out here; kResultRows checks the results.
      return byte ? "R" + lo + " I P W" + lo : "R" + lo + " R" + hi + " I W" + hi + " P W" + lo;
  }
  // Reached just for a value outside the three kinds, since each case returns.
  return "";
}

// Crosses each memory opcode with each row of its addressing mode and lets checkRow judge the
// result. Opcode $A5, LDA direct page, becomes "A5 40" with the cycles "R128001 R000040 P R000041"
// for the first Dp row.
TEST(CpuOpcodes, MemoryOperationsInEveryAddressingMode) {
  for (int op = 0; op < 256; op++) {
    const OpKind* kind = opKindOf(static_cast<uint8_t>(op));
    if (!kind) continue;
    int rows = 0;
    for (const ModeRow& m : kModeRows) {
      if (m.mode != opcodes_info(static_cast<uint8_t>(op)).mode) continue;
      rows++;
      // Parsed here for the width flags and register values that opCycles needs; checkRow later
      // parses the same text for itself.
      CpuState st = cputest_parseState(m.setup);
      // Stores and read-modify-writes share the second list where a row has one. For most modes it
      // is null, and the list for reads serves all three kinds.
      const char* addr = (kind->kind != Kind::Read && m.addrWrite) ? m.addrWrite : m.addrRead;
      Row row;
      row.name = std::string(opcodes_info(static_cast<uint8_t>(op)).mnemonic) + " " + hex8(op);
      row.setup = m.setup;
      row.code = hex8(op) + " " + m.operand;
      // Immediates have an empty addressing part, so the separating space is added just when there
      // is something before it. The final state is left empty, because this test is about cycles,
      // length and poll.
      row.cycles = std::string(addr) + (addr[0] ? " " : "") + opCycles(*kind, m, st);
      checkRow(row);
    }
    // Without this count, an opcode whose mode has no row would pass without having been run.
    EXPECT_GT(rows, 0) << "no addressing row for opcode " << hex8(op);
  }
}

// The memory instructions of the opcode table against the layout of the instruction set: the
// eight accumulator operations in fifteen addressing modes (opcode = base + offset, but $89 is
// BIT immediate) and the other memory operations at their opcodes, the shifts, increments and
// decrements also in their accumulator form; every other opcode has a sequence of its own.
TEST(CpuOpcodes, OpcodeTablePairsEachMemoryInstructionWithItsModeAndOperation) {
  using enum OpMode;
  using enum OpOper;
  // The base is the first opcode of each operation's column; adding an offset from the next table
  // gives the opcode. $A0 + $0D = $AD is LDA absolute.
  const struct {
    int base;
    OpOper oper;
  } groupA[] = {{0x00, Ora}, {0x20, And}, {0x40, Eor}, {0x60, Adc},
                {0x80, Sta}, {0xa0, Lda}, {0xc0, Cmp}, {0xe0, Sbc}};
  // Offsets shared by all eight operations, so 8 × 15 = 120 opcodes follow from these two small
  // tables.
  const struct {
    int offset;
    OpMode mode;
  } offsets[] = {{0x01, Idx}, {0x03, Sr},  {0x05, Dp},  {0x07, Idl}, {0x09, ImmM},
                 {0x0d, Abs}, {0x0f, Abl}, {0x11, Idy}, {0x12, Idp}, {0x13, Isy},
                 {0x15, Dpx}, {0x17, Ily}, {0x19, Aby}, {0x1d, Abx}, {0x1f, Alx}};
  // Opcodes in dp, abs, dp indexed, abs indexed, immediate and accumulator form; 0 where there
  // is none.
  // clang-format off
  const struct {
    OpOper oper;
    // Zero can stand for "no such form" because opcode $00 is BRK, which is no memory operation
    // and so cannot be meant here.
    int dp, abs, dpIndexed, absIndexed, imm, acc;
    // Most operations index with X. STX and LDX use Y instead, since X is the register they store
    // or load.
    OpMode dpIndexMode, absIndexMode;
  } groupB[] = {
      {Asl, 0x06, 0x0e, 0x16, 0x1e, 0, 0x0a, Dpx, Abx},
      {Rol, 0x26, 0x2e, 0x36, 0x3e, 0, 0x2a, Dpx, Abx},
      {Lsr, 0x46, 0x4e, 0x56, 0x5e, 0, 0x4a, Dpx, Abx},
      {Ror, 0x66, 0x6e, 0x76, 0x7e, 0, 0x6a, Dpx, Abx},
      {Dec, 0xc6, 0xce, 0xd6, 0xde, 0, 0x3a, Dpx, Abx},
      {Inc, 0xe6, 0xee, 0xf6, 0xfe, 0, 0x1a, Dpx, Abx},
      {Tsb, 0x04, 0x0c, 0, 0, 0, 0, Dpx, Abx},
      {Trb, 0x14, 0x1c, 0, 0, 0, 0, Dpx, Abx},
      {Bit, 0x24, 0x2c, 0x34, 0x3c, 0, 0, Dpx, Abx},
      {Stz, 0x64, 0x9c, 0x74, 0x9e, 0, 0, Dpx, Abx},
      {Sty, 0x84, 0x8c, 0x94, 0, 0, 0, Dpx, Abx},
      {Stx, 0x86, 0x8e, 0x96, 0, 0, 0, Dpy, Aby},
      {Ldy, 0xa4, 0xac, 0xb4, 0xbc, 0xa0, 0, Dpx, Abx},
      {Ldx, 0xa6, 0xae, 0xb6, 0xbe, 0xa2, 0, Dpy, Aby},
      {Cpy, 0xc4, 0xcc, 0, 0, 0xc0, 0, Dpx, Abx},
      {Cpx, 0xe4, 0xec, 0, 0, 0xe0, 0, Dpx, Abx},
  };
  // clang-format on
  std::map<int, std::pair<OpOper, OpMode>> want;
  // $80 + $09 = $89 would be a store to an immediate. It is left out and not entered elsewhere, so
  // the loop below expects the table to give $89 no operation, although its mnemonic is BIT.
  for (const auto& a : groupA)
    for (const auto& o : offsets)
      if (a.base + o.offset != 0x89) want[a.base + o.offset] = {a.oper, o.mode};
  for (const auto& b : groupB) {
    // Lists the six possible forms of a row with their modes. An immediate here always follows the
    // index width, because just LDX, LDY, CPX and CPY have one in this group.
    const std::pair<int, OpMode> forms[] = {
        {b.dp, Dp},    {b.abs, Abs}, {b.dpIndexed, b.dpIndexMode}, {b.absIndexed, b.absIndexMode},
        {b.imm, ImmX}, {b.acc, Acc}};
    for (const auto& [op, mode] : forms)
      if (op != 0) want[op] = {b.oper, mode};
  }
  // 119 opcodes from the first group and 64 from the second. A smaller number would mean that two
  // entries claimed the same opcode and one replaced the other in the map.
  EXPECT_EQ(want.size(), 183u);
  // Walks all 256 opcodes, not just the expected ones, so an operation entered by mistake at any
  // other opcode is found as well.
  for (int op = 0; op < 256; op++) {
    const OpcodeInfo& info = opcodes_info(static_cast<uint8_t>(op));
    auto it = want.find(op);
    if (it == want.end()) {
      EXPECT_EQ(info.oper, None) << "opcode " << hex8(op);
      continue;
    }
    EXPECT_EQ(info.oper, it->second.first) << "opcode " << hex8(op);
    EXPECT_EQ(info.mode, it->second.second) << "opcode " << hex8(op);
    EXPECT_EQ(info.succ, OpSucc::Next) << "opcode " << hex8(op);
    // Ties the two tables together: the name stored for the opcode must equal the name of the
    // operation it refers to.
    EXPECT_STREQ(info.mnemonic, opcodes_oper(info.oper).mnemonic);
  }
}

// Where the table puts each transfer's target (what the translator's closure follows): the
// operand of the relative, absolute and long transfers; nothing for those that read theirs at
// run time, and nothing for PER, whose relative operand is no transfer.
TEST(CpuOpcodes, OpcodeTableGivesTheTransferTargets) {
  using enum OpTarget;
  // PER at $62 is entered although control simply falls through, to pin that its relative operand
  // yields no target. Leave does not imply a missing target: $5C, the long jump, has one.
  std::map<int, std::pair<OpSucc, OpTarget>> want = {
      {0x4c, {OpSucc::Jump, Bank}},     {0x80, {OpSucc::Jump, Relative}},
      {0x82, {OpSucc::Jump, Relative}}, {0x20, {OpSucc::Call, Bank}},
      {0x22, {OpSucc::Call, Long}},     {0xfc, {OpSucc::Call, None}},
      {0x5c, {OpSucc::Leave, Long}},    {0x6c, {OpSucc::Leave, None}},
      {0x7c, {OpSucc::Leave, None}},    {0xdc, {OpSucc::Leave, None}},
      {0x00, {OpSucc::Leave, None}},    {0x02, {OpSucc::Leave, None}},
      {0x40, {OpSucc::Leave, None}},    {0x60, {OpSucc::Leave, None}},
      {0x6b, {OpSucc::Leave, None}},    {0xcb, {OpSucc::Leave, None}},
      {0xdb, {OpSucc::Leave, None}},    {0x62, {OpSucc::Next, None}},
  };
  // The eight conditional branches lie $20 apart. $80 and $82 branch always, so they are listed
  // above as jumps.
  for (int op : {0x10, 0x30, 0x50, 0x70, 0x90, 0xb0, 0xd0, 0xf0})
    want[op] = {OpSucc::Branch, Relative};
  for (int op = 0; op < 256; op++) {
    const OpcodeInfo& info = opcodes_info(static_cast<uint8_t>(op));
    auto it = want.find(op);
    if (it == want.end()) {
      // Checks the reverse direction: an opcode outside the map may have neither a target nor a
      // kind that transfers control, so a stray entry in the table cannot go unnoticed.
      EXPECT_EQ(opcodes_target(info), None) << "opcode " << hex8(op);
      EXPECT_TRUE(info.succ != OpSucc::Jump && info.succ != OpSucc::Call &&
                  info.succ != OpSucc::Leave && info.succ != OpSucc::Branch)
          << "opcode " << hex8(op);
      continue;
    }
    EXPECT_EQ(info.succ, it->second.first) << "opcode " << hex8(op);
    EXPECT_EQ(opcodes_target(info), it->second.second) << "opcode " << hex8(op);
  }
}

// ---- Groups C, D and E: branches, implied instructions and the rest, listed in full ----

static const Row kBranchRows[] = {
    {"BPL taken", "P=00", "10 05", "R128001 P I", "PC=8007"},
    {"BPL not taken", "P=80", "10 05", "P R128001", "PC=8002"},
    {"BMI taken backwards", "P=80", "30 FE", "R128001 P I", "PC=8000"},
    {"BMI not taken", "P=00", "30 FE", "P R128001", "PC=8002"},
    {"BVC taken", "P=00", "50 10", "R128001 P I", "PC=8012"},
    {"BVC not taken", "P=40", "50 10", "P R128001", "PC=8002"},
    {"BVS taken", "P=40", "70 10", "R128001 P I", "PC=8012"},
    {"BVS not taken", "P=00", "70 10", "P R128001", "PC=8002"},
    {"BRA across a page in emulation mode: no extra cycle", "E PC=80F0", "80 7F", "R1280F1 P I",
     "PC=8171"},
    {"BRA wraps within the bank", "PC=FFF0", "80 20", "R12FFF1 P I", "PC=0012 K=12"},
    {"BCC taken", "P=00", "90 80", "R128001 P I", "PC=7F82"},
    {"BCC not taken", "P=01", "90 80", "P R128001", "PC=8002"},
    {"BCS taken", "P=01", "B0 01", "R128001 P I", "PC=8003"},
    {"BCS not taken", "P=00", "B0 01", "P R128001", "PC=8002"},
    {"BNE taken", "P=00", "D0 01", "R128001 P I", "PC=8003"},
    {"BNE not taken", "P=02", "D0 01", "P R128001", "PC=8002"},
    {"BEQ taken across a page in emulation mode", "E P=02 PC=80FD", "F0 10", "R1280FE P I",
     "PC=810F"},
    {"BEQ not taken", "P=00", "F0 01", "P R128001", "PC=8002"},
};

// Each entry must be a one-byte instruction that takes a single cycle after the fetch, and must
// keep the default K and PC, because ImpliedSecondCycleReadsWhenAnInterruptIsWanted reuses the
// table with fixed addresses. Flags are given as the whole P value: LSR A on $1201 with "P=20"
// gives $1200, and setting Z and C makes it 23. XCE exchanges C with the emulation flag, so
// entering with C set ends at 30 and leaving ends at 31.
static const Row kImpliedRows[] = {
    {"CLC", "P=01", "18", "P I", "P=00 PC=8001"},
    {"SEC", "P=00", "38", "P I", "P=01"},
    {"CLI", "P=04", "58", "P I", "P=00"},
    {"SEI", "P=00", "78", "P I", "P=04"},
    {"CLV", "P=40", "B8", "P I", "P=00"},
    {"CLD", "P=08", "D8", "P I", "P=00"},
    {"SED", "P=00", "F8", "P I", "P=08"},
    {"NOP", "P=00", "EA", "P I", "P=00 A=1234 PC=8001"},
    {"ASL A 8-bit", "P=20 A=1281", "0A", "P I", "A=1202 P=21"},
    {"ASL A 16-bit", "P=00 A=8001", "0A", "P I", "A=0002 P=01"},
    {"ROL A 8-bit", "P=21 A=1280", "2A", "P I", "A=1201 P=21"},
    {"ROL A 16-bit", "P=00 A=4000", "2A", "P I", "A=8000 P=80"},
    {"LSR A 8-bit", "P=20 A=1201", "4A", "P I", "A=1200 P=23"},
    {"LSR A 16-bit", "P=00 A=8000", "4A", "P I", "A=4000 P=00"},
    {"ROR A 8-bit", "P=21 A=1202", "6A", "P I", "A=1281 P=A0"},
    {"ROR A 16-bit", "P=01 A=0001", "6A", "P I", "A=8000 P=81"},
    {"INC A 8-bit wraps the low byte", "P=20 A=12FF", "1A", "P I", "A=1200 P=22"},
    {"INC A 16-bit", "P=00 A=FFFF", "1A", "P I", "A=0000 P=02"},
    {"DEC A 8-bit", "P=20 A=1200", "3A", "P I", "A=12FF P=A0"},
    {"DEC A 16-bit", "P=00 A=0000", "3A", "P I", "A=FFFF P=80"},
    {"INX 8-bit", "P=10 X=00FF", "E8", "P I", "X=0000 P=12"},
    {"INX 16-bit", "P=00 X=00FF", "E8", "P I", "X=0100 P=00"},
    {"INY 8-bit", "P=10 Y=007F", "C8", "P I", "Y=0080 P=90"},
    {"DEX 8-bit", "P=10 X=0000", "CA", "P I", "X=00FF P=90"},
    {"DEX 16-bit", "P=00 X=0000", "CA", "P I", "X=FFFF P=80"},
    {"DEY 16-bit", "P=00 Y=0001", "88", "P I", "Y=0000 P=02"},
    {"TAX 8-bit", "P=10 A=1280", "AA", "P I", "X=0080 P=90"},
    {"TAX 16-bit index with 8-bit accumulator", "P=20 A=1280", "AA", "P I", "X=1280 P=20"},
    {"TAY", "P=00 A=0000", "A8", "P I", "Y=0000 P=02"},
    {"TSX 8-bit", "P=10 S=01F0", "BA", "P I", "X=00F0 P=90"},
    {"TSX 16-bit", "P=00 S=01F0", "BA", "P I", "X=01F0 P=00"},
    {"TXY", "P=00 X=8000", "9B", "P I", "Y=8000 P=80"},
    {"TYX 8-bit", "P=10 Y=0020", "BB", "P I", "X=0020 P=10"},
    {"TXA 8-bit keeps the high byte", "P=20 A=1234 X=0080", "8A", "P I", "A=1280 P=A0"},
    {"TXA 16-bit", "P=00 X=0000", "8A", "P I", "A=0000 P=02"},
    {"TYA 16-bit from an 8-bit index", "P=10 Y=00F0", "98", "P I", "A=00F0 P=10"},
    {"TXS", "P=00 X=1234", "9A", "P I", "S=1234 P=00"},
    {"TXS in emulation mode", "E X=0030", "9A", "P I", "S=0030 P=30"},
    {"TCS in emulation mode loads all 16 bits", "E A=0230", "1B", "P I", "S=0230 P=30"},
    {"TSC is 16-bit whatever m", "P=20 S=8000", "3B", "P I", "A=8000 P=A0"},
    {"TDC", "P=20 D=0000", "7B", "P I", "A=0000 P=22"},
    {"TCD", "P=20 A=8001", "5B", "P I", "D=8001 P=A0"},
    {"XCE into emulation mode", "P=01 X=1234 Y=5678 S=1FF0", "FB", "P I",
     "E=1 P=30 X=0034 Y=0078 S=01F0"},
    {"XCE out of emulation mode", "E P=00", "FB", "P I", "E=0 P=31"},
};

// The accumulator forms with an 8-bit accumulator: the operation takes the low byte alone and
// the high byte stays, odd or even (an odd one shows a bit shifted or carried across the
// byte's edge); N and Z of the low byte, the carry out of a shift, and INC and DEC keep C.
static const Row kAccumulator8Rows[] = {
    {"ASL A, odd high byte, carry out", "P=20 A=1381", "0A", "P I", "A=1302 P=21"},
    {"ASL A, even high byte, carry in dropped, zero", "P=21 A=1280", "0A", "P I", "A=1200 P=23"},
    {"ASL A, odd high byte, negative", "P=21 A=1340", "0A", "P I", "A=1380 P=A0"},
    {"LSR A, odd high byte, zero", "P=20 A=1301", "4A", "P I", "A=1300 P=23"},
    {"LSR A, odd high byte, carry in dropped", "P=21 A=13FE", "4A", "P I", "A=137F P=20"},
    {"LSR A, even high byte", "P=21 A=1280", "4A", "P I", "A=1240 P=20"},
    {"ROL A, odd high byte, carry out, zero", "P=20 A=1380", "2A", "P I", "A=1300 P=23"},
    {"ROL A, odd high byte, carry in", "P=21 A=1340", "2A", "P I", "A=1381 P=A0"},
    {"ROL A, even high byte, carry in and out", "P=21 A=12FF", "2A", "P I", "A=12FF P=A1"},
    {"ROR A, odd high byte, carry out, zero", "P=20 A=1301", "6A", "P I", "A=1300 P=23"},
    {"ROR A, odd high byte, carry in", "P=21 A=1300", "6A", "P I", "A=1380 P=A0"},
    {"ROR A, odd high byte, carry in and out", "P=21 A=1301", "6A", "P I", "A=1380 P=A1"},
    {"ROR A, even high byte", "P=20 A=12FE", "6A", "P I", "A=127F P=20"},
    {"INC A, odd high byte, the low byte wraps alone", "P=21 A=13FF", "1A", "P I", "A=1300 P=23"},
    {"INC A, even high byte, negative", "P=20 A=127F", "1A", "P I", "A=1280 P=A0"},
    {"DEC A, odd high byte, the low byte wraps alone", "P=20 A=1300", "3A", "P I", "A=13FF P=A0"},
    {"DEC A, odd high byte, zero, carry kept", "P=21 A=1301", "3A", "P I", "A=1300 P=23"},
    {"DEC A, even high byte, negative", "P=20 A=1281", "3A", "P I", "A=1280 P=A0"},
};

// BRK and COP push K, PC high, PC low and P, with PC two past the opcode: 12 80 02 here. Vectors
// and frame stay the same in emulation mode, but S wraps in page 1: from $0101 the writes go to
// 0101, 0100, 01FF and 01FE. JSR pushes the address of its own last byte, $8002, and RTS adds one
// to what it pulls, so $9002 leads to $9003. PER pushes $8003 + $1000 = $9003.
static const Row kOtherRows[] = {
    {"BRK", "P=00 @00FFE6=00,C0", "00 55",
     "R128001=55 W0001F0=12 W0001EF=80 W0001EE=02 W0001ED=00 R00FFE6 P R00FFE7",
     "PC=C000 K=00 S=01EC P=04"},
    {"BRK clears d, keeps m and x", "P=38 @00FFE6=00,C0", "00 55",
     "R128001 W0001F0=12 W0001EF=80 W0001EE=02 W0001ED=38 R00FFE6 P R00FFE7", "P=34"},
    {"BRK in emulation mode: native frame, wrapping in page 1", "E S=0101 @00FFE6=00,C0", "00 55",
     "R128001 W000101=12 W000100=80 W0001FF=02 W0001FE=30 R00FFE6 P R00FFE7",
     "PC=C000 K=00 S=01FD P=34 E=1"},
    {"COP", "P=00 @00FFE4=00,B0", "02 55",
     "R128001 W0001F0=12 W0001EF=80 W0001EE=02 W0001ED=00 R00FFE4 P R00FFE5",
     "PC=B000 K=00 S=01EC P=04"},
    {"COP in emulation mode", "E @00FFE4=00,B0", "02 55",
     "R128001 W0001F0=12 W0001EF=80 W0001EE=02 W0001ED=30 R00FFE4 P R00FFE5",
     "PC=B000 S=01EC P=34"},
    {"PHP", "P=C3", "08", "I P W0001F0=C3", "S=01EF PC=8001"},
    {"PHP in emulation mode wraps in page 1", "E S=0100 P=C3", "08", "I P W000100=F3", "S=01FF"},
    {"PHD", "D=ABCD", "0B", "I W0001F0=AB P W0001EF=CD", "S=01EE"},
    {"PHD in emulation mode wraps in page 1", "E S=0100 D=ABCD", "0B", "I W000100=AB P W0001FF=CD",
     "S=01FE"},
    {"JSR abs", "", "20 00 90", "R128001 R128002 I W0001F0=80 P W0001EF=02", "PC=9000 K=12 S=01EE"},
    {"JSR abs in emulation mode", "E S=0100", "20 00 90",
     "R128001 R128002 I W000100=80 P W0001FF=02", "PC=9000 S=01FE"},
    {"JSL", "", "22 00 90 56", "R128001 R128002 W0001F0=12 I R128003 W0001EF=80 P W0001EE=03",
     "PC=9000 K=56 S=01ED"},
    {"PLP clears the index high bytes", "X=1234 Y=5678 @0001F1=FF", "28", "I I P R0001F1",
     "P=FF X=0034 Y=0078 S=01F1"},
    {"PLP in emulation mode", "E S=01FF @000100=00", "28", "I I P R000100", "P=30 S=0100"},
    {"PLD", "@0001F1=34,12", "2B", "I I R0001F1 P R0001F2", "D=1234 S=01F2 P=00"},
    {"PLD in emulation mode wraps in page 1", "E S=01FF @000100=00,80", "2B",
     "I I R000100 P R000101", "D=8000 S=0101 P=B0"},
    {"RTI", "@0001F1=C3,00,90,56", "40", "I I R0001F1 R0001F2 R0001F3 P R0001F4",
     "P=C3 PC=9000 K=56 S=01F4"},
    {"RTI in emulation mode pulls k too", "E S=01FE @0001FF=00 @000100=00,90,56", "40",
     "I I R0001FF R000100 R000101 P R000102", "P=30 PC=9000 K=56 S=0102"},
    {"WDM", "", "42 77", "P R128001", "PC=8002"},
    {"MVP repeats while a has not wrapped", "A=0001 X=1000 Y=2000 @7F1000=5A", "44 7E 7F",
     "R128001 R128002 R7F1000=5A W7E2000=5A I P I", "A=0000 X=0FFF Y=1FFF PC=8000 B=7E"},
    {"MVP with 8-bit index", "P=10 A=0000 X=0000 Y=0005", "44 7E 7F",
     "R128001 R128002 R7F0000 W7E0005 I P I", "A=FFFF X=00FF Y=0004 PC=8003 B=7E"},
    {"MVN last byte", "A=0000 X=1000 Y=2000 @7F1000=A5", "54 7E 7F",
     "R128001 R128002 R7F1000=A5 W7E2000=A5 I P I", "A=FFFF X=1001 Y=2001 PC=8003 B=7E"},
    {"MVN with 8-bit index: Y wraps within 8 bits", "P=10 A=0001 X=0010 Y=00FF @7F0010=5A",
     "54 7E 7F", "R128001 R128002 R7F0010=5A W7E00FF=5A I P I",
     "A=0000 X=0011 Y=0000 PC=8000 B=7E"},
    {"MVP with 8-bit index: Y wraps within 8 bits", "P=10 A=0000 X=0005 Y=0000 @7F0005=A5",
     "44 7E 7F", "R128001 R128002 R7F0005=A5 W7E0000=A5 I P I",
     "A=FFFF X=0004 Y=00FF PC=8003 B=7E"},
    {"MVN counts 16 bits with an 8-bit accumulator", "P=20 A=0100 X=00FF Y=0010", "54 7E 7F",
     "R128001 R128002 R7F00FF W7E0010 I P I", "A=00FF X=0100 Y=0011 PC=8000"},
    {"PHA 8-bit", "P=20", "48", "I P W0001F0=34", "S=01EF"},
    {"PHA 16-bit", "P=00", "48", "I W0001F0=12 P W0001EF=34", "S=01EE"},
    {"PHK", "", "4B", "I P W0001F0=12", "S=01EF"},
    {"JMP abs", "", "4C 00 90", "R128001 P R128002", "PC=9000 K=12"},
    {"PHY 8-bit", "P=10", "5A", "I P W0001F0=20", "S=01EF"},
    {"PHY 16-bit", "Y=ABCD", "5A", "I W0001F0=AB P W0001EF=CD", "S=01EE"},
    {"JML", "", "5C 00 90 56", "R128001 R128002 P R128003", "PC=9000 K=56"},
    {"RTS", "@0001F1=02,90", "60", "I I R0001F1 R0001F2 P I", "PC=9003 K=12 S=01F2"},
    {"RTS in emulation mode wraps in page 1", "E S=01FF @000100=02,90", "60",
     "I I R000100 R000101 P I", "PC=9003 S=0101"},
    {"PER", "", "62 00 10", "R128001 R128002 I W0001F0=90 P W0001EF=03", "S=01EE PC=8003"},
    {"PLA 8-bit", "P=20 @0001F1=80", "68", "I I P R0001F1", "A=1280 P=A0 S=01F1"},
    {"PLA 16-bit", "@0001F1=00,00", "68", "I I R0001F1 P R0001F2", "A=0000 P=02 S=01F2"},
    {"RTL", "@0001F1=02,90,56", "6B", "I I R0001F1 R0001F2 P R0001F3", "PC=9003 K=56 S=01F3"},
    {"RTL in emulation mode", "E S=01FE @0001FF=02 @000100=90,56", "6B",
     "I I R0001FF R000100 P R000101", "PC=9003 K=56 S=0101"},
    {"JMP (abs) reads the pointer in bank 0", "@0010FF=00,90", "6C FF 10",
     "R128001 R128002 R0010FF P R001100", "PC=9000 K=12"},
    {"JMP (abs) pointer wraps at FFFF", "@00FFFF=00 @000000=90", "6C FF FF",
     "R128001 R128002 R00FFFF P R000000", "PC=9000"},
    {"PLY 8-bit", "P=10 @0001F1=80", "7A", "I I P R0001F1", "Y=0080 P=90 S=01F1"},
    {"PLY 16-bit", "@0001F1=34,12", "7A", "I I R0001F1 P R0001F2", "Y=1234 P=00 S=01F2"},
    {"JMP (abs,X) reads the pointer in the program bank", "@12A010=00,90", "7C 00 A0",
     "R128001 R128002 I R12A010 P R12A011", "PC=9000 K=12"},
    {"JMP (abs,X) pointer wraps within the bank", "X=0008 @12FFFF=00 @120000=90", "7C F7 FF",
     "R128001 R128002 I R12FFFF P R120000", "PC=9000"},
    {"BRL backwards", "", "82 FD FF", "R128001 R128002 P I", "PC=8000"},
    {"BRL wraps within the bank", "PC=F000", "82 00 20", "R12F001 R12F002 P I", "PC=1003 K=12"},
    {"PHB", "", "8B", "I P W0001F0=34", "S=01EF"},
    {"PLB", "@0001F1=80", "AB", "I I P R0001F1", "B=80 P=80 S=01F1"},
    {"PLB zero", "P=80 @0001F1=00", "AB", "I I P R0001F1", "B=00 P=02"},
    {"REP #$30", "P=30", "C2 30", "R128001 P I", "P=00 PC=8002"},
    {"REP #$30 in emulation mode keeps 8-bit registers", "E", "C2 30", "R128001 P I", "P=30"},
    {"REP clears only the masked flags", "P=FF", "C2 C3", "R128001 P I", "P=3C"},
    {"WAI", "", "CB", "I I", "WAIT=1 PC=8001"},
    {"PEI", "@000040=CD,AB", "D4 40", "R128001 R000040 R000041 W0001F0=AB P W0001EF=CD",
     "S=01EE PC=8002"},
    {"PEI with the direct-page low byte set", "D=0102 @000142=CD,AB", "D4 40",
     "R128001 I R000142 R000143 W0001F0=AB P W0001EF=CD", "S=01EE"},
    {"PHX 8-bit", "P=10", "DA", "I P W0001F0=10", "S=01EF"},
    {"PHX 16-bit", "X=ABCD", "DA", "I W0001F0=AB P W0001EF=CD", "S=01EE"},
    {"STP", "", "DB", "I I", "STOP=1 PC=8001"},
    {"JML [abs]", "@001000=00,90,56", "DC 00 10", "R128001 R128002 R001000 R001001 P R001002",
     "PC=9000 K=56"},
    {"JML [abs] pointer wraps at FFFF", "@00FFFE=00,90 @000000=56", "DC FE FF",
     "R128001 R128002 R00FFFE R00FFFF P R000000", "PC=9000 K=56"},
    {"SEP #$10 clears the index high bytes", "X=1234 Y=5678", "E2 10", "R128001 P I",
     "P=10 X=0034 Y=0078 PC=8002"},
    {"SEP #$20 keeps the accumulator high byte", "A=1234", "E2 20", "R128001 P I", "A=1234 P=20"},
    {"XBA flags from the new low byte", "A=12FF", "EB", "I P I", "A=FF12 P=00"},
    {"XBA zero low byte", "P=20 A=0080", "EB", "I P I", "A=8000 P=22"},
    {"XBA negative low byte", "A=8000", "EB", "I P I", "A=0080 P=80"},
    {"PEA", "", "F4 CD AB", "R128001 R128002 W0001F0=AB P W0001EF=CD", "S=01EE PC=8003"},
    {"PLX 8-bit", "P=10 @0001F1=00", "FA", "I I P R0001F1", "X=0000 P=12 S=01F1"},
    {"PLX 16-bit", "@0001F1=00,80", "FA", "I I R0001F1 P R0001F2", "X=8000 P=80"},
    {"JSR (abs,X) pushes before its second operand byte", "@12A010=00,90", "FC 00 A0",
     "R128001 W0001F0=80 W0001EF=02 R128002 I R12A010 P R12A011", "PC=9000 K=12 S=01EE"},
    {"JSR (abs,X) in emulation mode", "E S=0100 @12A010=00,90", "FC 00 A0",
     "R128001 W000100=80 W0001FF=02 R128002 I R12A010 P R12A011", "PC=9000 S=01FE"},
    // Operand bytes wrap within the program bank.
    {"LDA # 16-bit across the bank edge", "PC=FFFE", "A9 34 12", "R12FFFF=34 P R120000=12",
     "A=1234 PC=0001"},
    {"LDA abs across the bank edge", "PC=FFFE P=20 @345678=99", "AD 78 56",
     "R12FFFF R120000 P R345678=99", "A=1299 PC=0001"},
    {"INC abs 16-bit writes the high byte first", "B=00 @001000=FF,00", "EE 00 10",
     "R128001 R128002 R001000=FF R001001=00 I W001001=01 P W001000=00", "P=00 @001000=00,01"},
};

// Targets count from the next instruction: $8002 + $05 = $8007, and operand $80 is negative, so
// $8002 - $80 = $7F82. The sum stays in the bank: $FFF2 + $20 ends at $0012 with K still 12. The
// poll comes before the last cycle, so it follows the operand read when the branch is taken and
// precedes it otherwise.
TEST(CpuOpcodes, Branches) {
  for (const Row& row : kBranchRows) checkRow(row);
}

// Both widths appear for many instructions because the width flag decides which bits take part:
// INX on $00FF gives $0000 with 8-bit index registers and $0100 with 16-bit ones.
TEST(CpuOpcodes, TwoCycleImpliedInstructions) {
  for (const Row& row : kImpliedRows) checkRow(row);
}

// An odd high byte would reveal a shift done on all 16 bits: LSR A on $1301 must give $1300,
// whereas a shift of the whole register would move the high byte's lowest bit into bit 7.
TEST(CpuOpcodes, AccumulatorFormsWithAn8BitAccumulatorKeepTheHighByte) {
  for (const Row& row : kAccumulator8Rows) checkRow(row);
}

// In the block moves the first operand byte is the destination bank, which B holds afterwards, and
// the second is the source bank. A holds the count minus one: with A=0001 one byte moves, A
// becomes 0000 and PC stays at 8000 for another round; with A=0000 it becomes FFFF and PC moves on
// to 8003.
TEST(CpuOpcodes, RemainingInstructions) {
  for (const Row& row : kOtherRows) checkRow(row);
}

// When the poll of a two-cycle implied instruction finds an interrupt, its second cycle is
// a dropped read of the next opcode byte instead of an idle.
TEST(CpuOpcodes, ImpliedSecondCycleReadsWhenAnInterruptIsWanted) {
  for (const Row& row : kImpliedRows) {
    SCOPED_TRACE(row.name);
    TestBus bus;
    // Set up by hand, since runOnce raises its request from inside a bus cycle and checkRow
    // demands that no interrupt be wanted at the end.
    Cpu* cpu = testbus_cpu(&bus);
    CpuState st = cputest_parseState(row.setup);
    cputest_apply(st, cpu, &bus);
    // The whole code string is read as one hex number, which works because the rows of this table
    // hold a single byte.
    bus.mem[0x128000] = static_cast<uint8_t>(cputest_hex(row.code));
    // Raised before the instruction starts, so the poll, which comes right after the opcode fetch,
    // is certain to find it.
    cpu->nmiWanted = true;
    cpu_runOpcode(cpu);
    ASSERT_EQ(bus.log.size(), 2u);
    // The byte after the opcode was not written by this test or by the rows, and the read is
    // expected to return 0.
    EXPECT_EQ(bus.log[1], (BusEvent{'R', 0x128001, 0}));
    // The extra read must not move PC past that byte, because the instruction there has not run
    // yet.
    EXPECT_EQ(cpu->pc, 0x8001);
    // The flag stays set after the instruction, showing that the poll saw the request but did not
    // yet act on it.
    EXPECT_TRUE(cpu->intWanted);
    cpu_free(cpu);
  }
}

// ---- Results of the data operations ----

struct ArithCase {
  bool sbc, byte, decimal, carry;
  // For 8-bit cases these hold the low byte alone; the test adds a high byte to the accumulator
  // and to the expected result.
  uint16_t a, value, result;
  // Expected flags afterwards. The carry field above is the input, where for SBC a set carry means
  // no borrow.
  bool c, z, v, n;
};

// Decimal rows treat each hex digit as a decimal one: 58 + 46 + 1 is 105, giving $05 with carry
// set. V is set there because the sum is $A5 before its upper digit is corrected, which looks like
// a sign change; N follows the final $05. For SBC a clear carry takes away one more, so 05 - 03
// gives 01, and a result below zero clears the carry: 00 - 01 gives $99 in decimal.
static const ArithCase kArith[] = {
    // ADC, binary, 8-bit
    {false, true, false, false, 0x01, 0x01, 0x02, false, false, false, false},
    {false, true, false, false, 0x7F, 0x01, 0x80, false, false, true, true},
    {false, true, false, false, 0xFF, 0x01, 0x00, true, true, false, false},
    {false, true, false, false, 0x80, 0x80, 0x00, true, true, true, false},
    {false, true, false, true, 0x50, 0x50, 0xA1, false, false, true, true},
    // ADC, decimal, 8-bit
    {false, true, true, false, 0x99, 0x01, 0x00, true, true, false, false},
    {false, true, true, false, 0x09, 0x01, 0x10, false, false, false, false},
    {false, true, true, true, 0x58, 0x46, 0x05, true, false, true, false},
    {false, true, true, false, 0x12, 0x34, 0x46, false, false, false, false},
    {false, true, true, false, 0x79, 0x10, 0x89, false, false, true, true},
    // ADC, binary and decimal, 16-bit
    {false, false, false, false, 0x1234, 0x4321, 0x5555, false, false, false, false},
    {false, false, false, false, 0xFFFF, 0x0001, 0x0000, true, true, false, false},
    {false, false, false, false, 0x7FFF, 0x0001, 0x8000, false, false, true, true},
    {false, false, true, false, 0x1234, 0x5678, 0x6912, false, false, false, false},
    {false, false, true, false, 0x9999, 0x0001, 0x0000, true, true, false, false},
    {false, false, true, true, 0x0999, 0x0001, 0x1001, false, false, false, false},
    // SBC, binary, 8-bit
    {true, true, false, true, 0x50, 0xF0, 0x60, false, false, false, false},
    {true, true, false, true, 0x50, 0xB0, 0xA0, false, false, true, true},
    {true, true, false, true, 0x05, 0x03, 0x02, true, false, false, false},
    {true, true, false, false, 0x05, 0x03, 0x01, true, false, false, false},
    {true, true, false, true, 0x00, 0x01, 0xFF, false, false, false, true},
    // SBC, decimal, 8-bit
    {true, true, true, true, 0x00, 0x01, 0x99, false, false, false, true},
    {true, true, true, true, 0x46, 0x12, 0x34, true, false, false, false},
    {true, true, true, true, 0x40, 0x13, 0x27, true, false, false, false},
    {true, true, true, false, 0x10, 0x01, 0x08, true, false, false, false},
    // SBC, binary and decimal, 16-bit
    {true, false, false, true, 0x0000, 0x0001, 0xFFFF, false, false, false, true},
    {true, false, false, true, 0x8000, 0x0001, 0x7FFF, true, false, true, false},
    {true, false, true, true, 0x1000, 0x0001, 0x0999, true, false, false, false},
    {true, false, true, true, 0x0000, 0x0001, 0x9999, false, false, false, true},
};

TEST(CpuOpcodes, AdcAndSbc) {
  for (const ArithCase& t : kArith) {
    // The readable name replaces a row number in failure output, as the cases have no names of
    // their own.
    char name[96];
    snprintf(name, sizeof name, "%s %s %s: %04X %c %04X carry %d", t.sbc ? "SBC" : "ADC",
             t.byte ? "8-bit" : "16-bit", t.decimal ? "decimal" : "binary", t.a, t.sbc ? '-' : '+',
             t.value, t.carry);
    SCOPED_TRACE(name);
    TestBus bus;
    Cpu* cpu = testbus_cpu(&bus);
    cpu->k = 0x12;
    cpu->pc = 0x8000;
    // The high byte of the accumulator must survive an 8-bit operation.
    cpu->a = t.byte ? static_cast<uint16_t>(0xAB00 | t.a) : t.a;
    // The flags are set one by one and not through a state string, because each case stores them
    // as separate booleans.
    cpu->mf = t.byte;
    cpu->d = t.decimal;
    cpu->c = t.carry;
    bus.mem[0x128000] = t.sbc ? 0xE9 : 0x69;
    // Both operand bytes are always written. An 8-bit instruction takes just the first as its
    // operand.
    bus.mem[0x128001] = static_cast<uint8_t>(t.value);
    bus.mem[0x128002] = static_cast<uint8_t>(t.value >> 8);
    cpu_runOpcode(cpu);
    // The $AB put above the operand must still be there, so $7F + $01 is expected as $AB80, not
    // $AC80 or $0080.
    uint16_t expectA = t.byte ? static_cast<uint16_t>(0xAB00 | t.result) : t.result;
    EXPECT_EQ(cpu->a, expectA);
    EXPECT_EQ(cpu->c, t.c);
    EXPECT_EQ(cpu->z, t.z);
    EXPECT_EQ(cpu->v, t.v);
    EXPECT_EQ(cpu->n, t.n);
    cpu_free(cpu);
  }
}

// With an empty cycle list, checkRow skips the bus comparison and the poll runs and looks at
// length and final state. TSB and TRB take Z from A AND the old memory byte: $0F with $F0 gives 0,
// so Z is set although $FF is written. BIT immediate changes Z alone, while the memory form copies
// N and V from the operand's top two bits.
static const Row kResultRows[] = {
    {"CMP 8-bit compares the low byte only", "P=20 A=12FF", "C9 FF", "", "P=23 A=12FF"},
    {"CMP 16-bit below", "P=00 A=1234", "C9 35 12", "", "P=80"},
    {"CPX 8-bit", "P=10 X=0010", "E0 20", "", "P=90"},
    {"CPX 16-bit equal", "X=1234", "E0 34 12", "", "P=03"},
    {"CPY 16-bit above", "Y=8000", "C0 01 00", "", "P=01"},
    {"BIT dp 8-bit takes n and v from memory", "P=20 A=12F0 @000040=C0", "24 40", "", "P=E0"},
    {"BIT dp 8-bit zero", "P=20 A=12F0 @000040=0F", "24 40", "", "P=22"},
    {"BIT dp 16-bit", "A=0001 @000040=00,C0", "24 40", "", "P=C2"},
    {"BIT # changes z only", "P=E0 A=00F0", "89 0F", "", "P=E2"},
    {"BIT # 16-bit", "P=C0 A=8000", "89 00 80", "", "P=C0"},
    {"LDA 8-bit keeps the high byte", "P=20 A=1234", "A9 80", "", "A=1280 P=A0"},
    {"LDX 8-bit", "P=10", "A2 FF", "", "X=00FF P=90"},
    {"LDY 16-bit", "", "A0 00 00", "", "Y=0000 P=02"},
    {"AND 8-bit", "P=20 A=12F0", "29 0F", "", "A=1200 P=22"},
    {"ORA 16-bit", "A=1200", "09 34 80", "", "A=9234 P=80"},
    {"EOR 8-bit", "P=20 A=12FF", "49 0F", "", "A=12F0 P=A0"},
    {"TSB 8-bit", "P=20 A=120F @000040=F0", "04 40", "", "@000040=FF P=22"},
    {"TRB 8-bit", "P=20 A=120F @000040=FF", "14 40", "", "@000040=F0 P=20"},
    {"TSB 16-bit", "A=00FF @000040=00,FF", "04 40", "", "@000040=FF,FF P=02"},
    {"TRB keeps n and v", "P=C0 A=FFFF @000040=0F,00", "14 40", "", "@000040=00,00 P=C0"},
    {"ASL 8-bit memory", "P=20 @000040=81", "06 40", "", "@000040=02 P=21"},
    {"LSR 16-bit memory", "@000040=01,00", "46 40", "", "@000040=00,00 P=03"},
    {"ROL 8-bit memory", "P=21 @000040=80", "26 40", "", "@000040=01 P=21"},
    {"ROR 16-bit memory", "P=01 @000040=02,00", "66 40", "", "@000040=01,80 P=80"},
    {"DEC 8-bit memory", "P=20 @000040=00", "C6 40", "", "@000040=FF P=A0"},
    {"INC 8-bit memory wraps", "P=20 @000040=FF", "E6 40", "", "@000040=00 P=22"},
    {"STZ 16-bit", "@345678=FF,FF", "9C 78 56", "", "@345678=00,00"},
};

// These rows fill the gap left by the addressing test, which leaves the final state unchecked.
TEST(CpuOpcodes, OperationResults) {
  for (const Row& row : kResultRows) checkRow(row);
}

// Every opcode appears in at least one of the tables above.
TEST(CpuOpcodes, TablesCoverAllOpcodes) {
  // Guards against an opcode that no test runs; it executes nothing itself and looks just at the
  // tables.
  std::set<int> covered;
  // Memory opcodes have no rows of their own to collect. They count as covered because the
  // addressing-mode test runs each of them and fails when it finds no row.
  for (int op = 0; op < 256; op++)
    if (opKindOf(static_cast<uint8_t>(op))) covered.insert(op);
  // Generic because the tables are arrays of different lengths; taking them by reference keeps the
  // length that the range loop needs.
  auto add = [&covered](const auto& table) {
    for (const Row& row : table)
      covered.insert(static_cast<int>(cputest_hex(row.code.substr(0, 2))));
  };
  // The accumulator and result tables need not be added, since their opcodes already appear among
  // the implied rows or the memory opcodes.
  add(kBranchRows);
  add(kImpliedRows);
  add(kOtherRows);
  for (int op = 0; op < 256; op++) EXPECT_TRUE(covered.count(op)) << "opcode " << hex8(op);
}

}  // namespace
