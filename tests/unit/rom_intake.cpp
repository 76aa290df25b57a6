// ROM image intake: the size rule with the copier header, the CRC-32 check, the search order
// and the import into the program folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "crc32.h"
#include "folder.h"
#include "options.h"
#include "rom.h"
#include "testcart.h"

namespace fs = std::filesystem;

namespace {

// An image of our own: pseudo-random bytes from a seed.
std::vector<uint8_t> makeImage(uint32_t seed, size_t size = romImageSize) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    v[i] = (uint8_t)(seed >> 24);
  }
  return v;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
  fclose(f);
}

class RomIntake : public testing::Test {
 protected:
  void SetUp() override {
    root = tmp.folder();
    prog = root + "/prog/";
    fs::create_directories(prog);
    snprintf(g_base, sizeof g_base, "%s", prog.c_str());
    image = makeImage(7);
    g_romCrc = crc32(image.data(), image.size());
  }
  void TearDown() override {
    fs::permissions(prog, fs::perms::owner_all);
    g_base[0] = 0;
  }
  // loadRom with its printed output.
  bool load(const std::string& path, std::string* out) {
    testing::internal::CaptureStdout();
    bool ok = loadRom(path.c_str());
    fflush(stdout);
    *out = testing::internal::GetCapturedStdout();
    return ok;
  }
  bool romIsImage() { return g_rom && memcmp(g_rom, image.data(), romImageSize) == 0; }

  TempDir tmp{"rom"};
  std::string root, prog;
  std::vector<uint8_t> image;
};

TEST(RomCrc, StandardCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(crc32(nullptr, 0), 0u);
}

TEST_F(RomIntake, SizeRuleAndCopierHeader) {
  struct Case {
    size_t size;
    bool accepted;
  } cases[] = {
      {4194303, false}, {4194304, true},  {4194305, false},
      {4194815, false}, {4194816, true},  {4194817, false},
  };
  for (const Case& c : cases) {
    // The file holds the image at its end (after a header of any content) or at its start.
    std::vector<uint8_t> file = makeImage(99, c.size);
    if (c.size == romImageSize + romCopierHeader)
      memcpy(file.data() + romCopierHeader, image.data(), romImageSize);
    else
      memcpy(file.data(), image.data(), std::min(c.size, romImageSize));
    std::string path = root + "/size_" + std::to_string(c.size) + ".vxc";
    writeFile(path, file);
    if (g_rom) memset(g_rom, 0, romBufferSize);
    std::string out;
    bool ok = load(path, &out);
    EXPECT_EQ(ok, c.accepted) << c.size;
    if (c.accepted) {
      EXPECT_EQ(out, "");
      EXPECT_TRUE(romIsImage()) << c.size;
    } else {
      EXPECT_EQ(out, path + " is not the Bramblewick 2 (USA) version 1.1 ROM\n");
    }
  }
}

TEST_F(RomIntake, WrongImageAndMissingFile) {
  std::string out;
  std::string other = root + "/other.vxc";
  writeFile(other, makeImage(8));
  EXPECT_FALSE(load(other, &out));
  EXPECT_EQ(out, other + " is not the Bramblewick 2 (USA) version 1.1 ROM\n");

  // A header in front of a wrong image is refused the same way.
  std::vector<uint8_t> headed(romCopierHeader, 0);
  std::vector<uint8_t> wrong = makeImage(8);
  headed.insert(headed.end(), wrong.begin(), wrong.end());
  writeFile(other, headed);
  EXPECT_FALSE(load(other, &out));

  EXPECT_FALSE(load(root + "/nothing.vxc", &out));
  EXPECT_EQ(out, "can't open ROM: " + root + "/nothing.vxc\n");
  EXPECT_FALSE(load(root, &out));  // a folder is no image
}

TEST_F(RomIntake, SearchOrder) {
  StartOptions o{};
  o.mode = Mode::Verify;
  std::string out;

  // Only the parent folder has it: used where it lies, nothing is copied.
  writeFile(root + "/" + romFileName, image);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(locateRom(o));
  out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(romIsImage());
  EXPECT_FALSE(fs::exists(prog + romFileName));
  EXPECT_EQ(out, "can't open ROM: " + prog + romFileName + "\n");

  // "--rom" naming a missing file: neither folder is searched.
  o.romPath = root + "/missing.vxc";
  writeFile(prog + romFileName, image);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(locateRom(o));
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "can't open ROM: " + o.romPath + "\n");

  // The hidden-window test never asks for a file either.
  o.romPath = root + "/missing.vxc";
  o.mode = Mode::Play;
  g_hiddenTest = 10;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(locateRom(o));
  testing::internal::GetCapturedStdout();
  g_hiddenTest = 0;
}

TEST_F(RomIntake, ImportReplacesExistingFile) {
  std::string target = prog + romFileName;
  writeFile(target, makeImage(3, 1000));
  std::vector<uint8_t> headed(romCopierHeader + image.size(), 0xAA);
  std::copy(image.begin(), image.end(), headed.begin() + romCopierHeader);
  std::string src = root + "/picked.smc";
  writeFile(src, headed);
  std::string out;
  ASSERT_TRUE(load(src, &out));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(importRom());
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ROM copied to " + target + "\n");
  EXPECT_EQ(tc_readFile(target), image);  // without the copier header
  for (const auto& e : fs::directory_iterator(prog))
    EXPECT_EQ(e.path().filename(), romFileName) << "left behind: " << e.path();
}

TEST_F(RomIntake, ImportIntoUnwritableFolder) {
  std::string out;
  std::string src = root + "/picked.vxc";
  writeFile(src, image);
  ASSERT_TRUE(load(src, &out));

  // A folder that does not exist.
  snprintf(g_base, sizeof g_base, "%s/no/such/", root.c_str());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(importRom());
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "can't write " + root + "/no/such/" + romFileName + "\n");

  // A full disk (the file size limit stands in for it): the old copy survives whole.
  snprintf(g_base, sizeof g_base, "%s", prog.c_str());
  std::vector<uint8_t> old = makeImage(5, 5000);
  writeFile(prog + romFileName, old);
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  testing::internal::CaptureStdout();
  bool ok = importRom();
  out = testing::internal::GetCapturedStdout();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "can't write " + prog + romFileName + "\n");
  EXPECT_EQ(tc_readFile(prog + romFileName), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(prog), fs::directory_iterator()), 1)
      << "temporary file left behind";

  // A read-only folder (meaningless for root, who may write anyway).
  if (geteuid() != 0) {
    fs::permissions(prog, fs::perms::owner_read | fs::perms::owner_exec);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(importRom());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tc_readFile(prog + romFileName), old);
  }
}

}  // namespace
