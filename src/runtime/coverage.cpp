// Coverage lists: the coverage bitmap written out as text, one line per address and mode.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "filereplace.h"
#include "folder.h"
#include "rc_rt.h"

// The lists lie in "<g_base>coverage/", each named "<kind>_<seconds>.txt".
static const char* const covFolder = "coverage/";
static const char* const covType = ".txt";

void covPath(char* out, size_t size, const char* kind) {
  std::snprintf(out, size, "%s%s%s_%u%s", g_base, covFolder, kind, (unsigned)std::time(nullptr),
                covType);
}

void covRemoveStaleTemporaries() {
  const std::string folder = basePath(covFolder);
  for (const char* kind : {covKindPlay, covKindTrace, covKindBench})
    removeStaleNumberedTemporaries(folder, std::string(kind) + "_", covType);
}

// The n-th name for a list at `path`: the path itself, then "<stem>-2.txt", "<stem>-3.txt",
// ... (a second run of the same kind within the same second).
static std::string listName(const char* path, int n) {
  if (n == 1) return path;
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  size_t stem = (dot && (!slash || dot > slash)) ? (size_t)(dot - path) : std::strlen(path);
  return std::string(path, stem) + "-" + std::to_string(n) + (path + stem);
}

bool covWrite(const char* path) {
  if (g_covNew == 0 || !g_cov) return true;
  // The list is written to a temporary file and given its name only when it is whole; an
  // existing list is never replaced, the first free name is taken instead.
  ReplacingFile out;
  if (!out.open(path, false)) {
    std::printf("can't write %s\n", printable(path).c_str());
    return false;
  }
  FILE* f = out.file();
  int lines = 0;
  for (uint32_t adr = 0; adr < rc_covSize; adr++) {
    uint8_t bits = g_cov[adr];
    if (!bits) continue;
    for (int m = 0; m < 8; m++) {
      if (bits & (1u << m)) {
        std::fprintf(f, "%06x %d\n", adr, m);
        lines++;
      }
    }
  }
  if (!out.close()) {
    std::printf("can't write %s\n", printable(path).c_str());
    return false;
  }
  for (int n = 1; n < 1000; n++) {
    std::string name = listName(path, n);
    if (out.commitAs(name)) {
      std::printf("wrote %d coverage entries to %s\n", lines, printable(name).c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  out.discard();
  std::printf("can't write %s\n", printable(path).c_str());
  return false;
}
