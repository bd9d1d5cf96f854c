// What the track and bus mix-state setters share: the undo step that folds
// a run of edits of one kind on the same targets, and the cursor they edit at.
#pragma once

#include <vector>

#include "platform/types.h"
#include "project/project.h"

// One setter's undo step. Begin reads the newest step's targets when it is of
// the same kind, opens the step and records the target through `record`;
// false when the step could not be opened or recorded (the change is then
// not made). A project without a history makes its changes without steps.
class MixStateStep {
 public:
  // Targets: a track by its index; a bus by its number within its type and its type.
  MixStateStep(tKVPROJECT* project, DWORD kind, bool folds, bool bus, DWORD id, DWORD id2 = 0);
  template <class Record>
  bool Begin(Record record) {
    if (!Open()) return false;
    if (FAILED(record())) return Abandon();
    return true;
  }
  // Closes the step: it counts as a change unless it only repeats the
  // newest step's edit of the same targets.
  void End();

 private:
  bool Open();
  bool Abandon();
  tKVPROJECT* project_;
  DWORD kind_;
  bool folds_, bus_;
  DWORD id_, id2_;
  bool open_ = false;
  bool repeat_ = false;
};

// The main track view's cursor tick (0 without the view).
LONGLONG MixState_CursorTick();
// Repaints the main track view.
void MixState_InvalidateTrackView();
// Undo kinds of the mix-state steps.
enum : DWORD {
  kMixUndoTrackPanType = 100,
  kMixUndoTrackPosition = 101,
  kMixUndoTrackCenter = 102,
  kMixUndoTrackSmoothness = 103,
  kMixUndoTrackSpeakers = 104,
  kMixUndoBusPosition = 872,
  kMixUndoBusCenter = 873,
  kMixUndoBusSmoothness = 874,
  kMixUndoBusSpeakers = 875,
  kMixUndoAddKeyframe = 887,
};
