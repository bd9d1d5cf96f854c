// Reading a whole project: the header first, then every top-level list by
// its type, with progress, cancel and the media path relocation.
#include <cstring>

#include "platform/files/file.h"
#include "project/payloads.h"
#include "project/projfile.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/media/riff64.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"

namespace {

// Loads a project from an open RIFF64 file. ProjFile_Load finds and reads the header chunk first,
// then goes back to the start and walks the top-level members, handing each list to ReadList,
// which picks a reader by the list's type. The readers share the project, the chunk stream and a
// job that may be null; the job takes progress and carries cancel, the missing-file flag and the
// DLS records that did not open. Each walk frames a member, reads it if it is wanted and then
// skips to its end, so a reader need not use up its chunk. Tracks left without a tree row get one
// only after the last list.
const WCHAR kReadDlsFailedText[] = u"Unable to load DLS file, %s.";

tKVCHUNKARGS ReadArgs(void* first, void* second = nullptr) { return tKVCHUNKARGS{first, second, 0, nullptr, 0}; }

bool ReadCancelled(tKVPROJFILEJOB* job) { return ProjFile_IsCancelled(job); }

void ReadProgress(tKVPROJFILEJOB* job, int percent) {
  if (job) Job_SetProgress(&job->job, percent);
}

// Progress inside a list of n members, from a to b.
HRESULT ReadMemberProgress(tKVPROJFILEJOB* job, int a, int b, DWORD i, DWORD n) {
  // Cancel is tested before the count, so a list whose members could not be counted can still be
  // stopped.
  if (ReadCancelled(job)) return KVERR_CANCELLED;
  if (n) {
    // Whole percents of the list are scaled to the span a to b. With a = 40, b = 60, n = 8 and i =
    // 2, 100 * 2 / 8 is 25, the step is 5 and the progress shown is 45.
    const int step = static_cast<int>((b - a) * 0.01 * ((100 * i) / n));
    ReadProgress(job, a + step < b ? a + step : b);
  }
  return S_OK;
}

// A list that cannot be counted yields 0. The count serves the progress display alone, so this
// costs no data: the walk itself ends by the bytes left.
DWORD ReadCountMembers(HANDLE file, ULONGLONG length) {
  DWORD count = 0;
  LONGLONG remaining = static_cast<LONGLONG>(length);
  return SUCCEEDED(riff64_GetNumListEntries(file, &count, &remaining)) ? count : 0;
}

// Folds only the letters A to Z; a path that differs in the case of an accented letter counts as a
// different path.
WCHAR ReadLower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }

bool ReadSamePath(LPCWSTR a, LPCWSTR b) {
  for (; *a && *b; ++a, ++b)
    if (ReadLower(*a) != ReadLower(*b)) return false;
  // The loop stops at the end of the shorter path, so equality needs both to end here: "a" against
  // "ab" leaves 0 against 'b' and fails.
  return *a == *b;
}

// Fills the pair of relative paths between the folder the project holds and the folder it is now
// opened from. Both stay empty when there is no job path or when the two file paths agree, and
// then the default path is not touched either.
void ReadRelocate(tKVPROJECT* p, tKVPROJFILEJOB* job) {
  p->relocateOld[0] = p->relocateNew[0] = 0;
  if (!job || !job->path[0] || ReadSamePath(p->filePath, job->path)) return;
  WCHAR stored[KVPROJECT_PATHCHARS], now[KVPROJECT_PATHCHARS];
  KvGetPathNameFromFilePath(p->filePath, stored, KVPROJECT_PATHCHARS);
  KvGetPathNameFromFilePath(job->path, now, KVPROJECT_PATHCHARS);
  // The same call runs in both directions. If either fails, both strings are emptied, so that the
  // media and DLS readers never get half a pair.
  if (FAILED(KvGetBasePathRelative(now, stored, p->relocateOld, KVPROJECT_PATHCHARS)) ||
      FAILED(KvGetBasePathRelative(stored, now, p->relocateNew, KVPROJECT_PATHCHARS)))
    p->relocateOld[0] = p->relocateNew[0] = 0;
  Project_SetDefaultPath(p, job->path);
}

// Reads every chunk `chunk` of a list through `read`, with the stream bounded
// to its payload, showing progress from a to b; `read`'s failure ends it.
template <class Read>
HRESULT ReadEachBounded(HANDLE file, CKvChunkStream* s, tKVPROJFILEJOB* job, ULONGLONG length, int a, int b,
                        KvProjFileId chunk, Read read) {
  const DWORD n = ReadCountMembers(file, length);
  ULONGLONG left = length;
  // The walk runs on bytes, with 24 as the size of a member header (a 16-byte GUID and an 8-byte
  // size). A tail shorter than that cannot hold a member and ends the loop.
  for (DWORD i = 0; left >= 24; ++i) {
    KV_RETURN_IF_FAILED(ReadMemberProgress(job, a, b, i, n));
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    if (!m.isList && m.id == ProjFile_Id(chunk)) {
      ChunkStream_SetBounds(s, 0, 0, 0, 0);
      KV_RETURN_IF_FAILED(ChunkStream_SetBounds(s, 1, 1, m.start, m.body));
      const HRESULT hr = read(s);
      // The bounds are lifted before the result is looked at, so a failed read does not leave the
      // shared stream confined to this chunk.
      ChunkStream_SetBounds(s, 0, 0, 0, 0);
      if (FAILED(hr)) return hr;
    }
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
  }
  return S_OK;
}

}  // namespace

HRESULT ProjFile_ReadMediaList(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, tKVPROJFILEJOB* job, ULONGLONG length,
                               int a, int b) {
  // Missing media is a success code that must not end the walk. The flag remembers it past later
  // media that load well, and the caller turns the final KVS_SOMEOFFLINE into the job's
  // missing-file mark.
  bool offline = false;
  KV_RETURN_IF_FAILED(ReadEachBounded(file, s, job, length, a, b, kPfMedia, [&](IStream* stream) {
    // Without a job the project's own path stands in for the path of the file being opened.
    const HRESULT hr = Media_CreateFromStream(stream, &p->mediaMap, nullptr, job ? job->path : p->filePath,
                                              p->relocateOld, p->relocateNew, FALSE, FALSE);
    if (hr == KVS_MEDIAMISSING) offline = true;
    return hr;
  }));
  return offline ? KVS_SOMEOFFLINE : S_OK;
}

HRESULT ProjFile_ReadGroovePool(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, tKVPROJFILEJOB* job, ULONGLONG length,
                                int a, int b) {
  HRESULT last = S_OK;
  KV_RETURN_IF_FAILED(ReadEachBounded(file, s, job, length, a, b, kPfGroove, [&](IStream* stream) {
    // The result is stored as well as returned, because ReadEachBounded reports S_OK for any
    // success; this way the success code of the last groove reaches the caller. An empty pool
    // gives S_OK.
    return last = Groove_CreateFromStream(stream, &p->groovePool, nullptr);
  }));
  return last;
}

namespace {

// The collection record of an earlier file's 1,064-byte reference: name at
// 8, GUID at 520 and path at 536 become the record's name, GUID and path.
void ReadDls_FromEarlierReference(const BYTE* stored, BYTE* record) {
  // Clearing comes first because the fields copied below need not cover the whole record.
  std::memset(record, 0, KVPROJFILE_DLSREFBYTES);
  const DWORD size = KVPROJFILE_DLSREFBYTES;
  // The record starts with its own size, low byte first, whatever the machine's byte order.
  for (int i = 0; i < 4; ++i) record[i] = static_cast<BYTE>(size >> (8 * i));
  std::memcpy(record + KVPROJFILE_DLSNAMEOFFSET, stored + 8, 512);
  std::memcpy(record + KVPROJFILE_DLSGUIDOFFSET, stored + 520, 16);
  // The stored fields lie end to end: 8 + 512 = 520, 520 + 16 = 536 and 536 + 520 = 1,056. The
  // first and last eight bytes of the 1,064 are not carried over.
  std::memcpy(record + KVPROJFILE_DLSPATHOFFSET, stored + 536, 520);
}

// Resolves a reference's bare file name against the project's folders and
// hands the record to the synthesizer; a file that does not open is kept
// for the caller of the load.
HRESULT ReadDls_LoadReference(tKVPROJECT* p, tKVPROJFILEJOB* job, IKvDlsReferences* refs, BYTE* record) {
  // The path is edited inside the record, so the synthesizer and the job's list of unresolved
  // files both get the resolved form.
  auto* path = reinterpret_cast<WCHAR*>(record + KVPROJFILE_DLSPATHOFFSET);
  // The characters come straight from the file, so the 260th is forced to 0 before anything walks
  // the string.
  path[259] = 0;
  // When the file name starts where the path starts, there is no folder part. An empty path also
  // passes that test and is ruled out separately.
  if (KvGetFileNamePtrW(path) == path && path[0]) {
    WCHAR name[260], full[260];
    int n = 0;
    for (; path[n] && n < 259; ++n) name[n] = path[n];
    name[n] = 0;
    if (Project_UsesBareNames(p) && p->tempFolder[0]) {
      int k = 0;
      // Folder and name are joined with no separator added, so the folder string has to end in
      // one. Stopping at 259 keeps room for the terminator; a longer result is cut off.
      for (LPCWSTR t = p->tempFolder; *t && k < 259; ++t) full[k++] = *t;
      for (int j = 0; name[j] && k < 259; ++j) full[k++] = name[j];
      full[k] = 0;
    } else {
      KvGetPathNameFromFilePath(p->filePath, full, 260);
      int k = 0;
      while (full[k]) ++k;
      for (int j = 0; name[j] && k < 259; ++j) full[k++] = name[j];
      full[k] = 0;
    }
    for (int j = 0; j < 260; ++j) path[j] = full[j];
  }
  // The outcome is not tested here; the Load that follows decides whether the file can be opened.
  Media_LocateFile(path, p->filePath, p->relocateOld, p->relocateNew, nullptr);
  const HRESULT loaded = refs->Load(record);
  if (loaded == KVPROJFILE_DLSNOTOPENED) {
    if (job) {
      job->missingFiles = 1;
      // The list is made at the first unresolved file. If it cannot be made, the record is not
      // kept, but the missing-file mark is already set and the load goes on.
      if (!job->unresolvedDls)
        KvList_CreateExZ(&job->unresolvedDls, KVPROJFILE_DLSREFBYTES, 16, 16, KVLIST_INPLACE, 0, 0, 0);
      if (job->unresolvedDls) KvList_InsertOne(job->unresolvedDls, -1, record);
    }
    return S_OK;
  }
  // Any other failure ends the load. Its own code is replaced by E_UNEXPECTED, and the file's name
  // goes into the error details.
  if (FAILED(loaded)) {
    KvErrorHandler_DetailsAddString(E_UNEXPECTED, kReadDlsFailedText, KvGetFileNamePtrW(path));
    return E_UNEXPECTED;
  }
  return S_OK;
}

}  // namespace

HRESULT ProjFile_ReadDlsReferences(HANDLE file, tKVPROJECT* p, tKVPROJFILEJOB* job, ULONGLONG length) {
  const tKVPROJFILESERVICES& services = ProjFile_Services();
  // With no synthesizer service, or one that yields no object, the references are ignored and the
  // project still loads.
  if (!services.createDlsReferences) return S_OK;
  PlatComPtr<IKvDlsReferences> refs;
  KV_RETURN_IF_FAILED(services.createDlsReferences(refs.put()));
  if (!refs) return S_OK;
  HRESULT result = S_OK;
  ULONGLONG left = length;
  while (left >= 24 && SUCCEEDED(result)) {
    tKVPFMEMBER m{};
    result = ProjFile_NextMember(file, &left, &m);
    if (FAILED(result)) break;
    const bool current = !m.isList && m.id == ProjFile_Id(kPfDlsRef);
    const bool earlier = !m.isList && m.id == g_projFileDlsReferenceOldId;
    BYTE record[KVPROJFILE_DLSREFBYTES] = {};
    if (current || earlier) {
      // Never more than the record, whatever the chunk claims.
      const DWORD size = current ? KVPROJFILE_DLSREFBYTES : KVPROJFILE_DLSOLDREFBYTES;
      BYTE stored[KVPROJFILE_DLSREFBYTES] = {};
      // A chunk shorter than its record is taken as far as it goes and the rest stays zero. An
      // earlier reference of 600 bytes still gives its name, its GUID and the first 64 bytes of
      // its path, since 600 - 536 = 64.
      const DWORD take = m.body < size ? static_cast<DWORD>(m.body) : size;
      DWORD got = 0;
      if (ReadFile(file, stored, take, &got, nullptr) && got == take) {
        if (current) {
          std::memcpy(record, stored, KVPROJFILE_DLSREFBYTES);
        } else {
          ReadDls_FromEarlierReference(stored, record);
        }
        result = ReadDls_LoadReference(p, job, refs.get(), record);
      }
    }
    if (SUCCEEDED(result)) result = ProjFile_SkipMember(file, m);
  }
  return result;
}

namespace {

HRESULT ReadList(HANDLE file, CKvChunkStream* s, tKVPROJECT* p, tKVPROJFILEJOB* job, const tKVPFMEMBER& m, int a,
                 int b) {
  // A list's body counts the 16-byte list type in front of its members, so that part comes off
  // before the members are walked.
  const ULONGLONG left = m.body - 16;
  const GUID& type = m.listType;
  auto is = [&](KvProjFileId id) { return type == ProjFile_Id(id); };
  // Reads every chunk of one identifier into the same target and passes over the rest. The four
  // marker lists share one chunk identifier; only the list type tells which target they fill.
  auto members = [&](KvProjFileId chunk, void* target) -> HRESULT {
    ULONGLONG rest = left;
    while (rest >= 24) {
      tKVPFMEMBER c{};
      KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &rest, &c));
      if (!c.isList && c.id == ProjFile_Id(chunk)) {
        ULONGLONG length = c.body;
        KV_RETURN_IF_FAILED(ProjFile_ReadChunk(file, s, &length, c.id, ReadArgs(target)));
      }
      KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, c));
    }
    return S_OK;
  };
  if (is(kPfSummaryList)) return members(kPfSummary, &p->summary);
  if (is(kPfMarkers)) return members(kPfMarker, p->markers);
  if (is(kPfMarkers2)) return members(kPfMarker, p->markers2);
  if (is(kPfCommandMarkers)) return members(kPfMarker, p->commandMarkers);
  if (is(kPfCdMarkers)) return members(kPfMarker, p->cdMarkers);
  if (is(kPfVideo)) return members(kPfVideo, p);
  if (is(kPfTempoMap)) return members(kPfTempoMap, &p->tempoMap);
  if (is(kPfTempoEvents)) {
    // The events are read into a list that must already exist; reading the project does not create
    // it here.
    if (!p->tempoMap.events) return E_OUTOFMEMORY;
    KV_RETURN_IF_FAILED(members(kPfTempoEvents, p->tempoMap.events));
    // Event times follow from their ticks under the map just read.
    return TempoMapRecalc(&p->tempoMap);
  }
  if (is(kPfDlsRefs) || is(kPfSynthRefsOld)) return ProjFile_ReadDlsReferences(file, p, job, left);
  if (is(kPfMixerList))
    return ProjFile_Services().readMixer ? ProjFile_Services().readMixer(file, job, s, p, left) : S_OK;
  if (is(kPfMediaList)) {
    // This must come before the media are read, since each one is created with the relocation
    // strings set here.
    ReadRelocate(p, job);
    return ProjFile_ReadMediaList(file, s, p, job, left, a, b);
  }
  if (is(kPfGroovePool)) return ProjFile_ReadGroovePool(file, s, p, job, left, a, b);
  if (is(kPfTrackList)) return ProjFile_ReadTracks(file, s, p, job, left);
  if (is(kPfTreeChildren)) {
    KV_RETURN_IF_FAILED(ProjFile_ReadTrackTree(file, s, p, p->treeRoot, left, 0));
    // The tree is refreshed and its tracks relinked once, after all nested rows are in place.
    TrackTreeRoot_Refresh(p->treeRoot);
    TrackTree_RelinkTracks(p->treeRoot);
  }
  // A list of unknown type is no error; the caller skips it by its size.
  return S_OK;
}

// Tracks that the file's tree does not hold (a file written without one)
// get rows at the tree's end in track order: a track without a row could
// be neither seen nor edited.
void ReadAdoptTracks(tKVPROJECT* p) {
  if (!p->treeRoot || !p->tracks) return;
  for (LONG i = 0; i < p->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(p->tracks->items)[i];
    if (t && !t->treeNode) Track_CreateTreeNodeAt(t, -1);
  }
}

}  // namespace

// The unnamed int is not used. A failure or a cancel returns at once, and nothing here undoes what
// has already been read into the project.
HRESULT ProjFile_Load(HANDLE file, CKvChunkStream* stream, tKVPROJECT* project, int, tKVPROJFILEJOB* job) {
  ULONGLONG total = 0;
  if (!ProjFile_CheckFileId(file, &total)) return KVPROJFILE_NOTPROJECT;
  if (ReadCancelled(job)) return KVERR_CANCELLED;
  ReadProgress(job, 0);
  ULONGLONG bodyStart = 0;
  KV_RETURN_IF_FAILED(riff64_SaveLocation(file, &bodyStart));
  LONGLONG remaining = static_cast<LONGLONG>(total);
  ULONGLONG headerLength = 0;
  KV_RETURN_IF_FAILED(riff64_FindChunkHeader(file, ProjFile_Id(kPfHeader), &headerLength, &remaining));
  // Cleared first because the header's reader is handed the address of this field as its second
  // argument.
  project->loadedFromEarlier = 0;
  KV_RETURN_IF_FAILED(ProjFile_ReadChunk(file, stream, &headerLength, ProjFile_Id(kPfHeader),
                                         ReadArgs(project, &project->loadedFromEarlier)));
  if (ReadCancelled(job)) return KVERR_CANCELLED;
  // The search for the header moved the file, so the main walk starts again from the first member
  // and meets the header once more; not being a list, it is skipped there.
  riff64_RestoreLocation(file, bodyStart);

  ULONGLONG left = total;
  while (left >= 24) {
    const int before = total ? static_cast<int>((total - left) * 100 / total) : 100;
    ReadProgress(job, before);
    tKVPFMEMBER m{};
    KV_RETURN_IF_FAILED(ProjFile_NextMember(file, &left, &m));
    if (m.isList) {
      // NextMember has taken this member off the bytes left, so before and after span its share of
      // the file. With a total of 2,000 and left going from 1,500 to 1,000, the list shows
      // progress from 25 to 50.
      const int after = total ? static_cast<int>((total - left) * 100 / total) : 100;
      const HRESULT hr = ReadList(file, stream, project, job, m, before, after);
      if (hr == KVS_SOMEOFFLINE) {
        if (job) job->missingFiles = 1;
      } else if (FAILED(hr)) {
        return hr;
      }
    }
    KV_RETURN_IF_FAILED(ProjFile_SkipMember(file, m));
    if (ReadCancelled(job)) return KVERR_CANCELLED;
  }
  ReadProgress(job, total ? static_cast<int>((total - left) * 100 / total) : 100);
  riff64_RestoreLocation(file, bodyStart);
  // The tree and the tracks are separate lists that may come in either order, so a track can be
  // called rowless only after the whole walk.
  ReadAdoptTracks(project);
  ReadProgress(job, 100);
  return S_OK;
}
