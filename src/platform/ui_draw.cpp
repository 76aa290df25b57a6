// The window system on screen: the play window's menu bar and its menus drawn with Dear ImGui
// over the SDL renderer, the modal dialog loop with a window of its own per dialog, and the
// message boxes of SDL.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ui.h"

void (*ui_frameHook)(SDL_Window* sdl, SDL_Renderer* renderer);
int (*ui_messageBoxHook)(const char* text, const char* title, unsigned flags);
volatile sig_atomic_t* ui_quitFlag;

// A character of no width that the drawing's font holds (a private-use code point, U+E000),
// put between the two characters of "##" in a text that is shown: ImGui reads "##" in a label
// as the start of its id and would show nothing from there on.
static constexpr char zeroWidth[] = "\xEE\x80\x80";
static constexpr ImWchar zeroWidthChar = 0xE000;

// The padding that sets the bar's height: the font's 13 pixels and 4 above and below.
static constexpr float barPadY = 4.0f;
static constexpr int barHeightDefault = 13 + 2 * (int)barPadY;

struct UiDrawing {
  ImGuiContext* ctx;
  SDL_Window* sdl;
  SDL_Renderer* renderer;
  bool ownWindow;  // a dialog's window and renderer, destroyed with the drawing
  int barHeight;   // the bar's height at the last frame
  bool menuOpen;   // a menu was open at the end of the last frame
  bool navInit;    // a menu opened from the keyboard: its first item gets the highlight
  int shownFocus;  // the dialog item whose focus the drawing shows (-2: none shown yet)
  int askedFocus;  // the edit field whose activation the drawing asked for (-1: none)
  std::vector<std::array<char, ui_editMax + 1>> edits;  // what each edit field shows
};

// Every drawing that exists, so that each can forget its held keys after a modal dialog or
// box took the keyboard.
static std::vector<UiDrawing*> s_drawings;

// The current ImGui context for one scope.
struct ContextScope {
  ImGuiContext* previous;
  explicit ContextScope(ImGuiContext* c) : previous(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(c);
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous); }
};

static UiDrawing* drawingNew(SDL_Window* sdl, SDL_Renderer* renderer, bool ownWindow, bool dialog) {
  if (!sdl || !renderer) return nullptr;
  UiDrawing* d = new UiDrawing{};
  d->sdl = sdl;
  d->renderer = renderer;
  d->ownWindow = ownWindow;
  d->barHeight = barHeightDefault;
  d->shownFocus = -2;
  d->askedFocus = -1;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  d->ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(d->ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no layout file next to the program
  io.LogFilename = nullptr;
  ImFont* font = io.Fonts->AddFontDefault();
  io.Fonts->AddCustomRectFontGlyph(font, zeroWidthChar, 1, 1, 0.0f);  // left blank
  // The menus are worked with the arrow keys, Enter and Esc too; in a dialog Enter and Esc
  // are the dialog's own keys, and Tab moves between the fields.
  if (!dialog) io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 0;
  style.FrameRounding = 0;
  style.PopupRounding = 0;
  style.FramePadding.y = barPadY;
  if (dialog) {
    style.FramePadding.y = 3;
    style.FrameBorderSize = 1;
  }
  ImGui_ImplSDL2_InitForSDLRenderer(sdl);
  ImGui_ImplSDLRenderer_Init(renderer);
  ImGui::SetCurrentContext(previous);
  s_drawings.push_back(d);
  return d;
}

static void drawingFree(UiDrawing* d) {
  if (!d) return;
  s_drawings.erase(std::remove(s_drawings.begin(), s_drawings.end(), d), s_drawings.end());
  {
    ContextScope scope(d->ctx);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
  }
  ImGui::DestroyContext(d->ctx);
  if (d->ownWindow) {
    SDL_DestroyRenderer(d->renderer);
    SDL_DestroyWindow(d->sdl);
  }
  delete d;
}

// After a modal dialog or box: the key-ups went to it, so no drawing may think a key is still
// held (the next press of that key would not count).
static void forgetHeldKeys() {
  for (UiDrawing* d : s_drawings) {
    ContextScope scope(d->ctx);
    ImGui::GetIO().ClearInputKeys();
  }
}

static void newFrame() {
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
}

// The events of the SDL window with this id (keys, text, mouse, window changes); 0 for events
// that belong to no window.
static uint32_t eventWindow(const SDL_Event* e) {
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e->key.windowID;
    case SDL_TEXTINPUT: return e->text.windowID;
    case SDL_TEXTEDITING: return e->edit.windowID;
    case SDL_MOUSEMOTION: return e->motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e->button.windowID;
    case SDL_MOUSEWHEEL: return e->wheel.windowID;
    case SDL_WINDOWEVENT: return e->window.windowID;
    default: return 0;
  }
}

static bool isInputEvent(const SDL_Event* e) {
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL: return true;
    default: return false;
  }
}

// ---- The play window and its bar -------------------------------------------------------------

static std::vector<UiWindow*> s_windows;

// The record made for `sdl` already, or null.
static UiWindow* knownWindow(SDL_Window* sdl) {
  if (!sdl) return nullptr;
  for (UiWindow* w : s_windows)
    if (w->sdl == sdl) return w;
  return nullptr;
}

UiWindow* ui_windowFor(SDL_Window* sdl) {
  if (!sdl) return nullptr;
  if (UiWindow* known = knownWindow(sdl)) return known;
  if (!SDL_GetRenderer(sdl)) return nullptr;
  UiWindow* w = new UiWindow{};
  w->sdl = sdl;
  w->openMenu = -1;
  s_windows.push_back(w);
  return w;
}

void ui_windowRelease(UiWindow* w) {
  if (!w) return;
  drawingFree(w->drawing);
  s_windows.erase(std::remove(s_windows.begin(), s_windows.end(), w), s_windows.end());
  delete w;
}

void ui_setPaint(UiWindow* w, void (*paint)(void* ctx), void* ctx) {
  if (!w) return;
  w->paint = paint;
  w->paintCtx = ctx;
}

static void paintWindow(UiWindow* w) {
  if (w && w->paint) w->paint(w->paintCtx);
}

bool ui_setMenu(UiWindow* w, UiMenu* menu) {
  if (!w) return false;
  w->menu = menu;
  w->openMenu = -1;
  return true;
}

UiMenu* ui_getMenu(const UiWindow* w) { return w ? w->menu : nullptr; }

int ui_menuBarHeight(const UiWindow* w) {
  if (!w || !w->menu) return 0;
  return w->drawing ? w->drawing->barHeight : barHeightDefault;
}

void ui_clientSize(const UiWindow* w, int* width, int* height) {
  int ww = 0, wh = 0;
  if (w && w->sdl) SDL_GetWindowSize(w->sdl, &ww, &wh);
  wh -= ui_menuBarHeight(w);
  if (wh < 0) wh = 0;
  if (width) *width = ww;
  if (height) *height = wh;
}

bool ui_windowEvent(UiWindow* w, const SDL_Event* e) {
  if (!w || !w->menu || !e) return false;
  uint32_t id = eventWindow(e);
  if (id != 0 && id != SDL_GetWindowID(w->sdl)) return false;
  if (e->type == SDL_KEYDOWN && (e->key.keysym.mod & KMOD_ALT) && !e->key.repeat) {
    // Alt and a menu's access letter open that menu.
    SDL_Keycode k = e->key.keysym.sym;
    if ((k >= SDLK_a && k <= SDLK_z) || (k >= SDLK_0 && k <= SDLK_9)) {
      for (int i = 0; i < ui_menuCount(w->menu); i++) {
        char letter = 0;
        ui_menuLabel(w->menu->items[i].text, &letter);
        if (letter && letter == (char)k && w->menu->items[i].sub) {
          w->openMenu = i;
          return true;
        }
      }
    }
  }
  if (!w->drawing) return false;
  ContextScope scope(w->drawing->ctx);
  SDL_Event key = *e;
  bool enter = (key.type == SDL_KEYDOWN || key.type == SDL_KEYUP) &&
               (key.key.keysym.sym == SDLK_RETURN || key.key.keysym.sym == SDLK_KP_ENTER);
  if (enter && (w->drawing->menuOpen || key.type == SDL_KEYUP)) {
    // In an open menu Enter chooses the item, which is ImGui's Space. Its release also
    // releases Space, also when the menu closed in between (the item was chosen).
    if (key.type == SDL_KEYUP) ImGui_ImplSDL2_ProcessEvent(e);
    key.key.keysym.sym = SDLK_SPACE;
    key.key.keysym.scancode = SDL_SCANCODE_SPACE;
  }
  ImGui_ImplSDL2_ProcessEvent(&key);
  return w->drawing->menuOpen && isInputEvent(e);
}

// The items of a menu as ImGui menu items; a chosen one posts its command.
static void drawMenuItems(UiWindow* w, const UiMenu* m, bool bar) {
  for (int i = 0; i < (int)m->items.size(); i++) {
    const UiMenuItem& it = m->items[i];
    if (it.separator) {
      if (!bar) ImGui::Separator();
      continue;
    }
    // The position keeps the labels apart (two sub-menus may show the same text); a "##" in
    // the text itself (a controller's name) is shown, not read as the start of the id.
    std::string label = ui_menuLabel(it.text, nullptr);
    for (size_t at; (at = label.find("##")) != std::string::npos;) label.insert(at + 1, zeroWidth);
    label += "##" + std::to_string(i);
    if (it.sub) {
      if (bar && w->openMenu == i) {
        ImGui::OpenPopup(label.c_str());
        w->openMenu = -1;
        w->drawing->navInit = true;
      }
      if (ImGui::BeginMenu(label.c_str(), !it.grey)) {
        if (w->drawing->navInit) {
          // As a menu opened by its access key does: the first item is highlighted, the arrow
          // keys move from there and Enter chooses.
          ImGui::NavInitWindow(ImGui::GetCurrentWindow(), true);
          ImGui::GetCurrentContext()->NavDisableHighlight = false;
          w->drawing->navInit = false;
        }
        drawMenuItems(w, it.sub, false);
        ImGui::EndMenu();
      }
    } else if (ImGui::MenuItem(label.c_str(), nullptr, it.checked, !it.grey) && it.id != 0) {
      ui_postMessage(w, UI_COMMAND, ui_command(it.id, 0), 0);
    }
  }
}

void ui_drawWindow(UiWindow* w) {
  if (!w) return;
  SDL_Renderer* renderer = SDL_GetRenderer(w->sdl);
  if (w->menu) {
    if (!w->drawing) w->drawing = drawingNew(w->sdl, renderer, false, false);
    if (UiDrawing* d = w->drawing) {
      ContextScope scope(d->ctx);
      newFrame();
      if (ImGui::BeginMainMenuBar()) {
        drawMenuItems(w, w->menu, true);
        d->barHeight = (int)ImGui::GetWindowHeight();
        ImGui::EndMainMenuBar();
      }
      d->menuOpen =
          ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
      ImGui::Render();
      ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    }
  }
  if (ui_frameHook) ui_frameHook(w->sdl, renderer);
}

// ---- The display ------------------------------------------------------------------------------

// The video driver that SDL_VIDEODRIVER asks for, or null: an empty value asks for none, as
// SDL reads it. Read from the environment, since the driver list below is SDL's hint of the
// same name.
static const char* driverAsked() {
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (asked && *asked) return asked;
  return nullptr;
}

// Whether the Wayland library can find a compositor's socket at all: WAYLAND_SOCKET hands it
// one, an absolute WAYLAND_DISPLAY names one, or a relative name (wayland-0 when none is set)
// lies in XDG_RUNTIME_DIR, which must then be an absolute path. Without one of them the
// library finds nothing and says so on standard error ("XDG_RUNTIME_DIR is invalid or not
// set"), a line that is not the program's.
static bool waylandReachable() {
  if (getenv("WAYLAND_SOCKET")) return true;
  const char* name = getenv("WAYLAND_DISPLAY");
  if (name && name[0] == '/') return true;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  return runtime && runtime[0] == '/';
}

bool ui_isDesktopDriver(const char* name) {
  return name && (SDL_strcasecmp(name, "x11") == 0 || SDL_strcasecmp(name, "wayland") == 0);
}

// SDL's video drivers in SDL's own order, as a list for its driver hint: all of them, or the
// X11 and Wayland ones alone (desktopOnly), Wayland left out where it cannot be reached.
static std::string driverList(bool desktopOnly) {
  bool wayland = waylandReachable();
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
    const char* name = SDL_GetVideoDriver(i);
    if (!name || (desktopOnly && !ui_isDesktopDriver(name))) continue;
    if (!wayland && SDL_strcasecmp(name, "wayland") == 0) continue;
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

bool ui_startVideo() {
  bool listed = false;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    // Where no driver is asked for, SDL tries each of its own; the list it is given then is
    // the same, without a Wayland that cannot be reached. A driver asked for is SDL's to read.
    listed = !driverAsked() && !waylandReachable();
    if (listed)
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driverList(false).c_str(), SDL_HINT_OVERRIDE);
    else SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  bool started = ui_initVideo();
  // The list is for this start alone: left in force at its priority, it would overrule a
  // driver asked for later in the same process, by the hint or by SDL_VIDEODRIVER.
  if (listed) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  return started;
}

std::string ui_noDisplay() {
  if (driverAsked()) return "";
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return "SDL's video is not running";
  // The drivers of SDL's that draw into memory alone ("evdev" is the dummy one with the
  // keyboard of the Linux console).
  for (const char* blind : {"offscreen", "dummy", "evdev"})
    if (SDL_strcasecmp(driver, blind) == 0)
      return std::string("no X11 or Wayland display could be opened, and SDL's ") + driver +
             " driver shows nothing" + ui_refusalNote();
  return "";
}

std::string ui_probeDesktopDisplay() {
  const std::string none = "no X11 or Wayland display could be opened";
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    const char* driver = SDL_GetCurrentVideoDriver();
    return ui_isDesktopDriver(driver) ? "" : none + ui_refusalNote();
  }
  std::string list = driverList(true);
  if (list.empty()) return none;
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, list.c_str(), SDL_HINT_OVERRIDE);
  bool opened = ui_initVideo();
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (!opened) return none + ui_refusalNote();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return "";
}

// ---- Dialogs on screen ------------------------------------------------------------------------

SDL_Window* ui_dialogWindow(const UiDialog* dlg) {
  if (!dlg) return nullptr;
  if (dlg->drawing) return dlg->drawing->sdl;
  return dlg->owner ? dlg->owner->sdl : nullptr;
}

static int digitsOnly(ImGuiInputTextCallbackData* data) {
  return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

// What the user did in one frame, applied after the frame is drawn (it may change the items
// that the frame walks through).
struct UserAction {
  enum { NONE, TYPE, SELECT, DOUBLE_CLICK, PRESS, FOCUS } kind;
  int id;
  int index;
  std::string text;
};

static void applyAction(UiDialog* dlg, const UserAction& a) {
  switch (a.kind) {
    case UserAction::TYPE: ui_userType(dlg, a.id, a.text.c_str()); break;
    case UserAction::SELECT: ui_userSelect(dlg, a.id, a.index); break;
    case UserAction::DOUBLE_CLICK: ui_userDoubleClick(dlg, a.id, a.index); break;
    case UserAction::PRESS: ui_userPress(dlg, a.id); break;
    case UserAction::FOCUS: ui_setFocus(dlg, a.id); break;
    case UserAction::NONE: break;
  }
  // An edit field that the user works in has ImGui's focus already.
  if ((a.kind == UserAction::TYPE || a.kind == UserAction::FOCUS) && dlg->drawing)
    dlg->drawing->shownFocus = dlg->focus;
}

// The frame around a focused button or list box.
static void drawFocusFrame(float inset) {
  ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + inset, min.y + inset),
                                      ImVec2(max.x - inset, max.y - inset),
                                      IM_COL32(20, 20, 20, 255));
}

static void drawDialog(UiDialog* dlg) {
  UiDrawing* d = dlg->drawing;
  ContextScope scope(d->ctx);
  if (d->edits.size() != dlg->items.size()) d->edits.assign(dlg->items.size(), {});
  newFrame();
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##dialog", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  UserAction action{UserAction::NONE, 0, 0, {}};
  // The focus moved (Tab, a click on a button or list): an edit field that gets it is focused
  // below; anything else takes ImGui's focus off the field that had it.
  bool moveFocus = d->shownFocus != dlg->focus;
  bool editFocused = dlg->focus >= 0 && dlg->focus < (int)dlg->items.size() &&
                     dlg->items[dlg->focus].t->kind == UI_EDIT;
  if (moveFocus && !editFocused) ImGui::ClearActiveID();
  d->shownFocus = dlg->focus;
  for (int i = 0; i < (int)dlg->items.size(); i++) {
    UiItem& it = dlg->items[i];
    const UiItemTemplate* t = it.t;
    if (!(t->style & UI_WS_VISIBLE)) continue;
    ImVec2 pos((float)ui_dluX(t->x), (float)ui_dluY(t->y));
    ImVec2 size((float)ui_dluX(t->w), (float)ui_dluY(t->h));
    ImGui::PushID(i);
    ImGui::SetCursorPos(pos);
    switch (t->kind) {
      case UI_STATIC: {
        ImVec2 min = ImGui::GetCursorScreenPos();
        ImGui::PushClipRect(min, ImVec2(min.x + size.x, min.y + size.y), true);
        ImGui::PushTextWrapPos(pos.x + size.x);
        ImGui::TextUnformatted(it.text.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopClipRect();
        break;
      }
      case UI_EDIT: {
        std::array<char, ui_editMax + 1>& buf = d->edits[i];
        ImGuiID wid = ImGui::GetID("##edit");
        if (ImGui::GetActiveID() != wid && it.text != buf.data())
          snprintf(buf.data(), buf.size(), "%s", it.text.c_str());
        if (moveFocus && dlg->focus == i) {
          ImGui::SetKeyboardFocusHere();
          d->askedFocus = i;
        }
        ImGui::SetNextItemWidth(size.x);
        ImGuiInputTextFlags flags = 0;
        if (t->style & UI_ES_NUMBER) flags |= ImGuiInputTextFlags_CallbackCharFilter;
        bool typed = ImGui::InputText("##edit", buf.data(), buf.size(), flags,
                                      (t->style & UI_ES_NUMBER) ? digitsOnly : nullptr);
        bool activated = ImGui::IsItemActivated();
        bool asked = activated && d->askedFocus == i;
        if (asked) {
          // The activation this drawing asked for (it comes a frame later): the focus may
          // have moved on meanwhile (Tab pressed twice quickly).
          d->askedFocus = -1;
          if (dlg->focus != i) ImGui::ClearActiveID();
        }
        if (typed) action = UserAction{UserAction::TYPE, t->id, 0, buf.data()};
        else if (activated && !asked && action.kind == UserAction::NONE)
          action = UserAction{UserAction::FOCUS, t->id, 0, {}};  // the user clicked it
        break;
      }
      case UI_BUTTON: {
        bool isDefault = (t->style & UI_BS_DEFPUSHBUTTON) != 0;
        if (isDefault) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        if (ImGui::Button(it.text.c_str(), size))
          action = UserAction{UserAction::PRESS, t->id, 0, {}};
        if (isDefault) ImGui::PopStyleVar();
        if (dlg->focus == i) drawFocusFrame(3);
        break;
      }
      case UI_LISTBOX: {
        if (ImGui::BeginListBox("##list", size)) {
          for (int j = 0; j < (int)it.lines.size(); j++) {
            // The line is drawn as text over a selectable without a label of its own: a line
            // may hold names from the network, and no part of it is read as a label's id.
            ImGui::PushID(j);
            ImVec2 at = ImGui::GetCursorPos();
            if (ImGui::Selectable("##line", j == it.cursel, ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, ImGui::GetTextLineHeight()))) {
              bool twice = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
              action =
                  UserAction{twice ? UserAction::DOUBLE_CLICK : UserAction::SELECT, t->id, j, {}};
            }
            ImGui::SetCursorPos(at);
            ImGui::TextUnformatted(it.lines[j].c_str());
            ImGui::PopID();
          }
          ImGui::EndListBox();
        }
        if (dlg->focus == i) drawFocusFrame(1);
        break;
      }
    }
    ImGui::PopID();
  }
  ImGui::End();
  ImGui::Render();
  SDL_SetRenderDrawColor(d->renderer, 240, 240, 240, 255);
  SDL_RenderClear(d->renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  if (ui_frameHook) ui_frameHook(d->sdl, d->renderer);
  SDL_RenderPresent(d->renderer);
  applyAction(dlg, action);
}

// The events the owner keeps while a dialog runs: they are put back when it ends.
static bool keptForOwner(const SDL_Event* e) {
  switch (e->type) {
    case SDL_QUIT:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED: return true;
    default: return e->type == ui_messageEventType();
  }
}

// Brings the dialog back to the front of its owner: out of a minimised state, raised, with the
// focus.
static void bringBack(SDL_Window* dialogWindow) {
  if (SDL_GetWindowFlags(dialogWindow) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(dialogWindow);
  SDL_RaiseWindow(dialogWindow);
}

// An event of the owner's window while its dialog is open: the owner is drawn when the system
// asks for it, and a click on it, its focus or a key typed into it brings the dialog back to the
// front. The owner's input is never the dialog's: a key typed into the frozen owner is dropped
// (taken as the dialog's, an Enter typed while a message box of the dialog was open would press
// the dialog's default button once the box closed).
static void ownerEvent(UiDialog* dlg, const SDL_Event* e) {
  SDL_Window* dialogWindow = dlg->drawing->sdl;
  switch (e->type) {
    case SDL_WINDOWEVENT:
      switch (e->window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED: paintWindow(dlg->owner); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: bringBack(dialogWindow); break;
        default: break;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_KEYDOWN: bringBack(dialogWindow); break;
    default: break;
  }
}

// The keys a dialog handles itself; true when `k` was one of them.
static bool dialogKey(UiDialog* dlg, const SDL_KeyboardEvent& key) {
  SDL_Keycode k = key.keysym.sym;
  int focus = ui_getFocus(dlg);
  UiItem* it = ui_item(dlg, focus);
  UiItemKind kind = it ? it->t->kind : UI_STATIC;
  if (k == SDLK_TAB) {
    ui_focusNext(dlg, (key.keysym.mod & KMOD_SHIFT) != 0);
    return true;
  }
  if (key.repeat == 0 && k == SDLK_ESCAPE) {
    ui_userEscape(dlg);
    return true;
  }
  if (key.repeat == 0 && (k == SDLK_RETURN || k == SDLK_KP_ENTER)) {
    // Enter presses the focused button, or the default one.
    if (kind == UI_BUTTON) ui_userPress(dlg, focus);
    else ui_userEnter(dlg);
    return true;
  }
  if (key.repeat == 0 && k == SDLK_SPACE && kind == UI_BUTTON) {
    ui_userPress(dlg, focus);
    return true;
  }
  if ((k == SDLK_UP || k == SDLK_DOWN) && kind == UI_LISTBOX) {
    int count = ui_listCount(dlg, focus);
    int sel = ui_listGetSel(dlg, focus);
    int next = sel < 0 ? 0 : k == SDLK_UP ? sel - 1 : sel + 1;
    if (next >= 0 && next < count && next != sel) ui_userSelect(dlg, focus, next);
    return true;
  }
  return false;
}

static void dialogEvent(UiDialog* dlg, const SDL_Event* e, std::vector<SDL_Event>* kept) {
  if (keptForOwner(e)) {
    kept->push_back(*e);
    // A request to quit closes the dialog as its close button would.
    if (e->type == SDL_QUIT && !dlg->ended) ui_userEscape(dlg);
    return;
  }
  if (dlg->ended) return;
  UiDrawing* d = dlg->drawing;
  uint32_t id = eventWindow(e);
  SDL_Window* ownerWindow = dlg->owner ? dlg->owner->sdl : nullptr;
  if (id != 0 && ownerWindow && id == SDL_GetWindowID(ownerWindow)) {
    ownerEvent(dlg, e);
    return;
  }
  if (id == 0 || id != SDL_GetWindowID(d->sdl)) return;
  if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE) {
    ui_userEscape(dlg);
    return;
  }
  // A dialog over a frozen owner has no minimised state: it would leave the game frozen with
  // nothing to answer on screen (some window managers offer minimising any window).
  if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_MINIMIZED && ownerWindow) {
    SDL_RestoreWindow(d->sdl);
    return;
  }
  if (e->type == SDL_KEYDOWN && dialogKey(dlg, e->key)) return;
  ContextScope scope(d->ctx);
  ImGui_ImplSDL2_ProcessEvent(e);
}

intptr_t ui_dialogRun(const UiDialogTemplate* t, UiWindow* owner, UiDialogProc proc) {
  bool startedVideo = false;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (!ui_startVideo()) {
      printf("can't show the dialog: %s\n", SDL_GetError());
      return -1;
    }
    startedVideo = true;
  }
  // A dialog that no one can see would wait for an answer that never comes.
  std::string noDisplay = ui_noDisplay();
  if (!noDisplay.empty()) {
    printf("can't show the dialog: there is no display to show it on (%s)\n", noDisplay.c_str());
    if (startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return -1;
  }
  intptr_t result = -1;
  std::vector<SDL_Event> kept;
  UiDialog* dlg = ui_dialogCreate(t, owner, proc);
  if (!dlg) {
    printf("can't show the dialog (error %lu)\n", ui_lastError());
  } else {
    int w = ui_dluX(t->w), h = ui_dluY(t->h);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    bool owned = owner && owner->sdl;
    if (owned) {
      int ox, oy, ow, oh;
      SDL_GetWindowPosition(owner->sdl, &ox, &oy);
      SDL_GetWindowSize(owner->sdl, &ow, &oh);
      x = ox + (ow - w) / 2;
      y = oy + (oh - h) / 2;
    }
    // Over an owner, a utility window: no full screen, and with many window managers no
    // minimise or maximise button either (where one is offered anyway, the dialog comes back
    // at once).
    Uint32 flags = SDL_WINDOW_SHOWN | (owned ? (Uint32)SDL_WINDOW_UTILITY : 0u);
    SDL_Window* win = SDL_CreateWindow(t->caption, x, y, w, h, flags);
    SDL_Renderer* renderer = nullptr;
    if (win) {
      renderer = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
      if (!renderer) renderer = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
    }
    // Kept in front of its owner by the window manager (a transient window of it), it and the
    // message boxes it opens. Set once the renderer exists: an OpenGL renderer makes the window
    // anew, and the new one would be without it.
    if (renderer && owned) SDL_SetWindowModalFor(win, owner->sdl);
    if (!renderer) {
      printf("can't show the dialog: %s\n", SDL_GetError());
      if (win) SDL_DestroyWindow(win);
      // The procedure is told the dialog ended, so that it lets go of what it holds.
      ui_userEscape(dlg);
    } else {
      dlg->drawing = drawingNew(win, renderer, true, true);
      dlg->visible = true;
      SDL_RaiseWindow(win);
      paintWindow(owner);  // without the menu that opened the dialog
      while (!dlg->ended) {
        SDL_Event e;
        bool got = SDL_WaitEventTimeout(&e, 15) == 1;
        while (got) {
          dialogEvent(dlg, &e, &kept);
          got = SDL_PollEvent(&e) == 1;
        }
        if (!dlg->ended && ui_quitFlag && *ui_quitFlag) ui_userEscape(dlg);
        if (dlg->ended) break;
        ui_runTimers(dlg, SDL_GetTicks());
        ui_dispatchPosted(dlg);
        if (dlg->ended) break;
        drawDialog(dlg);
      }
      result = dlg->result;
      drawingFree(dlg->drawing);
      dlg->drawing = nullptr;
    }
    ui_dialogDestroy(dlg);
  }
  forgetHeldKeys();
  if (startedVideo) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  } else {
    for (SDL_Event& e : kept) SDL_PushEvent(&e);
  }
  return result;
}

// ---- Message boxes ----------------------------------------------------------------------------

int ui_messageBox(SDL_Window* parent, const char* text, const char* title, unsigned flags) {
  if (ui_messageBoxHook) return ui_messageBoxHook(text, title, flags);
  // The window under the box shows its current content while the box is open.
  paintWindow(knownWindow(parent));
  std::string wrapped = ui_wrapText(text ? text : "", ui_boxColumns);
  bool okCancel = (flags & UI_MB_OKCANCEL) != 0;
  SDL_MessageBoxButtonData buttons[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT |
           (okCancel ? 0u : (Uint32)SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT),
       UI_IDOK, "OK"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, UI_IDCANCEL, "Cancel"},
  };
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  if (flags & UI_MB_ICONWARNING) box.flags |= SDL_MESSAGEBOX_WARNING;
  else if (flags & UI_MB_ICONINFORMATION) box.flags |= SDL_MESSAGEBOX_INFORMATION;
  box.window = parent;
  box.title = title ? title : "";
  box.message = wrapped.c_str();
  box.numbuttons = okCancel ? 2 : 1;
  box.buttons = buttons;
  int pressed = -1;
  int shown = SDL_ShowMessageBox(&box, &pressed);
  forgetHeldKeys();
  if (shown != 0) {
    printf("can't show a message box: %s\n", SDL_GetError());
    return 0;
  }
  // Closed without a button: the box's escape answer.
  if (pressed != UI_IDOK && pressed != UI_IDCANCEL) return okCancel ? UI_IDCANCEL : UI_IDOK;
  return pressed;
}
