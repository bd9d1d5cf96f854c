// Opening, closing and reopening media records through their file's reader,
// and the stream records the reader's streams fill.
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "host/engine.h"
#include "platform/com/unknown.h"
#include "platform/debugapi.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projsave.h"
#include "tarnk/loops/peaks/peak.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "tracks/media_strings.h"
#include "video/videoprofiles.h"

namespace {

// Opens a media record's file through one shared reader, fills its stream records and keeps its
// offline flag and error text in step with the outcome. Media_OpenPath checks the file time, then
// Media_OpenStreams walks the reader's streams and MediaStream_Open attaches each one by kind.
// Media_Close closes the file but keeps the reader object, which Media_Reopen can revive, while
// Media_CloseReaders drops it for good. A stream whose interfaces were released is opened again
// when its audio or video reader is next asked for. Except for MIDI, the file manager held here
// must be set before a file can be opened.
IKvFileIOManager* g_mediaManager = nullptr;

tKVMEDIASTREAM* MediaOpen_StreamAt(tKVMEDIA* media, LONG i) {
  return static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
}

// The inverse of MediaOpen_TypeOfKind for the four known kinds. Other types become the unknown
// kind, which MediaStream_Open refuses.
DWORD MediaOpen_KindOfType(DWORD type) {
  switch (type) {
    case KVMEDIATYPE_AUDIO: return KVMEDIASTREAM_AUDIO;
    case KVMEDIATYPE_VIDEO: return KVMEDIASTREAM_VIDEO;
    case KVMEDIATYPE_MIDI: return KVMEDIASTREAM_MIDI;
    case KVMEDIATYPE_OTHER: return KVMEDIASTREAM_OTHER;
    default: return KVMEDIASTREAM_UNKNOWN;
  }
}

DWORD MediaOpen_TypeOfKind(DWORD kind) {
  switch (kind) {
    case KVMEDIASTREAM_AUDIO: return KVMEDIATYPE_AUDIO;
    case KVMEDIASTREAM_VIDEO: return KVMEDIATYPE_VIDEO;
    case KVMEDIASTREAM_MIDI: return KVMEDIATYPE_MIDI;
    case KVMEDIASTREAM_OTHER: return KVMEDIATYPE_OTHER;
    default: return 0;
  }
}

// The smallest format block a stream kind keeps.
DWORD MediaOpen_MinFormat(DWORD kind) {
  // The result is a floor: Media_OpenStreams records the larger of this and the size the reader
  // gives. An audio stream described with 16 bytes is kept as 18, the last two being zeros from
  // the cleared block.
  switch (kind) {
    case KVMEDIASTREAM_AUDIO: return 18;
    case KVMEDIASTREAM_VIDEO: return 1064;
    case KVMEDIASTREAM_MIDI: return 16;
    default: return 0;
  }
}

// Stores a message that takes the stream index.
void MediaOpen_StreamError(tKVMEDIA* media, HRESULT code, UINT message, LONG index) {
  WCHAR text[512];
  // The message text itself is the format string that takes the index. Media_SetError copies the
  // finished text, so a local buffer is enough.
  KvPrintF(text, 512, Media_String(message), index);
  Media_SetError(media, code, text);
}

// The message and code a failed open or reopen stores. A name that is there
// but cannot be opened (no right to read it, a pipe or a device where a file
// belongs) stays offline as a missing file does, but is not called missing.
UINT MediaOpen_MessageFor(HRESULT hr, const tKVMEDIA* media) {
  if (hr == KVERR_NOTFOUND)
    return GetFileAttributesW(media->path) != INVALID_FILE_ATTRIBUTES ? KVMEDIAMSG_OPENERROR : KVMEDIAMSG_NOTLOCATED;
  if (hr == KVMEDIA_LAYOUTCHANGED || hr == KVERR_FILELOCKED) return KVMEDIAMSG_CONFLICT;
  return KVMEDIAMSG_OPENERROR;
}

// Forced: every peak object goes (a running builder is stopped first).
// Unforced: peaks in memory, or whose peak file is still there, stay and
// take their file again.
void MediaOpen_DropPeaks(tKVMEDIA* media, BOOL force) {
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) {
    tKVMEDIASTREAM* s = MediaOpen_StreamAt(media, i);
    if (s->kind != KVMEDIASTREAM_AUDIO || (!s->audio.peaks && !s->audio.peakJob)) continue;
    HostEngine_ReleasePeaks(s, s->audio.peaksFailed, force);
    // Peaks still set after the release are the ones that were kept.
    if (auto* kept = static_cast<IKvAudioPeak*>(s->audio.peaks)) kept->SetKeepOpen(FALSE, TRUE);
  }
}

// The audio attach: length, frame length, format and loop block of an open
// stream object.
HRESULT MediaOpen_AttachAudio(tKVMEDIASTREAM* s, IUnknown* object, const KVMEDIASTREAMDESC* desc) {
  PlatComPtr<IKvReadAudioStream> read;
  KV_RETURN_IF_FAILED(object->QueryInterface(IID_IKvReadAudioStream, read.putVoid()));
  DWORD level = 0;
  // A reader that cannot tell its proxy level is treated as level 0, which counts as directly
  // usable below.
  if (FAILED(read->GetProxyLevel(&level))) level = 0;
  s->flags = (s->flags & ~KVMEDIASTREAMF_PROXYLEVEL) | ((level & 3u) << KVMEDIASTREAMF_PROXYSHIFT);
  read->GetLength(&s->length);
  LONGLONG frames = 0;
  HRESULT hr = read->GetFrameLength(&frames);
  if (FAILED(hr)) return hr;
  // The record takes over this reference without releasing an older one, so audio.read must be
  // empty by now. Media_OpenStreams releases a known audio stream first, and
  // MediaStream_GetAudioReader reopens only when the field is null.
  s->audio.read = read.Detach();
  s->audio.frames = frames;
  // Points into the record's own format block, so it is not a separate allocation and must not be
  // freed.
  s->audio.format = reinterpret_cast<WAVEFORMATEX*>(s->format);
  std::memcpy(&s->audio.loopBlock, desc->loop, sizeof(s->audio.loopBlock));
  // A loop block of another size is not taken over in part: it is replaced by an empty one that
  // carries only its size.
  if (s->audio.loopBlock.size != 32) {
    std::memset(&s->audio.loopBlock, 0, sizeof(s->audio.loopBlock));
    s->audio.loopBlock.size = 32;
  }
  // Level 1 without an attached proxy is not usable, so the unavailable flag set by
  // MediaStream_Open stays. Level 2 or 3 becomes usable once its proxy has failed.
  const bool usable = (s->flags & KVMEDIASTREAMF_PROXY) || level == 0 ||
                      ((level & 2u) && (s->flags & KVMEDIASTREAMF_PROXYFAILED));
  if (usable) s->flags &= ~(KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR);
  if (!s->object) {
    s->object = object;
    object->AddRef();
  }
  return S_OK;
}

// A stream's rate, channels and sample size before any buffer is sized from
// them: a damaged header's 4,294,967,295 Hz would size the stretcher's
// buffers in gigabytes.
constexpr DWORD kMediaOpenMaxRate = 768000;
constexpr WORD kMediaOpenMaxChannels = 64;
constexpr WORD kMediaOpenMaxBits = 64;

bool MediaOpen_AudioFormatSound(const tKVMEDIASTREAM* s) {
  WAVEFORMATEX f;
  std::memcpy(&f, s->format, sizeof f);
  // A sample size of 0 passes, since compressed formats commonly give none, while zero channels or
  // a zero rate are refused.
  return f.nSamplesPerSec >= 1 && f.nSamplesPerSec <= kMediaOpenMaxRate && f.nChannels >= 1 &&
         f.nChannels <= kMediaOpenMaxChannels && f.wBitsPerSample <= kMediaOpenMaxBits;
}

// Audio the reader cannot hand out as it is stored is asked for as 16-bit
// PCM of the file's channels and rate.
void MediaOpen_AudioParams(tKVMEDIASTREAM* s, KVMEDIAOPENPARAMS* params) {
  WAVEFORMATEX f;
  std::memcpy(&f, s->format, sizeof f);
  s->audio.fileBits = f.wBitsPerSample;
  const WORD tag = f.wFormatTag;
  // The block size must also agree with the channels and bits: stereo 24-bit needs 2 * 24 / 8 = 6
  // bytes. A file that stores such frames in 8 bytes is asked for as 16-bit PCM instead.
  const bool direct = (tag == WAVE_FORMAT_PCM || tag == 3 || tag == WAVE_FORMAT_EXTENSIBLE ||
                       (tag >= 0xFE00 && tag <= 0xFE02)) &&
                      f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
  params->hasFormat = 1;
  if (direct) {
    // A format that does not come in under the size of the parameter block is cut to its first 18
    // bytes, the plain WAVEFORMATEX, so the copy cannot run past the end.
    std::memcpy(params->format, s->format, s->formatBytes < sizeof params->format ? s->formatBytes : 18);
    s->audio.convert = 0;
    return;
  }
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = f.nChannels;
  pcm.nSamplesPerSec = f.nSamplesPerSec;
  pcm.wBitsPerSample = 16;
  // Two bytes per sample: stereo at 44,100 Hz gives a block of 4 bytes and 176,400 bytes per
  // second.
  pcm.nBlockAlign = static_cast<WORD>(f.nChannels * 2);
  pcm.nAvgBytesPerSec = pcm.nBlockAlign * f.nSamplesPerSec;
  std::memcpy(params->format, &pcm, 18);
  s->audio.convert = 1;
}

}  // namespace

void Media_SetFileIOManager(IKvFileIOManager* manager) {
  // The old manager goes once the new one is in place.
  if (manager) manager->AddRef();
  // Adopt takes over the old reference without adding one, and the temporary releases it at the
  // end of the statement. As the new reference was added first, setting the same manager again
  // does not destroy it. Null just clears the manager.
  PlatComPtr<IKvFileIOManager>::Adopt(std::exchange(g_mediaManager, manager));
}

// The pointer is borrowed: no reference is added, and the next Media_SetFileIOManager gives up the
// one held here.
IKvFileIOManager* Media_GetFileIOManager() { return g_mediaManager; }

HRESULT FileIO_CreateManager(IKvFileIOManager** out) {
  // Readers and renderers of every level, under the program's own key.
  constexpr DWORD kFileFormatLevels = 0x100010u;
  return KvFileIO_CreateFileIOManagerKeyedEx(out, nullptr, 0, 0, kFileFormatLevels, u"TARN", 0, nullptr,
                                             u"TARN Pro");
}

// Stores a code with its own copy of the text, and a null text removes the old message. If memory
// runs out the new code is stored all the same, with no text.
HRESULT Media_SetError(tKVMEDIA* media, HRESULT code, LPCWSTR text) {
  media->error = code;
  if (!text) {
    std::free(media->errorText);
    media->errorText = nullptr;
    return S_OK;
  }
  const size_t length = lstrlenW(text);
  // The buffer is reused when the present text is at least as long as the new one. Its size is
  // judged by the text in it, not by what was allocated: after a 10-character message overwrites
  // one of 30, a 20-character message gets a new buffer.
  if (media->errorText && static_cast<size_t>(lstrlenW(media->errorText)) >= length) {
    std::memcpy(media->errorText, text, (length + 1) * sizeof(WCHAR));
    return S_OK;
  }
  std::free(media->errorText);
  media->errorText = static_cast<LPWSTR>(std::calloc(length + 1, sizeof(WCHAR)));
  if (!media->errorText) return E_OUTOFMEMORY;
  std::memcpy(media->errorText, text, (length + 1) * sizeof(WCHAR));
  return S_OK;
}

HRESULT Media_GetErrorText(const tKVMEDIA* media, HRESULT* code, LPWSTR buffer, int capacity) {
  if (code) *code = media->error;
  if (!buffer) return S_OK;
  if (capacity > 0) buffer[0] = 0;
  if (!media->errorText) return S_OK;
  // A text that does not fit is refused with an empty buffer, not cut short: 10 characters need a
  // capacity of 11. The code has already been handed out by then.
  if (lstrlenW(media->errorText) >= capacity) return E_INVALIDARG;
  lstrcpynW(buffer, media->errorText, capacity);
  return S_OK;
}

// The file's time and whether it could be opened for reading and writing
// with no sharing, learnt without opening it: the reader opens the file
// right after, and an open per question cost a project's open one more
// open of every media file.
HRESULT Media_CheckFileTime(tKVMEDIA* media, const PlatFileProbe* probed) {
  // Keeps the system from showing a dialog for a drive with no disk in it. The mode belongs to the
  // whole process, so the old one is put back before returning.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  PlatFileProbe probe{};
  if (probed) probe = *probed;
  HRESULT hr;
  // A file that exists but cannot be read also ends as "not found"; MediaOpen_MessageFor tells the
  // two apart for the message. Clearing the stored time makes the next successful check report a
  // change.
  if ((!probed && !Plat_ProbeFile(media->path, &probe)) || !probe.readable) {
    media->exclusive = 0;
    media->fileTime = FILETIME{};
    hr = KVERR_NOTFOUND;
  } else {
    media->exclusive = probe.writable && !probe.usedHere ? 1u : 0u;
    const bool same = probe.lastWrite.dwLowDateTime == media->fileTime.dwLowDateTime &&
                      probe.lastWrite.dwHighDateTime == media->fileTime.dwHighDateTime;
    media->fileTime = probe.lastWrite;
    // Both results are successes: 1 means the time is the one already stored, 0 that it differs.
    // Media_Reopen relies on the difference to decide whether peaks and streams must be renewed.
    hr = same ? 1 : 0;
  }
  SetErrorMode(mode);
  return hr;
}

namespace {

// Names the wave and AIFF plug-in reads, by their extension.
bool MediaOpen_HasWaveName(LPCWSTR path) {
  // The extension includes its dot and is compared without regard to case. A path without one is
  // not a wave name.
  LPCWSTR ext = KvGetFileNameExtensionPtrW(path);
  if (!ext || !ext[0]) return false;
  for (LPCWSTR known : {u".wav", u".w64", u".aif", u".aiff"})
    if (!lstrcmpiW(ext, known)) return true;
  return false;
}

}  // namespace

HRESULT Media_OpenReader(tKVMEDIA* media, IKvMediaFile** out) {
  *out = nullptr;
  // The first call opens the file and stores the reader in the record; later calls hand out that
  // same object. Each success adds a reference that the caller must release.
  if (!media->reader) {
    PlatComPtr<IUnknown> object;
    // MIDI files are read by the MIDI code itself, not by a format plug-in.
    // A file named as a wave or AIFF file goes to the plug-ins first, and
    // only one they cannot read is looked at as MIDI: that look opens the
    // file once more, for every loop of a project.
    const bool waveName = g_mediaManager && MediaOpen_HasWaveName(media->path);
    HRESULT read = E_FAIL;
    if (waveName) read = g_mediaManager->OpenReaderForPath(media->path, object.put());
    if (!waveName || FAILED(read)) {
      if (HostEngine_IsMidiFile(media->path)) {
        IKvMediaFile* midi = nullptr;
        KV_RETURN_IF_FAILED(HostEngine_OpenMidiFile(media->path, &midi, FALSE, TRUE));
        // Adopt takes over the reference HostEngine_OpenMidiFile returned, so no extra one is left
        // behind.
        object = PlatComPtr<IUnknown>::Adopt(midi);
      } else if (waveName) {
        // The plug-ins have already refused this file, so their own code is returned instead of
        // asking them a second time.
        return read;
      } else {
        if (!g_mediaManager) return E_UNEXPECTED;
        KV_RETURN_IF_FAILED(g_mediaManager->OpenReaderForPath(media->path, object.put()));
      }
    }
    IKvMediaFile* reader = nullptr;
    const HRESULT hr = object->QueryInterface(IID_IKvMediaFile, reinterpret_cast<void**>(&reader));
    // The reader holds its own reference by now, so the generic one can go before the result is
    // checked.
    object = nullptr;
    if (FAILED(hr)) return KVERR_FILEOPEN;
    PlatComPtr<IKvFileInfo> info;
    if (SUCCEEDED(reader->GetFileInfo(info.put())) && info) {
      PlatComPtr<IKvRenderWriter> writer;
      // The writer is asked for only to learn whether one exists, and is released at once.
      media->writable = SUCCEEDED(info->GetWriter(writer.put())) ? 1u : 0u;
      writer = nullptr;
      info = nullptr;
    }
    media->reader = reader;  // the record's reference
  }
  IKvMediaFile* reader = static_cast<IKvMediaFile*>(media->reader);
  reader->AddRef();
  *out = reader;
  return S_OK;
}

// Lets go of a stream's interfaces and stretch data but keeps the record, its format and any copy
// in memory. MediaStream_Detach also frees that copy.
void MediaStream_Release(tKVMEDIASTREAM* s) {
  switch (s->kind) {
    case KVMEDIASTREAM_AUDIO:
      PlatComClear(s->audio.read);
      if (s->audio.stretchPresent) loop_FreeStretchInfo(&s->audio.stretch);
      if (s->audio.stretch2Present) loop_FreeStretchInfo2(&s->audio.stretch2);
      // Clearing the marks makes a second release skip data that is already freed.
      s->audio.stretchPresent = 0;
      s->audio.stretch2Present = 0;
      break;
    case KVMEDIASTREAM_VIDEO:
      PlatComClear(s->video.read);
      break;
    case KVMEDIASTREAM_MIDI:
      PlatComClear(s->midi.read);
      break;
    default: break;
  }
  PlatComClear(s->object);
  PlatComClear(s->proxyReader);
  s->flags &= ~KVMEDIASTREAMF_PROXY;
}

// Returns FALSE when a copy was freed and TRUE when there was none. The loadIntoMemory mark stays,
// so the next MediaStream_Open of the stream reads the audio into memory again.
BOOL MediaStream_FreeMemoryCopy(tKVMEDIASTREAM* s) {
  if (s->kind != KVMEDIASTREAM_AUDIO || !s->audio.memory) return TRUE;
  std::free(s->audio.memory);
  s->audio.memory = nullptr;
  s->audio.memoryBytes = 0;
  s->audio.inMemory = 0;
  return FALSE;
}

void MediaStream_Detach(tKVMEDIASTREAM* s) {
  MediaStream_Release(s);
  MediaStream_FreeMemoryCopy(s);
}

void Media_CloseReaders(tKVMEDIA* media) {
  // The streams came from the reader, so their interfaces go before it is closed.
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) MediaStream_Release(MediaOpen_StreamAt(media, i));
  if (media->reader) {
    // Takes over the record's reference. Others may still hold the reader, which is why it is
    // closed explicitly and not just released.
    auto reader = PlatComPtr<IKvMediaFile>::Adopt(static_cast<IKvMediaFile*>(media->reader));
    reader->Close();
    reader = nullptr;
    media->reader = nullptr;
  }
}

namespace {

// A video stream keeps its read object with its rate, frame count and
// length; a stream object without the video read interface is refused.
HRESULT MediaOpen_AttachVideo(tKVMEDIASTREAM* s, IUnknown* object) {
  PlatComPtr<IKvReadVideoStream> read;
  KV_RETURN_IF_FAILED(object->QueryInterface(IID_IKvReadVideoStream, read.putVoid()));
  double rate = 0.0;
  LONGLONG frames = 0, length = 0;
  read->GetFrameRate(&rate);
  read->GetFrameCount(&frames);
  read->GetLength(&length);
  BYTE info[sizeof s->video.info] = {};
  DWORD needed = 0;
  // Without an information block from the reader, a zeroed one is used with its own size at the
  // start and the frame rate at byte 16.
  if (FAILED(read->GetFormat(nullptr, 0, nullptr, info, sizeof info, &needed))) {
    const DWORD size = sizeof info;
    std::memcpy(info, &size, sizeof size);
    std::memcpy(info + 16, &rate, sizeof rate);
  }
  // What the file leaves undefined comes from a matching video profile.
  BITMAPINFOHEADER picture{};
  // A bitmap height is negative for a picture stored top-down, hence the absolute value for the
  // profile match.
  if (SUCCEEDED(read->GetFormat(&picture, sizeof picture, nullptr, nullptr, 0, nullptr)))
    VideoProfiles_Apply(info, nullptr, nullptr, picture.biWidth, std::abs(picture.biHeight), rate, picture.biBitCount);
  // Nothing below can fail, so a refused object leaves the stream's old interfaces in place. The
  // reference is added before the old object is released, because both may be the same object.
  object->AddRef();
  PlatComClear(s->object);
  PlatComClear(s->video.read);
  s->object = object;
  s->video.read = read.Detach();
  std::memcpy(s->video.info, info, sizeof info);
  s->video.frames = frames;
  // A length of zero or less does not overwrite the one the record already has.
  if (length > 0) s->length = length;
  s->flags &= ~(KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR);
  return S_OK;
}

}  // namespace

HRESULT MediaStream_Attach(tKVMEDIASTREAM* s, IUnknown* object, const KVMEDIASTREAMDESC*) {
  if (!s || !object) return E_POINTER;
  // The MIDI data a MIDI track reads: its length and value as the reader
  // gives them.
  PlatComPtr<IKvMediaStream> midi;
  const HRESULT hr = object->QueryInterface(IID_IKvReadMidiStream, midi.putVoid());
  // Success with no pointer is turned into E_NOINTERFACE, so the calls below have an object to
  // work on.
  if (FAILED(hr) || !midi) return FAILED(hr) ? hr : E_NOINTERFACE;
  midi->GetLength(&s->length);
  midi->GetStreamValue(&s->streamValue);
  object->AddRef();
  PlatComClear(s->object);
  s->object = object;
  s->flags &= ~(KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR);
  return S_OK;
}

HRESULT MediaStream_Open(tKVMEDIASTREAM* s, tKVMEDIA* media, IKvMediaFile* reader, const KVMEDIASTREAMDESC* desc,
                         UINT* message) {
  *message = 0;
  s->media = media;
  // Set before any attempt and cleared only by a successful attach, so each failure path leaves
  // the stream unavailable without saying so itself.
  s->flags |= KVMEDIASTREAMF_UNAVAILABLE;
  KVMEDIAOPENPARAMS params{};
  params.size = KVMEDIAOPEN_BYTES;
  HRESULT hr = S_OK;
  // Checked before the reader is asked for anything, as its rate and channels go on to size
  // buffers.
  if (s->kind == KVMEDIASTREAM_AUDIO && !MediaOpen_AudioFormatSound(s)) {
    *message = KVMEDIAMSG_UNKNOWNFORMAT;
    hr = KVERR_FILECORRUPT;
  } else if (s->kind == KVMEDIASTREAM_AUDIO) {
    MediaOpen_AudioParams(s, &params);
    // The stream is prepared with the same parameters it is opened with; if that fails, opening is
    // not tried.
    hr = reader->PrepareStream(s->index, 0, 0, &params);
    PlatComPtr<IUnknown> object;
    if (SUCCEEDED(hr))
      hr = reader->OpenStream(object.put(), static_cast<LONG>(KVMEDIATYPE_AUDIO), s->index, 0, 0, &params);
    if (SUCCEEDED(hr)) {
      PlatComPtr<IKvMediaStream> ms;
      // The stream value is optional: an object without this interface is still attached and
      // played.
      if (SUCCEEDED(object->QueryInterface(IID_IKvMediaStream, ms.putVoid()))) {
        ms->GetStreamValue(&s->streamValue);
        ms = nullptr;
      }
      hr = MediaOpen_AttachAudio(s, object.get(), desc);
    }
    object = nullptr;
    if (FAILED(hr)) {
      MediaStream_FreeMemoryCopy(s);
      *message = hr == KVERR_CODECOPEN ? KVMEDIAMSG_NOAUDIOCODEC : KVMEDIAMSG_STREAMERROR;
    } else if (s->audio.loadIntoMemory && s->audio.read) {
      // A loop track holds the whole stream: it is read afresh.
      hr = MediaStream_LoadIntoMemory(s, s->audio.read, nullptr, nullptr);
      if (FAILED(hr)) *message = KVMEDIAMSG_STREAMERROR;
      // The load has just replaced the block of samples, so the project's loop data is reset after
      // it, and only when it succeeded.
      if (SUCCEEDED(hr)) Project_ResetLoopData(Project_GetCurrent());
    }
  } else if (s->kind == KVMEDIASTREAM_MIDI) {
    PlatComPtr<IUnknown> object;
    hr = reader->OpenStream(object.put(), static_cast<LONG>(KVMEDIATYPE_MIDI), s->index, 0, 0, &params);
    if (SUCCEEDED(hr)) hr = MediaStream_Attach(s, object.get(), desc);
    object = nullptr;
    if (FAILED(hr)) *message = KVMEDIAMSG_STREAMERROR;
  } else if (s->kind == KVMEDIASTREAM_VIDEO) {
    PlatComPtr<IUnknown> object;
    hr = reader->OpenStream(object.put(), static_cast<LONG>(KVMEDIATYPE_VIDEO), s->index, 0, 0, &params);
    if (SUCCEEDED(hr)) hr = MediaOpen_AttachVideo(s, object.get());
    object = nullptr;
    if (FAILED(hr)) *message = hr == KVERR_CODECOPEN ? KVMEDIAMSG_NOVIDEOCODEC : KVMEDIAMSG_STREAMERROR;
  } else {
    *message = KVMEDIAMSG_UNKNOWNFORMAT;
    hr = KVERR_STREAMCORRUPT;
  }
  // One place marks the error for all kinds. It also catches an audio stream that attached well
  // but could not be loaded into memory.
  if (FAILED(hr)) s->flags |= KVMEDIASTREAMF_ERROR;
  return hr;
}

HRESULT Media_OpenStreams(tKVMEDIA* media) {
  PlatComPtr<IKvMediaFile> reader;
  KV_RETURN_IF_FAILED(Media_OpenReader(media, reader.put()));
  LONG count = 0;
  HRESULT hr = reader->GetStreamCount(&count);
  if (FAILED(hr)) {
    return hr;
  }
  // A new record has no streams and accepts any count. One that is already filled must match the
  // file, since its streams are matched by kind and ordinal and the tracks on them would otherwise
  // lose their place.
  if (media->streams->count && media->streams->count != count) {
    return KVMEDIA_LAYOUTCHANGED;
  }
  bool partial = false;
  for (LONG index = 0; index < count && SUCCEEDED(hr); ++index) {
    DWORD type = 0;
    LONG ordinal = 0;
    tKVMEDIASTREAM* s = nullptr;
    if (FAILED(reader->GetStreamType(index, &type, &ordinal))) {
      // An unknown stream keeps its place.
      for (LONG i = 0; i < media->streams->count && !s; ++i)
        if (MediaOpen_StreamAt(media, i)->kind == KVMEDIASTREAM_UNKNOWN && MediaOpen_StreamAt(media, i)->index == index)
          s = MediaOpen_StreamAt(media, i);
      if (!s) hr = Media_AddStream(media, KVMEDIASTREAM_UNKNOWN, &s);
      if (s) {
        s->flags |= KVMEDIASTREAMF_UNAVAILABLE;
        s->media = media;
        s->index = index;
      }
      continue;
    }
    const DWORD kind = MediaOpen_KindOfType(type);
    // One description into a block the size of the stream record's: asking
    // for the size first made readers read their file's headers twice.
    BYTE format[KVMEDIASTREAM_FORMATBYTES] = {};
    KVMEDIASTREAMDESC desc{};
    desc.size = sizeof desc;
    desc.format = format;
    desc.formatCapacity = KVMEDIASTREAM_FORMATBYTES;
    HRESULT described = reader->GetStreamDescription(&desc, index, 1);
    // The size to record is the larger of the reader's and the kind's smallest. If it exceeds the
    // record's block the stream counts as not described, and the failure is stored as a missing
    // codec.
    DWORD need = desc.formatSize > MediaOpen_MinFormat(kind) ? desc.formatSize : MediaOpen_MinFormat(kind);
    if (SUCCEEDED(described) && need > KVMEDIASTREAM_FORMATBYTES) described = E_OUTOFMEMORY;
    // A known stream is filled again in place, so pointers to its record stay valid when the file
    // is reopened.
    s = Media_FindStreamN(media, kind, static_cast<DWORD>(ordinal));
    // MediaOpen_AttachAudio stores its reader without releasing an old one, so the old one has to
    // go here. The video and MIDI attaches replace theirs themselves.
    if (s && kind == KVMEDIASTREAM_AUDIO) MediaStream_Release(s);
    if (!s) {
      hr = Media_AddStream(media, kind, &s);
      if (FAILED(hr)) break;
    }
    s->kind = kind;
    s->index = index;
    s->ordinal = ordinal;
    if (SUCCEEDED(described)) {
      std::memcpy(s->format, format, sizeof s->format);
      // From here on the description refers to the record's copy of the format, which outlives
      // this loop.
      desc.format = s->format;
      s->formatBytes = need;
    }
    if (SUCCEEDED(described)) {
      UINT message = 0;
      const HRESULT opened = MediaStream_Open(s, media, reader.get(), &desc, &message);
      if (FAILED(opened)) {
        MediaOpen_StreamError(media, opened, message, index);
        // One bad stream does not stop the others: the walk goes on and the whole returns
        // KVS_SOMESTREAMSFAILED. When several fail, the message of the last one remains.
        partial = true;
      }
    } else {
      MediaOpen_StreamError(media, KVERR_CODECOPEN,
                            kind == KVMEDIASTREAM_VIDEO ? KVMEDIAMSG_NOVIDEOCODEC : KVMEDIAMSG_NOAUDIOCODEC, index);
      s->flags |= KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR;
      partial = true;
    }
  }
  if (SUCCEEDED(hr)) {
    // The media counts as online even when some streams failed, since its file was opened.
    media->flags &= ~KVMEDIA_OFFLINE;
    PlatComPtr<IUnknown> meta;
    reader->GetMeta(meta.put());
  }
  reader = nullptr;
  KV_RETURN_IF_FAILED(hr);
  return partial ? KVS_SOMESTREAMSFAILED : S_OK;
}

HRESULT Media_OpenPath(tKVMEDIA* media, const PlatFileProbe* probed) {
  // The time check comes first, so a missing file fails here before any reader is made for it.
  HRESULT hr = Media_CheckFileTime(media, probed);
  if (SUCCEEDED(hr)) hr = Media_OpenStreams(media);
  if (SUCCEEDED(hr)) {
    // A stream that failed keeps the reason its failure stored.
    if (hr == KVS_SOMESTREAMSFAILED) media->error = hr;
    else Media_SetError(media, hr == 1 ? S_OK : hr, nullptr);
    return hr == 1 ? S_OK : hr;
  }
  Media_SetError(media, hr, Media_String(MediaOpen_MessageFor(hr, media)));
  media->flags |= KVMEDIA_OFFLINE;
  // A plug-in that is not ready yet is told apart: opening the file offers
  // its install wizard.
  if (hr == KVERR_NOTFOUND || hr == KVERR_FILELOCKED || hr == KVERR_FORMATPLUGININIT) return hr;
  return KVERR_FILEOPEN;
}

HRESULT Media_Close(tKVMEDIA* media, BOOL closeProxies) {
  if (media->flags & KVMEDIA_LOCKED) return KVERR_MEDIALOCKED;
  Project_BusyEnter();
  // Leaves the busy state on each of the returns below, the early ones included.
  struct BusyLeave {
    ~BusyLeave() { Project_BusyLeave(); }
  } leave;
  const tKVMEDIASTREAM* previewed = HostEngine_PreviewStream();
  // A separate pass before anything is changed: if one stream is building peaks or being
  // previewed, the media is refused as a whole and not left half closed.
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) {
    const tKVMEDIASTREAM* s = MediaOpen_StreamAt(media, i);
    if ((s->kind == KVMEDIASTREAM_AUDIO && s->audio.peakJob) || s == previewed) return KVERR_BUSY;
  }
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) {
    tKVMEDIASTREAM* s = MediaOpen_StreamAt(media, i);
    // The peaks keep their data but let go of their file while the media is closed.
    if (s->kind == KVMEDIASTREAM_AUDIO && s->audio.peaks)
      static_cast<IKvAudioPeak*>(s->audio.peaks)->SetKeepOpen(FALSE, FALSE);
    if (closeProxies && (s->flags & KVMEDIASTREAMF_PROXY) && s->proxyReader) {
      PlatComClear(s->proxyReader);
    }
    // When nothing uses the media, the mark of a failed proxy goes together with the errors it
    // caused, so a later open starts afresh.
    if (media->useCount == 0 && (s->flags & KVMEDIASTREAMF_PROXYFAILED))
      s->flags &= ~(KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR | KVMEDIASTREAMF_PROXYFAILED);
  }
  HRESULT hr = S_OK;
  // Only the file is closed. The reader object stays in the record, where Media_Reopen finds it
  // and asks it to reopen. If closing fails the media is not marked offline.
  if (media->reader) hr = static_cast<IKvMediaFile*>(media->reader)->Close();
  if (SUCCEEDED(hr)) media->flags |= KVMEDIA_CHANGED | KVMEDIA_OFFLINE;
  return hr;
}

HRESULT Media_CloseIfMissing(tKVMEDIA* media) {
  // Media that is already offline, has no path or still has its file is left alone with S_OK.
  // S_FALSE tells the caller that the media was closed here.
  if ((media->flags & KVMEDIA_OFFLINE) || !media->hasPath || KvDoesFileExist(media->path)) return S_OK;
  const HRESULT closed = Media_Close(media, FALSE);
  if (FAILED(closed)) return closed;
  Media_SetError(media, KVERR_NOTFOUND, Media_String(MediaOpen_MessageFor(KVERR_NOTFOUND, media)));
  return S_FALSE;
}

HRESULT Media_Reopen(tKVMEDIA* media) {
  if (media->flags & KVMEDIA_LOCKED) return KVERR_MEDIALOCKED;
  HRESULT hr = Media_CheckFileTime(media);
  // With the file gone the peaks are dropped by force, and the error stored is the one from the
  // time check.
  if (FAILED(hr)) {
    MediaOpen_DropPeaks(media, TRUE);
    media->flags |= KVMEDIA_RELOADED;
    Media_SetError(media, hr, Media_String(MediaOpen_MessageFor(hr, media)));
    return hr;
  }
  const bool changed = hr != 1;
  PlatComPtr<IKvMediaFile> reader;
  hr = Media_OpenReader(media, reader.put());
  if (SUCCEEDED(hr)) {
    // An unchanged file may keep its peaks; a changed one must lose them, since they were built
    // from the old audio.
    MediaOpen_DropPeaks(media, changed ? TRUE : FALSE);
    if (changed) media->flags |= KVMEDIA_RELOADED;
    // Synchronous reading (the reader's overlapped I/O switched off) asks
    // for the plain access mode.
    const DWORD access = g_kvPrefs.readerDisableOverlappedIO ? 4u : 12u;
    if (reader->NeedsReopen() == 1) hr = reader->Reopen(access, 0x20);
  }
  reader = nullptr;
  if (SUCCEEDED(hr)) {
    media->flags = (media->flags & ~(KVMEDIA_OFFLINE | KVMEDIA_MISSING)) | KVMEDIA_CHANGED;
    // Streams are described and attached again only for a changed file. The project is marked as
    // changed even if that fails, since the media behind it is different now.
    if (changed) {
      hr = Media_OpenStreams(media);
      if (tKVPROJECT* project = Project_GetCurrent()) Project_SetDirty(project, KVDIRTY_MEDIAPOOL);
    }
  }
  if (SUCCEEDED(hr)) {
    Media_SetError(media, hr, nullptr);
    return hr;
  }
  media->flags |= KVMEDIA_OFFLINE;
  Media_SetError(media, hr, Media_String(MediaOpen_MessageFor(hr, media)));
  return hr;
}

namespace {

// Opens a closed stream again from its media file, as the media's own open
// did: the reader, the stream of this ordinal and type, its description.
HRESULT MediaOpen_ReopenStream(tKVMEDIASTREAM* s, DWORD type) {
  PlatComPtr<IKvMediaFile> reader;
  KV_RETURN_IF_FAILED(Media_OpenReader(s->media, reader.put()));
  LONG index = -1;
  // The stream is searched for by ordinal and type, because its index in the file may have moved
  // since the first open.
  HRESULT hr = reader->FindStream(static_cast<LONG>(s->ordinal), type, &index);
  KVMEDIASTREAMDESC desc{};
  desc.size = sizeof desc;
  desc.format = s->format;
  desc.formatCapacity = KVMEDIASTREAM_FORMATBYTES;
  if (SUCCEEDED(hr)) hr = reader->GetStreamDescription(&desc, index, 1);
  // MediaStream_Open needs somewhere to put its message, but nothing is stored from it: the
  // media's error text stays as it was and the caller gets the code.
  UINT message = 0;
  if (SUCCEEDED(hr)) {
    s->index = index;
    hr = MediaStream_Open(s, s->media, reader.get(), &desc, &message);
  }
  return hr;
}

}  // namespace

HRESULT MediaStream_GetAudioReader(tKVMEDIASTREAM* s, IKvReadAudioStream** out) {
  *out = nullptr;
  if (s->kind != KVMEDIASTREAM_AUDIO) return KVERR_UNSUPPORTEDMEDIATYPE;
  // After MediaStream_Release both pointers are null, so the stream is opened again from its file.
  // When only the read interface is missing, it is asked from the object still held.
  if (!s->audio.read) {
    if (!s->object) KV_RETURN_IF_FAILED(MediaOpen_ReopenStream(s, KVMEDIATYPE_AUDIO));
    if (!s->audio.read && s->object)
      KV_RETURN_IF_FAILED(s->object->QueryInterface(IID_IKvReadAudioStream, reinterpret_cast<void**>(&s->audio.read)));
  }
  if (!s->audio.read) return E_FAIL;
  // The record keeps its own reference and the caller gets a second one to release.
  s->audio.read->AddRef();
  *out = s->audio.read;
  return S_OK;
}

HRESULT MediaStream_GetVideoReader(tKVMEDIASTREAM* s, IKvReadVideoStream** out) {
  *out = nullptr;
  if (s->kind != KVMEDIASTREAM_VIDEO) return KVERR_UNSUPPORTEDMEDIATYPE;
  // Unlike the audio case, a missing read interface leads straight to a reopen, even if the stream
  // object is still there.
  if (!s->video.read) KV_RETURN_IF_FAILED(MediaOpen_ReopenStream(s, KVMEDIATYPE_VIDEO));
  if (!s->video.read) return E_FAIL;
  s->video.read->AddRef();
  *out = static_cast<IKvReadVideoStream*>(s->video.read);
  return S_OK;
}

// Reads the whole stream into one block, repeats its start behind the end and, where needed,
// converts it to a format the loop engine reads. The stream's earlier copy is replaced only after
// the reading has succeeded. A conversion that cannot be done leaves the unconverted copy in use
// and is not an error.
HRESULT MediaStream_LoadIntoMemory(tKVMEDIASTREAM* s, IKvReadAudioStream* read, MEDIAPROGRESS progress,
                                   void* context) {
  if (s->kind != KVMEDIASTREAM_AUDIO || !read) return E_INVALIDARG;
  WAVEFORMATEX f;
  std::memcpy(&f, s->format, sizeof f);
  const LONGLONG frames = s->audio.frames;
  const ULONGLONG align = f.nBlockAlign;
  if (frames <= 0 || !align) return E_FAIL;
  // The wrap area after the data repeats its start for the loop engine.
  const ULONGLONG wrapFrames = 256ull * f.nChannels;
  const ULONGLONG bytes = static_cast<ULONGLONG>(frames) * align;
  // The division finds an overflow in the product and the comparison one in the sum, so a damaged
  // frame count cannot lead to a block that is too small.
  if (bytes / align != static_cast<ULONGLONG>(frames) || bytes + wrapFrames * align < bytes) return E_OUTOFMEMORY;
  BYTE* block = static_cast<BYTE*>(std::malloc(bytes + wrapFrames * align));
  if (!block) return E_FAIL;
  HRESULT hr = S_OK;
  for (LONGLONG at = 0; at < frames;) {
    const DWORD piece = static_cast<DWORD>(frames - at < 8192 ? frames - at : 8192);
    DWORD got = 0;
    hr = read->ReadFrames(at, block + at * align, piece, &got);
    if (FAILED(hr)) break;
    // A short read is filled up with zeros, so the block holds no uninitialised bytes and the
    // following pieces keep their positions.
    if (got < piece) std::memset(block + (at + got) * align, 0, (piece - got) * align);
    if (progress) {
      // The share is taken at the start of each piece and so does not reach 1: 16,384 frames
      // report 0 and then 0.5.
      hr = progress(context, static_cast<float>(static_cast<double>(at) / static_cast<double>(frames)));
      if (hr == KVERR_CANCELLED) break;
    }
    at += piece;
  }
  // KVERR_CANCELLED is tested by name beside FAILED, so the block is freed whichever way that code
  // is classed.
  if (FAILED(hr) || hr == KVERR_CANCELLED) {
    std::free(block);
    return FAILED(hr) ? hr : KVERR_CANCELLED;
  }
  // Modular repeats: a stream shorter than the wrap area fills it whole.
  for (ULONGLONG i = 0; i < wrapFrames * align; ++i) block[bytes + i] = block[i % bytes];
  MediaStream_FreeMemoryCopy(s);
  s->audio.memory = block;
  // Counts the stream's own bytes only. The wrap area lies beyond this size, and readers of the
  // block must not take it for audio of the stream.
  s->audio.memoryBytes = bytes;
  s->audio.memoryFormat = f;
  s->audio.memoryFormat.cbSize = 0;
  s->audio.inMemory = 1;
  s->audio.loadIntoMemory = 1;
  // The loop engine reads 16-bit PCM or float.
  const bool pcm = f.wFormatTag == WAVE_FORMAT_PCM || (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && !s->audio.convert &&
                                                        f.cbSize >= 22 && s->format[24] == 1);
  // In an extensible format the sub-format begins at byte 24, after 18 bytes of WAVEFORMATEX, 2 of
  // sample information and 4 of channel mask. Its first byte carries the plain tag, and a cbSize
  // of at least 22 means that it is there.
  const bool real = f.wFormatTag == 3 || (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22 && s->format[24] == 3);
  if ((pcm && f.wBitsPerSample == 16) || (real && f.wBitsPerSample == 32 && f.wFormatTag == 3)) return hr;
  WAVEFORMATEX to{};
  to.nChannels = f.nChannels;
  to.nSamplesPerSec = f.nSamplesPerSec;
  // PCM above 16 bits becomes 32-bit float, which holds 24-bit samples exactly where 16-bit PCM
  // would lose their low bits. PCM below 16 bits is widened to 16.
  if (pcm && f.wBitsPerSample > 16) {
    to.wFormatTag = 3;
    to.wBitsPerSample = 32;
  } else if (real) {
    to.wFormatTag = 3;
    to.wBitsPerSample = 32;
  } else {
    to.wFormatTag = WAVE_FORMAT_PCM;
    to.wBitsPerSample = 16;
  }
  to.nBlockAlign = static_cast<WORD>(to.nChannels * to.wBitsPerSample / 8);
  to.nAvgBytesPerSec = to.nBlockAlign * to.nSamplesPerSec;
  const ULONGLONG total = static_cast<ULONGLONG>(frames) + 256;
  if (total > 0x7FFFFFFFull) return hr;  // kept unconverted
  BYTE* converted = static_cast<BYTE*>(std::malloc((static_cast<ULONGLONG>(frames) + wrapFrames) * to.nBlockAlign));
  // The unconverted copy is already in the record, so running out of memory here still returns the
  // result of the reading.
  if (!converted) return hr;
  WAVEFORMATEX from = f;
  if (from.wFormatTag == WAVE_FORMAT_EXTENSIBLE) from.wFormatTag = real ? 3 : WAVE_FORMAT_PCM;
  from.cbSize = 0;
  // At most 256 frames of the wrap area are converted, and the rest is copied below. For 1,000
  // stereo frames the wrap area is 512: 1,256 frames are converted and the last 256 repeated from
  // the converted start.
  const ULONGLONG convertFrames = total < static_cast<ULONGLONG>(frames) + wrapFrames ? total : frames + wrapFrames;
  if (FAILED(KvAudio_Copy(&to, converted, &from, block, static_cast<LONG>(convertFrames), 1.0f))) {
    std::free(converted);
    return hr;
  }
  if (convertFrames < static_cast<ULONGLONG>(frames) + wrapFrames) {
    // The rest of the wrap area repeats the converted start.
    const ULONGLONG newBytes = static_cast<ULONGLONG>(frames) * to.nBlockAlign;
    for (ULONGLONG i = convertFrames * to.nBlockAlign; i < (frames + wrapFrames) * to.nBlockAlign; ++i)
      converted[i] = converted[(i - newBytes) % newBytes];
  }
  // The first block was the source of the conversion and is also what the record points to, so it
  // is freed only now and the pointer replaced at once.
  std::free(block);
  s->audio.memory = converted;
  s->audio.memoryBytes = static_cast<ULONGLONG>(frames) * to.nBlockAlign;
  s->audio.memoryFormat = to;
  return hr;
}

LONG MediaStreams_CountActive(const tKVMEDIA* media) {
  // Counts the streams not marked as failed. One that is merely unavailable still counts.
  LONG n = 0;
  for (LONG i = 0; media->streams && i < media->streams->count; ++i)
    if (!(static_cast<tKVMEDIASTREAM* const*>(media->streams->items)[i]->flags & KVMEDIASTREAMF_ERROR)) ++n;
  return n;
}

DWORD Media_GetPrimaryStreamKind(tKVMEDIA* media) {
  // Audio wins over MIDI when a file has both, and a file with neither, such as one with only
  // video, gives 0.
  if (Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0)) return KVMEDIASTREAM_AUDIO;
  if (Media_FindStreamN(media, KVMEDIASTREAM_MIDI, 0)) return KVMEDIASTREAM_MIDI;
  return 0;
}

tKVMEDIASTREAM* Media_GetStream(tKVMEDIA* media, LONG index) {
  if (!media->streams || index < 0 || index >= media->streams->count) return nullptr;
  return MediaOpen_StreamAt(media, index);
}

LPCWSTR Media_GetPath(tKVMEDIA* media) { return media->path; }

HRESULT Media_GetStreamText(tKVMEDIASTREAM* s, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return E_INVALIDARG;
  buffer[0] = 0;
  PlatComPtr<IKvMediaFile> reader;
  KV_RETURN_IF_FAILED(Media_OpenReader(s->media, reader.put()));
  // Returns the reader's own code, where MediaStream_GetAttributeText asks for the same item but
  // answers a failure with empty text and S_OK.
  const HRESULT hr = reader->GetItemText(buffer, capacity, s->index, 2);
  return hr;
}

DWORD Media_TypeOfKind(DWORD kind) { return MediaOpen_TypeOfKind(kind); }

HRESULT MediaStream_FillLoopSource(tKVMEDIASTREAM* s, IKvReadAudioStream* read, tKVLOOP* loop,
                                   MEDIAPROGRESS progress, void* context) {
  if (!s || !loop || s->kind != KVMEDIASTREAM_AUDIO) return E_INVALIDARG;
  // The reader is needed only when no copy is in memory yet; with one present it may be null.
  if (!s->audio.memory && read) KV_RETURN_IF_FAILED(MediaStream_LoadIntoMemory(s, read, progress, context));
  if (!s->audio.memory) return E_FAIL;
  // The loop engine counts its bytes in 32 bits: a larger stream is refused
  // rather than cut short.
  if (s->audio.memoryBytes > 0xFFFFFFFFull) return E_OUTOFMEMORY;
  loop->format = s->audio.memoryFormat;
  // The loop gets the address of the stream's pointer, so the stream record must outlive the loop.
  // The format and byte count are copies and do not follow a reload.
  loop->audio = reinterpret_cast<void**>(&s->audio.memory);  // follows a later reload
  loop->audioBytes = static_cast<DWORD>(s->audio.memoryBytes);
  return S_OK;
}

HRESULT Media_CopyStreamMarks(tKVMEDIA* media, const tKVMEDIA* saved) {
  if (!media || !saved || !media->streams || !saved->streams || media->streams->count != saved->streams->count)
    return E_FAIL;
  for (LONG i = 0; i < saved->streams->count; ++i) {
    const tKVMEDIASTREAM* from = static_cast<tKVMEDIASTREAM* const*>(saved->streams->items)[i];
    // Streams are paired by kind and ordinal, not by position, and only the one flag is copied. If
    // a later stream has no partner, those before it have already been changed.
    tKVMEDIASTREAM* to = Media_FindStreamN(media, from->kind, from->ordinal);
    if (!to) return E_FAIL;
    to->flags = (to->flags & ~KVMEDIASTREAMF_VIDEOINFO) | (from->flags & KVMEDIASTREAMF_VIDEOINFO);
  }
  return S_OK;
}
