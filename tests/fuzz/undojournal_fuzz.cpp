// The undo journal reading back a step it wrote, after the step's bytes were
// changed on disk: the input's first byte picks one edit of a small project
// (two audio tracks with events), the edit is recorded as the program records
// it, the rest of the input is laid over the step's records (header words,
// compressed or plain payloads), and the step is undone, redone and the
// project's segments rebuilt. A damaged record must fail the step, never
// reach the model as values its arithmetic cannot take.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undofileio.h"
#include "project/undo/undojournal.h"
#include "tests/fuzz/fuzz_support.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

tKVTRACK* UndoFuzz_Track(tKVPROJECT* p, LONG i) { return static_cast<tKVTRACK**>(p->tracks->items)[i]; }

// The fixture: two audio tracks with two events each.
bool UndoFuzz_Fixture(tKVPROJECT* p) {
  for (LPCWSTR name : {u"Drums", u"Bass"}) {
    tKVTRACK* t = nullptr;
    if (FAILED(Project_CreateTrackAt(&t, p, KVSTREAM_AUDIO, -1, name)) || FAILED(Track_Setup(p, t, FALSE))) return false;
    tKVEVENT* e = nullptr;
    if (FAILED(Event_Create(&e, p, t, 0, 4 * 24576, 0)) || FAILED(Event_Create(&e, p, t, 8 * 24576, 2 * 24576, 500)))
      return false;
  }
  return true;
}

// One recorded edit, as the views make them.
void UndoFuzz_Edit(tKVPROJECT* p, int what) {
  tKVTRACK* t = UndoFuzz_Track(p, what & 1);
  switch (what % 6) {
    case 0:
      Undo_Begin(p, 25, nullptr);
      Undo_RecordTrack(p, t, kUndoKindTrack, 0);
      Track_SetPitchShift(t, 5.0f);
      break;
    case 1: {
      Undo_Begin(p, 54, nullptr);
      Undo_RecordTrack(p, t, kUndoKindTrackEvents, 0);
      tKVEVENT* e = nullptr;
      Event_Create(&e, p, t, 12 * 24576, 3 * 24576, 250);
      break;
    }
    case 2:
      Undo_Begin(p, 30, nullptr);
      Undo_RecordTrack(p, t, kUndoKindTrackMixer, 0);
      Track_SetVolume(t, 0.5f, 0);
      break;
    case 3:
      Undo_Begin(p, 56, nullptr);
      Undo_RecordTrack(p, t, kUndoKindTrackEvents, 0);
      Track_DeleteEvent(p, t, 0, FALSE);
      break;
    case 4:
      Undo_Begin(p, 17, nullptr);
      Undo_RecordTempo(p, 0, kUndoKindTempoEvents);
      TempoMapSetEvent(Project_GetTempoMap(p), 4 * 24576, 400000, 0, 0);
      TempoMapRecalc(Project_GetTempoMap(p));
      break;
    default:
      Undo_Begin(p, 51, nullptr);
      Undo_RecordTrack(p, t, kUndoKindTrackRemoved, 0);
      Project_RemoveTrack(p, t, FALSE);
      break;
  }
  Undo_MarkChanged(p);
  Undo_End(p, 0);
}

// Lays `bytes` over the newest step's records (XOR, so an empty or zero
// overlay leaves the step as written).
void UndoFuzz_Overlay(tKVUNDOFILE* side, const uint8_t* bytes, size_t size) {
  if (!side->steps || side->end <= side->top + KVUNDO_STEPHEADER) return;
  const ULONGLONG from = side->top + KVUNDO_STEPHEADER;
  const DWORD n = static_cast<DWORD>(std::min<ULONGLONG>(side->end - from, size));
  if (!n) return;
  std::vector<BYTE> records(n);
  if (FAILED(UndoIo_ReadAt(side->file, from, records.data(), n))) return;
  for (DWORD i = 0; i < n; ++i) records[i] ^= bytes[i];
  UndoIo_WriteAt(side->file, from, records.data(), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::u16string folder = tarn_fuzz::WinPath(tarn_fuzz::ScratchDir());
  ProjPrefs_Reset();
  tKVPROJECT* p = Project_Create();
  if (!p) return 0;
  UndoJournal_Destroy(p);
  if (SUCCEEDED(UndoJournal_Create(p, folder.c_str())) && UndoFuzz_Fixture(p)) {
    tKVUNDOJOURNAL* j = Project_GetUndoManager(p);
    Undo_ClearHistory(j);
    UndoFuzz_Edit(p, data[0]);
    UndoFuzz_Overlay(&j->undo, data + 1, size - 1);
    if (UndoJournal_MoveStep(j, &j->undo, &j->redo, nullptr) == S_OK)
      UndoJournal_MoveStep(j, &j->redo, &j->undo, nullptr);
    Project_SetCurrent(p);
    Project_UpdateLength(p, TRUE);
    Project_SetCurrent(nullptr);
  }
  Project_Destroy(p, 0);
  return 0;
}
