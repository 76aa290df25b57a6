/*
 * Joins file names onto the program folder and prints a lost save's line on stdout, repeating it
 * on stderr unless fstat shows both are the same file.
 */
#include "folder.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>

char g_base[1024];

std::string basePath(const char* name) { return std::string(g_base) + name; }

void reportLostSave(const char* format, ...) {
  char line[2400];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  fputs(line, stdout);
  fflush(stdout);
  struct stat out, err;
  bool same = fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev &&
              out.st_ino == err.st_ino;
  if (!same) fputs(line, stderr);
}
