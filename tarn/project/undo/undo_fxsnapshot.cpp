// The effect-chain snapshot: plug-in edits happen inside the plug-in's own
// window and cannot be recorded before they happen, so the chain's state is
// kept beforehand and a step is written when the state differs afterwards.
#include <atomic>
#include <vector>

#include "host/services.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "project/fxsources.h"
#include "tracks/track.h"
#include "project/undo/undo.h"
#include "project/undo/undoapi.h"
#include "project/undo/undotypes.h"

namespace {

// Keeps one serialized effect-chain state in the journal and writes an undo step when the chain
// later serializes differently. Undo_BeginFxSnapshot stores the state with its target,
// Undo_CommitFxSnapshot compares and writes, and Undo_EndFxSnapshot commits with the stored target
// and then drops the snapshot. Beginning has to come first, as a commit without a snapshot returns
// E_POINTER. After a written step the new state becomes the next snapshot, so one open window can
// yield several steps.
constexpr DWORD kTrackFxStep = 877;
std::atomic<BOOL (*)()> g_fxSnapshotWanted{nullptr};
std::atomic<BOOL (*)()> g_fxEditNeedsNoStep{nullptr};

// The layout depends on the target: a track record has the track index as object and the effect in
// args[0], a bus record has the bus index as object, the type in args[0] and the effect in
// args[1]. Begin and commit both build their headers here, so like is compared with like.
tKVUNDORECORD FxSnap_Header(LONG busType, LONG busIndex, DWORD effect, tKVTRACK* track) {
  if (track) {
    tKVUNDORECORD r = UndoApi_Header("tkfx", 0, track->index);
    r.args[0] = effect;
    return r;
  }
  tKVUNDORECORD r = UndoApi_Header("mxf ", 0, static_cast<DWORD>(busIndex));
  r.args[0] = static_cast<DWORD>(busType);
  r.args[1] = effect;
  return r;
}

// Bus steps have one type per index: bus type 4 with index 3 gives 577 + 3 = 580. An unlisted bus
// type gives 366 whatever the index, and a track overrides the bus arguments.
DWORD FxSnap_StepType(LONG busType, LONG busIndex, tKVTRACK* track) {
  if (track) return kTrackFxStep;
  const DWORD n = static_cast<DWORD>(busIndex);
  switch (busType) {
    case 2:
    case 3: return 366 + n;
    case 4: return 577 + n;
    case 5: return 771 + n;
    default: return 366;
  }
}

// The header comes by value because the kind's writer gets a pointer to it and may fill in fields.
// On success the caller owns the stream; on failure out stays null.
HRESULT FxSnap_Write(tKVUNDOJOURNAL* j, tKVUNDORECORD header, IStream** out) {
  *out = nullptr;
  const tKVUNDOKIND* kind = UndoKinds_Find(header.fourcc);
  if (!kind || !kind->write) return E_UNEXPECTED;
  PlatComPtr<IStream> s;
  // TRUE ties the memory block to the stream, so the last release frees it.
  KV_RETURN_IF_FAILED(CreateStreamOnHGlobal(nullptr, TRUE, s.put()));
  const HRESULT hr = kind->write(j, s.get(), &header);
  if (FAILED(hr)) return hr;
  *out = s.Detach();
  return S_OK;
}

HRESULT FxSnap_Bytes(IStream* s, std::vector<BYTE>* out) {
  STATSTG st{};
  KV_RETURN_IF_FAILED(s->Stat(&st, STATFLAG_NONAME));
  out->assign(static_cast<size_t>(st.cbSize.QuadPart), 0);
  LARGE_INTEGER zero{};
  // Writing or an earlier read leaves the position at the end, where a read would return nothing.
  KV_RETURN_IF_FAILED(s->Seek(zero, STREAM_SEEK_SET, nullptr));
  ULONG read = 0;
  if (!out->empty()) KV_RETURN_IF_FAILED(s->Read(out->data(), static_cast<ULONG>(out->size()), &read));
  // A short read is a failure, so a partly filled buffer is not compared as if it were the state.
  return read == out->size() ? S_OK : E_FAIL;
}

void FxSnap_Drop(tKVUNDOJOURNAL* j) {
  PlatComClear(j->fxSnapshot);
  j->fxBusType = -2;
  j->fxBusIndex = 0;
  j->fxEffect = nullptr;
  j->fxTrack = nullptr;
}

}  // namespace

// Either callback may be null; the commit then skips that question.
void Undo_SetFxSnapshotPolicy(BOOL (*wanted)(), BOOL (*editNeedsNoStep)()) {
  g_fxSnapshotWanted = wanted;
  g_fxEditNeedsNoStep = editNeedsNoStep;
}

void Undo_ReleaseFxSnapshot(tKVPROJECT* project) {
  if (tKVUNDOJOURNAL* j = UndoApi_Journal(project)) FxSnap_Drop(j);
}

HRESULT Undo_BeginFxSnapshot(tKVPROJECT* project, LONG busType, LONG busIndex, DWORD effect, tKVTRACK* track) {
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  if (!j) return E_FAIL;
  // The old snapshot goes before the new state is written, so if writing fails none is held and a
  // later commit cannot compare with an outdated one.
  FxSnap_Drop(j);
  IStream* s = nullptr;
  KV_RETURN_IF_FAILED(FxSnap_Write(j, FxSnap_Header(busType, busIndex, effect, track), &s));
  j->fxSnapshot = s;
  j->fxBusType = track ? 0 : busType;
  j->fxBusIndex = busIndex;
  // The effect number travels in a pointer-sized field and is cast back by Undo_EndFxSnapshot; it
  // is not an address.
  j->fxEffect = reinterpret_cast<void*>(static_cast<DWORD_PTR>(effect));
  j->fxTrack = track;
  return S_OK;
}

// Returns 1 when a policy callback declines and S_OK when a step was written or nothing changed.
// In the declined and unchanged cases the old snapshot stays.
HRESULT Undo_CommitFxSnapshot(tKVPROJECT* project, LONG busType, LONG busIndex, DWORD effect, tKVTRACK* track,
                              void (*notify)(void* context), void* context) {
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  if (!j || !j->fxSnapshot) return E_POINTER;
  // Loaded once into a local, so the pointer tested is the one called even if the policy is
  // replaced in between.
  BOOL (*wanted)() = g_fxSnapshotWanted.load();
  if (wanted && !wanted()) return 1;
  BOOL (*noStep)() = g_fxEditNeedsNoStep.load();
  if (noStep && noStep()) return 1;
  const tKVUNDORECORD header = FxSnap_Header(busType, busIndex, effect, track);
  PlatComPtr<IStream> now;
  KV_RETURN_IF_FAILED(FxSnap_Write(j, header, now.put()));
  std::vector<BYTE> before, after;
  HRESULT hr = FxSnap_Bytes(j->fxSnapshot, &before);
  if (SUCCEEDED(hr)) hr = FxSnap_Bytes(now.get(), &after);
  if (FAILED(hr) || before == after) return FAILED(hr) ? hr : S_OK;
  if (notify) notify(context);
  // The step is written directly: its record copies the snapshot (the
  // state before the edit), not the live chain.
  j->snapshotWriting = 1;
  j->stepCounter += 1;
  const DWORD type = FxSnap_StepType(busType, busIndex, track);
  WCHAR name[KVUNDO_NAMECHARS];
  UndoType_ComposeName(type, nullptr, name, KVUNDO_NAMECHARS);
  tKVUNDORECORD record = header;
  hr = UndoFile_BeginStep(&j->undo, type, static_cast<DWORD>(j->stepCounter), name);
  if (SUCCEEDED(hr)) hr = UndoFile_WriteRecords(j, &j->undo, &record, 1);
  if (SUCCEEDED(hr)) hr = UndoFile_CloseStep(&j->undo);
  // Redo is emptied only after the undo step is closed, so a failed write does not cost the redo
  // steps here.
  if (SUCCEEDED(hr)) hr = UndoFile_Reset(&j->redo);
  j->snapshotWriting = 0;
  // Not before this point, since the record above is written from the snapshot.
  FxSnap_Drop(j);
  if (FAILED(hr)) {
    now = nullptr;
    return Undo_Fail(project, hr);
  }
  // Ownership passes to the journal. Going from state A to B to C thus writes two steps, the first
  // holding A and the second B.
  j->fxSnapshot = now.Detach();
  j->fxBusType = track ? 0 : busType;
  j->fxBusIndex = busIndex;
  j->fxEffect = reinterpret_cast<void*>(static_cast<DWORD_PTR>(effect));
  j->fxTrack = track;
  Undo_NoteSaved(project, 1);
  return S_OK;
}

HRESULT Undo_EndFxSnapshot(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  if (!j || !j->fxSnapshot) return S_FALSE;
  // The target is passed by value, so it survives the commit dropping the journal's fields.
  const HRESULT hr =
      Undo_CommitFxSnapshot(project, j->fxBusType, j->fxBusIndex, static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(j->fxEffect)),
                            static_cast<tKVTRACK*>(j->fxTrack), nullptr, nullptr);
  FxSnap_Drop(j);
  return hr;
}

HRESULT Undo_RefreshPluginPage(tKVPROJECT* project, LONG busType, LONG busIndex, DWORD page, tKVTRACK* track) {
  // A stopped transport shows the new state anyway when the page is next drawn.
  if (!project || !Host_IsPlaying()) return S_FALSE;
  return FxChain_RefreshPage(busType, busIndex, page, track);
}
