// Fuzz target: vexa_loadRom with any bytes, then two frames of whatever code the image
// holds (the interpreter runs it; random code reaches every register of every chip).
// Beyond the sanitizers' findings: the state the console reaches must pass the field
// checks and load back into the console byte for byte.
#include "fuzz_support.h"

namespace {

// Larger images only cost time: the loader pads and mirrors every size the same way.
constexpr size_t kMaxRomBytes = 0x400000 + 512;

Vexa* g_vexa = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_vexa = vexa_init();
  vexa_setPixelFormat(g_vexa, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxRomBytes) return 0;
  if (!vexa_loadRom(g_vexa, size ? data : nullptr, static_cast<int>(size))) return 0;
  vexa_runFrame(g_vexa);
  vexa_runFrame(g_vexa);
  const FuzzImage image = fuzz_save(g_vexa);
  fuzz_requireValid(image, "a state reached from a loaded image");
  fuzz_require(fuzz_load(g_vexa, image), "a state the console saved itself was refused");
  fuzz_require(fuzz_save(g_vexa) == image, "a reloaded state did not save back byte for byte");
  return 0;
}
