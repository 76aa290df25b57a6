// The verify, trace, bench, WAV and screenshot modes on the test cartridge dev_modes, with
// the empty chunk tables (everything runs on the interpreter). Each mode runs in a forked
// child with the program folder pointed at a temporary folder.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cpu.h"
#include "devmodes.h"
#include "devmodes_support.h"
#include "memmap.h"
#include "vexa.h"

namespace {

constexpr const char* kCart = "dev_modes";

// Lines of `out` that start with `prefix`.
std::vector<std::string> linesStarting(const std::string& out, const std::string& prefix) {
  std::vector<std::string> found;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    pos = end + 1;
  }
  return found;
}

// The one coverage list in dir/coverage whose name starts with `kind`.
std::vector<std::string> coverageList(const TempDir& dir, const std::string& kind) {
  std::vector<std::string> names = listDir(dir.path + "coverage");
  EXPECT_EQ(names.size(), 1u);
  if (names.size() != 1 || names[0].compare(0, kind.size(), kind) != 0) return {};
  return tc_readLines(dir.path + "coverage/" + names[0]);
}

// Independent record of what the interpreter runs: every instruction at a ROM address with
// its mode digit, collected by an execution hook that never runs anything itself.
std::set<std::pair<uint32_t, int>>* g_seen;
bool recordHook(Cpu* cpu) {
  if (memmap_isRomAddress(cpu->k, cpu->pc)) {
    int mode = (cpu->e ? 4 : 0) + (cpu->xf ? 2 : 0) + (cpu->mf ? 1 : 0);
    g_seen->insert({(uint32_t)cpu->k << 16 | cpu->pc, mode});
  }
  return false;
}

// The expected coverage list of a run of `frames` frames of the cartridge, as text lines.
std::vector<std::string> expectedTrace(const TempDir& dir, unsigned frames) {
  ChildResult r = runInChild([&] {
    if (!devStart(dir.path, kCart)) return 1;
    std::set<std::pair<uint32_t, int>> seen;
    g_seen = &seen;
    Vexa* v = newVexa();
    for (unsigned f = 0; f < frames; f++) {
      applyBot(v, f);
      runFrame(v, recordHook);
    }
    for (auto& [adr, mode] : seen) std::printf("=%06x %d\n", adr, mode);
    return 0;
  });
  EXPECT_EQ(r.code, 0);
  std::vector<std::string> lines;
  for (std::string& l : linesStarting(r.out, "=")) lines.push_back(l.substr(1));
  return lines;
}

TEST(DevmodesVerify, EmptyTablesMatchTheInterpreterAndReport) {
  TempDir dir;
  dir.mkdir("coverage");
  ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeVerify(120) : 99; });
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(linesStarting(r.out, "verify OK: ").size(), 1u) << r.out;
  EXPECT_NE(r.out.find("verify OK: 120 frames identical to the interpreter (full machine "
                       "state)\n120 frames in "),
            std::string::npos)
      << r.out;
  // Only machine b counts: with no chunks everything of it ran on the interpreter.
  std::vector<std::string> exec = linesStarting(r.out, "executed: ");
  ASSERT_EQ(exec.size(), 1u);
  double native = -1, rom = -1, ram = -1;
  unsigned long long fresh = 0;
  ASSERT_EQ(std::sscanf(exec[0].c_str(),
                        "executed: %lf%% recompiled, %lf%% interpreted from ROM, %lf%% "
                        "interpreted from RAM; %llu new coverage entries",
                        &native, &rom, &ram, &fresh),
            4)
      << exec[0];
  EXPECT_EQ(native, 0.0);
  EXPECT_GT(rom, 99.0);
  EXPECT_GT(ram, 0.0);  // the cartridge's one RTL in work RAM
  EXPECT_GT(fresh, 0u);
  EXPECT_TRUE(listDir(dir.path + "coverage").empty()) << "verify writes no coverage list";
}

TEST(DevmodesTrace, ListsExactlyTheRomInstructionsExecuted) {
  TempDir dir;
  dir.mkdir("coverage");
  const unsigned frames = 30;
  ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeTrace(frames) : 99; });
  EXPECT_EQ(r.code, 0) << r.out;
  std::vector<std::string> list = coverageList(dir, "trace_bot_");
  std::vector<std::string> want = expectedTrace(dir, frames);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(list, want);

  // What the cartridge is known to do: reset in emulation mode (digit 7) at the address of
  // the reset vector, one routine in two accumulator widths, nothing from work RAM.
  std::vector<uint8_t> rom = tc_readFile(tc_cartPath(kCart));
  ASSERT_EQ(rom.size(), romImageSize);
  unsigned reset = rom[0x7FFC] | rom[0x7FFD] << 8;
  char resetLine[16];
  std::snprintf(resetLine, sizeof resetLine, "%06x 7", reset);
  EXPECT_EQ(list.front(), resetLine);
  std::map<std::string, std::string> modes;
  for (const std::string& l : list) {
    unsigned adr = 0;
    int mode = -1;
    ASSERT_EQ(std::sscanf(l.c_str(), "%6x %d", &adr, &mode), 2) << l;
    ASSERT_TRUE(memmap_isRomAddress((uint8_t)(adr >> 16), (uint16_t)adr)) << l;
    modes[l.substr(0, 6)] += (char)('0' + mode);
  }
  bool twoModes = false;
  for (auto& [adr, m] : modes) twoModes |= m == "01";
  EXPECT_TRUE(twoModes) << "an address run in modes 0 and 1 is listed twice, ascending";

  unsigned long long entries = 0;
  std::vector<std::string> count = linesStarting(r.out, "frame ");
  ASSERT_EQ(count.size(), 1u) << r.out;  // after frame 0 only
  ASSERT_EQ(std::sscanf(count[0].c_str(), "frame 0, %llu entries", &entries), 1);
  EXPECT_GT(entries, 0u);
  EXPECT_EQ(linesStarting(r.out, "traced 30 frames in ").size(), 1u);
  EXPECT_EQ(linesStarting(r.out, "wrote " + std::to_string(list.size()) + " coverage entries to " +
                                     dir.path + "coverage/trace_bot_")
                .size(),
            1u)
      << r.out;
}

TEST(DevmodesTrace, ZeroFramesPrintNoCountAndWriteNoList) {
  TempDir dir;
  dir.mkdir("coverage");
  ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeTrace(0) : 99; });
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(linesStarting(r.out, "frame ").empty()) << r.out;
  EXPECT_EQ(linesStarting(r.out, "traced 0 frames in ").size(), 1u) << r.out;
  EXPECT_TRUE(listDir(dir.path + "coverage").empty());
}

TEST(DevmodesBench, InterpretedRomInstructionsAreListed) {
  TempDir dir;
  dir.mkdir("coverage");
  const unsigned frames = 30;
  ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeBench(frames) : 99; });
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(linesStarting(r.out, "30 frames in ").size(), 1u) << r.out;
  EXPECT_EQ(linesStarting(r.out, "executed: 0.000% recompiled, ").size(), 1u) << r.out;
  // With no chunks every ROM instruction of the run needed the interpreter.
  EXPECT_EQ(coverageList(dir, "bench_"), expectedTrace(dir, frames));
}

TEST(DevmodesBench, MissingCoverageFolderIsReportedAndTheRunSucceeds) {
  TempDir dir;
  ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeBench(5) : 99; });
  EXPECT_EQ(r.code, 0);
  std::vector<std::string> cant =
      linesStarting(r.out, "can't write " + dir.path + "coverage/bench_");
  EXPECT_EQ(cant.size(), 1u) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.path + "coverage"));
}

// ---- WAV capture ----------------------------------------------------------------------------

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Checks a stereo 16-bit PCM file at `rate` and returns its number of sample frames.
uint32_t checkWav(const std::string& path, uint32_t rate) {
  std::vector<uint8_t> b = tc_readFile(path);
  EXPECT_GE(b.size(), 44u) << path;
  if (b.size() < 44) return 0;
  uint32_t data = le32(b, 40);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(le32(b, 4), 36 + data);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 2);  // stereo
  EXPECT_EQ(le32(b, 24), rate);
  EXPECT_EQ(le32(b, 28), 4 * rate);
  EXPECT_EQ(le16(b, 32), 4);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(b.size(), 44 + (size_t)data) << path << ": header and data disagree";
  EXPECT_EQ(data % 4, 0u);
  return data / 4;
}

TEST(DevmodesWav, ThreeFilesWithMatchingHeadersAndLengths) {
  TempDir dir;
  dir.mkdir("build");
  const unsigned frames = 60;
  ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeWav(frames) : 99; });
  EXPECT_EQ(r.code, 0) << r.out;
  uint32_t oldFrames = checkWav(dir.path + "build/audio_old.wav", 48000);
  uint32_t newFrames = checkWav(dir.path + "build/audio_new.wav", 48000);
  uint32_t rawFrames = checkWav(dir.path + "build/audio_raw.wav", 32040);
  EXPECT_EQ(oldFrames, frames * 800);
  // About 534 console samples per frame, resampled to 48 kHz: about 800 per frame.
  EXPECT_NEAR(rawFrames, frames * 534.0, frames * 534.0 * 0.02);
  EXPECT_NEAR(newFrames, rawFrames * 48000.0 / 32040.0, 10.0);

  char want[512];
  std::snprintf(want, sizeof want,
                "wrote %sbuild/audio_old.wav (%u samples) and %sbuild/audio_new.wav (%u samples, "
                "%.2f per frame)",
                dir.path.c_str(), oldFrames, dir.path.c_str(), newFrames,
                (double)newFrames / frames);
  EXPECT_EQ(linesStarting(r.out, "wrote ").size(), 1u);
  EXPECT_EQ(linesStarting(r.out, want).size(), 1u) << r.out;
  EXPECT_NE(r.out.find(" video frames in 60 runFrame calls; per video frame: "), std::string::npos)
      << r.out;
}

TEST(DevmodesWav, ZeroFramesAndMissingFolder) {
  {
    TempDir dir;
    dir.mkdir("build");
    ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeWav(0) : 99; });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(checkWav(dir.path + "build/audio_old.wav", 48000), 0u);
    EXPECT_EQ(checkWav(dir.path + "build/audio_raw.wav", 32040), 0u);
    // No per-frame figures to divide by: zeros, never "nan" or "inf".
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("inf"), std::string::npos) << r.out;
  }
  {
    TempDir dir;
    ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeWav(3) : 99; });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(linesStarting(r.out, "can't write wav files").size(), 1u) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path + "build"));
  }
}

// What lies in a folder, one "name=content" per file ("name/" for a folder), for the checks
// a child makes where only it sees the folder (a file system mounted in the child).
std::string describe(const std::string& dir) {
  std::string d;
  for (const std::string& name : listDir(dir)) {
    std::string path = dir + "/" + name;
    d += std::filesystem::is_directory(path) ? " " + name + "/"
                                             : " " + name + "=" + tc_readText(path);
  }
  return d;
}

TEST(DevmodesWav, FailedCaptureKeepsTheEarlierOnes) {
  struct Case {
    const char* what;
    bool fullDisk;     // the build folder runs out of space during the run
    bool rawIsFolder;  // the third file cannot be opened
  } cases[] = {
      {"full disk", true, false},
      {"third output unopenable", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.mkdir("build");
    std::string build = dir.path + "build";
    ChildResult r = runInChild([&] {
      if (!devStart(dir.path, kCart)) return 99;
      if (c.fullDisk) tc_fillUpAfter(build, 128 * 1024);
      FILE* f = std::fopen((build + "/audio_old.wav").c_str(), "wb");
      std::fputs("earlier old", f);
      std::fclose(f);
      f = std::fopen((build + "/audio_new.wav").c_str(), "wb");
      std::fputs("earlier new", f);
      std::fclose(f);
      if (c.rawIsFolder) std::filesystem::create_directory(build + "/audio_raw.wav");
      int rc = modeWav(60);
      std::printf("files:%s\n", describe(build).c_str());
      return rc;
    });
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(linesStarting(r.out, "can't write wav files"),
              std::vector<std::string>{"can't write wav files"})
        << r.out;
    EXPECT_EQ(linesStarting(r.out, "wrote ").size(), 0u) << r.out;
    std::string files =
        c.rawIsFolder ? "files: audio_new.wav=earlier new audio_old.wav=earlier old audio_raw.wav/"
                      : "files: audio_new.wav=earlier new audio_old.wav=earlier old";
    EXPECT_EQ(linesStarting(r.out, "files:"), std::vector<std::string>{files});
  }
}

TEST(DevmodesWav, FrameCountWhoseFileWouldPass4GiBIsRefused) {
  TempDir dir;
  dir.mkdir("build");
  // 1,342,177 frames of 800 sample frames still fit the 32-bit RIFF size; one more does not.
  ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeWav(1342178) : 99; });
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "--wav: at most 1342177 frames (a WAV file holds less than 4 GiB)\n");
  EXPECT_TRUE(listDir(dir.path + "build").empty());
}

TEST(DevmodesWav, PlantedLinkIsReplacedNotFollowed) {
  TempDir dir;
  dir.mkdir("build");
  std::string target = dir.path + "someone_else.txt";
  FILE* f = std::fopen(target.c_str(), "wb");
  std::fputs("keep me", f);
  std::fclose(f);
  std::filesystem::create_symlink(target, dir.path + "build/audio_old.wav");
  ChildResult r = runInChild([&] { return devStart(dir.path, kCart) ? modeWav(3) : 99; });
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(tc_readText(target), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.path + "build/audio_old.wav"));
  EXPECT_EQ(checkWav(dir.path + "build/audio_old.wav", 48000), 3u * 800);
}

// ---- Screenshots ----------------------------------------------------------------------------

struct Bmp {
  int width = 0, height = 0, bpp = 0;
  std::vector<uint8_t> bytes;
  size_t dataAt = 0, stride = 0;
  // Colour of the pixel at x, y counted from the top, as 0xRRGGBB.
  uint32_t at(int x, int y) const {
    int row = height > 0 ? height - 1 - y : y;
    size_t p = dataAt + (size_t)row * stride + (size_t)x * (bpp / 8);
    return bytes[p + 2] << 16 | bytes[p + 1] << 8 | bytes[p];
  }
};

// Reads a BMP file and checks its headers; width 0 when it is not a valid 24/32-bit BMP.
Bmp readBmp(const std::string& path) {
  Bmp bmp;
  bmp.bytes = tc_readFile(path);
  const std::vector<uint8_t>& b = bmp.bytes;
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || le32(b, 2) != b.size()) return bmp;
  int32_t w = (int32_t)le32(b, 18), h = (int32_t)le32(b, 22);
  int bpp = le16(b, 28);
  if (le16(b, 26) != 1 || (bpp != 24 && bpp != 32)) return bmp;
  bmp.dataAt = le32(b, 10);
  bmp.stride = ((size_t)w * bpp / 8 + 3) & ~(size_t)3;
  if (bmp.dataAt + bmp.stride * (size_t)(h < 0 ? -h : h) > b.size()) return bmp;
  bmp.width = w;
  bmp.height = h < 0 ? -h : h;
  bmp.bpp = bpp;
  if (h < 0) bmp.height = -h;
  return bmp;
}

bool reddish(uint32_t c) {
  return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) < 0x40 && (c & 0xFF) < 0x40;
}
bool greenish(uint32_t c) {
  return (c >> 8 & 0xFF) > 0xC0 && (c >> 16 & 0xFF) < 0x40 && (c & 0xFF) < 0x40;
}
bool magenta(uint32_t c) {
  return (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) < 0x40 && (c & 0xFF) > 0xC0;
}

// Counts of the visible rows' (16-463) pixels by colour; also checks the black border rows.
struct Census {
  int red = 0, green = 0, magenta = 0, other = 0;
  bool borderBlack = true;
};
Census census(const Bmp& bmp) {
  Census c;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 512; x++) {
      uint32_t p = bmp.at(x, y);
      if (y < 16 || y >= 464) {
        if (p != 0) c.borderBlack = false;
        continue;
      }
      if (reddish(p)) c.red++;
      else if (greenish(p)) c.green++;
      else if (magenta(p)) c.magenta++;
      else c.other++;
    }
  return c;
}

TEST(DevmodesShots, TraceShotsAreBmpFilesOfTheWholeFrame) {
  TempDir dir;
  dir.mkdir("coverage");
  dir.mkdir("build/shots_run");
  ChildResult r = runInChild([&] {
    if (!devStart(dir.path, kCart)) return 99;
    g_shots = true;
    return modeTrace(601);
  });
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(listDir(dir.path + "build/shots_run"),
            (std::vector<std::string>{"f000000.bmp", "f000600.bmp"}));
  Bmp bmp = readBmp(dir.path + "build/shots_run/f000600.bmp");
  ASSERT_EQ(bmp.width, 512);
  ASSERT_EQ(bmp.height, 480);
  // Red and green stripes, four pixels each at the console's resolution, eight here.
  Census c = census(bmp);
  EXPECT_TRUE(c.borderBlack);
  EXPECT_EQ(c.other, 0);
  EXPECT_EQ(c.red, 512 * 448 / 2);
  EXPECT_EQ(c.green, 512 * 448 / 2);
}

TEST(DevmodesShots, MissingFolderSkipsShotsSilently) {
  TempDir dir;
  dir.mkdir("coverage");
  ChildResult r = runInChild([&] {
    if (!devStart(dir.path, kCart)) return 99;
    g_shots = true;
    return modeBench(2);
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path + "build"));
  EXPECT_EQ(r.out.find("can't"), std::string::npos) << r.out;
}

// A sprites run of 661 frames (shots at 600 and 660) with the given BWK_SHOT_LAYERS, or
// unset; returns the child's output.
ChildResult spritesRun(const TempDir& dir, const char* layers) {
  dir.mkdir("build/shots_full");
  dir.mkdir("build/shots_obj");
  return runInChild([&] {
    if (!devStart(dir.path, kCart)) return 99;
    if (layers) setenv("BWK_SHOT_LAYERS", layers, 1);
    else unsetenv("BWK_SHOT_LAYERS");
    return modeSprites(661);
  });
}

TEST(DevmodesSprites, PairsOfShotsAndTheGameGoesOnUndisturbed) {
  TempDir dir;
  ChildResult r = spritesRun(dir, nullptr);
  EXPECT_EQ(r.code, 0) << r.out;
  std::vector<std::string> both = {"f000600.bmp", "f000660.bmp"};
  EXPECT_EQ(listDir(dir.path + "build/shots_full"), both);
  EXPECT_EQ(listDir(dir.path + "build/shots_obj"), both);

  // The "obj" shot keeps only the sprites (none here) on a magenta backdrop.
  Census obj = census(readBmp(dir.path + "build/shots_obj/f000660.bmp"));
  EXPECT_EQ(obj.magenta, 512 * 448);

  // The kept game is the one of a run without shots: the picture of frame 660 (BG1 scrolls
  // one pixel per frame) equals that of a plain run.
  ChildResult ref = runInChild([&] {
    if (!devStart(dir.path, kCart)) return 99;
    dir.mkdir("build/shots_ref");
    Vexa* v = newVexa();
    for (unsigned f = 0; f <= 660; f++) {
      applyBot(v, f);
      runFrame(v, hookRecomp);
    }
    g_shotTag = "ref";
    saveShot(v, 660);
    return 0;
  });
  ASSERT_EQ(ref.code, 0);
  Bmp full = readBmp(dir.path + "build/shots_full/f000660.bmp");
  Bmp plain = readBmp(dir.path + "build/shots_ref/f000660.bmp");
  ASSERT_EQ(full.width, 512);
  ASSERT_EQ(plain.width, 512);
  EXPECT_TRUE(full.bytes == plain.bytes) << "the shots disturbed the game";
  Census fc = census(full);
  EXPECT_EQ(fc.red, 512 * 448 / 2);
  EXPECT_EQ(fc.green, 512 * 448 / 2);
  EXPECT_FALSE(full.bytes == readBmp(dir.path + "build/shots_full/f000600.bmp").bytes);
}

TEST(DevmodesSprites, LayerMaskFromTheEnvironment) {
  struct Case {
    const char* value;
    int red;  // BG1 kept: half the picture red, the rest the magenta backdrop
  } cases[] = {{"0x1f", 512 * 448 / 2}, {"0", 0}};
  for (const Case& c : cases) {
    TempDir dir;
    ChildResult r = spritesRun(dir, c.value);
    ASSERT_EQ(r.code, 0);
    Census obj = census(readBmp(dir.path + "build/shots_obj/f000600.bmp"));
    EXPECT_EQ(obj.red, c.red) << c.value;
    EXPECT_EQ(obj.magenta, 512 * 448 - c.red) << c.value;
    EXPECT_EQ(obj.green, 0) << c.value;
  }
}

}  // namespace
