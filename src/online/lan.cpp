// Game discovery: the setting that start-up sets (the discovery code itself comes later).
#include "lan.h"

int lan_loopback_only = 0;
