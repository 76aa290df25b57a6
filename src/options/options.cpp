// The command line: options read left to right into the mode and the process-wide settings.
#include "options.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>

#include "netplay.h"
#include "printable.h"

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

// A number as C's atoi reads it: leading white space, an optional sign, the leading digits,
// 0 when there are none. Digits beyond the range of long long do not overflow: the value
// stops growing there and is clamped by the caller. *plain tells whether the text was
// nothing but digits.
static long long atoiValue(const char* s, bool* plain) {
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long long v = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (v < 100000000000000000LL) v = v * 10 + (*p - '0');
  }
  *plain = p != digits && *p == 0 && digits == s;
  return neg ? -v : v;
}

// A value as a warning shows it: its first 200 bytes, escaped as paths are.
static std::string shownValue(const char* value) {
  std::string text(value);
  if (text.size() <= 200) return printable(text);
  return printable(text.substr(0, 200)) + "...";
}

// A value that is not a plain number from lo to hi is still taken, read the way atoi reads
// it, but said in one warning line so that a typo is seen; the line gives the value taken.
static void warnNumber(StartOptions* o, const char* option, const char* value, long long lo,
                       long long hi, long long taken) {
  o->warnings.push_back(std::string("warning: ") + option + " \"" + shownValue(value) +
                        "\" is not a plain number from " + std::to_string(lo) + " to " +
                        std::to_string(hi) + "; read as " + std::to_string(taken));
}

// Reads a numeric option value into *out: atoi's reading, clamped to min-max (by default
// what *out can hold), with a warning when the text is not a plain number from lo to hi.
template <typename T>
static void numberOption(StartOptions* o, const char* option, const char* value, long long lo,
                         long long hi, T* out,
                         long long min = (long long)std::numeric_limits<T>::min(),
                         long long max = (long long)std::numeric_limits<T>::max()) {
  bool plain = false;
  long long v = atoiValue(value, &plain);
  long long taken = std::clamp(v, min, max);
  if (!plain || v < lo || v > hi) warnNumber(o, option, value, lo, hi, taken);
  *out = (T)taken;
}

// A port that stays text for the online code: a typo is said here, as what the online code
// will make of it (net_hostPort, which refuses what is no port).
static void portOption(StartOptions* o, const char* option, const char* port) {
  if (int v = net_hostPort(port)) {
    bool plain = false;
    atoiValue(port, &plain);
    if (!plain) warnNumber(o, option, port, 1, 65535, v);
    return;
  }
  o->warnings.push_back(std::string("warning: ") + option + " \"" + shownValue(port) +
                        "\" is not a port (1 to 65535)");
}

std::string delayWarning(const StartOptions& o, int settingsDelay) {
  if (o.delayRefused.empty()) return "";
  return "warning: --delay \"" + shownValue(o.delayRefused.c_str()) +
         "\" is not a number from 1 to 30; the settings' delay " + std::to_string(settingsDelay) +
         " is used";
}

std::string hostWarning(const StartOptions& o, int settingsPort) {
  // The network test hosts on its own port text, which it refuses itself when empty.
  if (!o.hostEmpty || o.mode == Mode::NetTest) return "";
  return "warning: --host \"\" is not a port (1 to 65535); the settings' port " +
         std::to_string(settingsPort) + " is used";
}

bool parseOptions(int argc, char** argv, StartOptions* o) {
  o->mode = Mode::Play;
  o->frames = 0;
  o->romPath.clear();
  o->importPath.clear();
  o->hostGiven = o->joinGiven = false;
  o->error.clear();
  o->warnings.clear();
  o->delayRefused.clear();
  o->hostEmpty = false;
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
          o->error = "--rom: the path is longer than " + std::to_string(romPathMax) + " characters";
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
      // The port is the next word unless that is another option (every option begins with
      // "--"): "-5" is a port that is none, said so, not a word to skip.
      o->hostGiven = true;
      g_netHost = "";
      o->hostEmpty = false;
      if (left >= 1 && strncmp(argv[i + 1], "--", 2) != 0) {
        g_netHost = argv[++i];
        // The empty text is the settings' port, as with no port at all; its warning names
        // that port once the settings are known (hostWarning).
        if (g_netHost[0]) portOption(o, "--host", g_netHost);
        else o->hostEmpty = true;
      }
    } else if (is("--join") && left >= 1) {
      o->joinGiven = true;
      g_netJoin = argv[++i];
    } else if (is("--delay") && left >= 1) {
      // Taken as read; one outside 1-30 gives way to the settings' delay at start-up, which
      // its warning names then (delayWarning).
      const char* text = argv[++i];
      bool plain = false;
      long long v = atoiValue(text, &plain);
      g_netDelay = (int)std::clamp<long long>(v, INT_MIN, INT_MAX);
      o->delayRefused = g_netDelay < 1 || g_netDelay > 30 ? text : "";
      if (o->delayRefused.empty() && !plain) warnNumber(o, "--delay", text, 1, 30, g_netDelay);
    } else if (is("--mp") && left >= 1) {
      g_mpStart = strcmp(argv[++i], "join") == 0 ? 2 : 1;
    } else if (is("--mp-selftest")) {
      o->mode = Mode::MpSelftest;
    } else if (is("--find-hosts") && left >= 1) {
      o->mode = Mode::FindHosts;
      numberOption(o, "--find-hosts", argv[++i], 0, 86400, &o->frames, 0, findHostsMaxSeconds);
    } else if (is("--hidden-test") && left >= 1) {
      numberOption(o, "--hidden-test", argv[++i], 0, UINT_MAX, &g_hiddenTest);
    } else if (is("--virtual-pads") && left >= 1) {
      // Bounded: each one is a controller attached for the test.
      numberOption(o, "--virtual-pads", argv[++i], 0, 8, &g_virtualPads, 0, 8);
    } else if (is("--loopback")) {
      net_loopback_only = true;
    } else if (is("--nettest") && left >= 3) {
      o->mode = Mode::NetTest;
      g_netJoin = argv[++i];
      g_netHost = argv[++i];
      // The host's place is its port, read as for "--host" (the empty text is none here).
      if (strcmp(g_netJoin, "host") == 0) portOption(o, "--nettest host", g_netHost);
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
