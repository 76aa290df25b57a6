// settings.ini: what the menus chose, read at start and rewritten whole on every change.
#include "main.h"

int g_cfgPort = 7845;
int g_cfgDelay = 3;
char g_lastHost[64];

void cfgLoad() {}
void cfgSave() {}
bool cfgPlainHost(const char*) { return false; }
