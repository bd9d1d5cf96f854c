// The SDL2 backend: each visible top-level window is a borderless desktop
// window (the layer draws its own frames) showing the window's pixels, and
// the desktop's mouse and keyboard events become injected input.
//
// One thread of its own makes every SDL call.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/gdi/edge.h"
#include "platform/gdi/syscolor.h"
#include "platform/shell/dragdrop.h"
#include "platform/unicode.h"
#include "platform/window/wnd.h"
#include "platform/window/backend.h"
#include "platform/window/sysmessages.h"
#include "platform/window/input.h"
#include "platform/window/input_state.h"
#include "platform/window/message.h"
#include "platform/window/sdl_cursor.h"
#include "platform/window/rect.h"
#include "platform/window/sdl_native.h"
#include "platform/window/wnd_internal.h"

namespace {

UINT VkOf(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<UINT>(VK_F1 + (k - SDLK_F1));
  switch (k) {
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT: return VK_LSHIFT;
    case SDLK_RSHIFT: return VK_RSHIFT;
    case SDLK_LCTRL: return VK_LCONTROL;
    case SDLK_RCTRL: return VK_RCONTROL;
    case SDLK_LALT: return VK_LMENU;
    case SDLK_RALT: return VK_RMENU;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDLK_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDLK_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDLK_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    case SDLK_APPLICATION:  // the Menu key
    case SDLK_MENU: return VK_APPS;
    default: return 0;
  }
}

// How long the SDL thread waits for desktop events before it presents the
// window layer's changes again.
constexpr Uint32 kIdleWaitMs = 10;
// Tries at opening the display, and the pause between them.
constexpr int kSdlInitAttempts = 5;
constexpr Uint32 kSdlInitRetryMs = 200;
// Why the last try to open the display failed.
char g_sdlInitError[256];

class SdlBackend : public PlatWindowBackend {
 public:
  bool Start() {
    std::unique_lock<std::mutex> lock(lock_);
    thread_ = std::thread([this] { Run(); });
    started_.wait(lock, [this] { return state_ != 0; });
    if (state_ < 0) {
      thread_.join();
      return false;
    }
    return true;
  }
  ~SdlBackend() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  const char* Name() const override { return "sdl"; }
  SIZE ScreenSize() override { return screen_; }
  void WindowChanged(HWND top) override {
    std::lock_guard<std::mutex> lock(lock_);
    dirty_.insert(top);
  }
  void WindowDestroyed(HWND top) override {
    std::lock_guard<std::mutex> lock(lock_);
    dead_.insert(top);
    dirty_.erase(top);
  }
  bool HasDesktopClipboard() override { return true; }
  void SetDesktopClipboardText(const std::string& utf8) override {
    OnSdlThread([&] { SDL_SetClipboardText(utf8.c_str()); });
  }
  bool GetDesktopClipboardText(std::string* utf8) override {
    bool got = false;
    OnSdlThread([&] {
      if (!SDL_HasClipboardText()) return;
      if (char* text = SDL_GetClipboardText()) {
        *utf8 = text;
        got = true;
        SDL_free(text);
      }
    });
    return got;
  }
  bool InjectDesktopDropForTests(HWND top, const std::string& path) override {
    bool pushed = false;
    OnSdlThread([&] {
      auto it = windows_.find(top);
      if (it == windows_.end() || !it->second) return;
      SDL_Event e{};
      e.type = SDL_DROPFILE;
      e.drop.file = SDL_strdup(path.c_str());
      e.drop.windowID = SDL_GetWindowID(it->second);
      pushed = SDL_PushEvent(&e) == 1;
    });
    return pushed;
  }
  uintptr_t NativeChildWindow(HWND child) override {
    HWND top = nullptr;
    RECT at{};
    bool shown = false;
    if (!NativePlace(child, &top, &at, &shown)) return 0;
    uintptr_t id = 0;
    OnSdlThread([&] {
      auto known = natives_.find(child);
      if (known != natives_.end() && known->second.top == top) {
        id = known->second.id;
        return;
      }
      SDL_Window* sw = DesktopWindowOf(top);
      const COLORREF face = GetSysColor(COLOR_BTNFACE);
      const uint32_t rgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
      id = PlatSdlMakeNativeChild(sw, at.left, at.top, at.right - at.left, at.bottom - at.top, rgb, shown);
      if (id) natives_[child] = NativeChild{top, id, at, shown};
    });
    return id;
  }

 private:
  // A native child window and where it was last put.
  struct NativeChild {
    HWND top;
    uintptr_t id;
    RECT at;  // in the top-level window's pixels
    bool shown;
  };

  // Where a window's native child belongs: its top-level window, its client
  // area in that window's pixels, and whether it shows. False when the
  // window is gone.
  static bool NativePlace(HWND child, HWND* top, RECT* at, bool* shown) {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndGet(child);
    if (!w) return false;
    *top = PlatTopLevelOf(child);
    PlatWndRef t = PlatWndGet(*top);
    if (!t || t->parent != PlatDesktop()) return false;
    const POINT origin = PlatClientToScreenOrigin(*w);
    const POINT topOrigin = PlatWindowToScreenOrigin(*t);
    const int x = origin.x - topOrigin.x;
    const int y = origin.y - topOrigin.y;
    *at = RECT{x, y, x + (w->client.right - w->client.left), y + (w->client.bottom - w->client.top)};
    *shown = IsWindowVisible(child) && !t->minimized;
    return true;
  }

  // The desktop window of a top-level window, made (hidden until the window
  // layer shows it) when the layer has not shown it yet.
  SDL_Window* DesktopWindowOf(HWND top) {
    SDL_Window*& sw = windows_[top];
    if (sw) return sw;
    RECT r{};
    int pw = 1, ph = 1;
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef w = PlatWndGet(top);
      if (!w) return nullptr;
      r = w->rect;
      pw = std::max(w->pixelW, 1);
      ph = std::max(w->pixelH, 1);
    }
    sw = SDL_CreateWindow("", r.left, r.top, pw, ph, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (!sw) return nullptr;
    byId_[SDL_GetWindowID(sw)] = top;
    SetIcon(top, sw);
    WindowChanged(top);
    return sw;
  }

  // Native children follow their windows, and go before the desktop window
  // they lie in.
  void SyncNatives(const std::set<HWND>& dead) {
    for (auto it = natives_.begin(); it != natives_.end();) {
      NativeChild& n = it->second;
      auto sw = windows_.find(n.top);
      SDL_Window* desktop = sw != windows_.end() ? sw->second : nullptr;
      HWND top = nullptr;
      RECT at{};
      bool shown = false;
      if (!desktop || dead.count(n.top) || !NativePlace(it->first, &top, &at, &shown) || top != n.top) {
        if (desktop) PlatSdlDestroyNativeChild(desktop, n.id);
        it = natives_.erase(it);
        continue;
      }
      if (!EqualRect(&at, &n.at) || shown != n.shown) {
        PlatSdlPlaceNativeChild(desktop, n.id, at.left, at.top, at.right - at.left, at.bottom - at.top, shown);
        n.at = at;
        n.shown = shown;
      }
      ++it;
    }
  }

  // SDL's settings for this program, then SDL itself; false when the
  // display did not answer. SDL_Quit forgets the settings, so every try
  // makes them again.
  static bool InitSdl() {
    // The layer's pixels are copied to the display as they are: no GL
    // context (and no software GL) stands between them.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // SIGTERM and SIGINT are the program's own (a close of the main
    // window): SDL would turn them into a quit event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The desktop is X11's (native child windows, the error handler): a
    // display that refused a connection is asked again, never replaced by
    // another driver that shows nothing.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    // SDL_Quit forgets the reason too.
    std::snprintf(g_sdlInitError, sizeof g_sdlInitError, "%s", SDL_GetError());
    SDL_Quit();
    return false;
  }

  void Run() {
    // Installed before SDL opens the display: SDL keeps the handler it finds
    // there and puts it back before closing its connections at quit, when a
    // wake-up sent to a window just destroyed may still be answered with an
    // error (Xlib's own handler would end the program then).
    PlatSdlTolerateVanishedWindows();
    bool ok = InitSdl();
    // A display server that is busy may refuse a connection for a moment:
    // a few tries before the program is left without a screen.
    for (int attempt = 1; !ok && attempt < kSdlInitAttempts; ++attempt) {
      SDL_Delay(kSdlInitRetryMs);
      ok = InitSdl();
    }
    if (!ok) std::fprintf(stderr, "tarn: the display could not be opened: %s\n", g_sdlInitError);
    if (ok) PlatSdlTolerateVanishedWindows();
    if (ok) SDL_EventState(SDL_DROPFILE, SDL_ENABLE);  // desktop drops become WM_DROPFILES
    if (ok) {
      SDL_DisplayMode mode;
      if (SDL_GetDesktopDisplayMode(0, &mode) == 0) screen_ = SIZE{mode.w, mode.h};
    }
    {
      std::lock_guard<std::mutex> lock(lock_);
      state_ = ok ? 1 : -1;
    }
    started_.notify_all();
    if (!ok) return;
    while (!stop_) {
      RunTasks();
      Present();
      // Waits for the display's next event, or a short while for the
      // window layer's changes and tasks: an idle program costs nearly nothing.
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, kIdleWaitMs)) {
        Handle(e);
        while (SDL_PollEvent(&e)) Handle(e);
      }
    }
    RunTasks();
    PlatSdlFreeCursors();
    for (auto& [h, w] : windows_) SDL_DestroyWindow(w);
    SDL_Quit();
  }

  // Runs work on the SDL thread (the desktop clipboard belongs to its event
  // loop) and waits for it.
  void OnSdlThread(const std::function<void()>& work) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      work();
      return;
    }
    auto done = std::make_shared<bool>(false);
    std::unique_lock<std::mutex> lock(lock_);
    if (stop_) return;
    tasks_.push_back([this, &work, done] {
      work();
      std::lock_guard<std::mutex> l(lock_);
      *done = true;
    });
    taskDone_.wait(lock, [&] { return *done; });
  }

  void RunTasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(lock_);
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
    if (!tasks.empty()) taskDone_.notify_all();
  }

  void Present() {
    std::set<HWND> dirty, dead;
    {
      std::lock_guard<std::mutex> lock(lock_);
      dirty.swap(dirty_);
      dead.swap(dead_);
    }
    // Whether the desktop's keyboard focus was ours before windows went in
    // this pass (see KeepFocusOnActive).
    const bool hadFocus = SDL_GetKeyboardFocus() != nullptr;
    HCURSOR cursor;
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      cursor = PlatInput().current;
    }
    if (!windows_.empty()) PlatSdlShowCursor(cursor);
    if (!natives_.empty()) SyncNatives(dead);
    bool gone = !dead.empty();
    for (HWND h : dead) {
      placed_.erase(h);
      titles_.erase(h);
      owners_.erase(h);
      auto it = windows_.find(h);
      if (it == windows_.end()) continue;
      byId_.erase(SDL_GetWindowID(it->second));
      SDL_DestroyWindow(it->second);
      windows_.erase(it);
    }
    for (HWND h : dirty) {
      std::vector<uint32_t> pixels;
      std::u16string text;
      RECT r;
      bool visible;
      int pw, ph;
      {
        std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
        PlatWndRef w = PlatWndGet(h);
        if (!w || w->parent != PlatDesktop()) continue;
        visible = (w->style & WS_VISIBLE) && !w->minimized;
        r = w->rect;
        pixels = w->pixels;
        text = w->text;
        pw = w->pixelW;
        ph = w->pixelH;
      }
      SDL_Window*& sw = windows_[h];
      if (!visible) {
        if (sw && (SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN)) {
          SDL_HideWindow(sw);
          gone = true;
        }
        continue;
      }
      if (pw <= 0 || ph <= 0) continue;
      if (!sw) {
        sw = SDL_CreateWindow("", r.left, r.top, pw, ph, SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
        if (!sw) continue;
        byId_[SDL_GetWindowID(sw)] = h;
        SetIcon(h, sw);
      }
      TellWindowManager(h, sw);
      // Moves and sizes only when they change: each one is a round trip to
      // the display (and a wait for the window manager).
      RECT& placed = placed_[h];
      if (placed.left != r.left || placed.top != r.top) SDL_SetWindowPosition(sw, r.left, r.top);
      if (placed.right - placed.left != pw || placed.bottom - placed.top != ph) SDL_SetWindowSize(sw, pw, ph);
      placed = RECT{r.left, r.top, r.left + pw, r.top + ph};
      // Shown once: every show is a round trip, and takes the keyboard focus.
      if (!(SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN)) SDL_ShowWindow(sw);
      SDL_Surface* s = SDL_GetWindowSurface(sw);
      if (!s) continue;
      SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), pw, ph, 32, pw * 4, SDL_PIXELFORMAT_RGB888);
      if (src) {
        SDL_BlitSurface(src, nullptr, s, nullptr);
        SDL_FreeSurface(src);
      }
      SDL_UpdateWindowSurface(sw);
    }
    if (!dirty.empty() || !dead.empty()) Restack();
    if (gone && hadFocus) KeepFocusOnActive();
  }

  // The desktop gives the keyboard to each window shown (SDL does so itself
  // without a window manager) and to nobody when the focused one goes: once
  // a menu, a tooltip or a dialog went, the focus goes back to the window
  // the window layer has active, or the keys would be lost.
  void KeepFocusOnActive() {
    HWND active;
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      active = PlatInput().active ? PlatTopLevelOf(PlatInput().active) : nullptr;
    }
    auto it = windows_.find(active);
    if (it == windows_.end() || !it->second || !(SDL_GetWindowFlags(it->second) & SDL_WINDOW_SHOWN)) return;
    SDL_SetWindowInputFocus(it->second);
  }

  // The desktop stacks the windows as the window layer does: a box made
  // while the frame was still being shown stays above it.
  void Restack() {
    std::vector<HWND> order;  // bottom first
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef d = PlatWndGet(PlatDesktop());
      if (!d) return;
      for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
        PlatWndRef w = PlatWndGet(*it);
        auto sw = windows_.find(*it);
        if (w && (w->style & WS_VISIBLE) && !w->minimized && sw != windows_.end() && sw->second) order.push_back(*it);
      }
    }
    if (order == stack_) return;
    for (HWND h : order) SDL_RaiseWindow(windows_[h]);
    stack_ = std::move(order);
  }

  // What a window manager shows of a window: its title, and the window it
  // belongs to, so that a dialog or the splash stays above its owner.
  void TellWindowManager(HWND h, SDL_Window* sw) {
    std::u16string text;
    HWND owner = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef w = PlatWndGet(h);
      if (!w) return;
      text = w->text;
      owner = w->owner ? PlatTopLevelOf(w->owner) : nullptr;
    }
    std::string title = Plat_ToUtf8(text);
    auto shown = titles_.find(h);
    if (shown == titles_.end() || shown->second != title) {
      SDL_SetWindowTitle(sw, title.c_str());
      titles_[h] = std::move(title);
    }
    auto ownerWindow = windows_.find(owner);
    if (owner && owner != h && ownerWindow != windows_.end() && ownerWindow->second && owners_[h] != owner) {
      // On X11 this is the transient-for hint.
      SDL_SetWindowModalFor(sw, ownerWindow->second);
      owners_[h] = owner;
    }
  }

  // The window's class icon as the desktop's window icon.
  void SetIcon(HWND h, SDL_Window* sw) {
    HICON icon = nullptr;
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      // A dialog shows the icon of the window it belongs to.
      PlatWndRef w = PlatWndGet(h);
      for (int depth = 0; w && !icon && depth < 8; ++depth) {
        if (w->cls) icon = w->cls->icon;
        w = w->owner ? PlatWndGet(PlatTopLevelOf(w->owner)) : nullptr;
      }
    }
    std::vector<uint32_t> pixels;
    int iw = 0, ih = 0;
    if (!icon || !Plat_IconArgb(icon, &pixels, &iw, &ih)) return;
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), iw, ih, 32, iw * 4, SDL_PIXELFORMAT_ARGB8888)) {
      SDL_SetWindowIcon(sw, s);
      SDL_FreeSurface(s);
    }
  }

  // Window coordinates of an SDL window to screen coordinates.
  bool ToScreen(Uint32 id, int x, int y, int* sx, int* sy) {
    auto it = byId_.find(id);
    if (it == byId_.end()) return false;
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndGet(it->second);
    if (!w) return false;
    *sx = w->rect.left + x;
    *sy = w->rect.top + y;
    return true;
  }

  // A file dropped from the desktop goes, at the cursor's place, to the
  // registered drop target there or else as WM_DROPFILES to a window that
  // accepts files.
  void DropFile(const SDL_DropEvent& drop) {
    if (!drop.file) return;
    std::string path = drop.file;
    SDL_free(drop.file);
    auto it = byId_.find(drop.windowID);
    if (it == byId_.end()) return;
    POINT pt{};
    GetCursorPos(&pt);
    Plat_DeliverDesktopDrop(it->second, {Plat_LinuxToWinPath(path)}, pt);
  }

  // The next window event waiting in SDL's queue, past key releases; false
  // when there is none.
  bool NextWindowEvent(SDL_WindowEvent* out) {
    SDL_Event waiting[64];
    const int n = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < n; ++i) {
      if (waiting[i].type == SDL_KEYUP) continue;
      if (waiting[i].type != SDL_WINDOWEVENT) return false;
      *out = waiting[i].window;
      return true;
    }
    return false;
  }
  // A key release SDL makes up as the focus leaves a window.
  bool FocusLossIsNext() {
    SDL_WindowEvent w{};
    return NextWindowEvent(&w) && w.event == SDL_WINDOWEVENT_FOCUS_LOST;
  }
  // The focus lost by one window of the program goes to another at once.
  bool FocusGainIsNext() {
    SDL_WindowEvent w{};
    return NextWindowEvent(&w) && w.event == SDL_WINDOWEVENT_FOCUS_GAINED && byId_.count(w.windowID);
  }
  // The focus arrived: SDL presses again, right after this event, the keys
  // still held. A key whose release was taken for a made-up one and that is
  // not pressed again was really let go meanwhile.
  void SettleReleases() {
    if (madeUpReleases_.empty()) return;
    SDL_Event waiting[64];
    const int n = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::set<UINT> pressedAgain;
    for (int i = 0; i < n && waiting[i].type == SDL_KEYDOWN; ++i) pressedAgain.insert(VkOf(waiting[i].key.keysym.sym));
    for (UINT vk : madeUpReleases_)
      if (!pressedAgain.count(vk)) Plat_InjectKey(vk, false);
    madeUpReleases_.clear();
  }
  void ReleaseHeldKeys() {
    for (UINT vk = VK_CANCEL; vk < 256; ++vk) {
      if (vk == VK_MBUTTON || vk == 0x05 || vk == 0x06) continue;  // mouse buttons stay the mouse's
      if (GetAsyncKeyState(static_cast<int>(vk)) < 0) Plat_InjectKey(vk, false);
    }
  }

  void Handle(const SDL_Event& e) {
    int x, y;
    switch (e.type) {
      case SDL_MOUSEMOTION:
        if (ToScreen(e.motion.windowID, e.motion.x, e.motion.y, &x, &y)) Plat_InjectMouseMove(x, y);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (!ToScreen(e.button.windowID, e.button.x, e.button.y, &x, &y)) break;
        Plat_InjectMouseMove(x, y);
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        Plat_InjectMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL: Plat_InjectMouseWheel(e.wheel.y * WHEEL_DELTA); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const UINT vk = VkOf(e.key.keysym.sym);
        if (!vk) break;
        const bool down = e.type == SDL_KEYDOWN;
        // When the focus moves between two windows of the program (a menu
        // shown, the focus given back) SDL releases every held key and
        // presses it again: the user's Alt is still down, and a menu must
        // not take the pair for a press of Alt alone.
        if (!down && FocusLossIsNext()) {
          madeUpReleases_.insert(vk);  // settled when the focus arrives
          break;
        }
        if (down && !e.key.repeat && GetAsyncKeyState(static_cast<int>(vk)) < 0) {
          madeUpReleases_.erase(vk);
          break;
        }
        Plat_InjectKey(vk, down);
        break;
      }
      case SDL_DROPFILE:
        DropFile(e.drop);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          auto it = byId_.find(e.window.windowID);
          if (it != byId_.end()) PostMessageW(it->second, WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && !FocusGainIsNext()) {
          // The keyboard went to another program: what it held here is let go.
          ReleaseHeldKeys();
          madeUpReleases_.clear();
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          SettleReleases();
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          auto it = byId_.find(e.window.windowID);
          if (it != byId_.end()) WindowChanged(it->second);
        }
        break;
      default: break;
    }
  }

  // Key releases SDL made up as the focus moved between the program's
  // windows (SDL thread only).
  std::set<UINT> madeUpReleases_;
  std::mutex lock_;
  std::condition_variable started_;
  int state_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  SIZE screen_{1280, 1024};
  std::set<HWND> dirty_, dead_;
  std::deque<std::function<void()>> tasks_;
  std::condition_variable taskDone_;
  std::map<HWND, SDL_Window*> windows_;
  std::map<Uint32, HWND> byId_;
  std::map<HWND, std::string> titles_;
  std::map<HWND, HWND> owners_;
  std::vector<HWND> stack_;
  std::map<HWND, RECT> placed_;
  std::map<HWND, NativeChild> natives_;  // by the window they belong to
};

}  // namespace

std::unique_ptr<PlatWindowBackend> PlatMakeSdlBackend() {
  auto b = std::make_unique<SdlBackend>();
  if (!b->Start()) return nullptr;
  return b;
}
