// The project's video settings: the media that supplies the video and
// where it sits on the timeline.
#include "project/payloads.h"
#include "project/videoslots.h"
#include "tarnk/core/files/paths.h"

namespace {
constexpr DWORD kVideoBytes = 64;
constexpr DWORD kVideoOldBytes = 56;
static_assert(60 + 4 == kVideoBytes, "the video settings end with a reserved word at 60");
}  // namespace

HRESULT ProjectVideo_Persist(tKVPROJECT* p, IStream* stream) {
  BYTE b[kVideoBytes] = {};
  Payload_Put32(b, 0, kVideoBytes);
  tKVMEDIA* media = p->videoMedia;
  // Without video the block holds only its size, and no strings follow it. The reader finds an
  // empty path and answers S_FALSE.
  if (!media) return Stream_WriteAll(stream, b, kVideoBytes);
  // A zipped project stores file names without folders, for both paths.
  const bool bare = p->zipped != 0;
  LPCWSTR path = bare ? KvGetFileNamePtrW(media->path) : media->path;
  LPCWSTR second = media->sourcePath[0] ? media->sourcePath : media->path;
  if (bare) second = KvGetFileNamePtrW(second);
  Payload_Put64(b, 8, static_cast<ULONGLONG>(p->videoSource.startTicks));
  Payload_Put64(b, 16, static_cast<ULONGLONG>(p->videoSource.lengthTime));
  Payload_Put64(b, 24, static_cast<ULONGLONG>(p->videoSource.mediaOffset));
  Payload_Put32(b, 32, Payload_TextBytes(path, KVPAYLOAD_PATHCHARS));
  Payload_Put32(b, 36, p->videoStreamIndex);
  Payload_Put32(b, 56, Payload_TextBytes(second, KVPAYLOAD_PATHCHARS));
  KV_RETURN_IF_FAILED(Stream_WriteAll(stream, b, kVideoBytes));
  KV_RETURN_IF_FAILED(Stream_WriteWideString(stream, path, Payload_Get32(b, 32)));
  return Stream_WriteWideString(stream, second, Payload_Get32(b, 56));
}

HRESULT ProjectVideo_Create(IStream* stream, tKVPROJECT* p, BOOL apply) {
  DWORD size = 0;
  KV_RETURN_IF_FAILED(Stream_PeekSize(stream, &size));
  // The 56-byte form ends before the second path's length at 56, so no second string is read for
  // it.
  if (size != kVideoBytes && size != kVideoOldBytes) return KVERR_FILEREAD;
  BYTE b[kVideoBytes] = {};
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, b, size));
  WCHAR path[KVPAYLOAD_PATHCHARS], second[KVPAYLOAD_PATHCHARS];
  KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, path, KVPAYLOAD_PATHCHARS, Payload_Get32(b, 32)));
  second[0] = 0;
  if (size == kVideoBytes)
    KV_RETURN_IF_FAILED(Stream_ReadWideString(stream, second, KVPAYLOAD_PATHCHARS, Payload_Get32(b, 56)));
  // Both early answers come after the strings are read, so the stream stands behind the whole
  // record even when nothing is applied.
  if (!path[0]) return S_FALSE;  // no video
  if (!apply) return S_OK;
  Media_LocateFile(path, p->filePath, p->relocateOld, p->relocateNew, second);
  tKVMEDIA* media = nullptr;
  const HRESULT hr = MediaPool_OpenMedia(&p->mediaMap, path, &media, 1);
  if (!media) return hr;
  if (second[0]) Media_SetSourcePath(media, second);
  // Setting the source through the project gives the video slot the
  // stream's picture format, so the video can be composed and previewed.
  const DWORD index = Payload_Get32(b, 36);
  tKVMEDIASTREAM* videoStream = Media_FindStreamN(media, KVMEDIASTREAM_VIDEO, index);
  BOOL keep = TRUE;
  // A result other than 0 is a failure, but it is tested only after the release below, so the use
  // added by the open is given back either way.
  const int set = Project_SetVideoSource(p, media, index, videoStream, nullptr, &keep, FALSE);
  // The source holds its own use of the media.
  MediaPool_ReleaseMedia(&p->mediaMap, media);
  if (set != 0) return E_FAIL;
  // The stored position is written after the source is set, so it stands over any position set
  // along with it.
  p->videoSource.startTicks = Payload_GetI64(b, 8);
  p->videoSource.lengthTime = Payload_GetI64(b, 16);
  p->videoSource.mediaOffset = Payload_GetI64(b, 24);
  // The start time is not stored but worked out from the ticks, so the project's tempo map must be
  // loaded before this record.
  p->videoSource.startTime = TempoMapTicksToTime(&p->tempoMap, p->videoSource.startTicks);
  // A missing video file does not fail the load: the source is set and the project opens without
  // the file.
  return hr == KVERR_NOTFOUND ? S_OK : hr;
}
