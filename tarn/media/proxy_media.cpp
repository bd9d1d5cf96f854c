// A media's audio streams and their proxy files: switching a stream to its
// proxy, whether the proxies are current, and restamping them after a
// rewrite of the media's metadata.
#include <cstring>

#include "media/proxy.h"
#include "media/proxy_media.h"
#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "playback/suspend.h"
#include "host/services.h"
#include "project/appupdate.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/projlock.h"
#include "project/tracklist_items.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media_open.h"

namespace {

// Lends the stream's pointer without adding a reference; callers must not release it.
IKvMediaFile* ProxyMedia_Reader(tKVMEDIASTREAM* s) { return static_cast<IKvMediaFile*>(s->proxyReader); }

}  // namespace

// Expects the stream to be released already, and the project locked by the caller where there is
// one. The ordinal and index are saved because the record is opened as stream 0 of the proxy and
// must describe the media's stream again afterwards.
HRESULT MediaStream_OpenProxy(tKVMEDIASTREAM* s, LPCWSTR path) {
  const DWORD ordinal = s->ordinal;
  const LONG index = s->index;
  s->index = 0;  // the proxy holds one stream
  // Set for the time of the opening and taken back on each failure path.
  s->flags |= KVMEDIASTREAMF_PROXY;
  IKvFileIOManager* manager = Media_GetFileIOManager();
  PlatComPtr<IUnknown> object;
  HRESULT hr = manager ? manager->OpenReaderForPath(path, object.put()) : E_UNEXPECTED;
  PlatComPtr<IKvMediaFile> reader;
  if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IKvMediaFile, reader.putVoid());
  object = nullptr;
  if (FAILED(hr)) {
    s->flags |= KVMEDIASTREAMF_ERROR;
    s->flags &= ~KVMEDIASTREAMF_PROXY;
    s->ordinal = ordinal;
    s->index = index;
    return hr;
  }
  DWORD type = 0;
  LONG streamOrdinal = 0;
  hr = reader->GetStreamType(0, &type, &streamOrdinal);
  if (SUCCEEDED(hr) && type != KVMEDIATYPE_AUDIO) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    KVMEDIASTREAMDESC desc{};
    desc.size = sizeof desc;
    // The description is written straight into the stream's own format buffer, hence the capacity
    // given with it.
    desc.format = s->format;
    desc.formatCapacity = KVMEDIASTREAM_FORMATBYTES;
    hr = reader->GetStreamDescription(&desc, 0, 0);
    // A format larger than the buffer is refused before its size is stored.
    if (SUCCEEDED(hr) && desc.formatSize > KVMEDIASTREAM_FORMATBYTES) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
      s->formatBytes = desc.formatSize;
      UINT message = 0;
      hr = MediaStream_Open(s, s->media, reader.get(), &desc, &message);
      // Names the saved index, as the one in the record is 0 at this point.
      if (FAILED(hr)) KvErrorHandler_DetailsAddString(hr, u"Audio stream %d could not be opened from %s.", index, path);
    }
  }
  if (SUCCEEDED(hr)) {
    // The previous reader is let go only once the new one has opened completely.
    PlatComClear(s->proxyReader);
    s->proxyReader = reader.Detach();  // the stream's reference
  } else {
    reader = nullptr;
    s->flags |= KVMEDIASTREAMF_ERROR;
    s->flags &= ~KVMEDIASTREAMF_PROXY;
  }
  // Reached on success and on failures after the reader was obtained, but not when the file could
  // not be opened at all.
  s->media->flags |= KVMEDIA_CHANGED | KVMEDIA_RELOADED;
  s->ordinal = ordinal;
  // ProxyBuild_ReopenFromMedia later hands this index to the media's own reader, where 0 could be
  // a different stream.
  s->index = index;
  return hr;
}

// Callers that have already dealt with the transport, such as Media_BuildAudioProxy, pass TRUE for
// noSuspend.
HRESULT MediaStream_AttachProxy(tKVPROJECT* project, tKVMEDIASTREAM* s, LPCWSTR path, BOOL noSuspend) {
  if (!noSuspend) PlayCtl_Suspend();
  HRESULT hr;
  {
    ProjectLock hold(project, ProjectLock::kWrite);
    MediaStream_Release(s);
    hr = MediaStream_OpenProxy(s, path);
    if (project) {
      // Only a successful switch dirties the project, but the users are marked either way, since
      // the stream's old reader is gone in both cases.
      if (SUCCEEDED(hr)) Project_SetDirty(project, KVDIRTY_MEDIAPROXY);
      Project_MarkMediaUsersChanged(project, s->media);
      Project_UpdateLength(project, TRUE);
    }
  }
  Host_PostAppUpdate(KVAPPUPDATE_MEDIAPOOL | KVAPPUPDATE_PEAKS);
  if (!noSuspend) PlayCtl_Resume(0);
  return hr;
}

// Any failure to get the path or open the file counts as not current. The time compared is the one
// held in the media record; the media file itself is not looked at.
BOOL MediaStream_ProxyIsCurrent(tKVMEDIASTREAM* s) {
  if (!(s->flags & KVMEDIASTREAMF_PROXY) || !s->audio.format) return FALSE;
  WCHAR path[KVPROXY_PATHCHARS];
  if (FAILED(MediaStream_GetProxyPath(s, path, KVPROXY_PATHCHARS))) return FALSE;
  // Sharing for writing lets this open succeed while another handle has the proxy open with write
  // access.
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  const HRESULT hr = Proxy_IsCurrent(h, s->audio.format, s->media->fileTime);
  CloseHandle(h);
  // A stale proxy gives S_FALSE, which SUCCEEDED would accept, so the test is for S_OK exactly.
  return hr == S_OK;
}

HRESULT MediaStream_GetProxyPath(tKVMEDIASTREAM* s, LPWSTR buffer, int capacity) {
  if (capacity <= 0) return E_INVALIDARG;
  IKvMediaFile* reader = ProxyMedia_Reader(s);
  if (!reader) return E_FAIL;
  return reader->GetPath(buffer, capacity);
}

// Closes the file but keeps the reader object and the proxy flag, so the reader can be reopened
// later.
HRESULT MediaStream_CloseProxy(tKVMEDIASTREAM* s) {
  IKvMediaFile* reader = ProxyMedia_Reader(s);
  if (!(s->flags & KVMEDIASTREAMF_PROXY) || !reader) return E_FAIL;
  return reader->Close();
}

// A stream without a proxy is a success. The path is fetched first, then the reader's file is
// closed so that the stamp can be written in place.
HRESULT MediaStream_RestampProxy(tKVMEDIASTREAM* s) {
  if (!(s->flags & KVMEDIASTREAMF_PROXY) || !s->proxyReader) return S_OK;
  WCHAR path[KVPROXY_PATHCHARS];
  KV_RETURN_IF_FAILED(MediaStream_GetProxyPath(s, path, KVPROXY_PATHCHARS));
  MediaStream_CloseProxy(s);
  const HRESULT hr = Proxy_Restamp(path, s->media->fileTime);
  // Reopened even when the stamp could not be written, so the stream can go on reading; the result
  // returned is that of the stamp.
  ProxyMedia_Reader(s)->Reopen(GENERIC_READ, 0);
  return hr;
}

// Streams without a proxy are passed over: one current proxy beside an unproxied stream gives
// TRUE, one stale proxy gives FALSE whatever the others are.
BOOL Media_ProxiesCurrent(tKVMEDIA* media) {
  BOOL any = FALSE;
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) {
    tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    if (s->kind != KVMEDIASTREAM_AUDIO || !(s->flags & KVMEDIASTREAMF_PROXY)) continue;
    if (!MediaStream_ProxyIsCurrent(s)) return FALSE;
    any = TRUE;
  }
  return any;
}

HRESULT Media_RestampProxies(tKVMEDIA* media) {
  // Comes first because each restamp below writes the time held in the media record.
  Media_CheckFileTime(media);
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) {
    tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    // The first failure ends the loop, and the proxies after it keep their old stamp.
    if (s->kind == KVMEDIASTREAM_AUDIO) KV_RETURN_IF_FAILED(MediaStream_RestampProxy(s));
  }
  return S_OK;
}

int Media_GetCurrentProxyPaths(tKVMEDIA* media, WCHAR (*paths)[260], int max) {
  int n = 0;
  for (LONG i = 0; media->streams && i < media->streams->count && n < max; ++i) {
    tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    if (s->kind != KVMEDIASTREAM_AUDIO || !MediaStream_ProxyIsCurrent(s)) continue;
    // The count advances only when the path was obtained, so a failed slot is reused by the next
    // stream and the list has no gaps.
    if (SUCCEEDED(MediaStream_GetProxyPath(s, paths[n], 260))) ++n;
  }
  return n;
}

// Works from the paths alone, so it does not matter that the streams were reopened since the paths
// were taken. With a count of 0 the media's time is not checked either.
HRESULT Media_RestampProxyFiles(tKVMEDIA* media, WCHAR (*paths)[260], int count) {
  if (!count) return S_OK;
  Media_CheckFileTime(media);
  for (int i = 0; i < count; ++i) KV_RETURN_IF_FAILED(Proxy_Restamp(paths[i], media->fileTime));
  return S_OK;
}
