// settings.ini: what the menus chose (online port and delay, the last host joined, the
// players' controllers), read at start and rewritten whole on every change.
#pragma once

extern int g_cfgPort;            // net_port, 1-65535, default 7845
extern int g_cfgDelay;           // net_delay, 1-30, default 3
extern char g_lastHost[64];      // last_host, "" when none

// Reads the program folder's settings.ini into the globals above and the players' device
// choices; a missing file leaves the defaults.
void cfgLoad();
// Rewrites settings.ini from the globals and the device choices.
void cfgSave();
// True when `text` may be stored as last_host: 1 to 63 characters, none of them a space, a
// ';' or a control character, so that writing it back cannot change the file's other lines.
bool cfgStorableHost(const char* text);
