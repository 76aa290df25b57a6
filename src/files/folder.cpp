#include "folder.h"

char g_base[1024];

std::string basePath(const char* name) { return std::string(g_base) + name; }
