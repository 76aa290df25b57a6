// Fuzz target: the inventory parser (run, entry and symbol lines) with any text, read both
// as an inventory file and as a symbol file. Findings beyond the sanitizers' own:
// - a parsed line outside what the format allows (an address range that ends before it
//   starts, a mode above 3, a name that is no name, a line number beyond the text);
// - an error that does not name the file and a line of the text;
// - what was parsed, written back in the format, that does not parse to the same again.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "inventory.h"

namespace {

const char* const kFile = "fuzz.inv";

bool isName(const std::string& s) {
  if (s.empty() || s.size() > inv_maxName) return false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

int lineCount(const std::string& text) {
  int n = 1;
  for (char c : text) n += c == '\n';
  return n;
}

// An error names the file and a line of the text: "fuzz.inv:<line>: <problem>".
void requireErrorForm(const std::string& error, int lines) {
  const std::string prefix = std::string(kFile) + ":";
  fuzz_require(error.compare(0, prefix.size(), prefix) == 0, "an error that does not name the file",
               error.c_str());
  int line = 0;
  size_t i = prefix.size();
  while (i < error.size() && error[i] >= '0' && error[i] <= '9' && line <= lines)
    line = line * 10 + (error[i++] - '0');
  fuzz_require(line >= 1 && line <= lines && error.compare(i, 2, ": ") == 0,
               "an error that names no line of the text", error.c_str());
}

std::string runsText(const Inventory& inv) {
  std::string t;
  char buf[64];
  for (const InvRun& r : inv.runs) {
    snprintf(buf, sizeof buf, "%02x:%04x-%04x %d", r.bank, r.first, r.last, r.mode);
    t += buf;
    if (!r.name.empty()) t += " " + r.name;
    if (r.count >= 0) t += " " + std::to_string(r.count);
    t += "\n";
  }
  for (const InvEntry& e : inv.entries) {
    snprintf(buf, sizeof buf, "@%02x:%04x ", e.bank, e.adr);
    t += buf + e.name + "\n";
  }
  if (inv.complete) t += "complete\n";
  return t;
}

std::string symbolsText(const Inventory& inv) {
  std::string t;
  char buf[64];
  for (const InvSymbol& s : inv.symbols) {
    if (s.isLong)
      snprintf(buf, sizeof buf, " %02x:%04x %u\n", (s.adr >> 16) & 0xFF, s.adr & 0xFFFF, s.size);
    else snprintf(buf, sizeof buf, " %04x %u\n", s.adr, s.size);
    t += s.name + buf;
  }
  return t;
}

void checkRuns(const std::string& text) {
  Inventory inv{};
  std::string error;
  const int lines = lineCount(text);
  if (!inv_parseText(text, kFile, &inv, &error)) {
    requireErrorForm(error, lines);
    return;
  }
  for (const InvRun& r : inv.runs) {
    fuzz_require(r.first <= r.last, "a run that ends before it starts");
    fuzz_require(r.mode <= 3, "a register-width mode above 3");
    fuzz_require(r.name.empty() || isName(r.name), "a routine name that is no name",
                 r.name.c_str());
    fuzz_require(r.count == -1 || r.count >= 1, "an instruction count below 1");
    fuzz_require(r.line >= 1 && r.line <= lines && r.file == kFile,
                 "a run from no line of the text");
    inv_countFits(r);
  }
  for (const InvEntry& e : inv.entries) {
    fuzz_require(isName(e.name), "an entry name that is no name", e.name.c_str());
    fuzz_require(e.line >= 1 && e.line <= lines && e.file == kFile,
                 "an entry from no line of the text");
  }
  inv_nameProblems(inv);

  const std::string again = runsText(inv);
  Inventory back{};
  fuzz_require(inv_parseText(again, kFile, &back, &error), "parsed runs written back did not parse",
               error.c_str());
  fuzz_require(runsText(back) == again, "parsed runs written back parsed to something else",
               again.c_str());
}

void checkSymbols(const std::string& text) {
  Inventory inv{};
  std::string error;
  const int lines = lineCount(text);
  if (!inv_parseSymbolText(text, kFile, &inv, &error)) {
    requireErrorForm(error, lines);
    return;
  }
  for (const InvSymbol& s : inv.symbols) {
    fuzz_require(isName(s.name), "a symbol name that is no name", s.name.c_str());
    fuzz_require(s.isLong ? s.adr <= 0xFFFFFF : s.adr <= 0xFFFF,
                 "a symbol address beyond its form");
    fuzz_require(s.size >= 1 && s.size <= 65536, "a symbol size outside 1-65536");
    fuzz_require(s.line >= 1 && s.line <= lines && s.file == kFile,
                 "a symbol from no line of the text");
  }
  inv_nameProblems(inv);

  const std::string again = symbolsText(inv);
  Inventory back{};
  fuzz_require(inv_parseSymbolText(again, kFile, &back, &error),
               "parsed symbols written back did not parse", error.c_str());
  fuzz_require(symbolsText(back) == again, "parsed symbols written back parsed to something else",
               again.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkRuns(text);
  checkSymbols(text);
  return 0;
}
