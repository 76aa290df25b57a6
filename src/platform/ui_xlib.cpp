// Xlib underneath SDL's X11 driver: its ends of a display that goes away, taken over for the
// time play runs. SDL loads libX11 itself; the program reaches the handlers of the very library
// SDL loaded through the dynamic loader, by name, and links nothing of X.
#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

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

struct XlibHandlers {
  void* library = nullptr;  // our own reference to SDL's libX11, held while the handlers are ours
  SetErrorFn setError = nullptr;
  SetIOErrorFn setIOError = nullptr;
  XErrorFn oldError = nullptr;
  XIOErrorFn oldIOError = nullptr;
  UiDisplayLost lost = nullptr;
};

XlibHandlers s_xlib;

// The core protocol's error names (codes 1 to 17); an extension's errors have numbers alone.
const char* errorName(unsigned code) {
  static const char* const names[] = {"BadRequest", "BadValue",         "BadWindow",
                                      "BadPixmap",  "BadAtom",          "BadCursor",
                                      "BadFont",    "BadMatch",         "BadDrawable",
                                      "BadAccess",  "BadAlloc",         "BadColor",
                                      "BadGC",      "BadIDChoice",      "BadName",
                                      "BadLength",  "BadImplementation"};
  return code >= 1 && code <= 17 ? names[code - 1] : nullptr;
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
// default one. A window or drawable that does not exist is one destroyed from outside.
int onRequestRefused(void*, XProtocolError* e) {
  char reason[200];
  const char* name = errorName(e->errorCode);
  if (e->errorCode == 3 || e->errorCode == 9)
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
