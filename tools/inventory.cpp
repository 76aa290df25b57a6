/*
 * Reads line-based text listings of code runs, entry points, symbols and stated case counts into
 * an Inventory, and looks for addresses that were given two names. The file functions load a whole
 * file up to a size limit and pass its text to walkLines, which splits it into words and hands
 * each line with content to a callback that parses one record and appends it. Parsing stops at the
 * first bad line with a "file:line: " message, and records appended before it remain. As records
 * are only added, several files can share one Inventory, and inv_nameProblems is meant for
 * afterwards, when they can be compared.
 */
#include "inventory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "fileread.h"

// Largest inventory or symbol file accepted (the game's whole inventory is far smaller).
static constexpr size_t maxFileBytes = 64u << 20;

static bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked the character with isHex, because anything that is not a digit or a
// lower-case letter is treated as an upper-case one.
static unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return (unsigned)(c - '0');
  if (c >= 'a' && c <= 'f') return (unsigned)(c - 'a' + 10);
  return (unsigned)(c - 'A' + 10);
}

// Exactly `digits` hex digits.
static bool parseHex(const std::string& s, size_t digits, uint32_t* out) {
  // The exact length refuses short forms, signs and prefixes, and keeps the value within 32 bits
  // for the widths of 2 and 4 used here. The output is written only after the whole string has
  // passed.
  if (s.size() != digits) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (!isHex(c)) return false;
    v = v * 16 + hexValue(c);
  }
  *out = v;
  return true;
}

bool inv_parseBank(const std::string& s, uint8_t* bank) {
  uint32_t v = 0;
  if (!parseHex(s, 2, &v)) return false;
  *bank = (uint8_t)v;
  return true;
}

// Takes "bb:aaaa" or "bb:aaaa-aaaa" and returns which part was wrong, so that callers can word
// their own message. On a fault *out is left as it was.
InvRangeFault inv_parseRange(const std::string& s, InvRange* out) {
  uint8_t bank = 0;
  uint32_t first = 0, last = 0;
  const size_t colon = s.find(':');
  if (colon == std::string::npos || !inv_parseBank(s.substr(0, colon), &bank))
    return InvRangeFault::Bank;
  const std::string rest = s.substr(colon + 1);
  const size_t dash = rest.find('-');
  // Without a dash both ends are the same text, so "80:8000" becomes a range of one address. With
  // a dash but nothing after it, the empty second half fails parseHex and counts as an address
  // fault.
  const std::string a = dash == std::string::npos ? rest : rest.substr(0, dash);
  const std::string b = dash == std::string::npos ? rest : rest.substr(dash + 1);
  if (!parseHex(a, 4, &first) || !parseHex(b, 4, &last)) return InvRangeFault::Address;
  if (last < first) return InvRangeFault::Backwards;
  *out = InvRange{bank, (uint16_t)first, (uint16_t)last};
  return InvRangeFault::None;
}

// Both ends belong to a range, so 8000-8010 and 8010-8020 meet in one address, while 8000-8010 and
// 8011-8020 do not. Ranges in different banks do not meet.
bool inv_rangesMeet(const InvRange& a, const InvRange& b) {
  return a.bank == b.bank && a.first <= b.last && b.first <= a.last;
}

bool inv_parseDecimal(const std::string& s, int* out) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the loop needs no overflow
  // check. Signs and blanks are refused; leading zeros are accepted.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

static bool isName(const std::string& s) {
  if (s.empty() || s.size() > inv_maxName) return false;
  char c0 = s[0];
  // A name may not start with a digit. parseRun depends on this to tell a routine name from an
  // instruction count.
  if (!((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z') || c0 == '_')) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

bool inv_splitWords(const std::string& line, std::vector<std::string>* words,
                    std::string* problem) {
  words->clear();
  // The length is measured before comments are cut, so an overlong comment is refused too.
  if (line.size() > inv_maxLine) {
    *problem = "line longer than " + std::to_string(inv_maxLine) + " characters";
    return false;
  }
  std::string cur;
  for (char c : line) {
    // A '#' ends the line even in the middle of a word: "ab#c" yields "ab". Characters after it
    // are not examined, so comments may hold text outside ASCII.
    if (c == '#') break;
    // Counting '\r' as a blank lets files with CRLF line ends parse like any others.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!cur.empty()) words->push_back(cur);
      cur.clear();
    } else if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7f) {
      *problem = "unexpected character (not printable ASCII)";
      return false;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words->push_back(cur);
  return true;
}

static std::string where(const std::string& file, int line) {
  return file + ":" + std::to_string(line) + ": ";
}

// The words after `tag` ("#count", "#hole") when the line is such a line: the tag first on the
// line (after blanks) and a blank after it; the rest of the line is split as a line of its own,
// so a further '#' starts a comment.
static bool tagLine(const std::string& line, const std::string& tag,
                    std::vector<std::string>* words, std::string* problem, bool* isTag) {
  // On a blank line i is npos and the sum wraps around, but the condition below tests i first, so
  // neither value is used. A blank must follow the tag: "#counter 3" and a bare "#count" remain
  // ordinary comments.
  size_t i = line.find_first_not_of(" \t");
  const size_t after = i + tag.size();
  *isTag = i != std::string::npos && line.compare(i, tag.size(), tag) == 0 && after < line.size() &&
           (line[after] == ' ' || line[after] == '\t');
  // True means no error here, not that a tag was found; the caller has to look at *isTag.
  if (!*isTag) return true;
  return inv_splitWords(line.substr(after), words, problem);
}

// The walker of inv_eachLine; onTag, when given, takes the words after `tag` of every line that
// is such a line (which inv_splitWords finds to hold no words).
static bool walkLines(const std::string& text, const std::string& file, std::string* error,
                      const InvLineFn& fn, const std::string& tag, const InvLineFn* onTag) {
  size_t pos = 0;
  int lineNo = 0;
  std::vector<std::string> words;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // When the last line has no newline, end is the text size and this step moves past it, which
    // ends the loop. A final newline does not produce an extra empty line.
    pos = end + 1;
    lineNo++;
    std::string problem;
    if (!inv_splitWords(line, &words, &problem)) {
      *error = where(file, lineNo) + problem;
      return false;
    }
    // A tag line starts with '#', so it arrives here without words, like a comment. tagLine then
    // refills the same vector with the words after the tag before onTag sees them.
    if (words.empty()) {
      bool isTag = false;
      if (onTag != nullptr && (!tagLine(line, tag, &words, &problem, &isTag) ||
                               (isTag && !(*onTag)(words, lineNo, &problem)))) {
        *error = where(file, lineNo) + problem;
        return false;
      }
      continue;
    }
    if (!fn(words, lineNo, &problem)) {
      *error = where(file, lineNo) + problem;
      return false;
    }
  }
  return true;
}

bool inv_eachLine(const std::string& text, const std::string& file, std::string* error,
                  const InvLineFn& fn) {
  return walkLines(text, file, error, fn, "", nullptr);
}

bool inv_eachTagLine(const std::string& text, const std::string& file, const std::string& tag,
                     std::string* error, const InvLineFn& fn) {
  // Lines with content are accepted unread, but they still pass through inv_splitWords, so an
  // overlong line or a bad character makes this walk fail as well.
  const InvLineFn none = [](const std::vector<std::string>&, int, std::string*) { return true; };
  return walkLines(text, file, error, none, tag, &fn);
}

static bool parseRun(const std::vector<std::string>& w, const std::string& file, int lineNo,
                     InvRun* run, std::string* problem) {
  // <bank>:<first>[-<last>] <mode> [<routine>] [<count>]
  const std::string& range = w[0];
  // walkLines hands over at least one word, so w[0] exists. The record may be partly filled when a
  // later word is bad, and inv_parseText therefore appends it only on success.
  InvRange r{};
  switch (inv_parseRange(range, &r)) {
    case InvRangeFault::None: break;
    case InvRangeFault::Bank:
      *problem = "expected <bank>:<first>-<last>, got '" + range + "'";
      return false;
    case InvRangeFault::Address:
      *problem = "addresses must be four hex digits in '" + range + "'";
      return false;
    case InvRangeFault::Backwards:
      *problem = "run ends before it starts in '" + range + "'";
      return false;
  }
  const uint32_t bank = r.bank, first = r.first, last = r.last;
  if (w.size() < 2) {
    *problem = "missing register-width mode after '" + range + "'";
    return false;
  }
  if (w[1].size() != 1 || w[1][0] < '0' || w[1][0] > '3') {
    *problem = "register-width mode must be 0, 1, 2 or 3, got '" + w[1] + "'";
    return false;
  }
  run->bank = (uint8_t)bank;
  run->first = (uint16_t)first;
  run->last = (uint16_t)last;
  run->mode = (uint8_t)(w[1][0] - '0');
  run->name.clear();
  // -1 marks a run without a stated count, which inv_countFits accepts. A written count of 0 is
  // refused below, so the two cases cannot be confused.
  run->count = -1;
  run->file = file;
  run->line = lineNo;
  size_t i = 2;
  // The name and the count are both optional and are told apart by the first character. After the
  // mode, "main 5" gives both and "5" gives just the count, while "5 main" fails because the name
  // is left over.
  if (i < w.size() && !w[i].empty() && !(w[i][0] >= '0' && w[i][0] <= '9')) {
    if (!isName(w[i])) {
      *problem = "bad routine name '" + w[i] + "' (letters, digits and _, at most " +
                 std::to_string(inv_maxName) + ")";
      return false;
    }
    run->name = w[i++];
  }
  if (i < w.size()) {
    if (!inv_parseDecimal(w[i], &run->count) || run->count == 0) {
      *problem = "bad instruction count '" + w[i] + "'";
      return false;
    }
    i++;
  }
  if (i < w.size()) {
    *problem = "unexpected '" + w[i] + "' at the end of the line";
    return false;
  }
  return true;
}

static bool parseEntry(const std::vector<std::string>& w, const std::string& file, int lineNo,
                       InvEntry* entry, std::string* problem) {
  // @<bank>:<addr> <name>
  uint32_t bank = 0, adr = 0;
  // The caller has already seen the '@', so dropping one character is valid; a lone '@' leaves an
  // empty string and fails for lack of a colon.
  const std::string at = w[0].substr(1);
  size_t colon = at.find(':');
  if (colon == std::string::npos || !parseHex(at.substr(0, colon), 2, &bank) ||
      !parseHex(at.substr(colon + 1), 4, &adr)) {
    *problem = "expected @<bank>:<addr> <name>, got '" + w[0] + "'";
    return false;
  }
  if (w.size() != 2) {
    *problem = w.size() < 2 ? "missing entry name after '" + w[0] + "'"
                            : "unexpected '" + w[2] + "' at the end of the line";
    return false;
  }
  if (!isName(w[1])) {
    *problem = "bad entry name '" + w[1] + "' (letters, digits and _, at most " +
               std::to_string(inv_maxName) + ")";
    return false;
  }
  entry->bank = (uint8_t)bank;
  entry->adr = (uint16_t)adr;
  entry->name = w[1];
  entry->file = file;
  entry->line = lineNo;
  return true;
}

// "#count <n> <item>...": n is decimal; each item is a routine name or "bb:aaaa[-aaaa]".
static bool parseCount(const std::vector<std::string>& w, const std::string& file, int lineNo,
                       InvCount* count, std::string* problem) {
  // The tag itself has been removed, so w[0] is the total and at least one item must follow.
  if (w.size() < 2) {
    *problem = "expected #count <cases> <routine or bb:aaaa-aaaa>...";
    return false;
  }
  if (!inv_parseDecimal(w[0], &count->total)) {
    *problem = "bad number of cases '" + w[0] + "' in a #count line";
    return false;
  }
  count->names.clear();
  count->ranges.clear();
  count->text.clear();
  for (size_t i = 1; i < w.size(); i++) {
    const std::string& item = w[i];
    if (i > 1) count->text += ' ';
    // Rebuilds the items with single blanks between them, whatever spacing the line had, and
    // without the total or a trailing comment.
    count->text += item;
    size_t colon = item.find(':');
    // A name cannot contain a colon, so its presence is enough to tell a range from a routine
    // name.
    if (colon == std::string::npos) {
      if (!isName(item)) {
        *problem = "bad routine name '" + item + "' in a #count line";
        return false;
      }
      count->names.push_back(item);
      continue;
    }
    InvRange r{};
    if (inv_parseRange(item, &r) != InvRangeFault::None) {
      *problem = "expected bb:aaaa or bb:aaaa-aaaa in a #count line, got '" + item + "'";
      return false;
    }
    count->ranges.push_back(r);
  }
  count->file = file;
  count->line = lineNo;
  return true;
}

bool inv_parseText(const std::string& text, const std::string& file, Inventory* inv,
                   std::string* error) {
  // Count lines reach this function through the tag path of walkLines, as they look like comments
  // to the ordinary callback below.
  const InvLineFn countFn = [&](const std::vector<std::string>& w, int lineNo,
                                std::string* problem) {
    InvCount c;
    if (!parseCount(w, file, lineNo, &c, problem)) return false;
    inv->counts.push_back(c);
    return true;
  };
  return walkLines(
      text, file, error,
      [&](const std::vector<std::string>& w, int lineNo, std::string* problem) {
        if (w[0][0] == '@') {
          InvEntry entry;
          if (!parseEntry(w, file, lineNo, &entry, problem)) return false;
          inv->entries.push_back(entry);
          return true;
        }
        // A run starts with a bank and a colon, so this word cannot be mistaken for one. It sets a
        // flag for the whole Inventory, wherever it appears in the text.
        if (w[0] == "complete") {
          if (w.size() != 1) {
            *problem = "'complete' stands alone on its line";
            return false;
          }
          inv->complete = true;
          return true;
        }
        InvRun run;
        if (!parseRun(w, file, lineNo, &run, problem)) return false;
        inv->runs.push_back(run);
        return true;
      },
      "#count", &countFn);
}

// Symbol files have no stated totals: a "#count" line there is a comment.
bool inv_parseSymbolText(const std::string& text, const std::string& file, Inventory* inv,
                         std::string* error) {
  return inv_eachLine(text, file, error,
                      [&](const std::vector<std::string>& w, int lineNo, std::string* problem) {
                        if (w.size() < 2 || w.size() > 3) {
                          *problem = "expected <name> <address> [<size>]";
                          return false;
                        }
                        InvSymbol s;
                        if (!isName(w[0])) {
                          *problem = "bad symbol name '" + w[0] + "'";
                          return false;
                        }
                        s.name = w[0];
                        uint32_t bank = 0, adr = 0;
                        size_t colon = w[1].find(':');
                        if (colon == std::string::npos) {
                          if (!parseHex(w[1], 4, &adr)) {
                            *problem =
                                "address must be four hex digits or bank:addr, got '" + w[1] + "'";
                            return false;
                          }
                          // isLong is kept because the number alone is ambiguous: "0010" and
                          // "00:0010" both store 0x10. A bank moves into the bits above 16, so
                          // "7e:0010" stores 0x7E0010.
                          s.isLong = false;
                          s.adr = adr;
                        } else {
                          if (!parseHex(w[1].substr(0, colon), 2, &bank) ||
                              !parseHex(w[1].substr(colon + 1), 4, &adr)) {
                            *problem = "long address must be bb:aaaa, got '" + w[1] + "'";
                            return false;
                          }
                          s.isLong = true;
                          s.adr = (bank << 16) | adr;
                        }
                        // A symbol without a stated size takes two bytes.
                        s.size = 2;
                        s.file = file;
                        s.line = lineNo;
                        if (w.size() == 3) {
                          int size = 0;
                          if (!inv_parseDecimal(w[2], &size) || size < 1 || size > 0x10000) {
                            *problem = "bad size '" + w[2] + "' (1-65536)";
                            return false;
                          }
                          s.size = (uint32_t)size;
                        }
                        inv->symbols.push_back(s);
                        return true;
                      });
}

bool inv_readBytes(const std::string& path, size_t limit, std::vector<uint8_t>* out,
                   std::string* error) {
  switch (readRegularFile(path, limit, out)) {
    case FileRead::Ok: return true;
    case FileRead::NotRegular: *error = path + ": not a regular file"; return false;
    case FileRead::Missing: *error = path + ": cannot open"; return false;
    // Leaves the switch because this result needs the system's reason added to the message, unlike
    // the two cases above.
    case FileRead::Unreadable: break;
  }
  // errno is saved first, since building the message allocates memory and could change it. A value
  // of 0 gives no reason to append.
  const int e = errno;
  *error = path + ": cannot open or read";
  if (e != 0) *error += std::string(": ") + strerror(e);
  return false;
}

bool inv_readFile(const std::string& path, size_t maxBytes, std::string* out, std::string* error) {
  std::vector<uint8_t> bytes;
  // One byte more than the largest accepted size tells a longer file apart.
  if (!inv_readBytes(path, maxBytes + 1, &bytes, error)) return false;
  if (bytes.size() > maxBytes) {
    *error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool inv_parseFile(const std::string& path, Inventory* inv, std::string* error) {
  std::string text;
  // The path is also passed on as the file name, so messages about a line carry it in front of the
  // line number.
  if (!inv_readFile(path, maxFileBytes, &text, error)) return false;
  return inv_parseText(text, path, inv, error);
}

bool inv_parseSymbolFile(const std::string& path, Inventory* inv, std::string* error) {
  std::string text;
  if (!inv_readFile(path, maxFileBytes, &text, error)) return false;
  return inv_parseSymbolText(text, path, inv, error);
}

static std::string fmtShort(uint32_t adr) {
  char buf[16];
  snprintf(buf, sizeof buf, "%04x", (unsigned)(adr & 0xffff));
  return buf;
}

std::string inv_adrText(uint32_t adr) {
  char buf[16];
  // The masks keep the text at two and four digits, so 0x7E0010 prints as "7e:0010" and fits the
  // buffer.
  snprintf(buf, sizeof buf, "%02x:%04x", (unsigned)((adr >> 16) & 0xff), (unsigned)(adr & 0xffff));
  return buf;
}

bool inv_countFits(const InvRun& run) {
  if (run.count < 0) return true;
  long span = (long)run.last - (long)run.first + 1;
  // An instruction is taken to be one to four bytes long. A run of 10 bytes fits counts from 3 to
  // 10: with 2 instructions at most 8 bytes are covered. The left test comes first and limits the
  // count to 65536, which keeps the product small.
  return (long)run.count <= span && span <= 4L * run.count;
}

// Collects a message for each conflict instead of stopping at the first, and an empty result means
// that none was found. The check goes by address: one name used at two addresses is not reported.
std::vector<std::string> inv_nameProblems(const Inventory& inv) {
  std::vector<std::string> out;
  // The pointers refer to strings inside inv, which stays unchanged while this function runs, so
  // nothing needs to be copied.
  struct Named {
    const std::string* name;
    const std::string* file;
    int line;
  };
  auto at = [](const std::string& file, int line) { return file + ":" + std::to_string(line); };
  std::map<uint32_t, Named> code;
  auto name = [&](uint32_t adr, const std::string& n, const std::string& file, int line) {
    // emplace keeps the first name seen for an address, and later ones are compared with that.
    // Repeating the same name is accepted. Runs are entered before entries, so a conflict between
    // the two is reported at the entry's line.
    auto [it, fresh] = code.emplace(adr, Named{&n, &file, line});
    if (!fresh && *it->second.name != n) {
      out.push_back(at(file, line) + ": " + inv_adrText(adr) + " is named '" + n + "', but " +
                    at(*it->second.file, it->second.line) + " names it '" + *it->second.name + "'");
    }
  };
  for (const InvRun& r : inv.runs) {
    if (!r.name.empty()) name(((uint32_t)r.bank << 16) | r.first, r.name, r.file, r.line);
  }
  for (const InvEntry& e : inv.entries) {
    // Such an entry is reported once for its place and then skipped, so its name takes no part in
    // the comparison.
    if (e.adr < 0x8000 || e.bank == 0x7e || e.bank == 0x7f) {
      out.push_back(at(e.file, e.line) + ": entry " +
                    inv_adrText(((uint32_t)e.bank << 16) | e.adr) +
                    " does not lie in ROM at $8000-$ffff");
      continue;
    }
    name(((uint32_t)e.bank << 16) | e.adr, e.name, e.file, e.line);
  }
  // Symbols: one name per address, short and long addresses apart.
  std::map<std::pair<bool, uint32_t>, const InvSymbol*> syms;
  // Symbols have a map of their own, so a symbol is not compared with a run or entry at the same
  // address.
  for (const InvSymbol& s : inv.symbols) {
    auto [it, fresh] = syms.emplace(std::make_pair(s.isLong, s.adr), &s);
    if (!fresh && it->second->name != s.name) {
      std::string adr = s.isLong ? inv_adrText(s.adr) : fmtShort(s.adr);
      out.push_back(at(s.file, s.line) + ": " + adr + " is named '" + s.name + "', but " +
                    at(it->second->file, it->second->line) + " names it '" + it->second->name +
                    "'");
    }
  }
  return out;
}
