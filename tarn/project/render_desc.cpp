// Filling a render description from the project, and the tracks' mute and
// solo states kept around a render.
#include <cstring>
#include <string>

#include "host/engine.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render.h"
#include "project/render_request.h"
#include "project/videoslots.h"
#include "tarnk/imaging/dib.h"
#include "tracks/midiobject.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"
#include "tarnk/engine/synthport.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tracks/media.h"

namespace {

constexpr DWORD kTrackSolo = KVTRACKF_SOLO;
constexpr DWORD kTrackMute = KVTRACKF_MUTE;
constexpr DWORD kMixBits = 16;
constexpr int kRenderDescPixelType = 27;

// The list holds track pointers and the index is not checked: callers keep it from 0 to count - 1.
tKVTRACK* RenderDesc_TrackAt(tKVLIST* tracks, LONG i) { return static_cast<tKVTRACK**>(tracks->items)[i]; }

void RenderDesc_FillPcm(WAVEFORMATEX* w, WORD channels, DWORD rate, WORD bits) {
  std::memset(w, 0, sizeof *w);
  w->wFormatTag = WAVE_FORMAT_PCM;
  w->nChannels = channels;
  w->nSamplesPerSec = rate;
  w->wBitsPerSample = bits;
  // Whole bytes per sample are assumed. Stereo at 16 bits gives 16 / 8 * 2 = 4 bytes a frame, and
  // at 44100 Hz the next line makes that 176400 bytes a second.
  w->nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  w->nAvgBytesPerSec = w->nBlockAlign * rate;
}

// Whether the track's output port (by identifier, else by number) is a
// soft synth producing audio (kind 3).
bool RenderDesc_PlaysAudioSynth(const tKVTRACK* t) {
  constexpr DWORD kRenderDescAudioSynthKind = 3;
  if (!t->midi) return false;
  const GUID id = MidiTrack_GetPortId(t->midi);
  // A zero identifier means the track names its port by number only. A port that is not found, or
  // whose capabilities cannot be read, counts as making no audio.
  IKvSynthPort* port =
      id != GUID{} ? HostEngine_FindMidiOut(id) : Project_GetMidiOut(t->project, MidiTrack_GetPortIndex(t->midi));
  DWORD kind = 0;
  return port && SUCCEEDED(port->GetDeviceCaps(&kind)) && kind == kRenderDescAudioSynthKind;
}

// The index after the last path separator of `path`.
int RenderDesc_NameStart(LPCWSTR path) {
  int start = 0;
  for (int i = 0; path[i]; ++i)
    if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') start = i + 1;
  return start;
}

// The index of the extension's dot in the file name part, or the length.
int RenderDesc_ExtensionStart(LPCWSTR path) {
  // The search starts at the name, so a dot in a folder name is never taken for an extension.
  // "take.1.wav" gives 6, the last dot; ".wav" gives its length, since a leading dot belongs to
  // the name.
  const int name = RenderDesc_NameStart(path);
  int dot = -1, i = name;
  for (; path[i]; ++i)
    if (path[i] == u'.') dot = i;
  return dot > name ? dot : i;
}

}  // namespace

HRESULT Render_GetAudioFormat(tKVPROJECT* project, tKVRENDERDESC* desc) {
  if (!project || !desc) return E_INVALIDARG;
  // Only whether there is a bus at all matters. Without one the function returns before it writes
  // to the description.
  LONG buses = Project_GetMainBus(project) ? 1 : 0;
  for (LONG n = 0; Project_GetAudioBus(project, n); ++n) ++buses;
  if (buses == 0) return KVRENDER_S_NOTHING;
  desc->stereoPairs = 1;
  tKVLIST* tracks = Project_GetTrackList(project);
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    const tKVTRACK* t = RenderDesc_TrackAt(tracks, i);
    // Tracks muted by a separate render do not count, so the content flags describe just the
    // tracks that will be heard.
    if (t->flags & KVTRACK_RENDERMUTED) continue;
    if (t->streamKind == KVSTREAM_AUDIO) {
      // One audio track settles the answer and ends the search. A MIDI-only flag set by an earlier
      // track stays beside the audio flag, so the audio flag is the one to test.
      desc->content |= KVRENDER_CONTENT_AUDIO;
      break;
    }
    // A MIDI track on a soft synth that makes audio is heard in the mix; any
    // other plays through an outside port and adds nothing to it.
    if (t->streamKind == KVSTREAM_MIDI)
      desc->content |= RenderDesc_PlaysAudioSynth(t) ? KVRENDER_CONTENT_AUDIO : KVRENDER_CONTENT_MIDIONLY;
  }
  // The engine's format; the project's default rate when no engine runs.
  DWORD rate = 0, bits = 0;
  // Rate and depth are replaced as a pair. An engine reporting 48000 Hz at 32 bits gives the
  // preferred rate, or 44100 if none is set, at 16 bits.
  if (HostEngine_DeviceFormat(&rate, &bits) != S_OK || !rate || (bits != 8 && bits != 16 && bits != 24)) {
    rate = g_kvPrefs.defaultSampleRate ? g_kvPrefs.defaultSampleRate : 44100;
    bits = kMixBits;
  }
  const WORD channels = static_cast<WORD>(2 * desc->stereoPairs);
  RenderDesc_FillPcm(&desc->mixFormat, channels, rate, static_cast<WORD>(bits));
  desc->mixerType = Project_GetMixerType(project) == 2 ? 2 : 1;
  RenderDesc_FillPcm(&desc->outputFormat, desc->mixerType == 1 ? 2 : channels, rate, static_cast<WORD>(bits));
  desc->outputPairs = desc->stereoPairs;
  std::memset(desc->renderPositions, 0, sizeof desc->renderPositions);
  // The formats are filled by now even when no track makes audio; a project with video alone still
  // gets usable ones.
  return (desc->content & KVRENDER_CONTENT_AUDIO) ? S_OK : KVRENDER_S_NOTHING;
}

HRESULT Render_GetVideoFormat(tKVPROJECT* project, tKVRENDERDESC* desc) {
  if (!project || !desc) return E_INVALIDARG;
  desc->hasVideo = 0;
  const LONG index = static_cast<LONG>(Project_GetVideoStreamIndex(project, 0));
  DWORD type = 0;
  BYTE block[64] = {};
  SIZE size{};
  const double rate = Project_GetVideoSlotFormat(project, index, &type, block, &size);
  // The slot's record is read by byte offset: this double from bytes 24 to 31, and below the
  // fourth DWORD from bytes 12 to 15. Copying avoids an unaligned read from the byte buffer.
  double second = 0;
  std::memcpy(&second, block + 24, 8);
  // Both headers are filled before the check for a video source, with each side at least 1, so a
  // project without video still leaves valid headers behind.
  for (BITMAPINFOHEADER& h : desc->videoFormats)
    KvVideo_InitBitmapInfo(&h, kRenderDescPixelType, size.cx > 0 ? size.cx : 1, size.cy > 0 ? size.cy : 1, nullptr, 0,
                           nullptr);
  DWORD head[4] = {};
  std::memcpy(head, block, sizeof head);
  VideoRate_Init(desc->videoRate, rate, head[3], second);
  tKVPROJECTVIDEOSOURCE source{};
  if (!Project_GetVideo(project, &source)) return KVRENDER_S_NOTHING;
  desc->hasVideo = 1;
  desc->content |= KVRENDER_CONTENT_VIDEO;
  return S_OK;
}

HRESULT Render_GetProjectFormat(tKVPROJECT* project, tKVRENDERDESC* desc) {
  if (!project || !desc) return E_INVALIDARG;
  // This assignment drops flags from an earlier use of the description. It must come before the
  // two calls below, which only add flags.
  desc->content = KVRENDER_CONTENT_SET;
  desc->formatChosen = 1;
  const HRESULT audio = Render_GetAudioFormat(project, desc);
  desc->copyMedia = Project_GetCopyMediaChoice();
  const HRESULT video = Render_GetVideoFormat(project, desc);
  // One kind of content is enough: no audio with good video gives S_OK, and both empty gives
  // KVRENDER_S_NOTHING. If only the audio failed its error is returned; if both failed, the
  // video's is.
  if (FAILED(audio) || FAILED(video) || (audio == KVRENDER_S_NOTHING && video == KVRENDER_S_NOTHING))
    return FAILED(audio) && SUCCEEDED(video) ? audio : video;
  return S_OK;
}

WAVEFORMATEX Render_WriterFormat(const tKVRENDERDESC* desc) {
  WAVEFORMATEX format = desc->outputFormat;
  KVFIOSTREAMINFO* info = nullptr;
  // A rate of 0 marks an output format that was never filled; the writer's own is asked for only
  // then.
  if (format.nSamplesPerSec == 0 && desc->renderer && SUCCEEDED(desc->renderer->GetStreamInfo(&info)) && info) {
    // 18 bytes are the whole WAVEFORMATEX. Extra format bytes are not copied, which is why cbSize
    // is set to 0 below.
    if (info->audio) std::memcpy(&format, info->audio->baseFormat, 18);
    desc->renderer->FreeStreamInfo(info);
  }
  format.cbSize = 0;
  return format;
}

void Render_ReleaseSettings(tKVRENDERDESC* desc) {
  if (!desc || !desc->renderer) return;
  reinterpret_cast<IUnknown*>(desc->renderer)->Release();
  // Clearing the pointer makes a second call harmless, so several exit paths may release the same
  // description.
  desc->renderer = nullptr;
}

void Render_MakeTrackFileName(LONG index, tKVTRACK* track, LPWSTR path, int capacity) {
  if (!path || capacity <= 0) return;
  // `path` is both the template and the result, so the template is copied before anything is
  // written. With "C:\out\mix.wav", index 0 and media "D:\a\kick.aif" the result is "C:\out\Track
  // 01 kick.wav".
  const std::u16string templ(path);
  WCHAR name[260] = {};
  KvPrintF(name, 260, u"Track %02d", static_cast<int>(index + 1));
  std::u16string file(name);
  if (track && track->media) {
    const WCHAR* media = track->media->path;
    std::u16string base(media + RenderDesc_NameStart(media));
    base.resize(static_cast<size_t>(RenderDesc_ExtensionStart(base.c_str())));
    if (!base.empty()) file += u" " + base;
  }
  if (file.size() >= 260) file.resize(259);
  lstrcpynW(name, file.c_str(), 260);
  // Run on the name alone, before the folder is joined to it, so the template's folder and
  // extension are not touched.
  KvValidateFileName(name, TRUE);
  const int nameStart = RenderDesc_NameStart(templ.c_str());
  const int extStart = RenderDesc_ExtensionStart(templ.c_str());
  const std::u16string out = templ.substr(0, static_cast<size_t>(nameStart)) + name + templ.substr(static_cast<size_t>(extStart));
  // A result that does not fit with its closing zero is dropped whole, and `path` keeps the
  // template's text.
  if (out.size() < static_cast<size_t>(capacity)) lstrcpynW(path, out.c_str(), capacity);
}

HRESULT Render_SaveTrackStates(tKVLIST** states, tKVLIST* tracks) {
  if (!states) return E_INVALIDARG;
  if (!*states) KV_RETURN_IF_FAILED(KvList_CreateExZ(states, sizeof(tKVRENDERTRACKSTATE), 0, 8, KVLIST_INPLACE, 0, 0, 0));
  HRESULT hr = S_OK;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tKVTRACK* t = RenderDesc_TrackAt(tracks, i);
    // The state is recorded before the flags are cleared below; in the other order every soloed
    // track would be stored as neither soloed nor muted.
    tKVRENDERTRACKSTATE s{t, t->flags & kTrackSolo ? 1u : 0u, t->flags & kTrackMute ? 1u : 0u,
                          t->flags & KVTRACK_RENDERMUTED ? 1u : 0u};
    hr = KvList_InsertOne(*states, -1, &s);
    // A track that is muted but not soloed keeps its mute here.
    if (t->flags & kTrackSolo) Track_SetFlags(t, 0, kTrackSolo | kTrackMute);
  }
  return hr;
}

void Render_RestoreTrackStates(tKVLIST** states) {
  if (!states || !*states) return;
  // The records lie in the list itself and hold plain track pointers, so no recorded track may be
  // deleted between saving and restoring.
  auto* items = static_cast<tKVRENDERTRACKSTATE*>((*states)->items);
  for (LONG i = 0; i < (*states)->count; ++i)
    // The render-muted mark goes back too: left set, a second separate
    // render would skip every track the first one muted.
    Track_SetFlags(items[i].track,
                   (items[i].solo ? kTrackSolo : 0) | (items[i].mute ? kTrackMute : 0) |
                       (items[i].renderMuted ? KVTRACK_RENDERMUTED : 0),
                   kTrackSolo | kTrackMute | KVTRACK_RENDERMUTED);
  KvList_Destroy(*states);
  *states = nullptr;
}
