// The battery file: loaded before play, saved after it, an unusable file kept aside.
#include "battery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileread.h"
#include "filereplace.h"
#include "folder.h"
#include "vexa_other.h"

// Set when the battery file found at the start could not be used (wrong size, unreadable): it
// is then kept aside under a new name before a new one is written over it.
static bool s_batteryKeepAside;

static bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void batteryLoad(Vexa* vexa) {
  s_batteryKeepAside = false;
  std::string path = basePath("bwk2.srm");
  std::string shown = printable(path);
  // A save that was killed half-way left its temporary behind (the battery file itself is
  // always whole).
  removeStaleTemporaries(path);
  int size = vexa_saveBattery(vexa, nullptr);
  // One byte more than the cartridge holds tells a longer file apart.
  std::vector<uint8_t> data;
  FileRead r = readRegularFile(path, (size_t)(size > 0 ? size : 0) + 1, &data);
  if (r == FileRead::Missing) return;
  if (size <= 0) return;  // no battery RAM: the file is never written either
  if (r == FileRead::NotRegular) {
    printf("can't read battery file %s: not a regular file\n", shown.c_str());
    s_batteryKeepAside = true;
    return;
  }
  if (r == FileRead::Unreadable) {
    int e = errno;
    if (!fileExists(path)) return;  // the folder itself cannot be searched: nothing to keep
    printf("can't read battery file %s: %s\n", shown.c_str(), strerror(e));
    s_batteryKeepAside = true;
    return;
  }
  size_t n = data.size();
  if (n == (size_t)size && vexa_loadBattery(vexa, data.data(), size)) return;
  printf("battery file %s does not fit this cartridge (%s%zu bytes, not %d)\n", shown.c_str(),
         n > (size_t)size ? "more than " : "", n > (size_t)size ? (size_t)size : n, size);
  s_batteryKeepAside = true;
}

bool batterySave(Vexa* vexa) {
  int size = vexa_saveBattery(vexa, nullptr);
  if (size <= 0) return true;
  std::vector<uint8_t> data((size_t)size);
  vexa_saveBattery(vexa, data.data());
  std::string path = basePath("bwk2.srm");
  if (s_batteryKeepAside && fileExists(path)) {
    std::string aside;
    for (int k = 1; k < 1000 && aside.empty(); k++) {
      std::string name = path + ".bad" + (k > 1 ? std::to_string(k) : std::string());
      if (!fileExists(name) && rename(path.c_str(), name.c_str()) == 0) aside = name;
    }
    if (aside.empty()) {
      reportLostSave("can't keep the unusable battery file %s aside: not writing a new one\n",
                     printable(path).c_str());
      return false;
    }
    printf("battery file %s could not be used: kept it as %s\n", printable(path).c_str(),
           printable(aside).c_str());
  }
  s_batteryKeepAside = false;
  // A file this process may not write, or that nobody may write (made read-only to keep a
  // save), is left as it is; the new file keeps the mode, owner and group of the one it
  // replaces.
  if (!writeFileReplacing(path, data.data(), data.size())) {
    int e = errno;
    reportLostSave("can't write %s: %s\n", printable(path).c_str(), strerror(e));
    return false;
  }
  return true;
}
