// The header sliders' drag, shared by the audio and the MIDI headers: a
// drag (or a run of key steps) is one undo step that records each track it
// reaches before the first change, a selected track's drag moves every
// selected track of its kind from its own start value, and a change that
// stores nothing leaves no step. What the slider edits is the kind's
// (tKVSLIDERKIND).
#include <vector>

#include "project/project.h"
#include "project/project_queries.h"
#include "project/undo/undo.h"
#include "tracks/track.h"
#include "trackview/tracklist.h"

namespace {

// The most tracks the newest step's record list is read for.
constexpr DWORD kTlSliderMaxTargets = 256;
// Invalidation of the track list and the event area after a group move.
constexpr DWORD kTlSliderGroupRepaint = 0x9000;

tKVTRACK* TlSlider_RowTrack(const tKVTRACKVIEW* view, int row) { return TrackView_GetRowTrack(view, row); }

// A slider change's undo step while it is open: whether a change marks it
// (a new step, or one that holds tracks the newest step of this kind did not).
struct TlSliderStep {
  tKVPROJECT* project = nullptr;
  bool marks = false;
};

// The group's start values: each selected track of the kind moves from its own.
void TlSlider_TakeGroupStart(const tKVSLIDERKIND* kind, tKVTRACKVIEW* view, const std::vector<int>& rows, int mode) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  state->flags &= ~KVTL_GROUPDRAG;
  if (rows.size() < 2) return;
  state->dragStartValue = kind->get(TlSlider_RowTrack(view, rows[0]), mode);
  for (int r : rows)
    if (r < static_cast<int>(state->headers.size()) && state->headers[r])
      state->headers[r]->groupStartValue = kind->get(TlSlider_RowTrack(view, r), mode);
  state->flags |= KVTL_GROUPDRAG;
}

// Opens the step for a change of the row's track (the whole selection of
// its kind when the row is selected), each track recorded before it changes.
TlSliderStep TlSlider_OpenStep(const tKVSLIDERKIND* kind, tKVTRACKVIEW* view, int row, int mode) {
  TlSliderStep step;
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  tKVPROJECT* project = view->project;
  if (!state || !TlSlider_RowTrack(view, row) || !project) return step;
  std::vector<int> rows{row};
  const bool group = TrackList_RowSelected(view, row);
  if (group) {
    const int count = static_cast<int>(view->rows.size());
    for (int r = 0; r < count; ++r)
      if (r != row && TrackList_RowSelected(view, r) && kind->member(TlSlider_RowTrack(view, r))) rows.push_back(r);
  }
  const DWORD undoKind = kind->undoKind(mode);
  if (undoKind) {
    // The newest step's tracks when it is of this kind: the change repeats
    // it when every track is among them and none is left out.
    std::vector<DWORD> words(2 * kTlSliderMaxTargets);
    DWORD count = 0;
    if (tKVUNDOJOURNAL* journal = Project_GetUndoManager(project))
      Undo_ReadStepItems(journal, undoKind, words.data(), kTlSliderMaxTargets, &count);
    std::vector<tKVIDFLAG> items(count);
    for (DWORD i = 0; i < count; ++i) items[i] = {words[2 * i], 0};
    bool repeat = count != 0;
    if (SUCCEEDED(Undo_Begin(project, undoKind, nullptr))) {
      bool recorded = false;
      for (int r : rows) {
        tKVTRACK* track = TlSlider_RowTrack(view, r);
        if (!IdFlagArray_Mark(count, items.data(), track->index)) repeat = false;
        if (SUCCEEDED(Undo_RecordTrack(project, track, kind->record, 0))) recorded = true;
      }
      if (repeat && IdFlagArray_AnyUnmarked(count, items.data())) repeat = false;
      step.project = project;
      step.marks = recorded && !repeat;
    }
  }
  if (group) TlSlider_TakeGroupStart(kind, view, rows, mode);
  else state->flags &= ~KVTL_GROUPDRAG;
  return step;
}

// Ends the step: kept only when the change stored something.
void TlSlider_CloseStep(const TlSliderStep& step, bool changed) {
  if (!step.project) return;
  if (changed && step.marks) Undo_MarkChanged(step.project);
  Undo_End(step.project, 0);
}

}  // namespace

// A press only starts the drag: the undo step (and with it each selected
// track's start value) is taken at the first move that changes a value, so
// a press that moves nothing leaves no step.
int TrackHeader_ScrollSlider(const tKVSLIDERKIND* kind, void* instance, UINT id, LPARAM context, int code,
                             int value) {
  auto* view = reinterpret_cast<tKVTRACKVIEW*>(context);
  auto* tb = static_cast<tKVTRACKBAR*>(instance);
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  const int row = static_cast<int>(id);
  tKVTRACK* track = TlSlider_RowTrack(view, row);
  if (!state || !kind->member(track)) return 0;
  const int mode = kind->mode(view);
  if (code == KVSB_BEGIN || code == SB_ENDSCROLL) {
    state->flags &= ~(KVTL_GROUPDRAG | KVTL_STEPTAKEN);
    if (code == KVSB_BEGIN) state->flags |= KVTL_DRAGGING;
    else state->flags &= ~KVTL_DRAGGING;
    return 0;
  }
  if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION)
    value = tb->position;
  else
    value = TrackbarInst_DefScrollProc(tb, code, value, 1, 10);
  const bool dragging = (state->flags & KVTL_DRAGGING) != 0;
  if (value == kind->get(track, mode)) return 0;
  TlSliderStep step;
  if (!dragging || !(state->flags & KVTL_STEPTAKEN)) step = TlSlider_OpenStep(kind, view, row, mode);
  const bool changed = kind->set(track, mode, value) != 0;
  TlSlider_CloseStep(step, changed);
  if (!changed) return 0;
  if (dragging) state->flags |= KVTL_STEPTAKEN;
  // Without its mode box the header shows the new value beside the mouse.
  if (row < static_cast<int>(state->headers.size()) && state->headers[row] && IsRectEmpty(&state->headers[row]->modeBox))
    TrackHeader_ShowSliderTip(view);
  if (state->flags & KVTL_GROUPDRAG) {
    const int shift = value - state->dragStartValue;
    for (int r = 0; r < static_cast<int>(state->headers.size()); ++r) {
      tKVTRACK* other = TlSlider_RowTrack(view, r);
      if (r == row || !state->headers[r] || !TrackList_RowSelected(view, r) || !kind->member(other)) continue;
      kind->set(other, mode, state->headers[r]->groupStartValue + shift);
      kind->load(view, r);
    }
    TrackView_Invalidate(view, kTlSliderGroupRepaint);
  }
  // A key step ends at once; a drag's group lasts until its end.
  if (!dragging) state->flags &= ~KVTL_GROUPDRAG;
  TrackList_InvalidateRows(view);
  return 0;
}

