// The translator's reading of the chunk file (game_chunks.txt): the game's chunk slots per
// bank, the figures its lines state, and the chunks it states as untranscribed; and the run
// lines that it contradicts.
#include <bit>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "inventory.h"
#include "memmap.h"
#include "translate.h"
#include "translate_parts.h"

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
      b.bank = (uint8_t)bank;
      b.line = lineNo;
      for (const TrGameBank& o : data->banks) {
        if (o.bank == b.bank) {
          *problem = tr_fmt("bank %02x stated twice", bank);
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
        *problem = tr_fmt(
            "the total states %d cases at %d addresses, but an address holds 1 to 4 "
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
        if (!inv_rangesMeet(o.range, u.range)) continue;
        *problem = tr_fmt("untranscribed %s %s the untranscribed %s of %s:%d",
                          tr_rangeText(u.range).c_str(),
                          o.range.first == u.range.first && o.range.last == u.range.last
                              ? "repeats"
                              : "overlaps",
                          tr_rangeText(o.range).c_str(), file.c_str(), o.line);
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
    *error = tr_fmt(
        "%s:%d: the total states %d chunks and %d cases, but the bank lines add up to "
        "%lld chunks and %lld cases",
        file.c_str(), data->totalLine, data->chunks, data->cases, chunks, cases);
    return false;
  }
  for (const TrUntranscribed& u : data->untranscribed) {
    if (!tr_slotAllowed(u.range.bank, u.range.first >> 10, data)) {
      *error = tr_fmt("%s:%d: untranscribed %s lies in no chunk slot of a bank line", file.c_str(),
                      u.line, tr_rangeText(u.range).c_str());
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
      *error = tr_fmt(
          "%s:%d: bank %02x states %d chunks and %d cases, but the untranscribed lines "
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
