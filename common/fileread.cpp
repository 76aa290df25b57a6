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

FileRead readRegularFile(const std::string& path, uint8_t* buf, size_t limit, size_t* got) {
  *got = 0;
  FileRead why = FileRead::Ok;
  int fd = openRegularFile(path, &why);
  if (fd < 0) return why;
  size_t n = 0;
  while (n < limit) {
    ssize_t r = read(fd, buf + n, limit - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int e = errno;
      close(fd);
      errno = e;
      return FileRead::Unreadable;
    }
    if (r == 0) break;
    n += (size_t)r;
  }
  close(fd);
  *got = n;
  return FileRead::Ok;
}

FileRead readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* out) {
  out->assign(limit, 0);
  size_t got = 0;
  FileRead r = readRegularFile(path, out->data(), limit, &got);
  out->resize(got);
  return r;
}
