// The fader's record: initialisation, taper and value/pixel mapping, layout,
// the range and step rules, notifications and the fader messages.
#include <algorithm>
#include <cstring>

#include "platform/win32.h"
#include "tarnk/controls/controller.h"
#include "tarnk/controls/fader_internal.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Keeps a fader's record consistent, whether the fader is a window of its own or is embedded by a
// host without one. FdInit fills the record, Fd_Layout turns its rectangle, style and thumb size
// into a track, and Fd_PlaceThumbs maps the positions onto that track. Fd_FaderMessage changes
// range, style or positions and then runs the steps that depend on them: taper before layout,
// layout before thumbs, thumbs before redraw. Changes are reported through the record's scroll
// callback or as messages to the window Fd_Receiver picks. The memory DC and cursors are shared
// and counted, so each initialisation needs one matching Fd_Release.
int g_faderInstances = 0;
HDC g_faderMemDc = nullptr;
HCURSOR g_faderCursors[3] = {};

int FdAlong(const RECT& r, bool vertical) { return vertical ? r.bottom - r.top : r.right - r.left; }
int FdAcross(const RECT& r, bool vertical) { return vertical ? r.right - r.left : r.bottom - r.top; }

// The window form's scroll procedure: WM_NOTIFY -104 with style 0x2, else
// the scroll message of the orientation.
int CALLBACK FdWindowScrollProc(void* instance, UINT id, UINT context, int code, INT* positions, UINT mask) {
  // The callback's instance argument is the record itself, because Fd_Report passes f there.
  auto* f = static_cast<tKVFADER*>(instance);
  HWND to = Fd_Receiver(f);
  if (!to) return 0;
  if (f->style & KVFS_NOTIFY) {
    tKVFADERNOTIFY n{};
    n.hdr.hwndFrom = f->hwnd;
    n.hdr.idFrom = id;
    n.hdr.code = static_cast<UINT>(KVFN_SCROLL);
    n.context = context;
    n.channelCount = f->channelCount;
    n.channelMask = mask;
    n.code = static_cast<UINT>(code);
    n.positions = positions;
    // SendMessageW returns only after the receiver has finished, so the notification can live on
    // the stack and point straight at the record's positions.
    SendMessageW(to, WM_NOTIFY, id, reinterpret_cast<LPARAM>(&n));
  } else {
    WPARAM w = static_cast<WORD>(code);
    // The high word has room for 16 bits of the first channel's position, and only the two thumb
    // codes carry it. A receiver that needs wider values or the second channel has to use the
    // notification form.
    if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) w |= static_cast<WPARAM>(static_cast<WORD>(positions[0])) << 16;
    SendMessageW(to, Fd_Vertical(f) ? WM_VSCROLL : WM_HSCROLL, w, reinterpret_cast<LPARAM>(f->hwnd));
  }
  return 0;
}

void FdInit(tKVFADER* f, DWORD style, const RECT& rect, HWND hwnd, bool windowless, HWND notifyOwner, UINT id,
            KVFADERSCROLLPROC proc, UINT context) {
  // Takes a reference on the shared DC and cursors. The thumb bitmap and image lists are not set
  // in this function although Fd_Layout reads them at the end, so the record must come in already
  // cleared.
  Fd_Acquire();
  f->hwnd = hwnd;
  f->style = style;
  f->id = id;
  f->scrollProc = proc;
  f->scrollContext = context;
  f->notifyOwner = notifyOwner;
  f->state = windowless ? KVFST_WINDOWLESS : 0;
  if (style & WS_DISABLED) f->state |= KVFST_DISABLED;
  if (style & KVFS_VERTICAL) f->state |= KVFST_VERTICAL;
  if (style & KVFS_COMMAND) f->state |= KVFST_COMMAND;
  if (style & KVFS_STEREO) {
    f->state |= KVFST_STEREO;
    // The plain scroll message has room for one position, so two channels force the notification
    // form, which carries the count, the mask and the whole array.
    f->style |= KVFS_NOTIFY;
    f->channelCount = 2;
  } else {
    f->channelCount = 1;
  }
  f->minimum = 0;
  f->maximum = 100;
  f->neutral = 50;
  f->positions[0] = f->positions[1] = 50;
  f->dragStart[0] = f->dragStart[1] = 50;
  f->gesture = -1;
  // One bit per channel, all selected at the start: (1 << 2) - 1 = 3 for stereo, 1 for mono.
  f->channelMask = (1u << f->channelCount) - 1;
  f->activeChannel = 0;
  f->lineStep = 1;
  // A tenth of the 0 to 100 range, rounded to nearest: 105 / 10 = 10. Fd_Step and KVFM_SETALL use
  // the same formula when no page step is given.
  f->pageStep = (100 + 5) / 10;
  KvValue_ComputeTaper(false, f->minimum, f->maximum, &f->taperOffset, &f->taperSpan);
  f->rect = rect;
  HDC screen = GetDC(nullptr);
  // GetDeviceCaps gives -1 for NUMCOLORS when the device has more than 8 bits per pixel, so this
  // tells a palette display from a deeper one.
  if (GetDeviceCaps(screen, NUMCOLORS) == -1) f->state |= KVFST_TRUECOLOUR;
  ReleaseDC(nullptr, screen);
  f->background = GetSysColor(COLOR_BTNFACE);
  f->caretBitmap = nullptr;
  f->cacheBitmap = nullptr;
  // Only the window form asks Fd_Layout to rebuild a cache bitmap.
  if (!windowless) f->state |= KVFST_CACHED;
  f->state |= KVFST_IMAGELOOK;
  // The style must be saved before the tick bits are masked off below. FaderInst_SetThumbBitmap
  // puts this copy back when it leaves the image look.
  f->savedStyle = f->style;
  f->savedNoTicks = (f->style & KVFS_TICKMASK) ? 0 : -1;
  f->style &= ~static_cast<DWORD>(KVFS_TICKMASK);
  f->state |= KVFST_NOTICKS;
  // Comes last because the layout reads the style, state, range, positions and rectangle set
  // above.
  Fd_Layout(f);
}

}  // namespace

void Fd_Acquire() {
  // Only the step from 0 to 1 creates the shared objects; later faders just raise the count.
  if (g_faderInstances++ == 0) {
    HDC screen = GetDC(nullptr);
    g_faderMemDc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    g_faderCursors[0] = LoadCursorW(nullptr, IDC_ARROW);
    g_faderCursors[1] = KvGetUICursor(27);
    g_faderCursors[2] = KvGetUICursor(28);
  }
}

void Fd_Release() {
  // An unmatched release is ignored, so the count cannot go below zero and make a later Fd_Acquire
  // skip the creation.
  if (g_faderInstances <= 0) return;
  if (--g_faderInstances == 0) {
    if (g_faderMemDc) DeleteDC(g_faderMemDc);
    g_faderMemDc = nullptr;
  }
}

HDC Fd_MemoryDc() { return g_faderMemDc; }
// An index outside 0 to 2 falls back to the arrow. The entries are null until the first
// Fd_Acquire.
HCURSOR Fd_Cursor(int which) { return g_faderCursors[which < 0 || which > 2 ? 0 : which]; }

// Gives the point in the minimum to maximum range at which v is drawn. Without the taper style
// that is v itself; Fd_PixelToValue applies the reverse step.
int Fd_Linear(const tKVFADER* f, int v) {
  if (!(f->style & KVFS_TAPER)) return v;
  return KvValue_Tapered(false, f->taperOffset, f->taperSpan, f->minimum, f->maximum, v);
}

void Fd_ComputeTaper(tKVFADER* f) {
  KvValue_ComputeTaper(false, f->minimum, f->maximum, &f->taperOffset, &f->taperSpan);
  // Whatever the range, the stored span is at least 1.
  if (f->taperSpan < 1) f->taperSpan = 1;
}

// Scales the value's distance from the minimum to the track length, in 64 bits so that a wide
// range cannot overflow the product. With range 0 to 100 and a track of 200, an untapered 25 lies
// 50 pixels from the start. Vertical faders count up from the bottom, so larger values are higher.
// A value outside the range is not clamped and lands off the track.
int Fd_ValueToPixel(const tKVFADER* f, int v) {
  long long range = static_cast<long long>(f->maximum) - f->minimum;
  // An empty range puts every value at the start of the track instead of dividing by zero.
  long long o = range == 0 ? 0 : (static_cast<long long>(Fd_Linear(f, v)) - f->minimum) * f->trackLength / range;
  if (Fd_Vertical(f)) return static_cast<int>(f->trackRect.bottom - f->marginY - o);
  return static_cast<int>(f->trackRect.left + f->marginX + o);
}

// Reverse of Fd_ValueToPixel. Points beyond either end give the limit at that end. The division
// truncates, so with range 0 to 100 and a track of 200, offsets 50 and 51 both give 25.
int Fd_PixelToValue(const tKVFADER* f, int c) {
  // Guards the division below and covers a record whose track has not been laid out yet.
  if (f->trackLength < 2) return f->minimum;
  long long o;
  if (Fd_Vertical(f)) {
    if (c < f->trackRect.top + f->marginY) return f->maximum;
    if (c > f->trackRect.bottom - f->marginY) return f->minimum;
    o = static_cast<long long>(f->trackRect.top) + f->marginY + f->trackLength - c;
  } else {
    if (c < f->trackRect.left + f->marginX) return f->minimum;
    if (c > f->trackRect.right - f->marginX) return f->maximum;
    o = static_cast<long long>(c) - f->trackRect.left - f->marginX;
  }
  long long range = static_cast<long long>(f->maximum) - f->minimum;
  int v = static_cast<int>(f->minimum + o * range / f->trackLength);
  // The pixel gives a point on the drawn scale, so the taper has to be undone to get the stored
  // value.
  if (f->style & KVFS_TAPER) v = KvValue_Untapered(false, f->taperOffset, f->taperSpan, f->minimum, f->maximum, v);
  return v;
}

bool Fd_PlaceThumbs(tKVFADER* f) { return Fd_PlaceThumbsWith(f, KVCTL_STRENGTH_NORMAL); }

// Moves each thumb along the track only; its edges across the track come from Fd_Layout. The
// result tells whether any thumb really moved, which lets the position messages skip a needless
// redraw. The controller's spring is renewed even when nothing moved.
bool Fd_PlaceThumbsWith(tKVFADER* f, int springStrength) {
  bool moved = false;
  bool vertical = Fd_Vertical(f);
  for (UINT c = 0; c < f->channelCount; ++c) {
    RECT& t = f->channels[c].thumb;
    // Centres the thumb on its value: length 18 at pixel 100 covers 91 to 109.
    int start = Fd_ValueToPixel(f, f->positions[c]) - f->thumbLength / 2;
    int& lo = vertical ? reinterpret_cast<int&>(t.top) : reinterpret_cast<int&>(t.left);
    int& hi = vertical ? reinterpret_cast<int&>(t.bottom) : reinterpret_cast<int&>(t.right);
    if (lo != start || hi != start + f->thumbLength) moved = true;
    lo = start;
    hi = start + f->thumbLength;
  }
  Fd_ControllerSpring(f, springStrength);
  return moved;
}

// Works out all the geometry from f->rect, which must hold the full rectangle on entry because the
// code narrows it in place. It needs the orientation and stereo state, and a new thumb length or
// range has to be in the record before it runs.
void Fd_Layout(tKVFADER* f) {
  bool vertical = Fd_Vertical(f);
  bool stereo = Fd_Stereo(f);
  bool lists = f->thumbLists[0] != nullptr;
  // Keeps the rectangle as given, since rect may shrink below. Fd_Invalidate repaints this one,
  // and KVFM_SETALL starts a new layout from it.
  f->fullRect = f->rect;
  RECT& r = f->rect;
  if (lists) {
    int width = vertical ? f->thumbSizes[0] : f->thumbSizes[3];
    // The two thumbs share one pixel in the middle: two images 13 wide need 25 pixels, not 26.
    if (stereo) width = 2 * width - 1;
    if (vertical) {
      r.left = (r.left + r.right - width) / 2;
      r.right = r.left + width;
    } else {
      r.top = (r.top + r.bottom - width) / 2;
      r.bottom = r.top + width;
    }
  } else if (stereo) {
    int cross = FdAcross(r, vertical);
    // An odd size has a middle pixel that both thumbs can share, so 26 becomes 25.
    if (cross > 0 && cross % 2 == 0) (vertical ? r.right : r.bottom) -= 1;
  }
  if (f->caretBitmap) f->state |= KVFST_REMAKECARET;
  f->focusInset[0] = f->focusInset[1] = 2;
  bool imageLook = (f->state & KVFST_IMAGELOOK) != 0;
  // A bitmap or image list has already set its own length, so the built-in lengths apply only
  // without one.
  if (!f->thumbBitmap && !lists)
    f->thumbLength = imageLook ? 18 : (f->style & KVFS_THUMBMASK) == KVFS_SHORTTHUMB ? 10 : 20;
  if (imageLook) {
    f->grooveCross = 3;
    f->marginX = f->marginY = 1;
  } else if ((f->style & KVFS_GROOVEMASK) == KVFS_WIDEGROOVE) {
    f->grooveCross = 10;
    f->marginX = f->marginY = 1;
  } else {
    f->grooveCross = 8;
    f->marginX = f->marginY = 2;
  }
  int margin = vertical ? f->marginY : f->marginX;
  // The control must hold two thumb lengths less the margins: length 18 with margin 1 needs 34
  // pixels.
  int minAlong = 2 * f->thumbLength - 2 * margin;
  int minAcross = std::max(f->grooveCross, stereo ? 14 : 0);
  if (FdAlong(r, vertical) < minAlong || FdAcross(r, vertical) < minAcross) {
    // Too small to draw a track: the old cache is dropped and the function leaves early, with
    // track and thumbs as they were. A later layout with enough room clears the flag again.
    f->state |= KVFST_NOTICKS | KVFST_TOOSMALL;
    if (f->cacheBitmap) DeleteObject(f->cacheBitmap);
    f->cacheBitmap = nullptr;
    return;
  }
  f->state &= ~static_cast<DWORD>(KVFST_TOOSMALL);
  if (f->style & KVFS_TICKMASK) f->state &= ~static_cast<DWORD>(KVFST_NOTICKS);
  else f->state |= KVFST_NOTICKS;

  int nearEdge = vertical ? r.left : r.top, farEdge = vertical ? r.right : r.bottom;
  int cross = farEdge - nearEdge;
  auto setCross = [&](RECT& t, int lo, int hi) {
    if (vertical) {
      t.left = lo;
      t.right = hi;
    } else {
      t.top = lo;
      t.bottom = hi;
    }
  };
  if (!stereo) {
    int lo = nearEdge, hi = farEdge;
    // The image look draws a mono thumb 13 pixels across, centred when there is room: a fader 31
    // across from 0 gets 9 to 22. Image lists keep their own size.
    if (imageLook && !lists && cross > 13) {
      lo = (nearEdge + farEdge - 13) / 2;
      hi = lo + 13;
    }
    setCross(f->channels[0].thumb, lo, hi);
    f->channels[0].centreLine = (lo + hi) / 2;
  } else {
    // With an odd size of 25 from 0 the middle is 12, so the thumbs cover 0 to 13 and 12 to 25 and
    // overlap by one pixel.
    int middle = nearEdge + cross / 2;
    setCross(f->channels[0].thumb, nearEdge, middle + (cross % 2 ? 1 : 0));
    setCross(f->channels[1].thumb, middle, farEdge);
    int firstWidth = middle + (cross % 2 ? 1 : 0) - nearEdge;
    f->channels[0].centreLine = nearEdge + firstWidth / 2;
    f->channels[1].centreLine = farEdge - firstWidth / 2 - 2;
  }

  f->grooveInset = (cross - f->grooveCross) / 2;
  RECT& tr = f->trackRect;
  // The track is pulled in by half a thumb at each end so that the thumb stays inside the
  // rectangle at both limits. With a width of 100, length 18 and margin 1, both pads are 8 and the
  // track length is 82. The minimum then lies at pixel 9 and the maximum at 91, with thumbs at 0
  // to 18 and 82 to 100. Taking the second half as a remainder keeps odd lengths exact.
  int startPad = f->thumbLength / 2 - margin;
  int endPad = f->thumbLength - margin - f->thumbLength / 2;
  if (vertical) {
    tr = {r.left + f->grooveInset, r.top + startPad, r.right - f->grooveInset, r.bottom - endPad};
    f->trackLength = (tr.bottom - tr.top) - 2 * margin;
  } else {
    tr = {r.left + startPad, r.top + f->grooveInset, r.right - endPad, r.bottom - f->grooveInset};
    f->trackLength = (tr.right - tr.left) - 2 * margin;
  }
  long long range = static_cast<long long>(f->maximum) - f->minimum;
  // Set when there is at least one pixel of track for each unit of the range.
  if (f->trackLength >= range) f->state |= KVFST_PIXELPERUNIT;
  else f->state &= ~static_cast<DWORD>(KVFST_PIXELPERUNIT);
  // Has to follow the track fields above, because Fd_ValueToPixel reads them.
  Fd_PlaceThumbs(f);
  if (f->state & KVFST_CACHED) Fd_RebuildCache(f);
}

// Call after minimum or maximum has changed. The neutral value is reset from the new range, so a
// default set earlier by message is lost and must be sent again. Positions are clamped before the
// thumbs are placed, and the step sizes are left alone.
void Fd_ApplyRangeRule(tKVFADER* f, BOOL redraw) {
  f->neutral = Fd_Clamp(f, KvValue_DefaultOf(f->minimum, f->maximum));
  // Every range change renews the taper, with the style or not: a
  // controller mapping may switch the style's meaning on later.
  Fd_ComputeTaper(f);
  long long range = static_cast<long long>(f->maximum) - f->minimum;
  if (f->trackLength >= range) f->state |= KVFST_PIXELPERUNIT;
  else f->state &= ~static_cast<DWORD>(KVFST_PIXELPERUNIT);
  for (UINT c = 0; c < f->channelCount; ++c) f->positions[c] = Fd_Clamp(f, f->positions[c]);
  Fd_PlaceThumbs(f);
  if (redraw) Fd_Invalidate(f, true);
}

// Works out the new value for a scroll code without storing it. Up codes raise the value, the
// reverse of a scroll bar. Sums are made in 64 bits and clamped to the range, so a large step
// cannot wrap around. A code not listed returns the position unchanged.
int Fd_Step(const tKVFADER* f, int code, int position, int line, int page) {
  long long p = page;
  // A page of 0 means a tenth of the range, rounded and at least 1: a range of 255 gives 26.
  if (p == 0) p = std::max(1LL, (static_cast<long long>(f->maximum) - f->minimum + 5) / 10);
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  // Ctrl makes a page ten times larger and also changes what SB_TOP does below.
  if (ctrl) p *= 10;
  long long v = position;
  switch (code) {
    case SB_LINEUP: v += line; break;
    case SB_LINEDOWN: v -= line; break;
    case SB_PAGEUP: v += p; break;
    case SB_PAGEDOWN: v -= p; break;
    // When the range spans zero, the top code stops at 0, and Ctrl goes on to the real maximum.
    // For -60 to 12 that is 0, or 12 with Ctrl.
    case SB_TOP: v = (f->minimum < 0 && f->maximum > 0 && !ctrl) ? 0 : f->maximum; break;
    case SB_BOTTOM: v = f->minimum; break;
    default: return position;
  }
  if (v < f->minimum) v = f->minimum;
  if (v > f->maximum) v = f->maximum;
  return static_cast<int>(v);
}

void Fd_Invalidate(tKVFADER* f, bool update) {
  if (!f->hwnd) return;
  InvalidateRect(f->hwnd, &f->fullRect, FALSE);
  // Only a fader with its own window paints at once. For the windowless form hwnd is the host's
  // window, which repaints in its own time.
  if (update && !(f->state & KVFST_WINDOWLESS)) UpdateWindow(f->hwnd);
}

// An explicit owner wins. Otherwise the parent is looked up on every call, so a fader moved to
// another parent reports to the new one. Null means that nobody is told.
HWND Fd_Receiver(const tKVFADER* f) {
  if (f->notifyOwner) return f->notifyOwner;
  return f->hwnd ? GetParent(f->hwnd) : nullptr;
}

void Fd_Report(tKVFADER* f, int code) {
  // The callback gets the record's own array, not a copy, so it sees the current positions of both
  // channels.
  if (f->scrollProc) f->scrollProc(f, f->id, f->scrollContext, code, f->positions, f->channelMask);
}

void Fd_Command(tKVFADER* f, int code) {
  if (!(f->state & KVFST_COMMAND)) return;
  if (HWND to = Fd_Receiver(f))
    SendMessageW(to, WM_COMMAND, (static_cast<WPARAM>(code) << 16) | LOWORD(f->id), reinterpret_cast<LPARAM>(f->hwnd));
}

KVFADERSCROLLPROC Fd_WindowScrollProc() { return FdWindowScrollProc; }

void Fd_InitWindow(tKVFADER* f, HWND hwnd, const CREATESTRUCTW* cs) {
  RECT client = {0, 0, cs->cx, cs->cy};
  HWND parent = GetParent(hwnd);
  // When the creator named a window that is not the parent GetParent reports, that window is kept
  // as the receiver. Otherwise this stays null and Fd_Receiver asks for the parent each time.
  HWND owner = cs->hwndParent != parent ? cs->hwndParent : nullptr;
  FdInit(f, static_cast<DWORD>(cs->style), client, hwnd, false, owner,
         static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->hMenu)), FdWindowScrollProc,
         static_cast<UINT>(reinterpret_cast<UINT_PTR>(cs->lpCreateParams)));
}

extern "C" UINT FaderInst_GetSize() { return sizeof(tKVFADER); }

extern "C" BOOL FaderInst_Init(tKVFADER* f, DWORD style, const RECT* rect, HWND owner, UINT id,
                               KVFADERSCROLLPROC proc, UINT context) {
  if (!f) return FALSE;
  // Without a rectangle the fader starts empty, which the layout marks as too small until
  // FaderInst_Move supplies a size.
  RECT r = rect ? *rect : RECT{0, 0, 0, 0};
  FdInit(f, style, r, owner, true, owner, id, proc, context);
  return TRUE;
}

// Call once for each successful FaderInst_Init, since it gives back one shared reference. The
// record's memory stays with the host.
extern "C" void FaderInst_Deinit(tKVFADER* f) {
  if (!f) return;
  Fd_ControllerForget(f);
  Fd_DeleteBitmaps(f);
  Fd_Release();
}

// Lays out again but does not invalidate anything; the repaint is up to the host.
extern "C" void FaderInst_Move(tKVFADER* f, const RECT* rect) {
  if (!f || !rect) return;
  f->rect = *rect;
  Fd_Layout(f);
}

extern "C" void FaderInst_SetId(tKVFADER* f, UINT id) {
  if (f) f->id = id;
}

extern "C" void FaderInst_SetScrollProc(tKVFADER* f, KVFADERSCROLLPROC proc, UINT context) {
  if (!f) return;
  f->scrollProc = proc;
  f->scrollContext = context;
}

extern "C" void FaderInst_SetOwnerHwnd(tKVFADER* f, HWND owner) {
  // For the window form hwnd is the fader's own window and must not be replaced.
  if (!f || !(f->state & KVFST_WINDOWLESS)) return;
  f->hwnd = owner;
  f->notifyOwner = owner;
}

extern "C" HBITMAP FaderInst_SetThumbBitmap(tKVFADER* f, HBITMAP bitmap, HBITMAP mask) {
  if (!f) return nullptr;
  HBITMAP previous = f->thumbBitmap;
  f->thumbBitmap = bitmap;
  f->thumbMask = mask;
  if (bitmap) {
    BITMAP bm{};
    GetObjectW(bitmap, sizeof(bm), &bm);
    f->thumbLength = Fd_Vertical(f) ? bm.bmHeight : bm.bmWidth;
    if (f->state & KVFST_IMAGELOOK) {
      f->state &= ~static_cast<DWORD>(KVFST_IMAGELOOK);
      // Brings back the tick bits that were masked off when the image look was entered.
      f->style = f->savedStyle;
      if (f->savedNoTicks) f->state |= KVFST_NOTICKS;
      else f->state &= ~static_cast<DWORD>(KVFST_NOTICKS);
    }
  } else {
    f->thumbLength = (f->style & KVFS_THUMBMASK) == KVFS_SHORTTHUMB ? 10 : 20;
  }
  return previous;
}

// Reads three list handles and four sizes, so the arrays must be at least that long. The first two
// sizes are the vertical thumb's width and length, the last two the horizontal thumb's length and
// height.
extern "C" BOOL FaderInst_SetThumbImageList(tKVFADER* f, HIMAGELIST* lists, const INT* sizes) {
  if (!f || !lists || !sizes) return FALSE;
  if (lists[0] == f->thumbLists[0] && lists[1] == f->thumbLists[1] && lists[2] == f->thumbLists[2]) return TRUE;
  for (int i = 0; i < 3; ++i) f->thumbLists[i] = lists[i];
  for (int i = 0; i < 4; ++i) f->thumbSizes[i] = sizes[i];
  f->thumbLength = Fd_Vertical(f) ? sizes[1] : sizes[2];
  // The style is saved only on entering the look. Saving it again on a second call would store the
  // copy whose tick bits are already gone.
  if (!(f->state & KVFST_IMAGELOOK)) {
    f->state |= KVFST_IMAGELOOK;
    f->savedStyle = f->style;
    f->savedNoTicks = (f->style & KVFS_TICKMASK) ? 0 : -1;
    f->style &= ~static_cast<DWORD>(KVFS_TICKMASK);
    f->state |= KVFST_NOTICKS;
  }
  Fd_Invalidate(f, false);
  return TRUE;
}

extern "C" INT FaderInst_IsStereo(const tKVFADER* f) { return f && Fd_Stereo(f) ? -1 : 0; }

// The image-list look's query reports the extents with the thumb length it
// will draw with (18), so a host never gets a negative size; the stored
// thumb length is left alone.
extern "C" void FaderInst_GetMinSize(tKVFADER* f, SIZE* out) {
  if (!f || !out) return;
  bool vertical = Fd_Vertical(f);
  int thumb = f->thumbLength > 0 ? f->thumbLength : 18;
  int margin = vertical ? f->marginY : f->marginX;
  // Same sums as the size check in Fd_Layout, so a change to one needs the same change in the
  // other.
  int along = std::max(0, 2 * thumb - 2 * margin);
  int across = std::max(f->grooveCross, Fd_Stereo(f) ? 14 : 0);
  out->cx = vertical ? across : along;
  out->cy = vertical ? along : across;
}

extern "C" int FaderInst_DefScrollProc(tKVFADER* f, int code, UINT, int lineStep, int pageStep) {
  if (!f) return 0;
  int v = Fd_Step(f, code, f->positions[0], lineStep, pageStep);
  // Steps the first channel only, and sends nothing when the limit has already been reached.
  if (v != f->positions[0]) FaderInst_Message(f, 0x610, 1, v);
  return 0;
}

extern "C" int Fader_DefScrollProc(UINT, int code, HWND fader, int lineStep, int pageStep) {
  if (!IsWindow(fader)) return 0;
  // The window must belong to the fader class, because its extra bytes are read as a record
  // pointer.
  auto* f = reinterpret_cast<tKVFADER*>(GetWindowLongPtrW(fader, 0));
  if (!f) return 0;
  int v = Fd_Step(f, code, static_cast<int>(SendMessageW(fader, KVVM_GETPOS, 0, 0)), lineStep, pageStep);
  // The high word picks channel 1 and the low word asks for a redraw.
  SendMessageW(fader, KVFM_SETCHANNELPOS, 0x10001, v);
  return 0;
}

// The fader messages of both forms; *handled false for any other message.
LRESULT Fd_FaderMessage(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  switch (msg) {
    case KVVM_GETPOS: return f->positions[0];
    case KVVM_GETMIN: return f->minimum;
    case KVVM_GETMAX: return f->maximum;
    case KVVM_SETRANGE:
      // Both limits travel as signed 16-bit halves: a low word of 0xFFF6 is -10. Wider limits need
      // KVVM_SETMIN and KVVM_SETMAX.
      f->minimum = static_cast<SHORT>(LOWORD(lParam));
      f->maximum = static_cast<SHORT>(HIWORD(lParam));
      Fd_ApplyRangeRule(f, static_cast<BOOL>(wParam));
      return 0;
    case KVVM_SETMIN:
      f->minimum = static_cast<INT>(lParam);
      Fd_ApplyRangeRule(f, static_cast<BOOL>(wParam));
      return 0;
    case KVVM_SETMAX:
      f->maximum = static_cast<INT>(lParam);
      Fd_ApplyRangeRule(f, static_cast<BOOL>(wParam));
      return 0;
    case KVVM_SETPOS: {
      // Taken before the store so that a repaint happens only if the first channel's pixel
      // changes. Neighbouring values can share a pixel.
      int before = Fd_ValueToPixel(f, f->positions[0]);
      f->positions[0] = static_cast<INT>(lParam);
      if (Fd_PlaceThumbs(f) && wParam && before != Fd_ValueToPixel(f, f->positions[0])) Fd_Invalidate(f, true);
      return f->positions[0];
    }
    case KVVM_SETDEFAULT:
      f->neutral = Fd_Clamp(f, static_cast<INT>(lParam));
      return f->neutral;
    case KVFM_SETBKCOLOR: f->background = static_cast<COLORREF>(lParam); return 0;
    case KVFM_GETBKCOLOR: return f->background;
    case KVFM_SETCONTEXT: f->scrollContext = static_cast<UINT>(lParam); return 0;
    case KVFM_GETCONTEXT: return f->scrollContext;
    case KVFM_SETALL: {
      const auto* s = reinterpret_cast<const tKVFADERSETTINGS*>(lParam);
      // Positions are copied from the caller's array: none, no change.
      if (!s || !s->positions) return 0;
      f->minimum = s->minimum;
      f->maximum = s->maximum;
      f->neutral = KvValue_Clamp(s->neutral, s->minimum, s->maximum);
      f->lineStep = s->lineStep;
      f->pageStep = s->pageStep ? s->pageStep
                                : static_cast<INT>(std::max(1LL, (static_cast<long long>(s->maximum) - s->minimum + 5) / 10));
      // Only bits named in the mask change: style 0x5 with mask 0x3 and value 0x2 becomes 0x6.
      f->style = (f->style & ~s->styleMask) | (s->styleValue & s->styleMask);
      f->state &= ~static_cast<DWORD>(KVFST_STEREO | KVFST_VERTICAL | KVFST_DISABLED);
      if (f->style & KVFS_VERTICAL) f->state |= KVFST_VERTICAL;
      if (f->style & WS_DISABLED) f->state |= KVFST_DISABLED;
      if (f->style & KVFS_STEREO) {
        f->state |= KVFST_STEREO;
        f->style |= KVFS_NOTIFY;
        f->channelCount = 2;
      } else {
        f->channelCount = 1;
        // With one channel left, neither the mask nor the active channel may point at the second.
        f->channelMask = 1;
        f->activeChannel = 0;
      }
      // Renewed with the style or not, as every range change does.
      Fd_ComputeTaper(f);
      // The last layout may have narrowed rect for another style, so the new one starts from the
      // full rectangle.
      f->rect = f->fullRect;
      Fd_Layout(f);
      // Clamping needs the new range and count. The layout placed the thumbs from the old
      // positions, so they are placed again afterwards.
      for (UINT c = 0; c < f->channelCount; ++c) f->positions[c] = Fd_Clamp(f, s->positions[c]);
      Fd_PlaceThumbs(f);
      Fd_Invalidate(f, true);
      return 0;
    }
    case KVFM_SETCHANNELMASK: {
      UINT mask = static_cast<UINT>(lParam) & ((1u << f->channelCount) - 1);
      // The mask is never empty: with no valid bit left it falls back to the first channel. The
      // active channel is the lowest one selected, so mask 2 makes it index 1.
      f->channelMask = mask ? mask : 1;
      f->activeChannel = (f->channelMask & 1) ? 0 : 1;
      return 0;
    }
    case KVFM_SETCHANNELPOS: {
      UINT channel = HIWORD(wParam);
      bool redraw = LOWORD(wParam) != 0;
      LRESULT result = 0;
      // Channels count from 1 here. Channel 0 means all of them, with lParam pointing to one value
      // per channel.
      if (channel >= 1 && channel <= f->channelCount) {
        f->positions[channel - 1] = static_cast<INT>(lParam);
        result = f->positions[channel - 1];
      } else if (channel == 0) {
        const INT* values = reinterpret_cast<const INT*>(lParam);
        if (!values) return 0;
        for (UINT c = 0; c < f->channelCount; ++c) f->positions[c] = values[c];
      } else {
        return 0;
      }
      if (Fd_PlaceThumbs(f) && redraw) Fd_Invalidate(f, true);
      return result;
    }
    case KVFM_GETCHANNELPOS: {
      UINT channel = HIWORD(wParam);
      if (channel >= 1 && channel <= f->channelCount) return f->positions[channel - 1];
      if (channel == 0) {
        INT* out = reinterpret_cast<INT*>(lParam);
        if (out)
          for (UINT c = 0; c < f->channelCount; ++c) out[c] = f->positions[c];
      }
      return 0;
    }
    case KVFM_SETPLAINGRABSALL:
      if (lParam & 1) f->state |= KVFST_PLAINGRABSALL;
      else f->state &= ~static_cast<DWORD>(KVFST_PLAINGRABSALL);
      return 0;
    case KVFM_GETPLAINGRABSALL: return (f->state & KVFST_PLAINGRABSALL) ? -1 : 0;
    case KVFM_SETNOINNERBOTH:
      if (lParam & 1) f->state |= KVFST_NOINNERBOTH;
      else f->state &= ~static_cast<DWORD>(KVFST_NOINNERBOTH);
      return 0;
    case KVFM_GETNOINNERBOTH: return (f->state & KVFST_NOINNERBOTH) ? -1 : 0;
    case KVFM_SETTHUMBIMAGELIST:
      FaderInst_SetThumbImageList(f, reinterpret_cast<HIMAGELIST*>(wParam), reinterpret_cast<const INT*>(lParam));
      return 1;
    case KVCTLM_RECORD:
    case KVCTLM_AXIS:
    case KVCTLM_HAT:
    case KVCTLM_BUTTON:
    case KVCTLM_RECENTRE: return Fd_Controller(f, msg, wParam, lParam);
    default:
      // These messages count as handled and return 0, so they reach neither Fd_Input nor the
      // default procedure.
      if (msg >= 0x612 && msg <= 0x62C) return 0;
      *handled = false;
      return 0;
  }
}
