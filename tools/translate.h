// The translator: decodes the inventory's runs in a 4 MiB LoROM image, closes the set of
// translated cases under static control flow, validates it, and writes the chunk functions
// (one C++ file per 1 KiB chunk slot), the shared blocks they call and the chunk tables.
//
// A case is one instruction address in one register-width mode (xf * 2 + mf). A chunk holds
// every case whose address lies in one 1 KiB slot of a bank; only slots 32-63 ($8000-$FFFF)
// hold chunks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "inventory.h"
#include "romimage.h"

constexpr uint32_t tr_imageSize = romImageSize;
constexpr uint32_t tr_copierHeader = romCopierHeader;

struct TrImage {
  std::vector<uint8_t> rom;  // exactly tr_imageSize bytes
  uint32_t crc;              // CRC-32 of rom
};

// Why a case is in the set: a run of the inventory, or a static transfer from another case.
enum class TrWhy : uint8_t { Run, Next, Branch, Jump, Call, Return, Width };

struct TrCase {
  uint32_t adr;  // bank << 16 | pc
  uint8_t mode;  // register-width mode 0-3
  uint8_t op;
  uint8_t len;       // instruction length in this mode
  uint32_t operand;  // operand value (8, 16 or 24 bits; two banks for MVN/MVP)
  int seed = -1;     // index of the inventory run whose decode or closure brought it in
};

// Key of a case: ascending by bank, address, then mode.
constexpr uint32_t tr_key(uint32_t adr, uint8_t mode) { return (adr << 2) | mode; }

// The game's translation as its inventory folder describes it (game_chunks.txt): the 1 KiB
// chunk slots each bank fills, and the totals of the whole translation.
struct TrGameBank {
  uint8_t bank;
  uint64_t slots;  // bit n: slot n holds a chunk
  int chunks;
  int cases;
  int modes[4];
  int line = 0;  // where the bank's line stands in the file, for messages
};

// A chunk that the stated figures hold but the inventory does not transcribe
// ("untranscribed bb:aaaa-aaaa": the range its cases start in, within one chunk slot). Its
// figures are not known, so a build compares its bank line and the total line with what lies
// outside it: one chunk fewer, and cases and addresses within the bounds that one chunk over
// that range leaves.
struct TrUntranscribed {
  InvRange range;
  int line = 0;  // where the line stands in the file, for messages
};

struct TrGameData {
  std::vector<TrGameBank> banks;
  std::vector<TrUntranscribed> untranscribed;
  int chunks;
  int cases;
  int addresses;
  std::string file;   // for messages
  int totalLine = 0;  // the line of the totals
};

// Reads a chunk file. Besides the form of each line (a bank is two hex digits, with no sign) it
// refuses, naming the file and line, a bank line for a bank that holds no ROM in a slot it
// lists, whose cases by mode do not add up to its cases, whose slot list names a slot twice or
// holds fewer slots than it states chunks, with fewer cases than chunks (or cases and no
// chunk), or with more cases in a mode than its chunks have addresses (1,024 each), or that
// states its bank twice; a second total line, and a total whose chunks and cases are not those
// of the bank lines together, whose addresses cannot hold its cases (1 to 4 cases each) or are
// more or fewer than the banks can have (each as many as the cases of its largest mode at
// least, at most its cases and 1,024 per chunk); an untranscribed range that does not lie in
// one chunk slot of a bank line or that repeats or overlaps another (naming both lines), and a
// bank line with fewer chunks than its untranscribed chunks take (the slots their ranges lie
// in).
bool tr_parseGameData(const std::string& text, const std::string& file, TrGameData* data,
                      std::string* error);
bool tr_loadGameData(const std::string& path, TrGameData* data, std::string* error);

// Run lines that the chunk file contradicts: one line per run whose range meets a range stated
// as untranscribed, naming the run's file and line and the chunk file's line (the stand-in's
// generator refuses the first).
std::vector<std::string> tr_untranscribedRuns(const Inventory& inv, const TrGameData& game);
// Everything that the chunk file and the inventory contradict, whatever the image, one line
// each: a bank number slipped in the chunk file (with a complete inventory, run lines in a bank
// that no bank line states while a bank line states chunks in a bank that no run line lies in,
// with a slot for each slot those runs lie in and chunks enough for them; only where that line
// and those runs pair with nothing else, the line naming that bank line and the first of those
// runs), then tr_untranscribedRuns. A build refuses the first, lenient or not (bwk2_translate
// before it reads the image, as a fault of the inventory's files, not of the image); the dry
// run lists them all and fails.
std::vector<std::string> tr_chunkFileContradictions(const Inventory& inv, const TrGameData& game);

struct TrOptions {
  const TrGameData* game;      // check against the game's chunk slots (and totals if complete)
  std::vector<uint8_t> banks;  // banks that get an output file; empty list with banksGiven:
  bool banksGiven;             //   none. Without banksGiven every bank with cases gets one.
  // Leave a run that does not decode as stated to the interpreter, with a warning, instead of
  // refusing the image; refuse it only when fewer than tr_keptRunsPerTen in ten runs decode.
  bool lenient;
};

// Below this share of runs (in tenths) that decode as stated, a lenient build refuses the
// image as not the supported game.
constexpr int tr_keptRunsPerTen = 9;

struct TrResult {
  std::map<uint32_t, TrCase> cases;   // by tr_key
  std::vector<std::string> warnings;  // runs left to the interpreter and other lenient findings
  int runsTranslated = 0;
  int runsLeftOut = 0;
  int casesLeftOut = 0;  // cases of the left-out runs that nothing else translates
};

// The image's CRC-32 (crc32.h).
uint32_t tr_crc32(const uint8_t* data, size_t len);

// Takes a file's bytes as an image: 4 MiB, or 4 MiB plus a leading 512-byte copier header
// (dropped). Anything else is refused with an error.
bool tr_imageFromBytes(const std::vector<uint8_t>& bytes, TrImage* image, std::string* error);
// Reads the image at path; only a regular file is read (a folder, a FIFO or a device is
// refused at once).
bool tr_loadImage(const std::string& path, TrImage* image, std::string* error);

// The byte at a 24-bit bus address as the cartridge maps a LoROM image, when that address
// is ROM for the translator (false for work RAM, I/O, open bus and the battery-RAM window).
bool tr_romByte(const TrImage& image, uint32_t adr, uint8_t* out);

// Whether a chunk slot (0-63) of a bank may hold a chunk: slots 32-63 of a ROM bank, and with
// `game` only the slots the game's translation fills.
bool tr_slotAllowed(uint8_t bank, unsigned slot, const TrGameData* game);

// Decodes every run, closes the set and validates it. False with *error naming the first
// problem; nothing is to be emitted then. With opt.lenient, a run that does not decode as
// stated (or whose closure leaves the translatable ROM) is dropped with a warning in
// result->warnings, and the image is refused only when too few runs are kept. Every total the
// inventory states is compared with the translation: each "#count" line and, for a complete
// inventory of the game, each bank line of the game's chunk file and, when they all hold, its
// total line (the untranscribed chunks left out of both); a difference is one warning naming
// the line with both figures (strict: the first one stops).
bool tr_build(const TrImage& image, const Inventory& inv, const TrOptions& opt, TrResult* result,
              std::string* error);

// Writes bank_XX_YY.cpp for every chunk slot YY (20-3f) of every output bank, holding that
// slot's chunk or nothing, blocks.cpp and table.cpp into dir.
bool tr_emit(const TrImage& image, const Inventory& inv, const TrOptions& opt,
             const TrResult& result, const std::string& dir, std::string* error);

// The text of the file of the shared blocks that the cases call, and of the table file.
std::string tr_blockSource(const TrImage& image, const TrResult& result);
std::string tr_tableSource(const TrImage& image, const TrResult& result);

// The case list, one "%06x %d" line (address, mode) per case in ascending order.
std::string tr_caseList(const TrResult& result);
// Where the case list may be written: a new file, or in place of a regular file. Anything else
// at path (a folder, a FIFO, a device, or a link to one) is refused at once, with *error
// "<path>: not a regular file", so that nothing waits for a FIFO's reader.
bool tr_checkCaseListPath(const std::string& path, std::string* error);
// Writes the case list to path (tr_checkCaseListPath first), replacing the file in one step
// (filereplace.h): a file that cannot be written (*error "<path>: cannot write: <reason>") is
// left as it was, and nothing else is removed.
bool tr_writeCaseList(const std::string& path, const TrResult& result, std::string* error);

// Dry run without an image: runs per bank and mode, runs outside the chunk slots, overlapping
// runs in one mode. With an image also the decoded cases per bank and mode and same-mode
// decodes that disagree on instruction boundaries. Returns the report; *ok is false when
// any run lies outside the chunk slots or (with an image) fails to decode.
std::string tr_dryRun(const TrImage* image, const Inventory& inv, const TrOptions& opt, bool* ok);

// Disassembly of one case ("LDA $1234,X").
std::string tr_disasm(const TrCase& c);
