// Reading a file that comes from outside (a ROM image, the settings, the battery file, the
// translator's inventory): only a regular file is read, and opening it never waits, so that a
// folder, a FIFO or a device put in its place is refused at once instead of holding the
// program or the build up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FileRead {
  Ok,          // read: at most the bytes asked for
  Missing,     // no such file
  Unreadable,  // it exists but cannot be opened or read (errno tells why)
  NotRegular,  // a folder, a FIFO, a device or a socket: never opened for reading
};

// Opens the regular file at `path` for reading and returns its descriptor, which the caller
// closes; -1 with *why set otherwise. A file of another kind is refused before it is opened,
// and the open never waits (a FIFO that appears in its place is refused too).
int openRegularFile(const std::string& path, FileRead* why);

// Reads at most `limit` bytes of the regular file at `path` into buf and sets *got.
FileRead readRegularFile(const std::string& path, uint8_t* buf, size_t limit, size_t* got);
// The same into *out, which takes the size of what was read (its buffer follows the file's
// size, so that a small file read under a large limit costs no more than its size).
FileRead readRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* out);
