// Program start: the program folder, the command line, output routing, the ROM image and the
// hand-over to exactly one mode.
#include "main.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "devmodes.h"
#include "lan.h"
#include "mpmenu.h"
#include "netplay.h"
#include "rc_rt.h"
#include "vexa.h"
#include "vexa_other.h"

char g_base[1024];
const char* g_romArg;
bool g_shots;
bool g_audioOld;
bool g_consoleFilter = true;
const char* g_netHost;
const char* g_netJoin;
int g_netDelay;
int g_mpStart;
unsigned g_hiddenTest;
int g_virtualPads;
const char* g_shotTag = "run";
uint8_t* g_rom;
uint8_t* g_cov;
// The expected CRC-32 is that of the image the linked translation was made from.
uint32_t g_romCrc = rc_rom_crc;

static const char* const notAvailable = "online play is not available in this build yet";

std::string basePath(const char* name) { return std::string(g_base) + name; }

// ---- Files ------------------------------------------------------------------------------------

bool writeFileReplacing(const std::string& path, const void* data, size_t len) {
  // The temporary lies beside the target so that rename() stays within one file system and swaps
  // the file in one step; mkstemp writes the chosen name over the X's in tmp.
  std::string tmp = path + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; give it the permissions a plain new file would get.
  mode_t mask = umask(0);
  // umask() can only be read by setting it, so the mask is put back at once; with 022 the file
  // gets mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = len;
  bool ok = true;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= (size_t)n;
  }
  // The data must be on disk before the rename, or a power cut could leave the final name on an
  // incomplete file. Any failure up to here skips the rename and leaves the old file as it was.
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// ---- Command line -------------------------------------------------------------------------

// A decimal number from lo to hi, nothing else (no sign, no spaces, no trailing text).
static bool parseNumber(const char* s, long long lo, long long hi, long long* out) {
  if (!s || !*s) return false;
  long long v = 0;
  for (const char* p = s; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so v is at most hi before the next multiplication and, with the
    // limits used here, cannot overflow however long the text. With hi 65535, "70000" is refused
    // at its fifth digit.
    if (v > hi) return false;
  }
  if (v < lo) return false;
  *out = v;
  return true;
}

static void refuse(StartOptions* o, const char* option, const char* value, long long lo,
                   long long hi) {
  if (!o->error.empty()) return;  // the first refusal is the one reported
  char line[512];
  snprintf(line, sizeof line, "%s: \"%.200s\" is not a number from %lld to %lld", option, value,
           lo, hi);
  o->error = line;
}

// Reads a numeric option value; on a refusal records it and leaves *out as it was.
template <typename T>
static void numberOption(StartOptions* o, const char* option, const char* value, long long lo,
                         long long hi, T* out) {
  long long v;
  if (parseNumber(value, lo, hi, &v))
    *out = (T)v;
  else
    refuse(o, option, value, lo, hi);
}

static void setMode(StartOptions* o, const char* mode) {
  snprintf(o->mode, sizeof o->mode, "%s", mode);
}

// Fills o and the option globals from left to right, so a later mode option replaces an earlier
// one. An option without enough arguments after it matches no branch and is passed over, as an
// unknown one is; parsing goes on after a refusal.
bool parseOptions(int argc, char** argv, StartOptions* o) {
  setMode(o, "play");
  o->frames = 0;
  o->romPath.clear();
  o->importPath.clear();
  o->hostGiven = o->joinGiven = false;
  o->error.clear();
  static const char* const frameModes[] = {"--trace", "--verify", "--bench", "--wav",
                                           "--sprites"};
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    int left = argc - 1 - i;  // arguments after this one
    auto is = [&](const char* name) { return strcmp(a, name) == 0; };
    if (is("--rom") && left >= 1) {
      const char* path = argv[++i];
      if (strlen(path) > romPathMax) {
        if (o->error.empty())
          o->error = "--rom: the path is longer than " + std::to_string(romPathMax) +
                     " characters";
      } else {
        g_romArg = path;
        o->romPath = path;
      }
    } else if (is("--import") && left >= 1) {
      setMode(o, "import");
      o->importPath = argv[++i];
    } else if (is("--interp")) {
      setMode(o, "interp");
    } else if (is("--bot")) {
      setMode(o, "bot");
    } else if (is("--test-controls")) {
      setMode(o, "test-controls");
    } else if (is("--shots")) {
      g_shots = true;
    } else if (is("--audio-old")) {
      g_audioOld = true;
    } else if (is("--no-console-filter")) {
      g_consoleFilter = false;
    } else if (is("--host")) {
      o->hostGiven = true;
      g_netHost = "";
      // The port is optional: a next argument that begins with '-' is left to be read as an
      // option.
      if (left >= 1 && argv[i + 1][0] != '-') {
        const char* port = argv[++i];
        int unused = 0;
        numberOption(o, "--host", port, 1, 65535, &unused);
        g_netHost = port;
      }
    } else if (is("--join") && left >= 1) {
      o->joinGiven = true;
      g_netJoin = argv[++i];
    } else if (is("--delay") && left >= 1) {
      numberOption(o, "--delay", argv[++i], 1, 30, &g_netDelay);
    } else if (is("--mp") && left >= 1) {
      g_mpStart = strcmp(argv[++i], "join") == 0 ? 2 : 1;
    } else if (is("--mp-selftest")) {
      setMode(o, "mp-selftest");
    } else if (is("--find-hosts") && left >= 1) {
      setMode(o, "find-hosts");
      numberOption(o, "--find-hosts", argv[++i], 0, 86400, &o->frames);
    } else if (is("--hidden-test") && left >= 1) {
      numberOption(o, "--hidden-test", argv[++i], 0, UINT_MAX, &g_hiddenTest);
    } else if (is("--virtual-pads") && left >= 1) {
      numberOption(o, "--virtual-pads", argv[++i], 0, 8, &g_virtualPads);
    } else if (is("--loopback")) {
      net_loopback_only = true;
    } else if (is("--nettest") && left >= 3) {
      setMode(o, "nettest");
      g_netJoin = argv[++i];
      g_netHost = argv[++i];
      numberOption(o, "--nettest", argv[++i], 0, UINT_MAX, &o->frames);
    } else {
      for (const char* m : frameModes) {
        if (is(m) && left >= 1) {
          // Skipping the two dashes gives the mode name that appMain compares: "--bench" becomes
          // "bench".
          setMode(o, m + 2);
          numberOption(o, m, argv[++i], 0, UINT_MAX, &o->frames);
          break;
        }
      }
    }
  }
  return o->error.empty();
}

// ---- Consoles -------------------------------------------------------------------------------

Vexa* newVexa() {
  // Needs g_rom filled by loadRom. A console that cannot be set up ends the process, so callers
  // have no failure to handle.
  Vexa* v = vexa_init();
  if (!v || !vexa_loadRom(v, g_rom, (int)romImageSize)) {
    printf("the console refused the ROM image\n");
    exit(1);
  }
  vexa_setPixelFormat(v, 1);
  return v;
}

// The hook is a global, so it is set for this one frame and cleared after it; otherwise a later
// vexa_runFrame called directly would still find it set.
void runFrame(Vexa* vexa, bool (*hook)(Cpu*)) {
  cpu_execHook = hook;
  vexa_runFrame(vexa);
  cpu_execHook = nullptr;
}

uint32_t ramHash(Vexa* vexa) {
  // 32-bit FNV-1a over the work RAM: each byte is mixed in before the multiplication, so the order
  // of the bytes counts as well as their values.
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < sizeof vexa->ram; i++) {
    h ^= vexa->ram[i];
    h *= 0x01000193u;
  }
  return h;
}

// ---- ROM image ------------------------------------------------------------------------------

uint32_t crc32(const uint8_t* data, size_t len) {
  // Standard reflected CRC-32, worked out bit by bit without a table: start at all ones, invert at
  // the end. The nine bytes "123456789" give CBF43926.
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; i++) {
    r ^= data[i];
    for (int b = 0; b < 8; b++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
  }
  return ~r;
}

bool loadRom(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    printf("can't open ROM: %s\n", path);
    return false;
  }
  // Allocated once and reused by each later attempt. A refused file leaves its bytes here, so
  // g_rom counts as the image only after a true result.
  if (!g_rom) g_rom = static_cast<uint8_t*>(calloc(romBufferSize, 1));
  if (!g_rom) {
    fclose(f);
    printf("can't open ROM: %s\n", path);
    return false;
  }
  size_t n = fread(g_rom, 1, romBufferSize, f);
  fclose(f);
  // Two lengths pass: the bare image, and the image behind a copier header. The header is moved
  // off so that the image begins at g_rom[0] either way; memmove because the two ranges overlap.
  if (n == romImageSize + romCopierHeader) {
    memmove(g_rom, g_rom + romCopierHeader, romImageSize);
  } else if (n != romImageSize) {
    printf("%s is not the Bramblewick 2 (USA) version 1.1 ROM\n", path);
    return false;
  }
  if (crc32(g_rom, romImageSize) != g_romCrc) {
    printf("%s is not the Bramblewick 2 (USA) version 1.1 ROM\n", path);
    return false;
  }
  return true;
}

bool importRom() {
  std::string path = basePath(romFileName);
  if (!g_rom || !writeFileReplacing(path, g_rom, romImageSize)) {
    printf("can't write %s\n", path.c_str());
    return false;
  }
  printf("ROM copied to %s\n", path.c_str());
  return true;
}

static bool isPlayMode(const char* mode) {
  return strcmp(mode, "play") == 0 || strcmp(mode, "interp") == 0 || strcmp(mode, "bot") == 0;
}

// A path from --rom is tried alone; without one, the program folder and then its parent are
// searched. True means g_rom holds the accepted image.
bool locateRom(const StartOptions& o) {
  if (!o.romPath.empty()) {
    if (loadRom(o.romPath.c_str())) return true;
  } else {
    if (loadRom(basePath(romFileName).c_str())) return true;
    if (loadRom((basePath("../") + romFileName).c_str())) return true;
  }
  // Outside the play modes, and in a hidden test, no dialog opens: the line loadRom has already
  // printed is the only report.
  if (!isPlayMode(o.mode) || g_hiddenTest != 0) return false;
  static char picked[romPathMax + 1];
  for (;;) {
    if (!mp_ask_rom(picked, sizeof picked)) return false;
    if (loadRom(picked)) {
      // The image is accepted even when the program folder is read-only: then it is used
      // from where it lies and asked for again at the next start.
      importRom();
      return true;
    }
    mp_message(nullptr, "That file is not Bramblewick 2 (USA), version 1.1.\nPick another file.");
  }
}

// ---- Start-up ---------------------------------------------------------------------------------

int appMain(int argc, char** argv) {
  SDL_SetMainReady();
  bool baseTooLong = false;
  // SDL allocates the string, so it is freed here. 1023 characters still fit with the terminator;
  // a longer path is only noted for now, because output is not routed until the mode is known.
  if (char* base = SDL_GetBasePath()) {
    if (strlen(base) < sizeof g_base)
      snprintf(g_base, sizeof g_base, "%s", base);
    else
      baseTooLong = true;
    SDL_free(base);
  }

  StartOptions o;
  bool optionsOk = parseOptions(argc, argv, &o);

  if (isPlayMode(o.mode))
    mp_logfile(basePath("bwk2.log").c_str());
  else
    mp_console();
  setvbuf(stdout, nullptr, _IONBF, 0);

  if (baseTooLong) {
    printf("the program folder's path is too long (at most %zu characters)\n",
           sizeof g_base - 1);
    return 1;
  }
  if (!optionsOk) {
    printf("%s\n", o.error.c_str());
    return 1;
  }

  // Comes after the routing, since it can print, and after g_base is set, since settings.ini is
  // looked up there.
  cfgLoad();
  // g_netDelay is still 0 when --delay was not given, and then the setting applies; a delay on the
  // command line wins.
  if (g_netDelay < 1 || g_netDelay > 30) g_netDelay = g_cfgDelay;
  if (g_hiddenTest != 0 || strcmp(o.mode, "nettest") == 0) net_loopback_only = true;
  lan_loopback_only = net_loopback_only;

  // The online modes and dialogs come with the online code.
  if (strcmp(o.mode, "find-hosts") == 0 || strcmp(o.mode, "mp-selftest") == 0 ||
      strcmp(o.mode, "nettest") == 0) {
    printf("%s: %s\n", o.mode, notAvailable);
    return 1;
  }
  if (g_mpStart != 0 && !o.hostGiven && !o.joinGiven && strcmp(o.mode, "play") == 0) {
    printf("--mp: %s\n", notAvailable);
    return 1;
  }

  // && binds tighter than ?:, so importRom runs only on an image loadRom accepted, and both must
  // succeed for exit code 0. This mode ends before locateRom, so it needs no ROM in place.
  if (strcmp(o.mode, "import") == 0) return loadRom(o.importPath.c_str()) && importRom() ? 0 : 1;

  if (!locateRom(o)) return 1;

  net_rom_crc = g_romCrc;
  if (!g_cov) g_cov = static_cast<uint8_t*>(calloc(coverageSize, 1));
  if (!g_cov) {
    printf("out of memory\n");
    return 1;
  }

  // Each mode's result becomes the exit code. What matches none of these is play, interp or bot,
  // all run by modePlay.
  if (strcmp(o.mode, "trace") == 0) return modeTrace(o.frames);
  if (strcmp(o.mode, "verify") == 0) return modeVerify(o.frames);
  if (strcmp(o.mode, "bench") == 0) return modeBench(o.frames);
  if (strcmp(o.mode, "wav") == 0) return modeWav(o.frames);
  if (strcmp(o.mode, "sprites") == 0) return modeSprites(o.frames);
  if (strcmp(o.mode, "test-controls") == 0) return modeTestControls();
  return modePlay(strcmp(o.mode, "interp") == 0, strcmp(o.mode, "bot") == 0);
}
