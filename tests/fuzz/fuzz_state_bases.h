// The base states of the save-state targets and the decoding of their inputs (the input
// format is in fuzz_support.h).
#pragma once

#include "fuzz_support.h"

struct FuzzBase {
  Vexa* vexa;       // the console the base runs on (bases of one cartridge share it)
  FuzzImage image;  // the base state
};

// Builds the kFuzzStateBases base states (once, from LLVMFuzzerInitialize).
void fuzz_buildStateBases();

// The base an input starts from (its first byte names it), null for an input too short to
// name one; and the image the input asks to load, built into *image (whose storage is
// reused from run to run).
FuzzBase* fuzz_stateBase(const uint8_t* data, size_t size);
void fuzz_stateImage(const FuzzBase& base, const uint8_t* data, size_t size, FuzzImage* image);
