// Record payloads of the project summary, a track's second stretch block
// and its two lists, a MIDI track's MIDI object, one media record of the
// project's media map, and the track tree's nodes and whole tree.
#include "platform/unicode.h"
#include "project/payloads.h"
#include "project/projlock.h"
#include "project/videoslots.h"
#include "tracks/media.h"
#include "project/undo/undopayloads.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"

namespace {

tKVTRACK* Parts_Track(tKVUNDOJOURNAL* j, DWORD index) {
  tKVLIST* tracks = j->project->tracks;
  if (!tracks || index >= static_cast<DWORD>(tracks->count)) return nullptr;
  return static_cast<tKVTRACK**>(tracks->items)[index];
}

// Stretch data changed: the track's loop must be built again.
void Parts_Rebuild(tKVTRACK* t) {
  t->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(t->project, KVDIRTY_TRACKCONTENTS);
}

// "prjs": the summary (an empty summary writes nothing and reads back empty).
HRESULT Parts_WriteSummary(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD*) {
  return j->project->summary.Persist(s, FALSE);
}
HRESULT Parts_ReadSummary(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD&, ULONG bytes) {
  j->project->summary.Free();
  if (!bytes) return S_OK;
  return _summarylisttag::Create(s, FALSE, &j->project->summary);
}

// "tksi": the second stretch block without its lists, which keep theirs.
HRESULT Parts_WriteStretchBlock(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Parts_Track(j, h->objectId);
  return t ? StretchBlock2_Persist(&t->loop.stretch2, s, FALSE) : E_UNEXPECTED;
}
HRESULT Parts_ReadStretchBlock(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Parts_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(StretchBlock2_Create(s, &t->loop.stretch2, FALSE));
  Parts_Rebuild(t);
  return S_OK;
}

// "tksm": the stretch points; "tkdb": the stretch marks. Count in word 20.
HRESULT Parts_WritePoints(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Parts_Track(j, h->objectId);
  if (!t) return E_UNEXPECTED;
  tKVLIST* list = t->loop.stretch2.markers;
  h->args[0] = list ? static_cast<DWORD>(list->count) : 0;
  for (DWORD i = 0; i < h->args[0]; ++i)
    KV_RETURN_IF_FAILED(StretchPoint_Persist(static_cast<tKVSTRETCHMARKER*>(list->items) + i, s));
  return S_OK;
}
HRESULT Parts_ReadPoints(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Parts_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  if (tKVLIST* list = t->loop.stretch2.markers) KvList_DeleteList(list, 0, -1, FALSE);
  for (DWORD i = 0; i < h.args[0]; ++i) KV_RETURN_IF_FAILED(StretchPoint_Create(s, &t->loop.stretch2));
  Parts_Rebuild(t);
  return S_OK;
}
HRESULT Parts_WriteMarks(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Parts_Track(j, h->objectId);
  if (!t) return E_UNEXPECTED;
  tKVLIST* list = t->loop.stretch2.transients;
  h->args[0] = list ? static_cast<DWORD>(list->count) : 0;
  for (DWORD i = 0; i < h->args[0]; ++i)
    KV_RETURN_IF_FAILED(StretchMark_Persist(static_cast<tKVTRANSIENT*>(list->items) + i, s));
  return S_OK;
}
HRESULT Parts_ReadMarks(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Parts_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  if (tKVLIST* list = t->loop.stretch2.transients) KvList_DeleteList(list, 0, -1, FALSE);
  for (DWORD i = 0; i < h.args[0]; ++i) KV_RETURN_IF_FAILED(StretchMark_Create(s, &t->loop.stretch2));
  Parts_Rebuild(t);
  return S_OK;
}

// "tkmi": a MIDI track's MIDI object, read in place.
HRESULT Parts_WriteMidiObject(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Parts_Track(j, h->objectId);
  return t ? Track_PersistMidiObject(t, s, TRUE) : E_UNEXPECTED;
}
HRESULT Parts_ReadMidiObject(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Parts_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(Track_LoadMidiObject(s, TRUE, t, nullptr));
  Track_RelearnMidiPort(t);
  Project_SetDirty(j->project, KVDIRTY_TRACKCONTENTS);
  return S_OK;
}

// "med ": sub-kinds 0 and 1 hold the media with the id in word 16; sub-kind 2
// (the media was added) releases one use of it.
HRESULT Parts_WriteMedia(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  if (h->subKind == 2) return S_OK;
  tKVMEDIA* m = nullptr;
  if (FAILED(MediaPool_FindById(&j->project->mediaMap, h->objectId, &m)) || !m) return E_UNEXPECTED;
  return Media_Persist(m, s, FALSE, h->objectId);
}
HRESULT Parts_ReadMedia(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVMEDIAMAP* map = &j->project->mediaMap;
  if (h.subKind == 2) {
    tKVMEDIA* m = nullptr;
    if (FAILED(MediaPool_FindById(map, h.objectId, &m)) || !m) return E_UNEXPECTED;
    MediaPool_ReleaseMedia(map, m);
    return S_OK;
  }
  return UndoPayload_ReadMediaRecord(map, s);
}

// --- "prvm", "prve": the project's video (its media, stream and placement) ---
// The media is kept by path: removing the video may let the pool close it.
constexpr DWORD kPartsVideoChanged = 0x20000u;
struct PartsVideoState {
  DWORD present;
  DWORD streamIndex;
  LONGLONG startTicks, startTime, lengthTime, mediaOffset;
};
HRESULT Parts_WriteVideo(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD*) {
  tKVPROJECT* p = j->project;
  PartsVideoState v{};
  const WCHAR* path = u"";
  if (p->videoMedia) {
    v.present = 1;
    v.streamIndex = p->videoStreamIndex;
    v.startTicks = p->videoSource.startTicks;
    v.startTime = p->videoSource.startTime;
    v.lengthTime = p->videoSource.lengthTime;
    v.mediaOffset = p->videoSource.mediaOffset;
    path = p->videoMedia->path;
  }
  KV_RETURN_IF_FAILED(Stream_WriteAll(s, &v, sizeof v));
  const DWORD bytes = Payload_TextBytes(path, KVPAYLOAD_PATHCHARS);
  KV_RETURN_IF_FAILED(Stream_WriteU32(s, bytes));
  return Stream_WriteWideString(s, path, bytes);
}
HRESULT Parts_ReadVideo(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD&, ULONG) {
  tKVPROJECT* p = j->project;
  PartsVideoState v{};
  KV_RETURN_IF_FAILED(Stream_ReadAll(s, &v, sizeof v));
  DWORD bytes = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(s, &bytes));
  WCHAR path[KVPAYLOAD_PATHCHARS];
  KV_RETURN_IF_FAILED(Stream_ReadWideString(s, path, KVPAYLOAD_PATHCHARS, bytes));
  if (!v.present) {
    if (p->videoMedia) Project_SetVideoSource(p, nullptr, 0, nullptr, nullptr, nullptr, FALSE);
    return S_OK;
  }
  const bool same = p->videoMedia && p->videoStreamIndex == v.streamIndex && lstrcmpiW(p->videoMedia->path, path) == 0;
  if (!same) {
    tKVMEDIA* media = nullptr;
    const HRESULT hr = MediaPool_OpenMedia(&p->mediaMap, path, &media, 1);
    if (!media) return FAILED(hr) ? hr : E_UNEXPECTED;
    tKVMEDIASTREAM* stream = Media_FindStreamN(media, KVMEDIASTREAM_VIDEO, v.streamIndex);
    BOOL replace = TRUE;
    const int set = Project_SetVideoSource(p, media, v.streamIndex, stream, nullptr, &replace, FALSE);
    // The source holds its own use of the media.
    MediaPool_ReleaseMedia(&p->mediaMap, media);
    if (set != 0) return E_FAIL;
  }
  {
    ProjectLock lock(p, ProjectLock::kWrite);
    p->videoSource.startTicks = v.startTicks;
    p->videoSource.startTime = v.startTime;
    p->videoSource.lengthTime = v.lengthTime;
    p->videoSource.mediaOffset = v.mediaOffset;
  }
  Project_SetDirty(p, kPartsVideoChanged);
  return S_OK;
}

// The folder (or the root) with the id, searched from the tree's root.
tKVTRACKNODE* Parts_FindFolder(tKVTRACKNODE* node, DWORD id, DWORD depth = 0) {
  if (!node || depth > KVTRACKNODE_MAXDEPTH + 1) return nullptr;
  if (node->id == id && node->children) return node;
  if (!node->children) return nullptr;
  for (LONG i = 0; i < node->children->count; ++i)
    if (tKVTRACKNODE* f = Parts_FindFolder(static_cast<tKVTRACKNODE**>(node->children->items)[i], id, depth + 1))
      return f;
  return nullptr;
}

tKVTRACKNODE* Parts_ChildAt(tKVTRACKNODE* folder, DWORD index) {
  if (!folder || !folder->children || index >= static_cast<DWORD>(folder->children->count)) return nullptr;
  return static_cast<tKVTRACKNODE**>(folder->children->items)[index];
}

// "tvtk": sub-kind 1 holds the child at word 20 of the folder with id word 16
// (with its children); sub-kind 2 (the node was added) destroys that child.
// A changed node (sub-kind 0) is recorded by no edit and stays refused.
HRESULT Parts_WriteNode(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  if (h->subKind == 2) return S_OK;
  if (h->subKind != 1) return E_UNEXPECTED;
  tKVTRACKNODE* child = Parts_ChildAt(Parts_FindFolder(j->project->treeRoot, h->objectId), h->args[0]);
  return child ? TrackNode_Persist(child, s, TRUE) : E_UNEXPECTED;
}
HRESULT Parts_ReadNode(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVPROJECT* p = j->project;
  tKVTRACKNODE* folder = Parts_FindFolder(p->treeRoot, h.objectId);
  if (!folder) return E_UNEXPECTED;
  if (h.subKind == 1)
    return Project_CreateObject(kObjTrackNodeFirst, p, folder, static_cast<LONG>(h.args[0]), s, TRUE, nullptr);
  if (h.subKind != 2) return E_UNEXPECTED;
  tKVTRACKNODE* child = Parts_ChildAt(folder, h.args[0]);
  if (!child) return E_UNEXPECTED;
  TrackNode_Destroy(child);
  Project_RefreshTrackTree(p);
  return S_OK;
}

// "tklo": the whole tree; reading replaces the root and binds the tracks again.
HRESULT Parts_WriteTree(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD*) {
  tKVTRACKNODE* root = j->project->treeRoot;
  return root ? TrackNode_Persist(root, s, TRUE) : E_UNEXPECTED;
}
HRESULT Parts_ReadTree(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD&, ULONG) {
  return Project_CreateObject(kObjTrackTreeRoot, j->project, nullptr, 0, s, TRUE, nullptr);
}

// "tkmp": a MIDI track's plug-ins, put back whole.
HRESULT Parts_WriteMidiPlugins(tKVUNDOJOURNAL* j, IStream* s, tKVUNDORECORD* h) {
  tKVTRACK* t = Parts_Track(j, h->objectId);
  return t ? Track_PersistMidiPlugins(t, s) : E_UNEXPECTED;
}
HRESULT Parts_ReadMidiPlugins(tKVUNDOJOURNAL* j, IStream* s, const tKVUNDORECORD& h, ULONG) {
  tKVTRACK* t = Parts_Track(j, h.objectId);
  if (!t) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(Track_LoadMidiPlugins(s, t));
  Project_SetDirty(j->project, KVDIRTY_TRACKCONTENTS);
  return S_OK;
}

const tKVUNDOKIND kPartKinds[] = {
    {UndoFourCC("tvtk"), Parts_WriteNode, Parts_ReadNode},
    {UndoFourCC("tklo"), Parts_WriteTree, Parts_ReadTree},
    {UndoFourCC("prjs"), Parts_WriteSummary, Parts_ReadSummary},
    {UndoFourCC("tksi"), Parts_WriteStretchBlock, Parts_ReadStretchBlock},
    {UndoFourCC("tksm"), Parts_WritePoints, Parts_ReadPoints},
    {UndoFourCC("tkdb"), Parts_WriteMarks, Parts_ReadMarks},
    {UndoFourCC("tkmi"), Parts_WriteMidiObject, Parts_ReadMidiObject},
    {UndoFourCC("tkmp"), Parts_WriteMidiPlugins, Parts_ReadMidiPlugins},
    {UndoFourCC("med "), Parts_WriteMedia, Parts_ReadMedia},
    {UndoFourCC("prvm"), Parts_WriteVideo, Parts_ReadVideo},
    {UndoFourCC("prve"), Parts_WriteVideo, Parts_ReadVideo},
};

}  // namespace

const tKVUNDOKIND* UndoPayload_FindPart(DWORD fourcc) {
  for (const tKVUNDOKIND& k : kPartKinds)
    if (k.fourcc == fourcc) return &k;
  return nullptr;
}
