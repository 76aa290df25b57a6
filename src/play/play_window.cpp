// Play mode's window: renderer and texture, the picture of every frame, the title.
#include <cstdio>
#include <cstring>

#include "mpmenu.h"
#include "play.h"
#include "play_parts.h"
#include "rc_rt.h"
#include "ui.h"
#include "vexa_other.h"

bool play_openWindow(PlayWindow* w, bool interp, bool hidden) {
  *w = PlayWindow{};
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (hidden) flags |= SDL_WINDOW_HIDDEN;
  w->window = SDL_CreateWindow(interp ? "BWK2 (interpreter)" : "Bramblewick 2 - native",
                               SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 896, flags);
  if (w->window) {
    w->renderer =
        SDL_CreateRenderer(w->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!w->renderer) w->renderer = SDL_CreateRenderer(w->window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (w->renderer) {
    SDL_RenderSetLogicalSize(w->renderer, 512, 448);
    w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGBX8888,
                                   SDL_TEXTUREACCESS_STREAMING, vexa_frameWidth, vexa_frameHeight);
  }
  if (!w->texture) {
    printf("SDL init failed: %s\n", SDL_GetError());
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->window) SDL_DestroyWindow(w->window);
    *w = PlayWindow{};
    return false;
  }
  return true;
}

// The window's content drawn anew, for the dialogs and boxes over it.
static void paintPlayWindow(void* w) { play_present(static_cast<PlayWindow*>(w)); }

bool play_attachMenu(PlayWindow* w, bool online) {
  w->ui = mp_attach(w->window, online ? 1 : 0);
  if (!w->ui) return false;
  ui_setPaint(w->ui, paintPlayWindow, w);
  // The picture is placed below the bar from now on (play_present), so the renderer works in
  // window pixels rather than in the picture's logical size.
  SDL_RenderSetLogicalSize(w->renderer, 0, 0);
  SDL_SetWindowSize(w->window, 1024, 896 + ui_menuBarHeight(w->ui));
  SDL_SetWindowPosition(w->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  return true;
}

void play_toggleFullscreen(PlayWindow* w) {
  w->fullscreen = !w->fullscreen;
  if (w->fullscreen) {
    SDL_SetWindowFullscreen(w->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    mp_show_menu(w->ui, 0);
  } else {
    mp_show_menu(w->ui, 1);
    SDL_SetWindowFullscreen(w->window, 0);
  }
}

void play_takePicture(PlayWindow* w, Vexa* vexa) {
  static uint8_t frameCopy[vexa_frameSize];  // for a texture whose pitch is not 2048 bytes
  void* pixels;
  int pitch;
  if (SDL_LockTexture(w->texture, nullptr, &pixels, &pitch) != 0) return;
  uint8_t* dst = static_cast<uint8_t*>(pixels);
  if (pitch == vexa_framePitch) {
    vexa_setPixels(vexa, dst);
  } else {
    vexa_setPixels(vexa, frameCopy);
    int row = pitch < vexa_framePitch ? pitch : vexa_framePitch;
    for (int y = 0; y < vexa_frameHeight; y++)
      memcpy(dst + (size_t)y * pitch, frameCopy + (size_t)y * vexa_framePitch, row);
  }
  if (pitch >= vexa_framePitch)
    memcpy(&g_playStats.centrePixel, dst + (size_t)240 * pitch + 256 * 4, 4);
  g_playStats.picture = true;
  SDL_UnlockTexture(w->texture);
}

void play_showShare(PlayWindow* w) {
  uint64_t total = rc_icount + g_missRom + g_missRam;
  char title[96];
  snprintf(title, sizeof title, "Bramblewick 2 - native (%.2f%% recompiled)",
           total ? rc_icount * 100.0 / total : 0.0);
  SDL_SetWindowTitle(w->window, title);
}

void play_showStatus(PlayWindow* w, const char* status) {
  char title[160];
  snprintf(title, sizeof title, "Bramblewick 2 - native - %s", status);
  SDL_SetWindowTitle(w->window, title);
}

// The largest 512 x 448 rectangle of the picture's proportions, centred in the renderer's
// output below the menu bar.
static SDL_Rect pictureArea(PlayWindow* w) {
  int ww = 0, wh = 0, ow = 0, oh = 0;
  SDL_GetWindowSize(w->window, &ww, &wh);
  SDL_GetRendererOutputSize(w->renderer, &ow, &oh);
  int top = wh > 0 ? ui_menuBarHeight(w->ui) * oh / wh : 0;
  int ah = oh - top;
  if (ow <= 0 || ah <= 0) return SDL_Rect{0, top, 0, 0};
  // Width and height of the picture at the larger scale that fits (448 / 512 = 7 / 8).
  int pw = ow, ph = ow * 7 / 8;
  if (ph > ah) {
    ph = ah;
    pw = ah * 8 / 7;
  }
  return SDL_Rect{(ow - pw) / 2, top + (ah - ph) / 2, pw, ph};
}

void play_present(PlayWindow* w) {
  static const SDL_Rect source{0, 16, 512, 448};
  SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
  SDL_RenderClear(w->renderer);
  if (w->ui) {
    SDL_Rect area = pictureArea(w);
    SDL_RenderCopy(w->renderer, w->texture, &source, &area);
    ui_drawWindow(w->ui);
  } else {
    SDL_RenderCopy(w->renderer, w->texture, &source, nullptr);
  }
  SDL_RenderPresent(w->renderer);
}

void play_closeWindow(PlayWindow* w) {
  ui_windowRelease(w->ui);
  SDL_DestroyTexture(w->texture);
  SDL_DestroyRenderer(w->renderer);
  SDL_DestroyWindow(w->window);
  *w = PlayWindow{};
}
