// Play mode: window, renderer and texture, the audio queue, the frame loop with its two
// pacing paths, and the battery file.
#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio.h"
#include "controls.h"
#include "devmodes.h"
#include "main.h"
#include "rc_rt.h"
#include "vexa.h"
#include "vexa_other.h"

// Runs one play session from SDL start-up to shutdown and leaves its figures in g_playStats.
// modePlay loads the battery file into a new console, then loops: events first, then up to four
// emulated frames, then one present. Each emulated frame takes buttons in, runs under the chosen
// hook, and puts sound and picture out. Either the length of the audio queue or an accumulator of
// elapsed time decides whether a frame is due. batteryLoad has to come before batterySave, because
// it sets the flag that tells the save to move an unusable file out of the way.
PlayStats g_playStats;

static constexpr double framePeriod = 0.016639267339780495;      // 1 / 60.0988 s
// A frame may start up to 2 ms early. The full period is still subtracted, so the accumulator goes
// slightly negative and the next frame waits longer: at 0.0150 s a frame runs and leaves about
// -0.0016 s, and the average rate stays at 60.0988.
static constexpr double framePeriodSlack = 0.014639267339780495; // less 2 ms
static constexpr int sampleBufferFrames = 4096;
static constexpr int frameBytes = 512 * 480 * 4;
static constexpr int texturePitch = 512 * 4;

// ---- Battery file -----------------------------------------------------------------------------

// Set when the battery file found at the start could not be used (wrong size, unreadable): it
// is then kept aside under a new name before a new one is written over it.
static bool s_batteryKeepAside;

// Uses lstat, so a symbolic link counts as existing even when its target is gone. batterySave
// therefore doesn't rename onto such a link.
static bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void batteryLoad(Vexa* vexa) {
  s_batteryKeepAside = false;
  std::string path = basePath("bwk2.srm");
  // With a null buffer the call only reports the size; zero or less is treated as no battery RAM.
  int size = vexa_saveBattery(vexa, nullptr);
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    // A missing file is the normal first start and stays silent. Only a file that is there but
    // cannot be opened is reported and marked to be kept.
    if (errno != ENOENT && size > 0 && fileExists(path)) {
      printf("can't read battery file %s: %s\n", path.c_str(), strerror(errno));
      s_batteryKeepAside = true;
    }
    return;
  }
  // One byte more than the cartridge holds tells a longer file apart.
  std::vector<uint8_t> data((size_t)(size > 0 ? size : 0) + 1);
  size_t n = fread(data.data(), 1, data.size(), f);
  bool readError = ferror(f) != 0;
  fclose(f);
  if (size <= 0) return;  // no battery RAM: the file is never written either
  // Size and content must both be accepted. With 8192 bytes of battery RAM the buffer holds 8193:
  // a file of 9000 bytes gives n = 8193 and is rejected as "more than 8192", while one of 100
  // bytes is rejected with its real length.
  if (!readError && n == (size_t)size && vexa_loadBattery(vexa, data.data(), size)) return;
  if (readError)
    printf("can't read battery file %s\n", path.c_str());
  else
    printf("battery file %s does not fit this cartridge (%s%zu bytes, not %d)\n", path.c_str(),
           n > (size_t)size ? "more than " : "", n > (size_t)size ? (size_t)size : n, size);
  s_batteryKeepAside = true;
}

// Returns true when the data was written or there is nothing to save, false when the old file
// could not be moved aside or the new one not written.
bool batterySave(Vexa* vexa) {
  int size = vexa_saveBattery(vexa, nullptr);
  if (size <= 0) return true;
  std::vector<uint8_t> data((size_t)size);
  vexa_saveBattery(vexa, data.data());
  std::string path = basePath("bwk2.srm");
  if (s_batteryKeepAside && fileExists(path)) {
    std::string aside;
    // Tries .bad, then .bad2 up to .bad999, and takes the first name that is free and to which the
    // rename succeeds. Earlier kept files are not overwritten.
    for (int k = 1; k < 1000 && aside.empty(); k++) {
      std::string name = path + ".bad" + (k > 1 ? std::to_string(k) : std::string());
      if (!fileExists(name) && rename(path.c_str(), name.c_str()) == 0) aside = name;
    }
    if (aside.empty()) {
      printf("can't keep the unusable battery file %s aside: not writing a new one\n",
             path.c_str());
      // The flag stays set here, so another save would try again to move the file before writing.
      return false;
    }
    printf("battery file %s could not be used: kept it as %s\n", path.c_str(), aside.c_str());
  }
  // Cleared once the old file is out of the way, so that a later save does not set aside the good
  // file written below.
  s_batteryKeepAside = false;
  if (!writeFileReplacing(path, data.data(), data.size())) {
    printf("can't write %s\n", path.c_str());
    return false;
  }
  return true;
}

// ---- Quitting ---------------------------------------------------------------------------------

// SIGTERM and SIGINT end play through the same path as closing the window.
static volatile sig_atomic_t s_quitSignal;
// Only stores a flag, which is all a signal handler can do without risk of interrupting the
// program halfway through other work. The loop reads it once per pass, after the events.
static void onQuitSignal(int) { s_quitSignal = 1; }

// ---- Play mode --------------------------------------------------------------------------------

int modePlay(bool interp, bool bot) {
  g_playStats = PlayStats{};
  bool hidden = g_hiddenTest != 0;
  if (hidden && g_virtualPads > 0) onlyVirtualPads();

  // Quitting by signal goes through the loop's own end, so SDL must not turn it into
  // anything else.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    printf("SDL init failed: %s\n", SDL_GetError());
    return 1;
  }
  // Without a working sound driver the game still plays, time-paced and silent.
  bool audioSystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;

  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (hidden) flags |= SDL_WINDOW_HIDDEN;
  SDL_Window* window = SDL_CreateWindow(interp ? "BWK2 (interpreter)" : "Bramblewick 2 - native",
                                        SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 896,
                                        flags);
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  if (window) {
    renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // The fallback renderer does not ask for vsync, so the loop cannot count on the present to
    // slow it down.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer) {
    // The logical size equals the part of the texture that is shown, so SDL scales it to any
    // window size and keeps its proportions.
    SDL_RenderSetLogicalSize(renderer, 512, 448);
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBX8888, SDL_TEXTUREACCESS_STREAMING,
                                512, 480);
  }
  // One check covers all three steps: a failed window or renderer leaves the texture null as well.
  if (!texture) {
    printf("SDL init failed: %s\n", SDL_GetError());
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }

  SDL_AudioDeviceID audio = 0;
  int rate = 48000;
  if (audioSystem) {
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio) {
      rate = have.freq;
      // SDL opens audio devices paused; without this the queue would never drain, and audio pacing
      // would stop once it reached the target.
      SDL_PauseAudioDevice(audio, 0);
    }
  }
  g_playStats.audioOpen = audio != 0;
  // 50 ms of sound, counted in stereo sample frames: 2400 at 48000 Hz.
  double target = 0.05 * rate;

  std::vector<SDL_Joystick*> virtualPads;
  if (hidden) {
    for (int i = 0; i < g_virtualPads; i++) {
      int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, 0);
      if (index >= 0) virtualPads.push_back(SDL_JoystickOpen(index));
    }
  }

  SDL_version linked;
  SDL_GetVersion(&linked);
  printf("SDL %d.%d.%d, %d joystick device(s) at start\n", linked.major, linked.minor,
         linked.patch, SDL_NumJoysticks());
  controls_init();

  Vexa* vexa = newVexa();
  batteryLoad(vexa);

  if (g_netHost || g_netJoin)
    printf("online: %s\n",
           "Online play is not available in this build yet.\nPlaying offline.");

  Resampler rs{};
  rs_init(&rs, vexa, rate);
  rs.console = g_consoleFilter;

  // Cleared before the handlers go in, so a signal left from an earlier session cannot end this
  // one.
  s_quitSignal = 0;
  struct sigaction quitAction {}, oldTerm {}, oldInt {};
  quitAction.sa_handler = onQuitSignal;
  sigemptyset(&quitAction.sa_mask);
  sigaction(SIGTERM, &quitAction, &oldTerm);
  sigaction(SIGINT, &quitAction, &oldInt);

  bool (*hook)(Cpu*) = interp ? hookTrace : hookRecomp;
  static int16_t samples[sampleBufferFrames * 2];
  static uint8_t frameCopy[frameBytes];  // for a texture whose pitch is not 2048 bytes

  Uint64 freq = SDL_GetPerformanceFrequency();
  // Read just before the loop, so the time spent on start-up is not counted as frames to catch up.
  Uint64 last = SDL_GetPerformanceCounter();
  double acc = 0;
  unsigned frame = 0;
  bool running = true, fullscreen = false;
  unsigned underruns = 0, drops = 0;
  // A value above any real queue length, so the first reading replaces it.
  int minQueued = 0x40000000;
  uint64_t sent = 0, sent0 = 0;
  Uint64 t0 = 0;
  uint32_t vfs = 0;
  const SDL_Rect source{0, 16, 512, 448};

  while (running) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) {
        running = false;
      } else if (e.type == SDL_KEYDOWN) {
        SDL_Scancode sc = e.key.keysym.scancode;
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        if (sc == SDL_SCANCODE_ESCAPE) {
          running = false;
        } else if (e.key.repeat) {
          // held keys repeat; the window commands act once per press
        } else if (sc == SDL_SCANCODE_RETURN && alt) {
          fullscreen = !fullscreen;
          SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        } else if (sc == SDL_SCANCODE_F1) {
          vexa_reset(vexa, false);
        } else if (sc == SDL_SCANCODE_F2) {
          rs.console = !rs.console;
          printf("console DAC filter %s\n", rs.console ? "on" : "off");
        }
      } else {
        controls_event(&e);
      }
    }
    if (s_quitSignal) running = false;
    controls_takeChanged();  // the Controllers menu that shows the change comes later

    if (hidden && frame >= g_hiddenTest) break;

    bool audioPaced = audio != 0 && !g_audioOld;
    Uint64 now = SDL_GetPerformanceCounter();
    acc += (double)(now - last) / (double)freq;
    // After a long stall at most 0.1 s, about six frames, is caught up; the rest is dropped rather
    // than played at high speed.
    if (acc > 0.1) acc = 0.1;
    last = now;

    int ran = 0;
    // Four frames at most per pass, so that events and the display are still served while catching
    // up.
    for (int i = 0; i < 4; i++) {
      if (hidden && frame >= g_hiddenTest) break;  // the test runs exactly its N frames
      // Four bytes make one stereo 16-bit sample frame. The length is read before the frame adds
      // its sound, and the checks further down use this same value.
      int queued = audio ? (int)(SDL_GetQueuedAudioSize(audio) / 4) : 0;
      if (audioPaced) {
        if (queued >= target) break;
      } else {
        if (acc < framePeriodSlack) break;
        acc -= framePeriod;
      }
      ButtonMask p1 = bot ? botButtons(frame) : controls_player(0);
      ButtonMask p2 = controls_player(1);
      // The first 120 frames are left out, while the queue is still filling from empty.
      if (audio && frame > 120 && queued == 0) {
        underruns++;
        printf("audio underrun at frame %u (video frame %u)\n", frame, vexa->frames);
      }
      applyButtons(vexa, 1, p1);
      applyButtons(vexa, 2, p2);
      uint32_t before = vexa->frames;
      runFrame(vexa, hook);
      if (!audioPaced) {
        uint32_t d = vexa->frames - before;
        // One emulated frame can advance the console's video counter by more than one. A single
        // period has already been taken off, so only the extra ones are charged here: an advance
        // of 3 takes off another 33.3 ms.
        if (d > 1) acc -= (d - 1) / 60.0988;
      }
      frame++;
      ran++;

      if (audio) {
        if (g_audioOld) {
          vexa_setSamples(vexa, samples, 800);
          // In this mode the clock sets the pace, so the queue can grow; above 4800 sample frames,
          // 100 ms at 48000 Hz, the block is dropped to limit the delay.
          if (queued <= 4800) {
            SDL_QueueAudio(audio, samples, 800 * 4);
            g_playStats.queuedFrames += 800;
          } else {
            drops++;
          }
        } else {
          int n = rs_pull(&rs, vexa, 1.0, samples, sampleBufferFrames);
          if (n > 0) SDL_QueueAudio(audio, samples, (Uint32)n * 4);
          g_playStats.queuedFrames += (uint64_t)n;
          if (frame > 120 && queued < minQueued) minQueued = queued;
          sent += (uint64_t)n;
          if (frame > 120 && frame % 600 == 0) {
            Uint64 tnow = SDL_GetPerformanceCounter();
            // The first report has no earlier time to measure from and shows zero rates; later
            // ones cover the 600 frames since the last.
            double s = t0 ? (double)(tnow - t0) / (double)freq : 0;
            double fps = s > 0 ? (vexa->frames - vfs) / s : 0;
            double sps = s > 0 ? (double)(sent - sent0) / s : 0;
            printf("audio queue: lowest %d (%.1f ms), target %.0f | %.3f video fps, %.1f "
                   "samples/s\n",
                   minQueued, minQueued * 1000.0 / rate, target, fps, sps);
            minQueued = 0x40000000;
            t0 = tnow;
            sent0 = sent;
            vfs = vexa->frames;
          }
        }
      }

      void* pixels;
      int pitch;
      if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
        uint8_t* dst = static_cast<uint8_t*>(pixels);
        if (pitch == texturePitch) {
          vexa_setPixels(vexa, dst);
        } else {
          vexa_setPixels(vexa, frameCopy);
          // Copies the shorter of the two row lengths, so a narrower texture row is not overrun.
          int row = pitch < texturePitch ? pitch : texturePitch;
          for (int y = 0; y < 480; y++)
            memcpy(dst + (size_t)y * pitch, frameCopy + (size_t)y * texturePitch, row);
        }
        if (pitch >= texturePitch)
          memcpy(&g_playStats.centrePixel, dst + (size_t)240 * pitch + 256 * 4, 4);
        g_playStats.picture = true;
        SDL_UnlockTexture(texture);
      }

      if (!interp && frame % 300 == 0) {
        uint64_t total = rc_icount + g_missRom + g_missRam;
        char title[96];
        snprintf(title, sizeof title, "Bramblewick 2 - native (%.2f%% recompiled)",
                 total ? rc_icount * 100.0 / total : 0.0);
        SDL_SetWindowTitle(window, title);
      }
    }
    // Nothing was due, so the loop gives up the processor for a moment instead of spinning.
    if (ran == 0) SDL_Delay(1);

    SDL_RenderClear(renderer);
    // Shows rows 16 to 463 of the 480, leaving out 16 at the top and 16 at the bottom.
    SDL_RenderCopy(renderer, texture, &source, nullptr);
    SDL_RenderPresent(renderer);
  }

  g_playStats.frames = frame;
  g_playStats.underruns = underruns;
  g_playStats.drops = drops;
  // The quit handlers are still in place here, so a second SIGTERM or SIGINT cannot cut the save
  // short. A hidden test leaves the battery file and the coverage list alone.
  if (!hidden) batterySave(vexa);
  printf("audio (%s): %u underruns, %u dropped blocks in %u frames\n",
         g_audioOld ? "old" : "new", underruns, drops, frame);
  if (!hidden) {
    char path[1400];
    covPath(path, sizeof path, "play");
    covWrite(path);
  }

  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  controls_shutdown();
  for (SDL_Joystick* j : virtualPads) {
    // The instance id is read while the joystick is open. Detaching needs a device index, which
    // can shift as devices come and go, so the index is looked up again by id.
    SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    for (int i = 0; i < SDL_NumJoysticks(); i++)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  if (audio) SDL_CloseAudioDevice(audio);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  vexa_free(vexa);
  return 0;
}
