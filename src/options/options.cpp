// The command line: options read left to right into the mode and the process-wide settings.
#include "options.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "netplay.h"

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

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::Play: return "play";
    case Mode::Interp: return "interp";
    case Mode::Bot: return "bot";
    case Mode::Import: return "import";
    case Mode::TestControls: return "test-controls";
    case Mode::MpSelftest: return "mp-selftest";
    case Mode::FindHosts: return "find-hosts";
    case Mode::NetTest: return "nettest";
    case Mode::Trace: return "trace";
    case Mode::Verify: return "verify";
    case Mode::Bench: return "bench";
    case Mode::Wav: return "wav";
    case Mode::Sprites: return "sprites";
  }
  return "";
}

bool isPlayMode(Mode mode) {
  return mode == Mode::Play || mode == Mode::Interp || mode == Mode::Bot;
}

// A decimal number from lo to hi, nothing else (no sign, no spaces, no trailing text).
static bool parseNumber(const char* s, long long lo, long long hi, long long* out) {
  if (!s || !*s) return false;
  long long v = 0;
  for (const char* p = s; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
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

bool parseOptions(int argc, char** argv, StartOptions* o) {
  o->mode = Mode::Play;
  o->frames = 0;
  o->romPath.clear();
  o->importPath.clear();
  o->hostGiven = o->joinGiven = false;
  o->error.clear();
  struct FrameMode {
    const char* option;
    Mode mode;
  };
  static const FrameMode frameModes[] = {{"--trace", Mode::Trace},
                                         {"--verify", Mode::Verify},
                                         {"--bench", Mode::Bench},
                                         {"--wav", Mode::Wav},
                                         {"--sprites", Mode::Sprites}};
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
      o->mode = Mode::Import;
      o->importPath = argv[++i];
    } else if (is("--interp")) {
      o->mode = Mode::Interp;
    } else if (is("--bot")) {
      o->mode = Mode::Bot;
    } else if (is("--test-controls")) {
      o->mode = Mode::TestControls;
    } else if (is("--shots")) {
      g_shots = true;
    } else if (is("--audio-old")) {
      g_audioOld = true;
    } else if (is("--no-console-filter")) {
      g_consoleFilter = false;
    } else if (is("--host")) {
      o->hostGiven = true;
      g_netHost = "";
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
      o->mode = Mode::MpSelftest;
    } else if (is("--find-hosts") && left >= 1) {
      o->mode = Mode::FindHosts;
      numberOption(o, "--find-hosts", argv[++i], 0, 86400, &o->frames);
    } else if (is("--hidden-test") && left >= 1) {
      numberOption(o, "--hidden-test", argv[++i], 0, UINT_MAX, &g_hiddenTest);
    } else if (is("--virtual-pads") && left >= 1) {
      numberOption(o, "--virtual-pads", argv[++i], 0, 8, &g_virtualPads);
    } else if (is("--loopback")) {
      net_loopback_only = true;
    } else if (is("--nettest") && left >= 3) {
      o->mode = Mode::NetTest;
      g_netJoin = argv[++i];
      g_netHost = argv[++i];
      numberOption(o, "--nettest", argv[++i], 0, UINT_MAX, &o->frames);
    } else {
      for (const FrameMode& m : frameModes) {
        if (is(m.option) && left >= 1) {
          o->mode = m.mode;
          numberOption(o, m.option, argv[++i], 0, UINT_MAX, &o->frames);
          break;
        }
      }
    }
  }
  return o->error.empty();
}
