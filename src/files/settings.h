// settings.ini: what the menus chose (online port and delay, the last host joined, the
// players' controllers), read at start and rewritten whole on every change.
#pragma once

#include <cstddef>

extern int g_cfgPort;        // net_port, 1-65535, default net_defaultPort
extern int g_cfgDelay;       // net_delay, 1-30, default 3
extern char g_lastHost[64];  // last_host, "" when none

// Largest settings.ini that is read (the file as written is about 330 bytes).
constexpr size_t cfgMaxBytes = 65536;

// Reads the program folder's settings.ini into the globals above and the players' device
// choices; a missing file leaves the defaults. Only a regular file of at most cfgMaxBytes
// is read (anything else is refused in one line); temporaries of a killed save are removed.
void cfgLoad();
// Applies the lines of a settings text of `len` bytes, in order; a UTF-8 byte-order mark at
// its start is read past.
void cfgParse(const char* text, size_t len);
// The settings text as cfgSave writes it, into out (snprintf's result).
int cfgFormat(char* out, size_t size);
// Rewrites settings.ini from the globals and the device choices. A file that cannot be
// written is left as it is, and the save that is lost says so in one line, "can't write
// <path>: <reason>", on standard output and standard error (reportLostSave).
void cfgSave();
// True when `text` may be stored as last_host: 1 to 63 characters, none of them a space, a
// ';' or a control character, so that writing it back cannot change the file's other lines.
bool cfgStorableHost(const char* text);
