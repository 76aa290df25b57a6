// Fuzz target: vexa_loadState with images derived from states of our test cartridges,
// followed by a few frames, for depth (fuzz_state_load checks the load alone, much faster).
// Findings beyond the sanitizers' own:
// - a refused image that changed the console;
// - an accepted image that does not save back byte for byte (booleans saved as 0 or 1);
// - a state reached by running from an accepted image that fails the field checks (the
//   accepted set must be closed under running, or a partner could refuse our images).
// Input format: fuzz_support.h.
#include "fuzz_state_bases.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_buildStateBases();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBase* base = fuzz_stateBase(data, size);
  if (!base) return 0;
  FuzzImage image;
  fuzz_stateImage(*base, data, size, &image);
  // Every run starts from its base, whatever the run before left in the console.
  fuzz_require(fuzz_load(base->vexa, base->image), "a base state was refused");

  const bool accepted = vexa_loadState(base->vexa, image.empty() ? nullptr : image.data(),
                                       static_cast<int>(image.size()));
  const FuzzImage loaded = fuzz_save(base->vexa);
  if (!accepted) {
    fuzz_require(loaded == base->image, "a refused image changed the console");
    return 0;
  }
  // Byte for byte, except that a boolean byte other than 0 loads as true and saves as 1.
  for (size_t i = 0; i < image.size(); i++) {
    fuzz_require(loaded[i] == image[i] || (image[i] > 1 && loaded[i] == 1),
                 "an accepted image did not load as it is");
  }

  const int frames = 1 + data[1] % 3;
  for (int i = 0; i < frames; i++) vexa_runFrame(base->vexa);
  const FuzzImage after = fuzz_save(base->vexa);
  fuzz_requireValid(after, "a state reached from an accepted image");
  fuzz_require(fuzz_load(base->vexa, after), "a state the console saved itself was refused");
  return 0;
}
