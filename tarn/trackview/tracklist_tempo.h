// The project's tempo, key and time signature at the view's edit position,
// as the track list's strip edits them: the slider's range, the tempo as
// text, a typed tempo, the key and time-signature commands and "Use
// &Original Tempo".
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"

struct tKVTRACKVIEW;
struct tKVTRACK;

#define KVTEMPO_CMD_KEYNONE 41805u
#define KVTEMPO_CMD_KEYFIRST 41806u  // C
#define KVTEMPO_CMD_KEYLAST 41817u   // B
#define KVTEMPO_KEYMENUBASE 41758u

// The slider's range in BPM: the settings' range widened by the project's
// lowest and highest tempo, and the default mark ("Default Tempo" when it
// lies inside, else the middle).
struct tKVTEMPORANGE {
  LONG lowest, highest;
  double defaultBpm;
};
void TrackList_GetTempoRange(const tKVTRACKVIEW* view, tKVTEMPORANGE* range);
// Sets the range the typed and dragged tempos are held to.
void TrackList_SetTempoRange(tKVTRACKVIEW* view);

// The tempo at the edit position as "%.3f"; the length written.
int TrackList_FormatTempo(tKVTRACKVIEW* view, LPWSTR buffer, int size);
// A typed tempo: no number or 0 changes nothing; the value is clamped to
// the slider's range and set at the edit position as one undo step.
// S_FALSE when the tempo stays.
HRESULT TrackList_SetTypedTempo(tKVTRACKVIEW* view, LPCWSTR text);

// The key commands (41805 none, 41806..41817 C..B), the time-signature
// commands (50855..50864, 50875 asks) and 50669 "Use &Original Tempo" of
// a track; 1 for any other command.
int TrackList_TempoCommand(tKVTRACKVIEW* view, UINT command, tKVTRACK* track);
// The tempo "Use &Original Tempo" sets for a track: its native tempo within
// 40..300 BPM; 0 for one-shot tracks, which have none.
double TrackList_OriginalTempo(const tKVTRACK* track);

// The strip below the rows (tracklist_tempostrip.cpp). Layout puts the
// slider, the tempo text, the time signature and the key into the strip;
// a strip lower than three text lines shows nothing.
void TrackList_LayoutTempoStrip(tKVTRACKVIEW* view, HDC dc, const RECT* strip);
void TrackList_PaintTempoStrip(tKVTRACKVIEW* view, HDC dc);
// 34 slider, 35 tempo text, 225 key, 228 time signature, 32 elsewhere in
// the strip, 0 outside; the tooltip of the part.
DWORD TrackList_TempoStripHitTest(tKVTRACKVIEW* view, int x, int y, LPCWSTR* tip);
// Whether the strip takes the input of this hit code (or holds the mouse).
BOOL TrackList_TempoStripOwns(const tKVTRACKVIEW* view, DWORD code);
LRESULT TrackList_TempoStripInput(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);
// The in-place editor over the tempo text; whether a tempo was confirmed.
BOOL TrackList_EditTempoText(tKVTRACKVIEW* view);
// The slider's range in BPM and its default mark.
void TrackList_SetSliderRange(tKVTRACKVIEW* view, LONG lowest, LONG highest, double defaultBpm);
// The main view's slider range and position from the tempo map again.
void TrackView_UpdateTempoSlider();
// Slider, key and signature from the edit position; the strip is redrawn
// when one changed.
void TrackView_UpdateTempoControls(tKVTRACKVIEW* view);
