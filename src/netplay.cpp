// Online play and discovery globals (the online code itself comes later).
#include "lan.h"
#include "netplay.h"

uint32_t net_rom_crc = 0;
bool net_loopback_only = false;
int lan_loopback_only = 0;
