// Coverage lists and the statistics report.
#include <gtest/gtest.h>

#include <ctime>

#include "devmodes.h"
#include "devmodes_support.h"

namespace {

// Sets the program folder and a zeroed coverage bitmap (in the child).
void coverageStart(const std::string& dir) {
  // The folder is joined to names without a separator, so dir has to end in a slash, as TempDir's
  // path does here.
  std::snprintf(g_base, sizeof g_base, "%s", dir.c_str());
  // One byte per address and one bit per mode. The tests mark up to 0xFFFFFF, so rc_covSize has to
  // be larger than that.
  g_cov = (uint8_t*)std::calloc(rc_covSize, 1);
}

// Sets the mode's bit in the address's byte: mode 7 ORs in 0x80. The counter goes up even if the
// bit was already set, so mark each pair only once or g_covNew no longer equals the number of
// entries.
void mark(uint32_t adr, int mode) {
  g_cov[adr] |= (uint8_t)(1u << mode);
  g_covNew++;
}

TEST(DevmodesCoverage, OneLinePerAddressAndModeInAscendingOrder) {
  TempDir dir;
  dir.mkdir("coverage");
  std::string path = dir.path + "coverage/trace_bot_1.txt";
  ChildResult r = runInChild([&] {
    coverageStart(dir.path);
    // Marked out of order on purpose; one address in two modes.
    mark(0xFFFFFF, 4);
    mark(0xC01234, 1);
    mark(0x008000, 7);
    mark(0x008000, 0);
    mark(0x808001, 3);
    covWrite(path.c_str());
    return 0;
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "wrote 5 coverage entries to " + path + "\n");
  // Sorted by address, then by mode. The byte at 0x008000 holds 0x81, which gives the two lines
  // for modes 0 and 7.
  std::vector<std::string> want = {"008000 0", "008000 7", "808001 3", "c01234 1", "ffffff 4"};
  EXPECT_EQ(tc_readLines(path), want);
}

TEST(DevmodesCoverage, NothingWrittenWithoutNewEntries) {
  TempDir dir;
  dir.mkdir("coverage");
  std::string path = dir.path + "coverage/bench_1.txt";
  ChildResult r = runInChild([&] {
    coverageStart(dir.path);
    g_cov[0x008000] = 1;  // bits from before this run do not count: g_covNew is 0
    covWrite(path.c_str());
    return 0;
  });
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(listDir(dir.path + "coverage").empty());
}

TEST(DevmodesCoverage, MissingFolderIsReportedAndNotCreated) {
  TempDir dir;
  std::string path = dir.path + "coverage/play_1.txt";
  ChildResult r = runInChild([&] {
    coverageStart(dir.path);
    // Without a new entry covWrite would stay silent, as in the test above, and the missing folder
    // would never be noticed.
    mark(0x008000, 0);
    covWrite(path.c_str());
    return 0;
  });
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "can't write " + path + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path + "coverage"));
}

TEST(DevmodesCoverage, SameNameWithinOneSecondKeepsBothLists) {
  TempDir dir;
  dir.mkdir("coverage");
  std::string path = dir.path + "coverage/bench_7.txt";
  std::string second = dir.path + "coverage/bench_7-2.txt";
  std::string third = dir.path + "coverage/bench_7-3.txt";
  ChildResult r = runInChild([&] {
    coverageStart(dir.path);
    mark(0x008000, 0);
    covWrite(path.c_str());
    mark(0x008010, 1);
    covWrite(path.c_str());
    // Nothing was marked since the second call, yet a third list is expected: writing clears
    // neither g_covNew nor the bitmap. That is also why the second list repeats 008000.
    covWrite(path.c_str());
    return 0;
  });
  EXPECT_EQ(r.out, "wrote 1 coverage entries to " + path + "\nwrote 2 coverage entries to " +
                       second + "\nwrote 2 coverage entries to " + third + "\n");
  EXPECT_EQ(tc_readLines(path), std::vector<std::string>{"008000 0"});
  EXPECT_EQ(tc_readLines(second), (std::vector<std::string>{"008000 0", "008010 1"}));
  // The names come back sorted, and '-' precedes '.' in ASCII, so bench_7.txt is last.
  EXPECT_EQ(listDir(dir.path + "coverage"),
            (std::vector<std::string>{"bench_7-2.txt", "bench_7-3.txt", "bench_7.txt"}));
}

TEST(DevmodesCoverage, ListThatFailsHalfWayLeavesNoFile) {
  TempDir dir;
  dir.mkdir("coverage");
  std::string path = dir.path + "coverage/trace_bot_9.txt";
  ChildResult r = runInChild([&] {
    coverageStart(dir.path);
    // 20,000 lines of 9 bytes: far more than the folder takes.
    for (uint32_t a = 0; a < 20000; a++) mark(0x808000 + a, 0);
    // The limit has to be in place before covWrite runs. The list needs 180,000 bytes against
    // 32,768, so the write breaks off after part of it has gone out.
    bool fullDisk = tc_fillUpAfter(dir.path + "coverage", 32 * 1024);
    bool ok = covWrite(path.c_str());
    // Listed inside the child, because a file system mounted there is not visible to the parent.
    std::vector<std::string> left = listDir(dir.path + "coverage");
    std::printf("%s, %zu file(s) left\n", ok ? "written" : "failed", left.size());
    return fullDisk ? 0 : 1;  // 1: the file size limit stood in for the full disk
  });
  EXPECT_TRUE(r.code == 0 || r.code == 1);
  EXPECT_EQ(r.out, "can't write " + path + "\nfailed, 0 file(s) left\n");
}

TEST(DevmodesCoverage, PathNamesKindAndCurrentTime) {
  ChildResult r = runInChild([] {
    std::snprintf(g_base, sizeof g_base, "/some/folder/");
    // The clock may tick during covPath, so the stamp is checked against a time taken before and
    // one taken after.
    unsigned t0 = (unsigned)std::time(nullptr);
    char path[1400];
    covPath(path, sizeof path, "trace_bot");
    unsigned t1 = (unsigned)std::time(nullptr);
    unsigned t = 0;
    if (std::sscanf(path, "/some/folder/coverage/trace_bot_%u.txt", &t) != 1) return 1;
    char again[1400];
    // sscanf returns 1 as soon as the number is read, even if ".txt" does not follow. Rebuilding
    // the name and comparing it checks the ending too.
    std::snprintf(again, sizeof again, "/some/folder/coverage/trace_bot_%u.txt", t);
    return std::strcmp(path, again) == 0 && t >= t0 && t <= t1 ? 0 : 2;
  });
  EXPECT_EQ(r.code, 0);
}

// Shares are taken of the sum of the three execution counters: 6, 1 and 1 make 8, hence 75%, 12.5%
// and 12.5%. The last case has zero seconds but two instructions, so the frame rate falls back to
// 0.0 while the shares are still computed.
TEST(DevmodesReport, SharesOfExecutionAndEmptyRuns) {
  struct Case {
    double seconds;
    unsigned frames;
    uint64_t native, rom, ram, fresh;
    const char* want;
  } cases[] = {
      // A run too short to measure, with nothing executed: zeros, no division by zero.
      {0.0, 0, 0, 0, 0, 0,
       "0 frames in 0.00s (0.0 fps); 0 instructions recompiled\n"
       "executed: 0.000% recompiled, 0.000% interpreted from ROM, 0.000% interpreted from RAM; "
       "0 new coverage entries\n"},
      {2.0, 120, 6, 1, 1, 3,
       "120 frames in 2.00s (60.0 fps); 0 instructions recompiled\n"
       "executed: 75.000% recompiled, 12.500% interpreted from ROM, 12.500% interpreted from "
       "RAM; 3 new coverage entries\n"},
      {0.0, 5, 0, 2, 0, 1,
       "5 frames in 0.00s (0.0 fps); 0 instructions recompiled\n"
       "executed: 0.000% recompiled, 100.000% interpreted from ROM, 0.000% interpreted from "
       "RAM; 1 new coverage entries\n"},
  };
  for (const Case& c : cases) {
    // A child per case keeps the counters set here out of the parent and the next case.
    ChildResult r = runInChild([&] {
      rc_icount = c.native;
      g_missRom = c.rom;
      g_missRam = c.ram;
      g_covNew = c.fresh;
      report(c.seconds, c.frames);
      return 0;
    });
    EXPECT_EQ(r.out, c.want);
  }
}

}  // namespace
