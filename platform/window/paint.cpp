// Update regions, WM_PAINT, device contexts on windows and scrolling.
#include "platform/window/paint.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gdi/dc.h"
#include "platform/gdi/object.h"
#include "platform/gdi/region.h"
#include "platform/gdi/surface.h"
#include "platform/lasterror.h"
#include "platform/threads/thread.h"
#include "platform/window/backend.h"
#include "platform/window/caret_internal.h"
#include "platform/window/message.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// A window's part of its top-level window's pixels.
class WndSurface : public GdiSurface {
 public:
  // Holds handles and a snapshot of the origin and size. The pixels are looked up anew on each
  // call, so a surface made before PlatSurfaceResize swapped buffers finds the current one
  // afterwards.
  WndSurface(HWND top, HWND wnd, POINT origin, SIZE size) : top_(top), wnd_(wnd), origin_(origin), size_(size) {}
  GdiRaster pixels() override {
    if (top_ && top_ == PlatDesktop()) return ScreenPixels();
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    GdiRaster r;
    PlatWndRef t = PlatWndGet(top_);
    // With no top-level window, or one without a buffer yet, the caller still gets a valid raster:
    // one static pixel, matching the 1 by 1 that bufferSize() reports in the same case.
    if (!t || t->pixels.empty()) {
      static uint32_t dummy = 0;
      r.bits = reinterpret_cast<uint8_t*>(&dummy);
      r.width = r.height = 1;
      r.stride = 4;
      return r;
    }
    r.bits = reinterpret_cast<uint8_t*>(t->pixels.data());
    r.width = t->pixelW;
    r.height = t->pixelH;
    // The raster spans the whole top-level buffer, not just this window's part; origin() and
    // size() tell where the part lies. A buffer 200 pixels wide has a stride of 800 bytes.
    r.stride = static_cast<ptrdiff_t>(t->pixelW) * 4;
    return r;
  }
  SIZE bufferSize() override {
    if (top_ && top_ == PlatDesktop()) return SIZE{std::max<LONG>(1, size_.cx), std::max<LONG>(1, size_.cy)};
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef t = PlatWndGet(top_);
    if (!t || t->pixels.empty()) return SIZE{1, 1};
    return SIZE{t->pixelW, t->pixelH};
  }
  POINT origin() override { return origin_; }
  SIZE size() override { return size_; }
  HWND top() const { return top_; }
  HWND wnd() const { return wnd_; }

 private:
  // The desktop's context reads the screen as the windows are stacked on
  // it, composed when first read; what is drawn on it stays with the
  // context.
  GdiRaster ScreenPixels() {
    // An empty vector means not composed yet. Width and height are held to at least 1, so after
    // the first read it is not empty and the screen is not composed again over what was drawn.
    if (screen_.empty()) {
      screen_.resize(static_cast<size_t>(std::max<LONG>(1, size_.cx)) * std::max<LONG>(1, size_.cy));
      Plat_ComposeScreen(screen_.data(), std::max<LONG>(1, size_.cx), std::max<LONG>(1, size_.cy));
    }
    GdiRaster r;
    r.bits = reinterpret_cast<uint8_t*>(screen_.data());
    r.width = std::max<LONG>(1, size_.cx);
    r.height = std::max<LONG>(1, size_.cy);
    r.stride = static_cast<ptrdiff_t>(r.width) * 4;
    return r;
  }
  std::vector<uint32_t> screen_;
  HWND top_;
  HWND wnd_;
  POINT origin_;
  SIZE size_;
};

// Guards the map in Dcs(). It is not held together with the window lock: MakeDc, FreeDc and
// WindowFromDC each keep their map access in a scope of its own.
std::mutex g_dcLock;
// Owns the surface behind each window DC, as the DC itself was given only a raw pointer. The map
// is allocated once and not destroyed, so it stays usable while static objects are torn down.
std::map<HDC, std::unique_ptr<WndSurface>>& Dcs() {
  static auto* dcs = new std::map<HDC, std::unique_ptr<WndSurface>>;
  return *dcs;
}

// The client rectangle moved to 0,0, with a negative width or height held to 0. A client from 4 to
// 204 across becomes 0 to 200.
RECT ClientBox(const PlatWnd& w) {
  return RECT{0, 0, std::max<LONG>(0, w.client.right - w.client.left), std::max<LONG>(0, w.client.bottom - w.client.top)};
}

GdiRegionData RectRegion(const RECT& r) { return GdiRegionData::FromRect(r.left, r.top, r.right, r.bottom); }

// The part of a window's client area (client coordinates) its drawing may
// reach: inside its ancestors' client areas, without the children and
// siblings its styles clip. Window lock held.
GdiRegionData VisibleClient(const PlatWnd& w, bool clipChildren) {
  GdiRegionData vis = RectRegion(ClientBox(w));
  // Ancestor rectangles are brought into this window's client coordinates through screen origins.
  // With the parent's client at 100,100 and this one at 110,130, the parent's box shifts by
  // -10,-30.
  POINT me = PlatClientToScreenOrigin(w);
  const PlatWnd* cur = &w;
  // Stops below the desktop and the message root, so a top-level window is not clipped by either
  // of them.
  while (cur->parent && cur->parent != PlatDesktop() && cur->parent != PlatMessageRoot()) {
    PlatWndRef p = PlatWndGet(cur->parent);
    if (!p) break;
    POINT po = PlatClientToScreenOrigin(*p);
    RECT pc = ClientBox(*p);
    OffsetRect(&pc, po.x - me.x, po.y - me.y);
    vis = GdiRegionData::Combine(vis, RectRegion(pc), RGN_AND);
    // Tested at each level with that level's own style, so siblings covering an ancestor also cut
    // into this window. The children list runs from the top down: entries before the window lie
    // above it, and the loop stops on reaching it.
    if (cur->style & WS_CLIPSIBLINGS) {
      for (HWND s : p->children) {
        if (s == cur->handle) break;
        PlatWndRef sw = PlatWndGet(s);
        if (!sw || !(sw->style & WS_VISIBLE)) continue;
        RECT r = sw->rect;
        OffsetRect(&r, po.x - me.x, po.y - me.y);
        vis = GdiRegionData::Combine(vis, RectRegion(r), RGN_DIFF);
      }
    }
    cur = p.get();
  }
  if (clipChildren) {
    for (HWND c : w.children) {
      PlatWndRef cw = PlatWndGet(c);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      // Child rectangles are already in this window's client coordinates, so no shift is needed
      // here.
      vis = GdiRegionData::Combine(vis, RectRegion(cw->rect), RGN_DIFF);
    }
  }
  return vis;
}

// A DC on a window's client area (or its whole window), clipped to `clip`
// (client or window coordinates) when given.
HDC MakeDc(HWND hwnd, bool whole, const GdiRegionData* clip, bool clipChildren) {
  HWND top;
  POINT origin;
  SIZE size;
  GdiRegionData region;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return nullptr;
    if (hwnd == PlatDesktop()) {
      top = hwnd;
      origin = POINT{0, 0};
      size = Plat_ScreenSize();
      region = RectRegion(RECT{0, 0, size.cx, size.cy});
    } else {
      top = PlatTopLevelOf(hwnd);
      PlatWndRef t = PlatWndGet(top);
      // A window under the message root has no pixels on screen. A null top sends its drawing to
      // the one-pixel raster and makes FreeDc skip the backend.
      if (!t || t->parent == PlatMessageRoot()) top = nullptr;
      POINT tOrigin = t ? PlatWindowToScreenOrigin(*t) : POINT{0, 0};
      POINT o = whole ? PlatWindowToScreenOrigin(*w) : PlatClientToScreenOrigin(*w);
      // Offset of the client area or window inside the top-level buffer. A top-level window at
      // 100,100 whose client starts at 104,123 on screen gives an origin of 4,23.
      origin = POINT{o.x - tOrigin.x, o.y - tOrigin.y};
      if (whole) {
        size = SIZE{w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
        region = RectRegion(RECT{0, 0, size.cx, size.cy});
      } else {
        RECT cb = ClientBox(*w);
        size = SIZE{cb.right, cb.bottom};
        region = VisibleClient(*w, clipChildren);
      }
    }
  }
  if (clip) region = GdiRegionData::Combine(region, *clip, RGN_AND);
  auto surface = std::make_unique<WndSurface>(top, hwnd, origin, size);
  HRGN rgn = GdiNewRegion(region);
  // The DC draws through the surface's address, which stays the same when the unique_ptr moves
  // into the map below. If no DC could be made, the surface is freed on return.
  HDC dc = Plat_CreateSurfaceDC(surface.get(), rgn);
  DeleteObject(rgn);
  if (!dc) return nullptr;
  std::lock_guard<std::mutex> lock(g_dcLock);
  Dcs()[dc] = std::move(surface);
  return dc;
}

// Returns false for a DC that MakeDc did not hand out or that was already released, and leaves it
// undeleted. The surface leaves the map first but lives on in s until the DC that points to it is
// gone.
bool FreeDc(HDC dc) {
  std::unique_ptr<WndSurface> s;
  {
    std::lock_guard<std::mutex> lock(g_dcLock);
    auto it = Dcs().find(dc);
    if (it == Dcs().end()) return false;
    s = std::move(it->second);
    Dcs().erase(it);
  }
  DeleteDC(dc);
  // Releasing the DC is what publishes the drawing: the top-level window is marked as drawn and
  // the backend told, with the window lock let go before the call.
  if (s->top()) {
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      if (PlatWndRef t = PlatWndGet(s->top())) t->drawn = true;
    }
    PlatBackendWindowChanged(s->top());
  }
  return true;
}

// Adds to the update region and trims it to the client area, so callers may pass huge rectangles.
// The erase request is sticky: a later call without it does not take it back. An empty region
// changes nothing, not even the erase flag.
void AddUpdate(PlatWnd& w, const GdiRegionData& r, bool erase) {
  if (r.empty()) return;
  w.update = GdiRegionData::Combine(w.update, r, RGN_OR);
  w.update = GdiRegionData::Combine(w.update, RectRegion(ClientBox(w)), RGN_AND);
  if (erase) w.erase = true;
  PlatPaintStateChanged(w);
}

// An erase request outlives a partial validation and is dropped once nothing is left to paint.
void SubUpdate(PlatWnd& w, const GdiRegionData& r) {
  w.update = GdiRegionData::Combine(w.update, r, RGN_DIFF);
  if (w.update.empty()) w.erase = false;
  PlatPaintStateChanged(w);
}

// Applies an invalidation or validation to a window and, as asked, its
// children (region in the window's client coordinates). Window lock held.
void Apply(PlatWnd& w, const GdiRegionData& r, UINT flags, bool top) {
  if (flags & RDW_INVALIDATE) {
    AddUpdate(w, r, (flags & RDW_ERASE) != 0);
    if (flags & RDW_FRAME) w.frameDirty = true;
  }
  if (flags & RDW_INTERNALPAINT) w.internalPaint = true;
  if (flags & RDW_NOINTERNALPAINT) w.internalPaint = false;
  if (flags & RDW_VALIDATE) {
    SubUpdate(w, r);
    if (flags & RDW_NOFRAME) w.frameDirty = false;
  }
  if (flags & RDW_NOERASE) w.erase = false;
  // The internal-paint flag was changed directly above, so the queue's count has to be brought in
  // line once more.
  PlatPaintStateChanged(w);
  // RDW_ALLCHILDREN forces the descent. Without it or RDW_NOCHILDREN, children are included only
  // if the window lacks WS_CLIPCHILDREN, since then its own painting can draw over them.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w.style & WS_CLIPCHILDREN));
  if (!top && (flags & RDW_NOCHILDREN)) children = false;
  if (!children) return;
  for (HWND c : w.children) {
    PlatWndRef cw = PlatWndGet(c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    GdiRegionData cr = r;
    // From parent to child client coordinates: an area 50,50 to 100,100 over a child whose client
    // starts at 40,40 becomes 10,10 to 60,60. Parts outside the child are trimmed in AddUpdate.
    cr.offset(-cw->client.left, -cw->client.top);
    // RDW_FRAME is taken out, so only the window named in the call gets its frame marked dirty.
    Apply(*cw, cr, flags & ~static_cast<UINT>(RDW_FRAME), false);
  }
}

// Paints now (same thread): the window, then its children that wait.
void PaintNow(HWND hwnd, bool children) {
  PlatWndRef w = PlatWndGet(hwnd);
  // A window of another thread is left alone, along with its children; its WM_PAINT stays pending
  // for that thread.
  if (!w || w->tid != GetCurrentThreadId()) return;
  // Sent without the window lock, because the handler runs arbitrary window code.
  if (w->needsPaint) SendMessageW(hwnd, WM_PAINT, 0, 0);
  if (!children) return;
  std::vector<HWND> kids;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    // The handler may have destroyed the window or changed its children, so it is looked up again
    // and the list copied before the walk.
    if (!PlatWndGet(hwnd)) return;
    kids = w->children;
  }
  // The list starts with the topmost child; walking it backwards paints the lowest first.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) PaintNow(*it, true);
}

}  // namespace

// Keeps needsPaint and the queue's paintCount in step. The count moves only when the state flips,
// so repeated invalidations add one in total. Call it after changing update, internalPaint or
// destroying. RedrawWindow and BeginPaint reach it with the window lock held, so the dispatch lock
// is taken second.
void PlatPaintStateChanged(PlatWnd& w) {
  bool needs = (!w.update.empty() || w.internalPaint) && !w.destroying;
  if (needs == w.needsPaint) return;
  w.needsPaint = needs;
  PlatMsgQueueRef q = w.queue.lock();
  if (!q) return;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  q->paintCount += needs ? 1 : -1;
  if (needs) PlatQueueSignal(*q, QS_PAINT);
}

// Setting destroying takes back this window's share of the queue's paint count and keeps later
// invalidations from raising it again.
void PlatPaintForget(PlatWnd& w) {
  w.update = GdiRegionData();
  w.internalPaint = false;
  w.destroying = true;
  PlatPaintStateChanged(w);
}

// Clears pending painting for a window and all its descendants. It complements RedrawWindow, which
// ignores new invalidations while a window is hidden.
void PlatPaintDropHidden(PlatWnd& w) {
  w.update = GdiRegionData();
  w.internalPaint = false;
  w.erase = false;
  PlatPaintStateChanged(w);
  for (HWND c : w.children)
    if (PlatWndRef cw = PlatWndGet(c)) PlatPaintDropHidden(*cw);
}

void PlatSurfaceResize(PlatWnd& w) {
  int cw = std::max<LONG>(0, w.rect.right - w.rect.left);
  int ch = std::max<LONG>(0, w.rect.bottom - w.rect.top);
  if (cw == w.pixelW && ch == w.pixelH && !w.pixels.empty()) return;
  // New area starts white. Rows are copied one at a time because old and new rows differ in
  // length: going from 300 by 200 to 400 by 150 keeps 150 rows of 300 pixels and leaves 100 white
  // columns at the right.
  std::vector<uint32_t> fresh(static_cast<size_t>(cw) * static_cast<size_t>(ch), 0xFFFFFFu);
  // What was drawn stays where it was until painted again.
  for (int y = 0; y < std::min(ch, w.pixelH); ++y)
    std::memcpy(&fresh[static_cast<size_t>(y) * cw], &w.pixels[static_cast<size_t>(y) * w.pixelW],
                static_cast<size_t>(std::min(cw, w.pixelW)) * 4);
  w.pixels.swap(fresh);
  w.pixelW = cw;
  w.pixelH = ch;
}

extern "C" BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
  if (!hwnd) hwnd = PlatDesktop();
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return FALSE;
    GdiRegionData r;
    // A region takes precedence over a rectangle, and with neither the whole client area is meant.
    // A handle that yields no region data leaves r empty, so no area is added or removed.
    if (rgn) {
      if (GdiRegionData* d = GdiRegionOf(rgn)) r = *d;
    } else if (rect) {
      r = RectRegion(*rect);
    } else {
      r = RectRegion(ClientBox(*w));
    }
    // Hidden windows are not painted; invalidating them is dropped.
    if (!(flags & RDW_INVALIDATE) || IsWindowVisible(hwnd)) Apply(*w, r, flags, true);
  }
  // Done after the window lock is released, since painting sends messages to window procedures.
  if (flags & RDW_UPDATENOW) PaintNow(hwnd, !(flags & RDW_NOCHILDREN));
  return TRUE;
}

extern "C" BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

extern "C" BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  // Stands for everything; AddUpdate cuts it down to the client area. The limits stay at half the
  // LONG range, so shifting the rectangle into child coordinates does not overflow.
  RECT all{-0x40000000, -0x40000000, 0x40000000, 0x40000000};
  return RedrawWindow(hwnd, rgn ? nullptr : &all, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

extern "C" BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  RECT all{-0x40000000, -0x40000000, 0x40000000, 0x40000000};
  // RDW_NOCHILDREN keeps the children's own update regions: validating a parent does not cancel
  // what they still have to paint.
  return RedrawWindow(hwnd, rect ? rect : &all, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

extern "C" BOOL ValidateRgn(HWND hwnd, HRGN rgn) {
  RECT all{-0x40000000, -0x40000000, 0x40000000, 0x40000000};
  return RedrawWindow(hwnd, rgn ? nullptr : &all, rgn, RDW_VALIDATE | RDW_NOCHILDREN);
}

// Paints before returning, but only windows that have something pending and belong to the calling
// thread.
extern "C" BOOL UpdateWindow(HWND hwnd) {
  if (!PlatWndCheck(hwnd)) return FALSE;
  PaintNow(hwnd, true);
  return TRUE;
}

extern "C" BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return FALSE;
  // The bounding box, not the exact area: pending parts 0,0 to 10,10 and 50,50 to 60,60 report 0,0
  // to 60,60. Asking does not clear the region.
  if (rect) *rect = w->update.empty() ? RECT{0, 0, 0, 0} : w->update.box();
  return w->update.empty() ? FALSE : TRUE;
}

// Copies the region into the caller's existing region object and leaves the window's own
// untouched. ERROR means a bad window or region handle.
extern "C" int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  GdiRegionData* d = GdiRegionOf(rgn);
  if (!w || !d) return ERROR;
  *d = w->update;
  return d->complexity();
}

extern "C" HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  if (!ps) return nullptr;
  GdiRegionData update;
  bool erase, frame;
  bool clipChildren;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return nullptr;
    // The pending state is taken and cleared in one step under the lock, before any message goes
    // out. Whatever the handlers below invalidate therefore counts towards the next WM_PAINT
    // instead of being lost.
    update = w->update;
    erase = w->erase;
    frame = w->frameDirty;
    clipChildren = (w->style & WS_CLIPCHILDREN) != 0;
    w->update = GdiRegionData();
    w->erase = false;
    w->frameDirty = false;
    w->internalPaint = false;
    PlatPaintStateChanged(*w);
  }
  // A wParam of 1 asks for the whole frame rather than a region of it.
  if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  PlatCaretPaintBegin(hwnd);
  *ps = PAINTSTRUCT{};
  // Drawing is limited to the region just taken. For a paint caused only by RDW_INTERNALPAINT that
  // region is empty, so the DC lets nothing through.
  HDC dc = MakeDc(hwnd, false, &update, clipChildren);
  ps->hdc = dc;
  ps->rcPaint = update.empty() ? RECT{0, 0, 0, 0} : update.box();
  ps->fErase = TRUE;
  // A nonzero answer means the handler erased the background, so fErase tells the painter there is
  // nothing left to erase.
  if (dc && erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

// Releasing the DC comes first, which passes the drawing on to the backend; then the caret bracket
// opened in BeginPaint is closed, even when ps is null.
extern "C" BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) FreeDc(ps->hdc);
  PlatCaretPaintEnd(hwnd);
  return TRUE;
}

extern "C" HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
  if (!hwnd) hwnd = PlatDesktop();
  // The region counts only together with DCX_INTERSECTRGN. Its coordinates must match the DC asked
  // for: window coordinates with DCX_WINDOW, otherwise client coordinates.
  GdiRegionData* c = (clip && (flags & DCX_INTERSECTRGN)) ? GdiRegionOf(clip) : nullptr;
  bool clipChildren = (flags & DCX_CLIPCHILDREN) != 0;
  // The window's own WS_CLIPCHILDREN style has the same effect as the flag.
  if (!clipChildren)
    if (PlatWndRef w = PlatWndGet(hwnd)) clipChildren = (w->style & WS_CLIPCHILDREN) != 0;
  return MakeDc(hwnd, (flags & DCX_WINDOW) != 0, c, clipChildren);
}

extern "C" HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, 0); }

extern "C" HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW); }

extern "C" int ReleaseDC(HWND, HDC dc) { return FreeDc(dc) ? 1 : 0; }

extern "C" HWND WindowFromDC(HDC dc) {
  std::lock_guard<std::mutex> lock(g_dcLock);
  auto it = Dcs().find(dc);
  return it == Dcs().end() ? nullptr : it->second->wnd();
}

extern "C" int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN updateRgn,
                              LPRECT updateRect, UINT flags) {
  // The caret stays where it is on the window, not on the moved pixels.
  PlatCaretPaintBegin(hwnd);
  // A destructor closes the caret bracket on every way out, including the early ERROR return.
  struct CaretBack {
    HWND h;
    ~CaretBack() { PlatCaretPaintEnd(h); }
  } caretBack{hwnd};
  GdiRegionData exposed;
  std::vector<HWND> moveKids;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return ERROR;
    RECT area = scroll ? *scroll : ClientBox(*w);
    RECT box = ClientBox(*w);
    IntersectRect(&area, &area, &box);
    // Pixels move only from and to places inside limit: the scroll rectangle cut to the client
    // area and then to clip.
    RECT limit = area;
    if (clip) IntersectRect(&limit, &limit, clip);
    // Move the pixels that stay visible.
    HWND top = PlatTopLevelOf(hwnd);
    PlatWndRef t = PlatWndGet(top);
    if (t && !t->pixels.empty() && IsWindowVisible(hwnd)) {
      POINT to = PlatWindowToScreenOrigin(*t), co = PlatClientToScreenOrigin(*w);
      int ox = co.x - to.x, oy = co.y - to.y;
      // Children are not cut out, so their pixels move along with the window's.
      GdiRegionData vis = VisibleClient(*w, false);
      vis = GdiRegionData::Combine(vis, RectRegion(limit), RGN_AND);
      // Source and target overlap, so reads come from a copy of the buffer; otherwise pixels
      // already moved would be moved again.
      std::vector<uint32_t> copy = t->pixels;
      GdiRegionData src = vis;
      src.offset(dx, dy);
      // Where visible pixels land and are still visible. With a visible height of 0 to 100 and dy
      // of -10, the target is 0 to 90, row 0 reads row 10, and rows 90 to 100 are left over as
      // exposed.
      GdiRegionData dst = GdiRegionData::Combine(src, vis, RGN_AND);
      dst.forEachRectIn(limit.left, limit.top, limit.right, limit.bottom, [&](int l, int tp, int r, int b) {
        for (int y = tp; y < b; ++y) {
          int ty = y + oy, sy = y - dy + oy;
          if (ty < 0 || ty >= t->pixelH || sy < 0 || sy >= t->pixelH) continue;
          for (int x = l; x < r; ++x) {
            int tx = x + ox, sx = x - dx + ox;
            if (tx < 0 || tx >= t->pixelW || sx < 0 || sx >= t->pixelW) continue;
            t->pixels[static_cast<size_t>(ty) * t->pixelW + tx] = copy[static_cast<size_t>(sy) * t->pixelW + sx];
          }
        }
      });
      exposed = GdiRegionData::Combine(vis, dst, RGN_DIFF);
    } else {
      // Without a buffer, or while hidden, nothing can be moved, so the whole area counts as
      // exposed.
      exposed = RectRegion(limit);
    }
    // The pending update region moves with the pixels.
    GdiRegionData inside = GdiRegionData::Combine(w->update, RectRegion(limit), RGN_AND);
    // Only the pending part inside the limit is shifted, and what leaves the limit is dropped.
    // Rows 20 to 30 waiting for paint become 10 to 20 with dy of -10.
    if (!inside.empty()) {
      w->update = GdiRegionData::Combine(w->update, inside, RGN_DIFF);
      inside.offset(dx, dy);
      w->update = GdiRegionData::Combine(w->update, GdiRegionData::Combine(inside, RectRegion(limit), RGN_AND), RGN_OR);
    }
    if (flags & SW_SCROLLCHILDREN) moveKids = w->children;
  }
  for (HWND c : moveKids) {
    RECT r;
    {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef cw = PlatWndGet(c);
      if (!cw) continue;
      r = cw->rect;
    }
    // The children's pixels were already moved above, so they are repositioned without a redraw,
    // and outside the window lock.
    SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  if (updateRgn)
    if (GdiRegionData* d = GdiRegionOf(updateRgn)) *d = exposed;
  if (updateRect) *updateRect = exposed.empty() ? RECT{0, 0, 0, 0} : exposed.box();
  // Without SW_INVALIDATE the exposed area is only reported, and repainting it is up to the
  // caller.
  if (flags & SW_INVALIDATE) {
    HRGN r = GdiNewRegion(exposed);
    RedrawWindow(hwnd, nullptr, r, RDW_INVALIDATE | ((flags & SW_ERASE) ? RDW_ERASE : 0));
    DeleteObject(r);
  }
  // The pixels were changed directly in the buffer rather than through a DC, so the notice FreeDc
  // would give has to be sent here.
  if (PlatWndRef w = PlatWndGet(hwnd)) PlatBackendWindowChanged(PlatTopLevelOf(hwnd));
  return exposed.complexity();
}

extern "C" BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
  return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr, SW_INVALIDATE | SW_ERASE) != ERROR;
}

extern "C" BOOL LockWindowUpdate(HWND) { return TRUE; }
