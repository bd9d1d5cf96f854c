// Painting the fader: background, ticks, groove, the thumbs in their three
// looks, the focus mark and the window's cache bitmap.
#include <algorithm>

#include "platform/win32.h"
#include "tarnk/controls/fader_internal.h"
#include "tarnk/core/ui/uibrush.h"

namespace {

// Turns a fader's rectangles, positions and state flags into GDI drawing. A paint enters through
// Fd_PaintWindow or, with a DC already at hand, through Fd_PaintFull, which either draws ticks,
// groove and thumbs in that order or copies them from the bitmap that Fd_RebuildCache prepared.
// Both ways read the rectangles in the record, so layout and thumb placement must come first.
// Building and copying the cache borrow the memory DC shared by the class, which has to be handed
// back as it was found. The focus mark is a system caret, set up again after each window paint
// while the fader has the focus.
const int kFpScrollBar = 0, kFpFrame = 6, kFpFace = 15, kFpShadow = 16, kFpHighlight = 20;

// Takes a size rather than a right and bottom edge. An empty or negative size draws nothing, so
// callers can pass sums such as h - 4 for a very small thumb. The brush comes from KvGetUIBrush
// and is not deleted here.
void FpFill(HDC dc, int x, int y, int w, int h, int colourId) {
  if (w <= 0 || h <= 0) return;
  RECT r = {x, y, x + w, y + h};
  FillRect(dc, &r, KvGetUIBrush(colourId));
}

// For computed colours that have no UI brush. The brush lives for this one call, so a gradient
// creates and deletes one for each line it draws.
void FpFillColour(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// Works on each channel by itself: t = 0 gives a, t = 1 gives b. The cast drops the fraction, so
// 100 and 201 at t = 0.5 give 150.
COLORREF FpMix(COLORREF a, COLORREF b, double t) {  // a + (b - a) * t
  auto ch = [&](int x, int y) { return static_cast<int>(x + (y - x) * t); };
  return RGB(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)), ch(GetBValue(a), GetBValue(b)));
}

// Lets the receiver choose the background by asking it the way a scroll bar asks its parent.
// Without a receiver, or when it answers null, the face brush is used. The caller must not delete
// the result, as it belongs to the receiver or to the UI brushes.
HBRUSH FpOwnerBrush(tKVFADER* f, HDC dc) {
  HWND to = Fd_Receiver(f);
  HBRUSH b = nullptr;
  if (to) b = reinterpret_cast<HBRUSH>(SendMessageW(to, WM_CTLCOLORSCROLLBAR, reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(f->hwnd)));
  return b ? b : KvGetUIBrush(kFpFace);
}

// The window-frame outline of a thumb without its corner pixels; `innerFull`
// runs one side full length (the stereo halves' inner edge).
void FpOutline(HDC dc, const RECT& t, int innerSide) {
  int w = t.right - t.left, h = t.bottom - t.top;
  // With innerSide -1 the top row skips both corners, hence w - 2. With 0 it starts at the left
  // corner, with 2 it runs to the right corner, and in both cases it is w - 1 long. The full
  // columns below then close the bottom corner on that side.
  FpFill(dc, t.left + (innerSide == 0 ? 0 : 1), t.top, w - (innerSide == 0 || innerSide == 2 ? 1 : 2), 1, kFpFrame);
  FpFill(dc, t.left + 1, t.bottom - 1, w - 2, 1, kFpFrame);
  FpFill(dc, t.left, t.top + 1, 1, h - 2, kFpFrame);
  FpFill(dc, t.right - 1, t.top + 1, 1, h - 2, kFpFrame);
  if (innerSide == 0) FpFill(dc, t.left, t.top, 1, h, kFpFrame);       // left column full
  if (innerSide == 2) FpFill(dc, t.right - 1, t.top, 1, h, kFpFrame);  // right column full
}

void FpThumbImageLook(tKVFADER* f, HDC dc, const RECT& t) {
  RECT inner = t;
  InflateRect(&inner, -f->focusInset[0], -f->focusInset[1]);
  FpFill(dc, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, kFpFace);
  FpOutline(dc, t, -1);
  int w = t.right - t.left, h = t.bottom - t.top;
  if (!(f->state & KVFST_TRUECOLOUR)) {
    FpFill(dc, t.left + 1, t.top + 1, 1, h - 2, kFpHighlight);
    FpFill(dc, t.left + 1, t.top + 1, w - 2, 1, kFpHighlight);
    FpFill(dc, t.right - 2, t.top + 1, 1, h - 2, kFpShadow);
    FpFill(dc, t.left + 1, t.bottom - 2, w - 2, 1, kFpShadow);
    return;
  }
  // One solid line per row inside the outline, running from highlight towards face. With h = 11, i
  // goes from 1 to 9 and s from 0.1 to 0.9, so neither end colour is reached exactly; the row at
  // the top is then overdrawn with the pure highlight.
  COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  for (int i = 1; i < h - 1; ++i) {
    double s = static_cast<double>(i) / (h - 1);
    RECT row = {t.left + 1, t.top + i, t.right - 1, t.top + i + 1};
    FpFillColour(dc, row, FpMix(light, face, s));
  }
  FpFill(dc, t.left + 1, t.top + 1, w - 2, 1, kFpHighlight);
}

// Computes the inside of the thumb pixel by pixel as a blend in two directions: tt falls from top
// to bottom, s from left to right. The body is lightest at the top left and darkest at the bottom
// right. The panel in the middle runs the other way, which makes it look sunken.
void FpThumbShaded(HDC dc, const RECT& t) {
  int w = t.right - t.left, h = t.bottom - t.top;
  FpOutline(dc, t, -1);
  COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), sh = GetSysColor(COLOR_BTNSHADOW);
  COLORREF light = RGB((GetRValue(hi) + 255) / 2, (GetGValue(hi) + 255) / 2, (GetBValue(hi) + 255) / 2);
  COLORREF dark = RGB(GetRValue(sh) / 2, GetGValue(sh) / 2, GetBValue(sh) / 2);
  // The panel is a block with one shorter row above and below, which rounds its corners. For w =
  // 12 and h = 20 it covers rows 3 to 13 in columns 3 to 8, plus rows 2 and 14 in columns 4 to 7.
  // Rows count from the first line inside the outline.
  auto inPanel = [&](int row, int col) {
    if (row >= 3 && row <= h - 7 && col >= 3 && col <= w - 4) return true;
    return (row == 2 || row == h - 6) && col >= 4 && col <= w - 5;
  };
  for (int i = 0; i <= h - 3; ++i) {
    // The loop only runs from h = 3 up, so the divisor is at least 1. With h = 12, tt goes from
    // 1.0 in the first row to 0.1 in the last.
    double tt = 1.0 - static_cast<double>(i) / (h - 2);
    for (int j = 1; j <= w - 2; ++j) {
      double s = 1.0 - static_cast<double>(j) / w;
      COLORREF x, y;
      if (!inPanel(i, j)) {
        x = FpMix(sh, light, tt);
        y = FpMix(dark, sh, tt);
      } else {
        x = FpMix(sh, dark, tt);
        y = FpMix(light, sh, tt);
      }
      // s is close to 1 at the left, so x is the colour of the left side and y that of the right.
      SetPixelV(dc, t.left + j, t.top + 1 + i, FpMix(y, x, s));
    }
  }
}

void FpThumbClassic(tKVFADER* f, HDC dc, const RECT& t, int innerSide) {
  RECT inner = t;
  InflateRect(&inner, -f->focusInset[0], -f->focusInset[1]);
  FpFill(dc, inner.left, inner.top, inner.right - inner.left, inner.bottom - inner.top, kFpFace);
  FpOutline(dc, t, innerSide);
  int w = t.right - t.left, h = t.bottom - t.top;
  FpFill(dc, t.left + 1, t.top + 1, w - 2, 1, kFpHighlight);
  FpFill(dc, t.left + 1, t.top + 1, 1, h - 2, kFpHighlight);
  FpFill(dc, t.left + 1, t.bottom - 2, w - 2, 1, kFpShadow);
  FpFill(dc, t.right - 2, t.top + 1, 1, h - 2, kFpShadow);
  if ((f->style & KVFS_THUMBMASK) != KVFS_SHORTTHUMB) {
    if (Fd_Vertical(f)) {
      // A two-pixel notch across the middle, shadow then highlight, to look engraved. A thumb from
      // 40 to 51 gets it at 44 and 45. Short thumbs go without.
      int y = (t.top + t.bottom) / 2 - 1;
      FpFill(dc, t.left + 2, y, w - 4, 1, kFpShadow);
      FpFill(dc, t.left + 2, y + 1, w - 4, 1, kFpHighlight);
    } else {
      int x = (t.left + t.right) / 2 - 1;
      FpFill(dc, x, t.top + 2, 1, h - 4, kFpShadow);
      FpFill(dc, x + 1, t.top + 2, 1, h - 4, kFpHighlight);
    }
  }
}

// One channel's thumb at `t` by the look in force (steps 4-6).
void FpDrawnThumb(tKVFADER* f, HDC dc, UINT c, const RECT& t) {
  // The image look wins over true colour, and the shaded thumb is for a single channel only. A
  // stereo fader in true colour therefore gets the classic thumb.
  if (f->state & KVFST_IMAGELOOK) {
    FpThumbImageLook(f, dc, t);
  } else if (!Fd_Stereo(f) && (f->state & KVFST_TRUECOLOUR)) {
    FpThumbShaded(dc, t);
  } else {
    // In a vertical stereo fader the thumbs lie side by side: channel 0 gets a full right edge and
    // channel 1 a full left edge, so no corner pixels are missing where they meet. Horizontal
    // halves keep all four corners open.
    int innerSide = !Fd_Stereo(f) ? -1 : (Fd_Vertical(f) ? (c == 0 ? 2 : 0) : -1);
    FpThumbClassic(f, dc, t, innerSide);
  }
}

}  // namespace

void Fd_DrawTicks(tKVFADER* f, HDC dc, HBRUSH background) {
  if (f->state & KVFST_NOTICKS) return;
  bool vertical = Fd_Vertical(f);
  const RECT& tr = f->trackRect;
  int m = vertical ? f->marginY : f->marginX;
  // Ticks run right across the track and up to 5 pixels beyond it on both sides, cut off at the
  // fader's rectangle. The groove has to be drawn afterwards to cover their middle part.
  int lo = (vertical ? tr.left : tr.top) - 5, hi = (vertical ? tr.right : tr.bottom) + 5;
  lo = std::max<int>(lo, vertical ? f->rect.left : f->rect.top);
  hi = std::min<int>(hi, vertical ? f->rect.right : f->rect.bottom);
  int start = vertical ? tr.top : tr.left, end = vertical ? tr.bottom : tr.right;
  int length = end - start - 2 * m;
  auto tick = [&](int at, int inset) {
    if (vertical) {
      FpFill(dc, lo + inset, at, hi - lo - 2 * inset, 1, kFpFrame);
      FpFill(dc, lo + inset, at + 1, hi - lo - 2 * inset, 1, kFpHighlight);
    } else {
      FpFill(dc, at, lo + inset, 1, hi - lo - 2 * inset, kFpFrame);
      FpFill(dc, at + 1, lo + inset, 1, hi - lo - 2 * inset, kFpHighlight);
    }
  };
  // Each tick is two pixels thick, at and at + 1. The end ticks lie exactly `length` pixels apart.
  int first = start + m - 1;
  tick(first, 0);
  tick(end - m - 1, 0);
  if (length > 0) {
    // Inner ticks stand 10 pixels apart, with the remainder shared between the two ends. For
    // length 104 the first is 2 + 5 = 7 after the end tick and the tenth at 97, which leaves 7
    // again. Below a length of 10 there are none.
    int at = first + (length % 10) / 2 + 5;
    for (int i = 0; i < length / 10; ++i, at += 10) tick(at, 1);
  }
  RECT clear1, clear2;
  bool wide = (f->style & KVFS_GROOVEMASK) == KVFS_WIDEGROOVE;
  if (vertical) {
    clear1 = {tr.left - 1, tr.top, tr.left, tr.bottom};
    clear2 = {tr.right, tr.top, tr.right + 1, tr.bottom};
  } else {
    clear1 = {tr.left, tr.top - 1, tr.right, tr.top};
    clear2 = {tr.left, tr.bottom, tr.right, tr.bottom + 1};
  }
  // Wipes a one-pixel line next to the track so that the ticks don't touch it. The far side gets
  // this gap only with the wide groove.
  FillRect(dc, &clear1, background);
  if (wide) FillRect(dc, &clear2, background);
}

void Fd_DrawGroove(tKVFADER* f, HDC dc) {
  if (Fd_TooSmall(f)) return;
  const RECT& tr = f->trackRect;
  bool vertical = Fd_Vertical(f);
  RECT g = {tr.left + f->marginX, tr.top + f->marginY, tr.right - f->marginX, tr.bottom - f->marginY};
  int w = tr.right - tr.left, h = tr.bottom - tr.top;
  if (f->state & KVFST_IMAGELOOK) {
    FpFill(dc, g.left, g.top, g.right - g.left, g.bottom - g.top, kFpFace);
    COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    COLORREF level = RGB((GetRValue(face) + GetRValue(text)) / 2, (GetGValue(face) + GetGValue(text)) / 2,
                         (GetBValue(face) + GetBValue(text)) / 2);
    // The level bar reaches from the low end to the channel's position: from the bottom up when
    // vertical, from the left when horizontal. Stereo channels take one half of the groove each. A
    // horizontal groove from 10 to 110 with the position at pixel 60 is filled from 10 to 60.
    for (UINT c = 0; c < f->channelCount; ++c) {
      RECT part = g;
      if (Fd_Stereo(f)) {
        if (vertical) {
          int mid = (g.left + g.right) / 2;
          (c == 0 ? part.right : part.left) = mid;
        } else {
          int mid = (g.top + g.bottom) / 2;
          (c == 0 ? part.bottom : part.top) = mid;
        }
      }
      int centre = Fd_ValueToPixel(f, f->positions[c]);
      // The clamp keeps the bar inside the groove when the position maps to a pixel in the margin.
      if (vertical) part.top = std::clamp<LONG>(centre, g.top, g.bottom);
      else part.right = std::clamp<LONG>(centre, g.left, g.right);
      if (part.right > part.left && part.bottom > part.top) FpFillColour(dc, part, level);
    }
    FpFill(dc, tr.right - 1, tr.top, 1, h - 1, kFpHighlight);
    FpFill(dc, tr.left, tr.bottom - 1, w, 1, kFpHighlight);
    FpFill(dc, tr.left, tr.top, 1, h, kFpShadow);
    FpFill(dc, tr.left, tr.top, w - 1, 1, kFpShadow);
    return;
  }
  if (f->state & KVFST_TRUECOLOUR) {
    COLORREF face = GetSysColor(COLOR_BTNFACE), sh = GetSysColor(COLOR_BTNSHADOW);
    COLORREF avg = RGB((GetRValue(face) + GetRValue(sh)) / 2, (GetGValue(face) + GetGValue(sh)) / 2,
                       (GetBValue(face) + GetBValue(sh)) / 2);
    int lines = vertical ? g.bottom - g.top : g.right - g.left;
    for (int i = 0; i < lines; ++i) {
      double k = 1.0 - static_cast<double>(i) / lines;
      // Vertical: face at the top line to the average at the bottom;
      // horizontal: the average at the left to face at the right.
      COLORREF col = vertical ? FpMix(avg, face, k) : FpMix(face, avg, k);
      RECT line = vertical ? RECT{g.left, g.top + i, g.right, g.top + i + 1} : RECT{g.left + i, g.top, g.left + i + 1, g.bottom};
      FpFillColour(dc, line, col);
    }
  } else {
    FpFill(dc, g.left, g.top, g.right - g.left, g.bottom - g.top, kFpScrollBar);
  }
  if ((f->style & KVFS_GROOVEMASK) == KVFS_WIDEGROOVE) {
    // The slot is measured from the track, not from the inner groove, and stops 2 pixels short of
    // both ends. With w = 20 it takes columns 9 and 10.
    if (vertical) FpFill(dc, tr.left + w / 2 - 1, tr.top + 2, 2, h - 4, kFpFrame);
    else FpFill(dc, tr.left + 2, tr.top + h / 2 - 1, w - 4, 2, kFpFrame);
    FpFill(dc, tr.right - 1, tr.top, 1, h, kFpHighlight);
    FpFill(dc, tr.left, tr.bottom - 1, w, 1, kFpHighlight);
    FpFill(dc, tr.left, tr.top, 1, h - 1, kFpShadow);
    FpFill(dc, tr.left, tr.top, w - 1, 1, kFpShadow);
  } else {
    FpFill(dc, tr.left, tr.top, w - 1, 1, kFpFrame);
    FpFill(dc, tr.left, tr.bottom - 2, w - 1, 1, kFpFrame);
    FpFill(dc, tr.left, tr.top, 1, h - 1, kFpFrame);
    FpFill(dc, tr.right - 2, tr.top, 1, h - 1, kFpFrame);
    FpFill(dc, tr.right - 1, tr.top, 1, h - 1, kFpHighlight);
    FpFill(dc, tr.left, tr.bottom - 1, w, 1, kFpHighlight);
    FpFill(dc, tr.left + 1, tr.top + 1, w - 3, 1, kFpShadow);
    FpFill(dc, tr.left + 1, tr.top + 1, 1, h - 3, kFpShadow);
  }
}

void Fd_DrawThumbs(tKVFADER* f, HDC dc) {
  if (Fd_TooSmall(f)) return;
  bool disabled = (f->state & KVFST_DISABLED) != 0;
  if (f->thumbLists[0] || f->thumbLists[1] || f->thumbLists[2]) {
    // A list in any of the three slots switches the fader to image lists for good: when the one
    // for the current state is missing or empty, no thumb is drawn and the other looks are not
    // tried. Image 0 is the vertical thumb, image 1 the horizontal one.
    HIMAGELIST list = disabled ? f->thumbLists[2] : f->gesture != -1 ? f->thumbLists[1] : f->thumbLists[0];
    if (!list || ImageList_GetImageCount(list) == 0) return;
    for (UINT c = 0; c < f->channelCount; ++c)
      ImageList_Draw(list, Fd_Vertical(f) ? 0 : 1, dc, f->channels[c].thumb.left, f->channels[c].thumb.top,
                     ILD_TRANSPARENT);
    return;
  }
  // Without image lists a disabled fader shows no thumb at all. Fd_RebuildCache follows the same
  // rule with empty cached rectangles.
  if (disabled) return;
  if (f->thumbBitmap) {
    HDC mem = CreateCompatibleDC(dc);
    for (UINT c = 0; c < f->channelCount; ++c) {
      const RECT& t = f->channels[c].thumb;
      int sx = 0, sy = 0;
      // Both channels share one bitmap, and the second part starts as far in as the second thumb
      // lies from the first across the travel. With vertical thumbs at left 10 and 22, sx is 12.
      if (c == 1) {
        if (Fd_Vertical(f)) sx = f->channels[1].thumb.left - f->channels[0].thumb.left;
        else sy = f->channels[1].thumb.top - f->channels[0].thumb.top;
      }
      int w = t.right - t.left, h = t.bottom - t.top;
      if (f->thumbMask) {
        // When a monochrome mask is copied to a colour DC, 0 bits take the text colour and 1 bits
        // the background colour. Black and white make SRCAND clear the thumb's shape and keep the
        // rest, so that SRCINVERT can put the picture into the hole.
        COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0)), oldBk = SetBkColor(dc, RGB(255, 255, 255));
        HGDIOBJ old = SelectObject(mem, f->thumbMask);
        BitBlt(dc, t.left, t.top, w, h, mem, sx, sy, SRCAND);
        SelectObject(mem, f->thumbBitmap);
        BitBlt(dc, t.left, t.top, w, h, mem, sx, sy, SRCINVERT);
        SelectObject(mem, old);
        SetTextColor(dc, oldText);
        SetBkColor(dc, oldBk);
      } else {
        HGDIOBJ old = SelectObject(mem, f->thumbBitmap);
        BitBlt(dc, t.left, t.top, w, h, mem, sx, sy, SRCCOPY);
        SelectObject(mem, old);
      }
    }
    DeleteDC(mem);
    return;
  }
  for (UINT c = 0; c < f->channelCount; ++c) FpDrawnThumb(f, dc, c, f->channels[c].thumb);
}

void Fd_PaintFull(tKVFADER* f, HDC dc) {
  if (!dc) return;
  HBRUSH brush = FpOwnerBrush(f, dc);
  FillRect(dc, &f->fullRect, brush);
  if (f->state & KVFST_CACHED) {
    if (!f->cacheBitmap) return;
    // The level bar of the image look depends on the positions, so this look is drawn afresh
    // instead of being copied from the cache.
    if ((f->state & KVFST_IMAGELOOK) || Fd_TooSmall(f)) {
      Fd_DrawTicks(f, dc, brush);
      Fd_DrawGroove(f, dc);
      Fd_DrawThumbs(f, dc);
      return;
    }
    HDC mem = Fd_MemoryDc();
    HGDIOBJ old = SelectObject(mem, f->cacheBitmap);
    BitBlt(dc, f->rect.left, f->rect.top, f->rect.right - f->rect.left, f->rect.bottom - f->rect.top, mem, 0, 0,
           SRCCOPY);
    // The ready thumbs sit in the strip outside the fader's picture and are copied to wherever the
    // thumbs are now, so moving one needs no rebuild. An empty cached rectangle means nothing to
    // copy.
    for (UINT c = 0; c < f->channelCount; ++c) {
      const RECT& t = f->channels[c].thumb;
      const RECT& src = f->channels[c].cached;
      if (src.right > src.left)
        BitBlt(dc, t.left, t.top, t.right - t.left, t.bottom - t.top, mem, src.left, src.top, SRCCOPY);
    }
    // The DC is shared, and a bitmap still selected into it could not be deleted by the next
    // rebuild.
    SelectObject(mem, old);
    return;
  }
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  Fd_DrawTicks(f, dc, brush);
  Fd_DrawGroove(f, dc);
  Fd_DrawThumbs(f, dc);
}

void Fd_PaintWindow(tKVFADER* f) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(f->hwnd, &ps);
  RECT client;
  GetClientRect(f->hwnd, &client);
  // Paints off screen and copies once to avoid flicker. If the DC or the bitmap can't be made, the
  // fader is painted straight to the window.
  HDC off = CreateCompatibleDC(dc);
  HBITMAP bmp = off ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
  if (off && bmp) {
    HGDIOBJ old = SelectObject(off, bmp);
    // Covers client area outside fullRect too, which Fd_PaintFull leaves alone and a new bitmap
    // doesn't initialise.
    FillRect(off, &client, FpOwnerBrush(f, off));
    Fd_PaintFull(f, off);
    BitBlt(dc, 0, 0, client.right, client.bottom, off, 0, 0, SRCCOPY);
    SelectObject(off, old);
  } else {
    Fd_PaintFull(f, dc);
  }
  if (bmp) DeleteObject(bmp);
  if (off) DeleteDC(off);
  EndPaint(f->hwnd, &ps);
  if (f->state & KVFST_FOCUS) Fd_ShowCaret(f);
}

void Fd_RebuildCache(tKVFADER* f) {
  if (f->cacheBitmap) DeleteObject(f->cacheBitmap);
  f->cacheBitmap = nullptr;
  if (Fd_TooSmall(f)) return;
  bool vertical = Fd_Vertical(f);
  int w = f->rect.right - f->rect.left, h = f->rect.bottom - f->rect.top;
  // Room past the end of the fader for one thumb per channel. A horizontal stereo fader with w =
  // 200 and thumbLength = 12 gets 25 extra columns, with the thumbs at 200 and 212.
  int extra = f->thumbLength * static_cast<int>(f->channelCount) + 1;
  int cw = vertical ? w + 1 : w + extra, ch = vertical ? h + extra : h + 1;
  // The screen DC sets the colour format. A memory DC with its initial bitmap would yield a
  // monochrome one.
  HDC screen = GetDC(nullptr);
  f->cacheBitmap = CreateCompatibleBitmap(screen, cw, ch);
  ReleaseDC(nullptr, screen);
  if (!f->cacheBitmap) return;
  HDC mem = Fd_MemoryDc();
  HGDIOBJ old = SelectObject(mem, f->cacheBitmap);
  // Drawn with the rectangle moved to the bitmap's origin.
  POINT oldOrigin;
  SetViewportOrgEx(mem, -f->rect.left, -f->rect.top, &oldOrigin);
  RECT all = {f->rect.left, f->rect.top, f->rect.left + cw, f->rect.top + ch};
  FillRect(mem, &all, KvGetUIBrush(kFpFace));
  Fd_DrawTicks(f, mem, KvGetUIBrush(kFpFace));
  // The groove without any level: the thumbs are drawn over it when painted.
  Fd_DrawGroove(f, mem);
  // Must come before the thumbs, whose rectangles below are already in bitmap coordinates, and
  // before the shared DC is used elsewhere.
  SetViewportOrgEx(mem, oldOrigin.x, oldOrigin.y, nullptr);
  for (UINT c = 0; c < f->channelCount; ++c) {
    const RECT& t = f->channels[c].thumb;
    int tw = t.right - t.left, th = t.bottom - t.top;
    RECT at;
    int step = f->thumbLength * static_cast<int>(c);
    if (vertical) at = {t.left - f->rect.left, h + step, t.left - f->rect.left + tw, h + step + th};
    else at = {w + step, t.top - f->rect.top, w + step + tw, t.top - f->rect.top + th};
    f->channels[c].cached = at;
    if (!(f->state & KVFST_DISABLED)) {
      if (f->thumbBitmap) {
        // Bitmap thumbs are drawn at paint time over the background.
        f->channels[c].cached = RECT{0, 0, 0, 0};
      } else {
        FpDrawnThumb(f, mem, c, at);
      }
    } else {
      f->channels[c].cached = RECT{0, 0, 0, 0};
    }
  }
  SelectObject(mem, old);
}

// The pointers are cleared so that a second call does nothing and Fd_RebuildCache and Fd_ShowCaret
// see that they have to create new bitmaps.
void Fd_DeleteBitmaps(tKVFADER* f) {
  if (f->caretBitmap) DeleteObject(f->caretBitmap);
  if (f->cacheBitmap) DeleteObject(f->cacheBitmap);
  f->caretBitmap = nullptr;
  f->cacheBitmap = nullptr;
}

void Fd_ShowCaret(tKVFADER* f) {
  if (!f->hwnd || !(f->state & KVFST_FOCUS) || Fd_TooSmall(f)) return;
  RECT inner = f->channels[0].thumb;
  InflateRect(&inner, -f->focusInset[0], -f->focusInset[1]);
  if ((f->state & KVFST_IMAGELOOK) && !Fd_Stereo(f)) {
    // The handle value 1 asks Windows for a grey caret of the given size, which is enough for a
    // single thumb.
    CreateCaret(f->hwnd, reinterpret_cast<HBITMAP>(1), inner.right - inner.left, inner.bottom - inner.top);
    SetCaretPos(inner.left, inner.top);
  } else {
    int w = f->rect.right - f->rect.left, h = f->rect.bottom - f->rect.top;
    // The bitmap is reused at the size it was created with, so a change of the fader's rectangle
    // needs KVFST_REMAKECARET set before the next call.
    if (f->caretBitmap && (f->state & KVFST_REMAKECARET)) {
      DeleteObject(f->caretBitmap);
      f->caretBitmap = nullptr;
    }
    f->state &= ~static_cast<DWORD>(KVFST_REMAKECARET);
    if (!f->caretBitmap) f->caretBitmap = CreateBitmap(w, h, 1, 1, nullptr);
    if (!f->caretBitmap) return;
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, f->caretBitmap);
    RECT all = {0, 0, w, h};
    // A caret inverts the screen where its bitmap is set. Black leaves the fader untouched, so
    // only the patterned insides of the thumbs blink, and only for channels in channelMask: a mask
    // of 2 marks just the second.
    FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    for (UINT c = 0; c < f->channelCount; ++c) {
      if (!(f->channelMask & (1u << c))) continue;
      RECT r = f->channels[c].thumb;
      InflateRect(&r, -f->focusInset[0], -f->focusInset[1]);
      OffsetRect(&r, -f->rect.left, -f->rect.top);
      FillRect(mem, &r, KvGetUIBrush(KVUIBRUSH_PATTERN_FIRST));
    }
    SelectObject(mem, old);
    DeleteDC(mem);
    CreateCaret(f->hwnd, f->caretBitmap, w, h);
    SetCaretPos(f->rect.left, f->rect.top);
  }
  // A new caret starts hidden, and it stays so while a thumb is being dragged.
  if (f->gesture == -1) ShowCaret(f->hwnd);
}

void Fd_DestroyCaret(tKVFADER* f) {
  // Goes first, because the caret may still be using the bitmap deleted next.
  DestroyCaret();
  if (f->caretBitmap) DeleteObject(f->caretBitmap);
  f->caretBitmap = nullptr;
}

// Draws groove and thumbs only; background and ticks are left to the caller. A null fader or DC is
// ignored.
extern "C" void FaderInst_Draw(tKVFADER* f, HDC dc) {
  if (!f || !dc) return;
  Fd_DrawGroove(f, dc);
  Fd_DrawThumbs(f, dc);
}

// Draws the thumbs of all channels without erasing their former places.
extern "C" void FaderInst_DrawThumb(tKVFADER* f, HDC dc) {
  if (!f || !dc) return;
  Fd_DrawThumbs(f, dc);
}
