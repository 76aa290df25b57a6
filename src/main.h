// The host program's main module: start-up, the command line, the ROM image, the settings
// file, the battery file and the globals that every host mode shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Vexa;
struct Cpu;

// ---- Process-wide settings (command line) -------------------------------------------------

extern char g_base[1024];        // program folder with trailing '/', or "" (current directory)
extern const char* g_romArg;     // argument of "--rom", or null
extern bool g_shots;             // "--shots": screenshots in the trace and bench runs
extern bool g_audioOld;          // "--audio-old": fixed 800-frame audio blocks
extern bool g_consoleFilter;     // initial state of the resampler's output filter (default on)
extern const char* g_netHost;    // "--host [port]": port text ("" = configured port), or null
extern const char* g_netJoin;    // "--join addr[:port]", or null; the role in "nettest"
extern int g_netDelay;           // online input delay for this run (1-30 after start-up)
extern int g_mpStart;            // 0 none, 1 host dialog, 2 join dialog at start
extern unsigned g_hiddenTest;    // frames of the hidden-window test (0 = normal play)
extern int g_virtualPads;        // virtual controllers attached in the hidden-window test
extern const char* g_shotTag;    // name part of the screenshot folder ("run")
extern uint8_t* g_rom;           // accepted ROM image (first 4 MiB), 4 MiB + 513 bytes
extern uint8_t* g_cov;           // coverage bitmap, 16 MiB, one byte per 24-bit address
extern uint32_t g_romCrc;        // CRC-32 the ROM image must have (rc_rom_crc)

// ---- settings.ini ---------------------------------------------------------------------------

extern int g_cfgPort;            // net_port, 1-65535, default 7845
extern int g_cfgDelay;           // net_delay, 1-30, default 3
extern char g_lastHost[64];      // last_host, "" when none

// ---- Sizes and fixed names -------------------------------------------------------------------

constexpr size_t romImageSize = 0x400000;              // 4 MiB
constexpr size_t romCopierHeader = 512;
constexpr size_t romBufferSize = romImageSize + 513;   // one spare byte tells longer files apart
constexpr size_t coverageSize = 1u << 24;
constexpr const char* romFileName = "Bramblewick 2 (USA) (Rev 1).vxc";
constexpr size_t romPathMax = 1199;                    // longest ROM path taken

// ---- Start-up ---------------------------------------------------------------------------------

// What the command line asks for besides the globals above.
struct StartOptions {
  char mode[16];            // "play", "interp", "bot", "import", "test-controls", "mp-selftest",
                            // "find-hosts", "nettest", "trace", "verify", "bench", "wav", "sprites"
  unsigned frames;          // the N of the mode options
  std::string romPath;      // "--rom" path, empty = none
  std::string importPath;   // "--import" path
  bool hostGiven;           // "--host" was given
  bool joinGiven;           // "--join" was given
  std::string error;        // the first refused option value, "" when none
};

// Reads the options left to right into `o` and the globals. Returns false, with the reason in
// o->error, when a numeric value is not a number or out of range, or a path is too long.
bool parseOptions(int argc, char** argv, StartOptions* o);

// The program: start-up in order, then exactly one mode; returns the exit code.
int appMain(int argc, char** argv);

// The folder-relative path of a file the program names itself: g_base + name.
std::string basePath(const char* name);

// Replaces the file at `path` with `len` bytes as one step: the bytes go to a new file in the
// same folder, are flushed to the disk, and the new file is renamed over the old one, so a
// crash or a full disk leaves either the old or the new file, never a part. False when any
// step failed (the old file is then untouched and no temporary file is left behind).
bool writeFileReplacing(const std::string& path, const void* data, size_t len);

// ---- Consoles --------------------------------------------------------------------------------

// A new console with the accepted image loaded and pixel format 1; exits with code 1 when the
// console refuses the image.
Vexa* newVexa();

// Runs one emulated frame with `hook` installed as the CPU's execution hook (null = pure
// interpreter); the hook is removed again afterwards.
void runFrame(Vexa* vexa, bool (*hook)(Cpu*));

// FNV-1a of the console's 128 KiB work RAM.
uint32_t ramHash(Vexa* vexa);

// ---- ROM image ------------------------------------------------------------------------------

// CRC-32 (IEEE 802.3, reflected 0xEDB88320), computed bit by bit.
uint32_t crc32(const uint8_t* data, size_t len);

// True when the file holds the supported image (then in g_rom); else prints one line.
bool loadRom(const char* path);

// Writes the 4 MiB image of g_rom into the program folder under the fixed name.
bool importRom();

// Finds and checks the image at start: the "--rom" path, else the fixed name in the program
// folder and then in its parent; in the play modes (not the hidden-window test) the file
// chooser is offered until a file is accepted. False: no image, the process ends with code 1.
bool locateRom(const StartOptions& o);

// ---- Settings file (settings.cpp) ----------------------------------------------------------

void cfgLoad();
void cfgSave();
// True when `text` may be stored as last_host: a plain host name or address, optionally
// followed by ':' and a port, at most 63 characters.
bool cfgPlainHost(const char* text);

// ---- Play mode (play.cpp) -------------------------------------------------------------------

// What the last play-mode run did (for its caller and the tests).
struct PlayStats {
  unsigned frames;          // emulated frames run
  uint64_t queuedFrames;    // sample frames handed to the audio queue
  unsigned underruns;
  unsigned drops;           // blocks dropped on the "--audio-old" path
  bool audioOpen;           // an audio device was open
  bool picture;             // at least one frame's picture reached the texture
  uint32_t centrePixel;     // pixel (256, 240) of the last picture, console pixel format 1
};
extern PlayStats g_playStats;

// The interactive mode of "play", "interp" and "bot"; returns 0, or 1 when SDL cannot start.
int modePlay(bool interp, bool bot);

// Battery file "bwk2.srm": loaded at the start of play, saved at its end. batterySave
// returns false (after one line) when the file could not be written.
void batteryLoad(Vexa* vexa);
bool batterySave(Vexa* vexa);
