// The command line: the one mode it asks for and the process-wide settings that the modes
// read. parseOptions fills them at start; start-up then settles the online ones once (a
// "--delay" outside 1-30 gives way to the settings' delay, a dialog confirmed at start with
// "--mp" sets the role and delay); the modes read them and change none of them except the
// screenshot tag.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The modes of the program, one per run. The names are those of the command line.
enum class Mode {
  Play,          // translated play (no mode option)
  Interp,        // "--interp": play on the interpreter alone
  Bot,           // "--bot": translated play with the scripted bot on port 1
  Import,        // "--import path": check the file and copy it into the program folder
  TestControls,  // "--test-controls"
  MpSelftest,    // "--mp-selftest"
  FindHosts,     // "--find-hosts N"
  NetTest,       // "--nettest role where N"
  Trace,         // "--trace N"
  Verify,        // "--verify N"
  Bench,         // "--bench N"
  Wav,           // "--wav N"
  Sprites,       // "--sprites N"
};

// "play", "interp", "bot", "import", "test-controls", "mp-selftest", "find-hosts",
// "nettest", "trace", "verify", "bench", "wav", "sprites".
const char* modeName(Mode mode);

// The interactive modes: "play", "interp" and "bot".
bool isPlayMode(Mode mode);

// ---- Process-wide settings ------------------------------------------------------------------

extern const char* g_romArg;   // argument of "--rom", or null
extern bool g_shots;           // "--shots": screenshots in the trace and bench runs
extern bool g_audioOld;        // "--audio-old": fixed 800-frame audio blocks
extern bool g_consoleFilter;   // initial state of the resampler's output filter (default on)
extern const char* g_netHost;  // "--host [port]": port text ("" = configured port), or null
extern const char* g_netJoin;  // "--join addr[:port]", or null; the role in "nettest"
extern int g_netDelay;         // online input delay for this run (1-30 after start-up)
extern int g_mpStart;          // 0 none, 1 host dialog, 2 join dialog at start
extern unsigned g_hiddenTest;  // frames of the hidden-window test (0 = normal play)
extern int g_virtualPads;      // virtual controllers attached in the hidden-window test
extern const char* g_shotTag;  // name part of the screenshot folder ("run")

// ---- The command line -----------------------------------------------------------------------

constexpr size_t romPathMax = 1199;  // longest ROM path taken ("--rom", the file chooser)

// What the command line asks for besides the globals above.
struct StartOptions {
  Mode mode;
  unsigned frames;         // the N of the mode options
  std::string romPath;     // "--rom" path, empty = none
  std::string importPath;  // "--import" path
  bool hostGiven;          // "--host" was given
  bool joinGiven;          // "--join" was given
  std::string error;       // a refused option value ("--rom" path too long), "" when none
  std::vector<std::string> warnings;  // numbers that are not plain or out of range
  std::string delayRefused;           // the "--delay" text outside 1-30 in force, "" when none
  bool hostEmpty;                     // "--host" is given the empty text: the settings' port
};

// The longest game search: its loop counts tenths of a second in an unsigned.
constexpr unsigned findHostsMaxSeconds = 0xFFFFFFFFu / 10;

// Reads the options left to right into `o` and the globals ("--loopback" sets the online
// modules' loopback flag). Numbers are read as C's atoi reads them (0 when there are no
// digits), clamped to their variable's range (the game search's seconds to
// findHostsMaxSeconds), with one warning line in o->warnings for a value that is not a plain
// number in the option's range, saying what is taken; a port given with "--host" or
// "--nettest host" that is no port is said so (the word after "--host" is its port unless it
// begins with "--"; the empty one is the settings' port, said by hostWarning). Values are
// shown escaped as paths are.
// Returns false, with the reason in o->error, only when a path is too long.
bool parseOptions(int argc, char** argv, StartOptions* o);

// The warning for a "--delay" outside 1-30, once the settings (and so the delay used instead)
// are known; "" when there is none.
std::string delayWarning(const StartOptions& o, int settingsDelay);
// The warning for a "--host" given the empty text, which hosts on the settings' port; "" when
// there is none.
std::string hostWarning(const StartOptions& o, int settingsPort);
