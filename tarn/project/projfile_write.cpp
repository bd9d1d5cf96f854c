// Writing a whole project, section by section, with progress and cancel.
#include "project/payloads.h"
#include "project/projfile.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/media/riff64.h"

namespace {

// Writes a project to a file as one outer form holding a header chunk and a run of lists, each
// list holding its own chunks. ProjFile_Save drives the section writers in a fixed order and
// passes a checkpoint between sections for progress and cancel. Writers open a list or chunk, keep
// the position it hands back, write the contents and then complete it with that position, so inner
// chunks must be completed before the list around them. The first failure returns at once and
// leaves the open lists uncompleted, so a file is whole only if the save ran to its last step.
HRESULT ProjWrite_List(HANDLE file, KvProjFileId type, ULONGLONG* at) {
  return riff64_PrepareList(file, ProjFile_Id(type), at);
}

// Progress is set before the cancel test, so a cancelled save still shows the step it reached.
// Cancel is noticed only here, never in the middle of a section.
HRESULT ProjWrite_Checkpoint(tKVPROJFILEJOB* job, int percent) {
  if (job) Job_SetProgress(&job->job, percent);
  return ProjFile_IsCancelled(job) ? KVERR_CANCELLED : S_OK;
}

}  // namespace

HRESULT ProjFile_WriteMediaList(HANDLE file, CKvChunkStream* stream, tKVPROJECT* p) {
  const LONG count = MediaPool_GetCount(&p->mediaMap);
  // An empty pool leaves the list out altogether instead of writing an empty one.
  if (!count) return S_OK;
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(ProjWrite_List(file, kPfMediaList, &list));
  // Asked once before the loop, so all media in the file are stored with the same kind of name.
  const BOOL bare = Project_UsesBareNames(p);
  for (LONG i = 0; i < count; ++i) {
    ULONGLONG at = 0;
    KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, ProjFile_Id(kPfMedia), &at));
    tKVMEDIA* media = MediaMap_EntryAt(&p->mediaMap, i);
    // The id comes from the map, not from the loop index.
    KV_RETURN_IF_FAILED(Media_Persist(media, stream, bare, MediaMap_GetId(&p->mediaMap, media)));
    KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, at));
  }
  return riff64_CompleteChunk(file, list);
}

HRESULT ProjFile_WriteGroovePool(HANDLE file, CKvChunkStream* stream, tKVPROJECT* p) {
  if (!p->groovePool.count) return S_OK;
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(ProjWrite_List(file, kPfGroovePool, &list));
  // The loop ends at the first null entry; the count only decides whether there is a list at all.
  for (LONG i = 0; tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(&p->groovePool, i); ++i) {
    ULONGLONG at = 0;
    KV_RETURN_IF_FAILED(riff64_PrepareChunk(file, ProjFile_Id(kPfGroove), &at));
    KV_RETURN_IF_FAILED(Groove_Persist(entry->groove, stream));
    KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, at));
  }
  return riff64_CompleteChunk(file, list);
}

namespace {

HRESULT ProjFile_WriteDlsRefs(HANDLE file, tKVPROJECT* p) {
  const tKVPROJFILESERVICES& services = ProjFile_Services();
  PlatComPtr<IKvDlsReferences> refs;
  // These references are optional: with no service, or one that fails to create the object, the
  // section is left out and the save goes on.
  if (!services.createDlsReferences || FAILED(services.createDlsReferences(refs.put())) || !refs) return S_OK;
  ULONGLONG list = 0;
  HRESULT hr = ProjWrite_List(file, kPfDlsRefs, &list);
  for (DWORD i = 0; SUCCEEDED(hr); ++i) {
    // Zeroed afresh on each pass, so nothing from the previous record reaches the file.
    BYTE record[KVPROJFILE_DLSREFBYTES] = {};
    Payload_Put32(record, 0, KVPROJFILE_DLSREFBYTES);
    // Any result but S_OK ends the enumeration and is not reported; hr stays good and the list is
    // still completed below.
    if (refs->Enumerate(i, record) != S_OK) break;
    auto* path = reinterpret_cast<WCHAR*>(record + KVPROJFILE_DLSPATHOFFSET);
    // The path field holds 260 characters; ending it here bounds the scans that follow.
    path[259] = 0;
    if (!path[0] || !Payload_Get32(record, KVPROJFILE_DLSINUSEOFFSET)) continue;
    if (Project_UsesBareNames(p)) {
      // The name is taken from the path's own buffer, so it is copied out before that buffer is
      // overwritten.
      WCHAR name[260];
      int n = 0;
      for (LPCWSTR s = KvGetFileNamePtrW(path); *s && n < 259; ++s) name[n++] = *s;
      name[n] = 0;
      // Clears the rest of the field too. "C:\a\b.dls" becomes "b.dls" with n = 5: places 0 to 5
      // take the name and its terminator, and 6 to 259 become 0, wiping the old ".dls" at 6 to 9.
      for (int k = 0; k < 260; ++k) path[k] = k <= n ? name[k] : 0;
    }
    hr = riff64_WriteChunkToFile(file, ProjFile_Id(kPfDlsRef), record, KVPROJFILE_DLSREFBYTES);
  }
  if (SUCCEEDED(hr)) hr = riff64_CompleteChunk(file, list);
  return hr;
}

HRESULT ProjWrite_MixerList(HANDLE file, CKvChunkStream* stream, tKVPROJECT* p) {
  const tKVPROJFILESERVICES& services = ProjFile_Services();
  // The service writes the whole section, list included; without it an empty list is written
  // below.
  if (services.writeMixer) return services.writeMixer(file, stream, p);
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(ProjWrite_List(file, kPfMixerList, &list));
  return riff64_CompleteChunk(file, list);
}

HRESULT ProjFile_WriteMarkerList(HANDLE file, CKvChunkStream* stream, tKVLIST* markers, KvProjFileId type) {
  if (!markers || !markers->count) return S_OK;
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(ProjWrite_List(file, type, &list));
  for (LONG i = 0; i < markers->count; ++i) {
    // Here items is an array of pointers to markers, unlike the tempo events, which lie in the
    // array themselves.
    tKVCHUNKARGS args{static_cast<_kvtarnmarker**>(markers->items)[i], nullptr, 0, nullptr, 0};
    KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, stream, ProjFile_Id(kPfMarker), args));
  }
  return riff64_CompleteChunk(file, list);
}

// A list holding one chunk of the same identifier.
HRESULT ProjFile_WriteSingle(HANDLE file, CKvChunkStream* stream, KvProjFileId id, void* object) {
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(ProjWrite_List(file, id, &list));
  KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, stream, ProjFile_Id(id), tKVCHUNKARGS{object, nullptr, 0, nullptr, 0}));
  return riff64_CompleteChunk(file, list);
}

HRESULT ProjFile_WriteTail(HANDLE file, CKvChunkStream* stream, tKVPROJECT* p) {
  if (p->summary.count) {
    ULONGLONG list = 0;
    KV_RETURN_IF_FAILED(ProjWrite_List(file, kPfSummaryList, &list));
    KV_RETURN_IF_FAILED(
        ProjFile_WriteChunk(file, stream, ProjFile_Id(kPfSummary), tKVCHUNKARGS{&p->summary, nullptr, 0, nullptr, 0}));
    KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, list));
  }
  return S_OK;
}

HRESULT ProjFile_WriteTimeline(HANDLE file, CKvChunkStream* stream, tKVPROJECT* p) {
  KV_RETURN_IF_FAILED(ProjFile_WriteMarkerList(file, stream, p->markers, kPfMarkers));
  KV_RETURN_IF_FAILED(ProjFile_WriteMarkerList(file, stream, p->markers2, kPfMarkers2));
  KV_RETURN_IF_FAILED(ProjFile_WriteMarkerList(file, stream, p->commandMarkers, kPfCommandMarkers));
  KV_RETURN_IF_FAILED(ProjFile_WriteMarkerList(file, stream, p->cdMarkers, kPfCdMarkers));
  // The video and tempo map lists are written for every project, while empty marker lists are left
  // out.
  KV_RETURN_IF_FAILED(ProjFile_WriteSingle(file, stream, kPfVideo, p));
  KV_RETURN_IF_FAILED(ProjFile_WriteSingle(file, stream, kPfTempoMap, &p->tempoMap));
  tKVLIST* events = p->tempoMap.events;
  if (!events || !events->count) return S_OK;
  ULONGLONG list = 0;
  KV_RETURN_IF_FAILED(ProjWrite_List(file, kPfTempoEvents, &list));
  for (LONG i = 0; i < events->count; ++i) {
    // Steps by whole events through one contiguous array.
    tKVCHUNKARGS args{static_cast<KvTarn_TempoEvent*>(events->items) + i, nullptr, 0, nullptr, 0};
    KV_RETURN_IF_FAILED(ProjFile_WriteChunk(file, stream, ProjFile_Id(kPfTempoEvents), args));
  }
  return riff64_CompleteChunk(file, list);
}

}  // namespace

HRESULT ProjFile_Save(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, int mode, tKVPROJFILEJOB* job) {
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 0));
  // Tested before the first write, so a bad mode leaves the file untouched; the mode has no other
  // effect here.
  if (mode < 0 || mode > 2) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(riff64_WriteFileID(file, ProjFile_Id(kPfForm), 0));
  KV_RETURN_IF_FAILED(
      ProjFile_WriteChunk(file, stream, ProjFile_Id(kPfHeader), tKVCHUNKARGS{project, nullptr, 0, nullptr, 0}));
  KV_RETURN_IF_FAILED(ProjFile_WriteMediaList(file, stream, project));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 10));
  KV_RETURN_IF_FAILED(ProjFile_WriteGroovePool(file, stream, project));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 20));
  KV_RETURN_IF_FAILED(ProjFile_WriteDlsRefs(file, project));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 30));
  KV_RETURN_IF_FAILED(ProjWrite_MixerList(file, stream, project));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 40));
  KV_RETURN_IF_FAILED(ProjFile_WriteTracks(file, stream, project));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 50));
  KV_RETURN_IF_FAILED(ProjFile_WriteTrackTree(file, stream, project->treeRoot));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 60));
  KV_RETURN_IF_FAILED(ProjFile_WriteTail(file, stream, project));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 70));
  KV_RETURN_IF_FAILED(ProjFile_WriteTimeline(file, stream, project));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 80));
  KV_RETURN_IF_FAILED(ProjWrite_Checkpoint(job, 90));
  // Completes the outer form, addressed by position 0, so the form must begin at the very start of
  // the file.
  KV_RETURN_IF_FAILED(riff64_CompleteChunk(file, 0));
  // A cancel seen here still returns KVERR_CANCELLED, although the form is already complete.
  return ProjWrite_Checkpoint(job, 100);
}
