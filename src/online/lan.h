// Game discovery on the local network and VPN (UDP announcements). Its code comes with the
// online play; until then the module holds the setting that start-up gives it.
#pragma once

extern int lan_loopback_only;     // non-zero: the discovery listener binds loopback only
