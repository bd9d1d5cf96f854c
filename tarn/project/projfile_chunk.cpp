// One chunk framed and handed to the payload routine of its identifier.
#include "tracks/midiobject.h"
#include "project/payloads.h"
#include "project/projfile.h"
#include "project/projsave.h"
#include "platform/files/file.h"
#include "tarnk/media/riff64.h"

namespace {

// Frames single chunks and picks the payload routine by the chunk's GUID. Writing opens a frame,
// runs ProjChunk_Write and completes the frame; reading limits the stream to the payload, runs
// ProjChunk_Read, lifts the limits and moves the file past the chunk whatever the routine
// consumed. ProjFile_NextMember and ProjFile_FrameMember walk a list by charging each member
// against the bytes left in its container, and ProjFile_ReadMember or ProjFile_SkipMember then
// finishes the member. The service table and the path modes are kept here as program-wide state.
static_assert(KVPROJFILE_DLSPATHOFFSET + 520 + 8 == KVPROJFILE_DLSREFBYTES, "a DLS reference is 1,080 bytes");

tKVPROJFILESERVICES g_projFileServices{};
std::atomic<BOOL> g_projFileZippedMode{FALSE};
std::atomic<BOOL> g_projFileFullPaths{FALSE};
std::atomic<BOOL> g_projFileCopyMedia{FALSE};

bool ChunkIs(const GUID& id, KvProjFileId which) { return id == ProjFile_Id(which); }

// The identifier alone decides what args.first and args.second are cast to, with no check, so a
// caller must pass exactly the type its branch expects.
HRESULT ProjChunk_Write(HANDLE file, IStream* s, const GUID& id, const tKVCHUNKARGS& a) {
  if (ChunkIs(id, kPfHeader)) return Project_PersistHeader(static_cast<tKVPROJECT*>(a.first), s);
  // Media has no payload routine behind this dispatcher; both directions refuse it with
  // E_UNEXPECTED.
  if (ChunkIs(id, kPfMedia)) return E_UNEXPECTED;
  if (ChunkIs(id, kPfMarker)) return static_cast<_kvtarnmarker*>(a.first)->Persist(s, 0);
  if (ChunkIs(id, kPfSummary)) return static_cast<_summarylisttag*>(a.first)->Persist(s, FALSE);
  if (ChunkIs(id, kPfTrackRecord)) return Track_Persist(static_cast<tKVTRACK*>(a.first), s, FALSE, FALSE);
  if (ChunkIs(id, kPfEffect)) return FxEntry_Persist(static_cast<tKVFXENTRY*>(a.first), s);
  if (ChunkIs(id, kPfTrackMixer))
    return TrackMixer_Persist(static_cast<tKVTRACKMIXER*>(a.first), static_cast<tKVTRACK*>(a.second), s, FALSE);
  if (ChunkIs(id, kPfLoop)) return Loop_Persist(static_cast<tKVLOOP*>(a.first), s, FALSE);
  if (ChunkIs(id, kPfStretch2)) return StretchBlock2_Persist(static_cast<tKVSTRETCHINFO2*>(a.first), s, FALSE);
  if (ChunkIs(id, kPfStretch2Point)) return StretchPoint_Persist(static_cast<tKVSTRETCHMARKER*>(a.first), s);
  if (ChunkIs(id, kPfStretch2Mark)) return StretchMark_Persist(static_cast<tKVTRANSIENT*>(a.first), s);
  if (ChunkIs(id, kPfEnvelope)) return Envelope_Persist(static_cast<tKVENVELOPE*>(a.first), s);
  if (ChunkIs(id, kPfEventRecord)) return Event_Persist(static_cast<tKVEVENT*>(a.first), s, TRUE);
  if (ChunkIs(id, kPfGrooveRegion)) return GrooveRegion_Persist(static_cast<tKVGROOVEREGION*>(a.first), s);
  if (ChunkIs(id, kPfEnvelopeSet)) return EnvelopeSet_Persist(static_cast<tKVENVELOPESET*>(a.first), s, FALSE);
  if (ChunkIs(id, kPfVideo)) return ProjectVideo_Persist(static_cast<tKVPROJECT*>(a.first), s);
  if (ChunkIs(id, kPfTempoMap)) return static_cast<KvTarn_TempoMap*>(a.first)->Persist(s, FALSE);
  if (ChunkIs(id, kPfTempoEvents)) return static_cast<KvTarn_TempoEvent*>(a.first)->Persist(s, FALSE);
  if (ChunkIs(id, kPfMixerProps)) return S_OK;  // the current writer never stores them
  if (ChunkIs(id, kPfTrackNode) || ChunkIs(id, kPfFolderNode))
    return TrackNode_Persist(static_cast<tKVTRACKNODE*>(a.first), s, FALSE);
  if (ChunkIs(id, kPfMidiTrackObject)) return Track_PersistMidiObject(static_cast<tKVTRACK*>(a.first), s, FALSE);
  if (ChunkIs(id, kPfMidiData)) {
    auto* track = static_cast<tKVTRACK*>(a.first);
    return track->midi ? track->midi->SavePlugins(s, a.kind, nullptr) : E_UNEXPECTED;
  }
  (void)file;
  return S_OK;  // any other identifier: an empty chunk
}

// The arguments often differ from those for writing the same identifier: a marker is written from
// the marker itself but read into a list, and a stretch point is read into the block that owns it.
// Change a branch here together with the callers that fill tKVCHUNKARGS.
HRESULT ProjChunk_Read(IStream* s, const GUID& id, const tKVCHUNKARGS& a) {
  if (ChunkIs(id, kPfHeader))
    return Project_CreateHeader(s, FALSE, static_cast<tKVPROJECT*>(a.first), static_cast<DWORD*>(a.second));
  if (ChunkIs(id, kPfMedia)) return E_UNEXPECTED;
  if (ChunkIs(id, kPfMarker)) {
    LONG at = -1;
    return _kvtarnmarker::Create(s, 0, static_cast<tKVLIST*>(a.first), &at);
  }
  if (ChunkIs(id, kPfSummary)) return _summarylisttag::Create(s, FALSE, static_cast<_summarylisttag*>(a.first));
  if (ChunkIs(id, kPfTrackRecord))
    return Track_CreateFromStream(s, FALSE, static_cast<tKVPROJECT*>(a.first), static_cast<tKVTRACK**>(a.second), -1,
                                  FALSE, FALSE);
  if (ChunkIs(id, kPfEffect))
    return FxEntry_CreateFromStream(s, static_cast<tKVFXENTRY*>(a.first), a.name, a.nameChars);
  if (ChunkIs(id, kPfTrackMixer))
    return TrackMixer_Create(s, static_cast<tKVTRACKMIXER*>(a.first), static_cast<tKVTRACK*>(a.second), FALSE);
  if (ChunkIs(id, kPfLoop)) return Loop_CreateFromStream(s, static_cast<tKVLOOP*>(a.first), FALSE);
  // These three identifiers are read only: ProjChunk_Write has no branch for them and would
  // produce an empty chunk.
  if (ChunkIs(id, kPfStretch1)) return StretchBlock1_Create(s, static_cast<tKVSTRETCHINFO*>(a.first), FALSE);
  if (ChunkIs(id, kPfStretch1ItemA)) return StretchBlock1_CreateItemA(s, static_cast<tKVSTRETCHINFO*>(a.first));
  if (ChunkIs(id, kPfStretch1ItemB)) return StretchBlock1_CreateItemB(s, static_cast<tKVSTRETCHINFO*>(a.first));
  if (ChunkIs(id, kPfStretch2)) return StretchBlock2_Create(s, static_cast<tKVSTRETCHINFO2*>(a.first), FALSE);
  if (ChunkIs(id, kPfStretch2Point)) return StretchPoint_Create(s, static_cast<tKVSTRETCHINFO2*>(a.first));
  if (ChunkIs(id, kPfStretch2Mark)) return StretchMark_Create(s, static_cast<tKVSTRETCHINFO2*>(a.first));
  if (ChunkIs(id, kPfEnvelope))
    return Envelope_CreateFromStream(s, static_cast<tKVENVELOPESET*>(a.first), static_cast<tKVTRACK*>(a.second));
  if (ChunkIs(id, kPfEventRecord)) {
    auto* track = static_cast<tKVTRACK*>(a.second);
    return Event_CreateFromStream(s, TRUE, static_cast<tKVPROJECT*>(a.first), track, -1, nullptr);
  }
  if (ChunkIs(id, kPfGrooveRegion))
    return GrooveRegion_CreateFromStream(s, static_cast<tKVPROJECT*>(a.first), static_cast<tKVTRACK*>(a.second), -1,
                                         nullptr);
  if (ChunkIs(id, kPfEnvelopeSet)) return EnvelopeSet_CreateFromStream(s, FALSE, static_cast<tKVTRACK*>(a.first));
  if (ChunkIs(id, kPfVideo)) {
    const HRESULT hr = ProjectVideo_Create(s, static_cast<tKVPROJECT*>(a.first), TRUE);
    // S_FALSE is folded into S_OK, so callers see plain success for it.
    return hr == S_FALSE ? S_OK : hr;
  }
  if (ChunkIs(id, kPfTempoMap))
    return KvTarn_TempoMap::Create(s, FALSE, static_cast<KvTarn_TempoMap*>(a.first));
  if (ChunkIs(id, kPfTempoEvents)) return KvTarn_TempoEvent::Create(s, static_cast<tKVLIST*>(a.first), -1);
  if (ChunkIs(id, kPfMidiTrackObject)) {
    auto* track = static_cast<tKVTRACK*>(a.first);
    return Track_LoadMidiObject(s, FALSE, track, track->media);
  }
  if (ChunkIs(id, kPfMidiData)) {
    auto* track = static_cast<tKVTRACK*>(a.first);
    // The track must have its MIDI object before this chunk is read; without one there is nothing
    // to load into and the read fails.
    return track->midi ? track->midi->LoadPlugins(s, a.kind) : E_UNEXPECTED;
  }
  // Unlike writing, an unknown identifier is an error here. Track nodes, folder nodes and mixer
  // properties also end up here, as they have no branch above.
  return E_UNEXPECTED;
}

}  // namespace

void ProjFile_SetServices(const tKVPROJFILESERVICES* services) {
  // The table is copied, so the caller's need not outlive the call. Null clears all entries, which
  // users of the table must treat as missing services.
  g_projFileServices = services ? *services : tKVPROJFILESERVICES{};
}
// The reference is to the shared table itself, so a later ProjFile_SetServices changes what its
// holder sees.
const tKVPROJFILESERVICES& ProjFile_Services() { return g_projFileServices; }

void ProjFile_SetPathModes(BOOL zippedMode, BOOL copyMedia) {
  g_projFileZippedMode = zippedMode;
  g_projFileCopyMedia = copyMedia;
}

void ProjFile_SetFullPaths(BOOL on) { g_projFileFullPaths = on; }

// Full paths override everything else: with them on, even a zipped project answers FALSE.
// Otherwise either program-wide mode or the project's own zipped flag is enough, and a null
// project leaves the decision to the modes.
BOOL Project_UsesBareNames(const tKVPROJECT* project) {
  if (g_projFileFullPaths.load()) return FALSE;
  return g_projFileZippedMode.load() || g_projFileCopyMedia.load() || (project && project->zipped);
}

// `at` carries the chunk's place from prepare to complete. A failing payload returns before
// completion, so the frame stays unfinished and the caller must not carry on as if the chunk were
// written.
HRESULT ProjFile_WriteChunk(HANDLE file, CKvChunkStream* stream, const GUID& id, const tKVCHUNKARGS& args) {
  ULONGLONG at = 0;
  KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, id, &at));
  KV_RETURN_IF_FAILED(ProjChunk_Write(file, stream, id, args));
  return riff64_CompleteChunk(file, at);
}

// Expects the file at the payload, with *length holding the payload size. On return *length holds
// the result of riff64_SkipChunk instead, also when the payload routine failed.
HRESULT ProjFile_ReadChunk(HANDLE file, CKvChunkStream* stream, ULONGLONG* length, const GUID& id,
                           const tKVCHUNKARGS& args) {
  ULONGLONG start = 0;
  KV_RETURN_IF_FAILED(riff64_SaveLocation(file, &start));
  // Limits left from an earlier chunk are dropped before the new ones are set.
  ChunkStream_SetBounds(stream, 0, 0, 0, 0);
  KV_RETURN_IF_FAILED(ChunkStream_SetBounds(stream, 1, 1, start, *length));
  const HRESULT hr = ProjChunk_Read(stream, id, args);
  ChunkStream_SetBounds(stream, 0, 0, 0, 0);
  // Going back to the payload start makes the skip independent of how far the payload routine
  // read.
  riff64_RestoreLocation(file, start);
  *length = riff64_SkipChunk(file, *length);
  return hr;
}

HRESULT ProjFile_FrameMember(const GUID& id, ULONGLONG body, ULONGLONG start, ULONGLONG* left, tKVPFMEMBER* m) {
  m->id = id;
  m->body = body;
  // A member never reaches past its container; only the last one may lack
  // its padding.
  if (m->body > *left) return E_FAIL;
  // Payloads are padded to 8 bytes: a body of 13 takes 16. With just 14 bytes left in the
  // container, the next line cuts that to 14 and *left ends at 0.
  m->padded = (m->body + 7) & ~7ull;
  if (m->padded > *left) m->padded = *left;
  *left -= m->padded;
  m->start = start;
  m->isList = m->id == KVGUID_RIFF64_LIST;
  m->listType = GUID{};
  // A list's payload begins with its 16-byte type, so a shorter one cannot be a list.
  if (m->isList && m->body < 16) return KVPROJFILE_NOTPROJECT;
  return S_OK;
}

HRESULT ProjFile_NextMember(HANDLE file, ULONGLONG* left, tKVPFMEMBER* m) {
  // A header takes 24 bytes, a 16-byte GUID and an 8-byte size. Zero bytes left is an error too,
  // so a caller has to stop its loop at the end of the list itself.
  if (*left < 24) return KVPROJFILE_NOTPROJECT;
  GUID id;
  ULONGLONG body = 0, start = 0;
  KV_RETURN_IF_FAILED(riff64_ReadChunkHeader(file, &id, &body));
  *left -= 24;
  KV_RETURN_IF_FAILED(riff64_SaveLocation(file, &start));
  KV_RETURN_IF_FAILED(ProjFile_FrameMember(id, body, start, left, m));
  // For a list the file ends up behind the type, while body still counts those 16 bytes: a body of
  // 64 leaves 48 for the members. For a plain chunk the file stays at the payload.
  if (m->isList) {
    DWORD got = 0;
    if (!ReadFile(file, &m->listType, 16, &got, nullptr) || got != 16) return KVPROJFILE_NOTPROJECT;
  }
  return S_OK;
}

// Works from any file position, since the target comes from the member alone: start 1000 with
// padded 16 leads to 1016.
HRESULT ProjFile_SkipMember(HANDLE file, const tKVPFMEMBER& m) { return riff64_RestoreLocation(file, m.start + m.padded); }

HRESULT ProjFile_ReadMember(HANDLE file, CKvChunkStream* stream, const tKVPFMEMBER& m, const tKVCHUNKARGS& args) {
  ChunkStream_SetBounds(stream, 0, 0, 0, 0);
  // The limit is the unpadded body, so the payload routine does not see padding as data.
  HRESULT hr = ChunkStream_SetBounds(stream, 1, 1, m.start, m.body);
  if (SUCCEEDED(hr)) hr = ProjChunk_Read(stream, m.id, args);
  ChunkStream_SetBounds(stream, 0, 0, 0, 0);
  // The skip also runs after a failed read, leaving the file at the next member; the read's error
  // then takes precedence over the skip's.
  const HRESULT skipped = ProjFile_SkipMember(file, m);
  return FAILED(hr) ? hr : skipped;
}
