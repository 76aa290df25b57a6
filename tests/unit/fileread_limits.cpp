// Reading a regular file whole under a limit (common/fileread): at most the limit's bytes, the
// whole of a file whose size the system does not state, and a buffer that follows the file's
// size rather than the limit's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileread.h"
#include "test_files.h"

namespace {

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(FileRead, AtMostTheLimitOfAFile) {
  TempDir dir("fileread");
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.path + "ten.txt";
  put(path, "0123456789");
  struct Row {
    size_t limit;
    const char* got;
  } rows[] = {{0, ""},
              {1, "0"},
              {9, "012345678"},
              {10, "0123456789"},
              {11, "0123456789"},
              {64u << 20, "0123456789"}};
  for (const Row& r : rows) {
    std::vector<uint8_t> out{'x'};
    ASSERT_EQ(readRegularFile(path, r.limit, &out), FileRead::Ok) << r.limit;
    EXPECT_EQ(std::string(out.begin(), out.end()), r.got) << r.limit;
  }
  put(path, "");
  std::vector<uint8_t> out{'x'};
  ASSERT_EQ(readRegularFile(path, 100, &out), FileRead::Ok);
  EXPECT_TRUE(out.empty());
}

// A small file under a large limit (the translator reads each inventory file under 64 MiB)
// takes about its own size, not the limit's.
TEST(FileRead, TheBufferFollowsTheFileNotTheLimit) {
  TempDir dir("fileread");
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.path + "small.txt";
  put(path, std::string(1000, 'a'));
  std::vector<uint8_t> out;
  ASSERT_EQ(readRegularFile(path, 64u << 20, &out), FileRead::Ok);
  EXPECT_EQ(out.size(), 1000u);
  EXPECT_LT(out.capacity(), 64u << 10);
}

// A file of /proc states its size as 0 and holds more: it is read whole all the same.
TEST(FileRead, AFileLongerThanItsStatedSizeIsReadWhole) {
  const std::string path = "/proc/version";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  const std::string want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(want.size(), 1u);
  std::vector<uint8_t> out;
  ASSERT_EQ(readRegularFile(path, 1u << 20, &out), FileRead::Ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), want);
  // Under a limit below its length, the limit's bytes of it.
  ASSERT_EQ(readRegularFile(path, want.size() - 1, &out), FileRead::Ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), want.substr(0, want.size() - 1));
}

}  // namespace
