// The translator's reading of the chunk file (game_chunks.txt): the game's chunk slots per
// bank, the figures its lines state, and the chunks it states as untranscribed; and the run
// lines that it contradicts.
//
// Each kind of line has a reader of its own, which refuses a line whose figures contradict each
// other; what only the lines together can contradict (the total against the bank lines, the
// untranscribed chunks against their banks) is checked once the whole file is read.
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "inventory.h"
#include "memmap.h"
#include "translate.h"
#include "translate_parts.h"

// Addresses of one chunk slot: a chunk holds at most that many cases of one mode.
static constexpr long long kSlotAddresses = 1024;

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

// "bank <bb> <slots> <chunks> <cases> <mode 0> <mode 1> <mode 2> <mode 3>", once per bank: the
// cases by mode add up to the cases; the slot list names each slot once and holds the chunks;
// each chunk holds one case at least, and no mode more cases than its chunks have addresses.
static bool readBankLine(const std::vector<std::string>& w, int lineNo, TrGameData* data,
                         std::string* problem) {
  TrGameBank b{};
  char* endp = nullptr;
  const unsigned bank = (unsigned)strtoul(w[1].c_str(), &endp, 16);
  unsigned twice = 0;
  bool ok = w[1].size() == 2 && endp == w[1].c_str() + 2 && parseSlots(w[2], &b.slots, &twice) &&
            inv_parseDecimal(w[3], &b.chunks) && inv_parseDecimal(w[4], &b.cases);
  for (int m = 0; m < 4 && ok; m++) ok = inv_parseDecimal(w[5 + m], &b.modes[m]);
  if (!ok) {
    *problem =
        twice != 0
            ? tr_fmt("bank %02x lists slot %u twice", bank, twice)
            : "expected bank <bb> <slots> <chunks> <cases> <mode 0> <mode 1> <mode 2> <mode 3>";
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
  const long long addresses = kSlotAddresses * b.chunks;
  for (int m = 0; m < 4; m++) {
    if (b.modes[m] <= addresses) continue;
    *problem = tr_fmt(
        "bank %02x states %d cases in mode %d, but its %d chunks have %lld addresses, "
        "each with one case of a mode at most",
        bank, b.modes[m], m, b.chunks, addresses);
    return false;
  }
  b.bank = (uint8_t)bank;
  b.line = lineNo;
  for (const TrGameBank& o : data->banks) {
    if (o.bank == b.bank) {
      *problem = tr_fmt("bank %02x stated twice", bank);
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
  if (!inv_parseDecimal(w[1], &chunks) || !inv_parseDecimal(w[2], &cases) ||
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
  if (inv_parseRange(w[1], &u.range) != InvRangeFault::None || u.range.first < 0x8000 ||
      (u.range.first >> 10) != (u.range.last >> 10)) {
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

// The total against the bank lines: their chunks and cases, and addresses for the cases of each
// mode (an address holds at most one case of a mode).
static bool checkTotal(const TrGameData& data, const std::string& file, std::string* error) {
  long long chunks = 0, cases = 0;
  long long modes[4] = {};
  for (const TrGameBank& b : data.banks) {
    chunks += b.chunks;
    cases += b.cases;
    for (int m = 0; m < 4; m++) modes[m] += b.modes[m];
  }
  if (chunks != data.chunks || cases != data.cases) {
    *error = tr_fmt(
        "%s:%d: the total states %d chunks and %d cases, but the bank lines add up to "
        "%lld chunks and %lld cases",
        file.c_str(), data.totalLine, data.chunks, data.cases, chunks, cases);
    return false;
  }
  for (int m = 0; m < 4; m++) {
    if (modes[m] <= data.addresses) continue;
    *error = tr_fmt(
        "%s:%d: the total states %d addresses, but the bank lines state %lld cases in mode %d, "
        "each at an address of its own",
        file.c_str(), data.totalLine, data.addresses, modes[m], m);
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
    if (w[0] == "bank" && w.size() == 9) return readBankLine(w, lineNo, data, problem);
    if (w[0] == "total" && w.size() == 4) return readTotalLine(w, lineNo, data, problem);
    if (w[0] == "untranscribed" && w.size() == 2)
      return readUntranscribedLine(w, lineNo, file, data, problem);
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
