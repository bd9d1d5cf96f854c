// The video strip's thumbnails: one cache instance per view, made for the
// current media at the strip's thumbnail size. The cache's worker tells of
// finished frames; the news reaches the view only as a posted command that
// carries a token (the view's id and the cache's generation), looked up
// under a lock: a view that closed, or a cache that was remade, is simply
// not found, and nothing reads a view that may be gone.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/window.h"
#include "trackview/videotrack.h"
#include "video/videocache.h"

namespace {

constexpr int kVfBufferLimit = 64;
constexpr DWORD kVfNotifyIntervalMs = 100;
constexpr DWORD kVfAreas = 0x8010;

// Holds ids and a window handle but no view pointer, so the notifying side has nothing of the view
// to dereference.
struct VfEntry {
  DWORD viewId;
  DWORD generation;
  HWND window;
};

// Guards the entry list. As a function-local static it is built on first use, whichever thread
// comes first.
std::mutex& VfLock() {
  static std::mutex lock;
  return lock;
}
std::vector<VfEntry>& VfEntries() {
  static std::vector<VfEntry> entries;
  return entries;
}
// Incremented before use, so the first id is 1 and 0 is left to mean a strip that has no id yet.
DWORD g_vfNextViewId;

// The view id fills the high 32 bits and the generation the low 32: view 3 with generation 2 is
// 0x0000000300000002. This relies on a 64-bit LPARAM.
DWORD VfTokenView(LPARAM token) { return static_cast<DWORD>(static_cast<uint64_t>(token) >> 32); }
DWORD VfTokenGeneration(LPARAM token) { return static_cast<DWORD>(static_cast<uint64_t>(token)); }

// Keeps one entry per view: a remade cache overwrites the generation in place, and tokens of the
// earlier cache stop matching.
void VfRegister(const tKVVIDEOSTRIP* s, HWND window) {
  std::lock_guard<std::mutex> hold(VfLock());
  auto& entries = VfEntries();
  for (VfEntry& e : entries) {
    if (e.viewId == s->viewId) {
      e.generation = s->generation;
      e.window = window;
      return;
    }
  }
  entries.push_back(VfEntry{s->viewId, s->generation, window});
}

void VfUnregister(DWORD viewId) {
  std::lock_guard<std::mutex> hold(VfLock());
  auto& entries = VfEntries();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [viewId](const VfEntry& e) { return e.viewId == viewId; }),
                entries.end());
}

// The worker's render of one frame into a cache buffer.
BOOL VfRender(void* context, DWORD frameLow, DWORD frameHigh, BITMAPINFOHEADER* dib, void* bits, DWORD copyMode) {
  // The halves are joined as unsigned values, so a low half with its top bit set doesn't spill
  // into the high half. The context is the project given to VideoCache_SetCallbacks.
  const int64_t frame = static_cast<int64_t>((static_cast<uint64_t>(frameHigh) << 32) | frameLow);
  return VideoThumb_ReadProjectFrame(static_cast<tKVPROJECT*>(context), frame, dib, bits, nullptr, -1, copyMode, FALSE) ==
         S_OK;
}

void VfNotify(void*, DWORD_PTR token) { VideoTrack_PostCompletion(static_cast<LPARAM>(token)); }

void VfDestroyCache(tKVVIDEOSTRIP* s) {
  // Unregistering comes first, so a frame finished while the cache is being destroyed finds no
  // entry and posts nothing. viewId and generation survive, which lets the next cache count on
  // from them.
  VfUnregister(s->viewId);
  if (s->cache) VideoCache_DestroyInstance(s->cache, nullptr);
  s->cache = nullptr;
  s->cacheMedia = nullptr;
  // Zeroed so that VideoTrack_PrepareCache sets the frame size again on the next cache.
  s->thumbWidth = s->thumbHeight = 0;
}

}  // namespace

// May be called without a strip. VideoTrack_State can make a new one later, which gets a new view
// id, so tokens still queued from the old strip don't match it.
void VideoTrack_Free(tKVTRACKVIEW* view) {
  tKVVIDEOSTRIP* s = view->videoStrip;
  if (!s) return;
  VfDestroyCache(s);
  delete s;
  view->videoStrip = nullptr;
}

LPARAM VideoTrack_Token(tKVTRACKVIEW* view) {
  const tKVVIDEOSTRIP* s = view->videoStrip;
  if (!s || !s->cache) return 0;
  return static_cast<LPARAM>((static_cast<uint64_t>(s->viewId) << 32) | s->generation);
}

BOOL VideoTrack_PostCompletion(LPARAM token) {
  std::lock_guard<std::mutex> hold(VfLock());
  for (const VfEntry& e : VfEntries()) {
    if (e.viewId != VfTokenView(token) || e.generation != VfTokenGeneration(token)) continue;
    // Posted with the lock held, so the view can't unregister between the lookup and the post.
    // PostMessageW doesn't wait for the receiver, so the lock is not held for the window's thread.
    return e.window ? PostMessageW(e.window, WM_COMMAND, KVCMD_VIDEO_FRAME_READY, token) : FALSE;
  }
  return FALSE;
}

// The token is compared again although the post checked it, because the cache may have been remade
// while the message was queued.
void VideoTrack_OnFrameReady(tKVTRACKVIEW* view, LPARAM token) {
  // A completion of an earlier cache (or of another view) changes nothing here.
  if (token == 0 || token != VideoTrack_Token(view)) return;
  TrackView_InvalidateVideoTrack(view);
}

// Runs on each paint that draws thumbnails and does little unless the media or the size changed.
// If creation fails, s->cache stays null, the other calls do nothing, and the next such paint
// tries again.
void VideoTrack_PrepareCache(tKVTRACKVIEW* view, LONG width, LONG height) {
  tKVVIDEOSTRIP* s = VideoTrack_State(view);
  tKVPROJECT* p = view->project;
  if (!s || !p) return;
  const void* media = p->videoMedia;
  // The media pointer serves only as an identity to compare; it isn't dereferenced here.
  if (s->cache && s->cacheMedia != media) VfDestroyCache(s);
  if (!s->cache) {
    if (FAILED(VideoCache_CreateInstance(&s->cache, kVfBufferLimit)) || !s->cache) return;
    if (s->viewId == 0) s->viewId = ++g_vfNextViewId;
    // Must come before the callbacks are set, since the token passed there is built from viewId
    // and generation, and needs s->cache as well.
    ++s->generation;
    s->cacheMedia = media;
    VideoCache_SetCallbacks(s->cache, VfRender, p, VfNotify, nullptr, static_cast<DWORD_PTR>(VideoTrack_Token(view)),
                            kVfNotifyIntervalMs);
    VfRegister(s, view->window);
  }
  if (width != s->thumbWidth || height != s->thumbHeight) {
    VideoCache_SetFrameSize(s->cache, width, height);
    s->thumbWidth = width;
    s->thumbHeight = height;
  }
}

void VideoTrack_WantFrame(tKVTRACKVIEW* view, int64_t frame) {
  tKVVIDEOSTRIP* s = view->videoStrip;
  if (!s || !s->cache || frame < 0) return;
  tKVVIDEOCACHEREQ r{};
  r.frame = frame;
  r.search = KVCACHE_EXACT;
  r.kind = 1;
  VideoCache_AddWant(s->cache, &r);
}

void VideoTrack_CommitWants(tKVTRACKVIEW* view) {
  tKVVIDEOSTRIP* s = view->videoStrip;
  if (s && s->cache) VideoCache_CommitWants(s->cache);
}

BOOL VideoTrack_DrawFrame(tKVTRACKVIEW* view, HDC dc, int64_t frame, const RECT& target, const RECT& clip) {
  tKVVIDEOSTRIP* s = view->videoStrip;
  if (!s || !s->cache || frame < 0) return FALSE;
  tKVVIDEOCACHEREQ r{};
  r.frame = frame;
  r.search = KVCACHE_NEAREST;
  tKVVIDEOCACHEBUF* b = nullptr;
  if (VideoCache_Lookup(s->cache, &r, &b, FALSE) != S_OK || !b) return FALSE;
  BOOL drawn = FALSE;
  if (b->dib && b->bits) {
    // Saving and restoring the DC confines the clip and the stretch mode to this thumbnail.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    const LONG w = b->dib->biWidth, h = b->dib->biHeight < 0 ? -b->dib->biHeight : b->dib->biHeight;
    SetStretchBltMode(dc, HALFTONE);
    drawn = StretchDIBits(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, 0, 0, w, h,
                          b->bits, reinterpret_cast<const BITMAPINFO*>(b->dib), DIB_RGB_COLORS, SRCCOPY) != 0;
    RestoreDC(dc, saved);
  }
  // Read before the release, after which b is no longer ours.
  const bool exact = b->frame == frame && !b->stale;
  VideoCache_ReleaseBuffer(s->cache, b);
  return drawn && exact;
}
