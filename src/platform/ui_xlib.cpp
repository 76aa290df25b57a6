// Xlib underneath SDL's X11 driver: its ends of a display that goes away, taken over for the
// time play runs, and the reason a server that refuses the connection gives, kept from standard
// error while SDL's video starts. SDL loads libX11 itself; the program reaches the handlers of
// the very library SDL loaded through the dynamic loader, by name, and links nothing of X.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui.h"

// ---- Xlib's handlers --------------------------------------------------------------------------

namespace {

// A protocol error as Xlib hands it to its error handler (XErrorEvent in Xlib's interface).
struct XProtocolError {
  int type;
  void* display;
  unsigned long resourceId;
  unsigned long serial;
  unsigned char errorCode;
  unsigned char requestCode;
  unsigned char minorCode;
};

using XErrorFn = int (*)(void* display, XProtocolError* error);
using XIOErrorFn = int (*)(void* display);
using SetErrorFn = XErrorFn (*)(XErrorFn);
using SetIOErrorFn = XIOErrorFn (*)(XIOErrorFn);
using OpenDisplayFn = void* (*)(const char* name);
using CloseDisplayFn = int (*)(void* display);
using QueryExtensionFn = int (*)(void* display, const char* name, int* opcode, int* firstEvent,
                                 int* firstError);

struct XlibHandlers {
  void* library = nullptr;  // our own reference to SDL's libX11, held while the handlers are ours
  SetErrorFn setError = nullptr;
  SetIOErrorFn setIOError = nullptr;
  XErrorFn oldError = nullptr;
  XIOErrorFn oldIOError = nullptr;
  UiDisplayLost lost = nullptr;
  int glxFirstError = 0;  // the server's number for GLX's first error, 0 where it has no GLX
};

XlibHandlers s_xlib;

// The core protocol's error names (codes 1 to 17).
const char* coreErrorName(unsigned code) {
  static const char* const names[] = {"BadRequest", "BadValue",         "BadWindow",
                                      "BadPixmap",  "BadAtom",          "BadCursor",
                                      "BadFont",    "BadMatch",         "BadDrawable",
                                      "BadAccess",  "BadAlloc",         "BadColor",
                                      "BadGC",      "BadIDChoice",      "BadName",
                                      "BadLength",  "BadImplementation"};
  return code >= 1 && code <= 17 ? names[code - 1] : nullptr;
}

// GLX's errors, in the order of their offsets from the first one, which the server chooses.
// Four of them say that the drawable a request named, or the window a context draws into,
// is not there: the window of an OpenGL renderer destroyed from outside meets one of them
// when the renderer's drawing or its buffer swap is the first request after the window went.
constexpr const char* glxErrorNames[] = {
    "GLXBadContext",       "GLXBadContextState", "GLXBadDrawable",
    "GLXBadPixmap",        "GLXBadContextTag",   "GLXBadCurrentWindow",
    "GLXBadRenderRequest", "GLXBadLargeRequest", "GLXUnsupportedPrivateRequest",
    "GLXBadFBConfig",      "GLXBadPbuffer",      "GLXBadCurrentDrawable",
    "GLXBadWindow",        "GLXBadProfileARB"};
constexpr unsigned glxBadDrawable = 2, glxBadCurrentWindow = 5, glxBadCurrentDrawable = 11,
                   glxBadWindow = 12;

// The error's name, or null for an error the program has no name for; `windowGone` tells
// whether the error says that a window or drawable the request named does not exist.
const char* errorName(unsigned code, bool* windowGone) {
  *windowGone = code == 3 || code == 9;  // BadWindow, BadDrawable
  if (const char* name = coreErrorName(code)) return name;
  int glx = s_xlib.glxFirstError;
  constexpr unsigned glxErrors = sizeof glxErrorNames / sizeof glxErrorNames[0];
  if (glx <= 0 || code < (unsigned)glx || code - (unsigned)glx >= glxErrors) return nullptr;
  unsigned offset = code - (unsigned)glx;
  *windowGone = offset == glxBadDrawable || offset == glxBadCurrentWindow ||
                offset == glxBadCurrentDrawable || offset == glxBadWindow;
  return glxErrorNames[offset];
}

[[noreturn]] void endWith(const char* reason) {
  if (s_xlib.lost) s_xlib.lost(reason);
  std::fflush(nullptr);
  _exit(1);
}

// Xlib ends the process after this handler whatever it does: the program ends it itself.
int onConnectionLost(void*) { endWith("the connection to the X display was lost"); }

// A request the server refused. SDL's own requests that may fail put a handler of their own in
// place around them; one that reaches this handler would have ended the process in Xlib's
// default one. A window or drawable that does not exist is one destroyed from outside,
// whichever request met it first: one of the core protocol's or one of an extension's.
int onRequestRefused(void*, XProtocolError* e) {
  char reason[200];
  bool windowGone = false;
  const char* name = errorName(e->errorCode, &windowGone);
  if (windowGone)
    std::snprintf(reason, sizeof reason,
                  "the X display refused a request for a window that no longer exists (%s, "
                  "request %u.%u)",
                  name, e->requestCode, e->minorCode);
  else if (name)
    std::snprintf(reason, sizeof reason, "the X display refused a request (%s, request %u.%u)",
                  name, e->requestCode, e->minorCode);
  else
    std::snprintf(reason, sizeof reason,
                  "the X display refused a request (error %u, request %u.%u)", e->errorCode,
                  e->requestCode, e->minorCode);
  endWith(reason);
}

}  // namespace

bool ui_catchDisplayLoss(UiDisplayLost lost) {
  if (s_xlib.library) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || SDL_strcasecmp(driver, "x11") != 0) return false;
  // The library SDL has loaded, not a second copy: RTLD_NOLOAD finds a loaded one only.
  void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return false;
  auto setError = reinterpret_cast<SetErrorFn>(dlsym(library, "XSetErrorHandler"));
  auto setIOError = reinterpret_cast<SetIOErrorFn>(dlsym(library, "XSetIOErrorHandler"));
  if (!setError || !setIOError) {
    dlclose(library);
    return false;
  }
  s_xlib.library = library;
  s_xlib.setError = setError;
  s_xlib.setIOError = setIOError;
  s_xlib.lost = lost;
  s_xlib.oldError = setError(onRequestRefused);
  s_xlib.oldIOError = setIOError(onConnectionLost);
  // An extension's error numbers are the server's choice: GLX's are asked for on a connection
  // of the program's own to the display SDL opened (SDL's X11 driver opens the one DISPLAY
  // names), before any error needs them: the handler may send the server nothing.
  auto openDisplay = reinterpret_cast<OpenDisplayFn>(dlsym(library, "XOpenDisplay"));
  auto closeDisplay = reinterpret_cast<CloseDisplayFn>(dlsym(library, "XCloseDisplay"));
  auto queryExtension = reinterpret_cast<QueryExtensionFn>(dlsym(library, "XQueryExtension"));
  if (openDisplay && closeDisplay && queryExtension) {
    if (void* display = openDisplay(nullptr)) {
      int opcode = 0, firstEvent = 0, firstError = 0;
      if (queryExtension(display, "GLX", &opcode, &firstEvent, &firstError) && firstError > 0)
        s_xlib.glxFirstError = firstError;
      closeDisplay(display);
    }
  }
  return true;
}

void ui_releaseDisplayLoss() {
  if (!s_xlib.library) return;
  // SDL puts back the handler it found when its video ends; a handler that is no longer ours
  // stays as it is.
  XErrorFn error = s_xlib.setError(s_xlib.oldError);
  if (error != onRequestRefused) s_xlib.setError(error);
  XIOErrorFn io = s_xlib.setIOError(s_xlib.oldIOError);
  if (io != onConnectionLost) s_xlib.setIOError(io);
  dlclose(s_xlib.library);
  s_xlib = XlibHandlers{};
}

// ---- The connection's start ------------------------------------------------------------------

// What the last start of SDL's video found written to standard error, as one line that may be
// printed, when it opened no X11 or Wayland display ("" when it did, or nothing was written),
// and who is said to have written it.
static std::string s_refusal;
static const char* s_refusalSource = "";

// Who wrote what a start of SDL's video left on standard error, for "<who> said: <line>": the
// X display where SDL tried its X11 driver, on the display DISPLAY names, and not its Wayland
// one (the X11 client library writes the reason of a server that refuses the connection, and
// nothing when there is no server to ask; the Wayland library writes lines of its own); the
// video library (SDL and what its drivers load) otherwise. The drivers tried are those that
// SDL_VIDEODRIVER or its hint lists, else all of SDL's, in SDL's order, up to the one that
// started.
static const char* refusalSource(bool started) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) return "the video library";
  const char* current = started ? SDL_GetCurrentVideoDriver() : nullptr;
  std::vector<std::string> tried;
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (asked && *asked) {
    for (const char* at = asked; at;) {
      const char* end = std::strchr(at, ',');
      tried.emplace_back(at, end ? (size_t)(end - at) : std::strlen(at));
      at = end ? end + 1 : nullptr;
    }
  } else {
    for (int i = 0; i < SDL_GetNumVideoDrivers(); i++)
      if (const char* name = SDL_GetVideoDriver(i)) tried.emplace_back(name);
  }
  bool x11 = false;
  for (const std::string& name : tried) {
    if (SDL_strcasecmp(name.c_str(), "wayland") == 0) return "the video library";
    if (SDL_strcasecmp(name.c_str(), "x11") == 0) x11 = true;
    if (current && SDL_strcasecmp(name.c_str(), current) == 0) break;
  }
  return x11 ? "the X display" : "the video library";
}

// The first line of `text` that holds anything, at most 160 characters, each one that is not
// printable ASCII shown as '?': the server's words are not to reach a terminal as they came.
static std::string firstLine(const std::string& text) {
  std::string line;
  size_t at = text.find_first_not_of("\r\n");
  for (size_t i = at; i != std::string::npos && i < text.size(); i++) {
    char c = text[i];
    if (c == '\n' || c == '\r') break;
    if (line.size() == 160) {
      line += "...";
      break;
    }
    line += c >= 0x20 && c < 0x7f ? c : '?';
  }
  return line;
}

bool ui_initVideo() {
  s_refusal.clear();
  // An X server that refuses the connection (it wants a cookie the user lacks, as after su)
  // gives a reason that the X11 client library writes to standard error, with an empty line,
  // as it connects; standard error goes into a file in memory meanwhile.
  int capture = memfd_create("bwk2-video-start", MFD_CLOEXEC);
  if (capture >= 0 && capture <= 2) {
    // A standard stream was closed (the file took its number): it stays closed, and nothing
    // is kept aside.
    close(capture);
    capture = -1;
  }
  int saved = capture >= 0 ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
  if (saved >= 0) {
    std::fflush(stderr);
    if (dup2(capture, 2) < 0) {
      close(saved);
      saved = -1;
    }
  }
  bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (saved >= 0) {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[4096];
    off_t size = lseek(capture, 0, SEEK_CUR);
    ssize_t n = size > 0 ? pread(capture, buf, sizeof buf, 0) : 0;
    if (n > 0) text.assign(buf, (size_t)n);
    if (started && ui_isDesktopDriver(SDL_GetCurrentVideoDriver())) {
      // A display opened: what was written is not a refusal, and goes where it was going.
      for (off_t done = 0; done < size;) {
        ssize_t r = pread(capture, buf, sizeof buf, done);
        if (r <= 0 || write(2, buf, (size_t)r) != r) break;
        done += r;
      }
    } else {
      s_refusal = firstLine(text);
      s_refusalSource = refusalSource(started);
      if (!started && !s_refusal.empty()) {
        std::string error = SDL_GetError();
        SDL_SetError("%s (%s said: %s)", error.c_str(), s_refusalSource, s_refusal.c_str());
      }
    }
  }
  if (capture >= 0) close(capture);
  return started;
}

std::string ui_refusalNote() {
  return s_refusal.empty() ? "" : "; " + std::string(s_refusalSource) + " said: " + s_refusal;
}
