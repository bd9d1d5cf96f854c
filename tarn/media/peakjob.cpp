// The peak job: the peak object builds its file on the job thread while the
// job holds its stream; the GUI thread installs the result.
#include "media/peakjob.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/com/unknown.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/threads/critical_section.h"
#include "platform/unicode.h"
#include "project/projprefs.h"
#include "host/job.h"
#include "host/services.h"
#include "project/appupdate.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/peaks/peak.h"
#include "tarnk/loops/peaks/peaksource.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"

namespace {

constexpr DWORD kPeakJobFlags = KVJOB_HAS_PATH;
constexpr DWORD kPeakJobErrorContext = 4;
constexpr DWORD kPeakFileFlags = KVPEAK_READONLY;

struct tKVPEAKJOB {
  tKVJOB job;
  WCHAR path[KVJOB_PATH_CHARS];
  tKVMEDIASTREAM* stream;  // null once the stream let the job go
  IKvAudioPeak* peak;
  // Held while the job thread uses the stream; a release waits on it.
  CRITICAL_SECTION use;
  std::atomic<bool> cancelled;
};

class PeakJobProgress final : public CKvAudioPeakProgress {
 public:
  explicit PeakJobProgress(tKVPEAKJOB* job) : job_(job) {}
  int Begin(LPCWSTR, ULONGLONG total) override {
    scale_ = total ? 100.0 / static_cast<double>(total) : 0.0;
    return GoOn();
  }
  int Step(ULONGLONG done) override {
    const LONG percent = static_cast<LONG>(static_cast<double>(done) * scale_);
    if (percent != last_) Job_SetProgress(&job_->job, last_ = percent);
    return GoOn();
  }
  void End(HRESULT result) override {
    if (SUCCEEDED(result)) Job_SetProgress(&job_->job, 100);
  }

 private:
  int GoOn() const { return job_->cancelled.load() || (job_->job.flags & KVJOB_CANCELLED) ? 0 : 1; }
  tKVPEAKJOB* job_;
  double scale_ = 0;
  LONG last_ = -1;
};

// The samples of a stream whose file the kernel cannot read itself (the
// sound of a video file, decoded by its reader): read through the stream.
class PeakJobStreamSource final : public CKvAudioPeakStreamReader {
 public:
  PeakJobStreamSource(IKvReadAudioStream* read, const WAVEFORMATEX& format, LONGLONG frames, LPCWSTR path, LONG index)
      : read_(read), format_(format), frames_(frames), index_(index) {
    lstrcpynW(path_, path, KVJOB_PATH_CHARS);
  }
  void Destroy(UINT flags) override {
    read_ = nullptr;
    this->~PeakJobStreamSource();
    CKvAudioPeakStreamReader::Destroy(flags);
  }
  HRESULT Open() override { return S_OK; }
  HRESULT Read(LONGLONG position, DWORD, void* buffer, DWORD frames, DWORD* got) override {
    if (got) *got = 0;
    const HRESULT hr = read_->ReadFrames(position, buffer, frames, got);
    return hr == S_FALSE ? S_OK : hr;  // past the end: nothing more, no failure
  }
  HRESULT ReadAs(LONGLONG, DWORD, void*, DWORD, DWORD* got, const WAVEFORMATEX*) override {
    if (got) *got = 0;
    return E_NOTIMPL;
  }
  HRESULT Close() override { return S_OK; }
  const WAVEFORMATEX* GetFormat() override { return &format_; }
  LONG GetStreamIndex() override { return index_; }
  LONGLONG GetLength() override { return frames_; }
  HRESULT GetFileName(LPWSTR buffer, int size, int) override {
    if (buffer && size >= 1) lstrcpynW(buffer, path_, size);
    return S_OK;
  }

 private:
  PlatComPtr<IKvReadAudioStream> read_;
  WAVEFORMATEX format_;
  LONGLONG frames_;
  LONG index_;
  WCHAR path_[KVJOB_PATH_CHARS];
};

// The source of a stream's peaks: none (the kernel reads the file by its
// name) for the files it reads itself, else the stream.
CKvAudioPeakStreamReader* PeakJob_StreamSource(tKVMEDIASTREAM* stream) {
  CKvAudioPeakStreamReader* file = nullptr;
  const HRESULT readable = KvAudio_CreateWaveFileStreamReader(&file, stream->media->path);
  KvAudio_DestroyWaveFileStreamReader(file);
  if (readable == S_OK || !stream->audio.read) return nullptr;
  WAVEFORMATEX format;
  std::memcpy(&format, stream->format, sizeof format);
  format.cbSize = 0;
  return KvPeakSourceNew<PeakJobStreamSource>(stream->audio.read, format, stream->audio.frames, stream->media->path,
                                              static_cast<LONG>(stream->index));
}

HRESULT PeakJob_Finish(tKVPEAKJOB* j) {
  HRESULT hr = j->job.result;
  // A job its stream let go of has nothing to install and nothing failed.
  const bool letGo = j->cancelled.load();
  if (letGo) hr = S_FALSE;
  else if (j->job.flags & KVJOB_CANCELLED) hr = KVERR_CANCELLED;
  tKVMEDIASTREAM* stream = j->stream;
  if (FAILED(hr) && j->peak) {
    PlatComClear(j->peak);
  }
  if (stream) {
    stream->audio.peaks = j->peak;  // the stream takes the job's reference
    j->peak = nullptr;
    stream->audio.peakJob = nullptr;
    if (!stream->audio.peaks) stream->audio.peaksFailed = 1;
    if (stream->media) stream->media->useCount--;
    // Views drew a placeholder while the peaks were built.
    Host_PostAppUpdate(KVAPPUPDATE_PEAKS);
  } else if (j->peak) {
    PlatComClear(j->peak);
  }
  DeleteCriticalSection(&j->use);
  return hr == KVS_PEAKSVALID ? S_OK : hr;
}

}  // namespace

HRESULT PeakJob_Run(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVPEAKJOB*>(job);
  if (phase != 0) return PeakJob_Finish(j);
  PlatCriticalSectionLock hold(&j->use);
  // Let go of by its stream (a refresh or a close): not a failure, which
  // would hold and then cancel the jobs queued after it, among them the
  // stream's next build.
  if (!j->stream || !j->peak || j->cancelled.load()) return S_FALSE;
  PeakJobProgress progress(j);
  const DWORD flags = ProjPrefs_GetDword(kPrefBuild8BitPeaks) ? 0 : KVPEAKBUILD_16BIT;
  const HRESULT hr = j->peak->Build(flags, &progress);
  return FAILED(hr) && j->cancelled.load() ? S_FALSE : hr;
}

HRESULT MediaStream_BuildPeaks(tKVMEDIASTREAM* stream) {
  if (!stream || stream->kind != KVMEDIASTREAM_AUDIO || !stream->media) return E_INVALIDARG;
  tKVMEDIA* media = stream->media;
  if (stream->audio.peaks || stream->audio.peakJob || (media->flags & KVMEDIA_PROXYPENDING)) return S_OK;
  if (stream->audio.peaksFailed) return 1;
  const LONG normal = static_cast<LONG>(ProjPrefs_GetDword(kPrefNormalPeakRatio));
  if (normal < 0) {
    stream->audio.peaksFailed = 1;
    return E_ABORT;
  }
  // Short media keep their peaks in memory and leave no peak file.
  const bool inMemory = Media_PeaksInMemory(media) != FALSE;
  PlatComPtr<IKvAudioPeak> peak;
  CKvAudioPeakStreamReader* source = PeakJob_StreamSource(stream);
  const DWORD flags = (inMemory ? kPeakFileFlags | KVPEAK_MEMORY : kPeakFileFlags) | (source ? KVPEAK_OWNSOURCE : 0u);
  HRESULT hr = KvAudioPeak_CreateInstance(peak.put(), source, media->path, nullptr, normal,
                                          static_cast<LONG>(ProjPrefs_GetDword(kPrefSuperPeakRatio)), flags);
  if (FAILED(hr) || !peak) {
    stream->audio.peaksFailed = 1;
    return FAILED(hr) ? hr : E_FAIL;
  }
  stream->audio.peaksInMemory = inMemory ? 1 : 0;
  auto* j = reinterpret_cast<tKVPEAKJOB*>(Job_Alloc(sizeof(tKVPEAKJOB)));
  if (!j) {
    stream->audio.peaksFailed = 1;
    return E_OUTOFMEMORY;
  }
  j->job.run = PeakJob_Run;
  j->job.flags = kPeakJobFlags;
  j->job.errorContextId = kPeakJobErrorContext;
  lstrcpynW(j->path, media->path, KVJOB_PATH_CHARS);
  j->stream = stream;
  j->peak = peak.get();
  new (&j->cancelled) std::atomic<bool>(false);
  InitializeCriticalSection(&j->use);
  stream->audio.peakJob = j;
  media->useCount++;  // the media outlives the job
  hr = Job_Submit(&j->job);
  if (FAILED(hr)) {
    stream->audio.peakJob = nullptr;
    media->useCount--;
    peak = nullptr;
    DeleteCriticalSection(&j->use);
    Job_Free(&j->job);
    return hr;
  }
  peak.Detach();  // the job's reference now
  return hr;
}

HRESULT MediaStream_ReleasePeaks(tKVMEDIASTREAM* stream, DWORD failedValue, BOOL force) {
  if (!stream || stream->kind != KVMEDIASTREAM_AUDIO) return E_UNEXPECTED;
  if (auto* j = static_cast<tKVPEAKJOB*>(stream->audio.peakJob)) {
    // Waits until the builder noticed and no longer reads the stream; a job
    // that has not started yet finds its stream gone.
    j->cancelled.store(true);
    {
      PlatCriticalSectionLock hold(&j->use);
      j->stream = nullptr;
    }
    stream->audio.peakJob = nullptr;
    if (stream->media) stream->media->useCount--;
  }
  IKvAudioPeak* peak = static_cast<IKvAudioPeak*>(stream->audio.peaks);
  HRESULT hr = S_OK;
  if (!peak) {
    hr = E_UNEXPECTED;
  } else {
    WCHAR file[KVJOB_PATH_CHARS] = {};
    const bool fileGone = !stream->audio.peaksInMemory &&
                          (FAILED(peak->GetPeakFileName(file, KVJOB_PATH_CHARS)) || !file[0] ||
                           GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES);
    if (force || fileGone) {
      PlatComClear(stream->audio.peaks);
    }
  }
  stream->audio.peaksFailed = failedValue;
  return hr;
}

BOOL Media_PeaksInMemory(tKVMEDIA* media) {
  tKVMEDIASTREAM* stream = media ? Media_FindStream(media, KVMEDIASTREAM_AUDIO) : nullptr;
  if (!stream) return FALSE;
  const LONGLONG limit =
      static_cast<LONGLONG>(static_cast<LONG>(ProjPrefs_GetDword(kPrefRamOnlyPeaksThresholdSeconds))) * 10000000;
  return stream->length <= limit ? TRUE : FALSE;
}

HRESULT Media_ReleasePeakObjects(tKVMEDIA* media, DWORD failedValue, BOOL force) {
  if (!media) return E_INVALIDARG;
  for (LONG i = 0;; ++i) {
    tKVMEDIASTREAM* stream = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, i);
    if (!stream) return S_OK;
    KV_RETURN_IF_FAILED(MediaStream_ReleasePeaks(stream, failedValue, force));
  }
}

HRESULT Media_DiscardPeaks(tKVMEDIA* media) {
  if (!media || (media->flags & KVMEDIA_OFFLINE)) return S_OK;
  for (LONG i = 0;; ++i) {
    tKVMEDIASTREAM* stream = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, i);
    if (!stream) return S_OK;
    if ((stream->flags & KVMEDIASTREAMF_UNAVAILABLE) || stream->audio.peakJob) continue;
    if (auto* peak = static_cast<IKvAudioPeak*>(stream->audio.peaks)) {
      WCHAR file[KVJOB_PATH_CHARS] = {};
      const bool onDisk = !stream->audio.peaksInMemory && SUCCEEDED(peak->GetPeakFileName(file, KVJOB_PATH_CHARS));
      // The object lets go of its file before the file goes.
      PlatComClear(stream->audio.peaks);
      if (onDisk && file[0] && !DeleteFileW(file) && GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES)
        return HRESULT_FROM_WIN32(GetLastError());
    }
    stream->audio.peaksFailed = 0;
  }
}
