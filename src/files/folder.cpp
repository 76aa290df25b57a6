#include "folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

char g_base[1024];

std::string basePath(const char* name) { return std::string(g_base) + name; }

FileRead readRegularFile(const std::string& path, uint8_t* buf, size_t limit, size_t* got) {
  *got = 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
  if (!S_ISREG(st.st_mode)) return FileRead::NotRegular;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileRead::NotRegular;
  }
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
