// The program folder: every file the program names itself (settings, battery file, log,
// ROM copy, coverage lists, captures) lies in it or below it.
#pragma once

#include <string>

// The program folder with its trailing separator, taken from SDL's base path at start; ""
// when SDL cannot report it, so that every file is then relative to the current directory.
extern char g_base[1024];

// The path of a file the program names itself: g_base + name.
std::string basePath(const char* name);
