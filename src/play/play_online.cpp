// Play mode's online role: hosting or joining at start, the lockstep masks of each frame, the
// hash exchange after it, and the session's end.
#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "netplay.h"
#include "options.h"
#include "play_parts.h"
#include "printable.h"
#include "settings.h"
#include "ui.h"

// How long a pass waits for the partner's bytes when its frame must wait for them: the loop
// sleeps on the connection instead of asking again at once, and still handles the window's
// events about sixty times a second.
static constexpr int partnerWaitMs = 15;

// The title shows the online status that is new since it was last shown.
static void showStatus(PlayOnline* o) {
  const char* status = o->net->status;
  if (!o->window || std::strcmp(status, o->shown) == 0) return;
  std::snprintf(o->shown, sizeof o->shown, "%s", status);
  play_showStatus(o->window, status);
}

void play_startOnline(PlayOnline* o, PlayWindow* w, Vexa* vexa) {
  o->guest = false;
  o->failure[0] = 0;
  o->window = w;
  o->shown[0] = 0;
  if (!g_netHost && !g_netJoin) return;
  char* failure = o->failure;
  const size_t size = sizeof o->failure;
  if (!net_startup()) {
    std::snprintf(failure, size, "Windows networking failed to start.\nPlaying offline.");
  } else if (g_netHost) {
    // "--host" alone: the settings' port. A port that is none is said as the user typed it
    // (atoi would have wrapped 99999999999 into another number).
    int port = g_netHost[0] ? net_hostPort(g_netHost) : g_cfgPort;
    if (port == 0)
      std::snprintf(failure, size, "Could not host: \"%s\" is not a port.\nPlaying offline.",
                    net_shownPort(g_netHost).c_str());
    else if (!net_host_listen(o->net, port, g_netDelay))
      std::snprintf(failure, size,
                    "Could not host: port %d is already in use (is another copy hosting?).\n"
                    "Playing offline.",
                    port);
  } else {
    char title[160] = "";
    if (w) std::snprintf(title, sizeof title, "%s", SDL_GetWindowTitle(w->window));
    if (w) play_showStatus(w, "connecting ...");
    // A quit signal stops the join at once (ui_quitFlag is play's quit flag).
    if (!net_join(o->net, g_netJoin, vexa, 10000, ui_quitFlag)) {
      // Connecting is over: the title is the one of offline play again.
      if (w) SDL_SetWindowTitle(w->window, title);
      const char* colon = std::strrchr(g_netJoin, ':');
      if (ui_quitFlag && *ui_quitFlag) {
        // Play ends now: no reason to show, nor offline play to announce.
      } else if (net_addressPort(g_netJoin) == 0)
        std::snprintf(failure, size,
                      "Could not join the game at %s: \"%s\" is not a port.\nPlaying offline.",
                      printable(g_netJoin).c_str(), net_shownPort(colon + 1).c_str());
      else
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
  else showStatus(o);
}

bool play_onlinePlaying(const PlayOnline* o) { return o->net->state == NET_PLAYING; }

bool play_onlineMasks(PlayOnline* o, Vexa* vexa, uint16_t local, uint16_t* p1, uint16_t* p2) {
  Net* n = o->net;
  if (n->is_host && n->state == NET_HOST_WAITING) net_host_poll(n, vexa);
  if (n->state != NET_PLAYING) return true;
  bool ready = net_next_frame(n, local, p1, p2);
  if (!ready && n->state == NET_PLAYING) {
    // The partner's input is not in: wait a little for it, then look once more (this
    // attempt's mask has gone out already, so the second look sends nothing).
    net_wait_partner(n, partnerWaitMs);
    ready = net_next_frame(n, local, p1, p2);
  }
  // A wait that has become long, and its end, show in the title at once.
  showStatus(o);
  return ready;
}

bool play_onlineAfterFrame(PlayOnline* o, PlayWindow* w, Vexa* vexa, unsigned frame) {
  net_after_frame(o->net, vexa);
  if (!w || frame % 30 != 0 || o->net->state == NET_OFF) return false;
  play_showStatus(w, o->net->status);
  std::snprintf(o->shown, sizeof o->shown, "%s", o->net->status);
  return true;
}

void play_endOnline(PlayOnline* o, Vexa* vexa) {
  Net* n = o->net;
  if (n->state != NET_OFF)
    std::printf("online: %s, %u lockstep frames, %u desyncs, final RAM hash %08x\n", n->status,
                n->frame, n->desyncs, ramHash(vexa));
  net_close(n);
}
