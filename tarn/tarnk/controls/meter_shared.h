// Layout and painting steps the level meter and the extended level meter
// have in common. Each meter passes a traits type naming its record, its
// background callback, its clip value type, its style and state bits and
// the few of its own functions the steps call.
#pragma once

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/win32.h"
#include "tarnk/skins/fastfill.h"

inline COLORREF MeterShared_Lighten(COLORREF c) {
  return RGB((GetRValue(c) + 255) / 2, (GetGValue(c) + 255) / 2, (GetBValue(c) + 255) / 2);
}
inline COLORREF MeterShared_Darken(COLORREF c) { return RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2); }

inline void MeterShared_Fill(HDC dc, int x, int y, int w, int h, COLORREF c) {
  SetBkColor(dc, c);
  KvFastFillRect(dc, x, y, w, h);
}

inline SIZE MeterShared_Extent(HDC dc, LPCWSTR text) {
  SIZE s{0, 0};
  GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &s);
  return s;
}

// One colour per row (vertical) or column, in 16.16 steps from c1 to c2;
// c1 == c2 is the solid bevelled fill. Edge bits: 1 left, 2 top, 4 right,
// 8 bottom. With `mirroredEnds` a horizontal bar's first run (its right
// end) takes the dark bevel and its last run the light one.
inline void MeterShared_Gradient(HDC dc, RECT r, COLORREF c1, COLORREF c2, UINT edges, bool vertical,
                                 bool mirroredEnds) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  int runs = vertical ? h : w;
  bool lastDark = vertical ? (edges & 8) != 0 : (edges & 4) != 0;
  bool firstLight = vertical ? (edges & 2) != 0 : (edges & 1) != 0;
  bool mirrored = mirroredEnds && !vertical;
  int gradientRuns = lastDark && runs > 1 ? runs - 1 : runs;
  int from[3] = {GetRValue(c1), GetGValue(c1), GetBValue(c1)};
  int to[3] = {GetRValue(c2), GetGValue(c2), GetBValue(c2)};
  long acc[3], step[3];
  for (int k = 0; k < 3; ++k) {
    acc[k] = static_cast<long>(from[k]) << 16;
    step[k] = (static_cast<long>(to[k] - from[k]) * 65536) / gradientRuns;
  }
  for (int i = 0; i < runs; ++i) {
    COLORREF c = RGB(acc[0] >> 16, acc[1] >> 16, acc[2] >> 16);
    if (mirrored) {
      if (i == 0 && lastDark) c = MeterShared_Darken(c);
      if (i == runs - 1 && firstLight && runs > 1) c = MeterShared_Lighten(c);
    } else {
      if (i == 0 && firstLight) c = MeterShared_Lighten(c);
      if (i == runs - 1 && lastDark && runs > 1) c = MeterShared_Darken(c);
    }
    if (vertical) {
      MeterShared_Fill(dc, r.left, r.top + i, w, 1, c);
      if (edges & 1) MeterShared_Fill(dc, r.left, r.top + i, 1, 1, MeterShared_Lighten(c));
      if (edges & 4) MeterShared_Fill(dc, r.right - 1, r.top + i, 1, 1, MeterShared_Darken(c));
    } else {
      // Horizontal runs go from the right (c1) to the left.
      int x = r.right - 1 - i;
      MeterShared_Fill(dc, x, r.top, 1, h, c);
      if (edges & 2) MeterShared_Fill(dc, x, r.top, 1, 1, MeterShared_Lighten(c));
      if (edges & 8) MeterShared_Fill(dc, x, r.bottom - 1, 1, 1, MeterShared_Darken(c));
    }
    if (i < gradientRuns - 1)
      for (int k = 0; k < 3; ++k) acc[k] += step[k];
  }
}

// Formats go to the kernel formatter with one double: anything but a single
// floating conversion would read an argument that is not there.
inline bool MeterShared_FormatIsSafe(LPCWSTR f) {
  int conversions = 0;
  for (const WCHAR* p = f; *p; ++p) {
    if (*p != u'%' && *p != u'$') continue;
    if (p[1] == *p) {
      ++p;
      continue;
    }
    if (*p == u'$' && p[1] == u'(') return false;
    ++p;
    while (*p && *p < 0x80 && std::strchr("-+ #0123456789.", static_cast<char>(*p))) ++p;
    if (*p != u'f' && *p != u'g' && *p != u'e') return false;
    ++conversions;
  }
  return conversions == 1;
}

// Copies a format out to (wParam characters, lParam buffer), cut to fit.
inline LRESULT MeterShared_GetFormat(const WCHAR* format, WPARAM wParam, LPARAM lParam) {
  int length = static_cast<int>(wParam);
  LPWSTR out = reinterpret_cast<LPWSTR>(lParam);
  if (length < 1 || !out) return static_cast<LRESULT>(wParam);
  int i = 0;
  for (; i < length - 1 && format[i]; ++i) out[i] = format[i];
  out[i] = 0;
  return static_cast<LRESULT>(wParam);
}

// Where a scale's ticks and labels go: one copy marked in black, one in
// white.
struct MeterShared_ScaleTargets {
  POINT dark;   // origin of the copy marked in black
  POINT light;  // origin of the copy marked in white
};

inline void MeterShared_ScaleMark(HDC dc, const MeterShared_ScaleTargets& t, int x, int y, int w, int h) {
  PatBlt(dc, t.dark.x + x, t.dark.y + y, w, h, BLACKNESS);
  PatBlt(dc, t.light.x + x, t.light.y + y, w, h, WHITENESS);
}

// Draws text with its top-left corner at (x, y) in both colours of a scale.
inline void MeterShared_ScaleText(HDC dc, const MeterShared_ScaleTargets& t, int x, int y, LPCWSTR text,
                                  int length) {
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  SetTextColor(dc, RGB(0, 0, 0));
  ExtTextOutW(dc, t.dark.x + x, t.dark.y + y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
  SetTextColor(dc, RGB(255, 255, 255));
  ExtTextOutW(dc, t.light.x + x, t.light.y + y, 0, nullptr, text, static_cast<UINT>(length), nullptr);
}

// Where the scale is marked: into the label cells, cleared white and black
// first, or straight into the bar image's two copies. Gives the targets and
// the marked area's size.
template <class Record>
MeterShared_ScaleTargets MeterShared_ScaleSurface(const Record* m, HDC mem, bool cells, bool vertical, int* rw,
                                                  int* rh) {
  MeterShared_ScaleTargets t;
  if (cells) {
    *rw = m->labelCellWidth;
    *rh = m->labelCellHeight;
    t.dark = POINT{0, 0};
    t.light = vertical ? POINT{*rw, 0} : POINT{0, *rh};
    SelectObject(mem, m->labelImage);
    MeterShared_Fill(mem, 0, 0, *rw, *rh, RGB(255, 255, 255));
    MeterShared_Fill(mem, t.light.x, t.light.y, *rw, *rh, RGB(0, 0, 0));
  } else {
    *rw = m->barWidth;
    *rh = m->barHeight;
    t.dark = POINT{0, 0};
    t.light = POINT{m->unlitX, m->unlitY};
  }
  return t;
}

// Ticks go on both edges of a horizontal bar with room for them, or of
// separate labelled channels; kept in the state for the paint.
template <class T>
bool MeterShared_BothEdges(typename T::Record* m, bool vertical, bool labelled, int n) {
  if (!vertical && m->barHeight >= m->digitHeight + 6) m->state |= T::kBothEdgesState;
  else if (labelled && n > 1 && (m->style & T::kSeparateStyle)) m->state |= T::kBothEdgesState;
  else m->state &= ~static_cast<DWORD>(T::kBothEdgesState);
  return (m->state & T::kBothEdgesState) != 0;
}

// Start and thickness of channel i along the meter's thickness.
template <class T>
void MeterShared_ChannelSpan(const typename T::Record* m, UINT i, int* start, int* size) {
  int thickness = T::Vertical(m) ? m->width : m->height;
  int n = static_cast<int>(m->channelCount ? m->channelCount : 1);
  if (m->style & T::kLabelledStyle) {
    *start = (m->labelOffset > 0 ? m->labelOffset : 0) + m->firstOffset + static_cast<int>(i) * m->channelPitch;
    *size = T::Vertical(m) ? m->barWidth : m->barHeight;
    return;
  }
  auto edge = [&](int k) { return static_cast<int>(std::trunc(static_cast<double>(k) * thickness / n + 0.49)); };
  int a = i == 0 ? 0 : edge(static_cast<int>(i));
  int b = static_cast<int>(i) + 1 >= n ? thickness : edge(static_cast<int>(i) + 1);
  if (b < a + 1) b = a + 1;
  *start = a;
  *size = b - a;
}

template <class Record>
void MeterShared_DeleteImages(Record* m) {
  for (HBITMAP* b : {&m->barImage, &m->labelImage, &m->clipImage}) {
    if (*b) DeleteObject(*b);
    *b = nullptr;
  }
}

template <class T>
void MeterShared_Background(typename T::Record* m, HDC dc, RECT area, typename T::BkProc proc, void* context) {
  if (proc) {
    proc(m, dc, &area, 1, context);
    m->state |= T::kHostBackgroundState;
  } else {
    MeterShared_Fill(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, m->face);
  }
}

template <class T>
void MeterShared_DrawClipText(typename T::Record* m, HDC dc, RECT r, typename T::Clip value) {
  WCHAR text[32];
  bool over = T::ClipText(m, value, text, 32);
  int length = static_cast<int>(std::char_traits<char16_t>::length(text));
  if ((m->state & T::kShortenState) && (length - 1) * m->digitWidth > r.right - r.left && length > 2) length -= 2;
  SetBkColor(dc, over ? RGB(255, 0, 0) : m->face);
  SetTextColor(dc, over ? RGB(255, 255, 255) : RGB(0, 0, 0));
  SetTextAlign(dc, TA_CENTER);
  int room = (r.bottom - r.top) - m->digitHeight;
  int y = r.top + (room > 0 ? room / 2 : 0);
  bool opaque = over || !(m->state & T::kHostBackgroundState);
  ExtTextOutW(dc, (r.left + r.right) / 2, y, ETO_CLIPPED | (opaque ? ETO_OPAQUE : 0), &r, text,
              static_cast<UINT>(length), nullptr);
}

template <class T>
typename T::Clip MeterShared_LargestClip(const typename T::Record* m) {
  typename T::Clip most = m->channels[0].clipValue;
  for (UINT k = 1; k < m->channelCount; ++k)
    if (m->channels[k].clipValue > most) most = m->channels[k].clipValue;
  return most;
}

// The labelled layout's spaces: beside the outer channels the background,
// between channels the label cell laid over the background.
template <class T>
void MeterShared_LabelColumns(typename T::Record* m, HDC dc, typename T::BkProc proc, void* context) {
  bool vertical = T::Vertical(m);
  HDC mem = T::MemoryDc();
  int n = static_cast<int>(m->channelCount);
  const RECT& r = m->rect;
  int along0 = vertical ? r.top + m->clipHeight : r.left;
  int along1 = vertical ? r.bottom : r.left + m->barWidth - m->clipWidth;
  int across0 = vertical ? r.left : r.top;
  auto area = [&](int a, int b) {
    return vertical ? RECT{across0 + a, along0, across0 + b, along1} : RECT{along0, across0 + a, along1, across0 + b};
  };
  int first = 0, size = 0;
  T::ChannelSpan(m, 0, &first, &size);
  if (first > 0) MeterShared_Background<T>(m, dc, area(0, first), proc, context);
  for (int i = 0; i < n; ++i) {
    int start = 0, next = 0, nsize = 0;
    T::ChannelSpan(m, static_cast<UINT>(i), &start, &size);
    int end = start + size;
    if (i + 1 == n) {
      int thickness = vertical ? m->width : m->height;
      if (end < thickness) MeterShared_Background<T>(m, dc, area(end, thickness), proc, context);
      break;
    }
    T::ChannelSpan(m, static_cast<UINT>(i + 1), &next, &nsize);
    if (next <= end) continue;
    RECT gap = area(end, next);
    if (!(m->style & T::kScaleStyle) || !m->labelImage) {
      MeterShared_Background<T>(m, dc, gap, proc, context);
      continue;
    }
    int cw = m->labelCellWidth, ch = m->labelCellHeight;
    RECT cell2 = vertical ? RECT{2 * cw, 0, 3 * cw, ch} : RECT{0, 2 * ch, cw, 3 * ch};
    SelectObject(mem, m->labelImage);
    if (proc) {
      proc(m, mem, &cell2, 1, context);
      m->state |= T::kHostBackgroundState;
    } else {
      MeterShared_Fill(mem, cell2.left, cell2.top, cw, ch, m->face);
      m->state &= ~static_cast<DWORD>(T::kHostBackgroundState);
    }
    BitBlt(mem, cell2.left, cell2.top, cw, ch, mem, 0, 0, SRCAND);
    int w = gap.right - gap.left, h = gap.bottom - gap.top;
    if (vertical) BitBlt(dc, gap.left, gap.top, w, h, mem, cell2.left, m->clipHeight, SRCCOPY);
    else BitBlt(dc, gap.left, gap.top, w, h, mem, 0, cell2.top, SRCCOPY);
    SelectObject(mem, m->barImage);
  }
}

// Size and orientation from the rect; a labelled meter grows to fit its
// labels. `thickness` gives the labelled thickness once the orientation is
// settled.
template <class T, class Thickness>
void MeterShared_Layout(typename T::Record* m, Thickness thickness) {
  int w = m->rect.right - m->rect.left, h = m->rect.bottom - m->rect.top;
  bool changed = w != m->width || h != m->height;
  if (m->style & T::kAutoOrientStyle) {
    bool vertical = w < h;
    if (vertical != T::Vertical(m)) changed = true;
    if (vertical) m->state |= T::kVerticalState;
    else m->state &= ~static_cast<DWORD>(T::kVerticalState);
  }
  if (m->style & T::kLabelledStyle) {
    int t = thickness(m);
    if (T::Vertical(m) && w < t) {
      m->rect.right = m->rect.left + t;
      w = t;
    } else if (!T::Vertical(m) && h < t) {
      m->rect.bottom = m->rect.top + t;
      h = t;
    }
  }
  m->width = w;
  m->height = h;
  if (changed) MeterShared_DeleteImages(m);
}

// Bar thickness, offsets and pitch of the labelled layout and the label
// cell size, from the label column width `s` and the label text's
// thickness `e`.
template <class Record>
void MeterShared_LabelledLayout(Record* m, bool vertical, int s, int e) {
  int n = static_cast<int>(m->channelCount ? m->channelCount : 1);
  int t = vertical ? m->width : m->height;
  int b, f;
  if (t > (n - 1) * s + n * e) {
    b = (t - (n - 1) * s) / n;
    f = (t - (b + s) * (n - 1) - b) / 2;
  } else {
    int k = n - 1 > 1 ? n - 1 : 1;
    b = (t - k * s - e) / k;
    f = (t - (b + s) * k - e) / 2;
  }
  if (b < 1) b = 1;
  m->labelOffset = (e - b) / 2;
  m->firstOffset = f;
  m->channelPitch = b + s;
  if (vertical) {
    m->barWidth = b;
    m->barHeight = m->height;
    m->labelCellWidth = s;
    m->labelCellHeight = m->height;
  } else {
    m->barHeight = b;
    m->barWidth = m->width;
    m->labelCellWidth = m->width;
    m->labelCellHeight = s;
  }
}

// The clip box size from the box text's extent `box`; sets the shared clip
// state when the boxes do not fit one a channel. `keep` keeps a vertical
// box that takes over half the bar.
template <class T>
void MeterShared_SizeClipBox(typename T::Record* m, SIZE box, bool keep) {
  bool vertical = T::Vertical(m);
  int n = static_cast<int>(m->channelCount);
  box.cx += 2;
  box.cy += 2;
  bool separate = (m->style & T::kSeparateStyle) != 0;
  bool labelled = (m->style & T::kLabelledStyle) != 0;
  if (vertical) {
    if (!labelled && (separate ? m->barWidth < box.cx / 2 : m->barWidth < n * box.cx)) m->state |= T::kSharedClipState;
    m->clipWidth = m->barWidth + 2 * m->labelOffset;
    m->clipHeight = box.cy;
    if (keep) {
      if (m->clipHeight > m->barHeight) m->clipHeight = m->barHeight;
    } else if (m->clipHeight > m->barHeight / 2) {
      m->clipHeight = 0;
    }
  } else {
    if (!labelled && (separate ? m->barHeight < box.cy : m->barHeight < n * box.cy)) m->state |= T::kSharedClipState;
    m->clipHeight = m->barHeight + 2 * m->labelOffset;
    m->clipWidth = box.cx > m->barWidth / 2 ? 0 : box.cx;
  }
}
