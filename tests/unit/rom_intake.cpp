// ROM image intake: the size rule with the copier header, the CRC-32 check, the search order
// and the import into the program folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "crc32.h"
#include "folder.h"
#include "options.h"
#include "rom.h"
#include "test_child.h"
#include "test_files.h"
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
      {4194303, false}, {4194304, true}, {4194305, false},
      {4194815, false}, {4194816, true}, {4194817, false},
  };
  for (const Case& c : cases) {
    // The file holds the image at its end (after a header of any content) or at its start.
    std::vector<uint8_t> file = makeImage(99, c.size);
    if (c.size == romImageSize + romCopierHeader)
      memcpy(file.data() + romCopierHeader, image.data(), romImageSize);
    else memcpy(file.data(), image.data(), std::min(c.size, romImageSize));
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
  EXPECT_EQ(out, "can't open ROM: " + root + " (not a regular file)\n");
}

TEST_F(RomIntake, SpecialFilesAreRefusedWithoutWaiting) {
  std::string fifo = root + "/fifo.vxc";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink(fifo, root + "/to_fifo.vxc");
  fs::create_symlink("/dev/zero", root + "/zero.vxc");
  fs::create_directories(root + "/folder.vxc");
  // A FIFO under the fixed name in the program folder, found by the search.
  ASSERT_EQ(mkfifo((prog + romFileName).c_str(), 0644), 0);
  // A huge regular file is read only as far as an image can reach.
  {
    FILE* f = fopen((root + "/huge.vxc").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), 1LL << 30), 0);
    fclose(f);
  }
  struct Case {
    std::string path;
    std::string line;
  } cases[] = {
      {fifo, "can't open ROM: " + fifo + " (not a regular file)\n"},
      {root + "/to_fifo.vxc", "can't open ROM: " + root + "/to_fifo.vxc (not a regular file)\n"},
      {root + "/zero.vxc", "can't open ROM: " + root + "/zero.vxc (not a regular file)\n"},
      {root + "/folder.vxc", "can't open ROM: " + root + "/folder.vxc (not a regular file)\n"},
      {root + "/huge.vxc", root + "/huge.vxc is not the Bramblewick 2 (USA) version 1.1 ROM\n"},
  };
  for (const Case& c : cases) {
    // Opening a FIFO for reading would wait for a writer forever: each load runs in a
    // child that is stopped should it hang.
    ChildResult r = runInChild([&] { return loadRom(c.path.c_str()) ? 1 : 0; }, 20);
    EXPECT_EQ(r.code, 0) << c.path;
    EXPECT_EQ(r.out, c.line);
  }
  StartOptions o{};
  o.mode = Mode::Verify;
  ChildResult r = runInChild([&] { return locateRom(o) ? 1 : 0; }, 20);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "can't open ROM: " + prog + romFileName +
                       " (not a regular file)\n"
                       "can't open ROM: " +
                       prog + "../" + romFileName + "\n");
}

TEST_F(RomIntake, PathsArePrintedEscaped) {
  std::string dir = root + "/new\nline \x1b[2Jclear";
  fs::create_directories(dir);
  std::string shown = root + "/new\\nline \\e[2Jclear";
  std::string out;
  EXPECT_FALSE(load(dir + "/missing.vxc", &out));
  EXPECT_EQ(out, "can't open ROM: " + shown + "/missing.vxc\n");
  writeFile(dir + "/other.vxc", makeImage(8));
  EXPECT_FALSE(load(dir + "/other.vxc", &out));
  EXPECT_EQ(out, shown + "/other.vxc is not the Bramblewick 2 (USA) version 1.1 ROM\n");
  // The copy into a program folder of such a name.
  writeFile(dir + "/good.vxc", image);
  ASSERT_TRUE(load(dir + "/good.vxc", &out));
  snprintf(g_base, sizeof g_base, "%s/", dir.c_str());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(importRom());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "ROM copied to " + shown + "/" + romFileName + "\n");
}

TEST(FolderPaths, PrintableEscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string path, shown;
  } cases[] = {
      {"/plain/path with spaces.vxc", "/plain/path with spaces.vxc"},
      {"/a\nb\rc\td", "/a\\nb\\rc\\td"},
      {"/\x1b]0;title\x07/\x1b[31m", "/\\e]0;title\\x07/\\e[31m"},
      {"/back\\slash", "/back\\\\slash"},
      {std::string("/nul\0byte", 9), "/nul\\x00byte"},
      {"/del\x7f", "/del\\x7f"},
      // UTF-8 stays, C1 controls (a one-character escape sequence) and broken bytes do not.
      {"/Gr\xc3\xbc\xc3\x9f"
       "e/\xe6\x97\xa5\xf0\x9f\x8e\xae",
       "/Gr\xc3\xbc\xc3\x9f"
       "e/\xe6\x97\xa5\xf0\x9f\x8e\xae"},
      {"/c1\xc2\x9b"
       "31m",
       "/c1\\xc2\\x9b31m"},
      {"/latin1\xe9t\xe9", "/latin1\\xe9t\\xe9"},
      {"/cut\xe6\x97", "/cut\\xe6\\x97"},
      {"/overlong\xc0\xaf", "/overlong\\xc0\\xaf"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.path), c.shown);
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
