// Inventory files: the seeds of the translation. Run lines (one run of translated
// instructions each), entry lines that name addresses inside runs, stated totals (`#count`) and
// the `complete` marker; symbol files that name work-RAM variables for the comments of the
// generated code; and the pieces that other readers of these files share (reading a file, the
// line walker, ranges, numbers, the name checks). The format is described in
// gen/inventory/README.md.
//
// The parser takes untrusted text: every field is bounded (lines, names, numbers, the file's
// size), an error in a line names the file, the line and the first problem, a file that cannot
// be read (missing, not a regular file, too large) is an error naming the file, and nothing it
// reads can make it fail other than by an error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One run line: decode from `first` in `mode`; every instruction that starts at or before
// `last` is a case.
struct InvRun {
  uint8_t bank;
  uint16_t first;
  uint16_t last;
  uint8_t mode;      // register-width mode: xf * 2 + mf (0-3)
  std::string name;  // routine name, "" when none
  int count;         // stated number of instructions, -1 when none
  std::string file;  // where the line stands, for messages
  int line;
};

// One entry name: an address inside a run (or anywhere in ROM) named for the comments and
// labels of the generated code. It makes no case by itself.
struct InvEntry {
  uint8_t bank;
  uint16_t adr;
  std::string name;
  std::string file;  // where the line stands, for messages
  int line;
};

// One symbol line: a work-RAM or direct-page variable.
struct InvSymbol {
  std::string name;
  uint32_t adr;      // 16-bit address as the code writes it, or a 24-bit long address
  bool isLong;       // written as bank:addr
  uint32_t size;     // bytes covered (default 2)
  std::string file;  // where the line stands, for messages
  int line;
};

// An address range as the inventory writes it: "bb:aaaa" or "bb:aaaa-aaaa" (two and four hex
// digits), in run lines, #count and #hole lines.
struct InvRange {
  uint8_t bank;
  uint16_t first;
  uint16_t last;
};

// What is wrong with a written range: no "bb:" bank, an address that is not four hex digits, or
// a last address before the first.
enum class InvRangeFault { None, Bank, Address, Backwards };
InvRangeFault inv_parseRange(const std::string& s, InvRange* out);
// A bank as every file of the inventory writes it: exactly two hex digits (no sign, no blank).
bool inv_parseBank(const std::string& s, uint8_t* bank);
// Whether two ranges share an address: the same bank, and neither ends before the other starts.
bool inv_rangesMeet(const InvRange& a, const InvRange& b);

// One stated total ("#count <n> <what>..."): the number of cases that the description of the
// code gives for some routines or address ranges. Each item is a routine name (the cases that
// the runs carrying it decode) or a range "bb:aaaa[-aaaa]" (every case of the translation that
// starts there, in any mode).

struct InvCount {
  int total;
  std::vector<std::string> names;
  std::vector<InvRange> ranges;
  std::string text;  // the items as written, for messages
  std::string file;  // where the line stands, for messages
  int line;
};

struct Inventory {
  std::vector<InvRun> runs;
  std::vector<InvEntry> entries;
  std::vector<InvSymbol> symbols;
  std::vector<InvCount> counts;
  bool complete;  // a `complete` line was seen in any file
};

// Longest routine or symbol name accepted, and longest line.
constexpr size_t inv_maxName = 64;
constexpr size_t inv_maxLine = 1024;

// Parses run lines, entry lines ("@<bank>:<addr> <name>"), stated totals ("#count ...") and the
// `complete` marker from text (file names the source in messages). Appends to inv. Returns
// false with *error set to "<file>:<line>: <problem>" at the first bad line.
bool inv_parseText(const std::string& text, const std::string& file, Inventory* inv,
                   std::string* error);
// The same for a file read whole; a missing or unreadable file is an error.
bool inv_parseFile(const std::string& path, Inventory* inv, std::string* error);

// Parses symbol lines ("<name> <address> [<size>]") into inv->symbols.
bool inv_parseSymbolText(const std::string& text, const std::string& file, Inventory* inv,
                         std::string* error);
bool inv_parseSymbolFile(const std::string& path, Inventory* inv, std::string* error);

// Reads at most `limit` bytes of the regular file at path into *out (readRegularFile of
// fileread.h), for every file the translator reads. Anything but a regular file is refused
// without waiting for a FIFO's writer; *error is then "<path>: not a regular file", and
// otherwise "<path>: cannot open" for a missing file or "<path>: cannot open or read: <reason>".
bool inv_readBytes(const std::string& path, size_t limit, std::vector<uint8_t>* out,
                   std::string* error);
// Reads a whole regular file into *out as inv_readBytes does (at most maxBytes; a longer file is
// an error, "<path>: larger than <maxBytes> bytes").
bool inv_readFile(const std::string& path, size_t maxBytes, std::string* out, std::string* error);

// One line split into words, a `#` comment dropped; false with *problem for a line that is too
// long or holds a character that is not printable ASCII.
bool inv_splitWords(const std::string& line, std::vector<std::string>* words, std::string* problem);
// What inv_eachLine calls for a line: its words, its number (from 1), and where to put the
// problem when it returns false.
using InvLineFn =
    std::function<bool(const std::vector<std::string>& words, int line, std::string* problem)>;
// Calls fn for every line of text that holds words (inv_splitWords); stops at the first line
// that inv_splitWords refuses or fn returns false for, with *error set to
// "<file>:<line>: <problem>".
bool inv_eachLine(const std::string& text, const std::string& file, std::string* error,
                  const InvLineFn& fn);
// Calls fn for every comment line that starts with `tag` ("#hole", say) and a blank, with the
// words after the tag; stops as inv_eachLine does.
bool inv_eachTagLine(const std::string& text, const std::string& file, const std::string& tag,
                     std::string* error, const InvLineFn& fn);
// A decimal number of at most 9 digits.
bool inv_parseDecimal(const std::string& s, int* out);

// "bb:aaaa" of a 24-bit address, lower case.
std::string inv_adrText(uint32_t adr);

// Whether a stated count of instructions fits a run's range: every instruction is 1 to 4
// bytes long, and the run's end is either the start of its last instruction or its last byte,
// so n instructions span between n and 4n bytes counted up to the end address.
bool inv_countFits(const InvRun& run);

// Consistency of the names, whatever the image: every address carries at most one name
// (routine names of runs at their first address, entry names, symbol names per address), and
// entry names lie in ROM at $8000-$FFFF. One line per problem, naming the file and line.
std::vector<std::string> inv_nameProblems(const Inventory& inv);
