// bwk2_translate: translates a ROM image into chunk functions at build time.
//
//   bwk2_translate --image <rom> --out <dir> [--banks 00,80,...] [--symbols <file>]...
//                  [--game] [--chunks <file>] [--strict] [--list <file>] <inventory files...>
//   bwk2_translate --dry-run [--image <rom>] [--game] [--chunks <file>] <inventory files...>
//
// A run of the inventory that does not decode as stated is left to the interpreter with one
// warning line on standard error, and the rest is translated; the image is refused as not the
// supported game only when too few runs decode. A stated total that the translation does not
// have (a "#count" line; with --game and a complete inventory a bank or total line of the chunk
// file) is one warning line naming it with both figures. --strict stops at the first problem
// instead.
// --game checks the game's chunk slots and totals, read from --chunks or else from
// game_chunks.txt beside the first inventory file; a run line in a range it states as
// untranscribed is refused, strict or not, before the image is read, in one line naming both
// lines (the inventory's files contradict each other, whatever the image), and so is, for a
// complete inventory, a bank number slipped in the chunk file (run lines in a bank that no bank
// line states, and the one bank line for a bank that no run line lies in whose slots and chunks
// hold them, when it holds no other such runs), naming that bank line and the first of those
// runs. The output folder
// is made when missing. Every input (inventory, symbol and chunk files, the image) is read only
// if it is a regular file: a folder, a FIFO or a device is refused at once, and so is one given
// as --list, which replaces only a regular file, in one step (a list that cannot be written is
// left as it was). A command line that it does not take prints the usage to standard error (a
// --banks value that is not two-digit hex banks, one line saying so) and ends with exit code 2;
// every other error goes to standard error as one line (a failing --dry-run lists what it
// finds in its report on standard output), and the exit code is then 1. Every
// error but a file that cannot be written is found before any output is written, and leaves
// the output as it was; each output file is replaced in one step, so a write that fails leaves
// whole files only (those written before it, and the old ones after it, the list last).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "inventory.h"
#include "translate.h"

static int usage() {
  fprintf(
      stderr,
      "usage: bwk2_translate --image <rom> --out <dir> [--banks 00,80,...] [--symbols <file>]...\n"
      "                      [--game] [--chunks <file>] [--strict] [--list <file>]\n"
      "                      <inventory files...>\n"
      "       bwk2_translate --dry-run [--image <rom>] [--game] [--chunks <file>]\n"
      "                      <inventory files...>\n");
  return 2;
}

// "00,80,...": banks as the inventory writes them (inv_parseBank), separated by commas.
static bool parseBanks(const std::string& text, TrOptions* opt) {
  opt->banksGiven = true;
  size_t i = 0;
  while (i < text.size()) {
    uint8_t b = 0;
    if (!inv_parseBank(text.substr(i, 2), &b)) return false;
    opt->banks.push_back(b);
    i += 2;
    if (i < text.size() && text[i++] != ',') return false;
  }
  return true;
}

int main(int argc, char** argv) {
  std::string image, out, list, chunks;
  std::vector<std::string> symbols;
  bool dryRun = false, game = false;
  TrOptions opt{};
  opt.lenient = true;
  std::vector<std::string> inventories;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--image") {
      if (!value(&image)) return usage();
    } else if (a == "--out") {
      if (!value(&out)) return usage();
    } else if (a == "--symbols") {
      if (!value(&v)) return usage();
      symbols.push_back(v);
    } else if (a == "--list") {
      if (!value(&list)) return usage();
    } else if (a == "--chunks") {
      if (!value(&chunks)) return usage();
    } else if (a == "--banks") {
      if (!value(&v) || !parseBanks(v, &opt)) {
        fprintf(stderr, "bwk2_translate: --banks wants two-digit hex banks separated by commas\n");
        return 2;
      }
    } else if (a == "--game") {
      game = true;
    } else if (a == "--strict") {
      opt.lenient = false;
    } else if (a == "--dry-run") {
      dryRun = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage();
    } else {
      inventories.push_back(a);
    }
  }
  if (!dryRun && (image.empty() || out.empty())) return usage();

  std::string error;
  // The case list is written in place of a regular file only; anything else there is refused
  // before any work, as the inputs are.
  if (!dryRun && !list.empty() && !tr_checkCaseListPath(list, &error)) {
    fprintf(stderr, "bwk2_translate: %s\n", error.c_str());
    return 1;
  }
  Inventory inv{};
  for (const std::string& path : inventories) {
    if (!inv_parseFile(path, &inv, &error)) {
      fprintf(stderr, "bwk2_translate: %s\n", error.c_str());
      return 1;
    }
  }
  for (const std::string& path : symbols) {
    if (!inv_parseSymbolFile(path, &inv, &error)) {
      fprintf(stderr, "bwk2_translate: %s\n", error.c_str());
      return 1;
    }
  }
  TrGameData gameData{};
  if (game) {
    if (chunks.empty()) {
      std::string first = inventories.empty() ? std::string() : inventories[0];
      size_t slash = first.rfind('/');
      chunks = (slash == std::string::npos ? std::string() : first.substr(0, slash + 1)) +
               "game_chunks.txt";
    }
    if (!tr_loadGameData(chunks, &gameData, &error)) {
      fprintf(stderr, "bwk2_translate: %s\n", error.c_str());
      return 1;
    }
    opt.game = &gameData;
    // The inventory's files contradict each other, whatever the image (a run line in a chunk
    // that the chunk file states as untranscribed, a slipped bank number): the first is said as
    // the inventory's other refusals are (the dry run lists every one).
    if (!dryRun) {
      const std::vector<std::string> contradictions = tr_chunkFileContradictions(inv, gameData);
      if (!contradictions.empty()) {
        fprintf(stderr, "bwk2_translate: %s\n", contradictions[0].c_str());
        return 1;
      }
    }
  }
  TrImage img;
  if (!image.empty() && !tr_loadImage(image, &img, &error)) {
    fprintf(stderr, "bwk2_translate: %s\n", error.c_str());
    return 1;
  }

  if (dryRun) {
    bool ok = true;
    std::string report = tr_dryRun(image.empty() ? nullptr : &img, inv, opt, &ok);
    fputs(report.c_str(), stdout);
    return ok ? 0 : 1;
  }

  TrResult result;
  bool built = tr_build(img, inv, opt, &result, &error);
  for (const std::string& w : result.warnings)
    fprintf(stderr, "bwk2_translate: warning: %s\n", w.c_str());
  if (!built) {
    fprintf(stderr, "bwk2_translate: %s: refused: %s\n", image.c_str(), error.c_str());
    return 1;
  }
  // The output folder is made when it is missing (with its parents), as build tools do.
  std::error_code made;
  std::filesystem::create_directories(out, made);
  if (made || !std::filesystem::is_directory(out)) {
    fprintf(stderr, "bwk2_translate: %s: cannot make the output folder: %s\n", out.c_str(),
            made ? made.message().c_str() : "a file of that name is in the way");
    return 1;
  }
  errno = 0;
  if (!tr_emit(img, inv, opt, result, out, &error)) {
    // A file that cannot be written says why (the system's reason), when there is one.
    const int e = errno;
    fprintf(stderr, "bwk2_translate: %s%s%s\n", error.c_str(), e ? ": " : "", e ? strerror(e) : "");
    return 1;
  }
  if (!list.empty() && !tr_writeCaseList(list, result, &error)) {
    fprintf(stderr, "bwk2_translate: %s\n", error.c_str());
    return 1;
  }
  printf(
      "bwk2_translate: %zu cases from %s (CRC-32 %08x) into %s: %d of %zu runs translated, "
      "%d left to the interpreter (%d cases)\n",
      result.cases.size(), image.c_str(), img.crc, out.c_str(), result.runsTranslated,
      inv.runs.size(), result.runsLeftOut, result.casesLeftOut);
  return 0;
}
