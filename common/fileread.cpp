#include "fileread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int openRegularFile(const std::string& path, FileRead* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *why = errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = FileRead::NotRegular;
    return -1;
  }
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *why = FileRead::NotRegular;
    return -1;
  }
  return fd;
}

namespace {

// Reads from fd into buf until it holds `limit` bytes or the file ends.
FileRead readFrom(int fd, uint8_t* buf, size_t limit, size_t* got) {
  size_t n = 0;
  while (n < limit) {
    ssize_t r = read(fd, buf + n, limit - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      *got = n;
      return FileRead::Unreadable;
    }
    if (r == 0) break;
    n += (size_t)r;
  }
  *got = n;
  return FileRead::Ok;
}

// Closes fd and keeps errno as the read left it.
void closeKeepingErrno(int fd) {
  const int e = errno;
  close(fd);
  errno = e;
}

}  // namespace

FileRead readRegularFile(const std::string& path, uint8_t* buf, size_t limit, size_t* got) {
  *got = 0;
  FileRead why = FileRead::Ok;
  int fd = openRegularFile(path, &why);
  if (fd < 0) return why;
  size_t n = 0;
  const FileRead r = readFrom(fd, buf, limit, &n);
  closeKeepingErrno(fd);
  if (r == FileRead::Ok) *got = n;
  return r;
}

FileRead readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* out) {
  out->clear();
  FileRead why = FileRead::Ok;
  int fd = openRegularFile(path, &why);
  if (fd < 0) return why;
  // The buffer starts at the file's size and a byte more, where its end is seen, and grows only
  // while the file fills it (it may grow as it is read): a small file read under a large limit
  // takes its own size, not the limit's.
  struct stat st;
  size_t size = limit;
  if (fstat(fd, &st) == 0 && st.st_size >= 0 && (uint64_t)st.st_size < limit)
    size = (size_t)st.st_size + 1;
  size_t n = 0;
  FileRead r = FileRead::Ok;
  for (;;) {
    out->resize(size);
    size_t got = 0;
    r = readFrom(fd, out->data() + n, size - n, &got);
    n += got;
    if (r != FileRead::Ok || n < size || size == limit) break;
    size = size > limit / 2 ? limit : size * 2;
  }
  closeKeepingErrno(fd);
  out->resize(r == FileRead::Ok ? n : 0);
  return r;
}
