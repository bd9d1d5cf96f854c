/*
 * Draws a track's type icon with its row number on top, and formats its pitch shift as short text.
 * TrackIcon_DrawForTrack derives the number, icon and colour from the track and hands them to
 * TrackIcon_Draw, which paints the strip image first and the number second. Images and size come
 * from the same skin record, so the skin's strips must be loaded before icons can appear.
 */
#include "docked/trackicon.h"

#include <cmath>

#include "platform/win32.h"
#include "prefs/prefs.h"
#include "shell/appskin.h"
#include "shell/appskin_record.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tracks/track.h"

namespace {

constexpr int kTrackIconNumberFont = 110;
constexpr int kTrackIconNumberInset = 2;

const tKVAPPGLYPHS& TrackIcon_Strips() { return AppSkin_Program().glyphs[KVAPPGLYPH_TRACKICONS]; }

void TrackIcon_DrawNumber(int number, HDC dc, const RECT* rect) {
  WCHAR text[16];
  const int length = KvPrintF(text, 16, u"$d", number);
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kTrackIconNumberFont));
  const COLORREF oldColour = SetTextColor(dc, RGB(255, 255, 255));
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  // The caller's alignment would shift the text, so it is set before drawing; all four DC settings
  // are put back afterwards.
  const UINT oldAlign = SetTextAlign(dc, TA_LEFT | TA_TOP);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, length, &extent);
  // The number sits inside the icon's frame: clip off the rows and the
  // columns the frame's edge takes.
  const int x = rect->left + kTrackIconNumberInset;
  // With rect at (10, 20) and a 12 by 16 extent, the text starts at (12, 20) but shows only within
  // (12, 22) to (24, 34).
  RECT clip{x, rect->top + kTrackIconNumberInset, x + extent.cx, rect->top + extent.cy - kTrackIconNumberInset};
  ExtTextOutW(dc, x, rect->top, ETO_CLIPPED, &clip, text, static_cast<UINT>(length), nullptr);
  SetTextAlign(dc, oldAlign);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColour);
  SelectObject(dc, oldFont);
}

}  // namespace

int TrackIcon_IndexForTrack(const tKVTRACK* track) {
  if (!track) return kTrackIconOther;
  if (track->streamKind == KVSTREAM_MIDI) return kTrackIconMidi;
  if (track->streamKind == KVSTREAM_VIDEO) return kTrackIconVideo;
  switch (track->type) {
    case KVTRACKTYPE_METERLOOMED: return kTrackIconMeterloomed;
    case KVTRACKTYPE_ONESHOT: return kTrackIconOneShot;
    case KVTRACKTYPE_LOOP: return kTrackIconLoop;
    default: return kTrackIconOther;
  }
}

void TrackIcon_Draw(int number, int icon, int colour, HDC dc, const RECT* rect) {
  if (!dc || !rect || rect->right - rect->left <= 0) return;
  const tKVAPPGLYPHS& strips = TrackIcon_Strips();
  // The range check guards the array index; a bad colour or missing strip skips the icon, yet the
  // number is still drawn.
  if (colour >= 0 && colour < TrackColor_Count && strips.lists[colour])
    ImageList_Draw(strips.lists[colour], icon, dc, rect->left, rect->top, ILD_TRANSPARENT);
  if (g_kvPrefs.drawTrackNumbersOnTrackHeaders && number >= 0) TrackIcon_DrawNumber(number, dc, rect);
}

int TrackIcon_TrackNumber(const tKVTRACK* track) {
  const LONG row = Track_GetTreeNodeValue(track);
  return row >= 0 ? static_cast<int>(row) + 1 : -1;
}

void TrackIcon_DrawForTrack(const tKVTRACK* track, HDC dc, const RECT* rect) {
  if (!track) return;
  TrackIcon_Draw(TrackIcon_TrackNumber(track), TrackIcon_IndexForTrack(track), static_cast<int>(track->colour), dc,
                 rect);
}

SIZE TrackIcon_GetSize() { return TrackIcon_Strips().size; }

int Track_FormatPitch(const tKVTRACK* track, LPWSTR out, int size) {
  // Every return of 0 leaves out untouched, so check the result before reading the buffer.
  if (!track) return 0;
  const double pitch = track->pitch;
  if (pitch == 0.0) return 0;
  if (track->type == KVTRACKTYPE_METERLOOMED && !(track->flags & KVTRACKF_KEEPPITCH)) return 0;
  WCHAR text[32];
  int length;
  // The 1e9 bound keeps the cast within int; 2.0 gives "+2", while 0.04 takes the other branch and
  // gives "+0.0".
  if (pitch == std::trunc(pitch) && std::fabs(pitch) < 1e9)
    length = KvPrintF(text, 32, pitch > 0 ? u"+%d" : u"%d", static_cast<int>(pitch));
  else
    length = KvPrintF(text, 32, pitch > 0 ? u"+%.1f" : u"%.1f", pitch);
  if (out && size > 0) lstrcpynW(out, text, size);
  // This is the uncut length: "-1.5" with size 3 stores "-1" but returns 4.
  return length;
}
