// Play mode's window: renderer and texture, the picture of every frame, the title.
#include <cstdio>
#include <cstring>

#include "play.h"
#include "play_parts.h"
#include "rc_rt.h"
#include "vexa_other.h"

static constexpr int frameBytes = 512 * 480 * 4;
static constexpr int texturePitch = 512 * 4;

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
                                   SDL_TEXTUREACCESS_STREAMING, 512, 480);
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

void play_toggleFullscreen(PlayWindow* w) {
  w->fullscreen = !w->fullscreen;
  SDL_SetWindowFullscreen(w->window, w->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void play_takePicture(PlayWindow* w, Vexa* vexa) {
  static uint8_t frameCopy[frameBytes];  // for a texture whose pitch is not 2048 bytes
  void* pixels;
  int pitch;
  if (SDL_LockTexture(w->texture, nullptr, &pixels, &pitch) != 0) return;
  uint8_t* dst = static_cast<uint8_t*>(pixels);
  if (pitch == texturePitch) {
    vexa_setPixels(vexa, dst);
  } else {
    vexa_setPixels(vexa, frameCopy);
    int row = pitch < texturePitch ? pitch : texturePitch;
    for (int y = 0; y < 480; y++)
      memcpy(dst + (size_t)y * pitch, frameCopy + (size_t)y * texturePitch, row);
  }
  if (pitch >= texturePitch)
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

void play_present(PlayWindow* w) {
  static const SDL_Rect source{0, 16, 512, 448};
  SDL_RenderClear(w->renderer);
  SDL_RenderCopy(w->renderer, w->texture, &source, nullptr);
  SDL_RenderPresent(w->renderer);
}

void play_closeWindow(PlayWindow* w) {
  SDL_DestroyTexture(w->texture);
  SDL_DestroyRenderer(w->renderer);
  SDL_DestroyWindow(w->window);
  *w = PlayWindow{};
}
