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
#include "rom.h"
#include "rc_rt.h"
#include "test_files.h"
#include "testcart.h"

struct ChildResult {
  int code;         // exit code, or -1 when the child did not exit normally
  std::string out;  // everything it printed on standard output
};

// Runs fn() in a forked child with its standard output captured; fn's result is the
// child's exit code.
template <class F>
static ChildResult runInChild(F fn) {
  std::fflush(stdout);
  int p[2];
  if (pipe(p) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
    int rc = fn();
    std::fflush(stdout);
    _exit(rc & 0xFF);
  }
  close(p[1]);
  ChildResult r{-1, ""};
  char buf[4096];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) r.out.append(buf, (size_t)n);
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  return r;
}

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
