// Waveforms of audio events from their streams' peaks: one min/max pair
// per pixel column and channel, read for the media range each column
// covers (loops wrap in their media), drawn as bars around grey centre lines.
#include <algorithm>
#include <vector>

#include "media/peakjob.h"
#include "prefs/prefs.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/loops/peaks/peak.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"

namespace {

// Turns the audio peaks behind an event into filled one-pixel-wide rectangles on a device context.
// TrackView_PaintAudioContent finds the stream, maps pixel edges to media frames, fetches peaks in
// runs of evenly spaced columns and hands the collected array to TrackView_PaintPeakBars. Both
// public bar painters go through EvWave_Bars, which splits the rectangle by channel, and
// EvWave_Channel, which scales and clips the bars. Peak arrays are interleaved: for each column, a
// low and a high value per channel.
constexpr COLORREF kEvWaveCentre = RGB(0x80, 0x80, 0x80);
constexpr LONGLONG kEvWaveUnitsPerSecond = 10'000'000;
// Caps the columns of one call, and with them the size of the buffers allocated per paint.
constexpr int kEvWaveMaxColumns = 32768;

// ExtTextOutW with ETO_OPAQUE and no string fills the rectangle with the background colour, so no
// brush is needed. The DC keeps the new background colour afterwards. Empty or inverted rectangles
// are dropped here, which callers rely on when a bar shrinks to nothing.
void EvWave_Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  if (r <= l || b <= t) return;
  const RECT rc{l, t, r, b};
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

// One channel's bars in [top, top + h), centred at top + h / 2; the offset
// moves the bars (not the centre line) right and down, the inset shortens
// each bar by a pixel at both ends.
void EvWave_Channel(HDC dc, int left, int top, int h, int columns, int channels, int channel, const SHORT* peaks,
                    LONG scale, COLORREF colour, int offset, bool inset, bool centreLine) {
  const int centre = top + h / 2;
  if (centreLine) EvWave_Fill(dc, left, centre, left + columns, centre + 1, kEvWaveCentre);
  // A null peak array is a valid request for the centre line alone; TrackView_PaintPeaks uses it
  // that way.
  if (!peaks) return;
  // Sample units per pixel, at least 1 so the divisions below cannot fail. With h = 100 and scale
  // = 32768, s is 32768 / 50 = 655, and a peak of 32767 reaches 50 pixels up from the centre.
  const LONG s = std::max<LONG>(1, scale / std::max(1, h / 2));
  for (int i = 0; i < columns; ++i) {
    const SHORT lo = peaks[(i * channels + channel) * 2];
    const SHORT hi = peaks[(i * channels + channel) * 2 + 1];
    int y0 = std::max(top, centre - hi / s) + offset;
    // The bottom edge is exclusive, so the added 1 gives a silent column (0, 0) a bar one pixel
    // high on the centre line. With the inset that bar becomes empty and EvWave_Fill skips it.
    int y1 = std::min(top + h, centre - lo / s + 1) + offset;
    if (inset) {
      ++y0;
      --y1;
    }
    // Clips a second time because the offset and the inset were applied after the first clipping;
    // a shifted bar must not run down into the next channel.
    y0 = std::max(y0, top);
    y1 = std::min(y1, top + h);
    EvWave_Fill(dc, left + i + offset, y0, left + i + offset + 1, y1, colour);
  }
}

void EvWave_Bars(HDC dc, const RECT* rect, int channels, const SHORT* peaks, LONG scale, COLORREF colour, int offset,
                 bool inset, bool centreLine) {
  const int height = rect->bottom - rect->top;
  const int columns = rect->right - rect->left;
  // Below four pixels of height there is no room for readable bars, so not even a centre line is
  // drawn.
  if (height < 4 || columns <= 0 || channels <= 0) return;
  if (channels == 1) {
    EvWave_Channel(dc, rect->left, rect->top, height, columns, 1, 0, peaks, scale, colour, offset, inset, centreLine);
    return;
  }
  // Two halves with a one-pixel gap: a height of 101 gives h = 50, rows 0 to 49 for the first
  // channel and 51 to 100 for the second. With more than two channels the first two are drawn,
  // while the full count still serves as the stride into the peaks.
  const int h = std::max(2, (height - 1) / 2);
  EvWave_Channel(dc, rect->left, rect->top, h, columns, channels, 0, peaks, scale, colour, offset, inset, centreLine);
  EvWave_Channel(dc, rect->left, rect->top + h + 1, h, columns, channels, 1, peaks, scale, colour, offset, inset,
                 centreLine);
}

}  // namespace

// Returns the first audio stream of the track's media, or null when the track, its media or the
// stream list is missing or holds no audio. The result is borrowed from the list.
tKVMEDIASTREAM* TrackView_EventStream(const tKVTRACK* track) {
  const tKVMEDIA* media = track ? track->media : nullptr;
  if (!media || !media->streams) return nullptr;
  auto** items = static_cast<tKVMEDIASTREAM**>(media->streams->items);
  for (LONG i = 0; i < media->streams->count; ++i)
    if (items[i] && items[i]->kind == KVMEDIASTREAM_AUDIO) return items[i];
  return nullptr;
}

void TrackView_PaintPeakBars(HDC dc, const RECT* rect, int channels, const SHORT* peaks, LONG scale, COLORREF colour,
                             int offset, BOOL inset) {
  EvWave_Bars(dc, rect, channels, peaks, scale, colour, offset, inset != FALSE, true);
}

void TrackView_PaintPeaks(HDC dc, const RECT* rect, int channels, const SHORT* peaks, LONG scale, COLORREF main,
                          COLORREF second, COLORREF shadow) {
  // The centre lines go down first, in a pass without peaks, so that the shadow and both colour
  // passes lie on top of them.
  EvWave_Bars(dc, rect, channels, nullptr, scale, main, 0, false, true);
  if (g_kvPrefs.waveformShadow) EvWave_Bars(dc, rect, channels, peaks, scale, shadow, 2, false, false);
  const bool twoPasses = second != main;
  if (twoPasses) EvWave_Bars(dc, rect, channels, peaks, scale, second, 0, false, false);
  // When the colours differ, the main bars are a pixel shorter at both ends, so the second colour
  // drawn before them stays visible as tips. With equal colours one full-length pass is enough.
  EvWave_Bars(dc, rect, channels, peaks, scale, main, 0, twoPasses, false);
}

// Returns 1 when the content was handled, even if there was nothing to draw, 0 when a peak build
// was started and nothing is painted yet, and -1 when the stream is missing, unavailable or
// offline or the build did not start.
int TrackView_PaintAudioContent(tKVTRACKVIEW* view, HDC dc, const tKVEVENT* event, const RECT* band, int x0, int x1,
                                COLORREF colour) {
  const tKVTRACK* track = event->track;
  tKVMEDIASTREAM* stream = TrackView_EventStream(track);
  if (!stream || !stream->media || (stream->flags & KVMEDIASTREAMF_UNAVAILABLE) ||
      (stream->media->flags & KVMEDIA_OFFLINE))
    return -1;
  auto* peaks = static_cast<IKvAudioPeak*>(stream->audio.peaks);
  if (!peaks) {
    // Building starts here and is never waited for; the job repaints.
    return MediaStream_BuildPeaks(stream) == S_OK ? 0 : -1;
  }
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(stream->format);
  const LONGLONG rate = format->nSamplesPerSec;
  const int channels = std::clamp<int>(format->nChannels, 1, 2);
  const int columns = std::min(x1 - x0, kEvWaveMaxColumns);
  if (rate <= 0 || columns <= 0) return 1;
  // Starts as zeros, so columns that get no peaks are drawn as silence, a one-pixel line at the
  // centre.
  std::vector<SHORT> values(static_cast<size_t>(columns) * static_cast<size_t>(channels) * 2, 0);
  const LONGLONG start = event->start, end = Event_GetEnd(event);
  // Media length in sample frames: 20,000,000 units at 48000 Hz make 96000 frames. A length of
  // zero or less gives 0, which switches off the end-of-media test below.
  const LONGLONG mediaFrames = stream->length > 0 ? stream->length * rate / kEvWaveUnitsPerSecond : 0;
  // Each column's first frame; columns run on while the media advances
  // evenly, and every run is read in one call.
  std::vector<LONGLONG> first(static_cast<size_t>(columns) + 1, -1);
  for (int i = 0; i <= columns; ++i) {
    const LONGLONG t = TrackView_TimeAtX(view, x0 + i);
    // Edges outside the event keep -1. An edge exactly on the end still counts, because it closes
    // the last column.
    if (t < start || t > end) continue;
    first[static_cast<size_t>(i)] = Event_GetMediaPosAt(event, std::min(t, end)) * rate / kEvWaveUnitsPerSecond;
  }
  const size_t pair = static_cast<size_t>(channels) * 2;
  // Sized for the stream's real channel count, since GetPeaks16 is read with that stride even
  // though at most two channels are drawn.
  std::vector<SHORT> run(static_cast<size_t>(columns) * static_cast<size_t>(std::max<WORD>(format->nChannels, 1)) * 2);
  for (int i = 0; i < columns;) {
    const LONGLONG p0 = first[static_cast<size_t>(i)], p1 = first[static_cast<size_t>(i) + 1];
    // Skips columns outside the event, columns where the media position stands still or jumps
    // back, and columns starting past the end of the media. A right edge of -1 is caught by p1 <=
    // p0.
    if (p0 < 0 || p1 <= p0 || (mediaFrames > 0 && p0 >= mediaFrames)) {
      ++i;
      continue;
    }
    const LONGLONG step = p1 - p0;
    int n = 1;
    // Steps may differ from the first one by up to 2 percent: with step = 100 a difference of 2
    // passes and 3 ends the run. Under 50 frames per column the steps must be equal.
    while (i + n < columns) {
      const LONGLONG a = first[static_cast<size_t>(i + n)], b = first[static_cast<size_t>(i + n) + 1];
      // A wrap, an edge or a tempo change ends the run.
      if (a < 0 || b <= a || std::llabs((b - a) - step) * 50 > step) break;
      ++n;
    }
    const LONGLONG frames = first[static_cast<size_t>(i + n)] - p0;
    LONG delivered = 0;
    // A failed or short read is tolerated; the columns not delivered keep their zeros.
    if (SUCCEEDED(peaks->GetPeaks16(p0, frames, run.data(), n, &delivered)) && delivered > 0) {
      const int stride = std::max<WORD>(format->nChannels, 1) * 2;
      for (int k = 0; k < std::min<int>(delivered, n); ++k)
        std::copy_n(run.data() + static_cast<size_t>(k) * stride, pair,
                    values.data() + static_cast<size_t>(i + k) * pair);
    }
    i += n;
  }
  const RECT r{x0, band->top, x0 + columns, band->bottom};
  TrackView_PaintPeakBars(dc, &r, channels, values.data(), TrackView_WaveformFullScale(view->ampZoomLevel), colour);
  return 1;
}
