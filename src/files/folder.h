// The program folder: every file the program names itself (settings, battery file, log,
// ROM copy, coverage lists, captures) lies in it or below it; paths are printed through
// printable() (printable.h). The files it reads are read by readRegularFile (fileread.h).
#pragma once

#include <string>

#include "printable.h"

// The program folder with its trailing separator, taken from SDL's base path at start; ""
// when SDL cannot report it, so that every file is then relative to the current directory.
extern char g_base[1024];

// The path of a file the program names itself: g_base + name.
std::string basePath(const char* name);

// Says that a save failed (settings, battery file), in one line that the caller formats: to
// standard output (the log in the play modes) and also to standard error, unless both are the
// same file, so that whoever started the program sees it even when the output goes nowhere.
[[gnu::format(printf, 1, 2)]] void reportLostSave(const char* format, ...);
