// The program folder: every file the program names itself (settings, battery file, log,
// ROM copy, coverage lists, captures) lies in it or below it. Also the rule for the files
// the program reads; paths are printed through printable() (printable.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "printable.h"

// The program folder with its trailing separator, taken from SDL's base path at start; ""
// when SDL cannot report it, so that every file is then relative to the current directory.
extern char g_base[1024];

// The path of a file the program names itself: g_base + name.
std::string basePath(const char* name);

// ---- Reading a file ---------------------------------------------------------------------------

enum class FileRead {
  Ok,          // read: at most the bytes asked for
  Missing,     // no such file
  Unreadable,  // it exists but cannot be opened or read (errno tells why)
  NotRegular,  // a folder, a FIFO, a device or a socket: never opened for reading
};

// Reads at most `limit` bytes of the regular file at `path` into buf and sets *got. A file of
// another kind is refused before it is opened, and the open never waits (a FIFO that
// appears in its place is refused too), so no special file can hold the program up.
FileRead readRegularFile(const std::string& path, uint8_t* buf, size_t limit, size_t* got);
FileRead readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* out);
