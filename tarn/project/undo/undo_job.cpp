// The undo job: steps move on the job thread, which owns the project's lock
// meanwhile; the GUI thread handles refusals and refreshes what the moved
// records touched.
#include <atomic>
#include <string>

#include "host/engine.h"
#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "project/project_maintenance.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undocmd.h"
#include "project/undo/undojournal.h"
#include "project/undo/undopayloads.h"

namespace {

// Moves steps between the undo and redo files on the job thread, with the GUI thread preparing and
// tidying up. UndoJob_Start creates and submits a job, and UndoJob_Run sends it to UndoJob_Move,
// to UndoJob_HandleRefusal or to UndoJob_Complete. The job itself carries the progress, the note
// bits and the collected update bits from pass to pass, so a refused move resumes at the same
// step. A busy count and a page guard, shared by all jobs, tell the rest of the program that steps
// are moving.
constexpr DWORD kUndoJobFlags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH;
constexpr DWORD kRecordStepType = 49;
// Raised in UndoJob_Create and lowered in UndoJob_Complete, or in UndoJob_Start when submitting
// fails.
std::atomic<LONG> g_undoJobBusy{0};
BOOL g_undoPageRefreshGuard = FALSE;
// Any callback may be null, so each is tested before it is called.
tKVUNDOTRANSPORT g_undoTransport;
KVUNDOERRORREPORT g_undoErrorReport = nullptr;

tKVUNDOFILE* UndoJob_Source(tKVUNDOJOB* job, tKVUNDOJOURNAL* j) {
  return job->command == KVCMD_EDIT_REDO ? &j->redo : &j->undo;
}

void UndoJob_Dirty(tKVPROJECT* p, DWORD bits) { Project_SetDirty(p, bits); }

void UndoJob_UndoRefusals(tKVUNDOJOB* job);

// The GUI side's refresh after the steps moved.
void UndoJob_Complete(tKVUNDOJOB* job, HRESULT result) {
  tKVPROJECT* p = job->project;
  tKVUNDOJOURNAL* j = Project_GetUndoManager(p);
  const DWORD f = job->updates;
  const DWORD low = f & 0xFF;
  if (low & 0x6) Project_RenumberTracks(p);
  // MIDI tracks the step changed hand their data to the engine and tell their plug-ins.
  if (f & 0x200000) MidiUndo_RefreshTracks(p);
  // Media whose content the step changed: their tracks' events are built
  // again by the length update that follows.
  if (f & 0x2000) Project_MarkChangedMediaEvents(p);
  // The first mask includes 0x2000, so media marked just above are always followed by this length
  // update.
  if (f & (0x2002000 | 0x1000000 | 0x20004)) Project_UpdateLength(p, FALSE);
  // Mixer records the steps moved left their changes pending.
  if (f & 0x800350) HostEngine_ApplyPendingConfig(p);
  // Runs for failed and cancelled jobs too, and before the history may be cleared, because the
  // refusal counts sit in the undo or redo file.
  UndoJob_UndoRefusals(job);
  // Cancelling is not treated as an error, so the history stays. For a real failure the report
  // callback decides and its value is kept in the job; without a callback the history is cleared.
  if (FAILED(result) && result != KVERR_CANCELLED && j) {
    if (g_undoErrorReport) {
      job->job.errorContextId = static_cast<DWORD>(g_undoErrorReport(p, result));
    } else {
      Undo_ClearHistory(j);
    }
  }
  if (f & 0x2000) {
    UndoJob_Dirty(p, 0x400);
    UndoJob_Dirty(p, 0x800);
    UndoJob_Dirty(p, 0x20000);
  }
  if (f & 0x2000000) UndoJob_Dirty(p, 0x20000 | 0x20000000);
  // From here UndoJob_IsRunning can already answer FALSE, while the page guard stays up until the
  // last dirty bits are set.
  g_undoJobBusy.fetch_sub(1);
  if (low & 0x4) UndoJob_Dirty(p, 0x2000000 | 0x4000000);
  // The masks overlap on purpose of the tests: update bit 0x4 passes both this one and the one
  // before, while 0x2 passes only this one.
  if (low & 0x6) UndoJob_Dirty(p, 0x400000 | 0x40000 | 0x4000000 | 0x8);
  if (low & 0x1) UndoJob_Dirty(p, 0x80);
  if (low & 0x40) UndoJob_Dirty(p, 0x1000 | 0x100000);
  if (f & 0x800000) UndoJob_Dirty(p, 0x80000);
  if (f & 0x280) UndoJob_Dirty(p, 0x2000);
  if (f & 0x100) UndoJob_Dirty(p, 0x4000);
  if (f & 0xC00) UndoJob_Dirty(p, 0x1000000);
  if (f & 0x8000000) UndoJob_Dirty(p, 0x10000000);
  if (low & 0x20) UndoJob_Dirty(p, 0x400000 | 0x40000);
  if (f & 0x8000) UndoJob_Dirty(p, 0x200000);
  if (f & 0x400000) UndoJob_Dirty(p, 0x100000);
  // The steps have moved: page edits count again.
  g_undoPageRefreshGuard = FALSE;
}

// Steps the engine must not see changing: the GUI thread stops recording
// or previewing, suspends the mixer or keeps the transport positions in
// ticks first, then the job goes on.
HRESULT UndoJob_HandleRefusal(tKVUNDOJOB* job) {
  const tKVUNDOTRANSPORT& t = g_undoTransport;
  tKVUNDOJOURNAL* j = Project_GetUndoManager(job->project);
  tKVUNDOFILE* side = j ? UndoJob_Source(job, j) : nullptr;
  HRESULT hr = KVJOB_S_CONTINUE_ON_GUI;
  if (job->notes & KVUNDONOTE_STOPRECORDING) {
    job->notes &= ~KVUNDONOTE_STOPRECORDING;
    hr = t.stopRecording ? t.stopRecording() : E_FAIL;
    // Counts the successful stops, so that UndoJob_UndoRefusals can call activateDevice once for
    // each.
    if (SUCCEEDED(hr) && side) ++side->refusals;
  }
  if (job->notes & KVUNDONOTE_MIXERBUSY) {
    job->notes &= ~KVUNDONOTE_MIXERBUSY;
    // Stopping a preview does not set the suspended bit. If the mixer is still busy in the next
    // pass the step is refused again, and with the preview over it is then suspended.
    if (t.isPreviewing && t.isPreviewing()) {
      hr = t.stopAll ? t.stopAll() : E_FAIL;
      if (SUCCEEDED(hr) && side) ++side->refusals;
    } else {
      if (t.suspendMixer) t.suspendMixer();
      job->notes |= KVUNDONOTE_MIXERSUSPENDED;
    }
  }
  if (job->notes & KVUNDONOTE_TRANSPORTBUSY) {
    job->notes &= ~KVUNDONOTE_TRANSPORTBUSY;
    if (t.saveTempoPositions) t.saveTempoPositions(job->project);
    job->notes |= KVUNDONOTE_TEMPOSAVED;
  }
  // This bit is left set: it also records that the open page was dealt with, so it causes at most
  // one refusal per job.
  if ((job->notes & KVUNDONOTE_PROPERTIESOPEN) && t.clearPluginPageHost) t.clearPluginPageHost();
  return hr;
}

// What the refusals changed goes back once the steps moved.
void UndoJob_UndoRefusals(tKVUNDOJOB* job) {
  const tKVUNDOTRANSPORT& t = g_undoTransport;
  tKVUNDOJOURNAL* j = Project_GetUndoManager(job->project);
  if (tKVUNDOFILE* side = j ? UndoJob_Source(job, j) : nullptr) {
    // Counts down to zero, so the next job on this side starts without old refusals.
    for (; side->refusals > 0; --side->refusals)
      if (t.activateDevice) t.activateDevice();
  }
  if (job->notes & KVUNDONOTE_MIXERSUSPENDED) {
    if (t.resumeMixer) t.resumeMixer();
    job->notes &= ~KVUNDONOTE_MIXERSUSPENDED;
  }
  if (job->notes & KVUNDONOTE_TEMPOSAVED) {
    // The length is updated first, so the positions are restored against the project as the moved
    // steps left it.
    Project_UpdateLength(job->project, FALSE);
    if (t.restoreTempoPositions) t.restoreTempoPositions(job->project);
    job->notes &= ~KVUNDONOTE_TEMPOSAVED;
  }
}

// The note a step needs before it may move, 0 when none.
DWORD UndoJob_NoteFor(tKVUNDOJOB* job, tKVUNDOJOURNAL* j, tKVUNDOFILE* from) {
  const tKVUNDOTRANSPORT& t = g_undoTransport;
  DWORD flags = 0;
  if (FAILED(UndoJournal_PeekUpdates(j, from, &flags))) return 0;  // the move reports it
  if ((flags & (0x10u | 0x2023D00u)) && !(job->notes & KVUNDONOTE_MIXERSUSPENDED) && t.isMixerBusy && t.isMixerBusy())
    return KVUNDONOTE_MIXERBUSY;
  if ((flags & (0x8000u | 0x10000u)) && !(job->notes & KVUNDONOTE_TEMPOSAVED) && t.isTransportBusy &&
      t.isTransportBusy())
    return KVUNDONOTE_TRANSPORTBUSY;
  // Both bits are needed: 0x202000 asks for this note, 0x200000 alone does not.
  if ((flags & 0x200000u) && (flags & 0x2000u) && !(job->notes & KVUNDONOTE_PROPERTIESOPEN) &&
      t.isTrackPropertiesOpen && t.isTrackPropertiesOpen())
    return KVUNDONOTE_PROPERTIESOPEN;
  return 0;
}

// Returns S_OK also when the side runs out of steps before the count is reached.
HRESULT UndoJob_Move(tKVUNDOJOB* job) {
  tKVPROJECT* p = job->project;
  tKVUNDOJOURNAL* j = Project_GetUndoManager(p);
  if (!j) return E_FAIL;
  // The job thread becomes the owner for this pass only. The loop below leaves by break, not
  // return, so that the former owner is put back on each way out.
  const DWORD gui = Project_SetOwnerThread(p, GetCurrentThreadId());
  const bool recording = g_undoTransport.isRecording && g_undoTransport.isRecording();
  Job_SetProgress(&job->job, 0);
  HRESULT hr = S_OK;
  while (job->done < job->count) {
    job->current = job->done + 1;
    tKVUNDOFILE* from = UndoJob_Source(job, j);
    tKVUNDOFILE* to = from == &j->undo ? &j->redo : &j->undo;
    if (!UndoFile_GetStepCount(from)) break;
    UndoFile_GetStepName(from, 0, job->stepName, KVUNDOJOB_NAMECHARS);
    if (recording && from == &j->undo && UndoStep_Type(from->image) == kRecordStepType) {
      // The refused step has not moved and done has not advanced, so the next pass takes the same
      // step again.
      job->notes |= KVUNDONOTE_STOPRECORDING;
      hr = KVJOB_S_CONTINUE_ON_GUI;
      break;
    }
    if (const DWORD note = UndoJob_NoteFor(job, j, from)) {
      job->notes |= note;
      hr = KVJOB_S_CONTINUE_ON_GUI;
      break;
    }
    DWORD updates = 0;
    hr = UndoJournal_MoveStep(j, from, to, &updates);
    // Merged before the failure check, so UndoJob_Complete also refreshes what a failed move
    // reported.
    job->updates |= updates;
    if (FAILED(hr)) break;
    // Whole percent, rounded down: step 3 of 8 gives 37.
    Job_SetProgress(&job->job, static_cast<LONG>(job->current * 100 / job->count));
    // Looked at after a step has moved, so a cancel takes effect between steps and its updates are
    // already collected.
    if (job->job.flags & KVJOB_CANCELLED) {
      hr = KVERR_CANCELLED;
      break;
    }
    job->done = job->current;
  }
  Project_SetOwnerThread(p, gui);
  return hr;
}

}  // namespace

void UndoCmd_SetErrorReport(KVUNDOERRORREPORT report) { g_undoErrorReport = report; }

// Copies the table, so the caller need not keep it; null removes all callbacks.
void UndoCmd_SetTransport(const tKVUNDOTRANSPORT* transport) {
  g_undoTransport = transport ? *transport : tKVUNDOTRANSPORT{};
}

BOOL UndoJob_IsRunning() { return g_undoJobBusy.load() > 0; }

BOOL& Undo_PageRefreshGuard() { return g_undoPageRefreshGuard; }

// The busy count and the guard go up before the job is submitted. Whoever takes the job must
// therefore submit it or lower the count again.
tKVUNDOJOB* UndoJob_Create(tKVPROJECT* project, DWORD command, DWORD count) {
  // The casts between the two job types rely on the base job being the first member.
  auto* job = reinterpret_cast<tKVUNDOJOB*>(Job_Alloc(sizeof(tKVUNDOJOB)));
  if (!job) return nullptr;
  job->job.run = UndoJob_Run;
  job->job.text = UndoJob_Text;
  job->job.flags = kUndoJobFlags;
  job->project = project;
  job->command = command;
  job->count = count ? count : 1;
  job->tracksAtStart = project->tracks ? project->tracks->count : 0;
  g_undoJobBusy.fetch_add(1);
  // Property pages ignore their controls' edits until the steps have moved.
  g_undoPageRefreshGuard = TRUE;
  return job;
}

HRESULT UndoJob_Start(tKVPROJECT* project, DWORD command, DWORD count) {
  tKVUNDOJOB* job = UndoJob_Create(project, command, count);
  if (!job) return E_OUTOFMEMORY;
  const HRESULT hr = Job_Submit(&job->job);
  if (FAILED(hr)) {
    g_undoJobBusy.fetch_sub(1);
    Job_Free(&job->job);
  }
  return hr;
}

// The job thread calls with completing 0; the completing call goes by the stored result, either to
// serve a refusal or to finish.
HRESULT UndoJob_Run(tKVJOB* base, int completing) {
  auto* job = reinterpret_cast<tKVUNDOJOB*>(base);
  if (!job || !job->project) return E_INVALIDARG;
  if (!completing) return UndoJob_Move(job);
  if (base->result == KVJOB_S_CONTINUE_ON_GUI) return UndoJob_HandleRefusal(job);
  UndoJob_Complete(job, base->result);
  return base->result;
}

int UndoJob_Text(tKVJOB* base, LPWSTR buffer, int length) {
  auto* job = reinterpret_cast<tKVUNDOJOB*>(base);
  if (!buffer || length <= 0) return 0;
  buffer[0] = 0;
  // No step has begun yet, so there is no name to show. Later the text reads like "Undoing Cut (2
  // of 5)".
  if (!job->current) return 0;
  std::u16string text = job->command == KVCMD_EDIT_REDO ? u"Redoing " : u"Undoing ";
  text += job->stepName;
  const std::string numbers = " (" + std::to_string(job->current) + " of " + std::to_string(job->count) + ")";
  text += std::u16string(numbers.begin(), numbers.end());
  lstrcpynW(buffer, text.c_str(), length);
  return lstrlenW(buffer);
}
