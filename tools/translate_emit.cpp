// The translator's emission of C++: the file of each chunk slot, the shared blocks its cases
// call and the chunk tables, the disassembly in their comments, and the case list.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filereplace.h"
#include "inventory.h"
#include "opcodes.h"
#include "translate.h"
#include "translate_parts.h"

// ---- Disassembly ----

namespace {

// What an addressing mode's operand is written as: a byte (dp, sr), a word (abs), a long
// address, an immediate of the instruction's width, a branch target, the two banks of a block
// move (source, then destination), the accumulator, or nothing.
enum class TrOperand { None, Accumulator, Byte, Word, Long, Immediate, Target, Banks };

// How an addressing mode is written: the operand between its punctuation, and the operand's
// name in the mode's form ("dp" in "(dp),Y").
struct TrModeShape {
  const char* before;
  const char* name;
  const char* after;
  TrOperand operand;
};

}  // namespace

static TrModeShape modeShape(OpMode mode) {
  using O = TrOperand;
  switch (mode) {
    case OpMode::Imp: return {"", "", "", O::None};
    case OpMode::Acc: return {"", "A", "", O::Accumulator};
    case OpMode::ImmM:
    case OpMode::ImmX: return {"#", "imm", "", O::Immediate};
    case OpMode::Imm8: return {"#", "imm8", "", O::Immediate};
    case OpMode::ImmWord: return {"", "imm16", "", O::Word};
    case OpMode::Rel: return {"", "rel", "", O::Target};
    case OpMode::RelLong: return {"", "rel16", "", O::Target};
    case OpMode::Dp: return {"", "dp", "", O::Byte};
    case OpMode::Dpx: return {"", "dp", ",X", O::Byte};
    case OpMode::Dpy: return {"", "dp", ",Y", O::Byte};
    case OpMode::Idp: return {"(", "dp", ")", O::Byte};
    case OpMode::Idx: return {"(", "dp", ",X)", O::Byte};
    case OpMode::Idy: return {"(", "dp", "),Y", O::Byte};
    case OpMode::Idl: return {"[", "dp", "]", O::Byte};
    case OpMode::Ily: return {"[", "dp", "],Y", O::Byte};
    case OpMode::Sr: return {"", "sr", ",S", O::Byte};
    case OpMode::Isy: return {"(", "sr", ",S),Y", O::Byte};
    case OpMode::Abs: return {"", "abs", "", O::Word};
    case OpMode::Abx: return {"", "abs", ",X", O::Word};
    case OpMode::Aby: return {"", "abs", ",Y", O::Word};
    case OpMode::Abl: return {"", "long", "", O::Long};
    case OpMode::Alx: return {"", "long", ",X", O::Long};
    case OpMode::Ind: return {"(", "abs", ")", O::Word};
    case OpMode::Iax: return {"(", "abs", ",X)", O::Word};
    case OpMode::Ial: return {"[", "abs", "]", O::Word};
    case OpMode::Blk: return {"", "src,dst", "", O::Banks};
  }
  return {"", "", "", O::None};
}

std::string tr_disasm(const TrCase& c) {
  const OpcodeInfo& info = opcodes_info(c.op);
  const TrModeShape shape = modeShape(info.mode);
  const uint32_t v = c.operand;
  std::string operand;
  switch (shape.operand) {
    case TrOperand::None: return info.mnemonic;
    case TrOperand::Accumulator: operand = shape.name; break;
    case TrOperand::Byte: operand = tr_fmt("$%02x", v); break;
    case TrOperand::Word: operand = tr_fmt("$%04x", v); break;
    case TrOperand::Long: operand = tr_fmt("$%06x", v); break;
    case TrOperand::Immediate:
      operand = c.len == 2 ? tr_fmt("$%02x", v) : tr_fmt("$%04x", v);
      break;
    case TrOperand::Target: operand = tr_fmt("$%04x", tr_branchTarget(c) & 0xffff); break;
    case TrOperand::Banks: operand = tr_fmt("$%02x,$%02x", v >> 8, v & 0xff); break;
  }
  return tr_fmt("%s %s%s%s", info.mnemonic, shape.before, operand.c_str(), shape.after);
}

// The operand form of an addressing mode, as a block's comment names it ("dp,X").
static std::string modeForm(OpMode mode) {
  const TrModeShape shape = modeShape(mode);
  return std::string(shape.before) + shape.name + shape.after;
}

// ---- Emission ----

namespace {

struct SymbolIndex {
  std::map<uint32_t, const InvSymbol*> shortSyms;  // by start address
  std::map<uint32_t, const InvSymbol*> longSyms;
};

struct Emitter {
  const TrImage* image;
  const Inventory* inv;
  const TrResult* result;
  SymbolIndex syms;
  std::map<uint32_t, std::string> names;  // routine names by address
};

}  // namespace

static std::string lookupIn(const std::map<uint32_t, const InvSymbol*>& m, uint32_t adr) {
  auto it = m.upper_bound(adr);
  if (it == m.begin()) return "";
  --it;
  const InvSymbol* s = it->second;
  if (adr >= s->adr + s->size) return "";
  if (adr == s->adr) return s->name;
  return tr_fmt("%s+%u", s->name.c_str(), adr - s->adr);
}

// The symbol an operand refers to, if the symbol file names it.
static std::string symbolFor(const Emitter& e, const TrCase& c) {
  const OpcodeInfo& info = opcodes_info(c.op);
  switch (info.mode) {
    case OpMode::Dp:
    case OpMode::Dpx:
    case OpMode::Dpy:
    case OpMode::Idp:
    case OpMode::Idx:
    case OpMode::Idy:
    case OpMode::Idl:
    case OpMode::Ily: return lookupIn(e.syms.shortSyms, c.operand & 0xff);
    case OpMode::Abs:
    case OpMode::Abx:
    case OpMode::Aby:
    case OpMode::Ind:
    case OpMode::Iax:
    case OpMode::Ial:
      // A transfer's operand in the program bank is code (its name is the routine's, below);
      // the pointers of JMP (abs) and JML [abs] are data in bank 0.
      if (info.succ != OpSucc::Next && (info.mode == OpMode::Abs || info.mode == OpMode::Iax))
        return "";
      return lookupIn(e.syms.shortSyms, c.operand & 0xffff);
    case OpMode::Abl:
    case OpMode::Alx: {
      if (opcodes_target(info) == OpTarget::Long) return "";
      std::string s = lookupIn(e.syms.longSyms, c.operand);
      if (!s.empty()) return s;
      uint8_t bank = (uint8_t)(c.operand >> 16);
      uint16_t a = (uint16_t)c.operand;
      // Low work RAM is reached through banks $00-$3F, $80-$BF and $7E.
      if (a < 0x2000 && ((bank & 0x40) == 0 || bank == 0x7e)) return lookupIn(e.syms.shortSyms, a);
      return "";
    }
    default: return "";
  }
}

// The routine name at a transfer's target, if a run starts there.
static std::string targetName(const Emitter& e, const TrCase& c) {
  const OpcodeInfo& info = opcodes_info(c.op);
  uint32_t t;
  if (info.mode == OpMode::Rel || info.mode == OpMode::RelLong) t = tr_branchTarget(c);  // also PER
  else if (!tr_transferTarget(c, &t)) return "";
  auto it = e.names.find(t);
  if (it == e.names.end()) return "";
  return it->second;
}

static std::string label(uint32_t adr, uint8_t mode) {
  return tr_fmt("L_%04x_%u", (unsigned)(adr & 0xffff), (unsigned)mode);
}

static unsigned chunkId(uint32_t adr) { return ((adr >> 16) << 6) | ((adr & 0xffff) >> 10); }

// Whether (adr, mode) is a case of the chunk that holds `from`.
static bool inChunk(const TrResult& r, uint32_t from, uint32_t adr, uint8_t mode) {
  if ((from >> 16) != (adr >> 16) || chunkId(from) != chunkId(adr)) return false;
  return r.cases.count(tr_key(adr, mode)) != 0;
}

// The width policy of the shared block of an opcode in a register-width mode (rc_helpers.h):
// the mode's widths that the opcode uses compiled in, the others read at run time, so that
// modes that differ only in an unused width share one block.
static std::string blockPolicy(uint8_t op, uint8_t mode) {
  const OpWidths w = opcodes_widths(op);
  const unsigned m = mode & 1, x = (mode >> 1) & 1;
  if (w.m && w.x) return tr_fmt("rc_w%u", (unsigned)mode);
  if (w.m) return tr_fmt("rc_wm%u", m);
  if (w.x) return tr_fmt("rc_wx%u", x);
  return "rc_wr";
}

// The block of a case: one call of the shared block of its opcode and widths (pc, the opcode
// fetch, the instruction, rc_icount and the exit test), then the successor. A block that may
// continue within the chunk returns when the exit test says so; one that cannot returns
// after the call.
static std::string blockText(const TrResult& r, const TrCase& c, uint32_t nextEmitted,
                             bool haveNextEmitted) {
  const OpcodeInfo& info = opcodes_info(c.op);
  const uint32_t next = tr_adrAfter(c.adr, c.len);
  const std::string call = tr_fmt("rc_case<0x%02x, %s>(0x%04x, 0x%x)", c.op,
                                  blockPolicy(c.op, c.mode).c_str(), (unsigned)(c.adr & 0xffff),
                                  c.operand);
  const std::string leave = "  " + call + ";\n  return true;\n";
  const std::string out = "  if (" + call + ") return true;\n";
  auto go = [&](uint32_t adr, uint8_t mode) {
    if (haveNextEmitted && nextEmitted == tr_key(adr, mode)) return std::string();
    return "  goto " + label(adr, mode) + ";\n";
  };
  switch (info.succ) {
    case OpSucc::Next:
      if (!inChunk(r, c.adr, next, c.mode)) return leave;
      return out + go(next, c.mode);
    case OpSucc::Branch: {
      uint32_t t = tr_branchTarget(c);
      bool tin = inChunk(r, c.adr, t, c.mode), nin = inChunk(r, c.adr, next, c.mode);
      if (!tin && !nin) return leave;
      std::string text = out;
      if (tin)
        text += tr_fmt("  if (cpu->pc == 0x%04x) goto %s;\n", t & 0xffff, label(t, c.mode).c_str());
      else text += tr_fmt("  if (cpu->pc == 0x%04x) return true;\n", t & 0xffff);
      if (nin) return text + go(next, c.mode);
      return text + "  return true;\n";
    }
    case OpSucc::Jump: {
      uint32_t t = 0;
      tr_transferTarget(c, &t);
      if (!inChunk(r, c.adr, t, c.mode)) return leave;
      return out + go(t, c.mode);
    }
    case OpSucc::Width: {
      std::vector<uint8_t> modes;
      for (uint8_t m = 0; m < 4; m++) {
        if (inChunk(r, c.adr, next, m)) modes.push_back(m);
      }
      if (modes.empty()) return leave;
      std::string text = out + "  switch (rc_mode(cpu)) {\n";
      for (uint8_t m : modes) text += tr_fmt("    case %u: goto %s;\n", m, label(next, m).c_str());
      return text + "    default: return true;\n  }\n";
    }
    case OpSucc::BlockMove: {
      std::string text = out + tr_fmt("  if (cpu->pc == 0x%04x) goto %s;\n", c.adr & 0xffff,
                                      label(c.adr, c.mode).c_str());
      if (inChunk(r, c.adr, next, c.mode)) return text + go(next, c.mode);
      return text + "  return true;\n";
    }
    case OpSucc::Call:
    case OpSucc::Leave: return leave;
  }
  return leave;
}

static void buildEmitter(const TrImage& image, const Inventory& inv, const TrResult& result,
                         Emitter* e) {
  e->image = &image;
  e->inv = &inv;
  e->result = &result;
  for (const InvSymbol& s : inv.symbols) {
    if (s.isLong) e->syms.longSyms.emplace(s.adr, &s);
    else e->syms.shortSyms.emplace(s.adr, &s);
  }
  // Routine names of runs first, then the entries inside runs; the first name of an address
  // is kept.
  for (const InvRun& r : inv.runs) {
    if (!r.name.empty()) e->names.emplace(((uint32_t)r.bank << 16) | r.first, r.name);
  }
  for (const InvEntry& n : inv.entries) {
    e->names.emplace(((uint32_t)n.bank << 16) | n.adr, n.name);
  }
}

using TrCaseMap = std::map<uint32_t, TrCase>;

// The first chunk slot that gets a file: chunks lie in slots 32-63 ($8000-$FFFF).
constexpr unsigned kFirstFileSlot = 32;

static std::string fileHeader(const Emitter& e, const char* what) {
  return tr_fmt(
      "// Translated code of %s, made by bwk2_translate from the image with CRC-32 %08x.\n"
      "// Valid for that image only; generated in the build tree, never edited.\n",
      what, e.image->crc);
}

// The chunk function of the cases [it, cend), all of one chunk.
static std::string chunkText(const Emitter& e, TrCaseMap::const_iterator it,
                             TrCaseMap::const_iterator cend) {
  const TrResult& r = *e.result;
  const unsigned id = chunkId(it->second.adr);
  const unsigned bank = id >> 6;
  std::string out = tr_fmt("\n// %02x:%04x-%04x\nbool rc_chunk_%04x(Cpu* cpu) {\n", bank,
                           (id & 63) << 10, ((id & 63) << 10) + 0x3ff, id);
  out += tr_fmt("  rc_enter(cpu, 0x%06x);\n", bank << 16);
  out += "  switch ((rc_mode(cpu) << 16) | cpu->pc) {\n";
  for (auto i = it; i != cend; ++i) {
    out += tr_fmt("    case 0x%05x: goto %s;\n",
                  ((unsigned)i->second.mode << 16) | (i->second.adr & 0xffff),
                  label(i->second.adr, i->second.mode).c_str());
  }
  out += "    default: return false;\n  }\n";
  for (auto i = it; i != cend; ++i) {
    const TrCase& c = i->second;
    auto ni = std::next(i);
    std::string comment = tr_disasm(c);
    std::string sym = symbolFor(e, c);
    if (!sym.empty()) comment += "  ; " + sym;
    std::string tname = targetName(e, c);
    if (!tname.empty()) comment += "  ; -> " + tname;
    auto named = e.names.find(c.adr);
    if (named != e.names.end()) out += "\n  // " + named->second + "\n";
    out += label(c.adr, c.mode) + ":  // " + comment + "\n";
    out += blockText(r, c, ni != cend ? ni->first : 0, ni != cend);
  }
  out += "}\n";
  return out;
}

// The cases of chunk slots [first, last] of a bank, as ranges of the case map, one per chunk.
static std::vector<std::pair<TrCaseMap::const_iterator, TrCaseMap::const_iterator>> chunkRanges(
    const Emitter& e, uint8_t bank, unsigned firstSlot, unsigned lastSlot) {
  const TrResult& r = *e.result;
  std::vector<std::pair<TrCaseMap::const_iterator, TrCaseMap::const_iterator>> out;
  auto it = r.cases.lower_bound(tr_key(((uint32_t)bank << 16) | (firstSlot << 10), 0));
  auto end = lastSlot == 63
                 ? r.cases.lower_bound(tr_key(((uint32_t)bank + 1) << 16, 0))
                 : r.cases.lower_bound(tr_key(((uint32_t)bank << 16) | ((lastSlot + 1) << 10), 0));
  if (bank == 0xff && lastSlot == 63) end = r.cases.end();
  while (it != end) {
    unsigned id = chunkId(it->second.adr);
    auto cend = it;
    while (cend != end && chunkId(cend->second.adr) == id) ++cend;
    out.push_back({it, cend});
    it = cend;
  }
  return out;
}

// The shared blocks (rc_block, one per opcode and width policy) that the cases of [it, end)
// call.
static std::set<std::pair<uint8_t, std::string>> blocksUsed(TrCaseMap::const_iterator it,
                                                            TrCaseMap::const_iterator end) {
  std::set<std::pair<uint8_t, std::string>> used;
  for (; it != end; ++it) used.insert({it->second.op, blockPolicy(it->second.op, it->second.mode)});
  return used;
}

// One block's line, with its instruction's mnemonic and addressing mode in a comment (aligned
// over the policies, whose names are five or six letters long).
static std::string blockDeclaration(const char* how, const std::pair<uint8_t, std::string>& b) {
  const OpcodeInfo& info = opcodes_info(b.first);
  const std::string form = modeForm(info.mode);
  const std::string line = tr_fmt("%stemplate bool rc_block<0x%02x, %s>(uint64_t);", how,
                                  (unsigned)b.first, b.second.c_str());
  return tr_fmt("%-*s  // %s%s%s\n", (int)(strlen(how) + 47), line.c_str(), info.mnemonic,
                form.empty() ? "" : " ", form.c_str());
}

// The include and the blocks that the file's chunks call, which blocks.cpp makes once for the
// whole program.
static std::string chunkFileStart(
    const std::vector<std::pair<TrCaseMap::const_iterator, TrCaseMap::const_iterator>>& ranges) {
  std::set<std::pair<uint8_t, std::string>> used;
  for (const auto& [it, cend] : ranges) used.merge(blocksUsed(it, cend));
  std::string out = "#include \"rc_helpers.h\"\n\n";
  for (const auto& b : used) out += blockDeclaration("extern ", b);
  return out;
}

// The file of one chunk slot: its chunk, or nothing when the slot has none (the build lists
// every slot of an output bank).
static std::string slotSource(const Emitter& e, uint8_t bank, unsigned slot) {
  auto ranges = chunkRanges(e, bank, slot, slot);
  std::string out = fileHeader(e, tr_fmt("chunk slot %02x:%04x-%04x", (unsigned)bank, slot << 10,
                                         (slot << 10) + 0x3ff)
                                      .c_str());
  if (ranges.empty()) return out + "// The slot holds no chunk.\n";
  out += chunkFileStart(ranges);
  for (const auto& [it, cend] : ranges) out += chunkText(e, it, cend);
  return out;
}

std::string tr_blockSource(const TrImage& image, const TrResult& result) {
  std::string out = tr_fmt(
      "// The shared blocks of the translation of the image with CRC-32 %08x: one for each\n"
      "// opcode and width policy that its cases use, made here once for the whole program.\n"
      "#include \"rc_helpers.h\"\n\n",
      image.crc);
  for (const auto& b : blocksUsed(result.cases.begin(), result.cases.end()))
    out += blockDeclaration("", b);
  return out;
}

std::string tr_tableSource(const TrImage& image, const TrResult& result) {
  std::set<unsigned> chunks;
  for (const auto& [key, c] : result.cases) chunks.insert(chunkId(c.adr));
  std::string out;
  out += tr_fmt(
      "// Chunk tables of the translation of the image with CRC-32 %08x: %zu cases in %zu "
      "chunks.\n#include \"rc_tables.h\"\n\n",
      image.crc, result.cases.size(), chunks.size());
  for (unsigned id : chunks) out += tr_fmt("bool rc_chunk_%04x(Cpu* cpu);\n", id);
  std::set<unsigned> banks;
  for (unsigned id : chunks) banks.insert(id >> 6);
  for (unsigned b : banks) {
    out += tr_fmt("\nstatic const RcChunkFn rc_bank_%02x[64] = {\n", b);
    for (unsigned s = 0; s < 64; s++) {
      unsigned id = (b << 6) | s;
      out += chunks.count(id) ? tr_fmt("    rc_chunk_%04x,\n", id) : std::string("    nullptr,\n");
    }
    out += "};\n";
  }
  out += "\nconst RcChunkFn* const rc_banks[256] = {\n";
  for (unsigned b = 0; b < 256; b++) {
    out += banks.count(b) ? tr_fmt("    rc_bank_%02x,\n", b) : std::string("    nullptr,\n");
  }
  out += "};\n";
  out += tr_fmt("const int rc_insn_count = %zu;\n", result.cases.size());
  out += tr_fmt("const uint32_t rc_rom_crc = 0x%08xu;\n", image.crc);
  return out;
}

std::string tr_caseList(const TrResult& result) {
  std::string out;
  for (const auto& [key, c] : result.cases) out += tr_fmt("%06x %u\n", c.adr, (unsigned)c.mode);
  return out;
}

bool tr_checkCaseListPath(const std::string& path, std::string* error) {
  // A new file, or one that takes the place of a regular file (what a link leads to counts).
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  *error = path + ": not a regular file";
  return false;
}

bool tr_writeCaseList(const std::string& path, const TrResult& result, std::string* error) {
  if (!tr_checkCaseListPath(path, error)) return false;
  const std::string text = tr_caseList(result);
  // Replaced in one step: a file that cannot be written keeps what it held, and whatever the run
  // made on the way (its temporary) is removed.
  errno = 0;
  if (writeFileReplacing(path, text.data(), text.size())) return true;
  const int e = errno;
  *error = path + ": cannot write";
  if (e != 0) *error += std::string(": ") + strerror(e);
  return false;
}

static bool writeFile(const std::string& path, const std::string& text, std::string* error) {
  // An interrupted run leaves the old file or the new one, never a half file.
  if (writeFileReplacing(path, text.data(), text.size())) return true;
  *error = path + ": write failed";
  return false;
}

bool tr_emit(const TrImage& image, const Inventory& inv, const TrOptions& opt,
             const TrResult& result, const std::string& dir, std::string* error) {
  Emitter e;
  buildEmitter(image, inv, result, &e);
  std::set<uint8_t> banks;
  if (opt.banksGiven) {
    banks.insert(opt.banks.begin(), opt.banks.end());
  } else {
    for (const auto& [key, c] : result.cases) banks.insert((uint8_t)(c.adr >> 16));
  }
  // One file per chunk slot, so that the build compiles the chunks in parallel and each
  // compiler holds one chunk; the slots that hold no chunk get an empty file.
  for (const auto& [key, c] : result.cases) {
    const unsigned slot = (c.adr & 0xffff) >> 10;
    if (slot < kFirstFileSlot) {
      *error = tr_fmt("%02x:%04x: a chunk below $8000 has no file of its own",
                      (unsigned)(c.adr >> 16), (unsigned)(c.adr & 0xffff));
      return false;
    }
  }
  for (uint8_t b : banks) {
    for (unsigned slot = kFirstFileSlot; slot < 64; slot++) {
      if (!writeFile(tr_fmt("%s/bank_%02x_%02x.cpp", dir.c_str(), (unsigned)b, slot),
                     slotSource(e, b, slot), error))
        return false;
    }
  }
  return writeFile(dir + "/blocks.cpp", tr_blockSource(image, result), error) &&
         writeFile(dir + "/table.cpp", tr_tableSource(image, result), error);
}
