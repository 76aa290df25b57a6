// The stand-in image: a 4 MiB cartridge of the game's size and mapping, written from the game's
// inventory alone (no byte of a ROM image goes into it), so that the whole pipeline, from the
// translation of every run line to the game-sized program under --verify, runs where no ROM
// exists.
//
// Every run line is filled with ordinary instructions that decode exactly as the line states
// (first and last address, mode, count, the entries inside it); a "#count" line is met by the
// cases of the runs it covers and, where the runs alone cannot hold its figure, by instructions
// that run on after a run and that the translator's closure adds. Lines that share bytes are
// filled so that every one of them decodes: a run in another mode over the same bytes gets
// instructions of the same length in both modes and a REP or SEP where it hands over, a decode
// that starts inside another run's instruction sits in that instruction's operand bytes. Every
// run returns with RTL (or a JMP or JML to an RTL in work RAM), or where its bytes leave no room
// for one, runs on into the next run (by a BRA, or by a REP or SEP into the next run's mode).
//
// A driver in bank $C0 (outside the game's chunk slots), reached from a reset stub at $00:FF00,
// calls every run line by JSL in its mode, a window of runs per frame, with the vertical-blank
// NMI and a timer IRQ enabled, so that interrupts land inside translated code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inventory.h"
#include "standin_ram.h"
#include "translate.h"

// A "#hole bb:aaaa[-aaaa] ..." line: no case starts in that range.
using SiHole = InvRange;

// Reads the "#hole" lines of an inventory text; false with *error naming a bad one.
bool si_parseHoles(const std::string& text, const std::string& file, std::vector<SiHole>* holes,
                   std::string* error);

struct SiOptions {
  uint64_t seed = 0x5eed;
  // Runs the driver calls per frame when the work-RAM word si_runsPerFrameAdr is 0.
  int runsPerFrame = 64;
};

struct SiResult {
  std::vector<uint8_t> image;      // 4 MiB
  std::string chunks;              // the game's chunk slots with the stand-in's own totals
  std::vector<std::string> notes;  // one line per run line or #count line the image cannot meet
  int runs = 0;                    // run lines
  int runsUnmet = 0;               // run lines that do not decode as stated
  int counts = 0;                  // #count lines
  int countsUnmet = 0;             // #count lines the image does not meet
  int calls = 0;                   // run calls of the driver
  int cases = 0;                   // cases the translation of the image is to have
};

// Writes the stand-in for the inventory (its run, entry and #count lines, the holes) and the
// game's chunk slots. False with *error only when the inputs cannot give an image at all.
bool si_build(const Inventory& inv, const std::vector<SiHole>& holes, const TrGameData& game,
              const SiOptions& opt, SiResult* out, std::string* error);
