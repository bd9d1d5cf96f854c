// The mix render: a description for the whole project, the target checks,
// and the job that pulls the mix from the engine's render stream into the
// renderer's writer beside the target, renamed over it only when complete.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/cratelog_notify.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/files/fullpath.h"
#include "platform/unicode.h"
#include "media/enginecalls.h"
#include "media/trackopen.h"
#include "playback/trackbuffer.h"
#include "playback/trackfx_process.h"
#include "project/mediamaps.h"
#include "project/metasource.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render.h"
#include "host/services.h"
#include "host/job.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/loops/loop.h"
#include "tarnk/media/loopchunk.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/meta/projectlink.h"
#include "tarnk/media/riff.h"
#include "tracks/loopinfo.h"
#include "tracks/marker.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"

namespace {

constexpr DWORD kRenderErrorContext = 7;
constexpr DWORD kRenderJobFlags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH | KVJOB_HAS_PATH;
constexpr DWORD kRenderBlockFrames = 4096;
constexpr WCHAR kRenderAsideSuffix[] = u".tarnrender";

struct tKVRENDERJOB {
  tKVJOB job;
  WCHAR path[KVJOB_PATH_CHARS];  // the target, named by the error box
  tKVPROJECT* project;
  IKvRenderFileClass* renderer;
  IKvReadAudioStream* stream;
  WAVEFORMATEX format;
  LONGLONG frames;
  BYTE loopRecord[KVLOOPINFO_BYTES];
  _tagKVFIO_linkprojinfo link;
  CKvMetaSource* meta;  // markers, regions and summary; null without markers
  BOOL engine;  // the stream is the engine's: it is prepared around the write
};

IKvFileIOManager* g_renderManager;
std::atomic<KVRENDERSTREAMPROC> g_renderStreamSource{nullptr};

HRESULT RenderMix_EngineStream(tKVPROJECT* project, LONG bus, LONGLONG start, LONGLONG length,
                               const WAVEFORMATEX* format, IKvReadAudioStream** out) {
  return Project_RenderSourceCall(project, out, bus, 0, start, start + length, format, 0, 0);
}

// The extension of `path` with its dot, or empty.
std::u16string RenderMix_Extension(LPCWSTR path) {
  const std::u16string p(path);
  const size_t slash = p.find_last_of(u"\\/");
  const size_t dot = p.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return p.substr(dot);
}

// Whether a ";"-separated list of "*.ext" patterns holds `ext`.
bool RenderMix_ListHolds(LPCWSTR list, const std::u16string& ext) {
  std::u16string item;
  for (const WCHAR* c = list;; ++c) {
    if (!*c || *c == u';') {
      const std::u16string bare = item.size() > 1 && item[0] == u'*' ? item.substr(1) : item;
      if (!bare.empty() && lstrcmpiW(bare.c_str(), ext.c_str()) == 0) return true;
      item.clear();
      if (!*c) return false;
    } else if (*c != u' ') {
      item += *c;
    }
  }
}

std::u16string RenderMix_FullPath(LPCWSTR path) {
  WCHAR full[KVJOB_PATH_CHARS];
  const DWORD n = GetFullPathNameW(path, KVJOB_PATH_CHARS, full, nullptr);
  return n && n < KVJOB_PATH_CHARS ? std::u16string(full) : std::u16string(path);
}

void RenderMix_ReleaseJob(tKVRENDERJOB* r) {
  if (r->stream) r->stream->Release();
  if (r->renderer) r->renderer->Release();
  r->stream = nullptr;
  r->renderer = nullptr;
  MetaSource_Release(r->meta);
  r->meta = nullptr;
  ProjectLinkInfo_Free(&r->link);
}

// The project's markers and regions of both lists in one list, in time
// (the file's frames count time, whatever the tempo), sorted by position.
// Built on the submitting thread, where the project is not being edited.
HRESULT RenderMix_MakeMetaSource(tKVPROJECT* project, CKvMetaSource** out) {
  *out = nullptr;
  struct Item {
    LONGLONG start, length;
    const _kvtarnmarker* m;
  };
  std::vector<Item> items;
  const KvTarn_TempoMap* map = Project_GetTempoMap(project);
  for (tKVLIST* list : {Project_GetMarkerList(project), Project_GetMarkerList2(project)}) {
    for (LONG i = 0; list && i < list->count; ++i) {
      const auto* m = static_cast<const _kvtarnmarker* const*>(list->items)[i];
      if (!m) continue;
      if (m->flags & KVMARKER_ABSOLUTETIME) {
        items.push_back({m->position, m->length, m});
      } else {
        const LONGLONG start = TempoMapTicksToTime(map, m->position);
        items.push_back({start, TempoMapTicksToTime(map, m->position + m->length) - start, m});
      }
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
  tKVLIST* merged = nullptr;
  KV_RETURN_IF_FAILED(MarkerList_Create(&merged));
  HRESULT hr = S_OK;
  for (const Item& it : items) {
    hr = MarkerList_Add(merged, it.start, it.length, it.m->number, it.m->flags & ~KVMARKER_ABSOLUTETIME, it.m->name,
                        it.m->comment);
    if (FAILED(hr)) break;
  }
  CKvMetaSource* source = nullptr;
  if (SUCCEEDED(hr)) hr = MetaSource_Create(&source);
  // The window is the whole project: positions are already time from its start.
  if (SUCCEEDED(hr)) hr = MetaSource_Init(source, merged, nullptr, Project_GetSummaryInfo(project), 0, 0, FALSE);
  MarkerList_Destroy(merged);
  if (FAILED(hr)) {
    MetaSource_Release(source);
    return hr;
  }
  *out = source;
  return S_OK;
}

// Markers and summary into a RIFF WAVE file; other formats carry none.
HRESULT RenderMix_WriteMeta(tKVRENDERJOB* r, LPCWSTR path) {
  if (!r->meta) return S_OK;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  DWORD body = 0, form = 0;
  const HRESULT id = riff_ReadFileID(f, &body, &form);
  CloseHandle(f);
  constexpr DWORD kWave = 0x45564157u;  // "WAVE"
  if (FAILED(id) || form != kWave) return S_OK;
  return KvFMMeta_WriteMetaStream(path, 0, r->format.nSamplesPerSec, MetaSource_Meta(r->meta));
}

HRESULT RenderMix_WriteFile(tKVRENDERJOB* r);

// Job thread: the engine prepared for the whole mix around the file's write.
// A window-less run plays with the track effects skipped, but a file
// rendered must sound as the project does: they run for the whole render.
HRESULT RenderMix_Write(tKVRENDERJOB* r) {
  const BOOL effectsSkipped = TrackFx_SkipAll();
  TrackFx_SetSkipAll(FALSE);
  HRESULT hr = S_OK;
  if (!r->engine) {
    hr = RenderMix_WriteFile(r);
  } else {
    const LONGLONG length = Project_GetLengthTime(r->project);
    hr = Project_PrepareEngineBuses(r->project, &r->format, 0, length, -1);
    if (SUCCEEDED(hr)) hr = RenderMix_WriteFile(r);
    const HRESULT ended = Project_EngineHostCall(r->project, -1);
    if (SUCCEEDED(hr) && FAILED(ended)) hr = ended;
  }
  TrackFx_SetSkipAll(effectsSkipped);
  return hr;
}

// The whole stream into the aside file, then the rename.
HRESULT RenderMix_WriteFile(tKVRENDERJOB* r) {
  if (!r->renderer || !r->stream) return E_UNEXPECTED;
  const std::u16string target(r->path);
  const std::u16string aside = target + kRenderAsideSuffix;
  PlatComPtr<IKvWriteFile> writer;
  HRESULT hr = Render_CreateWriter(r->renderer, aside.c_str(), &r->format, writer.put());
  if (FAILED(hr)) {
    DeleteFileW(aside.c_str());
    return hr;
  }
  std::vector<BYTE> block(static_cast<size_t>(kRenderBlockFrames) * r->format.nBlockAlign);
  LONGLONG at = 0;
  while (SUCCEEDED(hr) && at < r->frames) {
    if (r->job.flags & KVJOB_CANCELLED) {
      hr = KVERR_CANCELLED;
      break;
    }
    const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(kRenderBlockFrames, r->frames - at));
    DWORD got = 0;
    hr = r->stream->ReadFrames(at, block.data(), want, &got);
    if (FAILED(hr) && hr != KVERR_ENDOFSTREAM) break;
    const bool ended = hr != S_OK || got == 0;
    hr = S_OK;
    if (got > want) got = want;  // a stream never writes more than asked for
    if (got) hr = writer->WriteFrames(block.data(), got);
    at += got;
    Job_SetProgress(&r->job, static_cast<LONG>(at * 100 / r->frames));
    if (ended) break;
  }
  // A stream that ends early still gives a file of the project's length.
  if (SUCCEEDED(hr) && at < r->frames) {
    std::fill(block.begin(), block.end(), r->format.wBitsPerSample == 8 ? 0x80 : 0);
    while (SUCCEEDED(hr) && at < r->frames) {
      const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(kRenderBlockFrames, r->frames - at));
      hr = writer->WriteFrames(block.data(), n);
      at += n;
    }
  }
  const HRESULT finished = writer->Finish();
  writer = nullptr;
  if (SUCCEEDED(hr)) hr = finished;
  if (SUCCEEDED(hr)) hr = RenderMix_WriteMeta(r, aside.c_str());
  if (SUCCEEDED(hr)) {
    // Formats without a loop chunk simply carry none.
    hr = KvLoopChunk_Write(aside.c_str(), r->loopRecord);
    if (hr == KVERR_FILEOPEN) hr = S_OK;
  }
  if (SUCCEEDED(hr)) hr = Render_WriteProjectLink(aside.c_str(), &r->link);
  if (SUCCEEDED(hr) && !MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) hr = KVERR_FILEWRITE;
  if (FAILED(hr)) DeleteFileW(aside.c_str());
  return hr;
}

}  // namespace

HRESULT Render_CreateWriter(IKvRenderFileClass* renderer, LPCWSTR path, const WAVEFORMATEX* format,
                            IKvWriteFile** out) {
  if (!renderer || !out) return E_POINTER;
  *out = nullptr;
  PlatComPtr<IUnknown> made;
  KV_RETURN_IF_FAILED(renderer->CreateWriter(made.put(), path, format));
  const HRESULT hr = made ? made->QueryInterface(IID_IKvWriteFile, reinterpret_cast<void**>(out)) : E_UNEXPECTED;
  return hr;
}

void Render_SetFileIOManager(IKvFileIOManager* manager) {
  if (manager) manager->AddRef();
  if (g_renderManager) g_renderManager->Release();
  g_renderManager = manager;
}

IKvFileIOManager* Render_GetFileIOManager() { return g_renderManager; }

void Render_SetStreamSource(KVRENDERSTREAMPROC source) { g_renderStreamSource.store(source); }

HRESULT Render_FindRendererForPath(LPCWSTR path, IKvRenderFileClass** out) {
  if (!path || !out) return E_INVALIDARG;
  *out = nullptr;
  const std::u16string ext = RenderMix_Extension(path);
  if (ext.empty()) return KVERR_UNSUPPORTEDMEDIATYPE;
  if (!g_renderManager) return E_UNEXPECTED;
  const ULONG count = g_renderManager->GetRendererCount();
  for (ULONG i = 0; i < count; ++i) {
    IKvRenderFileClass* renderer = nullptr;
    if (FAILED(g_renderManager->GetRendererClass(&renderer, static_cast<LONG>(i))) || !renderer) continue;
    WCHAR extensions[256] = {};
    WCHAR name[128] = {};
    if (SUCCEEDED(renderer->GetDescription(nullptr, 0, extensions, 256, name, 128)) &&
        RenderMix_ListHolds(extensions, ext)) {
      *out = renderer;
      return S_OK;
    }
    renderer->Release();
  }
  return KVERR_UNSUPPORTEDMEDIATYPE;
}

HRESULT Render_CheckTarget(tKVPROJECT* project, LPCWSTR path) {
  if (!project || !path || !path[0]) return E_INVALIDARG;
  if (lstrlenW(path) >= KVJOB_PATH_CHARS - static_cast<int>(sizeof kRenderAsideSuffix / sizeof(WCHAR))) return E_INVALIDARG;
  // Paths compare as the file layer compares them: case matters.
  const std::u16string target = RenderMix_FullPath(path);
  if (!Project_IsUntitled(project) && Project_GetFilePath(project)[0] &&
      RenderMix_FullPath(Project_GetFilePath(project)) == target)
    return KVERR_FILEINPROJECT;
  tKVMEDIAMAPWALK walk{};
  for (tKVMEDIA* m = MediaMap_Begin(Project_GetMediaMap(project), &walk); m; m = MediaMap_Next(&walk))
    if (RenderMix_FullPath(m->path) == target) return KVERR_FILEINPROJECT;
  return S_OK;
}

HRESULT Render_DescribeMix(tKVPROJECT* project, LPCWSTR path, tKVRENDERDESC* desc) {
  if (!project || !path || !desc) return E_INVALIDARG;
  std::memset(desc, 0, sizeof *desc);
  lstrcpynW(desc->outputPath, path, 260);
  HRESULT hr = Render_GetProjectFormat(project, desc);
  if (FAILED(hr)) return hr;
  if (hr == KVRENDER_S_NOTHING) return KVRENDER_E_NOTHING;  // a file was asked for
  desc->streams = desc->content & (KVRENDER_CONTENT_AUDIO | KVRENDER_CONTENT_VIDEO);
  desc->includeMarkers = 1;
  desc->linkMode = 1;
  desc->renderRange = 0;
  return Render_FindRendererForPath(path, &desc->renderer);
}

HRESULT Render_RenderMix(tKVPROJECT* project, tKVRENDERDESC* desc) {
  if (!project || !desc) return E_INVALIDARG;
  if (Host_StopAll(0) < 0) return E_FAIL;
  HRESULT hr = S_OK;
  const WAVEFORMATEX& w = desc->outputFormat;
  if (!(desc->streams & KVRENDER_STREAM_AUDIO)) hr = KVRENDER_E_NOTHING;
  else if (!desc->renderer) hr = E_UNEXPECTED;
  else if (w.nSamplesPerSec == 0 || w.nSamplesPerSec > KVRENDER_MAXRATE || w.nChannels == 0 ||
           (w.wBitsPerSample > KVRENDER_MAXBITS && w.wFormatTag != WAVE_FORMAT_IEEE_FLOAT) ||
           w.nBlockAlign != w.nChannels * w.wBitsPerSample / 8)
    hr = KVRENDER_E_FORMAT;
  if (SUCCEEDED(hr)) hr = Render_CheckTarget(project, desc->outputPath);
  // Loops whose audio was left unread at the open are read now, before the
  // render job reads them.
  if (SUCCEEDED(hr)) hr = Project_LoadDeferredLoops(project);
  if (FAILED(hr)) {
    Render_ReleaseSettings(desc);
    return hr;
  }
  tKVLIST* states = nullptr;
  hr = Render_SaveTrackStates(&states, Project_GetTrackList(project));
  auto* r = SUCCEEDED(hr) ? reinterpret_cast<tKVRENDERJOB*>(Job_Alloc(sizeof(tKVRENDERJOB))) : nullptr;
  if (SUCCEEDED(hr) && !r) hr = E_OUTOFMEMORY;
  if (r) {
    r->job.run = RenderJob_Run;
    r->job.flags = kRenderJobFlags;
    r->job.errorContextId = kRenderErrorContext;
    lstrcpynW(r->path, desc->outputPath, KVJOB_PATH_CHARS);
    r->project = project;
    r->renderer = desc->renderer;  // the job takes the description's reference
    desc->renderer = nullptr;
    r->format = w;
    tKVRENDERLINKREQUEST link{};
    link.renderer = r->renderer;
    link.renderRange = desc->renderRange;
    hr = Render_BuildProjectLink(desc->linkMode, project, &r->link, &link, nullptr, 0);
    const LONGLONG length = Project_GetLengthTime(project);
    r->frames = (length * static_cast<LONGLONG>(w.nSamplesPerSec) + 5000000) / 10000000;
    tKVLOOPINFO loop{};
    Render_LoopInfoForRange(project, 0, Project_GetLengthTicks(project), length, &loop);
    LoopInfo_ToBytes(&loop, r->loopRecord);
    KVRENDERSTREAMPROC source = g_renderStreamSource.load();
    r->engine = source ? FALSE : TRUE;
    if (SUCCEEDED(hr) && desc->includeMarkers) hr = RenderMix_MakeMetaSource(project, &r->meta);
    if (SUCCEEDED(hr)) hr = (source ? source : RenderMix_EngineStream)(project, -1, 0, length, &w, &r->stream);
    if (SUCCEEDED(hr) && !r->stream) hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
      hr = Job_Submit(&r->job);
    }
    if (FAILED(hr)) {
      RenderMix_ReleaseJob(r);
      Job_Free(&r->job);
    }
  }
  Render_RestoreTrackStates(&states);
  Render_ReleaseSettings(desc);
  return hr;
}

HRESULT RenderJob_Run(tKVJOB* job, int phase) {
  auto* r = reinterpret_cast<tKVRENDERJOB*>(job);
  if (!r) return E_INVALIDARG;
  if (phase == 0) {
    if (job->flags & KVJOB_CANCELLED) return KVERR_CANCELLED;
    return RenderMix_Write(r);
  }
  // A track silenced for samples that are not numbers left a mix without it:
  // the file stays, and the finished job fails with each such track named.
  if (SUCCEEDED(job->result)) TrackPlay_NoteSilencedTracks(r->project);
  if (SUCCEEDED(job->result)) Cratelog_NotifyRendered(r->project, r->path);
  RenderMix_ReleaseJob(r);
  return job->result;
}
