// Developer modes: the scripted bot, the verify / trace / bench runs with their statistics
// report, WAV capture, screenshots and the sprite-layer shots, the controls self-test, the
// network test and the game search.
// Every mode runs headless and returns the process exit code.
#pragma once

#include <cstdint>
#include <cstdio>

struct Vexa;

// ---- Scripted bot -------------------------------------------------------------------
// The bot's random state: 12345 at start (the network-test guest sets 777 before playing).
extern uint32_t g_rng;

// One step of the bot's linear congruential generator: g_rng = g_rng * 1103515245 + 12345,
// returns the high 16 bits (0-65535).
uint32_t rnd();

// The bot's button mask (ButtonMask bit layout of the controls module) for frame f.
// Deterministic from g_rng; asking again for the same frame gives the same mask.
uint16_t botButtons(unsigned f);

// One botButtons(f) call, its mask applied to ports 1 and 2 of the console.
void applyBot(Vexa* v, unsigned f);

// ---- Statistics report --------------------------------------------------------------
// Prints the statistics report: frames, seconds, fps, translated instruction count and the
// shares of translated / interpreted-from-ROM / interpreted-from-RAM execution. A run of
// zero seconds or zero counted instructions prints zeros instead of dividing by zero.
void report(double seconds, unsigned frames);

// ---- WAV files and screenshots ------------------------------------------------------
// Writes the 44-byte header of a stereo 16-bit PCM WAV file at the current file position.
void wavHeaderRate(FILE* f, uint32_t frames, uint32_t rate);
void wavHeader(FILE* f, uint32_t frames);  // at 48000 Hz

// Saves the console's current 512x480 picture as "<g_base>build/shots_<g_shotTag>/f%06u.bmp".
// A file that cannot be created is skipped silently.
void saveShot(Vexa* v, unsigned f);

// Removes the temporaries of WAV files and screenshots that a killed capture left in the
// build folder (those that another copy is still writing stay).
void captureRemoveStaleTemporaries();

// ---- Modes --------------------------------------------------------------------------
int modeVerify(unsigned frames);   // interpreter machine vs translated machine, every frame
int modeTrace(unsigned frames);    // bot on the interpreter, lists every ROM instruction run
int modeBench(unsigned frames);    // bot on translated code, report + interpreted ROM list
int modeWav(unsigned frames);      // old, resampled and raw audio of a bot run as WAV files
int modeSprites(unsigned frames);  // pairs of full / layer-masked screenshots of a bot run
int modeTestControls();            // virtual controllers through the device rules
// Two copies in lockstep over the loopback interface with bot input: `role` "host" listens
// on the port `where`, any other role joins the address `where`; both play `frames` lockstep
// frames and print the frame count, desyncs, the final RAM hash and the session's figures.
// 1 when the session could not start or a desync was found.
int modeNetTest(const char* role, const char* where, unsigned frames);
// Lists the games announced on the network, listening for `seconds`; 1 when the discovery
// port is taken.
int modeFindHosts(unsigned seconds);

// Hides every real controller from SDL (joystick back-end hints off) so that only virtual
// joysticks are seen. Call before SDL starts.
void onlyVirtualPads();
