// Online play: the settings that start-up sets (the online code itself comes later).
#include "netplay.h"

uint32_t net_rom_crc = 0;
bool net_loopback_only = false;
