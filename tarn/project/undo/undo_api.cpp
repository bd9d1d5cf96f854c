// Beginning and ending steps, and the record calls: each object and kind is
// saved once per step, in the state it had before the edit's first change.
#include <vector>

#include "tracks/track.h"
#include "host/services.h"
#include "project/undo/undo.h"
#include "project/undo/undoapi.h"
#include "project/undo/undofileio.h"
#include "project/undo/undojournal.h"
#include "project/undo/undotypes.h"
#include "tracks/media.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/errorhandler.h"

namespace {

// Opens and closes the steps of the edit history and writes their records to the undo file. Begin
// and End calls nest through a depth counter, and the outermost pair opens and closes the step. In
// between, the record calls choose a four-character code for an object, and most append it only if
// its key is new to the step. A step is kept when something was recorded and Undo_MarkChanged was
// called; otherwise it is discarded, or rolled back on request. The read functions return the
// newest step's items so that runs of small edits can be merged.
constexpr DWORD kUndoErrorOperation = 1;
constexpr UINT kUndoErrorIcon = 48;

}  // namespace

tKVUNDOJOURNAL* UndoApi_Journal(tKVPROJECT* project) { return project ? Project_GetUndoManager(project) : nullptr; }

// Prepares the key sets for the next step: existing lists are emptied and kept, missing ones are
// created. The flags go with them because they serve the same once-per-step bookkeeping.
static void UndoApi_ClearSets(tKVUNDOJOURNAL* j) {
  for (tKVLIST*& set : j->sets) {
    if (set) {
      KvList_DeleteList(set, 0, -1, FALSE);
    } else {
      KvList_CreateExZ(&set, sizeof(UndoKey), 16, 16, KVLIST_INPLACE, 0, 0, 0);
    }
  }
  j->mediaPoolRecorded = j->groovePoolRecorded = j->recorded = 0;
}

static bool UndoApi_AnyRecorded(tKVUNDOJOURNAL* j) {
  for (tKVLIST* set : j->sets)
    if (set && set->count) return true;
  return j->mediaPoolRecorded || j->groovePoolRecorded || j->recorded;
}

// True when the key was new (and is now in the set).
bool UndoApi_AddKey(tKVUNDOJOURNAL* j, KvUndoSet which, DWORD key, DWORD index) {
  tKVLIST* set = j->sets[which];
  // If the set could not be created, each key counts as new: an object may then be saved twice,
  // but its old state is not lost.
  if (!set) return true;
  const auto* items = static_cast<const UndoKey*>(set->items);
  for (LONG i = 0; i < set->count; ++i)
    if (items[i].key == key && items[i].index == index) return false;
  const UndoKey entry{key, index};
  KvList_InsertOne(set, -1, &entry);
  return true;
}

// Writes records to the undo file without looking at keys, so the caller must have checked them. A
// failed write goes through Undo_Fail and costs the whole history.
HRESULT UndoApi_Append(tKVPROJECT* project, tKVUNDORECORD* records, DWORD count) {
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  HRESULT hr = UndoFile_WriteRecords(j, &j->undo, records, count);
  // Records no set keeps (single media, bus records) still make the step.
  if (SUCCEEDED(hr) && count) j->recorded = 1;
  return FAILED(hr) ? Undo_Fail(project, hr) : hr;
}

// Common start of every record call: a step must be open.
tKVUNDOJOURNAL* UndoApi_OpenStep(tKVPROJECT* project, HRESULT* hr) {
  // The journal may be null when hr reports failure, so callers must test hr before using it.
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  *hr = (j && j->undo.open) ? S_OK : E_FAIL;
  return j;
}

// The array reference accepts just four characters and their terminator, which is why shorter
// codes are padded, as in "prm ". In the record calls, sub-kind 0 saves a state, 1 stands for a
// removed object and 2 for an added one.
tKVUNDORECORD UndoApi_Header(const char (&fourcc)[5], DWORD subKind, DWORD objectId) {
  tKVUNDORECORD r{};
  r.fourcc = UndoFourCC(fourcc);
  r.subKind = subKind;
  r.objectId = objectId;
  return r;
}


HRESULT Undo_Fail(tKVPROJECT* project, HRESULT code) {
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  // Clearing comes before the message, so the history is already gone while the box shows. The
  // code is handed back so that callers can return this call's result directly.
  if (j) Undo_ClearHistory(j);
  KvErrorHandler_DetailsInit();
  Host_ErrorBox(nullptr, kUndoErrorIcon, kUndoErrorOperation, code, nullptr, FALSE);
  return code;
}

HRESULT Undo_Begin(tKVPROJECT* project, DWORD type, LPCWSTR name) {
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  if (!j) return E_FAIL;
  // The type and name of an inner step are dropped; the outermost call names the step.
  if (j->depth++ > 0) return S_OK;  // joins the outer step
  // A step still open at depth zero means that an earlier one was not ended, so this begin fails.
  HRESULT hr = j->undo.open ? E_FAIL : S_OK;
  if (SUCCEEDED(hr)) {
    // Forgets the keys of the previous step; otherwise objects saved there would be skipped in
    // this one and their state before the new edit would be missing.
    UndoApi_ClearSets(j);
    j->changed = 0;
    j->stepCounter += 1;
    WCHAR stepName[KVUNDO_NAMECHARS];
    UndoType_ComposeName(type, name, stepName, KVUNDO_NAMECHARS);
    hr = UndoFile_BeginStep(&j->undo, type, static_cast<DWORD>(j->stepCounter), stepName);
  }
  if (FAILED(hr)) {
    // A failed begin takes its depth back: no later End is owed for it.
    j->depth -= 1;
    return Undo_Fail(project, hr);
  }
  return S_OK;
}

HRESULT Undo_End(tKVPROJECT* project, int rollBack) {
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  if (!j) return E_FAIL;
  // An inner End just lowers the depth and its rollBack is ignored; the outermost call decides.
  // The test for a positive depth keeps a surplus End from making it negative, so that call fails
  // below when no step is open.
  if (j->depth > 0 && --j->depth > 0) return S_OK;
  if (!j->undo.open) return Undo_Fail(project, E_FAIL);
  // Has to be read before the sets are cleared, because clearing also resets the flags it looks
  // at.
  const bool recorded = UndoApi_AnyRecorded(j);
  const bool marked = j->changed != 0;
  UndoApi_ClearSets(j);
  HRESULT hr = UndoFile_CloseStep(&j->undo);
  if (SUCCEEDED(hr)) {
    if (marked && recorded && rollBack) {
      // Rolling back writes the saved state into the project, so it needs the write lock.
      ProjectLock projectLock(project, ProjectLock::kWrite);
      hr = UndoFile_RollBackStep(j, &j->undo);
      projectLock.Unlock();
    } else if (marked && recorded) {
      // A new edit makes the redo steps stale, so they are dropped before the step counts as one
      // unsaved change.
      hr = UndoFile_Reset(&j->redo);
      if (SUCCEEDED(hr)) Undo_NoteSaved(project, 1);
    } else {
      // Also reached with rollBack set when nothing was marked or recorded, as there is then
      // nothing to restore.
      hr = UndoFile_DiscardStep(&j->undo);
    }
  }
  return FAILED(hr) ? Undo_Fail(project, hr) : hr;
}

// Recording alone does not keep a step: editing code must also call this before the outermost End,
// or the step is discarded there.
tKVUNDOJOURNAL* Undo_MarkChanged(tKVPROJECT* project) {
  tKVUNDOJOURNAL* j = UndoApi_Journal(project);
  if (j) j->changed = 1;
  return j;
}

HRESULT Undo_RecordTrack(tKVPROJECT* project, tKVTRACK* track, DWORD kind, int force) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr) || !track) return Undo_Fail(project, FAILED(hr) ? hr : E_INVALIDARG);
  const bool midi = track->streamKind == KVSTREAM_MIDI;
  const DWORD index = track->index;
  tKVUNDORECORD r[2]{};
  DWORD count = 1;
  switch (kind) {
    case kUndoKindTrackEvents: r[0] = UndoApi_Header("tkls", 0, index); break;
    // MIDI tracks are saved under their own code, "trkm"; other stream kinds use "trak".
    case kUndoKindTrackAdded: r[0] = midi ? UndoApi_Header("trkm", 2, index) : UndoApi_Header("trak", 2, index); break;
    case kUndoKindTrackRemoved: r[0] = midi ? UndoApi_Header("trkm", 1, index) : UndoApi_Header("trak", 1, index); break;
    case kUndoKindTrack: r[0] = midi ? UndoApi_Header("trkm", 0, index) : UndoApi_Header("trak", 0, index); break;
    case kUndoKindTrackHeader: r[0] = UndoApi_Header("tkhd", 0, index); break;
    case kUndoKindTrackMixer: r[0] = UndoApi_Header("tkau", 0, index); break;
    case kUndoKindTrackLoop: r[0] = UndoApi_Header("tkta", 0, index); break;
    case kUndoKindTrackStretch: r[0] = UndoApi_Header("tksi", 0, index); break;
    case kUndoKindTrackStretchPoints: r[0] = UndoApi_Header("tksm", 0, index); break;
    case kUndoKindTrackStretchMarks: r[0] = UndoApi_Header("tkdb", 0, index); break;
    case kUndoKindTrackEnvelopes: r[0] = UndoApi_Header("tkes", 0, index); break;
    // Writes two records under one key. The key differs from that of the plain mixer or envelope
    // kind, so an earlier record of either does not suppress this one.
    case kUndoKindTrackMixerEnvelopes:
      r[0] = UndoApi_Header("tkau", 0, index);
      r[1] = UndoApi_Header("tkes", 0, index);
      count = 2;
      break;
    case kUndoKindTrackEffects: r[0] = UndoApi_Header("tkfl", 0, index); break;
    case kUndoKindTrackMidiPort: r[0] = UndoApi_Header("tkmi", 0, index); break;
    case kUndoKindTrackMidiPlugins: r[0] = UndoApi_Header("tkmp", 0, index); break;
    case kUndoKindGrooveRegions: r[0] = UndoApi_Header("grls", 0, index); break;
    default: return Undo_Fail(project, E_FAIL);
  }
  // The key holds the kind in the top 8 bits and the track index in the low 24: index 5 with kind
  // 13 gives 0x0D000005. The key is added before force is looked at, so a forced record also
  // blocks later unforced ones. Here force must be exactly 1.
  if (!UndoApi_AddKey(j, kUndoSetTrack, (index & 0xFFFFFF) | kind << 24, 0) && force != 1) return S_OK;
  return UndoApi_Append(project, r, count);
}

HRESULT Undo_RecordTempo(tKVPROJECT* project, DWORD eventIndex, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  tKVUNDORECORD r{};
  switch (kind) {
    case kUndoKindTempoEvents: r = UndoApi_Header("tels", 0, 0); break;
    // The event index is the object id, so the record refers to the event by its position in the
    // list.
    case kUndoKindTempoEvent: r = UndoApi_Header("tevt", 0, eventIndex); break;
    case kUndoKindTempoHeader: r = UndoApi_Header("tmhd", 0, 0); break;
    default: return Undo_Fail(project, E_FAIL);
  }
  // A single event is keyed by its index too, so every event an edit
  // changes is saved.
  if (!UndoApi_AddKey(j, kUndoSetTempo, kind, kind == kUndoKindTempoEvent ? eventIndex : 0)) return S_OK;
  return UndoApi_Append(project, &r, 1);
}

HRESULT Undo_RecordProject(tKVPROJECT* project, DWORD kind, int force) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  tKVUNDORECORD r{};
  switch (kind) {
    case kUndoKindProjectHeader: r = UndoApi_Header("prja", 0, 0); break;
    case kUndoKindProjectSummary: r = UndoApi_Header("prjs", 0, 0); break;
    case kUndoKindAudioConfig: r = UndoApi_Header("prm ", 0, 0); break;
    case kUndoKindAudioConfigShort: r = UndoApi_Header("prml", 0, 0); break;
    default: return Undo_Fail(project, E_FAIL);
  }
  // Any nonzero force writes the record again, unlike the track call, which tests for 1.
  if (!UndoApi_AddKey(j, kUndoSetProject, kind, 0) && !force) return S_OK;
  return UndoApi_Append(project, &r, 1);
}

HRESULT Undo_RecordMedia(tKVPROJECT* project, const tKVMEDIA* media, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  // Without a media the id is 0; the pool kind does not use it.
  const DWORD id = media ? MediaMap_GetId(&project->mediaMap, media) : 0;
  tKVUNDORECORD r{};
  switch (kind) {
    case kUndoKindMedia: r = UndoApi_Header("med ", 0, id); break;
    case kUndoKindMediaPool:
      // The whole pool is saved once per step.
      if (j->mediaPoolRecorded) return S_OK;
      j->mediaPoolRecorded = 1;
      r = UndoApi_Header("medp", 0, 0);
      break;
    case kUndoKindMediaAdded: r = UndoApi_Header("med ", 2, id); break;
    case kUndoKindMediaRemoved: r = UndoApi_Header("med ", 1, id); break;
    default: return Undo_Fail(project, E_FAIL);
  }
  // Records of single media have no key set, so each call writes another one.
  return UndoApi_Append(project, &r, 1);
}

HRESULT Undo_RecordMixer(tKVPROJECT* project, DWORD busType, DWORD busIndex, DWORD kind) {
  HRESULT hr = S_OK;
  tKVUNDOJOURNAL* j = UndoApi_OpenStep(project, &hr);
  if (FAILED(hr)) return Undo_Fail(project, hr);
  tKVUNDORECORD r{};
  switch (kind) {
    case kUndoKindBus: r = UndoApi_Header("mxrb", 0, busIndex); break;
    // These two kinds write the same code but have different keys, so one step can hold both.
    case kUndoKindBusState:
    case kUndoKindBusRouting: r = UndoApi_Header("mxbl", 0, busIndex); break;
    case kUndoKindBusAdded:
    case kUndoKindFxBusAdded: r = UndoApi_Header("mxrb", 2, busIndex); break;
    case kUndoKindBusRemoved:
    case kUndoKindFxBusRemoved: r = UndoApi_Header("mxrb", 1, busIndex); break;
    case kUndoKindBusReroute: r = UndoApi_Header("mxrg", 0, busIndex); break;
    case kUndoKindBusApplied: r = UndoApi_Header("mxbe", 0, busIndex); break;
    case kUndoKindBusGains: r = UndoApi_Header("mxbg", 0, busIndex); break;
    default: return Undo_Fail(project, E_FAIL);
  }
  // Indexes are counted per bus type, so the type goes into the record and into the key.
  // Undo_ReadStepItemPairs hands it back as the second word of an item.
  r.args[0] = busType;
  if (!UndoApi_AddKey(j, kUndoSetMixer, (busIndex & 0xFFFFFF) | kind << 24, busType)) return S_OK;
  return UndoApi_Append(project, &r, 1);
}

namespace {

int UndoApi_Family(DWORD type) {
  if (type >= 282 && type <= 308) return 1;
  if (type >= 449 && type <= 480) return 2;
  if (type >= 481 && type <= 512) return 3;
  if (type >= 675 && type <= 706) return 4;
  // Each of these three types is a family of its own: 872 gives 5, 873 gives 6 and 874 gives 7.
  if (type >= 872 && type <= 874) return static_cast<int>(type - 867);
  return 0;
}

bool UndoApi_FamiliesMatch(DWORD a, DWORD b) {
  const int fa = UndoApi_Family(a), fb = UndoApi_Family(b);
  // Family 0 matches nothing, not even itself, so unlisted types are not merged.
  if (!fa || !fb) return false;
  // Families 1 and 2 count as one: type 300 matches 450, but neither matches 490.
  return fa == fb || (fa <= 2 && fb <= 2);
}

// Walks the newest step in the undo file, from its header through its record headers. On a read
// error the records found so far stay in the vector, and the callers return the error without
// using them.
HRESULT UndoApi_ReadNewest(tKVUNDOJOURNAL* j, std::vector<tKVUNDORECORD>* records) {
  BYTE header[KVUNDO_STEPHEADER];
  KV_RETURN_IF_FAILED(UndoIo_ReadAt(j->undo.file, j->undo.top, header, KVUNDO_STEPHEADER));
  tKVUNDOSTEPINFO info;
  UndoStep_Decode(header, &info);
  ULONGLONG at = j->undo.top + KVUNDO_STEPHEADER;
  // Bounded by the record count and by the step's end offset, whichever is reached first.
  for (DWORD i = 0; i < info.records && at < info.endOffset; ++i) {
    BYTE raw[KVUNDO_RECORDHEADER];
    KV_RETURN_IF_FAILED(UndoIo_ReadAt(j->undo.file, at, raw, KVUNDO_RECORDHEADER));
    tKVUNDORECORD r;
    UndoRecord_Decode(raw, &r);
    records->push_back(r);
    // A record takes 8 bytes plus its size, padded to an even length: size 13 advances by 8 + 13 +
    // 1 = 22. The 64-bit constant keeps the sum from wrapping.
    at += 8ull + r.size + (r.size & 1);
  }
  return S_OK;
}

}  // namespace

HRESULT Undo_ReadStepItems(tKVUNDOJOURNAL* j, DWORD type, DWORD* items, DWORD capacity, DWORD* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  // The type is checked on the image in memory, so the file is read just for a match. A count of 0
  // with S_OK tells the caller there is nothing to merge with.
  if (!j || !j->undo.steps || UndoStep_Type(j->undo.image) != type) return S_OK;
  std::vector<tKVUNDORECORD> records;
  KV_RETURN_IF_FAILED(UndoApi_ReadNewest(j, &records));
  for (const tKVUNDORECORD& r : records) {
    if (*count >= capacity) break;
    // Each item takes two words, so the caller's array must hold 2 * capacity DWORDs. Records
    // beyond the capacity are left out without an error.
    items[2 * *count] = r.objectId;
    items[2 * *count + 1] = 0;
    ++*count;
  }
  return S_OK;
}

HRESULT Undo_ReadStepItemPairs(tKVUNDOJOURNAL* j, DWORD type, DWORD* items, DWORD capacity, DWORD* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  // Matches by family, not by exact type, so a step of a related type also qualifies.
  if (!j || !j->undo.steps || !UndoApi_FamiliesMatch(UndoStep_Type(j->undo.image), type)) return S_OK;
  std::vector<tKVUNDORECORD> records;
  KV_RETURN_IF_FAILED(UndoApi_ReadNewest(j, &records));
  for (const tKVUNDORECORD& r : records) {
    if (*count >= capacity) break;
    // Three words per item here: object id, first argument and 0. The array must hold 3 * capacity
    // DWORDs.
    items[3 * *count] = r.objectId;
    items[3 * *count + 1] = r.args[0];
    items[3 * *count + 2] = 0;
    ++*count;
  }
  return S_OK;
}
