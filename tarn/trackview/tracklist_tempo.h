// The project's tempo, key and time signature at the view's edit position,
// as the track list's strip edits them: the slider's range, the tempo as
// text, a typed tempo, the key and time-signature commands and "Use
// &Original Tempo".
#pragma once

#include "platform/types.h"

struct tKVTRACKVIEW;
struct tKVTRACK;

#define KVTEMPO_CMD_KEYNONE 41805u
#define KVTEMPO_CMD_KEYFIRST 41806u  // C
#define KVTEMPO_CMD_KEYLAST 41817u   // B
#define KVTEMPO_KEYMENUBASE 41758u
#define KVTEMPO_CMD_ORIGINALTEMPO 50669u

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
