// The render job: a request's outputs written one at a time on the job
// thread, with a step on the GUI thread between them; the progress object
// through which a write reports and hears a cancel; the mix, per-track,
// render-to-new-track and deferred template submissions.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/job.h"
#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/unicode.h"
#include "project/mediamaps.h"
#include "project/metasource.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render_request.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/summary.h"

std::mutex& RenderJob_TextLock();

namespace {

constexpr DWORD kRenderErrorContext = 7;
constexpr DWORD kRenderJobFlags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH | KVJOB_HAS_PATH;
constexpr UINT kRenderStringMix = 2635;       // "Rendering %s"
constexpr UINT kRenderStringPublish = 1814;   // "Please wait, rendering your current project."
constexpr DWORD kRenderBlockFrames = 4096;
constexpr WCHAR kRenderJobAside[] = u".tarnrender";

inline constexpr IID IID_IKvRenderProgress = {0xD6EBCEC1, 0x766C, 0x11D3,
                                              {0x96, 0x27, 0x00, 0xC0, 0x4F, 0x68, 0xBE, 0x42}};

tKVRENDERHOOKS g_renderHooks;

}  // namespace

// What a write reports its progress to.
struct IKvRenderProgress : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTotal(DWORD reserved, ULONGLONG total) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTotalKeep(ULONGLONG total) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPosition(ULONGLONG position) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryCancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2() = 0;
};
PLAT_INTERFACE(IKvRenderProgress, IID_IKvRenderProgress, IUnknown);

// The job record; the path after the header is the file being written.
struct tKVRENDERJOBREC {
  tKVJOB job;
  WCHAR fileName[KVJOB_PATH_CHARS];
  WCHAR typeText[64];
  WCHAR templateName[KVRENDER_PATHCHARS];
  LONG templateClass;
  LONGLONG rangeStart;
  LONGLONG rangeLength;
  _summarylisttag* summary;  // deferred jobs: stored into the project's summary
  tKVPROJECT* project;
  tKVRENDERREQUEST request;
  DWORD outputsDone;
  DWORD finishOptions;
  DWORD finished;
  DWORD deferred;
  // Ours: the output written by the last job-thread step, for the GUI step.
  tKVRENDEROUTPUT* written;
};

namespace {

tKVRENDERJOBREC* RenderJob_Rec(tKVJOB* job) { return reinterpret_cast<tKVRENDERJOBREC*>(job); }

// The progress of one write: its position against its total, reported to
// the job as the share of all outputs done.
class CKvRenderProgress final : public PlatComObject<IKvRenderProgress> {
 public:
  explicit CKvRenderProgress(tKVRENDERJOBREC* job) : job_(job) {}
  HRESULT STDMETHODCALLTYPE SetTotal(DWORD, ULONGLONG total) override {
    total_ = total;
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTotalKeep(ULONGLONG total) override {
    total_ = total;
    position_ = std::min(position_, total_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPosition(ULONGLONG position) override {
    position_ = std::min(position, total_);
    const double p = total_ ? static_cast<LONG>(static_cast<double>(position_) / total_ * 100.0 + 0.5) : 100;
    const double outputs = std::max<DWORD>(job_->request.outputCount, 1);
    Job_SetProgress(&job_->job, static_cast<LONG>(job_->outputsDone / outputs * 100.0 + p / outputs + 0.5));
    return QueryCancel();
  }
  HRESULT STDMETHODCALLTYPE QueryCancel() override {
    return (job_->job.flags & KVJOB_CANCELLED) ? KVERR_CANCELLED : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }

 private:
  ~CKvRenderProgress() override = default;
  tKVRENDERJOBREC* job_;
  ULONGLONG total_ = 0;
  ULONGLONG position_ = 0;
};

// Markers and summary into a RIFF WAVE file; other formats carry none.
HRESULT RenderJob_WriteMeta(CKvMetaSource* meta, LPCWSTR path, DWORD rate) {
  if (!meta) return S_OK;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  DWORD body = 0, form = 0;
  const HRESULT id = riff_ReadFileID(f, &body, &form);
  CloseHandle(f);
  constexpr DWORD kWave = 0x45564157u;  // "WAVE"
  if (FAILED(id) || form != kWave) return S_OK;
  return KvFMMeta_WriteMetaStream(path, 0, rate, MetaSource_Meta(meta));
}

// The output's audio pulled through the writer beside the target: the
// frames, then markers, loop information and project link, then the rename.
// A cancel or a failure deletes what was written: a cut-off render is no
// file anyone asked for. An older target stays as it was.
HRESULT RenderJob_WriteFile(tKVRENDERJOBREC* r, tKVRENDEROUTPUT* o, CKvRenderProgress* progress) {
  tKVRENDERREQUEST& q = r->request;
  if (!q.renderer) return E_UNEXPECTED;
  const auto* w = reinterpret_cast<const WAVEFORMATEX*>(o->waveFormat);
  const std::u16string target(o->path);
  const std::u16string aside = target + kRenderJobAside;
  PlatComPtr<IKvWriteFile> writer;
  HRESULT hr = Render_CreateWriter(q.renderer, aside.c_str(), w, writer.put());
  if (FAILED(hr)) {
    DeleteFileW(aside.c_str());
    return hr;
  }
  // Video streams first, numbered from 0; a writer without pictures takes
  // the sound alone.
  if (o->videoCount) {
    PlatComPtr<IKvWriteFileVideo> pictures;
    if (SUCCEEDED(writer->QueryInterface(IID_IKvWriteFileVideo, pictures.putVoid())) && pictures)
      for (DWORD i = 0; i < o->videoCount && SUCCEEDED(hr); ++i) hr = pictures->AddVideoStream(o->video[i], i);
  }
  IKvReadAudioStream* stream = o->audioCount ? o->audio[0] : nullptr;
  std::vector<BYTE> block(static_cast<size_t>(kRenderBlockFrames) * w->nBlockAlign);
  progress->SetTotal(0, static_cast<ULONGLONG>(q.frames));
  LONGLONG at = 0;
  while (SUCCEEDED(hr) && stream && at < q.frames) {
    const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(kRenderBlockFrames, q.frames - at));
    DWORD got = 0;
    hr = stream->ReadFrames(at, block.data(), want, &got);
    if (FAILED(hr) && hr != KVERR_ENDOFSTREAM) break;
    const bool ended = hr != S_OK || got == 0;
    hr = S_OK;
    if (got > want) got = want;  // a stream never writes more than asked for
    if (got) hr = writer->WriteFrames(block.data(), got);
    at += got;
    if (SUCCEEDED(hr)) hr = progress->SetPosition(static_cast<ULONGLONG>(at));
    if (ended) break;
  }
  // A stream that ends early still gives a file of the render's length.
  if (SUCCEEDED(hr) && at < q.frames) {
    std::fill(block.begin(), block.end(), w->wBitsPerSample == 8 ? 0x80 : 0);
    while (SUCCEEDED(hr) && at < q.frames) {
      const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(kRenderBlockFrames, q.frames - at));
      hr = writer->WriteFrames(block.data(), n);
      at += n;
      if (SUCCEEDED(hr)) hr = progress->SetPosition(static_cast<ULONGLONG>(at));
    }
  }
  const HRESULT finished = writer->Finish();
  writer = nullptr;
  if (hr == KVERR_CANCELLED) {
    DeleteFileW(aside.c_str());
    return hr;
  }
  if (SUCCEEDED(hr)) hr = finished;
  if (SUCCEEDED(hr)) hr = RenderJob_WriteMeta(o->meta, aside.c_str(), w->nSamplesPerSec);
  if (SUCCEEDED(hr) && q.loopInfoPresent) {
    // Formats without a loop chunk simply carry none.
    hr = KvLoopChunk_Write(aside.c_str(), q.loopInfo);
    if (hr == KVERR_FILEOPEN) hr = S_OK;
  }
  if (SUCCEEDED(hr)) hr = Render_WriteProjectLink(aside.c_str(), &q.link);
  if (SUCCEEDED(hr) && !MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
  if (FAILED(hr)) DeleteFileW(aside.c_str());
  return hr;
}

// Job thread: one output, with the engine prepared for its bus around it.
// A window-less run plays with the track effects skipped, but a file
// rendered must sound as the project does: they run for the whole render.
HRESULT RenderOutput_Write(tKVRENDERJOBREC* r, tKVRENDEROUTPUT* o) {
  if (o->skip) return S_OK;
  tKVRENDERREQUEST& q = r->request;
  std::memcpy(o->waveFormat, q.waveFormat, sizeof o->waveFormat);
  const BOOL effectsSkipped = HostEngine_TrackFxSkipAll();
  HostEngine_SetTrackFxSkipAll(FALSE);
  auto progress = PlatComPtr<CKvRenderProgress>::Adopt(new (std::nothrow) CKvRenderProgress(r));
  HRESULT hr = progress ? S_OK : E_OUTOFMEMORY;
  const BOOL engine = Render_StreamsFromEngine() && o->audioCount;
  const auto* w = reinterpret_cast<const WAVEFORMATEX*>(o->waveFormat);
  if (SUCCEEDED(hr) && engine) hr = Project_PrepareEngineBuses(r->project, w, q.start, q.length, o->busMask);
  if (SUCCEEDED(hr)) hr = RenderJob_WriteFile(r, o, progress.get());
  progress = nullptr;
  for (DWORD i = 0; i < o->audioCount; ++i) o->audio[i]->Release();
  o->audioCount = 0;
  if (engine) {
    const HRESULT ended = Project_EngineHostCall(r->project, o->busMask);
    if (SUCCEEDED(hr) && FAILED(ended)) hr = ended;
  }
  HostEngine_SetTrackFxSkipAll(effectsSkipped);
  return hr;
}

void RenderJob_FreeSummary(tKVRENDERJOBREC* r) {
  if (!r->summary) return;
  KvSummary_Free(r->summary);
  delete r->summary;
  r->summary = nullptr;
}

// After a cancel or a failure: everything the job holds let go.
void RenderJob_CleanUp(tKVRENDERJOBREC* r) {
  if (r->written) RenderRequest_FreeOutput(r->written);
  r->written = nullptr;
  RenderRequest_Release(&r->request);
  RenderJob_FreeSummary(r);
}

// GUI thread, after an output was written.
HRESULT RenderJob_GuiStep(tKVRENDERJOBREC* r) {
  tKVRENDERREQUEST& q = r->request;
  if (tKVRENDEROUTPUT* o = r->written) {
    r->written = nullptr;
    if (q.addToProject) {
      o->next = q.finished;
      q.finished = o;
    } else {
      RenderRequest_FreeOutput(o);
    }
  }
  if (q.pending) return S_OK;
  if (g_renderHooks.rendered) g_renderHooks.rendered(r->project, r->fileName, q.addToProject ? TRUE : FALSE);
  if (q.addToProject) {
    // Oldest first: the files open in the order they were written.
    std::vector<tKVRENDEROUTPUT*> files;
    for (tKVRENDEROUTPUT* o = q.finished; o; o = o->next) files.insert(files.begin(), o);
    for (tKVRENDEROUTPUT* o : files)
      if (g_renderHooks.openIntoProject) g_renderHooks.openIntoProject(o->path);
  }
  // A track silenced for samples that are not numbers left a mix without it:
  // the files stay, and the finished job fails with each such track named.
  if (r->project && !r->deferred) HostEngine_NoteSilencedTracks(r->project);
  RenderRequest_Release(&q);
  if (r->finishOptions && g_renderHooks.runFinished) g_renderHooks.runFinished(&r->job);
  return S_OK;
}

// GUI thread: a deferred job builds its request from its template.
HRESULT RenderJob_SetUpDeferred(tKVRENDERJOBREC* r) {
  r->outputsDone = 0;
  tKVPROJECT* project = Host_CurrentProject();
  if (!project) return E_UNEXPECTED;
  HRESULT hr = RenderRequest_InitFromTemplate(r->templateClass, &r->request, project, r->fileName, r->templateName,
                                              r->rangeStart, r->rangeLength);
  if (r->summary) {
    _summarylisttag* target = Project_GetSummaryInfo(project);
    for (DWORD i = 0; target && i < r->summary->count; ++i)
      KvSummary_SetItem(target, r->summary->items[i].id, r->summary->items[i].text);
  }
  RenderJob_FreeSummary(r);
  if (hr == KVRENDER_S_NOTHING) hr = KVRENDER_E_NOTHING;
  if (FAILED(hr)) return hr;
  r->project = project;
  KV_RETURN_IF_FAILED(RenderRequest_Prepare(project, &r->request));
  return r->request.pending ? S_OK : E_UNEXPECTED;
}

tKVRENDERJOBREC* RenderJob_Alloc(UINT stringId) {
  auto* r = reinterpret_cast<tKVRENDERJOBREC*>(Job_Alloc(sizeof(tKVRENDERJOBREC)));
  if (!r) return nullptr;
  r->job.run = RenderJob_Run;
  r->job.text = RenderJob_GetText;
  r->job.notify = g_renderHooks.notify;
  r->job.flags = kRenderJobFlags;
  r->job.errorContextId = kRenderErrorContext;
  r->job.stringId = stringId;
  return r;
}

HRESULT RenderJob_Submit(tKVPROJECT* project, tKVRENDERREQUEST* request, bool mix) {
  if (!project || !request) return E_INVALIDARG;
  tKVRENDERJOBREC* r = RenderJob_Alloc(kRenderStringMix);
  if (!r) {
    RenderRequest_Release(request);
    return E_OUTOFMEMORY;
  }
  HRESULT hr = mix ? RenderRequest_SettleRange(project, request) : S_OK;
  r->request = *request;
  *request = tKVRENDERREQUEST{};
  r->project = project;
  if (SUCCEEDED(hr)) hr = RenderRequest_Prepare(project, &r->request);
  if (SUCCEEDED(hr) && !r->request.pending) hr = E_UNEXPECTED;
  if (FAILED(hr)) {
    RenderRequest_Release(&r->request);
    Job_Free(&r->job);
    return hr;
  }
  lstrcpynW(r->fileName, r->request.pending->path, KVJOB_PATH_CHARS);
  r->finishOptions = mix && !r->request.addToProject ? 1 : 0;
  hr = Job_Submit(&r->job);
  if (FAILED(hr)) {
    RenderRequest_Release(&r->request);
    Job_Free(&r->job);
  }
  return hr;
}

}  // namespace

const tKVRENDERHOOKS& RenderJob_Hooks() { return g_renderHooks; }
void RenderJob_SetHooks(const tKVRENDERHOOKS* hooks) { g_renderHooks = hooks ? *hooks : tKVRENDERHOOKS{}; }

HRESULT RenderJob_SubmitMix(tKVPROJECT* project, tKVRENDERREQUEST* request) {
  return RenderJob_Submit(project, request, true);
}

HRESULT RenderJob_SubmitTrack(tKVPROJECT* project, tKVRENDERREQUEST* request) {
  return RenderJob_Submit(project, request, false);
}

HRESULT RenderJob_SubmitTemplate(const tKVRENDERTEMPLATEJOB* record) {
  if (!record) return E_INVALIDARG;
  tKVRENDERJOBREC* r = RenderJob_Alloc(record->stringId ? record->stringId : kRenderStringPublish);
  if (!r) return E_OUTOFMEMORY;
  r->deferred = 1;
  lstrcpynW(r->fileName, record->outputPath, KVJOB_PATH_CHARS);
  lstrcpynW(r->templateName, record->templateName, KVRENDER_PATHCHARS);
  lstrcpynW(r->typeText, record->typeText, 20);
  r->templateClass = record->rendererClass;
  r->rangeStart = record->start;
  r->rangeLength = record->length;
  if (record->summary) {
    r->summary = new (std::nothrow) _summarylisttag{};
    if (!r->summary || FAILED(KvSummary_Copy(r->summary, record->summary))) {
      RenderJob_FreeSummary(r);
      Job_Free(&r->job);
      return E_OUTOFMEMORY;
    }
  }
  const HRESULT hr = Job_Submit(&r->job);
  if (FAILED(hr)) {
    RenderJob_FreeSummary(r);
    Job_Free(&r->job);
  }
  return hr;
}

HRESULT RenderJob_Run(tKVJOB* job, int onGui) {
  tKVRENDERJOBREC* r = RenderJob_Rec(job);
  if (!r) return E_INVALIDARG;
  tKVRENDERREQUEST& q = r->request;
  if (job->flags & KVJOB_CANCELLED) {
    if (onGui) RenderJob_CleanUp(r);
    return KVERR_CANCELLED;
  }
  if (r->deferred && !r->project) {
    if (!onGui) return KVJOB_S_CONTINUE_ON_GUI;
    const HRESULT hr = RenderJob_SetUpDeferred(r);
    if (FAILED(hr)) RenderJob_CleanUp(r);
    return hr;
  }
  if (onGui) {
    if (FAILED(job->result)) {
      RenderJob_CleanUp(r);
      return job->result;
    }
    RenderJob_GuiStep(r);
    // The thread's step answered "go on": its output is done, more remain.
    return job->result == KVJOB_S_CONTINUE_ON_GUI ? S_OK : job->result;
  }
  tKVRENDEROUTPUT* o = q.pending;
  if (!o) return E_UNEXPECTED;
  {
    // The progress text reads which file is written from the GUI thread.
    std::lock_guard<std::mutex> hold(RenderJob_TextLock());
    q.pending = o->next;
    o->next = nullptr;
    r->written = o;
    lstrcpynW(r->fileName, o->path, KVJOB_PATH_CHARS);
  }
  const HRESULT hr = RenderOutput_Write(r, o);
  if (SUCCEEDED(hr)) {
    PlatComPtr<IKvRenderHooks> hooks;
    if (SUCCEEDED(q.renderer->QueryInterface(IID_IKvRenderHooks, hooks.putVoid())) && hooks)
      hooks->AfterFile(Host_FrameWindow(), o->path);
  }
  ++r->outputsDone;
  return SUCCEEDED(hr) && q.pending ? KVJOB_S_CONTINUE_ON_GUI : hr;
}

DWORD RenderJob_IsFinished(tKVJOB* job) {
  return job && job->run == RenderJob_Run ? RenderJob_Rec(job)->finished : 0;
}

// Guards the file a render job is writing, which its progress text reads.
std::mutex& RenderJob_TextLock() {
  static std::mutex lock;
  return lock;
}

int RenderJob_GetText(tKVJOB* job, LPWSTR buffer, int capacity) {
  if (!job || !buffer || capacity <= 0) return 0;
  // Other jobs shown in the render progress window (a device export) say
  // their own text.
  if (job->run != RenderJob_Run) return job->text && job->text != RenderJob_GetText ? job->text(job, buffer, capacity)
                                                                                     : Job_DefaultText(job, buffer, capacity);
  tKVRENDERJOBREC* r = RenderJob_Rec(job);
  std::lock_guard<std::mutex> hold(RenderJob_TextLock());
  LPCWSTR path = RenderJob_CurrentPath(job);
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  const LPCWSTR format = Host_String(job->stringId);
  return KvPrintF(buffer, capacity, format && format[0] ? format : u"Rendering %s", name, r->typeText);
}

DWORD RenderJob_OutputCount(tKVJOB* job) {
  if (!job || job->run != RenderJob_Run) return 0;
  tKVRENDERJOBREC* r = RenderJob_Rec(job);
  return r->request.outputCount;
}

DWORD RenderJob_FinishOptions(tKVJOB* job) {
  return job && job->run == RenderJob_Run ? RenderJob_Rec(job)->finishOptions : 0;
}

void RenderJob_SetFinished(tKVJOB* job) {
  if (job && job->run == RenderJob_Run) RenderJob_Rec(job)->finished = 1;
}

LPCWSTR RenderJob_CurrentPath(tKVJOB* job) {
  if (job->run != RenderJob_Run) return (job->flags & KVJOB_HAS_PATH) ? Job_PathOf(job) : u"";
  tKVRENDERJOBREC* r = RenderJob_Rec(job);
  return r->request.pending ? r->request.pending->path : r->fileName;
}

HRESULT Render_RenderTrack(tKVPROJECT* project, tKVRENDERDESC* desc, tKVTRACK* track) {
  if (!project || !desc) return E_INVALIDARG;
  if (Host_StopAll(0) < 0) {
    Render_ReleaseSettings(desc);
    return E_FAIL;
  }
  tKVRENDERREQUEST request{};
  HRESULT hr = RenderRequest_Init(desc, &request, track, project);
  request.streams = desc->streams;
  Render_ReleaseSettings(desc);
  if (hr == KVRENDER_S_NOTHING) hr = KVRENDER_E_NOTHING;
  if (FAILED(hr)) {
    RenderRequest_Release(&request);
    return hr;
  }
  return RenderJob_SubmitTrack(project, &request);
}

namespace {
KVRENDERTOTRACKDLG g_toTrackDialog;
}  // namespace

void Render_SetToTrackDialog(KVRENDERTOTRACKDLG dialog) { g_toTrackDialog = dialog; }

HRESULT Render_RenderToNewTrack(tKVPROJECT* project, DWORD value, DWORD flag) {
  if (!project) return E_INVALIDARG;
  if (Host_StopAll(0) < 0) return E_FAIL;
  tKVRENDERDESC desc{};
  HRESULT hr = Render_GetProjectFormat(project, &desc);
  if (FAILED(hr) || hr == KVRENDER_S_NOTHING) {
    Render_ReleaseSettings(&desc);
    return hr;
  }
  desc.content = value;
  desc.streams = KVRENDER_STREAM_AUDIO;
  desc.includeMarkers = 1;
  hr = g_toTrackDialog ? g_toTrackDialog(Host_FrameWindow(), &desc, flag) : E_UNEXPECTED;
  if (hr != S_OK) {
    Render_ReleaseSettings(&desc);
    return hr;
  }
  if (desc.renderer) {
    PlatComPtr<IKvRenderHooks> hooks;
    if (SUCCEEDED(desc.renderer->QueryInterface(IID_IKvRenderHooks, hooks.putVoid())) && hooks) {
      const HRESULT before = hooks->BeforeRender(Host_FrameWindow(), desc.outputPath);
      if (before != S_OK) {
        Render_ReleaseSettings(&desc);
        return before;
      }
    }
  }
  Host_RefreshAll();
  if (Render_CheckTarget(project, desc.outputPath) == KVERR_FILEINPROJECT) {
    Render_ReleaseSettings(&desc);
    return KVERR_FILEINPROJECT;
  }
  tKVRENDERREQUEST request{};
  hr = RenderRequest_Init(&desc, &request, nullptr, project);
  request.streams = desc.streams;
  Render_ReleaseSettings(&desc);
  if (hr == KVRENDER_S_NOTHING) hr = KVRENDER_E_NOTHING;
  if (FAILED(hr)) {
    RenderRequest_Release(&request);
    return hr;
  }
  request.includeMarkers = 0;
  request.addToProject = 1;
  return RenderJob_SubmitMix(project, &request);
}
