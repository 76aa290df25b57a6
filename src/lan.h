// Game discovery on the local network: the globals that start-up sets.
#pragma once

extern int lan_loopback_only;     // non-zero: the discovery listener binds loopback only
