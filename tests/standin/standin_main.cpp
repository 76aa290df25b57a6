// bwk2_standin_gen: writes the stand-in image and its chunk file from an inventory.
//
//   bwk2_standin_gen --image <out.vxc> --chunks <out chunk file> --game <game_chunks.txt>
//                    [--runs-per-frame <n>] <inventory files...>
//
// Prints one summary line; each run line or #count line that the image cannot meet is one
// warning line on standard error. The exit code is 1, with one line and no image written, when
// a file cannot be read or parsed, when a run line lies in a chunk that the chunk file states
// as untranscribed, or when the image cannot be made or written.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filereplace.h"
#include "standin.h"

static int usage() {
  fprintf(stderr,
          "usage: bwk2_standin_gen --image <out.vxc> --chunks <out chunk file> --game "
          "<game_chunks.txt>\n"
          "                        [--runs-per-frame <n>] <inventory files...>\n");
  return 2;
}

int main(int argc, char** argv) {
  std::string image, chunks, game;
  std::vector<std::string> files;
  SiOptions opt;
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
    } else if (a == "--chunks") {
      if (!value(&chunks)) return usage();
    } else if (a == "--game") {
      if (!value(&game)) return usage();
    } else if (a == "--runs-per-frame") {
      if (!value(&v) || !inv_parseDecimal(v, &opt.runsPerFrame) || opt.runsPerFrame < 1)
        return usage();
    } else if (a.size() > 1 && a[0] == '-') {
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (image.empty() || chunks.empty() || game.empty() || files.empty()) return usage();

  std::string error;
  Inventory inv{};
  std::vector<SiHole> holes;
  for (const std::string& f : files) {
    std::string text;
    if (!inv_readFile(f, 64u << 20, &text, &error) || !inv_parseText(text, f, &inv, &error) ||
        !si_parseHoles(text, f, &holes, &error)) {
      fprintf(stderr, "bwk2_standin_gen: %s\n", error.c_str());
      return 1;
    }
  }
  TrGameData gameData{};
  if (!tr_loadGameData(game, &gameData, &error)) {
    fprintf(stderr, "bwk2_standin_gen: %s\n", error.c_str());
    return 1;
  }
  // A run in a chunk stated as untranscribed contradicts the chunk file, as the game's own
  // translation and the dry run refuse it.
  const std::vector<std::string> contradictions = tr_untranscribedRuns(inv, gameData);
  if (!contradictions.empty()) {
    fprintf(stderr, "bwk2_standin_gen: %s\n", contradictions[0].c_str());
    return 1;
  }
  SiResult res;
  if (!si_build(inv, holes, gameData, opt, &res, &error)) {
    fprintf(stderr, "bwk2_standin_gen: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& n : res.notes)
    fprintf(stderr, "bwk2_standin_gen: warning: %s\n", n.c_str());
  if (!writeFileReplacing(image, res.image.data(), res.image.size()) ||
      !writeFileReplacing(chunks, res.chunks.data(), res.chunks.size())) {
    fprintf(stderr, "bwk2_standin_gen: cannot write %s or %s\n", image.c_str(), chunks.c_str());
    return 1;
  }
  printf(
      "bwk2_standin_gen: %s: %d of %d run lines and %d of %d #count lines met, %d cases, "
      "%d runs called by the driver\n",
      image.c_str(), res.runs - res.runsUnmet, res.runs, res.counts - res.countsUnmet, res.counts,
      res.cases, res.calls);
  return 0;
}
