// Fuzz target: the settings reader (the lines of settings.ini) with any text. Findings beyond
// the sanitizers' own:
// - a value read outside its accepted range (port 1-65535, delay 1-30, a last host that
//   could not be written back, a device that does not exist);
// - settings that do not survive their own file: the text the program writes for them,
//   read back from the defaults, must give the same text again.
#include <cstring>
#include <string>

#include "controls.h"
#include "fuzz_support.h"
#include "settings.h"

namespace {

void defaults() {
  g_cfgPort = 7845;
  g_cfgDelay = 3;
  g_lastHost[0] = 0;
  g_playerInput[0] = g_playerInput[1] = InputSource{SRC_AUTO, 0};
}

std::string written() {
  char text[1024];
  int n = cfgFormat(text, sizeof text);
  fuzz_require(n > 0 && n < static_cast<int>(sizeof text),
               "the settings text did not fit its buffer");
  return std::string(text, static_cast<size_t>(n));
}

void requireInRange() {
  fuzz_require(g_cfgPort >= 1 && g_cfgPort <= 65535, "net_port out of range");
  fuzz_require(g_cfgDelay >= 1 && g_cfgDelay <= 30, "net_delay out of range");
  fuzz_require(memchr(g_lastHost, 0, sizeof g_lastHost) != nullptr, "last_host not terminated");
  fuzz_require(g_lastHost[0] == 0 || cfgStorableHost(g_lastHost),
               "last_host could not be written back", g_lastHost);
  for (const InputSource& in : g_playerInput) {
    fuzz_require(in.kind == SRC_AUTO || in.kind == SRC_KEYBOARD || in.kind == SRC_PAD,
                 "a player's device of no kind");
    fuzz_require(in.kind != SRC_PAD || (in.pad >= 0 && in.pad < controlsSlots),
                 "a controller slot that does not exist");
  }
  fuzz_require(!(g_playerInput[0].kind == SRC_KEYBOARD && g_playerInput[1].kind == SRC_KEYBOARD),
               "both players on the keyboard");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  defaults();
  cfgParse(reinterpret_cast<const char*>(data), size);
  requireInRange();
  const std::string first = written();
  defaults();
  cfgParse(first.data(), first.size());
  requireInRange();
  fuzz_require(written() == first, "the written settings did not read back as they were",
               first.c_str());
  return 0;
}
