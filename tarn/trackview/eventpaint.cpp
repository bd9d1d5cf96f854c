// The paint of the event area from its paint list, pass by pass: the empty
// area below the rows, row backgrounds with bodies and groove pieces, event
// content, outlines with notches and loop waveforms, placeholders, fades,
// outline columns, snap marks, labels and the fade tip; then the cursor.
#include <algorithm>
#include <climits>

#include "media/peakjob.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projlock.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/loop.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/paintlist.h"
#include "trackview/snapmark.h"
#include "trackview/timebars.h"

namespace {

// Paints the event area as a series of passes over one ordered paint list, each pass drawing over
// the ones before it. TrackView_PaintEventArea takes the project's read lock, has the list built
// and hands it to TrackView_PaintRows, which runs the passes in a fixed order under a clip.
// Several passes carry the current row's colour forward from item to item, so a row item has to
// precede the pieces lying on it. The passes share a context of selection edges and colours, made
// afresh from the view and the preferences. Keyframe lanes, loop lines, the cursor and the Chopper
// marks go on after the rows.
constexpr COLORREF kEvPaintWhite = RGB(255, 255, 255);
constexpr COLORREF kEvPaintLoopLine = RGB(0, 0, 255);
constexpr COLORREF kEvPaintNotchShadow = RGB(0xC0, 0xC0, 0xC0);
constexpr int kEvPaintMinBody = 3;
constexpr int kEvPaintLabelMinSpan = 10;
constexpr int kEvPaintLabelChars = 64;
constexpr int kEvPaintPlaceholderWidth = 30;
constexpr int kEvPaintPlaceholderHeight = 12;
constexpr int kEvPaintContentMinHeight = 5;
constexpr DWORD kEvPaintNoOutline = 0xFFFFFFFFu;

// What the passes share, handed to them as const. The view, list and device context are borrowed
// for the length of the paint. The outline colour is 0 and carries no meaning unless hasOutline is
// set.
struct EvPaintContext {
  tKVTRACKVIEW* view;
  tKVTVPAINTLIST* list;
  HDC dc;
  RECT clip;
  int selLeft, selRight;  // the painted time selection; empty when left >= right
  bool hasOutline;
  COLORREF outline;
  COLORREF empty;
};

void EvPaint_Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  // Empty and inverted rectangles draw nothing, which the split fill and the clamped callers count
  // on.
  if (r <= l || b <= t) return;
  const RECT rc{l, t, r, b};
  // An opaque text call with no text fills the rectangle in the background colour without creating
  // a brush. The background colour stays changed on the device context, and
  // TrackView_PaintEventArea puts the old one back at the end.
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

// [l, r) in three parts: outside [a, z) `normal`, inside `inSel`.
void EvPaint_FillSplit(HDC dc, int a, int z, int l, int t, int r, int b, COLORREF normal, COLORREF inSel) {
  if (a >= z) {
    EvPaint_Fill(dc, l, t, r, b, normal);
    return;
  }
  // Clamping turns a missing part into an empty rectangle. With the piece at 10 to 50 and the
  // selection at 30 to 80, ca is 30 and cz is 50, so 10 to 30 is normal, 30 to 50 selected and the
  // third fill is empty. The clamp needs l <= r.
  const int ca = std::clamp(a, l, r), cz = std::clamp(z, l, r);
  EvPaint_Fill(dc, l, t, ca, b, normal);
  EvPaint_Fill(dc, ca, t, cz, b, inSel);
  EvPaint_Fill(dc, cz, t, r, b, normal);
}

// The clamp happens in 64 bits before the narrowing, so a tick far off screen lands on a limit
// instead of wrapping round to the wrong side.
int EvPaint_ClampX(LONGLONG x) { return static_cast<int>(std::clamp<LONGLONG>(x, KVTV_X_MIN, KVTV_X_MAX)); }

COLORREF EvPaint_ButtonMiddle() {
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  // Adding 1 before the shift rounds halves up: 5 and 4 give 5.
  return RGB((GetRValue(face) + GetRValue(shadow) + 1) >> 1, (GetGValue(face) + GetGValue(shadow) + 1) >> 1,
             (GetBValue(face) + GetBValue(shadow) + 1) >> 1);
}

// The object is an event just for items that pass EvPaint_IsEvent; for groove pieces the same
// pointer is a tKVGROOVEREGION, so check the flags before calling this.
tKVEVENT* EvPaint_Event(const tKVTVPAINTITEM& it) { return static_cast<tKVEVENT*>(it.object); }
bool EvPaint_IsEvent(const tKVTVPAINTITEM& it) { return !(it.flags & (KVTVPI_ROW | KVTVPI_GROOVE)); }
bool EvPaint_InSelColours(const tKVTVPAINTITEM& it) { return (it.flags & (KVTVPI_INSEL | KVTVPI_INSEL2)) != 0; }

bool EvPaint_StreamUsable(const tKVMEDIASTREAM* s) {
  // A true result also means the stream and its media are not null, so callers use the stream
  // without another test.
  return s && s->media && !(s->flags & KVMEDIASTREAMF_UNAVAILABLE) && !(s->media->flags & KVMEDIA_OFFLINE);
}

// The whole event covers at least `pixels` (its end rounded up).
bool EvPaint_Covers(const tKVTRACKVIEW*, const tKVTVPAINTITEM& it, int pixels) {
  // Measures the event's whole extent, not the piece at hand. A one pixel sliver of a 40 pixel
  // event, as a narrow repaint produces, thus still gets its body.
  return it.display && it.display->lastX - it.display->firstX >= pixels;
}

// An event piece at most two pixels wide with both its edges: the outline
// columns drawn over it later cover every pixel of it, so its body and its
// top and bottom lines would never show. Zoomed far out most events are such.
bool EvPaint_ColumnsCoverPiece(const EvPaintContext& c, const tKVTVPAINTITEM& it) {
  constexpr DWORD kBothEdges = KVTVPI_STARTEDGE | KVTVPI_ENDEDGE;
  // The outline has to be on for this: without the column pass nothing would cover the piece, and
  // leaving out its body would make the event vanish.
  return c.hasOutline && EvPaint_IsEvent(it) && (it.flags & kBothEdges) == kBothEdges &&
         it.rect.right - it.rect.left <= 2;
}

// An audio loop event whose waveform takes its body's place.
bool EvPaint_LoopWaveEvent(const tKVTVPAINTITEM& it) {
  const tKVTRACK* t = it.track;
  if (!EvPaint_IsEvent(it) || (it.flags & KVTVPI_INFOLDER)) return false;
  if (t->streamKind != KVSTREAM_AUDIO || t->type != KVTRACKTYPE_LOOP || !EvPaint_StreamUsable(it.stream)) return false;
  // Until the peaks exist the event keeps its plain body, and so does an event shown inside a
  // folder row.
  return it.stream->audio.peaks != nullptr;
}

// --- Notches ---

// A loop notch: four rows 7, 5, 3 and 1 pixels wide cut into the top edge
// and mirrored at the bottom edge, an outline pixel inside first.
void EvPaint_LoopNotch(const EvPaintContext& c, int x, int top, int bottom, COLORREF rowColour, COLORREF selColour) {
  // The rows must run from wide to narrow. Row 0 puts outline pixels one line further in, from x -
  // 3 to x + 3, and row 1 then fills that line from x - 2 to x + 2, so just the slanted edge of
  // the outline is left, with its tip below row 3.
  for (int row = 0; row < 4; ++row) {
    const int half = 3 - row;
    for (int dx = -half; dx <= half; ++dx) {
      const int px = x + dx;
      // Decided pixel by pixel, because an edge of the time selection can run through the middle
      // of a notch.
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

// A beat notch of a groove piece: rows 5, 3 and 1 wide at the top edge,
// the same triangle one pixel lower in the shade colour first.
void EvPaint_BeatNotch(const EvPaintContext& c, int x, int top, COLORREF shade, COLORREF rowColour,
                       COLORREF selColour) {
  // Once the second loop has filled its triangle, what stays of the shade is one pixel at either
  // end of each line below the top, at x - 2 and x + 2, then x - 1 and x + 1, and one under the
  // tip.
  for (int row = 0; row < 3; ++row) {
    const int half = 2 - row;
    for (int dx = -half; dx <= half; ++dx) EvPaint_Fill(c.dc, x + dx, top + row + 1, x + dx + 1, top + row + 2, shade);
  }
  for (int row = 0; row < 3; ++row) {
    const int half = 2 - row;
    for (int dx = -half; dx <= half; ++dx) {
      const int px = x + dx;
      EvPaint_Fill(c.dc, px, top + row, px + 1, top + row + 1, px >= c.selLeft && px < c.selRight ? selColour : rowColour);
    }
  }
}

// Length of one repeat on the timeline. A higher rate shortens it, rounded to the nearest tick:
// 100 ticks at rate 1.5 give 67. A rate of 0 is treated like 1, which avoids the division by zero.
// The result can still be 0 for a track without length.
LONGLONG EvPaint_RepeatTicks(const tKVEVENT* e) {
  LONGLONG repeat = Track_GetLengthTicks(e->track);
  if (e->rate != 1.0f && e->rate != 0.0f)
    repeat = static_cast<LONGLONG>(static_cast<double>(repeat) / static_cast<double>(e->rate) + 0.5);
  return repeat;
}

// The tick where the media's own beginning would fall, which the repeats are counted from. An
// event at 1000 with an offset of 240 ticks has its zero at 760, so its repeats begin at 760 plus
// multiples of the repeat length. Audio without a usable stream counts as having no offset.
LONGLONG EvPaint_SourceZero(const tKVEVENT* e, const tKVTVPAINTITEM& it) {
  const tKVTRACK* track = e->track;
  // MIDI offsets are ticks already; audio offsets are media time.
  LONGLONG offset = 0;
  if (track->streamKind == KVSTREAM_MIDI) offset = e->mediaOffset;
  else if (EvPaint_StreamUsable(it.stream)) offset = Track_MediaTimeToTicks(track, e->mediaOffset);
  return e->start - offset;
}

void EvPaint_LoopNotches(const EvPaintContext& c, const tKVTVPAINTITEM& it, COLORREF rowColour, COLORREF selColour) {
  const tKVEVENT* e = EvPaint_Event(it);
  if (!Event_IsLooping(e)) return;
  const LONGLONG repeat = EvPaint_RepeatTicks(e);
  const int top = it.rect.top, bottom = it.rect.bottom;
  LONGLONG b = TrackView_FirstNotchTick(c.view, repeat, EvPaint_SourceZero(e, it), it.start, bottom - top);
  if (b < 0) return;
  // The limits are those of the whole event, not of the piece, so a notch crossing the edge of the
  // repaint area is still drawn and the clip trims it.
  const int left = it.display->firstX, right = it.display->lastX;
  const LONGLONG end = Event_GetEnd(e);
  for (; b < end && b <= c.list->clipEnd; b += repeat) {
    const int x = EvPaint_ClampX(PaintList_TickToX(c.list, b));
    // The widest row reaches 3 pixels to each side and must fit whole. With an event from 100 to
    // 140, x may run from 103 to 136.
    if (x - 3 < left || x + 3 >= right) continue;
    EvPaint_LoopNotch(c, x, top, bottom, rowColour, selColour);
  }
}

void EvPaint_GrooveNotches(const EvPaintContext& c, const tKVTVPAINTITEM& it, COLORREF rowColour, COLORREF selColour) {
  const auto* g = static_cast<const tKVGROOVEREGION*>(it.object);
  // A region without a groove gets length 0 and leaves below, before the divisions by L.
  const LONGLONG L = g->groove ? static_cast<LONGLONG>(g->groove->length) : 0;
  if (L <= 0 || c.list->length <= 0) return;
  // Pixels between two pattern starts, rounded to nearest: a width of 800 showing 30720 ticks with
  // a pattern of 1920 gives 50. Below 6 pixels the notches, 5 wide, would run into each other, so
  // none are drawn.
  const LONGLONG spacing = (static_cast<LONGLONG>(c.list->width) * L + c.list->length / 2) / c.list->length;
  if (spacing < 6 || it.rect.bottom - it.rect.top <= 6) return;
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(it.colour, &pal);
  const LONGLONG end = it.display->displayStart + it.display->displayLength;
  // Rounds the piece's start up to a multiple of the pattern length, counted from tick 0. A start
  // of 2000 with a length of 1920 gives 3840, while a start already on a boundary stays where it
  // is.
  LONGLONG b = (it.start + L - 1) / L * L;
  const RECT& r = it.display->rect;
  for (; b <= c.list->clipEnd && b <= end; b += L) {
    const int x = EvPaint_ClampX(PaintList_TickToX(c.list, b));
    if (x - 2 < r.left || x + 2 >= r.right) continue;
    EvPaint_BeatNotch(c, x, it.rect.top, pal.shade, rowColour, selColour);
  }
}

// --- Text ---

void EvPaint_RepeatedText(const EvPaintContext& c, const tKVTVPAINTITEM& it, LPCWSTR text) {
  const int n = lstrlenW(text);
  if (it.rect.right - it.rect.left < kEvPaintPlaceholderWidth ||
      it.rect.bottom - it.rect.top < kEvPaintPlaceholderHeight)
    return;
  SIZE size{};
  GetTextExtentPoint32W(c.dc, text, n, &size);
  const tKVEVENT* e = EvPaint_Event(it);
  // A partly selected event keeps the grey text, since white would be lost on the unselected part
  // of its body.
  const bool selected = (it.flags & KVTVPI_SELECTED) && !(it.flags & KVTVPI_PARTSEL);
  const int oldMode = SetBkMode(c.dc, TRANSPARENT);
  const COLORREF oldText = SetTextColor(c.dc, selected ? kEvPaintWhite : RGB(0x60, 0x60, 0x60));
  const UINT oldAlign = SetTextAlign(c.dc, TA_BOTTOM);
  const int y = (it.rect.top + it.rect.bottom) / 2 + size.cy / 2 + 1;
  const LONGLONG L = Event_GetEnd(e) - e->start;
  const LONGLONG V = c.list->length;
  // Number of steps the event is divided into, the highest power of two not above twice its length
  // over the visible length. An event of 16000 ticks in a view of 4000 gives 8, a copy each 2000
  // ticks. Zooming in to 3000 makes the ratio 10 and the count stays 8, so the copies don't
  // regroup at each small zoom step.
  LONGLONG n2 = 1;
  if (V > 0 && L > 0) {
    const LONGLONG ratio = 2 * L / V;
    while (n2 * 2 <= ratio) n2 *= 2;
  }
  if (n2 > 1) {
    // Starts near the view's left edge instead of at the event's start. With 8 steps and the view
    // beginning halfway through the event, this gives 4. A view that begins before the event gives
    // a negative number, raised to 0.
    LONGLONG j0 = (c.list->start - e->start) * (n2 + 1) / L;
    j0 = std::max<LONGLONG>(0, j0);
    for (LONGLONG j = j0; j <= n2; ++j) {
      // The growing shift to the left makes both ends come out even: copy 0 starts 4 pixels after
      // the event's start, and the last copy, moved by the text's width plus 8, ends 4 pixels
      // before its end.
      const LONGLONG x = PaintList_TickToX(c.list, e->start + (L * j + n2 / 2) / n2) -
                         (static_cast<LONGLONG>(size.cx) + 8) * j / n2 + 4;
      if (x > c.clip.right) break;
      ExtTextOutW(c.dc, EvPaint_ClampX(x), y, ETO_CLIPPED, &it.rect, text, static_cast<UINT>(n), nullptr);
    }
  } else {
    const int first = it.display->firstX, last = it.display->lastX;
    // A single copy is centred on the whole event, but its start is held 4 pixels inside the left
    // end when the text is wider than the event.
    const int x = std::max(first + 4, (first + last) / 2 - size.cx / 2);
    ExtTextOutW(c.dc, x, y, ETO_CLIPPED, &it.rect, text, static_cast<UINT>(n), nullptr);
  }
  SetTextAlign(c.dc, oldAlign);
  SetTextColor(c.dc, oldText);
  SetBkMode(c.dc, oldMode);
}

// A label box at the left (pitch) or right (rate) end of the body; the
// collision position keeps the second label off the first. The text is
// drawn as it stands, never read as a format.
void EvPaint_Label(const EvPaintContext& c, LPCWSTR text, bool atLeft, tKVTVDISPLAY* d, int* collision) {
  const int n = lstrlenW(text);
  if (n == 0 || d->lastX - d->firstX < kEvPaintLabelMinSpan) return;
  SIZE size{};
  GetTextExtentPoint32W(c.dc, text, n, &size);
  const RECT& r = d->rect;
  // With either of these state bits set the label hangs on the event's own ends, otherwise on the
  // ends of the visible rectangle.
  const bool atEnds = (c.view->state & (0x400u | 0x200000u)) != 0;
  RECT box{};
  box.bottom = r.bottom - 2;
  box.top = std::max<LONG>(box.bottom - (static_cast<int>(size.cy) - 4), r.top + 4);
  if (atLeft) {
    box.left = (atEnds ? d->firstX : r.left) + 2;
    box.right = box.left + size.cx;
  } else {
    box.right = atEnds ? d->lastX : r.right - 2;
    box.left = box.right - size.cx;
  }
  // The inner maximum keeps the upper bound from dropping below the lower one when the visible
  // body is narrower than 4 pixels; std::clamp requires that order.
  box.left = std::clamp<LONG>(box.left, r.left + 2, std::max<LONG>(r.left + 2, r.right - 2));
  box.right = std::clamp<LONG>(box.right, r.left + 2, std::max<LONG>(r.left + 2, r.right - 2));
  const bool draw = atLeft ? box.right < *collision : box.left > *collision;
  if (draw && box.right > box.left && box.bottom > box.top) {
    ExtTextOutW(c.dc, box.left, box.top - 2, ETO_CLIPPED | ETO_OPAQUE, &box, text, static_cast<UINT>(n), nullptr);
    // Marked just when the text was really drawn, so the flag on the display tells of a visible
    // label.
    d->flags |= KVTVDISP_LABEL;
  }
  *collision = atLeft ? box.right : box.left;
}

void EvPaint_Labels(const EvPaintContext& c, const tKVTVPAINTITEM& it) {
  const tKVEVENT* e = EvPaint_Event(it);
  const tKVTRACK* track = it.track;
  if (it.rect.right - it.rect.left <= 3 || (it.flags & KVTVPI_INFOLDER) || !it.display) return;
  int collision = INT_MAX;
  WCHAR text[kEvPaintLabelChars];
  // Tracks of the KVTRACKTYPE_METERLOOMED type show a pitch label just when their keep-pitch flag
  // is set; the other types have no such condition.
  const bool pitchLabels = track->type != KVTRACKTYPE_METERLOOMED || (track->flags & KVTRACKF_KEEPPITCH);
  if (pitchLabels) {
    const bool withKey = track->loop.info.rootNote != 0 && track->type != KVTRACKTYPE_ONESHOT;
    const KvTarn_TempoMap* map = Track_TempoMap(track);
    // The key is looked up at the event's start, so two events of one track can be labelled
    // against different keys. Without a root note or a tempo map, and on one-shot tracks, there is
    // no key.
    const DWORD key = withKey && map ? TempoMapGetKeyAt(map, e->start) : KVTEMPO_NOKEY;
    if (TrackView_PitchLabelText(text, kEvPaintLabelChars, e->pitch, track->pitch, withKey, key) > 0)
      EvPaint_Label(c, text, true, it.display, &collision);
  }
  if (track->type == KVTRACKTYPE_ONESHOT && TrackView_RateLabelText(text, kEvPaintLabelChars, e->rate) > 0)
    EvPaint_Label(c, text, false, it.display, &collision);
}

// --- Loop waveforms (step 5) ---

void EvPaint_LoopRepeats(const EvPaintContext& c, const tKVTVPAINTITEM& it) {
  const tKVEVENT* e = EvPaint_Event(it);
  tKVTRACK* track = it.track;
  const LONGLONG repeat = EvPaint_RepeatTicks(e);
  // Leaving here on a repeat of zero also protects the divisions by repeat further down.
  if (repeat <= 0 || !EvPaint_StreamUsable(it.stream)) return;
  // One pixel is left free at the top and bottom, where the outline lines of this same piece have
  // just been drawn.
  const int top = it.rect.top + 1, bottom = it.rect.bottom - 1;
  const int repeatWidth = TrackView_TicksToPixelsCeil(c.view, repeat);
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(it.colour, &pal);
  const bool selected = (it.flags & KVTVPI_SELECTED) != 0;
  const bool dimmed = (it.flags & KVTVPI_DIMMED) != 0;
  const bool crossfade = (it.flags & KVTVPI_CROSSFADE) != 0;
  const bool reversed = (e->flags & KVEVENTF_REVERSED) != 0;
  if (repeatWidth <= 1) {
    // Repeats too narrow for a waveform: level bars.
    if (it.rect.right - it.rect.left <= 1) return;
    const RECT r{it.rect.left, it.rect.top, it.rect.right, it.rect.bottom};
    TrackView_PaintLevelBar(track, c.dc, &r, selected ? 1 : 0);
    // The selection's level bar shows on a selected event, or on any event while none is selected.
    // With other events selected, an unselected one keeps its normal bar.
    if (EvPaint_InSelColours(it) && (selected || c.view->selectedEvents.empty()) && it.selRight > it.selLeft) {
      const RECT s{it.selLeft, it.rect.top, it.selRight, it.rect.bottom};
      TrackView_PaintLevelBar(track, c.dc, &s, 2);
    }
    return;
  }
  const RECT one{0, 0, repeatWidth, bottom - top};
  // Just S_OK allows the cached bitmaps to be used. Another success code means painting directly,
  // and a failure also frees the track's GDI objects before painting directly.
  const HRESULT cached = TrackView_CacheLoopBitmaps(track, &it, c.dc, &one, 0, pal.light, pal.base, kEvPaintNotchShadow);
  if (FAILED(cached)) Track_FreeGdiObjects(track);
  const bool cacheOk = cached == S_OK;
  const LONGLONG zero = EvPaint_SourceZero(e, it);
  // The repeat holding the piece's start.
  LONGLONG rel = it.start - zero;
  // Division rounding down, also for negative distances. With a repeat of 960, a distance of -100
  // gives -1, where plain division would give 0 and start one repeat too late.
  LONGLONG k = rel >= 0 ? rel / repeat : -((-rel + repeat - 1) / repeat);
  const bool repeats = Event_IsLooping(e) != 0;
  tKVLOOPWAVEREC rec{e, it.stream};
  int columns = repeatWidth;
  for (;; ++k) {
    const LONGLONG rs = zero + k * repeat;
    const int x0 = std::max<int>(EvPaint_ClampX(PaintList_TickToX(c.list, rs)), it.rect.left);
    const int x1 = std::min<int>(EvPaint_ClampX(PaintList_TickToX(c.list, rs + repeat)), it.rect.right);
    if (x0 > c.clip.right || x0 >= it.rect.right) break;
    if (x1 > x0) {
      // How many pixels of the repeat lie left of the visible part: a repeat starting at x 80 in a
      // piece starting at 100 gives 20, and the waveform is drawn from there on.
      const int offset = x0 - EvPaint_ClampX(PaintList_TickToX(c.list, rs));
      const bool overlapSel = EvPaint_InSelColours(it) && it.selRight > x0 && it.selLeft < x1;
      // The blit can tell selected from unselected and nothing more, so a repeat that is reversed,
      // dimmed, in a crossfade or touched by the time selection has to be painted directly.
      if (cacheOk && !reversed && !dimmed && !crossfade && !overlapSel) {
        TrackView_BlitLoopBitmap(track, c.dc, x0, top, x1 - x0, offset, selected ? 1 : 0);
      } else {
        const RECT r{x0, top, x1, bottom};
        TrackView_PaintLoopWaveform(&rec, c.dc, &r, pal.base, columns, repeatWidth, offset, selected, FALSE, dimmed,
                                    crossfade, 0);
        // The selected stretch is painted a second time over the first. Its offset grows by the
        // distance from x0, so the waves line up: with x0 at 100, offset 20 and the stretch
        // starting at 130, it is 50.
        if (overlapSel) {
          const int a = std::max(x0, it.selLeft), z = std::min(x1, it.selRight);
          const RECT s{a, top, z, bottom};
          TrackView_PaintLoopWaveform(&rec, c.dc, &s, pal.base, columns, repeatWidth, offset + (a - x0), selected,
                                      TRUE, dimmed, crossfade, 0);
        }
      }
    }
    // An event that does not loop gets one repeat; a looping one goes on until a repeat starts
    // beyond the piece or the clip.
    if (!repeats) break;
  }
}

// --- Passes ---

COLORREF EvPaint_RowColour(const EvPaintContext& c, const tKVTVPAINTITEM& row) {
  return (row.flags & KVTVPI_DIMMED) ? Color_Darken(c.empty) : c.empty;
}

void EvPaint_Bodies(const EvPaintContext& c) {
  // Holds the colour of the last row item passed, which crossfading bodies are blended into.
  COLORREF rowColour = c.empty;
  // The palette's saturation change, once per colour in a paint.
  COLORREF saturatedOf[8] = {};
  bool known[8] = {};
  for (const tKVTVPAINTITEM& it : c.list->items) {
    if (it.flags & KVTVPI_ROW) {
      rowColour = EvPaint_RowColour(c, it);
      continue;
    }
    if ((it.flags & KVTVPI_GROOVE) || EvPaint_LoopWaveEvent(it)) continue;
    // A sliver is painted when its event is at least 3 pixels wide overall; an event narrower than
    // that gets no body from a piece of two pixels or less.
    if (it.rect.right - it.rect.left <= 2 && !EvPaint_Covers(c.view, it, kEvPaintMinBody)) continue;
    if (EvPaint_ColumnsCoverPiece(c, it)) continue;
    tKVEVENTPALETTE pal{};
    TrackView_GetEventPalette(it.colour, &pal);
    // The cast to unsigned keeps the index within 0 to 7 for a negative colour too: -1 gives 7.
    // The cache is right as long as colours equal modulo 8 share one palette base.
    const int index = static_cast<int>(static_cast<unsigned>(it.colour) % 8u);
    if (!known[index]) {
      saturatedOf[index] = Color_ScaleSaturation(pal.base, 0.6);
      known[index] = true;
    }
    const COLORREF saturated = saturatedOf[index];
    COLORREF body = kEvPaintWhite;
    if (it.flags & KVTVPI_SELECTED) body = saturated;
    else if (it.flags & KVTVPI_INFOLDER) body = Color_Blend(pal.base, kEvPaintWhite, 128);
    COLORREF sel = Color_Blend(saturated, GetSysColor(COLOR_HIGHLIGHT), 110);
    // Dimming comes before the crossfade blend because the colour of a dimmed row is already dark;
    // the other way round it would be darkened twice.
    if (it.flags & KVTVPI_DIMMED) {
      body = Color_Darken(body);
      sel = Color_Darken(sel);
    }
    if (it.flags & KVTVPI_CROSSFADE) {
      body = Color_Blend(body, rowColour, 128);
      sel = Color_Blend(sel, rowColour, 128);
    }
    const RECT& r = it.rect;
    // When the whole piece lies in the selection, or none of it does, one fill in a single colour
    // is enough.
    if (EvPaint_InSelColours(it) && (it.flags & KVTVPI_PARTSEL))
      EvPaint_FillSplit(c.dc, it.selLeft, it.selRight, r.left, r.top, r.right, r.bottom, body, sel);
    else
      EvPaint_Fill(c.dc, r.left, r.top, r.right, r.bottom, EvPaint_InSelColours(it) ? sel : body);
  }
}

void EvPaint_GroovePieces(const EvPaintContext& c) {
  // One pixel of the wanted colour, stretched by AlphaBlend, serves as a translucent fill. The
  // bitmap is made for the painting context, since a fresh memory context holds a monochrome
  // bitmap and would lose the colour.
  HDC one = CreateCompatibleDC(c.dc);
  HBITMAP pixel = CreateCompatibleBitmap(c.dc, 1, 1);
  HGDIOBJ old = SelectObject(one, pixel);
  for (const tKVTVPAINTITEM& it : c.list->items) {
    if (!(it.flags & KVTVPI_GROOVE)) continue;
    if (it.rect.right - it.rect.left <= 2 && !EvPaint_Covers(c.view, it, kEvPaintMinBody)) continue;
    tKVEVENTPALETTE pal{};
    TrackView_GetEventPalette(it.colour, &pal);
    SetPixel(one, 0, 0, Color_Blend(pal.base, kEvPaintWhite, 128));
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 128, 0};
    AlphaBlend(c.dc, it.rect.left, it.rect.top, it.rect.right - it.rect.left, it.rect.bottom - it.rect.top, one, 0, 0,
               1, 1, blend);
    const auto* g = static_cast<const tKVGROOVEREGION*>(it.object);
    // The lines of the groove's hits appear at zoom levels below 25 and on pieces over 8 pixels
    // high, up to the region's end or the end of the repaint, whichever is first.
    if (c.view->zoomLevel < 25 && it.rect.bottom - it.rect.top > 8) {
      const LONGLONG to = std::min(c.list->clipEnd, it.display->displayStart + it.display->displayLength);
      TrackView_PaintGrooveLines(c.view, c.dc, g, &it.rect, it.start, to, pal.pen);
    }
    if (g->groove && g->groove->name[0]) {
      SIZE size{};
      GetTextExtentPoint32W(c.dc, u"X", 1, &size);
      // The name is left out unless a full line of text fits into the piece's height.
      if (size.cy < it.rect.bottom - it.rect.top) {
        WCHAR name[KVGROOVE_NAMECHARS];
        lstrcpynW(name, g->groove->name, KVGROOVE_NAMECHARS);
        const int n = lstrlenW(name);
        const int oldMode = SetBkMode(c.dc, TRANSPARENT);
        const COLORREF oldText = SetTextColor(c.dc, RGB(0, 0, 0));
        const UINT oldAlign = SetTextAlign(c.dc, TA_BOTTOM | TA_CENTER);
        RECT box{};
        IntersectRect(&box, &it.rect, &c.clip);
        ExtTextOutW(c.dc, (it.rect.left + it.rect.right) / 2, it.rect.bottom, ETO_CLIPPED, &box, name,
                    static_cast<UINT>(n), nullptr);
        SetTextAlign(c.dc, oldAlign);
        SetTextColor(c.dc, oldText);
        SetBkMode(c.dc, oldMode);
      }
    }
  }
  // A bitmap can't be deleted while it is selected into a device context, so the old one goes back
  // first.
  SelectObject(one, old);
  DeleteObject(pixel);
  DeleteDC(one);
}

void EvPaint_Content(const EvPaintContext& c) {
  for (const tKVTVPAINTITEM& it : c.list->items) {
    if (!EvPaint_IsEvent(it) || !it.content || it.rect.right - it.rect.left <= 2) continue;
    // Loop tracks are skipped because their waveform is drawn with the notches, and other audio
    // needs a usable stream. MIDI items go straight to their content callback.
    if (it.track->streamKind == KVSTREAM_AUDIO &&
        (it.track->type == KVTRACKTYPE_LOOP || !EvPaint_StreamUsable(it.stream)))
      continue;
    it.content(c.view, c.dc, &c.clip, &it, c.list);
  }
}

void EvPaint_OutlinesAndNotches(const EvPaintContext& c) {
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  COLORREF rowColour = c.empty, rowSel = Color_Blend(c.empty, highlight, 110);
  bool channelsGone = false;
  for (const tKVTVPAINTITEM& it : c.list->items) {
    if (it.flags & KVTVPI_ROW) {
      rowColour = EvPaint_RowColour(c, it);
      rowSel = Color_Blend(rowColour, highlight, 110);
      continue;
    }
    const int w = it.rect.right - it.rect.left, h = it.rect.bottom - it.rect.top;
    const bool groove = (it.flags & KVTVPI_GROOVE) != 0;
    if ((w > 2 || EvPaint_Covers(c.view, it, kEvPaintMinBody)) && !EvPaint_ColumnsCoverPiece(c, it)) {
      // Groove pieces take their palette's shade instead of the outline colour, here and in the
      // column pass.
      COLORREF line = c.outline;
      if (groove) {
        tKVEVENTPALETTE pal{};
        TrackView_GetEventPalette(it.colour, &pal);
        line = pal.shade;
      }
      EvPaint_Fill(c.dc, it.rect.left, it.rect.top, it.rect.right, it.rect.top + 1, line);
      EvPaint_Fill(c.dc, it.rect.left, it.rect.bottom - 1, it.rect.right, it.rect.bottom, line);
    }
    if (h <= 2 || w <= 2) continue;
    if (groove) {
      EvPaint_GrooveNotches(c, it, rowColour, rowSel);
      continue;
    }
    const tKVTRACK* t = it.track;
    const bool loopTrack = t->type == KVTRACKTYPE_LOOP && t->streamKind == KVSTREAM_AUDIO;
    if (!loopTrack && t->streamKind != KVSTREAM_MIDI) continue;
    if (t->streamKind == KVSTREAM_AUDIO && !EvPaint_StreamUsable(it.stream)) continue;
    if (loopTrack && !channelsGone && EvPaint_LoopWaveEvent(it)) {
      const auto* format = reinterpret_cast<const WAVEFORMATEX*>(it.stream->format);
      if (!format || format->nChannels == 0) channelsGone = true;
      else EvPaint_LoopRepeats(c, it);
    }
    // Notches come after the waveform, which would otherwise paint over the cuts.
    EvPaint_LoopNotches(c, it, (it.flags & KVTVPI_DIMMED) ? Color_Darken(rowColour) : rowColour, rowSel);
  }
}

void EvPaint_Placeholders(const EvPaintContext& c) {
  for (const tKVTVPAINTITEM& it : c.list->items) {
    if (!EvPaint_IsEvent(it) || it.track->streamKind != KVSTREAM_AUDIO) continue;
    if (it.rect.right - it.rect.left < kEvPaintPlaceholderWidth ||
        it.rect.bottom - it.rect.top < kEvPaintPlaceholderHeight)
      continue;
    if (!EvPaint_StreamUsable(it.stream)) {
      EvPaint_RepeatedText(c, it, u"(Media Offline)");
      continue;
    }
    if (it.stream->audio.peaks) continue;
    // Building starts here and is never waited for; the job repaints.
    const HRESULT hr = MediaStream_BuildPeaks(it.stream);
    // Tested again because the call may have supplied the peaks at once, and then no text is
    // wanted. Otherwise S_OK means a build is under way, and any other result that there will be
    // no peaks for now.
    if (it.stream->audio.peaks) continue;
    EvPaint_RepeatedText(c, it, hr == S_OK ? u"(Building Peaks...)" : u"(Peaks Not Available)");
  }
}

void EvPaint_Fades(const EvPaintContext& c) {
  for (const tKVTVPAINTITEM& it : c.list->items) {
    if (!EvPaint_IsEvent(it) || it.rect.right - it.rect.left <= 3) continue;
    if (it.rect.bottom - it.rect.top < static_cast<LONG>(g_kvPrefs.minTrackHeightForEnvelopes)) continue;
    const tKVEVENT* e = EvPaint_Event(it);
    // The fades are laid out over the event's whole width, so their curves keep their shape when
    // just a piece of the event is repainted.
    const RECT body{it.display->firstX, it.rect.top, it.display->lastX, it.rect.bottom};
    TrackView_PaintEventFades(c.view, c.dc, e, &body, (it.flags & KVTVPI_SELECTED) ? TRUE : FALSE);
  }
}

void EvPaint_OutlineColumns(const EvPaintContext& c) {
  // Events go first and groove pieces second, so a groove's edges lie on top of the event edges
  // they meet.
  for (int pass = 0; pass < 2; ++pass) {
    // The column drawn last, so neighbours sharing a pixel don't draw it twice: a piece whose
    // right is 101 draws column 100, and the next one, starting at 100, skips it. It is reset at
    // each row item, since a column of another row covers other lines.
    int lastColumn = INT_MIN;
    for (const tKVTVPAINTITEM& it : c.list->items) {
      if (it.flags & KVTVPI_ROW) {
        lastColumn = INT_MIN;
        continue;
      }
      const bool groove = (it.flags & KVTVPI_GROOVE) != 0;
      if (groove != (pass == 1)) continue;
      // What gets no body gets no columns either.
      if (it.rect.right - it.rect.left <= 2 && !EvPaint_Covers(c.view, it, kEvPaintMinBody)) continue;
      COLORREF colour = c.outline;
      if (groove) {
        tKVEVENTPALETTE pal{};
        TrackView_GetEventPalette(it.colour, &pal);
        colour = pal.shade;
      }
      if ((it.flags & KVTVPI_STARTEDGE) && it.rect.left != lastColumn) {
        EvPaint_Fill(c.dc, it.rect.left, it.rect.top, it.rect.left + 1, it.rect.bottom, colour);
        lastColumn = it.rect.left;
      }
      if ((it.flags & KVTVPI_ENDEDGE) && it.rect.right - 1 != lastColumn) {
        EvPaint_Fill(c.dc, it.rect.right - 1, it.rect.top, it.rect.right, it.rect.bottom, colour);
        lastColumn = it.rect.right - 1;
      }
    }
  }
}

void EvPaint_SnapMarks(const EvPaintContext& c) {
  for (const tKVTVPAINTITEM& it : c.list->items) {
    if (!EvPaint_IsEvent(it)) continue;
    const tKVTVDISPLAY* d = it.display;
    // Height and width are those of the whole event, so the mark doesn't come and go with the size
    // of the repainted piece.
    if (d->height < static_cast<int>(g_kvPrefs.minTrackHeightForEnvelopes) || d->width < 12) continue;
    const RECT body{d->firstX, it.rect.top, d->lastX, it.rect.bottom};
    SnapMark_Draw(c.dc, c.view, EvPaint_Event(it), &body, (it.flags & KVTVPI_SELECTED) ? TRUE : FALSE);
  }
}

// The envelope editor's points and segments in each row's envelope lane.
void EvPaint_EnvelopeRows(const EvPaintContext& c) {
  for (const tKVTVPAINTITEM& it : c.list->items) {
    if (!(it.flags & KVTVPI_ROW) || !it.track || !it.track->envelopes.envelopes) continue;
    if (it.row.bottom - it.row.top < static_cast<LONG>(g_kvPrefs.minTrackHeightForEnvelopes)) continue;
    for (size_t i = 0; i < c.view->rows.size(); ++i) {
      RECT lane{};
      // The view's row is found by its top coordinate, because the band is asked for by row index.
      // A row that has no envelope band is passed over.
      if (c.view->rows[i].full.top != it.row.top || !TrackView_RowEnvelopeBand(c.view, static_cast<int>(i), &lane))
        continue;
      lane.left = it.row.left;
      lane.right = it.row.right;
      EnvEdit_Paint(&it.track->envelopes, c.dc, &c.view->envHost, &lane, c.view->visibleStart, c.view->visibleLength,
                    &c.clip, (it.flags & KVTVPI_DIMMED) ? TRUE : FALSE);
      break;
    }
  }
}

void EvPaint_AllLabels(const EvPaintContext& c) {
  // The labels need their own font and an opaque white background. Saving and restoring the
  // context keeps these settings from leaking into what is drawn next.
  const int saved = SaveDC(c.dc);
  if (c.view->font) SelectObject(c.dc, c.view->font);
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, kEvPaintWhite);
  SetTextColor(c.dc, RGB(0, 0, 0));
  SetTextAlign(c.dc, TA_LEFT);
  for (const tKVTVPAINTITEM& it : c.list->items)
    if (EvPaint_IsEvent(it)) EvPaint_Labels(c, it);
  RestoreDC(c.dc, saved);
}

EvPaintContext EvPaint_MakeContext(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* list) {
  EvPaintContext c{};
  c.view = view;
  c.list = list;
  c.dc = dc;
  c.clip = *clip;
  const RECT& area = view->panes[KVTV_PANE_EVENTS]->rect;
  // Without a selection both edges stay 0, and left >= right is what the split fill reads as
  // empty.
  if (view->selection != 0 && view->visibleLength > 0) {
    // The selection's length can be negative: a cursor at 1000 with -200 covers 800 to 1000.
    const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
    const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
    // Cut to the pane. A selection fully off to the left, say at 20 to 60 in a pane starting at
    // 100, comes out as 100 and 60 and so counts as empty.
    c.selLeft = std::max<int>(area.left, TrackView_XAtTime(view, lo));
    c.selRight = std::min<int>(area.right, TrackView_XAtTime(view, hi));
  }
  c.hasOutline = g_kvPrefs.eventOutlineColor != kEvPaintNoOutline;
  c.outline = c.hasOutline ? TrackView_ResolveColour(g_kvPrefs.eventOutlineColor) : 0;
  c.empty = TrackView_ResolveColour(g_kvPrefs.emptyTrackColor);
  return c;
}

// While the Chopper has the focus: its selection's length as a band along
// the top of the event area from the cursor, and its arrow below it.
void EvPaint_ChopperMarks(tKVTRACKVIEW* view, HDC dc, const RECT& clip) {
  if (!view->chopperFocus || view->visibleLength <= 0) return;
  constexpr int kBandHeight = 4, kArrowY = 7, kHead = 4;
  const RECT& area = view->panes[KVTV_PANE_EVENTS]->rect;
  const auto fill = [&](RECT r, int colour) {
    RECT inside{};
    // Each fill is cut to the clip by hand, because these marks are drawn after
    // TrackView_PaintRows has restored the context and its clip region is gone. The brush belongs
    // to the system and is not deleted.
    if (IntersectRect(&inside, &r, &clip)) FillRect(dc, &inside, GetSysColorBrush(colour));
  };
  const int from = TrackView_XAtTime(view, view->cursor);
  const int selectionTo = TrackView_XAtTime(view, view->cursor + view->chopperSelectionTicks);
  if (selectionTo > from) fill(RECT{from, area.top, selectionTo, area.top + kBandHeight}, COLOR_HIGHLIGHT);
  const int arrowTo = TrackView_XAtTime(view, view->cursor + view->chopperArrowTicks);
  if (arrowTo <= from) return;
  const int y = static_cast<int>(area.top) + kArrowY;
  fill(RECT{from, y, arrowTo, y + 1}, COLOR_WINDOWTEXT);
  // The head grows backwards from the tip: 1 pixel high at arrowTo - 1, then 3, 5 and 7. On a
  // short arrow it stops before reaching the cursor's column.
  for (int i = 0; i < kHead && arrowTo - 1 - i > from; ++i)
    fill(RECT{arrowTo - 1 - i, y - i, arrowTo - i, y + i + 1}, COLOR_WINDOWTEXT);
}

}  // namespace

// The part of a row that events may occupy. It ends with the row's header or one pixel above the
// row's bottom, whichever is higher up. An index out of range returns FALSE and leaves out
// untouched; an empty band also returns FALSE but has been written.
BOOL TrackView_RowEventBand(const tKVTRACKVIEW* view, int row, RECT* out) {
  if (row < 0 || row >= static_cast<int>(view->rows.size())) return FALSE;
  const tKVTVROW& r = view->rows[static_cast<size_t>(row)];
  const RECT& area = TrackView_EventRect(view);
  *out = RECT{area.left, r.full.top, area.right, std::min(r.header.bottom, r.full.bottom - 1)};
  return out->bottom > out->top;
}

// The end is rounded up, so an event covering just a fraction of its last pixel still gets that
// pixel, and adjoining events can share a column.
void TrackView_EventXRange(const tKVTRACKVIEW* view, const tKVEVENT* event, int* left, int* right) {
  *left = TrackView_XAtTime(view, event->start);
  *right = TrackView_XAtTimeCeil(view, Event_GetEnd(event));
}

int TrackView_PaintGrooveLines(tKVTRACKVIEW* view, HDC dc, const tKVGROOVEREGION* region, const RECT* piece,
                               LONGLONG from, LONGLONG to, COLORREF pen) {
  const tKVGROOVEREC* groove = region->groove;
  // A length of 0 has to be caught here, as the first pattern boundary is found by dividing by it.
  if (!groove || !groove->points || groove->length == 0 || to <= from) return 0;
  const LONGLONG L = groove->length;
  const auto* points = static_cast<const tKVGROOVEPOINT*>(groove->points->items);
  const LONG count = groove->points->count;
  if (count <= 0) return 0;
  HPEN p = CreatePen(PS_SOLID, 1, pen);
  HGDIOBJ old = SelectObject(dc, p);
  int drawn = 0;
  bool done = false;
  // Hits repeat every pattern length from the boundary at or before `from`.
  for (LONGLONG base = from / L * L; !done && base < to; base += L) {
    for (LONG i = 0; i < count; ++i) {
      const LONGLONG hs = base + static_cast<LONGLONG>(points[i].tick);
      // Each hit is a line from its tick at the top to its shifted tick at the bottom, so the
      // slant shows how far the groove moves it.
      const LONGLONG he = hs + points[i].tickShift;
      // The first pattern can begin before the range. With from at 2000 and a length of 1920 the
      // base is 1920: a hit at tick 0 is skipped, one at 480 is drawn at 2400.
      if (hs < from) continue;
      // Ends both loops, which assumes that the points are stored in order of their ticks.
      if (he > to || hs > to) {
        done = true;
        break;
      }
      MoveToEx(dc, EvPaint_ClampX(TrackView_XAtTime(view, hs)), piece->top, nullptr);
      // LineTo leaves out its end point, so the line stops above the piece's bottom outline.
      LineTo(dc, EvPaint_ClampX(TrackView_XAtTime(view, he)), piece->bottom - 1);
      ++drawn;
    }
  }
  SelectObject(dc, old);
  DeleteObject(p);
  return drawn;
}

void TrackView_PaintBelowRows(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* list) {
  const EvPaintContext c = EvPaint_MakeContext(view, dc, clip, list);
  const COLORREF middle = EvPaint_ButtonMiddle();
  // With the rows ending at 300 and a clip from 350 to 500, the empty part starts at 350 and the
  // height recorded below is 150. When the rows fill the clip the height is 0.
  const int below = std::max<int>(list->rowsBottom, clip->top);
  EvPaint_FillSplit(dc, c.selLeft, c.selRight, clip->left, below, clip->right, clip->bottom, middle,
                    Color_Blend(middle, GetSysColor(COLOR_HIGHLIGHT), 110));
  list->second = static_cast<DWORD>(std::max<int>(0, clip->bottom - below));
}

void TrackView_PaintRowBackgrounds(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* list) {
  const EvPaintContext c = EvPaint_MakeContext(view, dc, clip, list);
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  for (const tKVTVPAINTITEM& it : list->items) {
    if (!(it.flags & KVTVPI_ROW)) continue;
    const COLORREF rowColour = EvPaint_RowColour(c, it);
    // Stops one pixel short of the row's bottom, where the separating line is drawn below.
    EvPaint_FillSplit(dc, c.selLeft, c.selRight, clip->left, it.row.top, clip->right, it.row.bottom - 1, rowColour,
                      Color_Blend(rowColour, highlight, 110));
    if (it.edge.bottom > it.edge.top && it.edge.bottom < it.row.bottom) {
      RECT edge{clip->left, it.edge.top, clip->right, it.edge.bottom};
      DrawEdge(dc, &edge, EDGE_ETCHED, BF_TOP);
    }
    EvPaint_Fill(dc, clip->left, it.row.bottom - 1, clip->right, it.row.bottom, GetSysColor(COLOR_BTNSHADOW));
  }
  // The beat grid lies over the rows and under the events; drawing it also
  // records the interval grid snapping uses.
  const RECT& area = view->panes[KVTV_PANE_EVENTS]->rect;
  if (list->rowsBottom > area.top) {
    RECT grid = area;
    grid.bottom = list->rowsBottom;
    const int savedGrid = SaveDC(dc);
    // The ruler gets the pane's full width and the clip does the trimming, which also keeps the
    // grid out of the empty area under the last row.
    IntersectClipRect(dc, clip->left, clip->top, clip->right, std::min<int>(clip->bottom, list->rowsBottom));
    TimeRuler_DrawBeatGrid(view, dc, &grid, 0);
    RestoreDC(dc, savedGrid);
  }
  // Bodies go first because the groove pieces are blended half transparent over what is already
  // there.
  EvPaint_Bodies(c);
  EvPaint_GroovePieces(c);
}

// Runs the passes from back to front within one saved state of the device context. The order is
// the stacking order, so moving a pass changes what covers what. Several passes depend on a
// preference and can be missing from a paint.
void TrackView_PaintRows(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* list) {
  const EvPaintContext c = EvPaint_MakeContext(view, dc, clip, list);
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
  TrackView_PaintBelowRows(view, dc, clip, list);
  TrackView_PaintRowBackgrounds(view, dc, clip, list);
  if (g_kvPrefs.drawEventContents) EvPaint_Content(c);
  if (c.hasOutline) EvPaint_OutlinesAndNotches(c);
  EvPaint_Placeholders(c);
  if (g_kvPrefs.showXFadeMode != 0) EvPaint_Fades(c);
  // Must follow the body pass whenever outlines are on: bodies of pieces at most two pixels wide
  // with both edges were left out there, and these columns are all that shows of them.
  if (c.hasOutline) EvPaint_OutlineColumns(c);
  if (g_kvPrefs.showSnapMarks) EvPaint_SnapMarks(c);
  if (g_kvPrefs.showTrackEnvelopes) EvPaint_EnvelopeRows(c);
  if (g_kvPrefs.showPitchOnEventsAndTrackHeaders) EvPaint_AllLabels(c);
  if (TrackView_FadeTipArmed()) TrackView_PaintFadeTip(view, dc);
  RestoreDC(dc, saved);
}

int TrackView_AudioContent(tKVTRACKVIEW* view, HDC dc, const RECT* clip, const tKVTVPAINTITEM* item,
                           const tKVTVPAINTLIST* list) {
  (void)clip;
  (void)list;
  if (!g_kvPrefs.drawEventContents || item->rect.bottom - item->rect.top < kEvPaintContentMinHeight) return 0;
  const tKVEVENT* e = EvPaint_Event(*item);
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(item->colour, &pal);
  const BOOL red = (e->flags & KVEVENTF_MUTED) != 0, selected = (item->flags & KVTVPI_SELECTED) != 0;
  const BOOL dimmed = (item->flags & KVTVPI_DIMMED) != 0, crossfade = (item->flags & KVTVPI_CROSSFADE) != 0;
  const COLORREF normal = Color_EventState(pal.base, FALSE, red, selected, dimmed, crossfade);
  const COLORREF inSel = Color_EventState(pal.base, TRUE, red, selected, dimmed, crossfade);
  const RECT inner{item->rect.left, item->rect.top + 1, item->rect.right, item->rect.bottom - 1};
  const int x0 = item->rect.left, x1 = item->rect.right;
  int drawn = 0;
  if (EvPaint_InSelColours(*item)) {
    // Clamping may leave empty stretches. In a piece from 100 to 200 with the selection at 150 to
    // 400, the calls get 100 to 150, 200 to 200 and 150 to 200.
    const int a = std::clamp(item->selLeft, x0, x1), z = std::clamp(item->selRight, x0, x1);
    // The |= makes each call run; a short-circuit || would stop painting after the first stretch
    // that drew something.
    drawn |= TrackView_PaintAudioContent(view, dc, e, &inner, x0, a, normal) > 0;
    drawn |= TrackView_PaintAudioContent(view, dc, e, &inner, z, x1, normal) > 0;
    drawn |= TrackView_PaintAudioContent(view, dc, e, &inner, a, z, inSel) > 0;
  } else {
    drawn = TrackView_PaintAudioContent(view, dc, e, &inner, x0, x1, normal) > 0;
  }
  return drawn;
}

int TrackView_MidiContent(tKVTRACKVIEW* view, HDC dc, const RECT* clip, const tKVTVPAINTITEM* item,
                          const tKVTVPAINTLIST* list) {
  (void)clip;
  (void)list;
  if (!g_kvPrefs.drawEventContents || item->rect.bottom - item->rect.top <= 4 || item->length <= 0) return 0;
  const tKVEVENT* e = EvPaint_Event(*item);
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(item->colour, &pal);
  const bool selected = (item->flags & KVTVPI_SELECTED) != 0, dimmed = (item->flags & KVTVPI_DIMMED) != 0;
  COLORREF first = pal.base, second = Color_Blend(pal.base, kEvPaintWhite, 128);
  // The body of a selected event is filled with a shade of the palette's base, so its notes move
  // one step lighter, halfway to white, and those in the time selection a further half step.
  if (selected) {
    first = second;
    second = Color_Blend(first, kEvPaintWhite, 128);
  }
  if (dimmed) {
    first = Color_Darken(first);
    second = Color_Darken(second);
  }
  const RECT inner{item->rect.left, item->rect.top + 1, item->rect.right, item->rect.bottom - 1};
  const int x0 = item->rect.left, x1 = item->rect.right;
  if (EvPaint_InSelColours(*item)) {
    const int a = std::clamp(item->selLeft, x0, x1), z = std::clamp(item->selRight, x0, x1);
    TrackView_PaintMidiContent(view, dc, e, &inner, x0, a, first);
    TrackView_PaintMidiContent(view, dc, e, &inner, a, z, second);
    TrackView_PaintMidiContent(view, dc, e, &inner, z, x1, first);
  } else {
    TrackView_PaintMidiContent(view, dc, e, &inner, x0, x1, first);
  }
  // Tells that the content was painted, whether or not any notes fell into the piece.
  return 1;
}

void TrackView_PaintEventArea(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  const RECT& area = pane->rect;
  RECT c{};
  // A null clip stands for the whole pane, and a clip that misses the pane ends the paint before
  // the lock is taken.
  if (!IntersectRect(&c, clip ? clip : &area, &area)) return;
  // Peak building and media refreshes write under the project's write lock.
  ProjectLock lock(view->project, ProjectLock::kRead);
  const COLORREF oldBk = GetBkColor(dc);
  const COLORREF oldText = GetTextColor(dc);
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT);
  HGDIOBJ oldFont = view->font ? SelectObject(dc, view->font) : nullptr;

  // The previous list is released into the builder, and the view takes over whatever comes back.
  // On a null result the rows are skipped, but the lanes, loop lines and cursor are still drawn.
  tKVTVPAINTLIST* list = TrackView_BuildPaintList(view, dc, &c, view->paintList.release());
  view->paintList.reset(list);
  if (list) TrackView_PaintRows(view, dc, &c, list);
  TrackView_PaintKeyframeLanes(view, dc, &c);

  if ((view->state & KVTVS_LOOP) && view->loopLength != 0) {
    for (const LONGLONG t : {view->loopStart, view->loopStart + view->loopLength}) {
      const int x = TrackView_XAtTime(view, t);
      if (x >= c.left && x < c.right) EvPaint_Fill(dc, x, c.top, x + 1, c.bottom, kEvPaintLoopLine);
    }
  }
  // Drawn after the loop lines, so the cursor stays visible where they fall on the same column.
  const int cursorX = EvPaint_ClampX(TrackView_XAtTime(view, view->cursor));
  if (view->visibleLength > 0 && cursorX >= c.left && cursorX < c.right)
    PatBlt(dc, cursorX, c.top, 1, c.bottom - c.top, BLACKNESS);
  EvPaint_ChopperMarks(view, dc, c);

  // The list stays with the view after the paint, but the device context belongs to the caller, so
  // no pointer to it is kept.
  if (list) list->dc = nullptr;
  if (oldFont) SelectObject(dc, oldFont);
  SetTextAlign(dc, oldAlign);
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBk);
}
