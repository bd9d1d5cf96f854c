// The window layer's own records: classes, windows and the per-thread
// message queues, and the locks they live under. Not for callers outside
// platform/window.
//
// Lock order: the window lock (tree, classes, window fields) before the
// dispatcher lock (queue contents, which wait checks read). Window
// procedures are never called with either held.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/region.h"
#include "platform/threads/wait_internal.h"
#include "platform/window/winuser.h"

struct PlatWndClass {
  ATOM atom = 0;
  std::u16string name;  // as registered
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::u16string menuName;
  LPCWSTR menuId = nullptr;  // integer menu names
  std::vector<BYTE> extra;
  int windows = 0;  // live windows of the class
  bool isSystem = false;
};
using PlatWndClassRef = std::shared_ptr<PlatWndClass>;

struct PlatMsgQueue;
using PlatMsgQueueRef = std::shared_ptr<PlatMsgQueue>;

struct PlatWnd {
  HWND handle = nullptr;
  PlatWndClassRef cls;
  DWORD tid = 0;
  std::weak_ptr<PlatMsgQueue> queue;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HINSTANCE instance = nullptr;
  UINT_PTR id = 0;  // child id, or the menu of a top-level window
  LONG_PTR userData = 0;
  std::vector<BYTE> extra;
  HWND parent = nullptr;  // the desktop for top-level windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, topmost first
  RECT rect{};    // window rectangle in the parent's client coordinates
  RECT client{};  // client rectangle in the same coordinates
  std::u16string text;
  std::vector<std::pair<std::u16string, HANDLE>> props;
  // Painting: the update region in client coordinates.
  GdiRegionData update;
  bool frameDirty = false;  // the non-client area waits for WM_NCPAINT
  bool erase = false;
  bool internalPaint = false;
  bool needsPaint = false;  // counted in the owning queue
  bool created = false;
  bool destroying = false;
  bool maximized = false;
  bool minimized = false;
  RECT normal{};  // placement while not minimised or maximised
  // Pixels of a top-level window (window rectangle size, 0x00RRGGBB).
  std::vector<uint32_t> pixels;
  int pixelW = 0;
  int pixelH = 0;
  // Set once a device context on the window was released: a top-level
  // window that never drew leaves what lies beneath it visible.
  bool drawn = false;
  // SetWindowRgn: the window's shape in window coordinates; compositing
  // and hit testing leave out what lies outside it.
  GdiRegionData shape;
  bool shaped = false;
  // Scroll bars: SB_HORZ and SB_VERT.
  struct Scroll {
    int min = 0, max = 100, page = 0, pos = 0, track = 0;
    bool enabled = true;
    UINT arrows = 0;        // ESB_DISABLE_* of the arrows
    bool tracking = false;  // the thumb is being dragged: `track` holds where
    bool made = false;      // set up once (style or scroll calls)
  } scroll[2];
  HFONT font = nullptr;
};
using PlatWndRef = std::shared_ptr<PlatWnd>;

// A message sent to another thread's window (or a notification).
struct PlatSentMsg {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  bool notify = false;  // SendNotifyMessage: nobody waits
  PlatMsgQueueRef sender;
  SENDASYNCPROC callback = nullptr;
  ULONG_PTR callbackData = 0;
};
using PlatSentMsgRef = std::shared_ptr<PlatSentMsg>;

struct PlatTimer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  int64_t due = 0;  // milliseconds of the platform clock
  TIMERPROC proc = nullptr;
};

// A thread's message queue. It is a waitable object that only its own thread
// waits on: ready when a sent message or a reply came in, or when messages of
// the kinds the thread waits for are there.
struct PlatMsgQueue : PlatWaitable {
  PlatMsgQueue() : PlatWaitable(PlatObjectKind::Other) {}
  PlatWaitCheck Check(DWORD tid, uint64_t token) override;

  DWORD tid = 0;
  bool alive = true;
  // Guarded by the dispatcher lock.
  std::deque<MSG> posted;
  std::deque<MSG> input;
  std::deque<PlatSentMsgRef> sent;
  std::vector<PlatSentMsgRef> serving;  // being answered, innermost last
  std::vector<PlatTimer> timers;
  bool quit = false;
  int quitCode = 0;
  DWORD changed = 0;  // QS_ bits that arrived since the last look
  int64_t lookedAt = 0;  // clock time of that look (ms)
  int paintCount = 0;
  bool replyArrived = false;
  // How the owner is waiting right now.
  UINT waitMask = 0;
  bool waitAvailable = false;  // level (present) rather than new arrivals

  DWORD CurrentBits(int64_t nowMs) const;
};

// The window lock.
std::recursive_mutex& PlatWndLock();
// Live windows; desktop and message-only root included.
PlatWndRef PlatWndGet(HWND h);
// As PlatWndGet, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
PlatWndRef PlatWndCheck(HWND h);
HWND PlatDesktop();
HWND PlatMessageRoot();
// With the window lock: every live window.
std::map<HWND, PlatWndRef>& PlatWndTable();

// The calling thread's queue (made on first use) and another thread's.
PlatMsgQueueRef PlatQueueCurrent();
PlatMsgQueueRef PlatQueueOf(DWORD tid);
// With the dispatcher lock: marks arrivals and wakes the owner.
void PlatQueueSignal(PlatMsgQueue& q, DWORD bits);
// Posts an input message (mouse or key) to the queue of the window's thread.
void PlatQueuePostInput(HWND hwnd, const MSG& msg);
// Answers every sent message waiting in the calling thread's queue; true when
// it answered any.
bool PlatServeSentMessages();
// Waits on the thread's queue with the given mask (0: only sent messages and
// replies), serving sent messages; false on timeout.
bool PlatQueueWait(UINT mask, bool available, DWORD timeoutMs);

// Window procedure call with the current thread's bookkeeping.
LRESULT PlatCallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Painting bookkeeping (window lock held): keeps needsPaint and the queue's
// count in step with the update region.
void PlatPaintStateChanged(PlatWnd& w);
// The top-level (desktop child) a window belongs to; itself for top-levels.
HWND PlatTopLevelOf(HWND h);
// A window's client origin in screen coordinates (window lock held).
POINT PlatClientToScreenOrigin(const PlatWnd& w);
POINT PlatWindowToScreenOrigin(const PlatWnd& w);
// With the window lock: the deepest visible, enabled-or-not window at a
// screen point (NULL over the bare desktop).
HWND PlatWindowAtPoint(POINT screen);
// Whether a point in window coordinates lies inside the window's shape (a
// window without one is its whole rectangle).
inline bool PlatInShape(const PlatWnd& w, int x, int y) { return !w.shaped || w.shape.contains(x, y); }
// The window under a point when the windows listed (and what lies inside
// them) are looked through: where a hit test answering HTTRANSPARENT sends
// the mouse.
HWND PlatWindowAtPointBeneath(POINT screen, const std::vector<HWND>& skip);
// Forgets focus, capture, tracking and active state held by a window that
// goes away.
void PlatInputForget(HWND h);
// Resizes a top-level window's pixel buffer to its window rectangle.
void PlatSurfaceResize(PlatWnd& w);
// The backend is told a top-level window changed (shown, moved, painted).
void PlatBackendWindowChanged(HWND top);

// Drops a dying window's timers.
void PlatTimersDropWindow(HWND hwnd, PlatMsgQueue* q);
// Registered names shared by window messages and clipboard formats
// (0xC000 and up; case-insensitive); 0 for an empty name.
UINT Plat_RegisterAtomName(LPCWSTR name);
// The name of a registered number, empty when unknown.
std::u16string Plat_AtomName(UINT atom);
// With the window lock: enters a new window into the table under a fresh
// handle.
HWND PlatNewHandle(const PlatWndRef& w);
// Whether a window is of the class (name or atom; NULL: any) and has the
// title (NULL: any).
bool PlatWndMatches(const PlatWnd& w, LPCWSTR className, LPCWSTR name);
// Thickness of the non-client parts around the client area for a style
// (caption and frames; scroll bars when `scrollBars`).
RECT PlatNcInsets(DWORD style, DWORD exStyle, bool scrollBars);
// Activation (input.cpp): makes a top-level window the active one.
void PlatActivate(HWND top, UINT how);
// Who takes the activation when the active `leaving` is hidden or destroyed:
// its owner when enabled, else the first visible, enabled top-level window,
// else none.
HWND PlatNextActive(HWND leaving);
HWND PlatActiveWindow();
// Painting (paint.cpp): forgets a dying window's paint state.
void PlatPaintForget(PlatWnd& w);
// A window that was hidden, and its children, paint nothing they were
// waiting to paint: a hidden window draws nothing.
void PlatPaintDropHidden(PlatWnd& w);
// Puts a window on top of its siblings (topmost ones stay above).
void PlatRaiseWindow(HWND hwnd);
