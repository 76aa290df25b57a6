// Replacing a file in one step: what is on disk after a replacement, a refused one, a failed
// write (a full file system where the test can make one), a planted link, and the clean-up
// of the temporaries a killed writer left.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filereplace.h"
#include "test_child.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fputs(text.c_str(), f);
  fclose(f);
  chmod(path.c_str(), mode);
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

TEST(FileReplace, NewFileKeepsTheModeOfTheOldOne) {
  TempDir tmp{"replace"};
  std::string path = tmp.path + "data.bin";
  for (mode_t mode : {0600, 0640, 0664}) {
    put(path, "old", mode);
    ASSERT_TRUE(writeFileReplacing(path, "new", 3));
    EXPECT_EQ(tc_readText(path), "new");
    EXPECT_EQ(modeOf(path), mode);
  }
  // A file that did not exist gets the mode of a plain new file.
  fs::remove(path);
  mode_t mask = umask(022);
  ASSERT_TRUE(writeFileReplacing(path, "x", 1));
  umask(mask);
  EXPECT_EQ(modeOf(path), 0644u);
  EXPECT_EQ(names(tmp.folder()), std::vector<std::string>{"data.bin"});
}

TEST(FileReplace, ReadOnlyFileAndFolderAreLeftAlone) {
  TempDir tmp{"replace"};
  tmp.mkdir("folder");
  errno = 0;
  EXPECT_FALSE(writeFileReplacing(tmp.path + "folder", "x", 1));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(fs::is_directory(tmp.path + "folder"));
  EXPECT_EQ(names(tmp.folder()), std::vector<std::string>{"folder"});

  // Without the rights that override file permissions, for whom a read-only file cannot be
  // opened for writing.
  ChildResult r = runInChild([&] {
    if (!tc_unprivileged(tmp.folder())) return kTcNoUnprivileged;
    std::string path = tmp.path + "kept.bin";
    put(path, "protected", 0444);
    errno = 0;
    if (writeFileReplacing(path, "new", 3)) return 1;
    if (errno != EACCES) return 2;
    if (tc_readText(path) != "protected" || modeOf(path) != 0444) return 3;
    ReplacingFile f;
    if (f.open(path)) return 4;
    return names(tmp.folder()) == std::vector<std::string>{"folder", "kept.bin"} ? 0 : 5;
  });
  if (r.code == kTcNoUnprivileged) GTEST_SKIP() << kTcNoUnprivilegedWhy;
  EXPECT_EQ(r.code, 0) << r.out;
}

// Each way of replacing a file, with what it wrote: "new" in place of the file at `path` on
// success.
enum class Way { Whole, Stream, Created };
constexpr Way kWays[] = {Way::Whole, Way::Stream, Way::Created};

bool replaceBy(Way way, const std::string& path) {
  switch (way) {
    case Way::Whole: return writeFileReplacing(path, "new", 3);
    case Way::Stream: {
      ReplacingFile f;
      if (!f.open(path)) return false;
      fputs("new", f.file());
      return f.close() && f.commit();
    }
    case Way::Created: {
      int fd = createFileReplacing(path);
      if (fd < 0) return false;
      bool ok = write(fd, "new", 3) == 3;
      close(fd);
      return ok;
    }
  }
  return false;
}

// A file whose mode lets nobody write it is refused as a user who cannot write it is refused,
// whoever runs the program: also root with its rights (as CI runs), which could open it.
TEST(FileReplace, FileNobodyMayWriteIsLeftAloneEvenByRoot) {
  TempDir tmp{"replace"};
  const std::string path = tmp.path + "kept.bin";
  for (mode_t mode : {0444, 0555, 0400}) {
    for (Way way : kWays) {
      fs::remove(path);
      put(path, "protected", mode);
      const TcFileFacts before = tc_facts(path);
      errno = 0;
      EXPECT_FALSE(replaceBy(way, path)) << std::oct << mode << " by " << (int)way;
      EXPECT_EQ(errno, EACCES);
      EXPECT_EQ(tc_facts(path), before);
      EXPECT_EQ(tc_readText(path), "protected");
      EXPECT_EQ(names(tmp.folder()), std::vector<std::string>{"kept.bin"});
    }
  }
}

// Root, which may give the new file to anyone, gives it the owner and the group of the file it
// replaces, with its mode; a file with a write bit for anyone is replaced by root even when
// its owner may not write it.
TEST(FileReplace, RootGivesTheNewFileTheOwnerAndGroupOfTheOld) {
  if (geteuid() != 0) GTEST_SKIP() << kTcNeedsRoot;
  TempDir tmp{"replace"};
  const std::string path = tmp.path + "data.bin";
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  } cases[] = {{65534, 65534, 0640}, {1234, 0, 0460}, {0, 4321, 0602}};
  for (const Case& c : cases) {
    for (Way way : kWays) {
      fs::remove(path);
      put(path, "old", c.mode);
      const int e = tc_chown(path, c.uid, c.gid);
      if (e == EINVAL) GTEST_SKIP() << kTcNoOtherUsers;
      ASSERT_EQ(e, 0) << "root cannot give files away here: " << strerror(e);
      ASSERT_TRUE(replaceBy(way, path)) << std::oct << c.mode << " by " << (int)way;
      const TcFileFacts after = tc_facts(path);
      EXPECT_EQ(after.uid, c.uid) << (int)way;
      EXPECT_EQ(after.gid, c.gid) << (int)way;
      EXPECT_EQ(after.mode, c.mode) << (int)way;
      EXPECT_EQ(tc_readText(path), "new");
      EXPECT_EQ(names(tmp.folder()), std::vector<std::string>{"data.bin"});
    }
  }
}

// A user, who may not give a file away, keeps the old file's group where it is one of the
// user's groups. Where it is not, the new file has the user's group instead, which gets no
// more rights than everyone else had, so that no member of it can read more than before.
// The new file is the user's: its owner bits are the rights the user had through the group's
// or everyone else's bits, so that the next save is not refused and the user gains nothing.
TEST(FileReplace, UserKeepsTheGroupItBelongsToAndNoOtherGroupGainsRights) {
  if (geteuid() != 0) GTEST_SKIP() << kTcNeedsRoot;
  TempDir tmp{"replace"};
  const uid_t user = 65534;
  const gid_t userGroup = 65534, member = 4321, foreign = 4322;
  struct Case {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    const char* after;  // owner, group and mode of the new file, after each of two saves
    bool reads = true;  // the user may read the new file
  } cases[] = {
      {"member.bin", 1234, member, 0664, "65534:4321 664"},  // written as a member of the group
      {"group.bin", 1234, member, 0464, "65534:4321 664"},   // its owner may not write it
      {"own.bin", user, member, 0640, "65534:4321 640"},
      {"foreign.bin", user, foreign, 0664, "65534:65534 644"},
      {"open.bin", user, foreign, 0666, "65534:65534 666"},
      {"shut.bin", user, foreign, 0670, "65534:65534 600"},
      {"others.bin", 1234, foreign, 0446, "65534:65534 646"},       // written as anyone else
      {"drop.bin", 1234, foreign, 0602, "65534:65534 202", false},  // the user could not read
  };
  const int e = tc_chown(tmp.folder(), user, userGroup);
  if (e == EINVAL) GTEST_SKIP() << kTcNoOtherUsers;
  ASSERT_EQ(e, 0) << "root cannot give files away here: " << strerror(e);
  for (const Case& c : cases) {
    put(tmp.path + c.name, "old", c.mode);
    ASSERT_EQ(chown((tmp.path + c.name).c_str(), c.uid, c.gid), 0);
  }
  constexpr int kNoUser = 90;
  ChildResult r = runInChild([&] {
    if (setgroups(1, &member) != 0 || setgid(userGroup) != 0 || setuid(user) != 0) return kNoUser;
    for (const Case& c : cases) {
      const std::string path = tmp.path + c.name;
      for (const char* text : {"new", "next"}) {
        if (!writeFileReplacing(path, text, strlen(text))) {
          printf("%s: %s\n", c.name, strerror(errno));
          continue;
        }
        const TcFileFacts f = tc_facts(path);
        printf("%s %u:%u %o %s\n", c.name, (unsigned)f.uid, (unsigned)f.gid, (unsigned)f.mode,
               tc_readText(path).c_str());
      }
    }
    return 0;
  });
  ASSERT_NE(r.code, kNoUser) << "root cannot become user " << user << " here";
  EXPECT_EQ(r.code, 0);
  std::string expected;
  for (const Case& c : cases)
    for (const char* text : {"new", "next"})
      expected += std::string(c.name) + " " + c.after + " " + (c.reads ? text : "<missing>") + "\n";
  EXPECT_EQ(r.out, expected);
}

// What each way of replacing `path` by a user who may not write it did: refused with the
// reason, the file as it was (its inode, owner, group, mode and text) and nothing else in the
// folder, one line per way.
std::string refusalsOf(const std::string& path, const std::string& text) {
  const std::string folder = fs::path(path).parent_path().string();
  const TcFileFacts before = tc_facts(path);
  const std::vector<std::string> namesBefore = names(folder);
  std::string out;
  for (Way way : kWays) {
    errno = 0;
    const bool replaced = replaceBy(way, path);
    const int e = errno;
    const bool kept = tc_facts(path) == before && tc_readText(path) == text &&
                      names(folder) == namesBefore;
    out += fs::path(path).filename().string() + " by " + std::to_string((int)way) + ": " +
           (replaced ? "replaced" : strerror(e)) + (kept ? ", kept" : ", changed") + "\n";
  }
  return out;
}

// A user may not replace another user's file whose bits for that user forbid writing, in a
// folder where the user may write: the file stays as it was, the other user's. The bits that
// count are those of the user's class: everyone else's where the user is not in the file's
// group, the group's for a member even where everyone else may write.
TEST(FileReplace, AnotherUsersFileTheUserMayNotWriteIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << kTcNeedsRoot;
  TempDir tmp{"replace"};
  const uid_t user = 65534, owner = 1234;
  const gid_t userGroup = 65534, member = 4321, foreign = 4322;
  struct Case {
    const char* name;
    gid_t gid;
    mode_t mode;
  } cases[] = {{"theirs.bin", foreign, 0644}, {"group.bin", member, 0646}};
  const int e = tc_chown(tmp.folder(), user, userGroup);
  if (e == EINVAL) GTEST_SKIP() << kTcNoOtherUsers;
  ASSERT_EQ(e, 0) << "root cannot give files away here: " << strerror(e);
  for (const Case& c : cases) {
    put(tmp.path + c.name, "theirs", c.mode);
    ASSERT_EQ(chown((tmp.path + c.name).c_str(), owner, c.gid), 0);
  }
  constexpr int kNoUser = 90;
  ChildResult r = runInChild([&] {
    if (setgroups(1, &member) != 0 || setgid(userGroup) != 0 || setuid(user) != 0) return kNoUser;
    for (const Case& c : cases) printf("%s", refusalsOf(tmp.path + c.name, "theirs").c_str());
    return 0;
  });
  ASSERT_NE(r.code, kNoUser) << "root cannot become user " << user << " here";
  EXPECT_EQ(r.code, 0);
  std::string expected;
  for (const Case& c : cases)
    for (Way way : kWays)
      expected +=
          std::string(c.name) + " by " + std::to_string((int)way) + ": Permission denied, kept\n";
  EXPECT_EQ(r.out, expected);
  for (const Case& c : cases) {
    const TcFileFacts f = tc_facts(tmp.path + c.name);
    EXPECT_EQ(f.uid, owner) << c.name;
    EXPECT_EQ(f.mode, c.mode) << c.name;
  }
}

// The same for the user's own file whose owner bits forbid writing while the group's and
// everyone else's allow it: the owner's bits count for the owner. Whoever runs the test can
// make such a file, as nobody, as root of a user namespace or as root without its rights.
TEST(FileReplace, OwnFileTheOwnerMayNotWriteIsLeftAloneThoughOthersMay) {
  TempDir tmp{"replace"};
  ChildResult r = runInChild([&] {
    if (!tc_unprivileged(tmp.folder())) return kTcNoUnprivileged;
    for (mode_t mode : {0466, 0406}) {
      const std::string path = tmp.path + (mode == 0466 ? "all.bin" : "others.bin");
      put(path, "mine", mode);
      printf("%s", refusalsOf(path, "mine").c_str());
    }
    return 0;
  });
  if (r.code == kTcNoUnprivileged) GTEST_SKIP() << kTcNoUnprivilegedWhy;
  EXPECT_EQ(r.code, 0);
  std::string expected;
  for (const char* name : {"all.bin", "others.bin"})
    for (Way way : kWays)
      expected +=
          std::string(name) + " by " + std::to_string((int)way) + ": Permission denied, kept\n";
  EXPECT_EQ(r.out, expected);
}

TEST(FileReplace, PlantedLinkIsReplacedNotFollowed) {
  TempDir tmp{"replace"};
  std::string target = tmp.path + "elsewhere.txt";
  put(target, "someone's file");
  for (int how = 0; how < 2; how++) {
    std::string path = tmp.path + (how ? "bwk2.log" : "capture.wav");
    fs::create_symlink(target, path);
    if (how == 0) {
      ASSERT_TRUE(writeFileReplacing(path, "capture", 7));
    } else {
      int fd = createFileReplacing(path);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, "log", 3), 3);
      close(fd);
    }
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(tc_readText(path), how ? "log" : "capture");
    EXPECT_EQ(tc_readText(target), "someone's file");
  }
}

TEST(FileReplace, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir tmp{"replace"};
  tmp.mkdir("disk");
  std::string dir = tmp.path + "disk";
  std::vector<uint8_t> big(256 * 1024, 0xA5);
  ChildResult r = runInChild([&] {
    bool fullDisk = tc_fillUpAfter(dir, 64 * 1024);
    std::string path = dir + "/out.bin";
    put(path, "old");
    errno = 0;
    if (writeFileReplacing(path, big.data(), big.size())) return 1;
    if (errno != (fullDisk ? ENOSPC : EFBIG)) return 2;
    if (tc_readText(path) != "old") return 3;
    if (names(dir) != std::vector<std::string>{"out.bin"}) return 4;
    // The stream form reports the failure at close, and commits nothing.
    ReplacingFile f;
    if (!f.open(path)) return 5;
    fwrite(big.data(), 1, big.size(), f.file());
    if (f.close() || f.commit()) return 6;
    if (tc_readText(path) != "old" || names(dir) != std::vector<std::string>{"out.bin"}) return 7;
    printf("%s\n", fullDisk ? "full file system" : "file size limit");
    return 0;
  });
  EXPECT_EQ(r.code, 0) << r.out;
}

TEST(FileReplace, CommitWithoutReplacingTakesAnotherName) {
  TempDir tmp{"replace"};
  std::string path = tmp.path + "list.txt";
  put(path, "first", 0444);
  ReplacingFile f;
  // What lies at the name does not matter when it is not to be replaced.
  ASSERT_TRUE(f.open(path, false));
  fputs("second", f.file());
  ASSERT_TRUE(f.close());
  errno = 0;
  EXPECT_FALSE(f.commit());
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(f.commitAs(tmp.path + "list-2.txt"));
  EXPECT_EQ(tc_readText(path), "first");
  EXPECT_EQ(tc_readText(tmp.path + "list-2.txt"), "second");
  EXPECT_EQ(names(tmp.folder()), (std::vector<std::string>{"list-2.txt", "list.txt"}));
}

TEST(FileReplace, StaleTemporariesAreRemovedAndOnlyThose) {
  TempDir tmp{"replace"};
  std::string path = tmp.path + "bwk2.srm";
  put(path, "save");
  put(tmp.path + "bwk2.srm.tmp-a1B2c3", "killed");
  put(tmp.path + "bwk2.srm.tmp-ZZZZZZ", "killed too");
  // Not of the program's naming: the user's own copies and other files.
  const char* keep[] = {"bwk2.srm.backup",     "bwk2.srm.tmp-abc",        "bwk2.srm.tmp-abcdefg",
                        "bwk2.srm.tmp-ab-cd!", "settings.ini.tmp-a1B2c3", "xbwk2.srm.tmp-a1B2c3"};
  for (const char* name : keep) put(tmp.path + name, "mine");
  // A link of that naming is not what the program makes, and its target stays.
  put(tmp.path + "target", "linked");
  fs::create_symlink(tmp.path + "target", tmp.path + "bwk2.srm.tmp-Link00");
  // A temporary that another copy of the program is still writing.
  ReplacingFile busy;
  ASSERT_TRUE(busy.open(path));
  fputs("newer save", busy.file());

  EXPECT_EQ(removeStaleTemporaries(path), 2);
  for (const char* name : keep) EXPECT_TRUE(fs::exists(tmp.path + name)) << name;
  EXPECT_FALSE(fs::exists(tmp.path + "bwk2.srm.tmp-a1B2c3"));
  EXPECT_FALSE(fs::exists(tmp.path + "bwk2.srm.tmp-ZZZZZZ"));
  EXPECT_EQ(tc_readText(tmp.path + "target"), "linked");
  EXPECT_TRUE(fs::is_symlink(tmp.path + "bwk2.srm.tmp-Link00"));

  // The writer that was busy finishes its save.
  ASSERT_TRUE(busy.close());
  ASSERT_TRUE(busy.commit());
  EXPECT_EQ(tc_readText(path), "newer save");
  EXPECT_EQ(removeStaleTemporaries(path), 0);
}

// The temporaries of a family of numbered files (coverage lists, screenshots): every
// "<prefix><digits><suffix>" (or "<digits>-<n>", a second file of one number) at once, nothing
// else.
TEST(FileReplace, StaleTemporariesOfNumberedFiles) {
  TempDir tmp{"replace"};
  const char* stale[] = {"bench_1754000000.txt.tmp-a1B2c3", "bench_7.txt.tmp-ZZZZZZ",
                         "bench_0012.txt.tmp-000000", "bench_1754000000-2.txt.tmp-q9W8e7"};
  const char* keep[] = {"bench_1754000000.txt",        "bench_.txt.tmp-a1B2c3",
                        "bench_12a.txt.tmp-a1B2c3",    "bench_12.txt.tmp-a1B2",
                        "bench_12.txt.bak.tmp-a1B2c3", "trace_bot_12.txt.tmp-a1B2c3",
                        "xbench_12.txt.tmp-a1B2c3",    "bench_12.txtx.tmp-a1B2c3",
                        "bench_12-.txt.tmp-a1B2c3",    "bench_-2.txt.tmp-a1B2c3",
                        "bench_1-2-3.txt.tmp-a1B2c3"};
  for (const char* name : stale) put(tmp.path + name, "killed");
  for (const char* name : keep) put(tmp.path + name, "mine");
  put(tmp.path + "target", "linked");
  fs::create_symlink(tmp.path + "target", tmp.path + "bench_5.txt.tmp-Link00");
  ReplacingFile busy;
  ASSERT_TRUE(busy.open(tmp.path + "bench_9.txt", false));

  EXPECT_EQ(removeStaleNumberedTemporaries(tmp.path, "bench_", ".txt"), 4);
  for (const char* name : stale) EXPECT_FALSE(fs::exists(tmp.path + name)) << name;
  for (const char* name : keep) EXPECT_TRUE(fs::exists(tmp.path + name)) << name;
  EXPECT_TRUE(fs::is_symlink(tmp.path + "bench_5.txt.tmp-Link00"));
  EXPECT_EQ(tc_readText(tmp.path + "target"), "linked");
  ASSERT_TRUE(busy.close());
  EXPECT_TRUE(busy.commit()) << "the temporary of a list still being written stays";
  EXPECT_EQ(removeStaleNumberedTemporaries(tmp.path + "missing/", "bench_", ".txt"), 0);
}

}  // namespace
