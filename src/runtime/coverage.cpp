// Coverage lists: the coverage bitmap written out as text, one line per address and mode.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "folder.h"
#include "rc_rt.h"

void covPath(char* out, size_t size, const char* kind) {
  std::snprintf(out, size, "%scoverage/%s_%u.txt", g_base, kind, (unsigned)std::time(nullptr));
}

// Opens `path` for writing only when no file of that name exists. When one does (a second
// run of the same kind within the same second), the list goes to "<stem>-2.txt",
// "<stem>-3.txt", ... instead, so that no earlier list is replaced; `used` receives the
// name actually opened. Null when the file cannot be created (missing folder and so on).
static FILE* openFresh(const char* path, char* used, size_t usedSize) {
  std::snprintf(used, usedSize, "%s", path);
  FILE* f = std::fopen(used, "wx");
  if (f || errno != EEXIST) return f;
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  int stem = (dot && (!slash || dot > slash)) ? (int)(dot - path) : (int)std::strlen(path);
  const char* ext = path + stem;
  for (int n = 2; n < 1000; n++) {
    int len = std::snprintf(used, usedSize, "%.*s-%d%s", stem, path, n, ext);
    if (len < 0 || (size_t)len >= usedSize) break;
    f = std::fopen(used, "wx");
    if (f || errno != EEXIST) return f;
  }
  std::snprintf(used, usedSize, "%s", path);
  return nullptr;
}

void covWrite(const char* path) {
  if (g_covNew == 0 || !g_cov) return;
  char used[1400];
  FILE* f = openFresh(path, used, sizeof used);
  if (!f) {
    std::printf("can't write %s\n", path);
    return;
  }
  static char buf[1 << 16];
  std::setvbuf(f, buf, _IOFBF, sizeof buf);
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
  bool ok = std::ferror(f) == 0;
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::printf("can't write %s\n", used);
    return;
  }
  std::printf("wrote %d coverage entries to %s\n", lines, used);
}
