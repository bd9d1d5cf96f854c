// One event's body painted into another window that reuses the track-view
// framework (the chopper and the docked editors): the waveform of its media
// from the window's visible start, or the notes of a MIDI event, in the
// window's body and selection colours; and the tempo a track shows.
#include <algorithm>
#include <cmath>
#include <vector>

#include "media/peakjob.h"
#include "platform/unicode.h"
#include "midi4/midistream.h"
#include "tarnk/core/containers/list.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/paintlist.h"

namespace {

constexpr COLORREF kBodyCentre = RGB(0x80, 0x80, 0x80);
constexpr COLORREF kBodyColour = RGB(255, 255, 255);
// Sixty seconds hold 60e7 units of 100 ns, so length × BPM × this gives ticks. One second (1e7
// units) at 120 BPM comes to two quarters.
constexpr double kBodyTicksPer100ns = KVTEMPO_TICKSPERQUARTER / 60e7;  // times the tempo in BPM

// Fills by drawing an empty string with ETO_OPAQUE, which needs no brush to create or free. The DC
// keeps the new background colour afterwards, so callers that draw text set their own. An empty or
// inverted rectangle returns before the DC is touched.
void Body_Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  if (r <= l || b <= t) return;
  const RECT rc{l, t, r, b};
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

// Asks the system for the highlight on each call, so a changed theme shows at the next paint with
// no cached colour to refresh.
COLORREF Body_Selection() { return Color_Blend(kBodyColour, GetSysColor(COLOR_HIGHLIGHT), 110); }

double Body_Tempo(const tKVTRACKVIEW* view) { return view->absoluteTempo > 0.0 ? view->absoluteTempo : 120.0; }

// The window's selection in x, empty when it has none.
void Body_SelectionX(const tKVTRACKVIEW* view, int* a, int* z) {
  *a = *z = 0;
  // The selection length is signed: with the cursor at 960 and a selection of -480, the min and
  // max give 480 to 960, so a backward selection still yields its earlier end first.
  if (view->selection == 0 || view->visibleLength <= 0) return;
  *a = TrackView_XAtTime(view, std::min(view->cursor, view->cursor + view->selection));
  *z = TrackView_XAtTime(view, std::max(view->cursor, view->cursor + view->selection));
}

// One channel in [top, top + h) as a polyline, or bars when there are more
// samples than columns.
void Body_Channel(HDC dc, const SHORT* peaks, int channels, int channel, int left, int width, int top, int h,
                  int samples, LONG scale, COLORREF colour, BOOL centreLine) {
  const int centre = top + h / 2;
  if (centreLine) Body_Fill(dc, left, centre, left + width, centre + 1, kBodyCentre);
  // Peak units per pixel, at least 1 so the division in y() is valid. With scale 32768 and h 100
  // this is 655, so a peak of 32767 rises 50 pixels to the top row, while -32768 would land one
  // row below the band and is clamped back in.
  const LONG s = std::max<LONG>(1, scale / std::max(1, h / 2));
  const auto y = [&](int v) { return std::clamp(centre - v / static_cast<int>(s), top, top + h - 1); };
  if (samples > width) {
    for (int i = 0; i < width; ++i) {
      // Peaks are low/high pairs interleaved by channel, hence the stride of channels * 2. The
      // bar's bottom gets + 1 because fills exclude that edge, so a column with equal low and high
      // still shows one pixel.
      const SHORT lo = peaks[(i * channels + channel) * 2], hi = peaks[(i * channels + channel) * 2 + 1];
      Body_Fill(dc, left + i, y(hi), left + i + 1, y(lo) + 1, colour);
    }
    return;
  }
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  // From about 77% of the width upwards, each sample takes one pixel; fewer are stretched over the
  // whole width. For 100 columns, 77 samples (1001 >= 1000) go one per column, and 76 (988) are
  // spread out.
  const bool perColumn = samples * 13 >= width * 10;
  for (int i = 0; i < samples; ++i) {
    const int x = left + (perColumn ? i : static_cast<int>(static_cast<LONGLONG>(i) * width / samples));
    // The polyline follows only the high value of each pair; the low one matters just for the bars
    // above.
    const SHORT hi = peaks[(i * channels + channel) * 2 + 1];
    if (i == 0) MoveToEx(dc, x, y(hi), nullptr);
    else LineTo(dc, x, y(hi));
  }
  // The pen has to leave the DC before it is deleted, since GDI objects must not be deleted while
  // selected.
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

void TrackView_PaintBodyLines(HDC dc, const SHORT* peaks, const RECT* rect, int channels, int samples, LONG scale,
                              COLORREF colour, LONG scale2, BOOL centreLine) {
  (void)scale2;
  const int height = rect->bottom - rect->top, width = rect->right - rect->left;
  // Bands under 5 rows draw nothing, which also guarantees that the stereo split fits: 5 rows give
  // 2 + 1 + 2.
  if (height < 5 || samples <= 0 || width <= 0 || channels <= 0 || !peaks) return;
  if (channels == 1) {
    Body_Channel(dc, peaks, 1, 0, rect->left, width, rect->top, height, samples, scale, colour, centreLine);
    return;
  }
  // Two equal halves around a one-pixel divider: a height of 41 gives rows 0-19, the divider at 20
  // and rows 21-40. With more than two channels only the first two are drawn, but the full count
  // is still passed on as the stride.
  const int h = std::max(2, (height - 1) / 2);
  Body_Channel(dc, peaks, channels, 0, rect->left, width, rect->top, h, samples, scale, colour, centreLine);
  Body_Fill(dc, rect->left, rect->top + h, rect->right, rect->top + h + 1, RGB(0, 0, 0));
  Body_Channel(dc, peaks, channels, 1, rect->left, width, rect->top + h + 1, h, samples, scale, colour, centreLine);
}

// Returns the right edge of the painted body, as the audio and MIDI painters do. The body is
// filled before the text is measured, so an event too small for its message still shows as a plain
// block.
int TrackView_PaintBodyText(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* rect, LONGLONG endTick,
                            LPCWSTR text) {
  const int right = std::clamp<int>(TrackView_XAtTime(view, endTick), pane->rect.left, pane->rect.right);
  RECT body{pane->rect.left, rect->top, right, rect->bottom};
  Body_Fill(dc, body.left, body.top, body.right, body.bottom, kBodyColour);
  const int n = lstrlenW(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, text, n, &size);
  if (size.cx < body.right - body.left && size.cy < body.bottom - body.top) {
    const COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, kBodyColour);
    ExtTextOutW(dc, (body.left + body.right - size.cx) / 2, (body.top + body.bottom - size.cy) / 2,
                ETO_CLIPPED | ETO_OPAQUE, &body, text, static_cast<UINT>(n), nullptr);
    SetTextColor(dc, oldText);
  }
  return body.right;
}

// Returns rect->left when nothing could be drawn, otherwise the body's right edge. The width comes
// from the media's length converted to ticks at the view's tempo, not from the event's length.
int TrackView_PaintEventBodyAudio(tKVTRACKVIEW* view, tKVMEDIA* media, tKVTVPANE* pane, HDC dc, const RECT* rect) {
  if (!media || view->visibleLength <= 0 || !media->streams) return rect->left;
  tKVMEDIASTREAM* stream = nullptr;
  auto** items = static_cast<tKVMEDIASTREAM**>(media->streams->items);
  for (LONG i = 0; i < media->streams->count && !stream; ++i)
    if (items[i] && items[i]->kind == KVMEDIASTREAM_AUDIO) stream = items[i];
  const auto* format = stream ? reinterpret_cast<const WAVEFORMATEX*>(stream->format) : nullptr;
  if (!format || format->nSamplesPerSec == 0 || stream->length <= 0) return rect->left;
  const LONGLONG length = stream->length;
  const double ticks = static_cast<double>(length) * Body_Tempo(view) * kBodyTicksPer100ns;
  const int paneWidth = pane->rect.right - pane->rect.left;
  const int width = std::min<int>(
      paneWidth, static_cast<int>(std::floor(ticks * view->mapWidth / static_cast<double>(view->visibleLength) + 0.5)));
  if (width <= 0) return rect->left;
  const int channels = std::min<int>(format->nChannels, 2);
  // Stream length is in 100 ns units; adding half the divisor rounds to the nearest frame. Half a
  // second at 44100 Hz gives 22050.
  const LONGLONG frames = (length * static_cast<LONGLONG>(format->nSamplesPerSec) + 5'000'000) / 10'000'000;
  // One low/high pair per channel and column: 300 stereo columns need 1200 values.
  std::vector<SHORT> peaks(static_cast<size_t>(width) * static_cast<size_t>(std::max(channels, 1)) * 2, 0);
  const int filled = TrackView_ReadPeaks(stream, 0, frames, width, peaks.data());
  const RECT body{pane->rect.left, rect->top, pane->rect.left + width, rect->bottom};
  int a = 0, z = 0;
  Body_SelectionX(view, &a, &z);
  // Clamping keeps the four cut points below in ascending order. Without a selection both ends
  // clamp to the same x, so the middle part is empty and is skipped.
  a = std::clamp<int>(a, body.left, body.right);
  z = std::clamp<int>(z, body.left, body.right);
  const LONG s0 = TrackView_WaveformFullScale(view->ampZoomLevel);
  const COLORREF sel = Body_Selection();
  // Outside the selection the body colour is the background and the
  // selection colour the waveform; inside, the two swap.
  const int parts[4] = {static_cast<int>(body.left), a, z, static_cast<int>(body.right)};
  for (int p = 0; p < 3; ++p) {
    const int l = parts[p], r = parts[p + 1];
    if (r <= l) continue;
    const bool inside = p == 1;
    Body_Fill(dc, l, body.top, r, body.bottom, inside ? sel : kBodyColour);
    const RECT part{l, body.top, r, body.bottom};
    // Column offset of this part within the body, so the waveform runs on unbroken across a
    // selection edge. For a body at 40 and a part at 100, drawing starts at column 60, which is
    // element 240 in stereo.
    const int first = l - body.left;
    // Columns beyond those filled keep just the background.
    if (filled > first)
      TrackView_PaintBodyLines(dc, peaks.data() + static_cast<size_t>(first) * channels * 2, &part, channels,
                               std::min(filled - first, r - l), s0, inside ? kBodyColour : sel, s0, TRUE);
  }
  return body.right;
}

int TrackView_PaintEventBodyMidi(tKVTRACKVIEW* view, const tKVEVENT* event, tKVTVPANE* pane, HDC dc,
                                 const RECT* rect, COLORREF body, COLORREF selection) {
  if (view->visibleLength <= 0) return rect->left;
  const double lengthTicks = static_cast<double>(Event_GetLength(event));
  // The event is laid out from the window's visible start, not from its own position in the track,
  // so only its length decides the right edge.
  const int right = std::clamp<int>(
      TrackView_XAtTime(view, view->visibleStart + static_cast<LONGLONG>(lengthTicks)), pane->rect.left,
      pane->rect.right);
  const RECT whole{pane->rect.left, rect->top, right, rect->bottom};
  int a = 0, z = 0;
  Body_SelectionX(view, &a, &z);
  a = std::clamp<int>(a, whole.left, whole.right);
  z = std::clamp<int>(z, whole.left, whole.right);
  const double ppt = static_cast<double>(view->mapWidth) / static_cast<double>(view->visibleLength);
  CKvMidiStream* stream = CKvMidiStream::From(event->sourceObject);
  const int parts[4] = {static_cast<int>(whole.left), a, z, static_cast<int>(whole.right)};
  for (int p = 0; p < 3; ++p) {
    const int l = parts[p], r = parts[p + 1];
    if (r <= l) continue;
    const bool inside = p == 1;
    Body_Fill(dc, l, whole.top, r, whole.bottom, inside ? selection : body);
    const RECT part{l, whole.top, r, whole.bottom};
    // Converts the part's pixels back to ticks inside the media. The start rounds down and the end
    // up, so neighbouring parts overlap at a cut: 10 pixels at 0.3 pixels per tick end one part at
    // tick 34 and start the next at 33, and no note at the edge is lost.
    const LONGLONG from = event->mediaOffset + static_cast<LONGLONG>((l - whole.left) / ppt);
    const LONGLONG to = event->mediaOffset + static_cast<LONGLONG>(std::ceil((r - whole.left) / ppt));
    if (stream) TrackView_PaintMidiNotes(dc, &part, stream, from, to, ppt, 0, inside ? body : selection);
  }
  return whole.right;
}

// Chooses the painter. Missing tracks and offline media are settled first; MIDI branches off
// before the stream checks, so it never depends on peaks; audio needs an available stream with
// peaks.
int TrackView_PaintEventBody(tKVTRACKVIEW* view, const tKVEVENT* event, tKVTVPANE* pane, HDC dc, const RECT* rect) {
  const tKVTRACK* track = event ? event->track : nullptr;
  tKVMEDIA* media = track ? track->media : nullptr;
  const LONGLONG end = event ? view->visibleStart + Event_GetLength(event) : view->visibleStart;
  if (!event || !track || (media && (media->flags & KVMEDIA_OFFLINE)))
    return TrackView_PaintBodyText(view, pane, dc, rect, end, u"(Media Offline)");
  if (track->streamKind == KVSTREAM_MIDI)
    return TrackView_PaintEventBodyMidi(view, event, pane, dc, rect, kBodyColour, Body_Selection());
  tKVMEDIASTREAM* stream = TrackView_EventStream(track);
  if (!stream || (stream->flags & KVMEDIASTREAMF_UNAVAILABLE))
    return TrackView_PaintBodyText(view, pane, dc, rect, end, u"(Media Offline)");
  if (stream->audio.peaks) return TrackView_PaintEventBodyAudio(view, media, pane, dc, rect);
  // Reached on every paint while the stream has no peaks. They are tested again afterwards because
  // the call may have supplied them at once; if not, S_OK is shown as building and any other
  // result as unavailable.
  const HRESULT hr = MediaStream_BuildPeaks(stream);
  if (stream->audio.peaks) return TrackView_PaintEventBodyAudio(view, media, pane, dc, rect);
  return TrackView_PaintBodyText(view, pane, dc, rect, end, hr == S_OK ? u"Building Peaks" : u"(Peaks Not Available)");
}

double Track_GetDisplayTempo(const tKVTRACK* track) {
  double bpm = 0.0;
  if (track && track->type == KVTRACKTYPE_ONESHOT) {
    const tKVTRACKVIEW* main = TrackView_Main();
    const KvTarn_TempoMap* map = Track_TempoMap(track);
    const double ratio = Pitch_SemitonesToRatio(track->pitch);
    // A one-shot shows the project tempo at the main view's cursor, or at 0 without a main view,
    // divided by its pitch ratio: 140 BPM at a ratio of 2 shows 70.
    if (map && ratio != 0.0) bpm = Project_GetTempoBPMAt(map, main ? main->cursor : 0) / ratio;
  } else if (track) {
    bpm = Track_GetNativeTempo(track);
  }
  // Zero stands for "no tempo found" and covers a null track, a missing map and a zero ratio
  // alike.
  return bpm == 0.0 ? 120.0 : bpm;
}
