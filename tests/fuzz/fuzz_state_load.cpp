// Fuzz target: the checked save-state load alone, with the inputs of fuzz_state (which runs
// frames after each load and so manages far fewer runs). Findings beyond the sanitizers'
// own:
// - a refused image that changed the console;
// - an accepted image that does not save back byte for byte (booleans saved as 0 or 1).
// Every run costs a few passes over a state image, so the target keeps its buffers from run
// to run and puts a console back to its base state only after an accepted load (a refused
// one, as checked, changed nothing).
// Input format: fuzz_support.h.
#include <cstring>
#include <map>

#include "fuzz_state_bases.h"

namespace {

FuzzImage& g_image = *new FuzzImage;  // the image of the current input
FuzzImage& g_saved = *new FuzzImage;  // what the console saves after the load
// The base state each console holds, null when an accepted load changed it.
std::map<Vexa*, const FuzzBase*>& g_holds = *new std::map<Vexa*, const FuzzBase*>;

void save(Vexa* vexa, size_t size) {
  g_saved.resize(size);
  fuzz_require(vexa_saveState(vexa, g_saved.data()) == static_cast<int>(size),
               "a state image of another size");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_buildStateBases();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBase* base = fuzz_stateBase(data, size);
  if (!base) return 0;
  fuzz_stateImage(*base, data, size, &g_image);
  const FuzzBase*& holds = g_holds[base->vexa];
  if (holds != base) {
    fuzz_require(fuzz_load(base->vexa, base->image), "a base state was refused");
    holds = base;
  }

  const bool accepted = vexa_loadState(base->vexa, g_image.empty() ? nullptr : g_image.data(),
                                       static_cast<int>(g_image.size()));
  save(base->vexa, base->image.size());
  if (!accepted) {
    fuzz_require(memcmp(g_saved.data(), base->image.data(), g_saved.size()) == 0,
                 "a refused image changed the console");
    return 0;
  }
  holds = nullptr;
  fuzz_require(g_image.size() == g_saved.size(), "an accepted image of another size");
  // Byte for byte, except that a boolean byte other than 0 loads as true and saves as 1.
  if (memcmp(g_saved.data(), g_image.data(), g_saved.size()) != 0) {
    for (size_t i = 0; i < g_image.size(); i++) {
      fuzz_require(g_saved[i] == g_image[i] || (g_image[i] > 1 && g_saved[i] == 1),
                   "an accepted image did not load as it is");
    }
  }
  return 0;
}
