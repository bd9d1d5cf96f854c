// The mix-state setters' undo step: a run of edits of one kind on the same
// targets becomes one step, so a drag or a held key leaves one entry.
#include "mixer/mixstate_internal.h"
#include "project/project_queries.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "trackview/trackview.h"

namespace {

constexpr DWORD kMixFoldMaxTargets = 256;

}  // namespace

MixStateStep::MixStateStep(tKVPROJECT* project, DWORD kind, bool folds, bool bus, DWORD id, DWORD id2)
    : project_(project), kind_(kind), folds_(folds), bus_(bus), id_(id), id2_(id2) {}

bool MixStateStep::Open() {
  tKVUNDOJOURNAL* journal = project_ ? Project_GetUndoManager(project_) : nullptr;
  if (!journal) return true;
  if (folds_) {
    // The newest step's targets when it is of this kind; the edit repeats it
    // when this target is among them and no other one was left out.
    std::vector<DWORD> words(3 * kMixFoldMaxTargets);
    DWORD count = 0;
    if (bus_) {
      Undo_ReadStepItemPairs(journal, kind_, words.data(), kMixFoldMaxTargets, &count);
      std::vector<tKVIDPAIRFLAG> items(count);
      for (DWORD i = 0; i < count; ++i) items[i] = {words[3 * i], words[3 * i + 1], 0};
      repeat_ = count && IdPairFlagArray_Mark(count, items.data(), id_, id2_) &&
                !IdPairFlagArray_AnyUnmarked(count, items.data());
    } else {
      Undo_ReadStepItems(journal, kind_, words.data(), kMixFoldMaxTargets, &count);
      std::vector<tKVIDFLAG> items(count);
      for (DWORD i = 0; i < count; ++i) items[i] = {words[2 * i], 0};
      repeat_ = count && IdFlagArray_Mark(count, items.data(), id_) && !IdFlagArray_AnyUnmarked(count, items.data());
    }
  }
  if (FAILED(Undo_Begin(project_, kind_, nullptr))) return false;
  open_ = true;
  return true;
}

bool MixStateStep::Abandon() {
  tKVUNDOJOURNAL* journal = open_ ? Project_GetUndoManager(project_) : nullptr;
  // A failed record has already reset the history and said so: only the
  // step's nesting is given back, without a second error.
  if (journal && journal->undo.open)
    Undo_End(project_, 1);
  else if (journal && journal->depth > 0)
    --journal->depth;
  open_ = false;
  return false;
}

void MixStateStep::End() {
  if (!open_) return;
  if (!repeat_) Undo_MarkChanged(project_);
  Undo_End(project_, 0);
  open_ = false;
}

LONGLONG MixState_CursorTick() {
  tKVTRACKVIEW* view = TrackView_Main();
  return view ? TrackView_GetCursorPos(view) : 0;
}

void MixState_InvalidateTrackView() { TrackView_InvalidateAll(TrackView_Main(), 0); }
