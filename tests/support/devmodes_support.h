// Helpers of the developer-mode tests. The modes keep process-wide state (the bot's random
// state and held action, the counters, the coverage bitmap), so every test that runs a mode
// or the bot does it in a forked child: each child starts from the untouched state of the
// test program, whatever ran before it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "folder.h"
#include "options.h"
#include "rc_rt.h"
#include "rom.h"
#include "test_child.h"
#include "test_files.h"
#include "testcart.h"

// Points the program folder at `dir`, loads the test cartridge as the accepted image and
// allocates the coverage bitmap, as the start-up of the program would (call in the child).
static inline bool devStart(const std::string& dir, const char* cart) {
  std::snprintf(g_base, sizeof g_base, "%s", dir.c_str());
  std::vector<uint8_t> image = tc_readFile(tc_cartPath(cart));
  if (image.size() != romImageSize) return false;
  g_rom = (uint8_t*)std::calloc(romBufferSize, 1);
  g_cov = (uint8_t*)std::calloc(rc_covSize, 1);
  if (!g_rom || !g_cov) return false;
  std::memcpy(g_rom, image.data(), romImageSize);
  return true;
}

// Files directly inside `dir` (names only), sorted.
static inline std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
