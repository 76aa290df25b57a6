// Online play (lockstep co-op over TCP). Its code comes with the online play; until then the
// module holds the settings that start-up gives it before any online call.
#pragma once

#include <cstdint>

extern uint32_t net_rom_crc;      // CRC-32 of the supported ROM image, sent in HELLO
extern bool net_loopback_only;    // the host's listening socket binds the loopback address only

// What the online modes, the "--mp" dialogs and "--host" / "--join" print until online play
// is built.
constexpr const char* net_notAvailable = "online play is not available in this build yet";
