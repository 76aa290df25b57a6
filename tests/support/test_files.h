// Files for tests: one reader (whole file as bytes, as text, as lines), what a file is on
// disk (which file, whose, its mode), one temporary folder that removes itself, a folder
// that runs out of space, and a variable of the environment set for one scope.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

// The whole file, or an empty vector when it cannot be read.
static inline std::vector<uint8_t> tc_readFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

// The whole file as text, or "<missing>" when it cannot be opened.
static inline std::string tc_readText(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  fclose(f);
  std::vector<uint8_t> bytes = tc_readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The file's lines without their line ends; none when it cannot be read.
static inline std::vector<std::string> tc_readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = tc_readText(path);
  if (text == "<missing>") return lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// What a file is on disk: which file (device and inode), its owner, group and permission
// bits; all zero when there is none. Equal before and after an attempt to replace it when the
// file was left as it was.
struct TcFileFacts {
  dev_t dev = 0;
  ino_t ino = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  bool operator==(const TcFileFacts& o) const {
    return dev == o.dev && ino == o.ino && uid == o.uid && gid == o.gid && mode == o.mode;
  }
};
static inline TcFileFacts tc_facts(const std::string& path) {
  TcFileFacts f;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return f;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.uid = st.st_uid;
  f.gid = st.st_gid;
  f.mode = st.st_mode & 07777;
  return f;
}
// Printed by a failed comparison.
static inline std::ostream& operator<<(std::ostream& os, const TcFileFacts& f) {
  char mode[8];
  snprintf(mode, sizeof mode, "%04o", (unsigned)f.mode);
  return os << "{inode " << f.ino << ", " << f.uid << ":" << f.gid << ", mode " << mode << "}";
}

// Why a test that gives files to other users does not run: only root may.
static constexpr const char* kTcNeedsRoot = "only root can give a file to another user";
// Why it does not run as root of a user namespace that maps no other user (a rootless
// container, `unshare -r`), where chown to an id the namespace does not map fails with EINVAL:
// no file there can belong to another user. Root that lost the right to give files away fails
// with EPERM instead, and the test fails.
static constexpr const char* kTcNoOtherUsers =
    "this user namespace maps no other user, so no file can belong to one (chown: EINVAL)";

// chown for a test that gives a file away: 0, or the errno of the failure.
static inline int tc_chown(const std::string& path, uid_t uid, gid_t gid) {
  return chown(path.c_str(), uid, gid) == 0 ? 0 : errno;
}

// A variable of the environment set (or removed, value null) for one scope, and as it was
// afterwards.
struct TcEnvScope {
  std::string name, old;
  bool had;
  TcEnvScope(const char* n, const char* value) : name(n) {
    const char* v = getenv(n);
    had = v != nullptr;
    old = v ? v : "";
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~TcEnvScope() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// A fresh folder under /tmp, removed with everything in it by the destructor.
struct TempDir {
  std::string path;  // with a trailing '/'; empty when the folder could not be made

  explicit TempDir(const char* tag = "test") {
    std::string tmpl = std::string("/tmp/bwk2_") + tag + "_XXXXXX";
    char* d = mkdtemp(tmpl.data());
    path = d ? std::string(d) + "/" : std::string();
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder without the trailing '/'.
  std::string folder() const { return path.empty() ? path : path.substr(0, path.size() - 1); }
  void mkdir(const char* sub) const { std::filesystem::create_directories(path + sub); }
};

// A file chooser named zenity in `folder` (a path ending in '/'), which then is the whole
// PATH before /bin and /usr/bin: it writes its arguments, one a line, into "<folder>args"
// (the variable CHOOSER_ARGS names it), prints `picked` and ends with `code`. False when the
// script could not be written.
static inline bool tc_fakeChooser(const std::string& folder, const std::string& picked, int code) {
  const std::string script = folder + "zenity";
  FILE* f = fopen(script.c_str(), "w");
  if (!f) return false;
  fprintf(f,
          "#!/bin/sh\nprintf '%%s\\n' \"$@\" > \"$CHOOSER_ARGS\"\nprintf '%%s\\n' '%s'\n"
          "exit %d\n",
          picked.c_str(), code);
  if (fclose(f) != 0 || chmod(script.c_str(), 0755) != 0) return false;
  setenv("PATH", (folder + ":/bin:/usr/bin").c_str(), 1);
  setenv("CHOOSER_ARGS", (folder + "args").c_str(), 1);
  return true;
}

// Makes writes into `dir` fail once about `bytes` have been written, in the calling process
// only (call it in a forked child). Where the system allows it, `dir` becomes a small file
// system of its own, empty and `bytes` large (a mount namespace of the child's own), so that
// writes fail with ENOSPC as on a full disk; returns true then. Otherwise no file may grow
// beyond `bytes` (RLIMIT_FSIZE: writes fail with EFBIG) and `dir` keeps its content; returns
// false then.
static inline bool tc_fillUpAfter(const std::string& dir, size_t bytes) {
  auto writeText = [](const char* path, const std::string& text) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    bool ok = fputs(text.c_str(), f) >= 0;
    return fclose(f) == 0 && ok;
  };
  uid_t uid = geteuid();
  gid_t gid = getegid();
  bool mounted = false;
  if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    bool mapped = uid == 0 || (writeText("/proc/self/setgroups", "deny") &&
                               writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                               writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"));
    std::string size = "size=" + std::to_string(bytes);
    mounted = mapped && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              mount("bwk2_test", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  if (mounted) return true;
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small;
  getrlimit(RLIMIT_FSIZE, &small);
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
  return false;
}
