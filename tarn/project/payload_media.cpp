// Media records of the project's media list, and media path relocation.
#include "platform/unicode.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "project/payloads.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tracks/media_open.h"

namespace {

constexpr DWORD kMediaBytes = 20;
// The shorter record ends before the second path's length, so no second path follows it.
constexpr DWORD kMediaOldBytes = 16;
constexpr DWORD kStreamBytes = 24;
// The shorter entry still has a word at 16, but the reader applies that word only from the 24-byte
// form.
constexpr DWORD kStreamOldBytes = 20;
constexpr DWORD kStreamFlagSaved = 0x80u;
constexpr DWORD kStreamFlagSecond = 0x10u;
static_assert(16 + 4 == kMediaBytes, "a media record ends with its second path length at 16");
static_assert(20 + 4 == kStreamBytes, "a stream entry ends with its reserved word at 20");
const WCHAR kMediaStreamsChangedText[] =
    u"Media file %s has changed enough that the media stream properties from the project file could not be "
    u"applied. Default media stream properties were used.";

int MediaLocate_Length(LPCWSTR s) {
  int n = 0;
  while (s && s[n]) ++n;
  return n;
}

// folder of `base` + file name of `path`; false when it does not fit in `limit` characters.
bool MediaLocate_Join(LPCWSTR base, LPCWSTR path, LPWSTR out, int limit) {
  WCHAR folder[KVPAYLOAD_PATHCHARS];
  KvGetPathNameFromFilePath(base, folder, KVPAYLOAD_PATHCHARS);
  LPCWSTR name = KvGetFileNamePtrW(path);
  const int f = MediaLocate_Length(folder), n = MediaLocate_Length(name);
  // One place is kept for the terminator: with limit 260, folder and name may have 259 characters
  // together. No separator is added, so the folder must end with its own.
  if (!f || f + n >= limit) return false;
  for (int i = 0; i < f; ++i) out[i] = folder[i];
  for (int i = 0; i <= n; ++i) out[f + i] = name[i];
  return true;
}

// As KvDoesFileExist; with `probe`, the whole probe is kept for the open
// that follows, which would otherwise ask the same of the same path again.
bool MediaLocate_Opens(LPCWSTR path, PlatFileProbe* probe) {
  if (!path[0]) return false;
  if (!probe) return KvDoesFileExist(path);
  // Existing is not enough here: the file must also be readable. A probe is filled for the latest
  // path tried, so its content counts only when this returns true.
  return Plat_ProbeFile(path, probe) && probe->readable;
}

void MediaLocate_Copy(LPWSTR out, LPCWSTR in) { lstrcpynW(out, in, KVPAYLOAD_PATHCHARS); }

}  // namespace

// Tries the candidates in a fixed order and stops at the first that opens: the path itself, its
// file name in the project's folder, the path moved from oldFolder to newFolder, and its file name
// in the hint's folder. Path is rewritten only on S_OK and must have room for KVPAYLOAD_PATHCHARS
// characters.
HRESULT Media_LocateFile(LPWSTR path, LPCWSTR projectPath, LPCWSTR oldFolder, LPCWSTR newFolder, LPCWSTR hintPath,
                         PlatFileProbe* found) {
  if (!path || !path[0]) return KVS_MEDIAMISSING;
  WCHAR candidate[KVPAYLOAD_PATHCHARS];
  // A bare name is not tried as it stands at first: it is joined to the hint's folder, or failing
  // that the project's, and stays bare only when neither join can be made.
  const bool hasFolder = KvGetFileNamePtrW(path) != path;
  if (hasFolder)
    MediaLocate_Copy(candidate, path);
  else if (!(hintPath && hintPath[0] && MediaLocate_Join(hintPath, path, candidate, KVPAYLOAD_PATHCHARS)) &&
           !(projectPath && projectPath[0] && MediaLocate_Join(projectPath, path, candidate, KVPAYLOAD_PATHCHARS)))
    MediaLocate_Copy(candidate, path);
  if (MediaLocate_Opens(candidate, found)) {
    MediaLocate_Copy(path, candidate);
    return S_OK;
  }
  // The limit is one less than in the first try, so a joined path of 259 characters is passed over
  // here.
  if (projectPath && projectPath[0] && MediaLocate_Join(projectPath, path, candidate, KVPAYLOAD_PATHCHARS - 1) &&
      MediaLocate_Opens(candidate, found)) {
    MediaLocate_Copy(path, candidate);
    return S_OK;
  }
  if (oldFolder && oldFolder[0] && newFolder && newFolder[0] &&
      SUCCEEDED(KvReplaceBasePathRelative(path, oldFolder, newFolder, candidate, KVPAYLOAD_PATHCHARS)) &&
      MediaLocate_Opens(candidate, found)) {
    MediaLocate_Copy(path, candidate);
    return S_OK;
  }
  if (hintPath && hintPath[0] && MediaLocate_Join(hintPath, path, candidate, KVPAYLOAD_PATHCHARS - 1) &&
      MediaLocate_Opens(candidate, found)) {
    MediaLocate_Copy(path, candidate);
    return S_OK;
  }
  return KVS_MEDIAMISSING;
}

HRESULT MediaStream_Persist(const tKVMEDIASTREAM* s, IStream* out) {
  BYTE b[kStreamBytes] = {};
  // Only these two flags are saved, each as 0 or 1; the word at 20 stays zero.
  Payload_Put32(b, 0, kStreamBytes);
  Payload_Put32(b, 4, s->kind);
  Payload_Put32(b, 8, s->ordinal);
  Payload_Put32(b, 12, (s->flags & kStreamFlagSaved) ? 1 : 0);
  Payload_Put32(b, 16, (s->flags & kStreamFlagSecond) ? 1 : 0);
  return Stream_WriteAll(out, b, kStreamBytes);
}

namespace {

// The saved marks of one stream. A record another project already uses
// keeps its own marks: only the streams it lacks are added.
HRESULT MediaStream_ReadEntry(IStream* stream, tKVMEDIA* media, BOOL applyFirstFlag, BOOL applySecondFlag,
                              bool shared) {
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  // The size picks how much to read, so only the two known sizes may pass; both fit the buffer.
  if (size != kStreamBytes && size != kStreamOldBytes) return KVPAYLOAD_BADSIZE;
  BYTE b[kStreamBytes] = {};
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, size));
  const DWORD kind = Payload_Get32(b, 4);
  const DWORD ordinal = Payload_Get32(b, 8);
  const bool saved = Payload_Get32(b, 12) != 0;
  tKVMEDIASTREAM* s = Media_FindStreamN(media, kind, ordinal);
  if (media->flags & KVMEDIA_OFFLINE) {
    // An offline media takes the streams the project names.
    if (ordinal > 64) return KVPAYLOAD_BADSIZE;
    // Noted before the loop, because s is set afterwards whether the stream was found or added.
    const bool added = !s;
    // Adds streams of this kind until one has the wanted ordinal; an added stream with another
    // ordinal stays in the media.
    while (!s) {
      KV_RETURN_IF_FAILED(Media_AddStream(media, kind, &s));
      if (s->ordinal != ordinal) s = Media_FindStreamN(media, kind, ordinal);
    }
    if (shared && !added) return S_OK;
    // For an offline media the saved marks are taken as they are, whatever the two apply arguments
    // say.
    s->flags = saved ? (s->flags | kStreamFlagSaved) : (s->flags & ~kStreamFlagSaved);
    if (size == kStreamBytes) {
      const bool second = Payload_Get32(b, 16) != 0;
      s->flags = second ? (s->flags | kStreamFlagSecond) : (s->flags & ~kStreamFlagSecond);
    }
    return S_OK;
  }
  // The entry has been read in full by now, so the stream already stands at the next one. This
  // comes before the shared test, so a shared record reports the mismatch too.
  if (!s) {
    KvErrorHandler_DetailsAddString(KVS_STREAMNOTFOUND, kMediaStreamsChangedText, media->path);
    return KVS_STREAMNOTFOUND;
  }
  if (shared) return S_OK;
  if (size == kStreamBytes && applySecondFlag) {
    const bool second = Payload_Get32(b, 16) != 0;
    s->flags = second ? (s->flags | kStreamFlagSecond) : (s->flags & ~kStreamFlagSecond);
    // Runs after the second flag is set, as it tests that same bit 0x10. With 0x40 and 0x10 set
    // and neither 0x2 nor 0x4, bit 0x1 is dropped: 0x51 becomes 0x50, while 0x53 stays.
    if ((s->flags & 0x40u) && (s->flags & 0x10u) && !(s->flags & 0x6u)) s->flags &= ~0x1u;
  }
  // Without applyFirstFlag a saved 0 still clears the mark, but a saved 1 does not set it.
  if (applyFirstFlag)
    s->flags = saved ? (s->flags | kStreamFlagSaved) : (s->flags & ~kStreamFlagSaved);
  else if (!saved)
    s->flags &= ~kStreamFlagSaved;
  return S_OK;
}

}  // namespace

HRESULT MediaStream_CreateFromStream(IStream* stream, tKVMEDIA* media, BOOL applyFirstFlag, BOOL applySecondFlag) {
  return MediaStream_ReadEntry(stream, media, applyFirstFlag, applySecondFlag, false);
}

HRESULT Media_Persist(tKVMEDIA* media, IStream* stream, BOOL bareNames, DWORD id) {
  LPCWSTR path = bareNames ? KvGetFileNamePtrW(media->path) : media->path;
  LPCWSTR second = media->sourcePath[0] ? media->sourcePath : u"";
  if (bareNames && second[0]) second = KvGetFileNamePtrW(second);
  const LONG streams = media->streams ? media->streams->count : 0;
  BYTE b[kMediaBytes] = {};
  const DWORD pathBytes = Payload_TextBytes(path, KVPAYLOAD_PATHCHARS);
  // An empty second path is stored as its terminator alone, two bytes, while an empty first path
  // takes none.
  const DWORD secondBytes = second[0] ? Payload_TextBytes(second, KVPAYLOAD_PATHCHARS) : 2;
  Payload_Put32(b, 0, kMediaBytes);
  Payload_Put32(b, 4, pathBytes);
  Payload_Put32(b, 8, static_cast<DWORD>(streams));
  Payload_Put32(b, 12, id);
  Payload_Put32(b, 16, secondBytes);
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kMediaBytes));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, path, pathBytes));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, second, secondBytes));
  // Done after the texts are written, so this record still carries the empty second path.
  if (!media->sourcePath[0]) Media_SetSourcePath(media, media->path);
  for (LONG i = 0; i < streams; ++i)
    KV_RETURN_IF_FAILED(MediaStream_Persist(static_cast<tKVMEDIASTREAM**>(media->streams->items)[i], stream));
  return S_OK;
}

HRESULT Media_CreateFromStream(IStream* stream, tKVMEDIAMAP* map, tKVMEDIA** out, LPCWSTR projectPath,
                               LPCWSTR oldFolder, LPCWSTR newFolder, BOOL applyFirstFlag, BOOL applySecondFlag) {
  if (out) *out = nullptr;
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  // An unknown size is refused before anything is read into the fixed buffer.
  if (size != kMediaBytes && size != kMediaOldBytes) return KVPAYLOAD_BADSIZE;
  BYTE b[kMediaBytes] = {};
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, size));
  const DWORD streams = Payload_Get32(b, 8);
  WCHAR path[KVPAYLOAD_PATHCHARS], second[KVPAYLOAD_PATHCHARS];
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, path, KVPAYLOAD_PATHCHARS, Payload_Get32(b, 4)));
  second[0] = 0;
  if (size == kMediaBytes)
    KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, second, KVPAYLOAD_PATHCHARS, Payload_Get32(b, 16)));
  // Either entry size may follow, so the smaller one sets the bound: 3 streams need at least 60
  // bytes.
  if (static_cast<ULONGLONG>(streams) * kStreamOldBytes > Stream_Remaining(stream)) return KVERR_FILEREAD;

  // The probe that found the file answers the new record's check of it.
  PlatFileProbe probe{};
  // Compared with S_OK itself, so that a missing media does not count as probed. The second path
  // serves as the hint.
  bool probed = Media_LocateFile(path, projectPath, oldFolder, newFolder, second, &probe) == S_OK;
  // Still a bare name: the record needs a fuller path as its key, so the second path or the
  // project's folder supplies one. The probe was not made for that new path and must not be passed
  // on.
  if (KvGetFileNamePtrW(path) == path) {
    probed = false;
    if (second[0]) {
      MediaLocate_Copy(path, second);
    } else {
      WCHAR joined[KVPAYLOAD_PATHCHARS];
      if (projectPath && MediaLocate_Join(projectPath, path, joined, KVPAYLOAD_PATHCHARS)) {
        MediaLocate_Copy(path, joined);
        MediaLocate_Copy(second, joined);
      }
    }
  }
  // The id is the project's name for the media: it lives in the project's
  // entry, so a record that another project shares keeps that project's id.
  const DWORD id = Payload_Get32(b, 12);
  Media_RaiseNextId(id + 1);
  // The project's own map is asked first, then the pool. Only a record taken from the pool counts
  // as shared; one already in this map takes the saved marks like a new one.
  tKVMEDIA* media = MediaMap_Lookup(map, path);
  bool shared = false;
  if (!media) {
    tKVMEDIAMAP* global = MediaPool_Get();
    media = global ? MediaMap_Lookup(global, path) : nullptr;
    if (media) {
      // Another project (or a preview) holds the file: one record serves both.
      Media_CloseIfMissing(media);
      KV_RETURN_IF_FAILED(MediaPool_Insert(map, media));
      shared = true;
    } else {
      const HRESULT created = Media_Create(path, &media, probed ? &probe : nullptr);
      // The pointer decides, not the code: a record that was created is used whatever result came
      // with it.
      if (!media) return created;
      Media_SetSourcePath(media, second);
      media->id = id;
      // Until the insert succeeds the new record belongs to this function, so a failure must
      // destroy it. A shared record is not destroyed when its insert fails, since others use it.
      const HRESULT inserted = MediaPool_Insert(map, media);
      if (FAILED(inserted)) {
        Media_Destroy(media);
        return inserted;
      }
    }
  }
  MediaMap_SetId(map, media, id);
  media->flags = (media->flags & ~KVMEDIA_PENDING) | KVMEDIA_CHANGED;
  HRESULT hr = S_OK;
  for (DWORD i = 0; i < streams; ++i) {
    hr = MediaStream_ReadEntry(stream, media, applyFirstFlag, applySecondFlag, shared);
    // A failed entry takes the media out of this project's map again, and out stays null.
    if (FAILED(hr)) {
      MediaPool_RemoveByPath(map, path);
      return hr;
    }
  }
  if (out) *out = media;
  // An offline media is still handed out through out, so KVS_MEDIAMISSING here does not mean that
  // there is no record.
  return (media->flags & KVMEDIA_OFFLINE) ? KVS_MEDIAMISSING : hr;
}
