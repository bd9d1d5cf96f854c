// Tracks and the track tree in the project file, in both directions.
#include <memory>
#include <new>

#include "platform/files/file.h"
#include "project/payloads.h"
#include "project/projfile.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/media/riff64.h"

namespace {

// Writes and reads tracks with their effects, events, envelopes, markers and stretch data, and the
// tree of folders and track rows. A track is one list: its record comes first, then one nested
// list for each kind of data, and the reader finds the record before it applies any other list.
// Tree nodes are chunks instead, and a folder's chunk holds its record followed by a list of its
// children, so reading and writing the tree both recurse. Each list that is opened must be
// completed after its contents, innermost first. Envelopes are matched to effects last, because
// effects whose plug-in is missing are dropped while loading.
const WCHAR kTracksFxMissingText[] = u"The FX plug-in \"%s\" on track #$d was not found or did not load properly.";
const WCHAR kTracksPresetText[] =
    u"The user preset for FX plug-in '%s' on track #$d could not be loaded. The default settings have been restored.";

tKVCHUNKARGS Args(void* first, void* second = nullptr) { return tKVCHUNKARGS{first, second, 0, nullptr, 0}; }

// Opens a list and hands back its place in `at`; the same value must go to riff64_CompleteChunk
// once the members are written.
HRESULT Tracks_List(HANDLE file, KvProjFileId type, ULONGLONG* at) {
  return riff64_PrepareList(file, ProjFile_Id(type), at);
}

// A list holding chunks of one identifier for every item.
HRESULT Tracks_WriteItems(HANDLE file, CKvChunkStream* s, KvProjFileId listType, KvProjFileId chunk, tKVLIST* items,
                          bool pointers) {
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(Tracks_List(file, listType, &list));
  // A null list of items still writes the list, with no members. Callers that want no empty list
  // test the count first.
  for (LONG i = 0; items && i < items->count; ++i) {
    // The item is either a pointer held in the list or a record stored in place. In the second
    // case item 3 of 24-byte records lies 72 bytes in; both ways the chunk writer gets a pointer
    // to the item.
    void* item = pointers ? static_cast<void**>(items->items)[i]
                          : static_cast<void*>(static_cast<BYTE*>(items->items) + static_cast<size_t>(i) * items->itemSize);
    KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(chunk), Args(item)));
  }
  return riff64_CompleteChunk(file, list);
}

HRESULT Tracks_WriteAudio(HANDLE file, CKvChunkStream* s, tKVTRACK* t) {
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(Tracks_List(file, kPfTrackMixerList, &list));
  // The mixer goes with its track as second argument, the same pair that ProjFile_ReadTrackLists
  // passes when reading it.
  KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfTrackMixer), Args(&t->mixer, t)));
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, list));
  if (Track_HasFx(t)) {
    KV_RETURN_IF_FAILED(Tracks_List(file, kPfEffectList, &list));
    // An effect that cannot be written ends this loop but not the function: the list is still
    // completed, so the loop data after it lands outside the effect list.
    for (LONG i = 0; i < Track_GetFxCount(t); ++i)
      if (FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfEffect), Args(Track_GetFxEntry(t, i))))) break;
    KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, list));
  }
  KV_RETURN_IF_FAILED(Tracks_List(file, kPfLoop, &list));
  KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfLoop), Args(&t->loop)));
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, list));
  // Stretch data is written for loop tracks only; any other audio track is done here.
  if (t->type != KVTRACKTYPE_LOOP) return S_OK;
  KV_RETURN_IF_FAILED(Tracks_List(file, kPfStretch2, &list));
  KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfStretch2), Args(&t->loop.stretch2)));
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, list));
  // The points are stored in place, hence false in the call below, and an empty list is left out
  // of the file.
  tKVLIST* points = t->loop.stretch2.markers;
  if (points && points->count)
    KV_RETURN_IF_FAILED(
        Tracks_WriteItems(file, s, kPfStretch2Points, kPfStretch2Point, points, false));
  tKVLIST* marks = t->loop.stretch2.transients;
  if (marks && marks->count)
    KV_RETURN_IF_FAILED(Tracks_WriteItems(file, s, kPfStretch2Marks, kPfStretch2Mark, marks, false));
  return S_OK;
}

}  // namespace

// The order of the nested lists is free for the reader, except that the envelope set is written
// ahead of the envelopes in its list.
HRESULT ProjFile_WriteTrack(HANDLE file, CKvChunkStream* s, tKVTRACK* t) {
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(Tracks_List(file, kPfTrack, &list));
  KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfTrackRecord), Args(t)));
  // A failure in the kind's own part does not stop the track.
  if (t->streamKind == KVSTREAM_AUDIO) {
    Tracks_WriteAudio(file, s, t);
  } else if (t->streamKind == KVSTREAM_MIDI) {
    // A track without a MIDI object (no MIDI engine) has nothing of its own to write.
    if (t->midi && SUCCEEDED(ProjFile_WriteMidiDataList(file, s, t))) ProjFile_WriteMidiKindLists(file, s, t);
  }
  // Each event gets a list of its own around its record, inside the event list. The reader expects
  // both levels and ignores a record placed straight in the outer list.
  if (t->events->count) {
    ULONGLONG events = 0;
    KV_RETURN_IF_FAILED(Tracks_List(file, kPfEventList, &events));
    for (LONG i = 0; i < t->events->count; ++i) {
      ULONGLONG one = 0;
      KV_RETURN_IF_FAILED(Tracks_List(file, kPfEvent, &one));
      KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfEventRecord),
                                              Args(static_cast<tKVEVENT**>(t->events->items)[i])));
      KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, one));
    }
    KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, events));
  }
  if (t->envelopes.envelopes) {
    ULONGLONG envs = 0;
    KV_RETURN_IF_FAILED(Tracks_List(file, kPfEnvelopeList, &envs));
    // The set holds the data common to the track's envelopes and is read back into the track
    // itself, while each envelope is read into the set.
    KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfEnvelopeSet), Args(&t->envelopes)));
    for (LONG i = 0; i < t->envelopes.envelopes->count; ++i)
      KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, s, ProjFile_Id(kPfEnvelope),
                                              Args(static_cast<tKVENVELOPE**>(t->envelopes.envelopes->items)[i])));
    KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, envs));
  }
  if (t->markers->count)
    KV_RETURN_IF_FAILED(Tracks_WriteItems(file, s, kPfTrackMarkers, kPfMarker, t->markers, true));
  if (t->grooveRegions->count)
    KV_RETURN_IF_FAILED(Tracks_WriteItems(file, s, kPfGrooveRegions, kPfGrooveRegion, t->grooveRegions, true));
  return riff64_CompleteChunk(file, list);
}

// Writes one row of the tree. The identifier is the only thing that tells a folder from a track
// when the file is read.
HRESULT ProjFile_WriteTrackNode(HANDLE file, CKvChunkStream* s, const tKVTRACKNODE* node) {
  const GUID& id = ProjFile_Id(TrackNode_IsFolder(node) ? kPfFolderNode : kPfTrackNode);
  ULONGLONG at = 0;
  KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, id, &at));
  // The record goes straight into the open chunk with no length of its own. The reader learns
  // where it ends from how far the stream has moved.
  KV_RETURN_IF_FAILED(TrackNode_Persist(node, s, FALSE));
  // The children go in before the chunk is completed, so its size covers them. This call and
  // ProjFile_WriteTrackTree recurse into each other, one turn for each folder level.
  if (TrackNode_IsFolder(node)) KV_RETURN_IF_FAILED(ProjFile_WriteTrackTree(file, s, node));
  return riff64_CompleteChunk(file, at);
}

namespace {

// Reading ------------------------------------------------------------------

// Lists larger than this are read member by member.
constexpr ULONGLONG kTracksListInMemory = 1u << 20;

// A stretch point or mark list, read in one transfer and taken apart in
// memory: a loop's list holds hundreds of small members, each of which
// cost five calls of the file layer read from the file. S_FALSE, the file
// where it was, when the list is not all there to read (a short file is
// then met member by member, as before); else the walk's outcome, the file
// after the members walked.
HRESULT Tracks_ReadRecordList(HANDLE file, ULONGLONG left, KvProjFileId chunk, tKVSTRETCHINFO2* block) {
  // S_FALSE sends the caller to the slow walk. A list too short for one header ends there at once
  // with S_OK; the upper limit of 1,048,576 bytes also keeps the cast to DWORD below from losing
  // bits.
  if (left < 24 || left > kTracksListInMemory) return S_FALSE;
  ULONGLONG at = 0;
  KV_RETURN_IF_FAILED(riff64_SaveLocation(file, &at));
  std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[left]);
  DWORD got = 0;
  // No memory, a failed read and a short read are treated alike: the file goes back to the list's
  // start, so the slow walk sees every member from the first.
  if (!bytes || !ReadFile(file, bytes.get(), static_cast<DWORD>(left), &got, nullptr) || got != left) {
    riff64_RestoreLocation(file, at);
    return S_FALSE;
  }
  const GUID wanted = ProjFile_Id(chunk);
  const ULONGLONG whole = left;
  while (left >= 24) {
    // The offset of the next member is what has been used up so far. It is recomputed from `left`
    // each time, so `left` is the only cursor of the walk.
    const BYTE* header = bytes.get() + (whole - left);
    GUID id;
    ULONGLONG body = 0;
    KV_RETURN_IF_FAILED(riff64_ParseChunkHeader(header, &id, &body));
    left -= 24;
    tKVPFMEMBER m{};
    // With the header already taken off, this file position is that of the payload: for a list at
    // 1,000 with 120 bytes, the first header leaves 96 and the payload starts at 1,024.
    KV_RETURN_IF_FAILED(ProjFile_FrameMember(id, body, at + (whole - left), &left, &m));
    // Moving on without a skip is right here, because FrameMember has already taken the body off
    // `left`.
    if (m.isList || m.id != wanted) continue;
    const BYTE* payload = header + 24;
    // Only two identifiers get this far, so whatever is not a point is taken as a mark. A third
    // kind would need its own branch here and in Tracks_ReadMembers.
    KV_RETURN_IF_FAILED(chunk == kPfStretch2Point ? StretchPoint_FromBytes(payload, m.body, block)
                                                  : StretchMark_FromBytes(payload, m.body, block));
  }
  // The bulk read left the file at the list's end; this puts it after the last member walked, as
  // the slow walk would.
  return riff64_RestoreLocation(file, at + (whole - left));
}

HRESULT Tracks_ReadMembers(HANDLE file, CKvChunkStream* s, ULONGLONG left, KvProjFileId chunk,
                           const tKVCHUNKARGS& args) {
  if (chunk == kPfStretch2Point || chunk == kPfStretch2Mark) {
    // For these two chunks args.first must be the stretch block, since the cast cannot check it.
    // Any result but S_FALSE is final, errors included.
    const HRESULT hr = Tracks_ReadRecordList(file, left, chunk, static_cast<tKVSTRETCHINFO2*>(args.first));
    if (hr != S_FALSE) return hr;
  }
  while (left >= 24) {
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    // No skip follows ProjFile_ReadMember, so it has to leave the file at the member's end by
    // itself.
    if (!m.isList && m.id == ProjFile_Id(chunk)) KV_RETURN_IF_FAILED(ProjFile_ReadMember(file, s, m, args));
    else KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return S_OK;
}

LONG Tracks_Position(tKVPROJECT* p, tKVTRACK* t) {
  // The index counts from 0, while the messages count tracks from 1: index 4 is shown as track 5.
  const LONG at = KvList_FindSpecificItemRange(p->tracks, 0, -1, t);
  return at + 1;
}

}  // namespace

HRESULT ProjFile_ReadEffects(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, tKVTRACK* t, ULONGLONG left) {
  while (left >= 24) {
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    if (!m.isList && m.id == ProjFile_Id(kPfEffect)) {
      // The list must exist before its count is read on the next line; a track may arrive here
      // without one.
      KV_RETURN_IF_FAILED(FxOwner_EnsureFxList(t));
      // A file with more effects than a track can hold is refused as a whole, not cut to the
      // limit.
      if (t->mixer.effects->count >= KVTRACK_MAXEFFECTS) return KVPROJFILE_NOTPROJECT;
      // The entry belongs to this function until Track_AppendLoadedFx succeeds; every other way
      // out has to free it.
      tKVFXENTRY* entry = FxEntry_New();
      if (!entry) return E_OUTOFMEMORY;
      WCHAR name[260] = {};
      ULONGLONG length = m.body;
      // The name buffer goes along so that the plug-in's name is at hand for the messages below,
      // even when the plug-in itself could not be made.
      const HRESULT hr = ProjFile_ReadChunk(file, s, &length, m.id, tKVCHUNKARGS{entry, nullptr, 0, name, 260});
      // A missing plug-in is noted and dropped, and the load goes on. The effects after it move
      // down one place, which ProjFile_FixEnvelopeEffects makes up for later.
      if (hr == KVERR_PLUGINSNOTINSTALLED) {
        FxEntry_Free(entry);
        KvErrorHandler_DetailsAddString(hr, kTracksFxMissingText, name, Tracks_Position(p, t));
      } else if (FAILED(hr)) {
        FxEntry_Free(entry);
        return hr;
      } else {
        // Lost presets are a success code: the entry stays and is added with its default settings,
        // and only a message is left.
        if (hr == KVS_PRESETSNOTLOADED)
          KvErrorHandler_DetailsAddString(hr, kTracksPresetText, name, Tracks_Position(p, t));
        const HRESULT added = Track_AppendLoadedFx(t, entry);
        if (FAILED(added)) {
          FxEntry_Free(entry);
          return added;
        }
      }
    }
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return S_OK;
}

namespace {

// Picks the reader for one list of a track by its type. A type that is unknown, or that does not
// suit the track's stream kind, returns S_OK and is skipped by the caller.
HRESULT ProjFile_ReadTrackLists(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, tKVTRACK* t, const tKVPFMEMBER& m) {
  const ULONGLONG left = m.body - 16;
  const GUID& type = m.listType;
  auto is = [&](KvProjFileId id) { return type == ProjFile_Id(id); };
  if (is(kPfEventList)) {
    ULONGLONG events = left;
    while (events >= 24) {
      tKVPFMEMBER e{};
      KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &events, &e));
      // e.body counts the 16-byte list type, as m.body does, so it comes off again at this level.
      if (e.isList && e.listType == ProjFile_Id(kPfEvent))
        KV_RETURN_IF_FAILED(Tracks_ReadMembers(file, s, e.body - 16, kPfEventRecord, Args(p, t)));
      KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, e));
    }
    return S_OK;
  }
  if (is(kPfGrooveRegions)) return Tracks_ReadMembers(file, s, left, kPfGrooveRegion, Args(p, t));
  if (is(kPfEnvelopeList)) {
    ULONGLONG envs = left;
    while (envs >= 24) {
      tKVPFMEMBER e{};
      KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &envs, &e));
      // Each chunk gets a fresh length, because ProjFile_ReadChunk takes it by address and the
      // skip below works from the member instead.
      ULONGLONG length = e.body;
      if (!e.isList && e.id == ProjFile_Id(kPfEnvelopeSet))
        KV_RETURN_IF_FAILED(ProjFile_ReadChunk(file, s, &length, e.id, Args(t)));
      else if (!e.isList && e.id == ProjFile_Id(kPfEnvelope))
        KV_RETURN_IF_FAILED(ProjFile_ReadChunk(file, s, &length, e.id, Args(&t->envelopes, t)));
      KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, e));
    }
    return S_OK;
  }
  if (is(kPfTrackMarkers)) return Tracks_ReadMembers(file, s, left, kPfMarker, Args(t->markers));
  // These lists fill the mixer and loop parts, so they are read for audio tracks only. On other
  // tracks the same types fall through to the end.
  if (t->streamKind == KVSTREAM_AUDIO) {
    if (is(kPfTrackMixerList)) return Tracks_ReadMembers(file, s, left, kPfTrackMixer, Args(&t->mixer, t));
    if (is(kPfLoop)) return Tracks_ReadMembers(file, s, left, kPfLoop, Args(&t->loop));
    // The three kPfStretch1 lists are only read; Tracks_WriteAudio writes the stretch2 block
    // alone.
    if (is(kPfStretch1)) return Tracks_ReadMembers(file, s, left, kPfStretch1, Args(&t->loop.stretch));
    if (is(kPfStretch1ListA)) return Tracks_ReadMembers(file, s, left, kPfStretch1ItemA, Args(&t->loop.stretch));
    if (is(kPfStretch1ListB)) return Tracks_ReadMembers(file, s, left, kPfStretch1ItemB, Args(&t->loop.stretch));
    if (is(kPfStretch2)) return Tracks_ReadMembers(file, s, left, kPfStretch2, Args(&t->loop.stretch2));
    if (is(kPfStretch2Points)) return Tracks_ReadMembers(file, s, left, kPfStretch2Point, Args(&t->loop.stretch2));
    if (is(kPfStretch2Marks)) return Tracks_ReadMembers(file, s, left, kPfStretch2Mark, Args(&t->loop.stretch2));
    if (is(kPfEffectList)) return ProjFile_ReadEffects(file, s, p, t, left);
  }
  // This test stands before the stream kind test, so the old list is passed over on any track.
  // Even so it is walked member by member, and a damaged one still fails the load.
  if (is(kPfMidiListOld)) return ProjFile_SkipList(file, left);
  if (t->streamKind != KVSTREAM_MIDI) return S_OK;
  if (is(kPfMidiTrackList)) {
    const HRESULT hr = ProjFile_ReadMidiDataList(p, file, s, t, left);
    // A track whose MIDI plug-ins are not installed still loads; any other failure is passed on.
    return hr == KVERR_PLUGINSNOTINSTALLED ? S_OK : hr;
  }
  DWORD kind = 0;
  if (ProjFile_IsMidiKindList(type, &kind)) {
    // Data the MIDI object could not use is no error for the load.
    const HRESULT hr = ProjFile_ReadMidiKindList(file, s, t, left, kind);
    return hr == KVERR_PLUGINSNOTINSTALLED ? S_OK : hr;
  }
  return S_OK;
}

}  // namespace

// Reads a track in two passes over the same list. The first looks only for the record that creates
// the track; the second applies the nested lists to it.
HRESULT ProjFile_ReadTrack(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, const tKVPFMEMBER& list) {
  const ULONGLONG body = list.body - 16;
  ULONGLONG listStart = 0;
  riff64_SaveLocation(file, &listStart);
  // The track record first, wherever it lies in the list.
  tKVTRACK* t = nullptr;
  ULONGLONG left = body;
  bool found = false;
  while (left >= 24 && !found) {
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    if (!m.isList && m.id == ProjFile_Id(kPfTrackRecord)) {
      ULONGLONG length = m.body;
      // The record's reader gets the project and the address of `t`, and hands the new track back
      // through it.
      KV_RETURN_IF_FAILED(ProjFile_ReadChunk(file, s, &length, m.id, Args(p, &t)));
      found = true;
    }
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  // Without a track there is nothing the nested lists could be read into, so the file is refused.
  if (!found || !t) return KVPROJFILE_NOTPROJECT;
  riff64_RestoreLocation(file, listStart);
  left = body;
  while (left >= 24) {
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    // Plain chunks are skipped in this pass, so the record already read does not create a second
    // track.
    if (m.isList) KV_RETURN_IF_FAILED(ProjFile_ReadTrackLists(file, s, p, t, m));
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  // The plug-ins of the kind lists come after the MIDI object's record.
  KV_RETURN_IF_FAILED(Track_ApplyMidiLists(t));
  // This has to wait for the whole list: the effects and the envelopes are separate lists, and
  // matching needs both complete.
  ProjFile_FixEnvelopeEffects(t);
  return S_OK;
}

// Reads one row and, for a folder, everything below it. The new node is tied to its parent only at
// the very end, so a failure on the way destroys it without the parent having seen it.
HRESULT ProjFile_ReadTrackNode(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, tKVTRACKNODE* parent,
                               const tKVPFMEMBER& m, int depth) {
  const bool folder = m.id == ProjFile_Id(kPfFolderNode);
  if (!folder && m.id != ProjFile_Id(kPfTrackNode)) return S_OK;
  ChunkStream_SetBounds(s, 0, 0, 0, 0);
  KV_RETURN_IF_FAILED(ChunkStream_SetBounds(s, 1, 1, m.start, m.body));
  tKVTRACKNODE* node = nullptr;
  HRESULT hr = TrackNode_CreateFromStream(s, p, nullptr, &node);
  ULONGLONG used = 0;
  // The position must be taken while the bounds still hold, because it is used below as an offset
  // from the start of the payload.
  Stream_GetPosition(s, &used);
  ChunkStream_SetBounds(s, 0, 0, 0, 0);
  if (FAILED(hr)) {
    TrackNode_Destroy(node);
    return hr;
  }
  // A success without a node means there is no row to add; the caller skips the chunk, children
  // included.
  if (!node) return S_OK;
  if (folder && m.body > used) {
    // The children's list is looked for behind the record. With a payload of 900 bytes at 5,000
    // and 300 used, the search starts at 5,300 and covers 600 bytes.
    riff64_RestoreLocation(file, m.start + used);
    LONGLONG remaining = static_cast<LONGLONG>(m.body - used);
    ULONGLONG inner = 0;
    // A folder with no child list is simply empty, since ProjFile_WriteTrackTree writes none for
    // it; a failed search is therefore no error.
    if (SUCCEEDED(riff64_FindListChunk(file, ProjFile_Id(kPfTreeChildren), &inner, &remaining))) {
      ULONGLONG innerStart = 0;
      riff64_SaveLocation(file, &innerStart);
      // The inner list must end within the folder's chunk. If the chunk ends at 5,900 and the list
      // starts at 5,340, up to 560 bytes pass and 561 are refused.
      if (innerStart + inner > m.start + m.body) hr = KVPROJFILE_NOTPROJECT;
      if (SUCCEEDED(hr)) hr = ProjFile_ReadTrackTree(file, s, p, node, inner, depth + 1);
    }
  }
  if (FAILED(hr)) {
    TrackNode_Destroy(node);
    return hr;
  }
  return TrackNode_SetParent(node, parent, -1, TRUE);
}

HRESULT ProjFile_WriteTracks(HANDLE file, CKvChunkStream* s, tKVPROJECT* p) {
  // No list is written for a project without tracks, and the reader needs none.
  if (!p->tracks->count) return S_OK;
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(Tracks_List(file, kPfTrackList, &list));
  for (LONG i = 0; i < p->tracks->count; ++i)
    KV_RETURN_IF_FAILED(ProjFile_WriteTrack(file, s, static_cast<tKVTRACK**>(p->tracks->items)[i]));
  return riff64_CompleteChunk(file, list);
}

// Writes the children of a node but not the node itself, so a call with the root leaves the root
// out of the file. Nothing is written when there are no children.
HRESULT ProjFile_WriteTrackTree(HANDLE file, CKvChunkStream* s, const tKVTRACKNODE* node) {
  if (!node || !node->children || !node->children->count) return S_OK;
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(Tracks_List(file, kPfTreeChildren, &list));
  for (LONG i = 0; i < node->children->count; ++i)
    KV_RETURN_IF_FAILED(ProjFile_WriteTrackNode(file, s, static_cast<tKVTRACKNODE**>(node->children->items)[i]));
  return riff64_CompleteChunk(file, list);
}

HRESULT ProjFile_ReadTracks(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, tKVPROJFILEJOB*, ULONGLONG length) {
  ULONGLONG left = length;
  while (left >= 24) {
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    // Only lists of the track type are read; anything else in the track list is skipped without an
    // error.
    if (m.isList && m.listType == ProjFile_Id(kPfTrack)) KV_RETURN_IF_FAILED(ProjFile_ReadTrack(file, s, p, m));
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return S_OK;
}

// Reads the rows below one parent in file order. ReadList starts at depth 0 and
// ProjFile_ReadTrackNode calls back with one more for each folder, so the depth limit bounds the
// recursion.
HRESULT ProjFile_ReadTrackTree(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, tKVTRACKNODE* parent, ULONGLONG length,
                               int depth) {
  // Folders nest only so deep; a deeper file is damaged, not recursed into.
  if (depth > KVPROJFILE_MAXFOLDERDEPTH) return KVPROJFILE_NOTPROJECT;
  ULONGLONG left = length;
  while (left >= 24) {
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    // Rows are chunks, folders too, so a list at this level is passed over.
    if (!m.isList) KV_RETURN_IF_FAILED(ProjFile_ReadTrackNode(file, s, p, parent, m, depth));
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return S_OK;
}

// Points each envelope at the place its effect has now. If effects A, B and C were stored and A
// was dropped, B and C sit at 0 and 1. An envelope for B with index 1 finds C there and is moved
// to 0; one for C with index 2 finds nothing there and is moved to 1.
void ProjFile_FixEnvelopeEffects(tKVTRACK* t) {
  tKVLIST* list = t->envelopes.envelopes;
  if (!list) return;
  const LONG count = Track_GetFxCount(t) < 0 ? 0 : Track_GetFxCount(t);
  LONG cursor = 0;
  // The index is not raised in the loop header, because removing an envelope brings the next one
  // to the same place.
  for (LONG i = 0; i < list->count;) {
    tKVENVELOPE* e = static_cast<tKVENVELOPE**>(list->items)[i];
    // An index of -1 ties the envelope to no effect, so there is nothing to match and it stays.
    if (e->fxIndex == -1) {
      ++i;
      continue;
    }
    const tKVFXENTRY* at = Track_GetFxEntry(t, e->fxIndex);
    // The index alone is not enough: after a dropped effect it may point at a different plug-in,
    // so the class must agree too.
    if (at && at->clsid == e->fxClsid) {
      ++i;
      continue;
    }
    // Search on from the last match, so two instances of one effect keep their order.
    LONG found = -1;
    for (LONG j = cursor; j < count && found < 0; ++j)
      if (Track_GetFxEntry(t, j)->clsid == e->fxClsid) found = j;
    if (found >= 0) {
      e->fxIndex = found;
      cursor = found + 1;
      ++i;
      continue;
    }
    cursor = count;
    EnvEdit_RemoveEnvelope(&t->envelopes, e->id);  // the next envelope takes its place
  }
}
