#include "translate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>

#include "crc32.h"
#include "fileread.h"
#include "filereplace.h"
#include "memmap.h"
#include "opcodes.h"
#include "romimage.h"

// ---- Small text helpers ----

static std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
static std::string fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  int n = vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if ((size_t)n < sizeof buf) return std::string(buf, (size_t)n);
  std::string out((size_t)n, '\0');
  va_start(ap, f);
  vsnprintf(out.data(), (size_t)n + 1, f, ap);
  va_end(ap);
  return out;
}

static std::string caseText(uint32_t adr, uint8_t mode) {
  return fmt("%s mode %u", inv_adrText(adr).c_str(), (unsigned)mode);
}

static std::string runText(const InvRun& r) {
  return fmt("%s:%d: run %02x:%04x-%04x mode %u", r.file.c_str(), r.line, (unsigned)r.bank,
             (unsigned)r.first, (unsigned)r.last, (unsigned)r.mode);
}

static std::string rangeText(const InvRange& r) {
  return fmt("%02x:%04x-%04x", (unsigned)r.bank, (unsigned)r.first, (unsigned)r.last);
}

static uint32_t adrAfter(uint32_t adr, int i) {
  return (adr & 0xff0000) | ((adr + (uint32_t)i) & 0xffff);
}

// ---- Image ----

uint32_t tr_crc32(const uint8_t* data, size_t len) { return crc32(data, len); }

bool tr_imageFromBytes(const std::vector<uint8_t>& bytes, TrImage* image, std::string* error) {
  long skip = romImage_start(bytes.size());
  if (skip < 0) {
    *error = fmt("image is %zu bytes; expected %u (4 MiB), or %u with a 512-byte copier header",
                 bytes.size(), tr_imageSize, tr_imageSize + tr_copierHeader);
    return false;
  }
  image->rom.assign(bytes.begin() + (std::ptrdiff_t)skip, bytes.end());
  image->crc = tr_crc32(image->rom.data(), image->rom.size());
  return true;
}

bool tr_loadImage(const std::string& path, TrImage* image, std::string* error) {
  std::vector<uint8_t> bytes;
  // One byte more than the largest accepted size tells longer files apart.
  const size_t limit = romReadLimit;
  switch (readRegularFile(path, limit, &bytes)) {
    case FileRead::Ok: break;
    case FileRead::NotRegular: *error = path + ": not a regular file"; return false;
    case FileRead::Missing: *error = path + ": cannot open"; return false;
    case FileRead::Unreadable: *error = path + ": cannot open or read"; return false;
  }
  if (!tr_imageFromBytes(bytes, image, error)) {
    if (bytes.size() == limit)
      *error = fmt("image is larger than %u bytes", tr_imageSize + tr_copierHeader);
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool tr_romByte(const TrImage& image, uint32_t adr, uint8_t* out) {
  uint8_t bank = (uint8_t)(adr >> 16);
  uint16_t a = (uint16_t)adr;
  if (!memmap_isRomAddress(bank, a)) return false;
  // Below $8000 of banks $70-$7D and $F0-$FF the cartridge may answer with battery RAM.
  if (memmap_loromBatteryWindow(bank, a)) return false;
  uint32_t index = memmap_loromOffset(bank, a);
  if (index >= image.rom.size()) return false;
  *out = image.rom[index];
  return true;
}

// ---- The game's translation: chunk slots and totals ----

// Slot ranges "32-33,35" into a mask; false on anything else.
static bool parseSlots(const std::string& text, uint64_t* mask) {
  *mask = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto number = [&](unsigned* v) {
      size_t s0 = i;
      *v = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - s0 < 3)
        *v = *v * 10 + (unsigned)(text[i++] - '0');
      return i > s0;
    };
    unsigned a = 0, b = 0;
    if (!number(&a)) return false;
    b = a;
    if (i < text.size() && text[i] == '-') {
      i++;
      if (!number(&b)) return false;
    }
    if (a < 32 || b > 63 || b < a) return false;
    for (unsigned k = a; k <= b; k++) *mask |= 1ull << k;
    if (i < text.size()) {
      if (text[i] != ',' || i + 1 == text.size()) return false;
      i++;
    }
  }
  return *mask != 0;
}

bool tr_parseGameData(const std::string& text, const std::string& file, TrGameData* data,
                      std::string* error) {
  *data = TrGameData{};
  bool haveTotal = false;
  auto line = [&](const std::vector<std::string>& w, int lineNo, std::string* problem) {
    if (w[0] == "bank" && w.size() == 9) {
      TrGameBank b{};
      unsigned bank = 0;
      char* endp = nullptr;
      bank = (unsigned)strtoul(w[1].c_str(), &endp, 16);
      bool ok = w[1].size() == 2 && endp == w[1].c_str() + 2 && parseSlots(w[2], &b.slots) &&
                inv_parseDecimal(w[3], &b.chunks) && inv_parseDecimal(w[4], &b.cases);
      for (int m = 0; m < 4 && ok; m++) ok = inv_parseDecimal(w[5 + m], &b.modes[m]);
      if (!ok) {
        *problem =
            "expected bank <bb> <slots> <chunks> <cases> <mode 0> <mode 1> <mode 2> <mode 3>";
        return false;
      }
      const long long byMode = (long long)b.modes[0] + b.modes[1] + b.modes[2] + b.modes[3];
      if (byMode != b.cases) {
        *problem =
            fmt("bank %02x states %d cases, but its cases by mode (%d, %d, %d and %d) add "
                "up to %lld",
                bank, b.cases, b.modes[0], b.modes[1], b.modes[2], b.modes[3], byMode);
        return false;
      }
      const int slots = std::popcount(b.slots);
      if (b.chunks > slots) {
        *problem = fmt("bank %02x states %d chunks, but its slot list holds %d slots", bank,
                       b.chunks, slots);
        return false;
      }
      b.bank = (uint8_t)bank;
      b.line = lineNo;
      for (const TrGameBank& o : data->banks) {
        if (o.bank == b.bank) {
          *problem = fmt("bank %02x stated twice", bank);
          return false;
        }
      }
      data->banks.push_back(b);
    } else if (w[0] == "total" && w.size() == 4) {
      if (!inv_parseDecimal(w[1], &data->chunks) || !inv_parseDecimal(w[2], &data->cases) ||
          !inv_parseDecimal(w[3], &data->addresses)) {
        *problem = "expected total <chunks> <cases> <addresses>";
        return false;
      }
      // Every address holds one case at least and four (one per mode) at most.
      if (data->addresses > data->cases || (long long)data->cases > 4LL * data->addresses) {
        *problem =
            fmt("the total states %d cases at %d addresses, but an address holds 1 to 4 "
                "cases",
                data->cases, data->addresses);
        return false;
      }
      haveTotal = true;
      data->totalLine = lineNo;
    } else if (w[0] == "untranscribed" && w.size() == 2) {
      TrUntranscribed u{};
      if (inv_parseRange(w[1], &u.range) != InvRangeFault::None || u.range.first < 0x8000 ||
          (u.range.first >> 10) != (u.range.last >> 10)) {
        *problem =
            "expected untranscribed <bb:aaaa-aaaa>, a range within one chunk slot "
            "($8000-$ffff, 1 KiB each)";
        return false;
      }
      u.line = lineNo;
      for (const TrUntranscribed& o : data->untranscribed) {
        if (o.range.bank != u.range.bank || o.range.last < u.range.first ||
            u.range.last < o.range.first)
          continue;
        *problem = fmt("untranscribed %s %s the untranscribed %s of %s:%d",
                       rangeText(u.range).c_str(),
                       o.range.first == u.range.first && o.range.last == u.range.last ? "repeats"
                                                                                      : "overlaps",
                       rangeText(o.range).c_str(), file.c_str(), o.line);
        return false;
      }
      data->untranscribed.push_back(u);
    } else {
      *problem = "expected a 'bank', 'total' or 'untranscribed' line";
      return false;
    }
    return true;
  };
  if (!inv_eachLine(text, file, error, line)) return false;
  if (data->banks.empty() || !haveTotal) {
    *error = file + ": needs 'bank' lines and a 'total' line";
    return false;
  }
  long long chunks = 0, cases = 0;
  for (const TrGameBank& b : data->banks) {
    chunks += b.chunks;
    cases += b.cases;
  }
  if (chunks != data->chunks || cases != data->cases) {
    *error =
        fmt("%s:%d: the total states %d chunks and %d cases, but the bank lines add up to "
            "%lld chunks and %lld cases",
            file.c_str(), data->totalLine, data->chunks, data->cases, chunks, cases);
    return false;
  }
  for (const TrUntranscribed& u : data->untranscribed) {
    if (!tr_slotAllowed(u.range.bank, u.range.first >> 10, data)) {
      *error = fmt("%s:%d: untranscribed %s lies in no chunk slot of a bank line", file.c_str(),
                   u.line, rangeText(u.range).c_str());
      return false;
    }
  }
  // Each untranscribed chunk is one of its bank's chunks and holds one of its cases at least.
  for (const TrGameBank& b : data->banks) {
    std::set<unsigned> slots;
    int lastLine = 0;
    for (const TrUntranscribed& u : data->untranscribed) {
      if (u.range.bank != b.bank) continue;
      slots.insert(u.range.first >> 10);
      lastLine = std::max(lastLine, u.line);
    }
    const int n = (int)slots.size();
    if (n > b.chunks || n > b.cases) {
      *error =
          fmt("%s:%d: bank %02x states %d chunks and %d cases, but the untranscribed lines "
              "(the last on line %d) take %d chunks of it, each with a case at least",
              file.c_str(), b.line, (unsigned)b.bank, b.chunks, b.cases, lastLine, n);
      return false;
    }
  }
  data->file = file;
  return true;
}

std::vector<std::string> tr_untranscribedRuns(const Inventory& inv, const TrGameData& game) {
  std::vector<std::string> out;
  for (const InvRun& r : inv.runs) {
    for (const TrUntranscribed& u : game.untranscribed) {
      if (u.range.bank != r.bank || u.range.last < r.first || r.last < u.range.first) continue;
      out.push_back(runText(r) + fmt(": lies in the untranscribed %s of %s:%d, a chunk that the "
                                     "inventory does not transcribe",
                                     rangeText(u.range).c_str(), game.file.c_str(), u.line));
      break;
    }
  }
  return out;
}

bool tr_loadGameData(const std::string& path, TrGameData* data, std::string* error) {
  std::string text;
  if (!inv_readFile(path, 1u << 20, &text, error)) return false;
  return tr_parseGameData(text, path, data, error);
}

bool tr_slotAllowed(uint8_t bank, unsigned slot, const TrGameData* game) {
  if (slot < 32 || slot > 63) return false;
  if (!memmap_isRomAddress(bank, (uint16_t)(slot << 10))) return false;
  if (game == nullptr) return true;
  for (const TrGameBank& g : game->banks) {
    if (g.bank == bank) return (g.slots >> slot) & 1;
  }
  return false;
}

// ---- Decoding ----

static bool decodeAt(const TrImage& image, uint32_t adr, uint8_t mode, TrCase* c,
                     std::string* problem) {
  uint8_t op = 0;
  if (!tr_romByte(image, adr, &op)) {
    *problem = fmt("%s is not ROM", inv_adrText(adr).c_str());
    return false;
  }
  int len = opcodes_length(op, (mode & 1) != 0, (mode & 2) != 0);
  c->adr = adr;
  c->mode = mode;
  c->op = op;
  c->len = (uint8_t)len;
  c->operand = 0;
  for (int i = 1; i < len; i++) {
    uint32_t a = adrAfter(adr, i);
    uint8_t b = 0;
    if (!tr_romByte(image, a, &b)) {
      *problem = fmt("the operand bytes of %s (%s) wrap past %02x:ffff into %s, which is not ROM",
                     caseText(adr, mode).c_str(), opcodes_info(op).mnemonic, (unsigned)(adr >> 16),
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

struct Succ {
  uint32_t adr;
  uint8_t mode;
  TrWhy why;
};

static uint32_t branchTarget(const TrCase& c) {
  uint32_t next = adrAfter(c.adr, c.len);
  if (opcodes_info(c.op).mode == OpMode::RelLong) return adrAfter(next, (int)(int16_t)c.operand);
  return adrAfter(next, (int)(int8_t)c.operand);
}

// The target that a transfer's operand gives (opcodes_target); false for any other instruction.
static bool transferTarget(const TrCase& c, uint32_t* t) {
  switch (opcodes_target(opcodes_info(c.op))) {
    case OpTarget::Relative: *t = branchTarget(c); return true;
    case OpTarget::Bank: *t = (c.adr & 0xff0000) | (c.operand & 0xffff); return true;
    case OpTarget::Long: *t = c.operand & 0xffffff; return true;
    case OpTarget::None: break;
  }
  return false;
}

// Static successors under the closure rule.
static void successors(const TrCase& c, std::vector<Succ>* out) {
  out->clear();
  const OpcodeInfo& info = opcodes_info(c.op);
  uint32_t next = adrAfter(c.adr, c.len);
  uint32_t target = 0;
  const bool hasTarget = transferTarget(c, &target);
  switch (info.succ) {
    case OpSucc::Next:
    case OpSucc::BlockMove: out->push_back({next, c.mode, TrWhy::Next}); break;
    case OpSucc::Branch:
      out->push_back({branchTarget(c), c.mode, TrWhy::Branch});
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
    return fmt("%s lies below $8000, outside the chunk slots", inv_adrText(adr).c_str());
  }
  if (!tr_slotAllowed(bank, slot, opt.game)) {
    if (opt.game != nullptr && memmap_isRomAddress(bank, (uint16_t)adr))
      return fmt("%s lies in slot %u of bank $%02x, which is not a chunk slot of the game",
                 inv_adrText(adr).c_str(), slot, (unsigned)bank);
    return fmt("%s is not ROM", inv_adrText(adr).c_str());
  }
  if (!bankIsOutput(opt, bank)) {
    return fmt("%s lies in bank $%02x, which has no run in the inventory (add one for it)",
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
      *error = runText(r) + ": " + p;
      return false;
    }
    TrCase c;
    if (!decodeAt(image, adr, r.mode, &c, &p)) {
      *error = runText(r) + ": " + p;
      return false;
    }
    lastStart = pc;
    lastEnd = pc + c.len - 1;
    out->push_back(c);
    pc += c.len;
  }
  if (lastStart != r.last && lastEnd != r.last) {
    *error = runText(r) + fmt(": the last instruction kept (%s) starts at %02x:%04x and ends at "
                              "%02x:%04x; the run must end at its start or on its last byte",
                              opcodes_info(out->back().op).mnemonic, (unsigned)r.bank,
                              (unsigned)lastStart, (unsigned)r.bank, (unsigned)(lastEnd & 0xffff));
    return false;
  }
  if (r.count >= 0 && (size_t)r.count != out->size()) {
    *error = runText(r) + fmt(": states %d instructions, decodes as %zu", r.count, out->size());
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
        *error = fmt("case %s, %s %s (%s): %s", caseText(s.adr, s.mode).c_str(), whyText(s.why),
                     caseText(from.adr, from.mode).c_str(), tr_disasm(from).c_str(), p.c_str());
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
    b.result->warnings.push_back(runText(b.inv.runs[(size_t)blame]) + ": " + problem +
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
  *error = fmt("not the supported game: only %d of %zu runs decode as the inventory states",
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
    uint32_t next = adrAfter(c.adr, c.len);
    bool any = false;
    for (uint8_t m = 0; m < 4; m++) any = any || b.result->cases.count(tr_key(next, m));
    if (any) continue;
    std::string text =
        fmt("the inventory is marked complete, but nothing is translated at %s, "
            "after the %s at %s",
            inv_adrText(next).c_str(), opcodes_info(c.op).mnemonic,
            caseText(c.adr, c.mode).c_str());
    // The run line that holds it, or the one whose closure reached it first.
    if (c.seed >= 0 && (size_t)c.seed < b.inv.runs.size()) {
      const std::vector<TrCase>& own = b.decoded[(size_t)c.seed];
      const uint32_t adr = c.adr;
      const uint8_t mode = c.mode;
      const bool holds = std::any_of(own.begin(), own.end(), [adr, mode](const TrCase& k) {
        return k.adr == adr && k.mode == mode;
      });
      text = runText(b.inv.runs[(size_t)c.seed]) + ": " + text +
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
                 fmt("%s:%d: states %d cases for %s; the translation has %zu", c.file.c_str(),
                     c.line, c.total, c.text.c_str(), got),
                 error))
      return false;
  }
  return true;
}

// "n" when a figure is known, "lo-hi" when only its bounds are.
static std::string boundText(int lo, int hi) {
  return lo == hi ? fmt("%d", lo) : fmt("%d-%d", lo, hi);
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
    out.text += rangeText(r);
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
        fmt("%s:%d: bank $%02x states %d chunks and %d cases (%d, %d, %d and %d in modes 0-3)",
            g.file.c_str(), gb.line, (unsigned)gb.bank, gb.chunks, gb.cases, gb.modes[0],
            gb.modes[1], gb.modes[2], gb.modes[3]);
    if (u.chunks > 0) {
      text +=
          fmt(", which leaves %d chunks and %s cases (%s, %s, %s and %s) outside the "
              "untranscribed %s",
              gb.chunks - u.chunks, boundText(lo4, hi4).c_str(), boundText(lo[0], hi[0]).c_str(),
              boundText(lo[1], hi[1]).c_str(), boundText(lo[2], hi[2]).c_str(),
              boundText(lo[3], hi[3]).c_str(), u.text.c_str());
    }
    text += fmt("; the translation has %d chunks and %d cases (%d, %d, %d and %d)%s", n, k[4], k[0],
                k[1], k[2], k[3], u.chunks > 0 ? " there" : "");
    if (!finding(b, text, error)) return false;
  }
  if (!banksHold) return true;
  // The bank lines hold, and the total's chunks and cases are theirs (tr_parseGameData): what
  // is left to compare is the number of addresses.
  const TrLeftOut u = leftOut(g, -1);
  const int adrLo = std::max(0, g.addresses - u.addresses), adrHi = g.addresses - u.chunks;
  const int adrs = (int)addresses.size();
  if (adrLo <= adrs && adrs <= adrHi) return true;
  std::string text = fmt("%s:%d: the total states %d chunks, %d cases at %d addresses",
                         g.file.c_str(), g.totalLine, g.chunks, g.cases, g.addresses);
  if (u.chunks > 0) {
    text += fmt(", which leaves %s addresses outside the untranscribed %s",
                boundText(adrLo, adrHi).c_str(), u.text.c_str());
  }
  text += fmt("; the translation has %d chunks, %d cases at %d addresses%s", allChunks, allCases,
              adrs, u.chunks > 0 ? " there" : "");
  return finding(b, text, error);
}

bool tr_build(const TrImage& image, const Inventory& inv, const TrOptions& opt, TrResult* result,
              std::string* error) {
  result->cases.clear();
  result->warnings.clear();
  result->runsTranslated = result->runsLeftOut = result->casesLeftOut = 0;
  // A run line in a chunk that the chunk file states as untranscribed: the two lines
  // contradict each other, whatever the image.
  if (opt.game != nullptr) {
    const std::vector<std::string> contradictions = tr_untranscribedRuns(inv, *opt.game);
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
    case TrOperand::Byte: operand = fmt("$%02x", v); break;
    case TrOperand::Word: operand = fmt("$%04x", v); break;
    case TrOperand::Long: operand = fmt("$%06x", v); break;
    case TrOperand::Immediate: operand = c.len == 2 ? fmt("$%02x", v) : fmt("$%04x", v); break;
    case TrOperand::Target: operand = fmt("$%04x", branchTarget(c) & 0xffff); break;
    case TrOperand::Banks: operand = fmt("$%02x,$%02x", v >> 8, v & 0xff); break;
  }
  return fmt("%s %s%s%s", info.mnemonic, shape.before, operand.c_str(), shape.after);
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
  return fmt("%s+%u", s->name.c_str(), adr - s->adr);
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
  if (info.mode == OpMode::Rel || info.mode == OpMode::RelLong) t = branchTarget(c);  // also PER
  else if (!transferTarget(c, &t)) return "";
  auto it = e.names.find(t);
  if (it == e.names.end()) return "";
  return it->second;
}

static std::string label(uint32_t adr, uint8_t mode) {
  return fmt("L_%04x_%u", (unsigned)(adr & 0xffff), (unsigned)mode);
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
  if (w.m && w.x) return fmt("rc_w%u", (unsigned)mode);
  if (w.m) return fmt("rc_wm%u", m);
  if (w.x) return fmt("rc_wx%u", x);
  return "rc_wr";
}

// The block of a case: one call of the shared block of its opcode and widths (pc, the opcode
// fetch, the instruction, rc_icount and the exit test), then the successor. A block that may
// continue within the chunk returns when the exit test says so; one that cannot returns
// after the call.
static std::string blockText(const TrResult& r, const TrCase& c, uint32_t nextEmitted,
                             bool haveNextEmitted) {
  const OpcodeInfo& info = opcodes_info(c.op);
  const uint32_t next = adrAfter(c.adr, c.len);
  const std::string call = fmt("rc_case<0x%02x, %s>(0x%04x, 0x%x)", c.op,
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
      uint32_t t = branchTarget(c);
      bool tin = inChunk(r, c.adr, t, c.mode), nin = inChunk(r, c.adr, next, c.mode);
      if (!tin && !nin) return leave;
      std::string text = out;
      if (tin)
        text += fmt("  if (cpu->pc == 0x%04x) goto %s;\n", t & 0xffff, label(t, c.mode).c_str());
      else text += fmt("  if (cpu->pc == 0x%04x) return true;\n", t & 0xffff);
      if (nin) return text + go(next, c.mode);
      return text + "  return true;\n";
    }
    case OpSucc::Jump: {
      uint32_t t = 0;
      transferTarget(c, &t);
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
      for (uint8_t m : modes) text += fmt("    case %u: goto %s;\n", m, label(next, m).c_str());
      return text + "    default: return true;\n  }\n";
    }
    case OpSucc::BlockMove: {
      std::string text = out + fmt("  if (cpu->pc == 0x%04x) goto %s;\n", c.adr & 0xffff,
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
  return fmt(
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
  std::string out = fmt("\n// %02x:%04x-%04x\nbool rc_chunk_%04x(Cpu* cpu) {\n", bank,
                        (id & 63) << 10, ((id & 63) << 10) + 0x3ff, id);
  out += fmt("  rc_enter(cpu, 0x%06x);\n", bank << 16);
  out += "  switch ((rc_mode(cpu) << 16) | cpu->pc) {\n";
  for (auto i = it; i != cend; ++i) {
    out += fmt("    case 0x%05x: goto %s;\n",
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
  const std::string line = fmt("%stemplate bool rc_block<0x%02x, %s>(uint64_t);", how,
                               (unsigned)b.first, b.second.c_str());
  return fmt("%-*s  // %s%s%s\n", (int)(strlen(how) + 47), line.c_str(), info.mnemonic,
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
  std::string out = fileHeader(
      e,
      fmt("chunk slot %02x:%04x-%04x", (unsigned)bank, slot << 10, (slot << 10) + 0x3ff).c_str());
  if (ranges.empty()) return out + "// The slot holds no chunk.\n";
  out += chunkFileStart(ranges);
  for (const auto& [it, cend] : ranges) out += chunkText(e, it, cend);
  return out;
}

std::string tr_blockSource(const TrImage& image, const TrResult& result) {
  std::string out =
      fmt("// The shared blocks of the translation of the image with CRC-32 %08x: one for each\n"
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
  out +=
      fmt("// Chunk tables of the translation of the image with CRC-32 %08x: %zu cases in %zu "
          "chunks.\n#include \"rc_tables.h\"\n\n",
          image.crc, result.cases.size(), chunks.size());
  for (unsigned id : chunks) out += fmt("bool rc_chunk_%04x(Cpu* cpu);\n", id);
  std::set<unsigned> banks;
  for (unsigned id : chunks) banks.insert(id >> 6);
  for (unsigned b : banks) {
    out += fmt("\nstatic const RcChunkFn rc_bank_%02x[64] = {\n", b);
    for (unsigned s = 0; s < 64; s++) {
      unsigned id = (b << 6) | s;
      out += chunks.count(id) ? fmt("    rc_chunk_%04x,\n", id) : std::string("    nullptr,\n");
    }
    out += "};\n";
  }
  out += "\nconst RcChunkFn* const rc_banks[256] = {\n";
  for (unsigned b = 0; b < 256; b++) {
    out += banks.count(b) ? fmt("    rc_bank_%02x,\n", b) : std::string("    nullptr,\n");
  }
  out += "};\n";
  out += fmt("const int rc_insn_count = %zu;\n", result.cases.size());
  out += fmt("const uint32_t rc_rom_crc = 0x%08xu;\n", image.crc);
  return out;
}

std::string tr_caseList(const TrResult& result) {
  std::string out;
  for (const auto& [key, c] : result.cases) out += fmt("%06x %u\n", c.adr, (unsigned)c.mode);
  return out;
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
      *error = fmt("%02x:%04x: a chunk below $8000 has no file of its own", (unsigned)(c.adr >> 16),
                   (unsigned)(c.adr & 0xffff));
      return false;
    }
  }
  for (uint8_t b : banks) {
    for (unsigned slot = kFirstFileSlot; slot < 64; slot++) {
      if (!writeFile(fmt("%s/bank_%02x_%02x.cpp", dir.c_str(), (unsigned)b, slot),
                     slotSource(e, b, slot), error))
        return false;
    }
  }
  return writeFile(dir + "/blocks.cpp", tr_blockSource(image, result), error) &&
         writeFile(dir + "/table.cpp", tr_tableSource(image, result), error);
}

// ---- Dry run ----

std::string tr_dryRun(const TrImage* image, const Inventory& inv, const TrOptions& opt, bool* ok) {
  *ok = true;
  std::string out;
  std::map<uint8_t, std::array<int, 4>> runs;
  for (const InvRun& r : inv.runs) runs[r.bank][r.mode]++;
  out += fmt("%zu runs in %zu banks%s\n", inv.runs.size(), runs.size(),
             inv.complete ? ", marked complete" : "");
  out += "bank  runs: mode 0  mode 1  mode 2  mode 3\n";
  for (const auto& [b, n] : runs)
    out += fmt(" $%02x        %6d  %6d  %6d  %6d\n", (unsigned)b, n[0], n[1], n[2], n[3]);

  // Stated counts that cannot fit their ranges, and names that disagree.
  for (const InvRun& r : inv.runs) {
    if (!inv_countFits(r)) {
      out += runText(r) + fmt(": states %d instructions, which cannot fit its range (an "
                              "instruction is 1 to 4 bytes long)\n",
                              r.count);
      *ok = false;
    }
  }
  for (const std::string& p : inv_nameProblems(inv)) {
    out += p + "\n";
    *ok = false;
  }
  if (!inv.entries.empty()) out += fmt("%zu entry names\n", inv.entries.size());

  if (opt.game != nullptr) {
    for (const std::string& p : tr_untranscribedRuns(inv, *opt.game)) {
      out += p + "\n";
      *ok = false;
    }
  }

  // Runs outside the chunk slots: both ends must lie in allowed slots of a ROM bank.
  for (const InvRun& r : inv.runs) {
    for (uint32_t a : {(uint32_t)r.first, (uint32_t)r.last}) {
      std::string p = placeProblem(opt, ((uint32_t)r.bank << 16) | a);
      if (!p.empty()) {
        out += runText(r) + ": outside the chunk slots: " + p + "\n";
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
      out += runText(*a) + ": overlaps " + runText(*b) + "\n";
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
          out += fmt("decodes disagree: %s spans %s, where another run has an instruction start\n",
                     caseText(adr, mode).c_str(), inv_adrText(a).c_str());
        }
      }
    }
    out += "bank cases: mode 0  mode 1  mode 2  mode 3 (runs only, before closure)\n";
    for (const auto& [b, n] : cases)
      out += fmt(" $%02x        %6d  %6d  %6d  %6d\n", (unsigned)b, n[0], n[1], n[2], n[3]);
  }
  return out;
}
