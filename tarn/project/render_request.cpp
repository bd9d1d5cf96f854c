// Building a render request: the renderer's format description decides how
// many files are written (one, one per bus, left and right of each bus, or
// the six channels of a surround mix) and which channels each one takes;
// preparing it gives every output its path, streams and metadata.
#include <cmath>
#include <cstring>
#include <string>

#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "project/buses.h"
#include "project/metasource.h"
#include "project/project.h"
#include "project/render_request.h"
#include "project/videoslots.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/loops/loop.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

constexpr WORD kTagFloat = 3;
constexpr WORD kTagExtensible = 0xFFFE;
// The extensible layout names its sample type by GUID; this one carries the plain float tag, 3, in
// its first field.
const GUID kSubFormatFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// One context for the whole program: RenderRequest_Prepare fills it and
// RenderRequest_CreateStreams counts audio streams into it, so preparing a second request
// overwrites what the first one left.
tKVRENDERCONTEXT g_renderContext;

const WAVEFORMATEX* RenderReq_Wave(const tKVRENDERREQUEST* r) {
  return reinterpret_cast<const WAVEFORMATEX*>(r->waveFormat);
}

// Folder (drive and directory), name without extension, extension with its dot.
void RenderReq_SplitPath(tKVRENDERREQUEST* r) {
  const std::u16string p(r->outputPath);
  const size_t slash = p.find_last_of(u"\\/:");
  // Searching for the dot from the right and ignoring one before the name keeps dots in folders
  // out of it: "D:\a.b\mix" has no extension, while "D:\a.b\mix.v2.wav" gives the name "mix.v2"
  // and the extension ".wav".
  const size_t nameAt = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = p.rfind(u'.');
  if (dot == std::u16string::npos || dot < nameAt) dot = p.size();
  lstrcpynW(r->folder, p.substr(0, nameAt).c_str(), KVRENDER_PARTCHARS);
  lstrcpynW(r->fileName, p.substr(nameAt, dot - nameAt).c_str(), KVRENDER_PARTCHARS);
  lstrcpynW(r->extension, p.substr(dot).c_str(), KVRENDER_PARTCHARS);
}

// With the extensible tag this reads past the 18 bytes of a WAVEFORMATEX, so w must then point at
// a buffer of WAVEFORMATEXTENSIBLE size, as the request's 40 bytes are.
bool RenderReq_IsFloat(const WAVEFORMATEX* w) {
  if (w->wFormatTag == kTagFloat) return true;
  if (w->wFormatTag != kTagExtensible) return false;
  const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w);
  return x->SubFormat == kSubFormatFloat;
}

HRESULT RenderReq_CheckFormat(const WAVEFORMATEX* w) {
  if (w->nSamplesPerSec == 0 || w->nSamplesPerSec > KVRENDER_MAXRATE || w->nChannels == 0) return KVRENDER_E_FORMAT;
  // 32-bit float passes even where 32 exceeds the limit; integer samples of that size do not.
  if (w->wBitsPerSample > KVRENDER_MAXBITS && !(RenderReq_IsFloat(w) && w->wBitsPerSample == 32))
    return KVRENDER_E_FORMAT;
  // A block that does not hold one sample of every channel cannot be written.
  if (w->wFormatTag != kTagExtensible && w->nBlockAlign != w->nChannels * w->wBitsPerSample / 8)
    return KVRENDER_E_FORMAT;
  return S_OK;
}

// Bus numbers in a request count the main bus as 0, so bus 3 is the project's audio bus 2.
IKVMixerIn* RenderReq_BusAt(tKVPROJECT* project, LONG bus) {
  return bus == 0 ? Project_GetMainBus(project) : Project_GetAudioBus(project, bus - 1);
}

// An array can exist with its count still 0, when creating the stream failed after the allocation;
// the loops go by the count, and the arrays are deleted either way.
void RenderReq_FreeOutput(tKVRENDEROUTPUT* o) {
  for (DWORD i = 0; i < o->audioCount; ++i)
    if (o->audio[i]) o->audio[i]->Release();
  for (DWORD i = 0; i < o->videoCount; ++i)
    if (o->video[i]) o->video[i]->Release();
  delete[] o->audio;
  delete[] o->video;
  MetaSource_Release(o->meta);
  delete o;
}

void RenderReq_FreeList(tKVRENDEROUTPUT** head) {
  while (*head) {
    // The link is read before its node is deleted. The head ends up null, so freeing the same list
    // again does nothing.
    tKVRENDEROUTPUT* next = (*head)->next;
    RenderReq_FreeOutput(*head);
    *head = next;
  }
}

// Step 3 of building: the audio part of the format description.
void RenderReq_AudioOutputs(tKVRENDERREQUEST* r, tKVPROJECT* project, DWORD split, bool extensibleTaken) {
  const WAVEFORMATEX* w = RenderReq_Wave(r);
  const bool mono = w->nChannels == 1;
  // Set before the early return because labels, bus numbers and channel selections read these two
  // for an extensible file as well.
  r->busCount = Project_GetAudioBusCount(project) + 1;
  r->surround = Project_GetMixerType(project) == KVMIXER_SURROUND ? 1 : 0;
  if (extensibleTaken) return;
  // A split replaces the single output that a video part may have set. With three audio buses
  // busCount is 4: a stereo format gives 4 files, a mono one 8, a left and a right for each bus.
  if (split > 1) {
    r->splitPerBus = 1;
    r->outputCount = mono ? 2 * r->busCount : r->busCount;
  } else if (r->outputCount == 0) {
    // Reached when no video part has claimed its one file; six mono files need both a surround
    // project and a mono format.
    r->outputCount = r->surround && mono ? KVRENDER_SURROUNDOUTPUTS : 1;
  }
}

// Step 6: the channel selection of output i.
DWORD RenderReq_Channels(const tKVRENDERREQUEST* r, DWORD i) {
  const WAVEFORMATEX* w = RenderReq_Wave(r);
  // The extensible format carries its own speaker mask, which is passed on unchanged and so comes
  // before the selections worked out below.
  if (w->wFormatTag == kTagExtensible) return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w)->dwChannelMask;
  const bool mono = w->nChannels == 1;
  if (mono && r->outputCount > 1 && r->outputCount > r->busCount) {
    // Split per bus, the outputs go left and right of each bus in turn; the
    // six files of a surround mix take its six speakers.
    if (r->splitPerBus) return (i % 2) == 0 ? 0x1u : 0x2u;
    // One bit for each file in speaker order: output 3 gets 1 << 3 = 8, which
    // RenderReq_ChannelName calls LFE.
    return i < KVRENDER_SURROUNDOUTPUTS ? 1u << i : 0u;
  }
  if (r->outputCount == 1 && w->nChannels > 2) return KVRENDER_CHANNELS_MULTI;
  if (r->outputCount == 1 && mono) return r->surround ? KVRENDER_CHANNELS_MONOFOLD : KVRENDER_CHANNELS_MONOMIX;
  return KVRENDER_CHANNELS_STEREO;
}

HRESULT RenderReq_CreateOutputs(tKVRENDERREQUEST* r) {
  // tail points at the link to fill next, so the list keeps index order without a special case for
  // the first node. Whatever pending held is overwritten, so it must be empty on entry.
  tKVRENDEROUTPUT** tail = &r->pending;
  for (DWORD i = 0; i < r->outputCount; ++i) {
    auto* o = new (std::nothrow) tKVRENDEROUTPUT{};
    if (!o) {
      RenderReq_FreeList(&r->pending);
      return E_OUTOFMEMORY;
    }
    o->index = i;
    // The selection depends on outputCount, busCount, surround and splitPerBus, so all of these
    // must be settled before the outputs are created.
    o->channels = RenderReq_Channels(r, i);
    *tail = o;
    tail = &o->next;
  }
  return S_OK;
}

// Step 2: the picture of the renderer's video part.
void RenderReq_VideoPart(tKVRENDERREQUEST* r, tKVPROJECT* project, const tKVRENDERDESC* desc,
                         const KVFIOVIDEOPART* v) {
  if (!v || !v->word1 || !v->header1) return;
  // A DIB height is negative for a top-down picture; the size needs its magnitude.
  LONG width = v->header1->biWidth, height = std::abs(v->header1->biHeight);
  // The second header's size wins when both its sides are set, though the pixel type below still
  // comes from the first header.
  if (v->header2 && v->header2->biWidth && v->header2->biHeight) {
    width = v->header2->biWidth;
    height = std::abs(v->header2->biHeight);
  }
  // A renderer that names no frame size takes the project's.
  if (width <= 0 || height <= 0) {
    width = desc->videoFormats[0].biWidth;
    height = std::abs(desc->videoFormats[0].biHeight);
  }
  // With no size from either source the request stays without video, and outputCount is left for
  // the audio part to decide.
  if (width <= 0 || height <= 0) return;
  KvVideo_InitBitmapInfo(&r->videoHeader, KvGetPixelType(v->header1), width, height, nullptr, 0, nullptr);
  r->videoStreamCount = v->word1;
  // The second rate record is used when both of its values are set; if either is 0 the whole first
  // record is taken instead, so the two are not mixed.
  double rate = 0, second = 0;
  std::memcpy(&rate, v->words2 + 16, 8);
  std::memcpy(&second, v->words2 + 24, 8);
  std::memcpy(r->videoFormat, rate == 0 || second == 0 ? v->words1 : v->words2, 64);
  std::memcpy(&rate, r->videoFormat + 16, 8);
  std::memcpy(&second, r->videoFormat + 24, 8);
  // Gaps still left in the chosen record are filled from the project's first video stream, each
  // value on its own: a renderer that names a rate keeps it and takes just the second value.
  if (project && (rate == 0 || second == 0)) {
    BYTE slot[64] = {};
    DWORD type = 0;
    SIZE size{};
    const LONG index = static_cast<LONG>(Project_GetVideoStreamIndex(project, 0));
    const double slotRate = Project_GetVideoSlotFormat(project, index, &type, slot, &size);
    double slotSecond = 0;
    std::memcpy(&slotSecond, slot + 24, 8);
    if (rate == 0) std::memcpy(r->videoFormat + 16, &slotRate, 8);
    if (second == 0) std::memcpy(r->videoFormat + 24, &slotSecond, 8);
  }
  // A picture means one file. The audio part runs afterwards and changes this if the renderer
  // splits per bus.
  r->outputCount = 1;
  r->stretchVideo = desc->stretchVideo;
  r->fastResizing = desc->fastResizing;
}

const char16_t* RenderReq_ChannelName(DWORD channels) {
  switch (channels) {
    case 1: return u"Left";
    case 2: return u"Right";
    case 4: return u"Center";
    case 8: return u"LFE";
    case 16: return u"Left Surround";
    case 32: return u"Right Surround";
    default: return u"";
  }
}

// The markers and regions of both lists within the render's window, in time.
HRESULT RenderReq_MetaSource(tKVPROJECT* project, tKVRENDERREQUEST* r, CKvMetaSource** out);

}  // namespace

tKVRENDERCONTEXT* Render_Context() { return &g_renderContext; }

DWORD Render_GetMaxSampleRate(DWORD) { return KVRENDER_MAXRATE; }
DWORD Render_GetMaxBitDepth(DWORD) { return KVRENDER_MAXBITS; }

// Expects a zeroed request: of the counts just outputCount is reset here. The streams, start and
// length fields are left to the caller. The video part has to run before the audio part, which
// tests the outputCount it leaves.
HRESULT RenderRequest_Init(tKVRENDERDESC* desc, tKVRENDERREQUEST* r, tKVTRACK* track, tKVPROJECT* project) {
  if (!desc || !r) return E_INVALIDARG;
  lstrcpynW(r->outputPath, desc->outputPath, KVRENDER_PATHCHARS);
  RenderReq_SplitPath(r);
  r->renderer = desc->renderer;
  // The renderer now belongs to the request, even if a later step fails, so the caller must still
  // pass the request to RenderRequest_Release.
  desc->renderer = nullptr;
  r->outputCount = 0;
  if (!r->renderer) return E_UNEXPECTED;
  KVFIOSTREAMINFO* info = nullptr;
  // Without stream information the request is built from the description alone.
  if (FAILED(r->renderer->GetStreamInfo(&info))) info = nullptr;
  RenderReq_VideoPart(r, project, desc, info ? info->video : nullptr);
  // The format the render dialog chose (the project's) is the file's; the
  // renderer's own is taken when the description names none.
  const bool audio = (desc->streams & KVRENDER_STREAM_AUDIO) || (info && info->audio);
  if (audio) {
    WAVEFORMATEX base = desc->outputFormat;
    if (base.nSamplesPerSec == 0 && info && info->audio) std::memcpy(&base, info->audio->baseFormat, 18);
    // Just the 18 base bytes are copied, so the size of any extension is cleared to match them.
    base.cbSize = 0;
    std::memcpy(r->waveFormat, &base, 18);
    bool extensible = false;
    // 22 extension bytes after the 18 base ones make the full 40; a shorter block is not copied as
    // extensible.
    if (base.wFormatTag == kTagExtensible && info && info->audio && info->audio->fullFormat &&
        info->audio->fullFormat->cbSize >= 22) {
      std::memcpy(r->waveFormat, info->audio->fullFormat, sizeof(WAVEFORMATEXTENSIBLE));
      r->outputCount = 1;
      extensible = true;
    }
    r->audioStreamCount = 1;
    if (project) RenderReq_AudioOutputs(r, project, info && info->audio ? info->audio->word : 0, extensible);
    else if (!r->outputCount) r->outputCount = 1;
    if (info && info->audio) std::memcpy(r->rendererData, info->audio->words, 32);
  }
  r->rangeFlag = desc->renderRange ? 1 : 0;
  r->includeMarkers = desc->includeMarkers ? 1 : 0;
  r->linkMode = desc->linkMode;
  tKVRENDERLINKREQUEST link{};
  link.renderer = r->renderer;
  link.renderRange = desc->renderRange;
  if (desc->renderRange && RenderJob_Hooks().loopRegion)
    link.hasLoopRegion = RenderJob_Hooks().loopRegion(&link.loopStart, &link.loopLength) ? 1 : 0;
  // Track numbers start at 1; 0 stands for no track, or one that is not in the project's list.
  LONG trackNumber = 0;
  if (track && project) {
    tKVLIST* tracks = Project_GetTrackList(project);
    for (LONG i = 0; tracks && i < tracks->count; ++i)
      if (static_cast<tKVTRACK**>(tracks->items)[i] == track) trackNumber = i + 1;
  }
  HRESULT hr = Render_BuildProjectLink(r->linkMode, project, &r->link, &link,
                                       info && info->description[0] ? info->description : nullptr, trackNumber);
  // Freed after the link is built, which reads the description text inside info, and before hr is
  // tested, so that a failure releases it too.
  if (info) r->renderer->FreeStreamInfo(info);
  if (FAILED(hr)) return hr;
  if (r->audioStreamCount) KV_RETURN_IF_FAILED(RenderReq_CheckFormat(RenderReq_Wave(r)));
  // Neither audio nor video asked for a file. This is not a failure code, so callers have to
  // compare for it.
  if (r->outputCount == 0) return KVRENDER_S_NOTHING;
  return RenderReq_CreateOutputs(r);
}

// Overwrites the request without releasing it, so it must own nothing on entry. Once
// RenderRequest_Init has run, the request may hold a renderer and needs releasing even when an
// error comes back.
HRESULT RenderRequest_InitFromTemplate(LONG templateClass, tKVRENDERREQUEST* r, tKVPROJECT* project, LPCWSTR path,
                                       LPCWSTR templateName, LONGLONG start, LONGLONG length) {
  if (!r || !project || !path || !templateName) return E_INVALIDARG;
  *r = tKVRENDERREQUEST{};
  tKVRENDERDESC desc{};
  lstrcpynW(desc.outputPath, path, KVRENDER_PATHCHARS);
  HRESULT hr = Render_GetProjectFormat(project, &desc);
  if (FAILED(hr) || hr == KVRENDER_S_NOTHING) return hr;
  IKvFileIOManager* manager = Render_GetFileIOManager();
  if (!manager) return E_UNEXPECTED;
  KV_RETURN_IF_FAILED(manager->GetRendererClass(&desc.renderer, templateClass));
  if (!desc.renderer) return E_UNEXPECTED;
  // The class's templates, its built-in ones first, by exact name.
  DWORD count = 0;
  manager->GetTemplateCount(templateClass, &count);
  for (DWORD i = 0; i < count; ++i) {
    WCHAR name[KVRENDER_PATHCHARS] = {};
    if (FAILED(manager->GetTemplateName(templateClass, i, name, KVRENDER_PATHCHARS)) ||
        lstrcmpW(name, templateName) != 0)
      continue;
    if (FAILED(manager->SelectTemplateByIndex(templateClass, i))) break;
    // A template's own audio format is the file's.
    KVFIOSTREAMINFO* info = nullptr;
    // Asked after the template is selected, so that the answer describes that template; an audio
    // format with a sample rate of 0 leaves the project's in place.
    if (SUCCEEDED(desc.renderer->GetStreamInfo(&info)) && info) {
      WAVEFORMATEX own{};
      if (info->audio) std::memcpy(&own, info->audio->baseFormat, 18);
      if (own.nSamplesPerSec) desc.outputFormat = own;
      desc.renderer->FreeStreamInfo(info);
    }
    DWORD kinds = 0;
    desc.renderer->GetMediaFlags(&kinds);
    desc.streams = kinds & (KVRENDER_STREAM_AUDIO | KVRENDER_STREAM_VIDEO);
    desc.includeMarkers = 1;
    hr = RenderRequest_Init(&desc, r, nullptr, project);
    r->streams = desc.streams;
    // With both 0 the range flag stays as RenderRequest_Init set it.
    if (start > 0 || length > 0) {
      r->rangeFlag = 1;
      r->start = start;
      r->length = length;
    }
    r->includeMarkers = 1;
    r->addToProject = 0;
    Render_ReleaseSettings(&desc);
    return hr;
  }
  // No template of that name, or it could not be selected: the renderer is still in desc here, not
  // in the request.
  Render_ReleaseSettings(&desc);
  return E_FAIL;
}

// Belongs before RenderRequest_Prepare, which derives the end and the frame count from the range
// left here.
HRESULT RenderRequest_SettleRange(tKVPROJECT* project, tKVRENDERREQUEST* r) {
  if (!project || !r) return E_INVALIDARG;
  const KvTarn_TempoMap* map = Project_GetTempoMap(project);
  LONGLONG startTick = 0, lengthTicks = 0;
  const auto& hooks = RenderJob_Hooks();
  if (r->rangeFlag && hooks.loopRegion && hooks.loopRegion(&startTick, &lengthTicks)) {
    r->start = TempoMapTicksToTime(map, startTick);
    // The end is converted as a position and the start subtracted, because the tempo may change
    // inside the region and a tick count alone has no fixed duration.
    r->length = TempoMapTicksToTime(map, startTick + lengthTicks) - r->start;
  } else {
    startTick = 0;
    lengthTicks = Project_GetLengthTicks(project);
    r->length = Project_GetLengthTime(project);
    // Without a track view there is no region: the whole project.
    r->rangeFlag = 0;
  }
  tKVLOOPINFO loop{};
  KV_RETURN_IF_FAILED(Render_LoopInfoForRange(project, startTick, lengthTicks, r->length, &loop));
  LoopInfo_ToBytes(&loop, r->loopInfo);
  r->loopInfoPresent = 1;
  return S_OK;
}

// Works from the layout made at creation: with busCount 3, six mono outputs put index 5 on bus 2,
// and three outputs map one to one. RenderRequest_Prepare lowers outputCount as it drops outputs,
// so ask before that.
LONG RenderRequest_OutputBus(const tKVRENDERREQUEST* r, const tKVRENDEROUTPUT* o) {
  if (r->outputCount <= 1) return 0;
  if (r->outputCount == r->busCount) return static_cast<LONG>(o->index);
  if (r->outputCount > r->busCount && RenderReq_Wave(r)->nChannels == 1) return static_cast<LONG>(o->index / 2);
  return 0;
}

void RenderRequest_OutputLabel(tKVPROJECT* project, const tKVRENDERREQUEST* r, const tKVRENDEROUTPUT* o,
                               LPWSTR label, int capacity) {
  if (!label || capacity <= 0) return;
  label[0] = 0;
  if (r->surround) {
    lstrcpynW(label, RenderReq_ChannelName(o->channels), capacity);
    return;
  }
  WCHAR name[128] = {};
  if (IKVMixerIn* bus = RenderReq_BusAt(project, RenderRequest_OutputBus(r, o))) {
    // The bus's label is preferred; its name stands in when the label is empty or cannot be read.
    if (FAILED(bus->GetLabel(name, 128)) || !name[0]) bus->GetName(name, 128);
  }
  const char16_t* side = o->channels == 1 ? u"Left" : o->channels == 2 ? u"Right" : u"";
  // No space goes between the two: the left file of a bus labelled "Drums" becomes "DrumsLeft",
  // and a stereo one just "Drums".
  KvPrintF(label, capacity, u"%s%s", name, side);
}

// A stream that cannot be created leaves its count at 0 and the output goes on without it; running
// out of memory ends the call, with the outputs so far still on the pending list for release.
HRESULT RenderRequest_CreateStreams(tKVPROJECT* project, tKVRENDERREQUEST* r) {
  const WAVEFORMATEX* w = RenderReq_Wave(r);
  for (tKVRENDEROUTPUT* o = r->pending; o; o = o->next) {
    // -1 draws from the whole mix. A single file keeps it, and so do surround files, which differ
    // by channel and not by bus.
    LONG bus = -1;
    if (r->outputCount == 1) {
      lstrcpynW(o->path, r->outputPath, KVRENDER_PATHCHARS);
    } else {
      WCHAR label[160];
      RenderRequest_OutputLabel(project, r, o, label, 160);
      // Folder "D:\out\", name "mix", label "Drums" and extension ".wav" give "D:\out\mix
      // Drums.wav".
      KvPrintF(o->path, KVRENDER_PATHCHARS, u"%s%s %s%s", r->folder, r->fileName, label, r->extension);
      if (!r->surround) bus = RenderRequest_OutputBus(r, o);
    }
    // Bus 0 gives mask 1, bus 2 gives 4.
    o->busMask = bus < 0 ? -1 : static_cast<LONG>(1u << bus);
    if (bus >= 0) {
      IKVMixerIn* b = RenderReq_BusAt(project, bus);
      // S_OK: the bus is not heard in the mix.
      if (b && b->IsAudible() == S_OK) o->skip = 1;
    }
    if ((r->streams & KVRENDER_STREAM_AUDIO) && r->audioStreamCount && !o->skip) {
      o->audio = new (std::nothrow) IKvReadAudioStream*[1]{};
      if (!o->audio) return E_OUTOFMEMORY;
      if (SUCCEEDED(Render_CreateOutputStream(project, bus, o->channels, r->start, r->length, w, &o->audio[0])) &&
          o->audio[0]) {
        o->audioCount = 1;
        ++g_renderContext.audioOutputs;
      }
    }
    // A project without video gives a video file no pictures, only its sound.
    if ((r->streams & KVRENDER_STREAM_VIDEO) && r->videoStreamCount && !o->skip && Project_GetVideo(project, nullptr)) {
      o->video = new (std::nothrow) IKvReadVideoStream*[1]{};
      if (!o->video) return E_OUTOFMEMORY;
      if (SUCCEEDED(Render_CreateVideoStream(project, r, &o->video[0])) && o->video[0]) o->videoCount = 1;
    }
    // The result is not checked: a file is still written if its metadata cannot be made.
    if (r->includeMarkers) RenderReq_MetaSource(project, r, &o->meta);
  }
  return S_OK;
}

HRESULT RenderRequest_Prepare(tKVPROJECT* project, tKVRENDERREQUEST* r) {
  if (!project || !r) return E_INVALIDARG;
  const WAVEFORMATEX* w = RenderReq_Wave(r);
  const LONGLONG rate = w->nSamplesPerSec;
  if (r->length == 0 || !r->rangeFlag) {
    r->start = 0;
    r->length = r->end = Project_GetLengthTime(project);
  } else {
    if (r->audioStreamCount && rate) {
      // Times are in 100 ns units, and a range is rounded to whole sample frames. At 44100 Hz a
      // length of 1000 is 4.41 frames, so 4, and the length becomes 907; the frame count below
      // turns 907 back into 4.
      const LONGLONG frames = (r->length * rate + 5000000) / 10000000;
      r->length = (frames * 10000000 + rate / 2) / rate;
    }
    r->end = r->start + r->length;
  }
  r->frames = rate ? (r->length * rate + 5000000) / 10000000 : 0;
  g_renderContext.project = project;
  g_renderContext.start = r->start;
  // Cleared before the streams are created, since each audio stream made adds one.
  g_renderContext.audioOutputs = 0;
  KV_RETURN_IF_FAILED(RenderRequest_CreateStreams(project, r));
  // at points at the link that leads to the current output, so removing one rewrites that link and
  // stays put to test its successor. The outputs kept hold their original index, which may leave
  // gaps.
  for (tKVRENDEROUTPUT** at = &r->pending; *at;) {
    if ((*at)->skip) {
      tKVRENDEROUTPUT* gone = *at;
      *at = gone->next;
      RenderReq_FreeOutput(gone);
      --r->outputCount;
    } else {
      at = &(*at)->next;
    }
  }
  return S_OK;
}

void RenderRequest_Release(tKVRENDERREQUEST* r) {
  if (!r) return;
  // Outputs may sit on either list, and both heads are null afterwards.
  RenderReq_FreeList(&r->pending);
  RenderReq_FreeList(&r->finished);
  PlatComClear(r->renderer);
  ProjectLinkInfo_Free(&r->link);
  if (r->videoProject) Render_RestoreVideoSlot(r->videoProject);
  r->videoProject = nullptr;
}

// Frees this one output and does not follow next, so take it off its list first.
void RenderRequest_FreeOutput(tKVRENDEROUTPUT* output) {
  if (output) RenderReq_FreeOutput(output);
}

namespace {

// The range flag decides, not the length alone: for a whole project RenderRequest_Prepare has
// already put the full duration in length, and that must not turn into a window.
HRESULT RenderReq_MetaSource(tKVPROJECT* project, tKVRENDERREQUEST* r, CKvMetaSource** out) {
  // A whole-project render keeps every marker; a range keeps its window.
  const bool window = r->rangeFlag && (r->start || r->length);
  // The loop information goes into its own chunk after the metadata.
  return Render_MakeMetaSource(project, window ? r->start : 0, window ? r->length : 0, out);
}

}  // namespace
