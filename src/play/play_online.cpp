// Play mode's online role: hosting or joining at start, the lockstep masks of each frame, the
// hash exchange after it, and the session's end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "netplay.h"
#include "options.h"
#include "play_parts.h"
#include "printable.h"
#include "settings.h"

void play_startOnline(PlayOnline* o, PlayWindow* w, Vexa* vexa) {
  o->guest = false;
  o->failure[0] = 0;
  if (!g_netHost && !g_netJoin) return;
  char* failure = o->failure;
  const size_t size = sizeof o->failure;
  if (!net_startup()) {
    std::snprintf(failure, size, "Windows networking failed to start.\nPlaying offline.");
  } else if (g_netHost) {
    int port = g_netHost[0] ? std::atoi(g_netHost) : g_cfgPort;
    if (!net_host_listen(o->net, port, g_netDelay)) {
      if (port < 1 || port > 65535)
        std::snprintf(failure, size, "Could not host: %d is not a port.\nPlaying offline.", port);
      else
        std::snprintf(failure, size,
                      "Could not host: port %d is already in use (is another copy hosting?).\n"
                      "Playing offline.",
                      port);
    }
  } else {
    play_showStatus(w, "connecting ...");
    if (!net_join(o->net, g_netJoin, vexa, 10000)) {
      std::snprintf(failure, size,
                    "Could not join the game at %s.\nNo answer from the host, or it runs a "
                    "different ROM.\nPlaying offline.",
                    printable(g_netJoin).c_str());
    } else if (g_hiddenTest == 0) {
      // The host joined last, without its port, when settings.ini can hold it (a longer one
      // is not stored cut short).
      const char* colon = std::strrchr(g_netJoin, ':');
      size_t len = colon ? (size_t)(colon - g_netJoin) : std::strlen(g_netJoin);
      char host[sizeof g_lastHost];
      if (len < sizeof host) {
        std::memcpy(host, g_netJoin, len);
        host[len] = 0;
        if (cfgStorableHost(host)) {
          std::memcpy(g_lastHost, host, len + 1);
          cfgSave();
        }
      }
    }
    o->guest = o->net->state == NET_PLAYING;
  }
  if (failure[0]) std::printf("online: %s\n", failure);
}

bool play_onlinePlaying(const PlayOnline* o) { return o->net->state == NET_PLAYING; }

bool play_onlineMasks(PlayOnline* o, Vexa* vexa, uint16_t local, uint16_t* p1, uint16_t* p2) {
  Net* n = o->net;
  if (n->is_host && n->state == NET_HOST_WAITING) net_host_poll(n, vexa);
  if (n->state != NET_PLAYING) return true;
  return net_next_frame(n, local, p1, p2);
}

bool play_onlineAfterFrame(PlayOnline* o, PlayWindow* w, Vexa* vexa, unsigned frame) {
  net_after_frame(o->net, vexa);
  if (!w || frame % 30 != 0 || o->net->state == NET_OFF) return false;
  play_showStatus(w, o->net->status);
  return true;
}

void play_endOnline(PlayOnline* o, Vexa* vexa) {
  Net* n = o->net;
  if (n->state != NET_OFF)
    std::printf("online: %s, %u lockstep frames, %u desyncs, final RAM hash %08x\n", n->status,
                n->frame, n->desyncs, ramHash(vexa));
  net_close(n);
}
