// Loop tracks' waveforms: one repeat's peaks cached as two small bitmaps
// (normal and selected) and copied for every repeat; repeats that cannot
// come from the cache drawn from the peaks; level bars where a repeat is
// too narrow for a waveform.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "media/peakjob.h"
#include "prefs/prefs.h"
#include "tarnk/loops/peaks/peak.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"
#include "trackview/paintlist.h"

namespace {

// A loop repeats the same waveform, so the peaks of one repeat are read once, drawn into a pair of
// bitmaps owned by the track, and then copied. A side table remembers the size and channel count
// of each pair, and both the check for a usable cache and the copy depend on it. The direct path
// reads the peaks anew at each paint and picks the part it needs. All paths get their peaks
// through TrackView_ReadPeaks, which hands out at most two channels as minimum and maximum pairs.
constexpr COLORREF kLoopWhite = RGB(255, 255, 255);
constexpr LONGLONG kLoopUnitsPerSecond = 10'000'000;
// Limits the area, not a side: 200 by 40 is 8000 pixels and is cached, 200 by 41 is not.
constexpr int kLoopCacheMaxPixels = 8192;
constexpr int kLoopMaxWidth = 32768;

// What the cached bitmaps were made for, by the normal bitmap's handle.
struct LoopCacheInfo {
  RECT rect;
  int channels;
};
std::unordered_map<HANDLE, LoopCacheInfo>& LoopCache_Infos() {
  static std::unordered_map<HANDLE, LoopCacheInfo> infos;
  return infos;
}

// An opaque ExtTextOutW without text fills the rectangle with the background colour, so no brush
// is needed. The device context keeps that background colour afterwards.
void Loop_Fill(HDC dc, int l, int t, int r, int b, COLORREF colour) {
  if (r <= l || b <= t) return;
  const RECT rc{l, t, r, b};
  SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
}

const WAVEFORMATEX* Loop_Format(const tKVMEDIASTREAM* stream) {
  return reinterpret_cast<const WAVEFORMATEX*>(stream->format);
}

// Rounds up so that a last partial frame counts: 10,000,001 units at 44100 Hz give 44101 frames.
// Returns 0 when the format or length is missing.
LONGLONG Loop_MediaFrames(const tKVMEDIASTREAM* stream) {
  const WAVEFORMATEX* f = Loop_Format(stream);
  if (!f || f->nSamplesPerSec == 0 || stream->length <= 0) return 0;
  return (stream->length * f->nSamplesPerSec + kLoopUnitsPerSecond - 1) / kLoopUnitsPerSecond;
}

// Gives 0 without a format, which callers treat as nothing to draw.
int Loop_Channels(const tKVMEDIASTREAM* stream) {
  const WAVEFORMATEX* f = Loop_Format(stream);
  return f ? std::min<int>(f->nChannels, 2) : 0;
}

// One repeat's peaks over `columns`, mirrored for a reversed event.
bool Loop_RepeatPeaks(tKVMEDIASTREAM* stream, int columns, bool reversed, std::vector<SHORT>* out) {
  const int channels = Loop_Channels(stream);
  const LONGLONG frames = Loop_MediaFrames(stream);
  if (channels <= 0 || frames <= 0 || columns <= 0) return false;
  out->assign(static_cast<size_t>(columns) * static_cast<size_t>(channels) * 2, 0);
  const int filled = TrackView_ReadPeaks(stream, 0, frames, columns, out->data());
  // No peaks yet is not a failure: the buffer stays at zero and is drawn as silence.
  if (filled <= 0) return true;
  // Stretching has to come before reversing. The other way round, the unfilled columns at the end
  // would move to the front and be taken for peaks.
  Peaks_Stretch(out->data(), filled, columns, channels);
  if (reversed) Peaks_Reverse(out->data(), columns, channels);
  return true;
}

}  // namespace

// Writes a packed minimum and maximum pair per channel and returns the number of columns filled,
// which may be fewer than asked for. On 0, out is left untouched.
int TrackView_ReadPeaks(tKVMEDIASTREAM* stream, LONGLONG firstFrame, LONGLONG frames, int columns, SHORT* out) {
  auto* peaks = stream ? static_cast<IKvAudioPeak*>(stream->audio.peaks) : nullptr;
  const WAVEFORMATEX* f = stream ? Loop_Format(stream) : nullptr;
  if (!peaks || !f || f->nChannels == 0 || columns <= 0 || frames <= 0) return 0;
  const int channels = std::min<int>(f->nChannels, 2);
  // The peak source delivers all of the stream's channels, so the raw column is wider than the
  // packed one: 6 channels take 12 values, of which 4 are kept.
  const size_t stride = static_cast<size_t>(f->nChannels) * 2;
  std::vector<SHORT> raw(static_cast<size_t>(columns) * stride, 0);
  LONG delivered = 0;
  if (FAILED(peaks->GetPeaks16(firstFrame, frames, raw.data(), columns, &delivered)) || delivered <= 0) return 0;
  delivered = std::min<LONG>(delivered, columns);
  for (LONG i = 0; i < delivered; ++i)
    std::copy_n(raw.data() + static_cast<size_t>(i) * stride, static_cast<size_t>(channels) * 2,
                out + static_cast<size_t>(i) * static_cast<size_t>(channels) * 2);
  return static_cast<int>(delivered);
}

// Returns S_OK when the bitmaps are ready and 1 when there is nothing to cache now. As SUCCEEDED
// accepts 1 as well, callers must compare with S_OK.
HRESULT TrackView_CacheLoopBitmaps(tKVTRACK* track, const tKVTVPAINTITEM* item, HDC dc, const RECT* repeat,
                                   int reserved, COLORREF light, COLORREF base, COLORREF shadow) {
  (void)reserved;
  tKVMEDIASTREAM* stream = item ? item->stream : nullptr;
  if (!track || track->type != KVTRACKTYPE_LOOP || !stream || !stream->media ||
      (stream->media->flags & KVMEDIA_OFFLINE) || (stream->flags & KVMEDIASTREAMF_UNAVAILABLE) ||
      !g_kvPrefs.drawEventContents)
    return 1;
  // Without peaks this call only starts building them; the bitmaps have to wait for a later call.
  if (!stream->audio.peaks) {
    MediaStream_BuildPeaks(stream);
    return 1;
  }
  const int width = repeat->right - repeat->left, height = repeat->bottom - repeat->top;
  const int channels = Loop_Channels(stream);
  if (track->gdi[0]) {
    const auto found = LoopCache_Infos().find(track->gdi[0]);
    // Stored rectangles start at 0, 0, so `repeat` has to as well in order to match. Colours are
    // not compared: a colour change shows only once the track's bitmaps have been dropped.
    if (found != LoopCache_Infos().end() && found->second.rect.right == repeat->right &&
        found->second.rect.bottom == repeat->bottom && found->second.channels == channels)
      return S_OK;
  }
  if (width <= 0 || height <= 0 || static_cast<LONGLONG>(width) * height > kLoopCacheMaxPixels) return E_FAIL;
  if (channels <= 0) return 1;
  std::vector<SHORT> peaks;
  try {
    if (!Loop_RepeatPeaks(stream, width, false, &peaks)) return 1;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The entry goes before its bitmap is freed, because Windows may give the same handle value to a
  // later bitmap.
  if (track->gdi[0]) LoopCache_Infos().erase(track->gdi[0]);
  Track_FreeGdiObjects(track);
  HBITMAP normal = CreateCompatibleBitmap(dc, width, height);
  HBITMAP selected = CreateCompatibleBitmap(dc, width, height);
  HDC mem = CreateCompatibleDC(dc);
  if (!normal || !selected || !mem) {
    if (normal) DeleteObject(normal);
    if (selected) DeleteObject(selected);
    if (mem) DeleteDC(mem);
    return E_FAIL;
  }
  const RECT r{0, 0, width, height};
  // Leaves a pixel of background free above and below the waveform.
  const RECT inner{0, 1, width, height - 1};
  HGDIOBJ old = SelectObject(mem, normal);
  Loop_Fill(mem, 0, 0, width, height, kLoopWhite);
  // The shadow preference affects only the normal bitmap; the selected one always uses plain bars.
  if (g_kvPrefs.waveformShadow) {
    TrackView_PaintPeaks(mem, &inner, channels, peaks.data(), 0x8000, base, light, shadow);
  } else {
    TrackView_PaintPeakBars(mem, &inner, channels, peaks.data(), 0x8000, base);
  }
  SelectObject(mem, selected);
  Loop_Fill(mem, 0, 0, width, height, Color_ScaleSaturation(base, 0.6));
  TrackView_PaintPeakBars(mem, &inner, channels, peaks.data(), 0x8000, Color_Blend(base, kLoopWhite, 128));
  // Takes the bitmap out of the device context before that is deleted; a bitmap can be selected
  // into only one at a time, and the copy needs it later.
  SelectObject(mem, old);
  DeleteDC(mem);
  // From here on the track owns both bitmaps.
  track->gdi[0] = normal;
  track->gdi[1] = selected;
  track->gdi[2] = nullptr;
  LoopCache_Infos()[normal] = LoopCacheInfo{r, channels};
  return S_OK;
}

// Returns 1 only for a track that is not a loop. A loop track without cached bitmaps gives 0 too,
// with nothing copied.
int TrackView_BlitLoopBitmap(tKVTRACK* track, HDC dc, int x, int y, int width, int sourceX, int selected) {
  if (!track || track->type != KVTRACKTYPE_LOOP) return 1;
  HANDLE bitmap = track->gdi[selected ? 1 : 0];
  // The table is keyed by the normal bitmap, so that handle is looked up even when the selected
  // one is copied.
  const auto found = LoopCache_Infos().find(track->gdi[0]);
  if (!bitmap || found == LoopCache_Infos().end()) return 0;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(dc, x, y, width, found->second.rect.bottom - found->second.rect.top, mem, sourceX, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
  return 0;
}

// Draws a repeat, or the part of one that starts `offset` pixels in, without the cache.
void TrackView_PaintLoopWaveform(const tKVLOOPWAVEREC* record, HDC dc, const RECT* rect, COLORREF colour,
                                 int repeatColumns, int repeatWidth, int offset, BOOL selected, BOOL inSelection,
                                 BOOL dimmed, BOOL crossfade, int reserved) {
  (void)reserved;
  const int width = rect->right - rect->left;
  if (width < 0 || width > kLoopMaxWidth || repeatWidth <= 0 || repeatColumns <= 0) return;
  // Keeps the piece inside the repeat: at a repeat width of 100 and a width of 30, the offset is
  // at most 70.
  offset = std::clamp(offset, 0, std::max(0, repeatWidth - width));
  const COLORREF white = kLoopWhite;
  COLORREF background = white;
  if (inSelection) background = Color_Blend(Color_ScaleSaturation(colour, 0.6), GetSysColor(COLOR_HIGHLIGHT), 110);
  else if (selected) background = Color_ScaleSaturation(colour, 0.6);
  COLORREF wave = colour;
  if (inSelection) wave = Color_Blend(wave, white, 128);
  if (selected) wave = Color_Blend(wave, white, 128);
  if (dimmed) {
    background = Color_Darken(background);
    wave = Color_Darken(wave);
  }
  if (crossfade) {
    background = Color_Blend(background, GetSysColor(COLOR_BTNFACE), 128);
    wave = Color_Blend(wave, GetSysColor(COLOR_BTNFACE), 128);
  }
  // Filled before the checks on contents and stream, so the piece has its background even when no
  // waveform can be drawn.
  Loop_Fill(dc, rect->left, rect->top, rect->right, rect->bottom, background);
  if (!g_kvPrefs.drawEventContents || width == 0 || !record || !record->stream) return;
  tKVMEDIASTREAM* stream = record->stream;
  const int channels = Loop_Channels(stream);
  const bool reversed = record->event && (record->event->flags & KVEVENTF_REVERSED);
  std::vector<SHORT> all;
  if (channels <= 0 || !Loop_RepeatPeaks(stream, repeatColumns, reversed, &all)) return;
  // Converts pixels to peak columns. With 50 columns over 100 pixels, offset 20 and width 40 give
  // first 10 and count 20, which are then stretched to 40.
  const int first = static_cast<int>(static_cast<LONGLONG>(offset) * repeatColumns / repeatWidth);
  const int count = std::max(1, static_cast<int>(static_cast<LONGLONG>(repeatColumns) * width / repeatWidth));
  std::vector<SHORT> slice(static_cast<size_t>(std::max(width, count)) * static_cast<size_t>(channels) * 2, 0);
  // Stops the copy at the end of the repeat's peaks when the piece is wider than the repeat.
  const int available = std::clamp(repeatColumns - first, 0, count);
  std::copy_n(all.data() + static_cast<size_t>(first) * channels * 2, static_cast<size_t>(available) * channels * 2,
              slice.data());
  if (available < width) Peaks_Stretch(slice.data(), available, width, channels);
  const RECT inner{rect->left, rect->top + 1, rect->right, rect->bottom - 1};
  TrackView_PaintPeakBars(dc, &inner, channels, slice.data(), 0x8000, wave);
}

// Scale is the sample value per pixel. The extra 1 at the bottom keeps silence visible as a line
// one pixel high.
void TrackView_PaintLevelColumn(HDC dc, int left, int right, int top, int bottom, int middle, SHORT minimum,
                                SHORT maximum, LONG scale, COLORREF colour) {
  if (scale <= 0) scale = 1;
  const int y0 = std::max(top, middle - maximum / scale);
  const int y1 = std::min(bottom, middle - minimum / scale + 1);
  Loop_Fill(dc, left, y0, right, y1, colour);
}

// Shows the peak of the whole media as one block per channel. The background is filled first and
// remains when there are no peaks or too little height.
void TrackView_PaintLevelBar(tKVTRACK* track, HDC dc, const RECT* rect, int state) {
  if (!g_kvPrefs.drawEventContents) return;
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(static_cast<int>(track->colour % 8u), &pal);
  COLORREF fg = pal.base, bg = kLoopWhite;
  if (state == 1) {
    fg = GetSysColor(COLOR_HIGHLIGHTTEXT);
    bg = Color_Blend(kLoopWhite, GetSysColor(COLOR_HIGHLIGHT), 90);
  } else if (state == 2) {
    fg = GetSysColor(COLOR_HIGHLIGHTTEXT);
    bg = GetSysColor(COLOR_HIGHLIGHT);
  }
  const int top = rect->top + 1, bottom = rect->bottom - 1;
  Loop_Fill(dc, rect->left, top, rect->right, bottom, bg);
  tKVMEDIASTREAM* stream = TrackView_EventStream(track);
  const int channels = stream ? Loop_Channels(stream) : 0;
  const int height = bottom - top;
  if (channels <= 0 || height <= 3) return;
  // Room for two channels, the most TrackView_ReadPeaks writes for one column.
  SHORT level[4] = {};
  if (TrackView_ReadPeaks(stream, 0, Loop_MediaFrames(stream), 1, level) <= 0) return;
  if (channels == 1) {
    // Fits full scale into half the height: at 40 pixels the scale is 1638, and a peak of 32767
    // reaches 20 pixels up.
    const LONG scale = std::max<LONG>(1, 0x8000 / std::max(1, height / 2));
    TrackView_PaintLevelColumn(dc, rect->left, rect->right, top, bottom, top + height / 2, level[0], level[1], scale,
                               fg);
    return;
  }
  // Two bands with a free pixel between them: a height of 41 gives two of 20.
  const int h = std::max(2, (height - 1) / 2);
  const LONG scale = std::max<LONG>(1, 0x8000 / std::max(1, (h - 1) / 2));
  TrackView_PaintLevelColumn(dc, rect->left, rect->right, top, top + h, top + h / 2, level[0], level[1], scale, fg);
  const int t2 = top + h + 1;
  TrackView_PaintLevelColumn(dc, rect->left, rect->right, t2, t2 + h, t2 + h / 2, level[2], level[3], scale, fg);
}
