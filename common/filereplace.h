// Replacing a file as one step, for every file the programs write over (the ROM copy, the
// settings, the battery file, the translator's output).
#pragma once

#include <cstddef>
#include <string>

// Replaces the file at `path` with `len` bytes: the bytes go to a new file in the same
// folder, are flushed to the disk, and the new file is renamed over the old one, so a crash
// or a full disk leaves either the old or the new file, never a part. False when any step
// failed (the old file is then untouched and no temporary file is left behind).
bool writeFileReplacing(const std::string& path, const void* data, size_t len);
