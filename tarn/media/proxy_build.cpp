// Building a media's audio proxies: streams with a current proxy are
// switched to it at once, the others get a build job that writes the proxy
// on the job thread and switches the stream on the GUI thread.
#include <cstring>

#include "host/job.h"
#include "host/services.h"
#include "media/proxy.h"
#include "media/proxy_media.h"
#include "platform/com/unknown.h"
#include "platform/files/filemove.h"
#include "platform/msgbox.h"
#include "playback/enginecallbacks.h"
#include "playback/enginehost.h"
#include "playback/suspend.h"
#include "prefs/prefids.h"
#include "project/appupdate.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/projlock.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/media_open.h"

namespace {

// When a build fails, a stream with this bit goes back to reading its media directly, while one
// without it stays marked unavailable.
constexpr DWORD kProxyBuildLevelReadable = 0x40u;  // the stream reads directly while its proxy fails

// Context of one queued build. `job` has to stay the first member, because the run and text
// callbacks get a tKVJOB pointer and cast it back to this type. The project, media and stream are
// plain pointers; the use added on the media when queueing is what the job holds until it
// finishes.
struct tKVPROXYJOB {
  tKVJOB job;
  tKVPROJECT* project;
  tKVMEDIA* media;
  tKVMEDIASTREAM* stream;
  LONG number;
  tKVPROXYSTAMP stamp;
  WAVEFORMATEX pcm;
  // A reference of the job's own, released in ProxyBuild_Finish or when queueing fails.
  IKvReadAudioStream* read;
  LONGLONG length;
  WCHAR path[KVPROXY_PATHCHARS];
  BOOL loopPresent;
  // Filled only when loopPresent is set; otherwise the writer is passed null instead.
  BYTE loopRecord[KVLOOPINFO_BYTES];
};

// Null means the jobs go to Job_Submit.
KVPROXYSUBMIT g_proxySubmit = nullptr;

// Keeps the information box from showing twice at once.
bool g_proxyInfoShowing = false;
// Set in the program's settings when the user ticked "Do not show this
// message again".
constexpr LONG kProxyInfoDontShowMetric = 3710;

const WCHAR kProxyInfoText[] =
    u"An audio proxy file is being built. You can cancel this operation by clicking on the cancel button on the left "
    u"side of the status bar.\n\nWorking with certain types of media files with particular audio compression schemes "
    u"can be inefficient and slow. To compensate for this, an audio proxy file is created for these formats to "
    u"dramatically increase speed and performance.";

// Without a settings root the box is shown each time and a tick in its check box cannot be stored.
void ProxyBuild_ShowInfo() {
  HKVMETRIC root = Host_Root();
  if (g_proxyInfoShowing || (root && KvGetMetricBool(root, kProxyInfoDontShowMetric, FALSE))) return;
  const tKVHOSTSERVICES& s = Host_Services();
  // Set before the box opens, because a modal box can dispatch messages that lead back here.
  g_proxyInfoShowing = true;
  if (s.messageBoxCheck) {
    int dontShow = 0;
    s.messageBoxCheck(Host_FrameWindow(), kProxyInfoText, MB_OK | MB_ICONINFORMATION, u"Do not show this message again",
                      &dontShow);
    if (dontShow && root) KvSetMetric(root, kProxyInfoDontShowMetric, 1);
  } else if (s.messageBox) {
    s.messageBox(Host_FrameWindow(), kProxyInfoText, nullptr, MB_OK | MB_ICONINFORMATION);
  }
  g_proxyInfoShowing = false;
}

// Returns the characters copied without the terminator and cuts the text to fit: a capacity of 10
// gives "Building " with its trailing space, returns 9 and puts the zero at index 9. With a
// capacity of 0 nothing is written.
int ProxyBuild_Text(tKVJOB* job, LPWSTR buffer, int capacity) {
  auto* j = reinterpret_cast<tKVPROXYJOB*>(job);
  std::u16string text = u"Building audio proxy for ";
  text += KvGetFileNamePtrW(j->media->path);
  int n = 0;
  for (; n < static_cast<int>(text.size()) && n + 1 < capacity; ++n) buffer[n] = text[static_cast<size_t>(n)];
  if (capacity > 0) buffer[n] = 0;
  return n;
}

// Second half of a job, entered with the result of the writing phase in job.result. On success the
// stream is switched to the new file; after that both outcomes settle the stream's flags and give
// back what ProxyBuild_Queue took.
HRESULT ProxyBuild_Finish(tKVPROXYJOB* j) {
  tKVMEDIASTREAM* s = j->stream;
  HRESULT hr = j->job.result;
  if (j->read) {
    PlatComClear(j->read);
  }
  if (SUCCEEDED(hr)) {
    // Playback is suspended before the write lock is taken and resumed after it is dropped, so the
    // stream is exchanged while nothing plays it.
    PlayCtl_Suspend();
    {
      ProjectLock hold(j->project, ProjectLock::kWrite);
      MediaStream_Release(s);
      // Replaces the job's result, so a proxy that was written but cannot be opened takes the
      // failure path below and is deleted too.
      hr = MediaStream_OpenProxy(s, j->path);
      if (j->project) {
        if (SUCCEEDED(hr)) Project_SetDirty(j->project, KVDIRTY_MEDIAPROXY);
        Project_MarkMediaUsersChanged(j->project, j->media);
        Project_UpdateLength(j->project, TRUE);
      }
    }
    Host_PostAppUpdate(KVAPPUPDATE_MEDIAPOOL | KVAPPUPDATE_PEAKS);
    PlayCtl_Resume(0);
  }
  {
    ProjectLock hold(j->project, ProjectLock::kWrite);
    // This flag makes later unforced calls of Media_BuildAudioProxy skip the stream instead of
    // failing again each time.
    if (FAILED(hr)) s->flags |= KVMEDIASTREAMF_PROXYFAILED;
    else s->flags &= ~KVMEDIASTREAMF_PROXYFAILED;
    s->flags &= ~KVMEDIASTREAMF_PROXYBUILD;
    if (FAILED(hr)) {
      // Proxy_WriteFile removes its own partial file, but the empty one made by Proxy_Create is
      // still there when the disk space check fails.
      DeleteFileW(j->path);
      // After a failed or cancelled write the stream was never released, so it can be used again
      // as it was. If opening the proxy failed, the error flag is set and the stream stays
      // unavailable.
      if ((s->flags & kProxyBuildLevelReadable) && !(s->flags & KVMEDIASTREAMF_ERROR)) {
        s->flags &= ~(KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR);
        if (j->project) Project_MarkMediaUsersChanged(j->project, j->media);
      } else {
        s->flags |= KVMEDIASTREAMF_UNAVAILABLE;
      }
    }
  }
  if (FAILED(hr)) Host_PostAppUpdate(KVAPPUPDATE_PEAKS);
  // Balances the use added in ProxyBuild_Queue. It comes last because the stream and the path of
  // the media are needed up to here.
  MediaPool_ReleaseMedia(MediaPool_Get(), j->media);
  return hr;
}

// Phase 0 does the slow writing and any other phase finishes the job.
HRESULT ProxyBuild_Run(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVPROXYJOB*>(job);
  if (phase != 0) return ProxyBuild_Finish(j);
  // Queueing only notes a full disk and submits the job anyway, so this check is the one that
  // stops the build.
  KV_RETURN_IF_FAILED(Proxy_CheckDiskSpace(j->length, &j->pcm, j->path));
  return Proxy_WriteFile(j->path, j->read, &j->pcm, &j->stamp, job, j->loopPresent ? j->loopRecord : nullptr);
}

// The format a proxy is written in. Compressed formats often report 0 bits per sample, which
// becomes 16: stereo at 44100 Hz then gives a block of 2 * 16 / 8 = 4 bytes and 176400 bytes per
// second. Searching and stamping both use this result, so a finished proxy is found again.
WAVEFORMATEX ProxyBuild_Pcm(const WAVEFORMATEX* f) {
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = f->nChannels;
  pcm.nSamplesPerSec = f->nSamplesPerSec;
  pcm.wBitsPerSample = f->wBitsPerSample ? f->wBitsPerSample : 16;
  pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * pcm.wBitsPerSample / 8);
  pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
  return pcm;
}

// Queues the build of one stream's proxy; the stream is marked building.
HRESULT ProxyBuild_Queue(tKVPROJECT* project, tKVMEDIA* media, tKVMEDIASTREAM* s, LONG number, bool* diskFull) {
  auto* j = reinterpret_cast<tKVPROXYJOB*>(Job_Alloc(sizeof(tKVPROXYJOB)));
  if (!j) return E_OUTOFMEMORY;
  j->job.run = ProxyBuild_Run;
  j->job.text = ProxyBuild_Text;
  j->project = project;
  j->media = media;
  j->stream = s;
  j->number = number;
  j->pcm = ProxyBuild_Pcm(s->audio.format);
  // Taken when queueing: if the media's file time changes during the build, the finished proxy
  // counts as stale.
  j->stamp = Proxy_MakeStamp(&j->pcm, media->fileTime);
  j->length = s->length;
  j->loopPresent = s->audio.loopBlock.present != 0;
  // Copied now because the stream will later take its loop information from the proxy.
  if (j->loopPresent) LoopInfo_ToBytes(&s->audio.loopBlock.info, j->loopRecord);
  {
    ProjectLock hold(project, ProjectLock::kWrite);
    // Set before the job is submitted, so that another call for the same media does not queue this
    // stream twice.
    s->flags |= KVMEDIASTREAMF_PROXYBUILD;
  }
  MediaPool_AddUse(MediaPool_Get(), media);
  // Creates the empty file at once, which settles which of the two folders the job writes to.
  HRESULT hr = Proxy_Create(j->path, number, media->path);
  if (SUCCEEDED(hr)) {
    *diskFull = Proxy_CheckDiskSpace(j->length, &j->pcm, j->path) == KVERR_DISKFULL;
    j->read = s->audio.read;
    if (j->read) j->read->AddRef();
    // Once submitted, the job is no longer touched here; ProxyBuild_Finish does the cleaning up.
    hr = j->read ? (g_proxySubmit ? g_proxySubmit : Job_Submit)(&j->job) : E_FAIL;
  }
  // The finishing phase does not run for a job that was not submitted, so everything taken above
  // is undone here.
  if (FAILED(hr)) {
    PlatComClear(j->read);
    {
      ProjectLock hold(project, ProjectLock::kWrite);
      s->flags &= ~KVMEDIASTREAMF_PROXYBUILD;
      s->flags |= KVMEDIASTREAMF_UNAVAILABLE;
    }
    // The path is empty when Proxy_Create itself failed.
    if (j->path[0]) DeleteFileW(j->path);
    MediaPool_ReleaseMedia(MediaPool_Get(), media);
    Job_Free(&j->job);
  }
  return hr;
}

// Lets a stream go of its proxy and opens it from its media's own reader.
HRESULT ProxyBuild_ReopenFromMedia(tKVPROJECT* project, tKVMEDIASTREAM* s) {
  ProjectLock hold(project, ProjectLock::kWrite);
  MediaStream_Release(s);
  if (s->proxyReader) {
    // Dropped only after the stream is released, since the stream was reading through it.
    PlatComClear(s->proxyReader);
  }
  s->flags &= ~KVMEDIASTREAMF_PROXY;
  PlatComPtr<IKvMediaFile> reader;
  KV_RETURN_IF_FAILED(Media_OpenReader(s->media, reader.put()));
  KVMEDIASTREAMDESC desc{};
  desc.size = sizeof desc;
  desc.format = s->format;
  desc.formatCapacity = KVMEDIASTREAM_FORMATBYTES;
  // The index is the stream's place in the media, not in the proxy; MediaStream_OpenProxy restores
  // it for this purpose.
  HRESULT hr = reader->GetStreamDescription(&desc, s->index, 0);
  UINT message = 0;
  if (SUCCEEDED(hr)) hr = MediaStream_Open(s, s->media, reader.get(), &desc, &message);
  return hr;
}

}  // namespace

// Disabled proxies, a null media and an offline media all count as success with nothing to do. The
// loop stops at the first stream that fails.
HRESULT Media_BuildAudioProxy(tKVPROJECT* project, tKVMEDIA* media, BOOL force) {
  if (!ProjPrefs_GetDword(kPrefCreateAudioProxyFiles) || !media || (media->flags & KVMEDIA_OFFLINE)) return S_OK;
  if (!MediaPool_Get()) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  bool suspended = false, built = false, diskFull = false;
  LONG number = -1;
  for (LONG i = 0; SUCCEEDED(hr) && media->streams && i < media->streams->count; ++i) {
    tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    if (s->kind != KVMEDIASTREAM_AUDIO) continue;
    // Counted before the tests below, so skipped streams keep their number: with video, audio,
    // audio the audio streams are 0 and 1, whichever of them needs a proxy.
    ++number;
    if ((s->flags & (KVMEDIASTREAMF_ERROR | KVMEDIASTREAMF_PROXYBUILD)) || !(s->flags & KVMEDIASTREAMF_PROXYLEVEL) ||
        ((s->flags & KVMEDIASTREAMF_PROXYFAILED) && !force) || s->audio.loadIntoMemory || !s->audio.format)
      continue;
    if (s->flags & KVMEDIASTREAMF_PROXY) {
      if (MediaStream_ProxyIsCurrent(s)) continue;
      // A stale proxy: the stream reads its media again until the new one is built.
      hr = ProxyBuild_ReopenFromMedia(project, s);
      if (FAILED(hr)) break;
    }
    const tKVHOSTSERVICES& services = Host_Services();
    // Done at most once per call, and only when some stream really needs work.
    if (!suspended && ((services.isTransportBusy && services.isTransportBusy()) || Project_IsMixerStateSet(project))) {
      PlayCtl_Suspend();
      Engine_ReleaseMediaStreams(s);
      suspended = true;
    }
    {
      ProjectLock hold(project, ProjectLock::kWrite);
      // The stream stays unavailable while its proxy is being built.
      s->flags |= KVMEDIASTREAMF_UNAVAILABLE;
    }
    const WAVEFORMATEX pcm = ProxyBuild_Pcm(s->audio.format);
    WCHAR path[KVPROXY_PATHCHARS];
    // Only S_OK will do: a stale, damaged or missing proxy is built anew, and Proxy_Create empties
    // an old file.
    if (Proxy_Find(&pcm, number, media->path, media->fileTime, path, KVPROXY_PATHCHARS) == S_OK) {
      hr = MediaStream_AttachProxy(project, s, path, TRUE);
      continue;
    }
    // Set even if queueing fails, because the stream's flags have changed by then and its users
    // must be told.
    built = true;
    hr = ProxyBuild_Queue(project, media, s, number, &diskFull);
    // With a full disk the job is going to fail, so the box announcing a build is left out.
    if (SUCCEEDED(hr) && !diskFull) ProxyBuild_ShowInfo();
  }
  if (built && project) Project_MarkMediaUsersChanged(project, media);
  if (suspended) {
    Host_PostAppUpdate(KVAPPUPDATE_MEDIAPOOL | KVAPPUPDATE_PEAKS);
    PlayCtl_ResumeTransport(0);
  }
  if (media->flags & KVMEDIA_PROXYPENDING) {
    media->flags &= ~KVMEDIA_PROXYPENDING;
    Host_PostAppUpdate(KVAPPUPDATE_PEAKS);
  }
  return hr;
}

// Passing null brings back Job_Submit.
void Proxy_SetSubmitForTest(KVPROXYSUBMIT submit) { g_proxySubmit = submit; }

HRESULT Media_BuildAudioProxyById(tKVPROJECT* project, DWORD mediaId) {
  tKVMEDIA* media = nullptr;
  KV_RETURN_IF_FAILED(MediaPool_FindById(MediaPool_Get(), mediaId, &media));
  return Media_BuildAudioProxy(project, media, FALSE);
}

HRESULT Project_BuildAudioProxies(tKVPROJECT* project) {
  if (!project) return E_FAIL;
  if (!ProjPrefs_GetDword(kPrefCreateAudioProxyFiles)) return S_OK;
  tKVMEDIAMAP* pool = &project->mediaMap;
  for (LONG i = 0; i < MediaPool_GetCount(pool); ++i) {
    tKVMEDIA* media = MediaMap_EntryAt(pool, i);
    if (!media) continue;
    // Holds the media while its streams are worked on.
    MediaPool_AddUse(pool, media);
    // The result is ignored so that one failing media does not keep the rest from getting their
    // proxies.
    Media_BuildAudioProxy(project, media, FALSE);
    // Lasts to the end of the pass, so the use is released under the write lock.
    ProjectLock hold(project, ProjectLock::kWrite);
    MediaPool_ReleaseMedia(pool, media);
  }
  return S_OK;
}
