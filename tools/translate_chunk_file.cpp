// The translator's reading of the chunk file (game_chunks.txt): the game's chunk slots per
// bank, the figures its lines state, and the chunks it states as untranscribed; and the run
// lines that it contradicts.
//
// Each kind of line has a reader of its own, which refuses a line whose figures contradict each
// other; what only the lines together can contradict (the total against the bank lines, the
// untranscribed chunks against their banks) is checked once the whole file is read.
#include <algorithm>
#include <bit>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "inventory.h"
#include "memmap.h"
#include "translate.h"
#include "translate_parts.h"

// Addresses of one chunk slot: a chunk holds at most that many cases of one mode.
static constexpr long long kSlotAddresses = 1024;

// The addresses that a bank line's chunks have.
static long long slotAddresses(const TrGameBank& b) { return kSlotAddresses * b.chunks; }

// Slot ranges "32-33,35" into a mask; false on anything else, with *twice the first slot that
// the list gives twice (0 when it is some other fault).
static bool parseSlots(const std::string& text, uint64_t* mask, unsigned* twice) {
  *mask = 0;
  *twice = 0;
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
    for (unsigned k = a; k <= b; k++) {
      if ((*mask >> k) & 1) {
        *twice = k;
        return false;
      }
      *mask |= 1ull << k;
    }
    if (i < text.size()) {
      if (text[i] != ',' || i + 1 == text.size()) return false;
      i++;
    }
  }
  return *mask != 0;
}

// "bank <bb> <slots> <chunks> <cases> <mode 0> <mode 1> <mode 2> <mode 3>", once per bank: a
// bank that holds ROM in every slot it lists; the cases by mode add up to the cases; the slot
// list names each slot once and holds the chunks; each chunk holds one case at least, and no
// mode more cases than its chunks have addresses.
static bool readBankLine(const std::vector<std::string>& w, int lineNo, TrGameData* data,
                         std::string* problem) {
  TrGameBank b{};
  uint8_t bank = 0;
  unsigned twice = 0;
  bool ok = w.size() == 9 && inv_parseBank(w[1], &bank) && parseSlots(w[2], &b.slots, &twice) &&
            inv_parseDecimal(w[3], &b.chunks) && inv_parseDecimal(w[4], &b.cases);
  for (int m = 0; m < 4 && ok; m++) ok = inv_parseDecimal(w[5 + m], &b.modes[m]);
  if (!ok) {
    *problem =
        twice != 0
            ? tr_fmt("bank %02x lists slot %u twice", (unsigned)bank, twice)
            : "expected bank <bb> <slots> <chunks> <cases> <mode 0> <mode 1> <mode 2> <mode 3>";
    return false;
  }
  for (unsigned k = 32; k < 64; k++) {
    if (((b.slots >> k) & 1) == 0 || tr_slotAllowed(bank, k, nullptr)) continue;
    *problem = tr_fmt("bank %02x lists slot %u, but %s is not ROM", (unsigned)bank, k,
                      inv_adrText(((uint32_t)bank << 16) | (k << 10)).c_str());
    return false;
  }
  const long long byMode = (long long)b.modes[0] + b.modes[1] + b.modes[2] + b.modes[3];
  if (byMode != b.cases) {
    *problem = tr_fmt(
        "bank %02x states %d cases, but its cases by mode (%d, %d, %d and %d) add "
        "up to %lld",
        bank, b.cases, b.modes[0], b.modes[1], b.modes[2], b.modes[3], byMode);
    return false;
  }
  const int slots = std::popcount(b.slots);
  if (b.chunks > slots) {
    *problem = tr_fmt("bank %02x states %d chunks, but its slot list holds %d slots", bank,
                      b.chunks, slots);
    return false;
  }
  if (b.chunks == 0 && b.cases > 0) {
    *problem = tr_fmt("bank %02x states %d cases, but no chunk to hold them", bank, b.cases);
    return false;
  }
  if (b.cases < b.chunks) {
    *problem = tr_fmt("bank %02x states %d chunks, but %d cases: a chunk holds one case at least",
                      bank, b.chunks, b.cases);
    return false;
  }
  const long long addresses = slotAddresses(b);
  for (int m = 0; m < 4; m++) {
    if (b.modes[m] <= addresses) continue;
    *problem = tr_fmt(
        "bank %02x states %d cases in mode %d, but its %d chunks have %lld addresses, "
        "each with one case of a mode at most",
        bank, b.modes[m], m, b.chunks, addresses);
    return false;
  }
  b.bank = bank;
  b.line = lineNo;
  for (const TrGameBank& o : data->banks) {
    if (o.bank == b.bank) {
      *problem = tr_fmt("bank %02x stated twice (first on line %d)", bank, o.line);
      return false;
    }
  }
  data->banks.push_back(b);
  return true;
}

// "total <chunks> <cases> <addresses>", once: every address holds one case at least and four (one
// per mode) at most.
static bool readTotalLine(const std::vector<std::string>& w, int lineNo, TrGameData* data,
                          std::string* problem) {
  int chunks = 0, cases = 0, addresses = 0;
  if (w.size() != 4 || !inv_parseDecimal(w[1], &chunks) || !inv_parseDecimal(w[2], &cases) ||
      !inv_parseDecimal(w[3], &addresses)) {
    *problem = "expected total <chunks> <cases> <addresses>";
    return false;
  }
  if (data->totalLine != 0) {
    *problem = tr_fmt("the total stated twice (first on line %d)", data->totalLine);
    return false;
  }
  if (addresses > cases || (long long)cases > 4LL * addresses) {
    *problem = tr_fmt(
        "the total states %d cases at %d addresses, but an address holds 1 to 4 "
        "cases",
        cases, addresses);
    return false;
  }
  data->chunks = chunks;
  data->cases = cases;
  data->addresses = addresses;
  data->totalLine = lineNo;
  return true;
}

// "untranscribed <bb:aaaa-aaaa>": a range within one chunk slot that no other untranscribed
// range meets.
static bool readUntranscribedLine(const std::vector<std::string>& w, int lineNo,
                                  const std::string& file, TrGameData* data, std::string* problem) {
  TrUntranscribed u{};
  if (w.size() != 2 || inv_parseRange(w[1], &u.range) != InvRangeFault::None ||
      u.range.first < 0x8000 || (u.range.first >> 10) != (u.range.last >> 10)) {
    *problem =
        "expected untranscribed <bb:aaaa-aaaa>, a range within one chunk slot "
        "($8000-$ffff, 1 KiB each)";
    return false;
  }
  u.line = lineNo;
  for (const TrUntranscribed& o : data->untranscribed) {
    if (!inv_rangesMeet(o.range, u.range)) continue;
    *problem = tr_fmt("untranscribed %s %s the untranscribed %s of %s:%d",
                      tr_rangeText(u.range).c_str(),
                      o.range.first == u.range.first && o.range.last == u.range.last ? "repeats"
                                                                                     : "overlaps",
                      tr_rangeText(o.range).c_str(), file.c_str(), o.line);
    return false;
  }
  data->untranscribed.push_back(u);
  return true;
}

// The total against the bank lines: their chunks and cases, and addresses that the banks can
// have. A bank has an address for each case of its largest mode (an address holds at most one
// case of a mode), and no more addresses than cases (each holds one at least) nor than its chunks
// have (1,024 each).
static bool checkTotal(const TrGameData& data, const std::string& file, std::string* error) {
  long long chunks = 0, cases = 0, least = 0, most = 0;
  for (const TrGameBank& b : data.banks) {
    chunks += b.chunks;
    cases += b.cases;
    least += *std::max_element(b.modes, b.modes + 4);
    most += std::min<long long>(b.cases, slotAddresses(b));
  }
  if (chunks != data.chunks || cases != data.cases) {
    *error = tr_fmt(
        "%s:%d: the total states %d chunks and %d cases, but the bank lines add up to "
        "%lld chunks and %lld cases",
        file.c_str(), data.totalLine, data.chunks, data.cases, chunks, cases);
    return false;
  }
  if (data.addresses < least || data.addresses > most) {
    *error = tr_fmt(
        "%s:%d: the total states %d addresses, but the banks of the bank lines have %lld to %lld "
        "(each as many as the cases of its largest mode at least, and at most its cases and 1024 "
        "per chunk)",
        file.c_str(), data.totalLine, data.addresses, least, most);
    return false;
  }
  return true;
}

// Each untranscribed range in a chunk slot of its bank's line, and no more untranscribed chunks
// (slots) in a bank than it states chunks; two ranges in one slot are one chunk.
static bool checkUntranscribed(const TrGameData& data, const std::string& file,
                               std::string* error) {
  for (const TrUntranscribed& u : data.untranscribed) {
    if (!tr_slotAllowed(u.range.bank, u.range.first >> 10, &data)) {
      *error = tr_fmt("%s:%d: untranscribed %s lies in no chunk slot of a bank line", file.c_str(),
                      u.line, tr_rangeText(u.range).c_str());
      return false;
    }
  }
  for (const TrGameBank& b : data.banks) {
    std::set<unsigned> slots;
    int lastLine = 0;
    for (const TrUntranscribed& u : data.untranscribed) {
      if (u.range.bank != b.bank) continue;
      slots.insert(u.range.first >> 10);
      lastLine = std::max(lastLine, u.line);
    }
    // The bank line holds one case per chunk at least (readBankLine), so the untranscribed
    // chunks' cases fit its cases whenever they fit its chunks.
    const int n = (int)slots.size();
    if (n > b.chunks) {
      *error = tr_fmt(
          "%s:%d: bank %02x states %d chunks, but the untranscribed lines (the last on line %d) "
          "take %d chunks of it",
          file.c_str(), b.line, (unsigned)b.bank, b.chunks, lastLine, n);
      return false;
    }
  }
  return true;
}

bool tr_parseGameData(const std::string& text, const std::string& file, TrGameData* data,
                      std::string* error) {
  *data = TrGameData{};
  auto line = [&](const std::vector<std::string>& w, int lineNo, std::string* problem) {
    if (w[0] == "bank") return readBankLine(w, lineNo, data, problem);
    if (w[0] == "total") return readTotalLine(w, lineNo, data, problem);
    if (w[0] == "untranscribed") return readUntranscribedLine(w, lineNo, file, data, problem);
    *problem = "expected a 'bank', 'total' or 'untranscribed' line";
    return false;
  };
  if (!inv_eachLine(text, file, error, line)) return false;
  if (data->banks.empty() || data->totalLine == 0) {
    *error = file + ": needs 'bank' lines and a 'total' line";
    return false;
  }
  if (!checkTotal(*data, file, error) || !checkUntranscribed(*data, file, error)) return false;
  data->file = file;
  return true;
}

std::vector<std::string> tr_untranscribedRuns(const Inventory& inv, const TrGameData& game) {
  std::vector<std::string> out;
  for (const InvRun& r : inv.runs) {
    for (const TrUntranscribed& u : game.untranscribed) {
      if (!inv_rangesMeet(u.range, InvRange{r.bank, r.first, r.last})) continue;
      out.push_back(tr_runText(r) +
                    tr_fmt(": lies in the untranscribed %s of %s:%d, a chunk that the "
                           "inventory does not transcribe",
                           tr_rangeText(u.range).c_str(), game.file.c_str(), u.line));
      break;
    }
  }
  return out;
}

// A bank number slipped in the chunk file: a complete inventory has run lines in a bank that no
// bank line states, and a bank line states chunks in a bank that no run line lies in. The runs
// lie outside every chunk slot whatever the image; the line to name is the bank line. A line
// can be the slipped one only if it has a slot for each slot the runs lie in and chunks enough
// for them; it is named only where the pairing is the only one, the line the only such line
// for those runs and they the only such runs for the line. Anything else (a bank line that
// merely has no runs, a run line whose own bank slipped) is left to the per-run findings,
// which name each run outside the chunk slots.
static std::vector<std::string> slippedBanks(const Inventory& inv, const TrGameData& game) {
  if (!inv.complete) return {};
  bool stated[256] = {};
  for (const TrGameBank& g : game.banks) stated[g.bank] = true;
  int runsIn[256] = {};
  const InvRun* firstIn[256] = {};
  uint64_t slotsIn[256] = {};  // the slots that the bank's runs lie in
  bool belowSlots[256] = {};   // a run of the bank reaches below $8000, in no slot
  for (const InvRun& r : inv.runs) {
    if (runsIn[r.bank]++ == 0) firstIn[r.bank] = &r;
    const unsigned from = r.first >> 10, to = r.last >> 10;
    if (from < 32) belowSlots[r.bank] = true;
    for (unsigned k = std::max(from, 32u); k <= to; k++) slotsIn[r.bank] |= 1ull << k;
  }
  auto fits = [&](const TrGameBank& g, unsigned bank) {
    return !belowSlots[bank] && (slotsIn[bank] & ~g.slots) == 0 &&
           std::popcount(slotsIn[bank]) <= g.chunks;
  };
  // The bank lines that may be slipped: chunks, and no run line in their bank.
  std::vector<const TrGameBank*> lines;
  for (const TrGameBank& g : game.banks) {
    if (runsIn[g.bank] == 0 && g.chunks > 0) lines.push_back(&g);
  }
  std::vector<std::string> out;
  for (unsigned bank = 0; bank < 256; bank++) {
    if (runsIn[bank] == 0 || stated[bank]) continue;
    const TrGameBank* only = nullptr;
    int n = 0;
    for (const TrGameBank* g : lines) {
      if (fits(*g, bank) && n++ == 0) only = g;
    }
    if (n != 1) continue;
    int banksFitting = 0;
    for (unsigned other = 0; other < 256; other++) {
      if (runsIn[other] > 0 && !stated[other] && fits(*only, other)) banksFitting++;
    }
    if (banksFitting != 1) continue;
    const InvRun& r = *firstIn[bank];
    out.push_back(tr_fmt(
        "%s:%d: bank %02x states %d chunks, but no run line lies in it; the %d run lines of bank "
        "%02x (the first on %s:%d) lie in no bank line, outside every chunk slot",
        game.file.c_str(), only->line, (unsigned)only->bank, only->chunks, runsIn[bank], bank,
        r.file.c_str(), r.line));
  }
  return out;
}

std::vector<std::string> tr_chunkFileContradictions(const Inventory& inv, const TrGameData& game) {
  std::vector<std::string> out = slippedBanks(inv, game);
  for (std::string& line : tr_untranscribedRuns(inv, game)) out.push_back(std::move(line));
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
