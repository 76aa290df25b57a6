// Online play: the globals that start-up sets before any online code runs.
#pragma once

#include <cstdint>

extern uint32_t net_rom_crc;      // CRC-32 of the supported ROM image, sent in HELLO
extern bool net_loopback_only;    // the host's listening socket binds the loopback address only
