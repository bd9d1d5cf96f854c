// The waveform pane of the Track Properties view: the shown track's media
// drawn from its peaks over the view's time range (100 ns of media time), in
// the track's colour on white, with the cursor line and the selection.
#include <algorithm>

#include "docked/trackprops/trackprops.h"
#include "platform/win32.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "trackview/variantview.h"

namespace {

int TpwCreate(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

// The audio stream shown, or null while there is nothing to draw.
tKVMEDIASTREAM* TpwStream(const tKVTRACK* track) {
  tKVMEDIA* media = track ? track->media : nullptr;
  if (!media || (media->flags & KVMEDIA_OFFLINE)) return nullptr;
  tKVMEDIASTREAM* stream = Media_FindStream(media, KVMEDIASTREAM_AUDIO);
  return stream && !(stream->flags & KVMEDIASTREAMF_UNAVAILABLE) ? stream : nullptr;
}

void TpwPaint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  const RECT& area = pane->rect;
  RECT fill = clip ? *clip : area;
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &fill, white);
  tKVTRACKPROPSAUDIO* pages = TrackProps_Audio();
  tKVTRACK* track = TrackProps_GetTrack();
  tKVMEDIASTREAM* stream = TpwStream(track);
  // Peaks, the time past the media's end hatched, the selection inverted.
  View_PaintMediaWave(view, dc, &area, stream, pages ? pages->waveColour : RGB(0, 0, 0));
  // A Meterloomed track's measure lines.
  if (view->meterloom) MeasureBar_PaintOverlay(view, pane, dc, clip);
  const int x = TrackView_XAtTime(view, view->cursor);
  if (x >= area.left && x < area.right) PatBlt(dc, x, area.top, 1, area.bottom - area.top, DSTINVERT);
}

// A Meterloomed track's keys: the measure steps first, then the window's.
LRESULT TpwBeatKey(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam) {
  if (code == WM_KEYDOWN &&
      BeatView_MeasureKey(view, wParam, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0))
    return 1;
  return TrackProps_WaveformKey(view, pane, code, wParam, lParam);
}

// The right button opens the window's menu over the measures too.
LRESULT TpwBeatMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy) {
  if (code == WM_RBUTTONDOWN || code == WM_RBUTTONUP || code == WM_RBUTTONDBLCLK || code == KVTV_INPUT_CONTEXTMENU)
    return TrackProps_WaveformMouse(view, pane, code, keys, xy);
  return BeatView_OnMouse(view, pane, code, keys, xy);
}

}  // namespace

const tKVTVPANEOPS g_kvTrackPropsBeatPane = {TpwCreate,
                                             VariantView_LayoutRest,
                                             BeatView_HitTest,
                                             TpwBeatMouse,
                                             TpwPaint,
                                             BeatView_Cursor,
                                             nullptr,
                                             TpwBeatKey,
                                             nullptr};

const tKVTVPANEOPS g_kvTrackPropsWavePane = {TpwCreate,
                                             VariantView_LayoutRest,
                                             TrackProps_WaveformHitTest,
                                             TrackProps_WaveformMouse,
                                             TpwPaint,
                                             TrackProps_WaveformCursor,
                                             nullptr,
                                             TrackProps_WaveformKey,
                                             nullptr};
