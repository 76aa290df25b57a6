// Program start: the program folder, the command line, output routing, the ROM image and the
// hand-over to exactly one mode.
#include "app.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devmodes.h"
#include "filereplace.h"
#include "folder.h"
#include "lan.h"
#include "mpmenu.h"
#include "netplay.h"
#include "options.h"
#include "play.h"
#include "rc_rt.h"
#include "rom.h"
#include "settings.h"

bool locateRom(const StartOptions& o) {
  if (!o.romPath.empty()) {
    if (loadRom(o.romPath.c_str())) return true;
  } else {
    if (loadRom(basePath(romFileName).c_str())) return true;
    if (loadRom((basePath("../") + romFileName).c_str())) return true;
  }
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

// "--mp": the host or join dialog before play starts; a confirmed choice is stored in the
// settings and becomes this run's online role. Cancelled, the game starts offline; closed by
// a quit signal, the program ends with code 0, and where the dialog could not be shown (no
// display, which play would not find either) with code 1 after the dialog's line. -1 when
// play goes on, else the program's exit code.
static int startDialog() {
  mp_choice ch{};
  int quit = 0;
  int shown = mp_start_dialog(g_mpStart == 2, g_cfgPort, g_cfgDelay, g_lastHost, &ch, &quit);
  if (shown == -1) return 1;
  if (shown == 0) {
    if (!quit) return -1;
    printf("quit signal %d during the start dialog: the program ends\n", quit);
    return 0;
  }
  std::vector<std::string> args;
  choiceArgs(ch, &args);
  static char role[96];
  if (ch.mode == MP_HOST) {
    snprintf(role, sizeof role, "%d", ch.port);
    g_netHost = role;
    g_netDelay = ch.delay;
  } else if (args.size() == 2) {
    snprintf(role, sizeof role, "%s", args[1].c_str());
    g_netJoin = role;
  }
  return -1;
}

// Whether the lines about the options must go to standard error as well: standard output
// goes nowhere they are seen (no file, pipe or terminal; in play, no log file could be made),
// and standard error is another place.
static bool optionLinesAlsoToStderr() {
  if (mp_hasStdout()) return false;
  struct stat out, err;
  return fstat(STDERR_FILENO, &err) == 0 &&
         !(fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == err.st_dev && out.st_ino == err.st_ino);
}

// The mode's own run, once everything it needs is in place.
static int runMode(const StartOptions& o) {
  switch (o.mode) {
    case Mode::Trace: return modeTrace(o.frames);
    case Mode::Verify: return modeVerify(o.frames);
    case Mode::Bench: return modeBench(o.frames);
    case Mode::Wav: return modeWav(o.frames);
    case Mode::Sprites: return modeSprites(o.frames);
    case Mode::TestControls: return modeTestControls();
    case Mode::NetTest: return modeNetTest(g_netJoin, g_netHost, o.frames);
    case Mode::Interp: return modePlay(true, false);
    case Mode::Bot: return modePlay(false, true);
    default: return modePlay(false, false);
  }
}

int appMain(int argc, char** argv) {
  SDL_SetMainReady();
  size_t baseTooLong = 0;  // the length of a base path that g_base cannot hold
  if (char* base = SDL_GetBasePath()) {
    if (strlen(base) < sizeof g_base) snprintf(g_base, sizeof g_base, "%s", base);
    else baseTooLong = strlen(base);
    SDL_free(base);
  }

  StartOptions o;
  bool optionsOk = parseOptions(argc, argv, &o);

  if (isPlayMode(o.mode)) mp_logfile(basePath("bwk2.log").c_str());
  else mp_console();
  setvbuf(stdout, nullptr, _IONBF, 0);

  if (baseTooLong) {
    // The path is counted with the separator at its end, which every file name is built on.
    printf(
        "the program folder's path is too long: %zu characters with the \"/\" at its end, "
        "at most %zu\n",
        baseTooLong, sizeof g_base - 1);
    return 1;
  }
  // The lines about the options go where the rest of the run's lines go (in play without a
  // terminal, the log), and to standard error too when those are seen nowhere.
  const bool alsoStderr = optionLinesAlsoToStderr();
  auto optionLine = [alsoStderr](const std::string& line) {
    if (line.empty()) return;
    printf("%s\n", line.c_str());
    if (alsoStderr) fprintf(stderr, "%s\n", line.c_str());
  };
  for (const std::string& w : o.warnings) optionLine(w);
  if (!optionsOk) {
    optionLine(o.error);
    return 1;
  }

  cfgLoad();
  if (g_netDelay < 1 || g_netDelay > 30) g_netDelay = g_cfgDelay;
  optionLine(delayWarning(o, g_cfgDelay));
  optionLine(hostWarning(o, g_cfgPort));
  if (g_hiddenTest != 0 || o.mode == Mode::NetTest) net_loopback_only = true;
  lan_loopback_only = net_loopback_only;

  // Temporaries that a killed run left behind: of a ROM copy into the program folder, of
  // coverage lists, WAV captures and screenshots (settings.ini, the log and the battery file
  // see to their own when they are opened).
  removeStaleTemporaries(basePath(romFileName));
  covRemoveStaleTemporaries();
  captureRemoveStaleTemporaries();

  if (o.mode == Mode::FindHosts) return modeFindHosts(o.frames);
  if (o.mode == Mode::MpSelftest) return mp_selftest(g_cfgPort, g_cfgDelay);

  if (o.mode == Mode::Import) return loadRom(o.importPath.c_str()) && importRom() ? 0 : 1;

  if (!locateRom(o)) return 1;

  net_rom_crc = g_romCrc;
  if (!rc_covAlloc()) {
    printf("out of memory\n");
    return 1;
  }
  if (g_mpStart != 0 && !o.hostGiven && !o.joinGiven && o.mode == Mode::Play) {
    int ended = startDialog();
    if (ended >= 0) return ended;
  }
  return runMode(o);
}
