// The variants' time scale is the event area's: one piece of arithmetic,
// kept in trackview_time.cpp.
#include "trackview/variantview.h"

#include <algorithm>
#include <vector>

#include "platform/gdi.h"
#include "platform/win32.h"
#include "media/peakjob.h"
#include "tarnk/loops/peaks/peak.h"
#include "tracks/media.h"
#include "trackview/eventarea.h"
#include "trackview/trackview.h"

namespace {

// Stream times are in 100-ns units, so time * rate / this value is a sample position: 20000000 at
// 44100 Hz gives 88200.
constexpr LONGLONG kVvUnitsPerSecond = 10000000;
// Bounds the width of one paint and with it the size of the two peak buffers.
constexpr int kVvMaxColumns = 8192;

}  // namespace

LONGLONG VariantView_XToTime(const tKVTRACKVIEW* view, int x) { return TrackView_TimeAtX(view, x); }

int VariantView_TimeToX(const tKVTRACKVIEW* view, LONGLONG time) { return TrackView_XAtTime(view, time); }

LONGLONG VariantView_TicksToPixels(const tKVTRACKVIEW* view, LONGLONG span) {
  return TrackView_TicksToPixels(view, span);
}

void View_InvalidateItemRect(tKVTRACKVIEW* view, int item) {
  if (!view || !view->window || item < 0 || item >= KVTV_PANES) return;
  InvalidateRect(view->window, &view->panes[item]->rect, FALSE);
}

// Taking the lower end first makes backward selections work too: cursor 10000, selection -4000 and
// a visible length of 2000 give a middle of 8000 and a start of 7000. Without a selection the
// cursor itself is centred.
void TrackView_CenterSelection(tKVTRACKVIEW* view) {
  if (!view || view->visibleLength <= 0) return;
  const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
  const LONGLONG span = view->selection < 0 ? -view->selection : view->selection;
  const LONGLONG start = std::max<LONGLONG>(0, lo + span / 2 - view->visibleLength / 2);
  TrackView_SetVisibleRange(view, start, view->visibleLength, KVTVR_PROGRAMMATIC);
}

void View_HatchPastEnd(tKVTRACKVIEW* view, HDC dc, const RECT* area, LONGLONG end) {
  if (!view || !dc || !area) return;
  // A view without a visible length has no time scale, so the whole area counts as past the end.
  const int x = view->visibleLength > 0 ? std::min<int>(TrackView_XAtTime(view, end), area->right) : area->left;
  // A remainder of one pixel or less is left unhatched.
  if (x + 1 >= area->right) return;
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF mean = RGB((GetRValue(face) + GetRValue(shadow) + 1) / 2, (GetGValue(face) + GetGValue(shadow) + 1) / 2,
                            (GetBValue(face) + GetBValue(shadow) + 1) / 2);
  // When the end lies left of the area, the hatching still starts at the area's edge.
  RECT rest{std::max<LONG>(x, area->left), area->top, area->right, area->bottom};
  HBRUSH back = CreateSolidBrush(mean);
  FillRect(dc, &rest, back);
  DeleteObject(back);
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(0x80, 0x80, 0x80));
  // A hatch brush fills its gaps with the background colour in opaque mode; transparent mode lets
  // the mean colour painted below show through.
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  FillRect(dc, &rest, hatch);
  SetBkMode(dc, oldMode);
  DeleteObject(hatch);
}

// Uses up the remaining rectangle, so a pane laid out after this one would get no height.
void VariantView_LayoutRest(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* remaining) {
  pane->rect = *remaining;
  pane->width = remaining->right - remaining->left;
  pane->height = remaining->bottom - remaining->top;
  remaining->top = remaining->bottom;
}

// Limits the columns to where the area and the media overlap, turns them into a sample range,
// fetches two values a channel for each column and draws the bars. Without peaks it starts
// building them and draws nothing.
void View_PaintStreamPeaks(tKVTRACKVIEW* view, HDC dc, const RECT* clipArea, tKVMEDIASTREAM* stream, COLORREF colour) {
  if (!view || !dc || !clipArea || !stream) return;
  const RECT& area = *clipArea;
  auto* peaks = static_cast<IKvAudioPeak*>(stream->audio.peaks);
  if (!peaks) {
    // The peak job repaints when it is done.
    MediaStream_BuildPeaks(stream);
    return;
  }
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(stream->format);
  const LONGLONG rate = format->nSamplesPerSec;
  const int fileChannels = std::max<int>(format->nChannels, 1);
  const int channels = std::clamp(fileChannels, 1, 2);
  const LONGLONG end = stream->length;
  int x0 = std::max<int>(area.left, TrackView_XAtTime(view, 0));
  int x1 = std::min<int>(area.right, TrackView_XAtTimeCeil(view, end));
  x1 = std::min(x1, x0 + kVvMaxColumns);
  const int columns = x1 - x0;
  if (rate <= 0 || columns <= 0) return;
  const LONGLONG first = std::max<LONGLONG>(0, TrackView_TimeAtX(view, x0)) * rate / kVvUnitsPerSecond;
  const LONGLONG last = std::min(end, TrackView_TimeAtX(view, x1)) * rate / kVvUnitsPerSecond;
  if (last <= first) return;
  // Peaks arrive for the file's full channel count, while at most two channels are drawn, hence a
  // second, narrower buffer.
  std::vector<SHORT> run(static_cast<size_t>(columns) * static_cast<size_t>(fileChannels) * 2, 0);
  std::vector<SHORT> values(static_cast<size_t>(columns) * static_cast<size_t>(channels) * 2, 0);
  LONG delivered = 0;
  if (FAILED(peaks->GetPeaks16(first, last - first, run.data(), columns, &delivered)) || delivered <= 0) return;
  const size_t pair = static_cast<size_t>(channels) * 2;
  const size_t stride = static_cast<size_t>(fileChannels) * 2;
  // Copies the first channels of a column and skips the rest. With 6 file channels the stride is
  // 12 and the pair 4, so column 3 is read from index 36 and written to 12. Columns not delivered
  // stay zero.
  for (int k = 0; k < std::min<int>(delivered, columns); ++k)
    std::copy_n(run.data() + static_cast<size_t>(k) * stride, pair, values.data() + static_cast<size_t>(k) * pair);
  const RECT r{x0, area.top, x0 + columns, area.bottom};
  TrackView_PaintPeakBars(dc, &r, channels, values.data(), TrackView_WaveformFullScale(view->ampZoomLevel), colour,
                          0, FALSE);
}

// The selection is inverted last so that it covers both the wave and the hatching. Without a
// stream the end is time 0, so everything after it is hatched.
void View_PaintMediaWave(tKVTRACKVIEW* view, HDC dc, const RECT* area, tKVMEDIASTREAM* stream, COLORREF colour) {
  if (stream) View_PaintStreamPeaks(view, dc, area, stream, colour);
  View_HatchPastEnd(view, dc, area, stream ? stream->length : 0);
  if (view->selection == 0) return;
  const LONGLONG lo = std::min(view->cursor, view->cursor + view->selection);
  const LONGLONG hi = std::max(view->cursor, view->cursor + view->selection);
  // Rounding the left edge normally and the right edge up keeps a short selection from losing its
  // last partial pixel.
  const int l = std::max<int>(area->left, TrackView_XAtTime(view, lo));
  const int r = std::min<int>(area->right, TrackView_XAtTimeCeil(view, hi));
  if (r > l) PatBlt(dc, l, area->top, r - l, area->bottom - area->top, DSTINVERT);
}
