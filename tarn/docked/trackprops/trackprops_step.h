// What the Stretch pages' edits share: an edit as one undo step of the
// project (begun, or joined when a run of the same kind to the same track
// is still the newest step), and the numbers the pages' edits show and take.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "docked/trackprops/trackprops.h"
#include "platform/window/dialog.h"
#include "project/undo/undo.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tracks/track.h"

struct TrackPropsStep {
  tKVTRACK* track;
  DWORD type;
  bool begun = false;
  TrackPropsStep(tKVTRACK* t, DWORD undoType, bool coalesce, std::initializer_list<DWORD> kinds)
      : track(t), type(undoType) {
    if (coalesce && TrackProps_JoinsStep(t, undoType)) return;
    begun = SUCCEEDED(Undo_Begin(t->project, undoType, nullptr));
    if (begun)
      for (DWORD kind : kinds) Undo_RecordTrack(t->project, t, kind, 0);
  }
  void End() {
    if (!begun) return;
    Undo_MarkChanged(track->project);
    Undo_End(track->project, 0);
    TrackProps_NoteStep(track, type);
    begun = false;
  }
};

// The number typed into a page's edit; 0 for text that is no number.
inline double TrackProps_TypedValue(HWND page, int id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(page, id, text, static_cast<int>(std::size(text)));
  const double v = KvTextToDoubleToken(text, nullptr, FALSE);
  return v == v ? std::clamp(v, -2.0e9, 2.0e9) : 0.0;
}

// An edit's text from a value, printed with "%d" or "%.3z".
inline void TrackProps_ShowValue(HWND page, int id, LPCWSTR format, LONG value) {
  WCHAR text[32];
  KvPrintF(text, static_cast<int>(std::size(text)), format, value);
  SetDlgItemTextW(page, id, text);
}
