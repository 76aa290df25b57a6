#include "filereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kTmpTag = ".tmp-";
constexpr int kTmpRandom = 6;  // the XXXXXX of mkostemp

// Whether the open descriptor and the name lead to the same file.
bool sameFile(int fd, const std::string& name) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && lstat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The mode of a plain new file: 0666 less the process's umask.
mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// What the new file is to be like: the file it replaces (its mode, owner and group), else a
// plain new file.
struct Target {
  mode_t mode;
  bool replaces = false;  // a regular file is there: the ids below are its owner and group
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t rights = 0;  // the old file's rwx bits of the class this process belonged to (0-7)
};

// Whether `gid` is this process's group or one of its supplementary groups.
bool inGroup(gid_t gid) {
  if (gid == getegid()) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups((size_t)n);
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; i++)
    if (groups[(size_t)i] == gid) return true;
  return false;
}

// The new file for `path`. False (errno set) when the file at `path` is a folder or one that
// is not to be written over: one this process could not open for writing, and one whose mode
// lets nobody write it. The latter is left alone also by a process whose rights override the
// file's permissions (root), which would otherwise replace a file the user made read-only.
bool targetOf(const std::string& path, Target* target) {
  target->mode = newFileMode();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return true;  // a new file (or a dangling link)
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if ((st.st_mode & 0222) == 0) {
    errno = EACCES;
    return false;
  }
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES) return false;
  if (S_ISREG(st.st_mode)) {
    target->mode = st.st_mode & 0777;
    target->replaces = true;
    target->uid = st.st_uid;
    target->gid = st.st_gid;
    // The class whose bits gave this process its rights, as the system chooses it: the
    // owner's, else the group's for a member, else everyone else's.
    const int shift = st.st_uid == geteuid() ? 6 : inGroup(st.st_gid) ? 3 : 0;
    target->rights = (st.st_mode >> shift) & 07;
  }
  return true;
}

// Gives the new file `fd` the owner and group of the file it replaces, as far as this process
// may: both (root), else the group alone (a user who is a member of it), else neither. Returns
// the mode to give it, in which no class of users gains a right that none of its members had:
// when the owner stays another one than the old file's, the owner bits are the rights this
// process's user had through its class (the group's or everyone else's), so that it keeps the
// right it wrote through and may save again; when the group stays another one than the old
// file's, the group's bits are held to what everyone else had.
mode_t takeOwnership(int fd, const Target& target) {
  if (!target.replaces) return target.mode;
  struct stat now;
  if (fstat(fd, &now) != 0) return (target.mode & 07) | target.rights << 6;
  if (now.st_uid != target.uid || now.st_gid != target.gid) {
    if (fchown(fd, target.uid, target.gid) == 0) return target.mode;
    if (now.st_gid != target.gid && fchown(fd, (uid_t)-1, target.gid) == 0) now.st_gid = target.gid;
  }
  mode_t mode = target.mode;
  if (now.st_uid != target.uid) mode = (mode & ~0700) | target.rights << 6;
  if (now.st_gid != target.gid) mode &= ~(070 & ~((mode & 07) << 3));
  return mode;
}

// Creates and locks a temporary "<path>.tmp-XXXXXX". The lock tells the clean-up of another
// copy of the program that the file is in use; should the clean-up have taken the name
// between creation and lock, the name no longer leads to this file and another is made.
bool makeTemporary(const std::string& path, const Target& target, std::string* tmp, int* fd) {
  for (int attempt = 0; attempt < 8; attempt++) {
    std::string name = path + kTmpTag + std::string(kTmpRandom, 'X');
    int f = mkostemp(name.data(), O_CLOEXEC);
    if (f < 0) return false;
    if (flock(f, LOCK_EX) == 0 && !sameFile(f, name)) {
      close(f);
      continue;
    }
    // mkostemp makes the file private; it gets its owner and group first and then the mode
    // chosen above, so that it is never open to a group it was not meant for.
    if (fchmod(f, takeOwnership(f, target)) != 0) {
      int e = errno;
      unlink(name.c_str());
      close(f);
      errno = e;
      return false;
    }
    *tmp = std::move(name);
    *fd = f;
    return true;
  }
  errno = EAGAIN;
  return false;
}

// rename() that leaves an existing file of the new name alone (EEXIST). Where the file
// system cannot rename that way, a hard link and the removal of the old name do the same.
int renameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(from, to) != 0) return -1;
  unlink(from);
  return 0;
}

}  // namespace

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::string& path, bool replace) {
  discard();
  failed_ = false;
  error_ = 0;
  replace_ = replace;
  Target target{newFileMode()};
  if (replace && !targetOf(path, &target)) return false;
  int fd;
  if (!makeTemporary(path, target, &tmp_, &fd)) return false;
  path_ = path;
  lockFd_ = fd;
  // The stream writes through a descriptor of its own, so that the lock stays with lockFd_
  // after the stream is closed, until the file is renamed or removed.
  int streamFd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  file_ = streamFd >= 0 ? fdopen(streamFd, "wb") : nullptr;
  if (!file_) {
    int e = errno;
    if (streamFd >= 0) ::close(streamFd);
    discard();
    errno = e;
    return false;
  }
  buffer_.resize(1 << 16);
  setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  return true;
}

bool ReplacingFile::close() {
  if (!file_) {
    errno = failed_ ? error_ : EBADF;
    return false;
  }
  auto fail = [this](int e) {
    if (!failed_) {
      failed_ = true;
      error_ = e;
    }
  };
  if (fflush(file_) != 0) fail(errno);
  if (ferror(file_)) fail(EIO);
  if (fsync(fileno(file_)) != 0) fail(errno);
  if (fclose(file_) != 0) fail(errno);
  file_ = nullptr;
  if (failed_) errno = error_;
  return !failed_;
}

bool ReplacingFile::commit() { return commitAs(path_); }

bool ReplacingFile::commitAs(const std::string& name) {
  if (tmp_.empty() || file_ || failed_) {
    int e = failed_ ? error_ : EINVAL;
    discard();
    errno = e;
    return false;
  }
  int r = replace_ ? rename(tmp_.c_str(), name.c_str())
                   : renameNoReplace(tmp_.c_str(), name.c_str());
  if (r != 0) {
    int e = errno;
    if (replace_ || e != EEXIST) discard();
    errno = e;
    return false;
  }
  tmp_.clear();
  ::close(lockFd_);
  lockFd_ = -1;
  return true;
}

void ReplacingFile::discard() {
  int e = errno;
  if (file_) fclose(file_);
  file_ = nullptr;
  if (!tmp_.empty() && lockFd_ >= 0 && sameFile(lockFd_, tmp_)) unlink(tmp_.c_str());
  tmp_.clear();
  if (lockFd_ >= 0) ::close(lockFd_);
  lockFd_ = -1;
  buffer_.clear();
  buffer_.shrink_to_fit();
  errno = e;
}

bool writeFileReplacing(const std::string& path, const void* data, size_t len) {
  ReplacingFile f;
  if (!f.open(path)) return false;
  if (len > 0 && fwrite(data, 1, len, f.file()) != len) {
    int e = errno;
    f.discard();
    errno = e;
    return false;
  }
  return f.close() && f.commit();
}

int createFileReplacing(const std::string& path) {
  Target target{0};
  if (!targetOf(path, &target)) return -1;
  std::string tmp;
  int fd;
  if (!makeTemporary(path, target, &tmp, &fd)) return -1;
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    close(fd);
    errno = e;
    return -1;
  }
  flock(fd, LOCK_UN);
  return fd;
}

namespace {

// Whether `name` is "<target>.tmp-XXXXXX" (X a letter or digit, as mkostemp makes them) for a
// target name that `isTarget` accepts.
template <typename Accept>
bool isTemporaryOf(const char* name, Accept isTarget) {
  const size_t len = strlen(name);
  const size_t tag = strlen(kTmpTag);
  if (len <= tag + kTmpRandom) return false;
  const size_t target = len - tag - kTmpRandom;
  if (strncmp(name + target, kTmpTag, tag) != 0) return false;
  for (size_t i = target + tag; i < len; i++) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return isTarget(std::string(name, target));
}

// Removes the temporaries in `folder` ("" or a path ending in '/') whose target names
// `isTarget` accepts: only regular files (never what a link leads to) that no process holds
// locked.
template <typename Accept>
int removeTemporariesIn(const std::string& folder, Accept isTarget) {
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return 0;
  int removed = 0;
  while (struct dirent* e = readdir(d)) {
    if (!isTemporaryOf(e->d_name, isTarget)) continue;
    std::string full = folder + e->d_name;
    int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        sameFile(fd, full) && unlink(full.c_str()) == 0)
      removed++;
    close(fd);
  }
  closedir(d);
  return removed;
}

}  // namespace

int removeStaleTemporaries(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return removeTemporariesIn(folder, [&](const std::string& target) { return target == name; });
}

int removeStaleNumberedTemporaries(const std::string& folder, const std::string& prefix,
                                   const std::string& suffix) {
  return removeTemporariesIn(folder, [&](const std::string& target) {
    if (target.size() <= prefix.size() + suffix.size() ||
        target.compare(0, prefix.size(), prefix) != 0 ||
        target.compare(target.size() - suffix.size(), suffix.size(), suffix) != 0)
      return false;
    // The number, and the "-<n>" that a second file of the same number gets.
    const std::string number =
        target.substr(prefix.size(), target.size() - prefix.size() - suffix.size());
    auto digits = [](const std::string& s) {
      return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    const size_t dash = number.find('-');
    if (dash == std::string::npos) return digits(number);
    return digits(number.substr(0, dash)) && digits(number.substr(dash + 1));
  });
}
