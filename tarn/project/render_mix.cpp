// The mix render: a description for the whole project, the target checks,
// the renderers by extension, and where an output's audio and metadata come
// from. The job that writes the outputs is render_job.cpp's.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/cratelog_notify.h"
#include "host/engine.h"
#include "platform/com/unknown.h"
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "platform/files/fullpath.h"
#include "platform/unicode.h"
#include "project/mediamaps.h"
#include "project/metasource.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render.h"
#include "project/render_request.h"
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

// Its size, null included, is what Render_CheckTarget keeps free at the end of a target path.
constexpr WCHAR kRenderAsideSuffix[] = u".tarnrender";

// Holds a reference of its own, taken and given up in Render_SetFileIOManager.
IKvFileIOManager* g_renderManager;
// Null selects RenderMix_EngineStream.
std::atomic<KVRENDERSTREAMPROC> g_renderStreamSource{nullptr};

HRESULT RenderMix_EngineStream(tKVPROJECT* project, LONG bus, DWORD channels, LONGLONG start, LONGLONG length,
                               const WAVEFORMATEX* format, IKvReadAudioStream** out) {
  // A file of every channel takes all six speakers of a surround mix.
  if (channels & KVRENDER_CHANNELS_MULTI) channels |= 0x3F;
  // The engine call takes an end, not a length.
  return Project_RenderSourceCall(project, out, bus, channels, start, start + length, format, 0, 0);
}

// The extension of `path` with its dot, or empty.
std::u16string RenderMix_Extension(LPCWSTR path) {
  const std::u16string p(path);
  const size_t slash = p.find_last_of(u"\\/");
  const size_t dot = p.rfind(u'.');
  // A dot before the last slash belongs to a folder: "C:\a.b\mix" has no extension, while
  // "mix.old.wav" gives ".wav".
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return p.substr(dot);
}

// Whether a ";"-separated list of "*.ext" patterns holds `ext`.
bool RenderMix_ListHolds(LPCWSTR list, const std::u16string& ext) {
  std::u16string item;
  // The closing null ends an item just as ";" does, so the last pattern is compared before the
  // loop gives up. In "*.wav; *.w64" the space is dropped and ".W64" matches the second item,
  // since the comparison ignores case.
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
  // GetFullPathNameW returns 0 on failure and the needed size when the buffer is too small. In
  // both cases the path is used as it was given.
  return n && n < KVJOB_PATH_CHARS ? std::u16string(full) : std::u16string(path);
}

// The project's markers and regions of both lists in one list, in time
// (the file's frames count time, whatever the tempo), sorted by position.
// Built on the submitting thread, where the project is not being edited.
HRESULT RenderMix_MakeMetaSource(tKVPROJECT* project, LONGLONG windowStart, LONGLONG windowLength,
                                 CKvMetaSource** out) {
  *out = nullptr;
  // Keeps a pointer to the project's own marker, so the project's lists must stay unchanged until
  // the merged list is filled.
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
        // Both ends are converted and subtracted, because a tempo change inside a region alters
        // its duration. One beat at 120 BPM and one at 60 last 1.5 seconds together.
        items.push_back({start, TempoMapTicksToTime(map, m->position + m->length) - start, m});
      }
    }
  }
  // A stable sort keeps markers with the same start in their list order, those of the first list
  // ahead of the second.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.start < b.start; });
  tKVLIST* merged = nullptr;
  KV_RETURN_IF_FAILED(MarkerList_Create(&merged));
  HRESULT hr = S_OK;
  for (const Item& it : items) {
    // Everything in the merged list is in time by now, so the flag that told the two kinds of
    // position apart is dropped.
    hr = MarkerList_Add(merged, it.start, it.length, it.m->number, it.m->flags & ~KVMARKER_ABSOLUTETIME, it.m->name,
                        it.m->comment);
    if (FAILED(hr)) break;
  }
  CKvMetaSource* source = nullptr;
  if (SUCCEEDED(hr)) hr = MetaSource_Create(&source);
  // Positions are already time from the project's start.
  if (SUCCEEDED(hr))
    hr = MetaSource_Init(source, merged, nullptr, Project_GetSummaryInfo(project), windowStart, windowLength, FALSE);
  // Runs after success and failure alike; the merged list does not outlive this call.
  MarkerList_Destroy(merged);
  if (FAILED(hr)) {
    MetaSource_Release(source);
    return hr;
  }
  *out = source;
  return S_OK;
}

}  // namespace

// Asks the object the renderer made for its IKvWriteFile interface. The first reference is dropped
// on return, which leaves the caller owning the one from QueryInterface. A renderer that reports
// success without an object gives E_UNEXPECTED.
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
  // The old manager goes once the new one is in place.
  if (manager) manager->AddRef();
  // The temporary adopts the old pointer and releases it at the end of the statement. Since AddRef
  // came first, passing the manager already in place is harmless, and null simply clears it.
  PlatComPtr<IKvFileIOManager>::Adopt(std::exchange(g_renderManager, manager));
}

// Adds no reference: the pointer is good as long as the manager stays set, or the caller takes a
// reference itself.
IKvFileIOManager* Render_GetFileIOManager() { return g_renderManager; }

void Render_SetStreamSource(KVRENDERSTREAMPROC source) { g_renderStreamSource.store(source); }

// The first renderer in the manager's order that lists the extension wins, and the caller owns the
// reference it gets. A path without an extension is refused before the manager is needed.
HRESULT Render_FindRendererForPath(LPCWSTR path, IKvRenderFileClass** out) {
  if (!path || !out) return E_INVALIDARG;
  *out = nullptr;
  const std::u16string ext = RenderMix_Extension(path);
  if (ext.empty()) return KVERR_UNSUPPORTEDMEDIATYPE;
  if (!g_renderManager) return E_UNEXPECTED;
  const ULONG count = g_renderManager->GetRendererCount();
  for (ULONG i = 0; i < count; ++i) {
    PlatComPtr<IKvRenderFileClass> renderer;
    // A renderer that cannot be had is skipped, so it does not hide those after it.
    if (FAILED(g_renderManager->GetRendererClass(renderer.put(), static_cast<LONG>(i))) || !renderer) continue;
    WCHAR extensions[256] = {};
    WCHAR name[128] = {};
    if (SUCCEEDED(renderer->GetDescription(nullptr, 0, extensions, 256, name, 128)) &&
        RenderMix_ListHolds(extensions, ext)) {
      *out = renderer.Detach();
      return S_OK;
    }
  }
  return KVERR_UNSUPPORTEDMEDIATYPE;
}

// Refuses a target that is the project's own file or one of its media files, since the render
// would replace something the project needs. Both sides are made full paths first, so a relative
// spelling of the same file is found too.
HRESULT Render_CheckTarget(tKVPROJECT* project, LPCWSTR path) {
  if (!project || !path || !path[0]) return E_INVALIDARG;
  // The suffix size counts its null, so a path that passes has room for the suffix behind it.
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
  // Members not set below stay zero.
  std::memset(desc, 0, sizeof *desc);
  lstrcpynW(desc->outputPath, path, 260);
  HRESULT hr = Render_GetProjectFormat(project, desc);
  if (FAILED(hr)) return hr;
  // This is a success code and gets past FAILED, so it needs its own test.
  if (hr == KVRENDER_S_NOTHING) return KVRENDER_E_NOTHING;  // a file was asked for
  desc->streams = desc->content & (KVRENDER_CONTENT_AUDIO | KVRENDER_CONTENT_VIDEO);
  desc->includeMarkers = 1;
  desc->linkMode = 1;
  desc->renderRange = 0;
  // On success the description owns a renderer reference; Render_RenderMix gives the description's
  // holdings up through Render_ReleaseSettings.
  return Render_FindRendererForPath(path, &desc->renderer);
}

HRESULT Render_MakeMetaSource(tKVPROJECT* project, LONGLONG start, LONGLONG length, CKvMetaSource** out) {
  if (!project || !out) return E_INVALIDARG;
  return RenderMix_MakeMetaSource(project, start, length, out);
}

HRESULT Render_CreateOutputStream(tKVPROJECT* project, LONG bus, DWORD channels, LONGLONG start, LONGLONG length,
                                  const WAVEFORMATEX* format, IKvReadAudioStream** out) {
  // Loaded once, so the pointer tested is the pointer called even if Render_SetStreamSource runs
  // in between.
  KVRENDERSTREAMPROC source = g_renderStreamSource.load();
  return (source ? source : RenderMix_EngineStream)(project, bus, channels, start, length, format, out);
}

BOOL Render_StreamsFromEngine() { return g_renderStreamSource.load() ? FALSE : TRUE; }

// Takes over what desc holds: past the null check each path calls Render_ReleaseSettings,
// including the failures. The caller must not use those settings afterwards.
HRESULT Render_RenderMix(tKVPROJECT* project, tKVRENDERDESC* desc) {
  if (!project || !desc) return E_INVALIDARG;
  // Everything is stopped before the project is checked and its loops are loaded; if that fails,
  // nothing is submitted.
  if (Host_StopAll(0) < 0) {
    Render_ReleaseSettings(desc);
    return E_FAIL;
  }
  HRESULT hr = S_OK;
  if (!(desc->streams & (KVRENDER_STREAM_AUDIO | KVRENDER_STREAM_VIDEO))) hr = KVRENDER_E_NOTHING;
  else if (!desc->renderer) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) hr = Render_CheckTarget(project, desc->outputPath);
  // Loops whose audio was left unread at the open are read now, before the
  // render job reads them.
  if (SUCCEEDED(hr)) hr = HostEngine_LoadDeferredLoops(project);
  if (FAILED(hr)) {
    Render_ReleaseSettings(desc);
    return hr;
  }
  tKVRENDERREQUEST request{};
  hr = RenderRequest_Init(desc, &request, nullptr, project);
  request.streams = desc->streams;
  // Done before the result of the init is looked at, so success and failure share one release.
  Render_ReleaseSettings(desc);
  // Turned into an error here because FAILED would let the success code through and an empty
  // render would be submitted.
  if (hr == KVRENDER_S_NOTHING) hr = KVRENDER_E_NOTHING;
  if (FAILED(hr)) {
    // The request is released after a failed init as well, for whatever was filled in before the
    // failure.
    RenderRequest_Release(&request);
    return hr;
  }
  tKVLIST* states = nullptr;
  hr = Render_SaveTrackStates(&states, Project_GetTrackList(project));
  // After the submit the request is not released here, whatever the result; it is released here
  // just when saving the track states failed.
  if (SUCCEEDED(hr)) hr = RenderJob_SubmitMix(project, &request);
  else RenderRequest_Release(&request);
  // Reached on both paths, so the saved states are put back even if the submit failed.
  Render_RestoreTrackStates(&states);
  return hr;
}
