// The paint of the event area: row backgrounds split by the time
// selection, each event's body in its state colours with its content,
// outlines and loop notches, the pitch and rate labels, placeholders for
// media that cannot be drawn, the empty area below the rows and the cursor.
#include <algorithm>

#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projlock.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/snapmark.h"
#include "trackview/timebars.h"

namespace {

constexpr COLORREF kEvPaintWhite = RGB(255, 255, 255);
constexpr COLORREF kEvPaintLoopLine = RGB(0, 0, 255);
constexpr int kEvPaintGuard = 6;
constexpr int kEvPaintMinBody = 3;
constexpr int kEvPaintLabelMinSpan = 10;
constexpr int kEvPaintLabelChars = 64;
constexpr int kEvPaintPlaceholderWidth = 30;
constexpr int kEvPaintPlaceholderHeight = 12;
constexpr int kEvPaintContentMinHeight = 5;
constexpr DWORD kEvPaintNoOutline = 0xFFFFFFFFu;

struct EvPaintContext {
  tKVTRACKVIEW* view;
  HDC dc;
  RECT clip;
  RECT area;
  int selLeft, selRight;  // the painted time selection; empty when left >= right
  bool anySelected;
  bool hasOutline;
  COLORREF outline;
  LONGLONG clipStart, clipEnd;
};

void EvPaint_Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  if (r <= l || b <= t) return;
  const RECT rc{l, t, r, b};
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

// [l, r) in three parts: outside the selection `normal`, inside `inSel`.
void EvPaint_FillSplit(const EvPaintContext& c, int l, int t, int r, int b, COLORREF normal, COLORREF inSel,
                       bool selectable) {
  if (!selectable || c.selLeft >= c.selRight) {
    EvPaint_Fill(c.dc, l, t, r, b, normal);
    return;
  }
  const int a = std::clamp(c.selLeft, l, r);
  const int z = std::clamp(c.selRight, l, r);
  EvPaint_Fill(c.dc, l, t, a, b, normal);
  EvPaint_Fill(c.dc, a, t, z, b, inSel);
  EvPaint_Fill(c.dc, z, t, r, b, normal);
}

int EvPaint_ClampX(LONGLONG x) { return static_cast<int>(std::clamp<LONGLONG>(x, KVTV_X_MIN, KVTV_X_MAX)); }

// The first event that may reach the tick: events are sorted by start and
// rarely overlap, so a binary search and a short walk back find it.
LONG EvPaint_FirstEventFrom(const tKVTRACK* track, LONGLONG tick) {
  const tKVLIST* list = track->events;
  if (!list || list->count == 0) return 0;
  auto** items = static_cast<tKVEVENT**>(list->items);
  LONG i = static_cast<LONG>(std::lower_bound(items, items + list->count, tick,
                                              [](const tKVEVENT* e, LONGLONG t) { return e->start < t; }) -
                             items);
  while (i > 0 && Event_GetEnd(items[i - 1]) > tick) --i;
  return i;
}

// A loop notch: four rows 7, 5, 3 and 1 pixels wide cut into the top edge
// and mirrored at the bottom edge, an outline pixel inside first.
void EvPaint_LoopNotch(const EvPaintContext& c, int x, int top, int bottom, COLORREF rowColour, COLORREF selColour) {
  for (int row = 0; row < 4; ++row) {
    const int half = 3 - row;
    for (int dx = -half; dx <= half; ++dx) {
      const int px = x + dx;
      const bool inSel = px >= c.selLeft && px < c.selRight;
      const COLORREF fill = inSel ? selColour : rowColour;
      if (c.hasOutline) {
        EvPaint_Fill(c.dc, px, top + row + 1, px + 1, top + row + 2, c.outline);
        EvPaint_Fill(c.dc, px, bottom - row - 2, px + 1, bottom - row - 1, c.outline);
      }
      EvPaint_Fill(c.dc, px, top + row, px + 1, top + row + 1, fill);
      EvPaint_Fill(c.dc, px, bottom - row - 1, px + 1, bottom - row, fill);
    }
  }
}

void EvPaint_Notches(const EvPaintContext& c, const tKVEVENT* e, int left, int right, int top, int bottom,
                     COLORREF rowColour, COLORREF selColour) {
  const tKVTRACK* track = e->track;
  if (!Event_IsLooping(e)) return;
  LONGLONG repeat = Track_GetLengthTicks(track);
  if (e->rate != 1.0f && e->rate != 0.0f)
    repeat = static_cast<LONGLONG>(static_cast<double>(repeat) / static_cast<double>(e->rate) + 0.5);
  // MIDI offsets are ticks already; audio offsets are media time.
  const LONGLONG offset =
      track->streamKind == KVSTREAM_MIDI ? e->mediaOffset : Track_MediaTimeToTicks(track, e->mediaOffset);
  const LONGLONG zero = e->start - offset;
  const LONGLONG end = Event_GetEnd(e);
  LONGLONG b = TrackView_FirstNotchTick(c.view, repeat, zero, std::max(e->start, c.clipStart - 1), bottom - top);
  if (b < 0) return;
  for (; b < end && b <= c.clipEnd; b += repeat) {
    const int x = TrackView_XAtTime(c.view, b);
    if (x - 3 < left || x + 3 >= right) continue;
    EvPaint_LoopNotch(c, x, top, bottom, rowColour, selColour);
  }
}

void EvPaint_Text(const EvPaintContext& c, LPCWSTR text, int left, int top, int right, int bottom, COLORREF colour) {
  const int n = lstrlenW(text);
  SIZE size{};
  GetTextExtentPoint32W(c.dc, text, n, &size);
  if (right - left < kEvPaintPlaceholderWidth || bottom - top < kEvPaintPlaceholderHeight) return;
  RECT box{left, top, right, bottom};
  const int x = std::max(left + 4, left + (right - left - size.cx) / 2);
  const int y = top + (bottom - top - size.cy) / 2;
  const int oldMode = SetBkMode(c.dc, TRANSPARENT);
  const COLORREF oldText = SetTextColor(c.dc, colour);
  ExtTextOutW(c.dc, x, y, ETO_CLIPPED, &box, text, static_cast<UINT>(n), nullptr);
  SetTextColor(c.dc, oldText);
  SetBkMode(c.dc, oldMode);
}

// A label box at the left (pitch) or right (rate) end of the body; the
// collision position keeps the second label off the first.
void EvPaint_Label(const EvPaintContext& c, LPCWSTR text, bool atLeft, int left, int top, int right, int bottom,
                   int* collision) {
  const int n = lstrlenW(text);
  if (n == 0 || right - left < kEvPaintLabelMinSpan) return;
  SIZE size{};
  GetTextExtentPoint32W(c.dc, text, n, &size);
  RECT box{};
  box.bottom = bottom - 2;
  box.top = std::max(box.bottom - (static_cast<int>(size.cy) - 4), top + 4);
  if (atLeft) {
    box.left = left + 2;
    box.right = box.left + size.cx;
  } else {
    box.right = right - 2;
    box.left = box.right - size.cx;
  }
  box.left = std::clamp<LONG>(box.left, left + 2, right - 2);
  box.right = std::clamp<LONG>(box.right, left + 2, right - 2);
  const bool draw = atLeft ? box.right < *collision : box.left > *collision;
  if (draw && box.right > box.left && box.bottom > box.top) {
    SetBkColor(c.dc, kEvPaintWhite);
    SetTextColor(c.dc, RGB(0, 0, 0));
    ExtTextOutW(c.dc, box.left, box.top - 2, ETO_CLIPPED | ETO_OPAQUE, &box, text, static_cast<UINT>(n), nullptr);
  }
  *collision = atLeft ? box.right : box.left;
}

void EvPaint_Labels(const EvPaintContext& c, const tKVEVENT* e, int left, int top, int right, int bottom) {
  const tKVTRACK* track = e->track;
  if (!g_kvPrefs.showPitchOnEventsAndTrackHeaders || right - left <= 3) return;
  int collision = 0x7FFFFFFF;
  WCHAR text[kEvPaintLabelChars];
  const bool pitchLabels = track->type != KVTRACKTYPE_METERLOOMED || (track->flags & KVTRACKF_KEEPPITCH);
  if (pitchLabels) {
    const bool withKey = track->loop.info.rootNote != 0 && track->type != KVTRACKTYPE_ONESHOT;
    const KvTarn_TempoMap* map = Track_TempoMap(track);
    const DWORD key = withKey && map ? TempoMapGetKeyAt(map, e->start) : KVTEMPO_NOKEY;
    if (TrackView_PitchLabelText(text, kEvPaintLabelChars, e->pitch, track->pitch, withKey, key) > 0)
      EvPaint_Label(c, text, true, left, top, right, bottom, &collision);
  }
  if (track->type == KVTRACKTYPE_ONESHOT && TrackView_RateLabelText(text, kEvPaintLabelChars, e->rate) > 0)
    EvPaint_Label(c, text, false, left, top, right, bottom, &collision);
}

// The content of an event part [x0, x1): waveform or notes, or 0 and the
// reason (-1 media offline, 0 no peaks yet).
int EvPaint_Content(const EvPaintContext& c, const tKVEVENT* e, const RECT& band, int x0, int x1, COLORREF colour) {
  if (x1 <= x0) return 1;
  if (e->track->streamKind == KVSTREAM_MIDI) return TrackView_PaintMidiContent(c.view, c.dc, e, &band, x0, x1, colour);
  return TrackView_PaintAudioContent(c.view, c.dc, e, &band, x0, x1, colour);
}

void EvPaint_Event(const EvPaintContext& c, const tKVEVENT* e, const RECT& band, bool dimmed, COLORREF rowColour,
                   COLORREF rowSelColour) {
  const tKVTRACK* track = e->track;
  const LONGLONG end = Event_GetEnd(e);
  const int left = TrackView_XAtTime(c.view, e->start);
  const int right = TrackView_XAtTimeCeil(c.view, end);
  // An event covering fewer than 3 pixels in all gets no body.
  if (right - left < kEvPaintMinBody) return;
  const int x0 = std::max(left, static_cast<int>(c.area.left) - kEvPaintGuard);
  const int x1 = std::min(right, static_cast<int>(c.area.right) + kEvPaintGuard);
  if (x1 <= x0) return;
  const bool selected = (e->flags & KVEVENTF_SELECTED) != 0;
  const bool red = (e->flags & KVEVENTF_MUTED) != 0;
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(static_cast<int>(track->colour), &pal);
  const COLORREF saturated = Color_ScaleSaturation(pal.base, 0.6);
  COLORREF body = selected ? saturated : kEvPaintWhite;
  COLORREF sel = Color_Blend(saturated, GetSysColor(COLOR_HIGHLIGHT), 110);
  if (dimmed) {
    body = Color_Darken(body);
    sel = Color_Darken(sel);
  }
  // With events selected, only they show the time selection's colours.
  const bool selectable = !c.anySelected || selected;
  const int top = band.top, bottom = band.bottom;
  EvPaint_FillSplit(c, x0, top, x1, bottom, body, sel, selectable);
  const RECT inner{x0, top + 1, x1, bottom - 1};
  if (g_kvPrefs.drawEventContents && bottom - top >= kEvPaintContentMinHeight) {
    const COLORREF normal = Color_EventState(pal.base, FALSE, red, selected, dimmed, FALSE);
    const COLORREF inSel = Color_EventState(pal.base, TRUE, red, selected, dimmed, FALSE);
    int drawn = 1;
    if (selectable && c.selLeft < c.selRight) {
      const int a = std::clamp(c.selLeft, x0, x1), z = std::clamp(c.selRight, x0, x1);
      drawn = std::min(drawn, EvPaint_Content(c, e, inner, x0, a, normal));
      drawn = std::min(drawn, EvPaint_Content(c, e, inner, a, z, inSel));
      drawn = std::min(drawn, EvPaint_Content(c, e, inner, z, x1, normal));
    } else {
      drawn = EvPaint_Content(c, e, inner, x0, x1, normal);
    }
    const COLORREF textColour = selected ? kEvPaintWhite : RGB(0x60, 0x60, 0x60);
    if (drawn < 0) EvPaint_Text(c, u"(Media Offline)", x0, top, x1, bottom, textColour);
    else if (drawn == 0) EvPaint_Text(c, u"(Building Peaks...)", x0, top, x1, bottom, textColour);
  }
  const RECT fadeBody{left, top, right, bottom};
  TrackView_PaintEventFades(c.view, c.dc, e, &fadeBody, selected ? TRUE : FALSE);
  if (c.hasOutline) {
    EvPaint_Fill(c.dc, x0, top, x1, top + 1, c.outline);
    EvPaint_Fill(c.dc, x0, bottom - 1, x1, bottom, c.outline);
    if (left == x0) EvPaint_Fill(c.dc, left, top, left + 1, bottom, c.outline);
    if (right == x1) EvPaint_Fill(c.dc, right - 1, top, right, bottom, c.outline);
    if (bottom - top > 2 && right - left > 2)
      EvPaint_Notches(c, e, left, right, top, bottom, dimmed ? Color_Darken(rowColour) : rowColour, rowSelColour);
  }
  EvPaint_Labels(c, e, left, top, right, bottom);
  if (g_kvPrefs.showSnapMarks) SnapMark_Draw(c.dc, c.view, e, &fadeBody, selected ? TRUE : FALSE);
}

void EvPaint_Track(const EvPaintContext& c, const tKVTRACK* track, const RECT& band, bool dimmed, COLORREF rowColour,
                   COLORREF rowSelColour) {
  const tKVLIST* list = track->events;
  if (!list) return;
  auto** items = static_cast<tKVEVENT**>(list->items);
  for (LONG i = EvPaint_FirstEventFrom(track, c.clipStart); i < list->count; ++i) {
    const tKVEVENT* e = items[i];
    if (e->start > c.clipEnd) break;
    EvPaint_Event(c, e, band, dimmed, rowColour, rowSelColour);
  }
}

}  // namespace

BOOL TrackView_RowEventBand(const tKVTRACKVIEW* view, int row, RECT* out) {
  if (row < 0 || row >= static_cast<int>(view->rows.size())) return FALSE;
  const tKVTVROW& r = view->rows[static_cast<size_t>(row)];
  const RECT& area = TrackView_EventRect(view);
  *out = RECT{area.left, r.full.top, area.right, std::min(r.header.bottom, r.full.bottom - 1)};
  return out->bottom > out->top;
}

void TrackView_EventXRange(const tKVTRACKVIEW* view, const tKVEVENT* event, int* left, int* right) {
  *left = TrackView_XAtTime(view, event->start);
  *right = TrackView_XAtTimeCeil(view, Event_GetEnd(event));
}

void TrackView_PaintEventArea(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  const RECT& area = pane->rect;
  RECT c{};
  if (!IntersectRect(&c, clip ? clip : &area, &area)) return;
  ProjectLock lock(view->project, ProjectLock::kRead);
  const COLORREF oldBk = GetBkColor(dc);
  const COLORREF oldText = GetTextColor(dc);
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT);
  HGDIOBJ oldFont = view->font ? SelectObject(dc, view->font) : nullptr;

  EvPaintContext ctx{};
  ctx.view = view;
  ctx.dc = dc;
  ctx.clip = c;
  ctx.area = area;
  ctx.selLeft = ctx.selRight = 0;
  if (view->selection != 0) {
    const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
    ctx.selLeft = std::max<int>(area.left, TrackView_XAtTime(view, lo));
    ctx.selRight = std::min<int>(area.right, TrackView_XAtTime(view, hi));
  }
  ctx.anySelected = !view->selectedEvents.empty();
  ctx.hasOutline = g_kvPrefs.eventOutlineColor != kEvPaintNoOutline;
  ctx.outline = ctx.hasOutline ? TrackView_ResolveColour(g_kvPrefs.eventOutlineColor) : 0;
  ctx.clipStart = TrackView_TimeAtX(view, c.left);
  ctx.clipEnd = TrackView_TimeAtX(view, c.right);

  const COLORREF empty = TrackView_ResolveColour(g_kvPrefs.emptyTrackColor);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  int rowsBottom = area.top;
  for (size_t i = 0; i < view->rows.size(); ++i) {
    const tKVTVROW& row = view->rows[i];
    if (row.full.bottom <= row.full.top) continue;
    rowsBottom = std::max<int>(rowsBottom, row.full.bottom);
    if (row.full.bottom <= c.top) continue;
    if (row.full.top >= c.bottom) break;
    tKVTRACK* track = TrackView_GetRowTrack(view, static_cast<LONG>(i));
    const bool dimmed = track && (track->flags & KVTRACKF_OPTION17);
    const COLORREF rowColour = dimmed ? Color_Darken(empty) : empty;
    const COLORREF rowSel = Color_Blend(rowColour, highlight, 110);
    EvPaint_FillSplit(ctx, c.left, row.full.top, c.right, row.full.bottom - 1, rowColour, rowSel, true);
    EvPaint_Fill(dc, c.left, row.full.bottom - 1, c.right, row.full.bottom, GetSysColor(COLOR_BTNSHADOW));
  }
  // The beat grid lies over the rows and under the events; drawing it also
  // records the interval grid snapping uses.
  if (rowsBottom > area.top) {
    RECT grid = area;
    grid.bottom = rowsBottom;
    const int savedGrid = SaveDC(dc);
    IntersectClipRect(dc, c.left, c.top, c.right, std::min<int>(c.bottom, rowsBottom));
    TimeRuler_DrawBeatGrid(view, dc, &grid, 0);
    RestoreDC(dc, savedGrid);
  }
  for (size_t i = 0; i < view->rows.size(); ++i) {
    const tKVTVROW& row = view->rows[i];
    if (row.full.bottom <= row.full.top) continue;
    if (row.full.bottom <= c.top) continue;
    if (row.full.top >= c.bottom) break;
    tKVTRACK* track = TrackView_GetRowTrack(view, static_cast<LONG>(i));
    const bool dimmed = track && (track->flags & KVTRACKF_OPTION17);
    const COLORREF rowColour = dimmed ? Color_Darken(empty) : empty;
    const COLORREF rowSel = Color_Blend(rowColour, highlight, 110);
    RECT band{};
    if (!track || !TrackView_RowEventBand(view, static_cast<int>(i), &band)) continue;
    if (track->streamKind != KVSTREAM_AUDIO && track->streamKind != KVSTREAM_MIDI) continue;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, c.left, band.top, c.right, band.bottom);
    EvPaint_Track(ctx, track, band, dimmed, rowColour, rowSel);
    RestoreDC(dc, saved);
  }
  // The empty area below the rows in the button-middle colour.
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF middle = RGB((GetRValue(face) + GetRValue(shadow) + 1) >> 1, (GetGValue(face) + GetGValue(shadow) + 1) >> 1,
                              (GetBValue(face) + GetBValue(shadow) + 1) >> 1);
  const int below = std::max<int>(rowsBottom, c.top);
  EvPaint_FillSplit(ctx, c.left, below, c.right, c.bottom, middle, Color_Blend(middle, highlight, 110), true);

  if ((view->state & KVTVS_LOOP) && view->loopLength != 0) {
    for (const LONGLONG t : {view->loopStart, view->loopStart + view->loopLength}) {
      const int x = TrackView_XAtTime(view, t);
      if (x >= c.left && x < c.right) EvPaint_Fill(dc, x, c.top, x + 1, c.bottom, kEvPaintLoopLine);
    }
  }
  const int cursorX = EvPaint_ClampX(TrackView_XAtTime(view, view->cursor));
  if (cursorX >= c.left && cursorX < c.right) PatBlt(dc, cursorX, c.top, 1, c.bottom - c.top, BLACKNESS);

  if (oldFont) SelectObject(dc, oldFont);
  SetTextAlign(dc, oldAlign);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
}
