// The translator's build: every run of the inventory decoded in its mode, the set of cases
// closed under static control flow, and every total the inventory states compared with the
// translation; and the dry run, which checks the inventory's files without a build.
#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "inventory.h"
#include "memmap.h"
#include "opcodes.h"
#include "translate.h"
#include "translate_parts.h"

// ---- Decoding ----

static bool decodeAt(const TrImage& image, uint32_t adr, uint8_t mode, TrCase* c,
                     std::string* problem) {
  uint8_t op = 0;
  if (!tr_romByte(image, adr, &op)) {
    *problem = tr_fmt("%s is not ROM", inv_adrText(adr).c_str());
    return false;
  }
  int len = opcodes_length(op, (mode & 1) != 0, (mode & 2) != 0);
  c->adr = adr;
  c->mode = mode;
  c->op = op;
  c->len = (uint8_t)len;
  c->operand = 0;
  for (int i = 1; i < len; i++) {
    uint32_t a = tr_adrAfter(adr, i);
    uint8_t b = 0;
    if (!tr_romByte(image, a, &b)) {
      *problem =
          tr_fmt("the operand bytes of %s (%s) wrap past %02x:ffff into %s, which is not ROM",
                 tr_caseText(adr, mode).c_str(), opcodes_info(op).mnemonic, (unsigned)(adr >> 16),
                 inv_adrText(a).c_str());
      return false;
    }
    c->operand |= (uint32_t)b << (8 * (i - 1));
  }
  return true;
}

// The register-width mode after REP or SEP with this mask, as the native-mode CPU sets it.
static uint8_t modeAfterMask(uint8_t mode, uint8_t op, uint8_t mask) {
  bool mf = mode & 1, xf = mode & 2;
  if (op == 0xc2) {
    if (mask & 0x20) mf = false;
    if (mask & 0x10) xf = false;
  } else {
    if (mask & 0x20) mf = true;
    if (mask & 0x10) xf = true;
  }
  return (uint8_t)((xf ? 2 : 0) | (mf ? 1 : 0));
}

namespace {

struct Succ {
  uint32_t adr;
  uint8_t mode;
  TrWhy why;
};

}  // namespace

// Static successors under the closure rule.
static void successors(const TrCase& c, std::vector<Succ>* out) {
  out->clear();
  const OpcodeInfo& info = opcodes_info(c.op);
  uint32_t next = tr_adrAfter(c.adr, c.len);
  uint32_t target = 0;
  const bool hasTarget = tr_transferTarget(c, &target);
  switch (info.succ) {
    case OpSucc::Next:
    case OpSucc::BlockMove: out->push_back({next, c.mode, TrWhy::Next}); break;
    case OpSucc::Branch:
      out->push_back({tr_branchTarget(c), c.mode, TrWhy::Branch});
      out->push_back({next, c.mode, TrWhy::Next});
      break;
    case OpSucc::Jump: out->push_back({target, c.mode, TrWhy::Jump}); break;
    case OpSucc::Width:
      // REP and SEP (the mask in their operand): the mode that follows statically. PLP and
      // XCE: the inventory says.
      if (info.mode == OpMode::Imm8)
        out->push_back({next, modeAfterMask(c.mode, c.op, (uint8_t)c.operand), TrWhy::Width});
      break;
    case OpSucc::Call:
      // JSR (abs,X) reads its target at run time: only the return point is known.
      if (hasTarget) out->push_back({target, c.mode, TrWhy::Call});
      out->push_back({next, c.mode, TrWhy::Return});
      break;
    case OpSucc::Leave:
      if (hasTarget) out->push_back({target, c.mode, TrWhy::Jump});  // JML long
      break;
  }
}

static const char* whyText(TrWhy why) {
  switch (why) {
    case TrWhy::Run: return "run";
    case TrWhy::Next: return "the next instruction after";
    case TrWhy::Branch: return "the branch target of";
    case TrWhy::Jump: return "the jump target of";
    case TrWhy::Call: return "the call target of";
    case TrWhy::Return: return "the return point of";
    case TrWhy::Width: return "the instruction after the width change of";
  }
  return "";
}

static bool bankIsOutput(const TrOptions& opt, uint8_t bank) {
  if (!opt.banksGiven) return true;
  return std::find(opt.banks.begin(), opt.banks.end(), bank) != opt.banks.end();
}

// Checks that a case may be translated at all: in ROM, in an allowed chunk slot, in an output
// bank. Returns the problem text, or "" when it may.
static std::string placeProblem(const TrOptions& opt, uint32_t adr) {
  uint8_t bank = (uint8_t)(adr >> 16);
  unsigned slot = (adr & 0xffff) >> 10;
  if (slot < 32) {
    return tr_fmt("%s lies below $8000, outside the chunk slots", inv_adrText(adr).c_str());
  }
  if (!tr_slotAllowed(bank, slot, opt.game)) {
    if (opt.game != nullptr && memmap_isRomAddress(bank, (uint16_t)adr))
      return tr_fmt("%s lies in slot %u of bank $%02x, which is not a chunk slot of the game",
                    inv_adrText(adr).c_str(), slot, (unsigned)bank);
    return tr_fmt("%s is not ROM", inv_adrText(adr).c_str());
  }
  if (!bankIsOutput(opt, bank)) {
    return tr_fmt("%s lies in bank $%02x, which has no run in the inventory (add one for it)",
                  inv_adrText(adr).c_str(), (unsigned)bank);
  }
  return "";
}

// Decodes one run into its cases. False with the problem when it does not decode as stated.
static bool decodeRun(const TrImage& image, const TrOptions& opt, const InvRun& r,
                      std::vector<TrCase>* out, std::string* error) {
  out->clear();
  uint32_t pc = r.first;
  uint32_t lastStart = 0, lastEnd = 0;
  while (pc <= r.last) {
    uint32_t adr = ((uint32_t)r.bank << 16) | pc;
    std::string p = placeProblem(opt, adr);
    if (!p.empty()) {
      *error = tr_runText(r) + ": " + p;
      return false;
    }
    TrCase c;
    if (!decodeAt(image, adr, r.mode, &c, &p)) {
      *error = tr_runText(r) + ": " + p;
      return false;
    }
    lastStart = pc;
    lastEnd = pc + c.len - 1;
    out->push_back(c);
    pc += c.len;
  }
  if (lastStart != r.last && lastEnd != r.last) {
    *error = tr_runText(r) + tr_fmt(
                                 ": the last instruction kept (%s) starts at %02x:%04x and ends at "
                                 "%02x:%04x; the run must end at its start or on its last byte",
                                 opcodes_info(out->back().op).mnemonic, (unsigned)r.bank,
                                 (unsigned)lastStart, (unsigned)r.bank,
                                 (unsigned)(lastEnd & 0xffff));
    return false;
  }
  if (r.count >= 0 && (size_t)r.count != out->size()) {
    *error =
        tr_runText(r) + tr_fmt(": states %d instructions, decodes as %zu", r.count, out->size());
    return false;
  }
  return true;
}

// Seeds the set from the runs that are kept and closes it under static control flow. On a
// closure problem returns false with *error and *blame = the run whose closure met it.
static bool closeSet(const TrImage& image, const Inventory& inv, const TrOptions& opt,
                     const std::vector<std::vector<TrCase>>& decoded,
                     const std::vector<bool>& dropped, TrResult* result, int* blame,
                     std::string* error) {
  result->cases.clear();
  std::deque<uint32_t> work;
  for (size_t ri = 0; ri < inv.runs.size(); ri++) {
    if (dropped[ri]) continue;
    for (TrCase c : decoded[ri]) {
      c.seed = (int)ri;
      uint32_t key = tr_key(c.adr, c.mode);
      if (result->cases.emplace(key, c).second) work.push_back(key);
    }
  }

  std::vector<Succ> succ;
  while (!work.empty()) {
    uint32_t key = work.front();
    work.pop_front();
    const TrCase from = result->cases.at(key);
    successors(from, &succ);
    for (const Succ& s : succ) {
      if (!memmap_isRomAddress((uint8_t)(s.adr >> 16), (uint16_t)s.adr)) continue;  // RAM, I/O
      uint32_t skey = tr_key(s.adr, s.mode);
      if (result->cases.count(skey)) continue;
      std::string p = placeProblem(opt, s.adr);
      TrCase c;
      if (p.empty()) decodeAt(image, s.adr, s.mode, &c, &p);
      if (!p.empty()) {
        *error = tr_fmt("case %s, %s %s (%s): %s", tr_caseText(s.adr, s.mode).c_str(),
                        whyText(s.why), tr_caseText(from.adr, from.mode).c_str(),
                        tr_disasm(from).c_str(), p.c_str());
        *blame = from.seed;
        return false;
      }
      c.seed = from.seed;
      result->cases.emplace(skey, c);
      work.push_back(skey);
    }
  }
  return true;
}

// ---- The steps of a build ----

namespace {

// What the steps of one build share: its inputs, the runs as decoded and which of them are
// left to the interpreter.
struct Build {
  const TrImage& image;
  const Inventory& inv;
  const TrOptions& opt;
  TrResult* result;
  std::vector<std::vector<TrCase>> decoded;
  std::vector<bool> dropped;
};

}  // namespace

// A finding that stops a strict build (false, with *error) and is one warning of a lenient one.
static bool finding(Build& b, const std::string& text, std::string* error) {
  if (!b.opt.lenient) {
    *error = text;
    return false;
  }
  b.result->warnings.push_back(text);
  return true;
}

// Names do not depend on the image: two names for one address keep the first.
static bool checkNames(Build& b, std::string* error) {
  std::vector<std::string> names = inv_nameProblems(b.inv);
  if (!names.empty() && !b.opt.lenient) {
    *error = names[0];
    return false;
  }
  for (const std::string& n : names) b.result->warnings.push_back(n + " (the first name is kept)");
  return true;
}

// Decodes every run as stated; a lenient build drops the ones that do not decode.
static bool decodeRuns(Build& b, std::string* error) {
  const size_t nRuns = b.inv.runs.size();
  b.decoded.assign(nRuns, {});
  b.dropped.assign(nRuns, false);
  std::string problem;
  for (size_t ri = 0; ri < nRuns; ri++) {
    if (decodeRun(b.image, b.opt, b.inv.runs[ri], &b.decoded[ri], &problem)) continue;
    if (!b.opt.lenient) {
      *error = problem;
      return false;
    }
    b.result->warnings.push_back(problem + "; the run is left to the interpreter");
    b.dropped[ri] = true;
  }
  return true;
}

// Closes the set; a run whose closure leaves what can be translated is dropped and the closure
// starts again without it.
static bool closeDroppingRuns(Build& b, std::string* error) {
  std::string problem;
  for (;;) {
    int blame = -1;
    if (closeSet(b.image, b.inv, b.opt, b.decoded, b.dropped, b.result, &blame, &problem))
      return true;
    if (!b.opt.lenient || blame < 0) {
      *error = problem;
      return false;
    }
    b.result->warnings.push_back(tr_runText(b.inv.runs[(size_t)blame]) + ": " + problem +
                                 "; the run is left to the interpreter");
    b.dropped[(size_t)blame] = true;
  }
}

// The runs translated and left out, and the cases of the left-out runs that nothing else
// translates.
static void tallyRuns(Build& b) {
  TrResult& r = *b.result;
  std::set<uint32_t> leftOut;
  for (size_t ri = 0; ri < b.inv.runs.size(); ri++) {
    if (!b.dropped[ri]) {
      r.runsTranslated++;
      continue;
    }
    r.runsLeftOut++;
    for (const TrCase& c : b.decoded[ri]) {
      uint32_t key = tr_key(c.adr, c.mode);
      if (!r.cases.count(key)) leftOut.insert(key);
    }
  }
  r.casesLeftOut = (int)leftOut.size();
}

// An image that is not the game decodes few of the stated runs; it is refused in one line,
// without the warnings about each run.
static bool refuseIfNotTheGame(Build& b, std::string* error) {
  const size_t nRuns = b.inv.runs.size();
  if (!b.opt.lenient || nRuns == 0 ||
      (size_t)b.result->runsTranslated * 10 >= nRuns * (size_t)tr_keptRunsPerTen)
    return true;
  b.result->warnings.clear();
  *error = tr_fmt("not the supported game: only %d of %zu runs decode as the inventory states",
                  b.result->runsTranslated, nRuns);
  return false;
}

// After PLP and XCE the mode is known only at run time: a complete inventory translates the
// next instruction in the mode that follows.
static bool checkWidthEntries(Build& b, std::string* error) {
  if (!b.inv.complete) return true;
  for (const auto& [key, c] : b.result->cases) {
    const OpcodeInfo& info = opcodes_info(c.op);
    if (info.succ != OpSucc::Width || info.mode == OpMode::Imm8) continue;  // PLP, XCE
    uint32_t next = tr_adrAfter(c.adr, c.len);
    bool any = false;
    for (uint8_t m = 0; m < 4; m++) any = any || b.result->cases.count(tr_key(next, m));
    if (any) continue;
    std::string text = tr_fmt(
        "the inventory is marked complete, but nothing is translated at %s, "
        "after the %s at %s",
        inv_adrText(next).c_str(), opcodes_info(c.op).mnemonic, tr_caseText(c.adr, c.mode).c_str());
    // The run line that holds it, or the one whose closure reached it first.
    if (c.seed >= 0 && (size_t)c.seed < b.inv.runs.size()) {
      const std::vector<TrCase>& own = b.decoded[(size_t)c.seed];
      const uint32_t adr = c.adr;
      const uint8_t mode = c.mode;
      const bool holds = std::any_of(own.begin(), own.end(), [adr, mode](const TrCase& k) {
        return k.adr == adr && k.mode == mode;
      });
      text = tr_runText(b.inv.runs[(size_t)c.seed]) + ": " + text +
             (holds ? ", which this run holds" : ", which this run's closure reaches");
    }
    if (!finding(b, text, error)) return false;
  }
  return true;
}

// The cases a stated total counts: those the named runs decode (runs left out count nothing)
// and every case of the translation, in any mode, that starts in one of its ranges.
static size_t countedCases(const Build& b, const InvCount& c) {
  std::set<uint32_t> keys;
  if (!c.names.empty()) {
    for (size_t ri = 0; ri < b.inv.runs.size(); ri++) {
      const InvRun& r = b.inv.runs[ri];
      if (b.dropped[ri] || std::find(c.names.begin(), c.names.end(), r.name) == c.names.end())
        continue;
      for (const TrCase& k : b.decoded[ri]) keys.insert(tr_key(k.adr, k.mode));
    }
  }
  for (const InvRange& rg : c.ranges) {
    const uint32_t bank = (uint32_t)rg.bank << 16;
    auto it = b.result->cases.lower_bound(tr_key(bank | rg.first, 0));
    auto end = b.result->cases.upper_bound(tr_key(bank | rg.last, 3));
    for (; it != end; ++it) keys.insert(it->first);
  }
  return keys.size();
}

// Every "#count" line against the translation.
static bool checkStatedCounts(Build& b, std::string* error) {
  for (const InvCount& c : b.inv.counts) {
    size_t got = countedCases(b, c);
    if ((int)got == c.total) continue;
    if (!finding(b,
                 tr_fmt("%s:%d: states %d cases for %s; the translation has %zu", c.file.c_str(),
                        c.line, c.total, c.text.c_str(), got),
                 error))
      return false;
  }
  return true;
}

// "n" when a figure is known, "lo-hi" when only its bounds are.
static std::string boundText(int lo, int hi) {
  return lo == hi ? tr_fmt("%d", lo) : tr_fmt("%d-%d", lo, hi);
}

// Whether a case starts in a chunk that the chunk file states as not transcribed.
static bool untranscribedAt(const TrGameData& g, uint32_t adr) {
  for (const TrUntranscribed& u : g.untranscribed) {
    const InvRange& r = u.range;
    if ((adr >> 16) == r.bank && (adr & 0xffff) >= r.first && (adr & 0xffff) <= r.last) return true;
  }
  return false;
}

namespace {

// What the untranscribed chunks of one bank (or of all) take from its stated figures: that many
// chunks exactly, and at most one case per address and mode of their ranges, at least one case
// and one address per chunk.
struct TrLeftOut {
  int chunks = 0;
  int addresses = 0;
  std::string text;  // the ranges, for messages
};

}  // namespace

static TrLeftOut leftOut(const TrGameData& g, int bank) {
  TrLeftOut out;
  std::set<uint32_t> slots, adrs;
  for (const TrUntranscribed& u : g.untranscribed) {
    const InvRange& r = u.range;
    if (bank >= 0 && r.bank != bank) continue;
    slots.insert(((uint32_t)r.bank << 6) | (r.first >> 10u));
    for (uint32_t a = r.first; a <= r.last; a++) adrs.insert(((uint32_t)r.bank << 16) | a);
    if (!out.text.empty()) out.text += ", ";
    out.text += tr_rangeText(r);
  }
  out.chunks = (int)slots.size();
  out.addresses = (int)adrs.size();
  return out;
}

// A complete inventory of the game against the game's chunk file: each bank line and, when
// they all hold, the total line, whose chunks and cases are then those of the bank lines, so
// that one slip is one warning. The cases in an untranscribed chunk are left out of the
// translation's figures, and the stated figures then bound what lies outside it.
static bool checkGameTotals(Build& b, std::string* error) {
  if (b.opt.game == nullptr || !b.inv.complete) return true;
  const TrGameData& g = *b.opt.game;
  std::map<uint8_t, std::set<unsigned>> chunks;
  std::map<uint8_t, std::array<int, 5>> counts;  // per mode, then all
  std::set<uint32_t> addresses;
  for (const auto& [key, c] : b.result->cases) {
    if (untranscribedAt(g, c.adr)) continue;
    uint8_t bank = (uint8_t)(c.adr >> 16);
    chunks[bank].insert((c.adr & 0xffff) >> 10);
    counts[bank][c.mode]++;
    counts[bank][4]++;
    addresses.insert(c.adr);
  }
  int allChunks = 0, allCases = 0;
  bool banksHold = true;
  for (const TrGameBank& gb : g.banks) {
    const int n = (int)chunks[gb.bank].size();
    const std::array<int, 5>& k = counts[gb.bank];
    allChunks += n;
    allCases += k[4];
    // Outside the untranscribed chunks: their number fewer chunks; per mode at most one case
    // fewer per address of their ranges; at least one case fewer per chunk.
    const TrLeftOut u = leftOut(g, gb.bank);
    std::array<int, 4> lo{}, hi{};
    int lo4 = 0;
    const int hi4 = gb.cases - u.chunks;
    bool holds = n == gb.chunks - u.chunks;
    for (int m = 0; m < 4; m++) {
      hi[m] = gb.modes[m];
      lo[m] = std::max(0, gb.modes[m] - u.addresses);
      lo4 += lo[m];
      holds = holds && lo[m] <= k[m] && k[m] <= hi[m];
    }
    // The cases of the whole translation outnumber its addresses by the cases that share an
    // address with another mode; the untranscribed chunks' cases cannot outnumber their
    // addresses by more, so they hold at most their addresses plus that difference.
    if (u.chunks > 0) lo4 = std::max(lo4, gb.cases - (u.addresses + (g.cases - g.addresses)));
    holds = holds && lo4 <= k[4] && k[4] <= hi4;
    if (holds) continue;
    banksHold = false;
    std::string text =
        tr_fmt("%s:%d: bank $%02x states %d chunks and %d cases (%d, %d, %d and %d in modes 0-3)",
               g.file.c_str(), gb.line, (unsigned)gb.bank, gb.chunks, gb.cases, gb.modes[0],
               gb.modes[1], gb.modes[2], gb.modes[3]);
    if (u.chunks > 0) {
      text += tr_fmt(
          ", which leaves %d chunks and %s cases (%s, %s, %s and %s) outside the "
          "untranscribed %s",
          gb.chunks - u.chunks, boundText(lo4, hi4).c_str(), boundText(lo[0], hi[0]).c_str(),
          boundText(lo[1], hi[1]).c_str(), boundText(lo[2], hi[2]).c_str(),
          boundText(lo[3], hi[3]).c_str(), u.text.c_str());
    }
    text += tr_fmt("; the translation has %d chunks and %d cases (%d, %d, %d and %d)%s", n, k[4],
                   k[0], k[1], k[2], k[3], u.chunks > 0 ? " there" : "");
    if (!finding(b, text, error)) return false;
  }
  if (!banksHold) return true;
  // The bank lines hold, and the total's chunks and cases are theirs (tr_parseGameData): what
  // is left to compare is the number of addresses.
  const TrLeftOut u = leftOut(g, -1);
  const int adrLo = std::max(0, g.addresses - u.addresses), adrHi = g.addresses - u.chunks;
  const int adrs = (int)addresses.size();
  if (adrLo <= adrs && adrs <= adrHi) return true;
  std::string text = tr_fmt("%s:%d: the total states %d chunks, %d cases at %d addresses",
                            g.file.c_str(), g.totalLine, g.chunks, g.cases, g.addresses);
  if (u.chunks > 0) {
    text += tr_fmt(", which leaves %s addresses outside the untranscribed %s",
                   boundText(adrLo, adrHi).c_str(), u.text.c_str());
  }
  text += tr_fmt("; the translation has %d chunks, %d cases at %d addresses%s", allChunks, allCases,
                 adrs, u.chunks > 0 ? " there" : "");
  return finding(b, text, error);
}

bool tr_build(const TrImage& image, const Inventory& inv, const TrOptions& opt, TrResult* result,
              std::string* error) {
  result->cases.clear();
  result->warnings.clear();
  result->runsTranslated = result->runsLeftOut = result->casesLeftOut = 0;
  // The chunk file and the inventory contradict each other, whatever the image (a run line in
  // a chunk stated as untranscribed, a slipped bank number).
  if (opt.game != nullptr) {
    const std::vector<std::string> contradictions = tr_chunkFileContradictions(inv, *opt.game);
    if (!contradictions.empty()) {
      *error = contradictions[0];
      return false;
    }
  }
  Build b{image, inv, opt, result, {}, {}};
  if (!checkNames(b, error) || !decodeRuns(b, error) || !closeDroppingRuns(b, error)) return false;
  tallyRuns(b);
  return refuseIfNotTheGame(b, error) && checkWidthEntries(b, error) &&
         checkStatedCounts(b, error) && checkGameTotals(b, error);
}

// ---- Dry run ----

std::string tr_dryRun(const TrImage* image, const Inventory& inv, const TrOptions& opt, bool* ok) {
  *ok = true;
  std::string out;
  std::map<uint8_t, std::array<int, 4>> runs;
  for (const InvRun& r : inv.runs) runs[r.bank][r.mode]++;
  out += tr_fmt("%zu runs in %zu banks%s\n", inv.runs.size(), runs.size(),
                inv.complete ? ", marked complete" : "");
  out += "bank  runs: mode 0  mode 1  mode 2  mode 3\n";
  for (const auto& [b, n] : runs)
    out += tr_fmt(" $%02x        %6d  %6d  %6d  %6d\n", (unsigned)b, n[0], n[1], n[2], n[3]);

  // Stated counts that cannot fit their ranges, and names that disagree.
  for (const InvRun& r : inv.runs) {
    if (!inv_countFits(r)) {
      out += tr_runText(r) + tr_fmt(
                                 ": states %d instructions, which cannot fit its range (an "
                                 "instruction is 1 to 4 bytes long)\n",
                                 r.count);
      *ok = false;
    }
  }
  for (const std::string& p : inv_nameProblems(inv)) {
    out += p + "\n";
    *ok = false;
  }
  if (!inv.entries.empty()) out += tr_fmt("%zu entry names\n", inv.entries.size());

  if (opt.game != nullptr) {
    for (const std::string& p : tr_chunkFileContradictions(inv, *opt.game)) {
      out += p + "\n";
      *ok = false;
    }
  }

  // Runs outside the chunk slots: both ends must lie in allowed slots of a ROM bank.
  for (const InvRun& r : inv.runs) {
    for (uint32_t a : {(uint32_t)r.first, (uint32_t)r.last}) {
      std::string p = placeProblem(opt, ((uint32_t)r.bank << 16) | a);
      if (!p.empty()) {
        out += tr_runText(r) + ": outside the chunk slots: " + p + "\n";
        *ok = false;
        break;
      }
    }
  }

  // Runs in one bank and mode whose ranges overlap.
  std::vector<const InvRun*> sorted;
  for (const InvRun& r : inv.runs) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(), [](const InvRun* a, const InvRun* b) {
    if (a->bank != b->bank) return a->bank < b->bank;
    if (a->mode != b->mode) return a->mode < b->mode;
    return a->first < b->first;
  });
  for (size_t i = 0; i + 1 < sorted.size(); i++) {
    const InvRun* a = sorted[i];
    for (size_t j = i + 1; j < sorted.size(); j++) {
      const InvRun* b = sorted[j];
      if (b->bank != a->bank || b->mode != a->mode || b->first > a->last) break;
      out += tr_runText(*a) + ": overlaps " + tr_runText(*b) + "\n";
    }
  }

  if (image != nullptr) {
    // Decode every run; report failures and same-mode decodes that disagree on where
    // instructions start.
    std::map<uint32_t, uint32_t> starts;  // key -> end (exclusive) of the instruction there
    std::map<uint8_t, std::array<int, 4>> cases;
    std::vector<TrCase> decoded;
    for (const InvRun& r : inv.runs) {
      std::string err;
      if (!decodeRun(*image, opt, r, &decoded, &err)) {
        out += err + "\n";
        *ok = false;
        continue;
      }
      for (const TrCase& c : decoded) {
        uint32_t key = tr_key(c.adr, c.mode);
        if (starts.emplace(key, c.adr + c.len).second) cases[r.bank][c.mode]++;
      }
    }
    for (const auto& [key, end] : starts) {
      uint8_t mode = key & 3;
      uint32_t adr = key >> 2;
      for (uint32_t a = adr + 1; a < end; a++) {
        if (starts.count(tr_key(a, mode))) {
          out +=
              tr_fmt("decodes disagree: %s spans %s, where another run has an instruction start\n",
                     tr_caseText(adr, mode).c_str(), inv_adrText(a).c_str());
        }
      }
    }
    out += "bank cases: mode 0  mode 1  mode 2  mode 3 (runs only, before closure)\n";
    for (const auto& [b, n] : cases)
      out += tr_fmt(" $%02x        %6d  %6d  %6d  %6d\n", (unsigned)b, n[0], n[1], n[2], n[3]);
  }
  return out;
}
