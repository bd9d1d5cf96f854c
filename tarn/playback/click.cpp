/*
 * Builds the two ticks of a beat-grid click and writes them into output blocks. Click_Rebuild
 * turns the process-wide parameters into beat and measure lengths in frames and loads each tick
 * from a file or a resource, converting it to stereo, then to the mix sample format, then to the
 * click rate. Click_Mix takes the block's position within the measure and the beat and copies the
 * matching part of a tick over silence. Click_StartService creates the shared click and hooks the
 * mixer into the engine's source services, but there are no ticks until a rebuild has run.
 */
#include "playback/click.h"

#include <cstring>
#include <new>

#include "media/trackopen.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "playback/enginecallbacks.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "playback/trackgraph.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/resampling/resample2.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

constexpr UINT32 kClickQuality = KVRESAMPLE2_BSPLINE | KVRESAMPLE2_FILTER4;
// Size of a plain RIFF/WAVE header whose data chunk directly follows a 16-byte format chunk.
// Click_LoadResource reads its fields at fixed offsets on that basis.
constexpr DWORD kClickWaveHeader = 44;

// Read by both the rebuild and the mixer. Either of them clears the enabled flag when it can't get
// usable ticks, so the flag may be off although the caller asked for on.
tKVCLICKPARAMS g_clickParams{120.0, 4, 0, FALSE};
// Null before the service starts and after it stops; Click_Mix answers -2 for it.
tKVCLICK* g_click = nullptr;
HMODULE g_clickModule = nullptr;
bool g_clickModuleSet = false;

// The buffer is zeroed and holds at least one frame, so null can only mean that memory ran out.
BYTE* ClickAlloc(LONG frames, const WAVEFORMATEX* f) {
  return new (std::nothrow) BYTE[static_cast<size_t>(frames > 0 ? frames : 1) * f->nBlockAlign]();
}
// Deletes as BYTE, the type ClickAlloc allocated with, and clears the caller's pointer so that a
// second call does no harm.
void ClickFree(void*& buffer) {
  delete[] static_cast<BYTE*>(buffer);
  buffer = nullptr;
}

// Resamples 2-channel frames of `f` from one rate to another into a new
// buffer of at most `capacity` frames; answers the frames made, -1 when the
// converter could not be opened.
LONG ClickResample(const void* source, LONG frames, const WAVEFORMATEX* f, DWORD from, DWORD to, LONG capacity,
                   void** out) {
  *out = nullptr;
  HKVRESAMPLE2 r = nullptr;
  if (FAILED(KvAudio_Resample2Open(&r, KvAudio_GetSampleType(f), f->nChannels, static_cast<INT32>(from),
                                   static_cast<INT32>(to), kClickQuality)) ||
      !r)
    return -1;
  BYTE* dst = ClickAlloc(capacity, f);
  if (!dst) {
    KvAudio_Resample2Close(r);
    return -1;
  }
  const BYTE* src = static_cast<const BYTE*>(source);
  UINT32 left = static_cast<UINT32>(frames);
  LONG total = 0;
  // Each pass offers all the input that is left. Once it is used up the source pointer is null,
  // and the converter is called on for the frames it can still make.
  while (total < capacity) {
    UINT32 produced = 0, consumed = 0;
    if (FAILED(KvAudio_Resample2Process(r, dst + static_cast<size_t>(total) * f->nBlockAlign,
                                        static_cast<UINT32>(capacity - total), &produced, left ? src : nullptr,
                                        left, &consumed)))
      break;
    total += static_cast<LONG>(produced);
    src += static_cast<size_t>(consumed) * f->nBlockAlign;
    // Keeps the unsigned count from wrapping below 0.
    left -= consumed > left ? left : consumed;
    // A pass that only consumes may go on. One that makes nothing with no input left, or that
    // neither makes nor consumes, would repeat forever.
    if (produced == 0 && (left == 0 || consumed == 0)) break;
  }
  KvAudio_Resample2Close(r);
  *out = dst;
  return total;
}

// Frames of `format` to two channels, then to the click format at the same
// rate; answers the new buffer or null.
BYTE* ClickConvert(const void* data, LONG frames, const WAVEFORMATEX* format, const WAVEFORMATEX* clickFormat) {
  WAVEFORMATEX stereo = *format;
  stereo.cbSize = 0;
  const BYTE* src = static_cast<const BYTE*>(data);
  BYTE* twoChannels = nullptr;
  if (format->nChannels != 2) {
    stereo.nChannels = 2;
    // The block divided by its channels is the size of one sample: 16-bit mono has 2 bytes, so its
    // stereo block has 4.
    stereo.nBlockAlign = static_cast<WORD>(format->nBlockAlign / format->nChannels * 2);
    stereo.nAvgBytesPerSec = stereo.nBlockAlign * stereo.nSamplesPerSec;
    twoChannels = ClickAlloc(frames, &stereo);
    if (!twoChannels || FAILED(KvAudio_ChannelChange(twoChannels, 2, data, format, frames))) {
      delete[] twoChannels;
      return nullptr;
    }
    src = twoChannels;
  }
  WAVEFORMATEX target = *clickFormat;
  // Keeps the data's own rate, so the copy changes the sample format alone; ClickToClickRate deals
  // with the rate afterwards.
  target.nSamplesPerSec = format->nSamplesPerSec;
  BYTE* out = ClickAlloc(frames, &target);
  if (out && FAILED(KvAudio_Copy(&target, out, &stereo, src, frames, 1.0f))) {
    delete[] out;
    out = nullptr;
  }
  delete[] twoChannels;
  return out;
}

// Converted frames at `rate` into the click rate; answers the frames of *out.
LONG ClickToClickRate(BYTE* converted, LONG frames, DWORD rate, LONG capacity, const WAVEFORMATEX* clickFormat,
                      void** out) {
  // The function takes over `converted`: at equal rates it is handed on as the result, otherwise
  // it is freed after resampling. Callers must not free it themselves.
  if (rate == clickFormat->nSamplesPerSec) {
    *out = converted;
    return frames;
  }
  WAVEFORMATEX at = *clickFormat;
  at.nSamplesPerSec = rate;
  const LONG made = ClickResample(converted, frames, &at, rate, clickFormat->nSamplesPerSec, capacity, out);
  delete[] converted;
  // ClickResample can answer 0 frames along with a buffer, which is freed here so that 0 always
  // comes with a null pointer.
  if (made <= 0) {
    void* empty = *out;
    ClickFree(empty);
    *out = nullptr;
    return 0;
  }
  return made;
}

// Fits Click_Mix to the engine's clickMix signature. It looks up g_click on each call, so the
// engine's table holds no pointer to the click itself.
LONG ClickSourceMix(const WAVEFORMATEX* format, void* buffer, double rate, DWORD_PTR port, LONGLONG position,
                    LONG frames, DWORD_PTR a, DWORD_PTR b) {
  return Click_Mix(g_click, format, buffer, rate, port, position, frames, a, b);
}

HMODULE ClickModule() { return g_clickModuleSet ? g_clickModule : GetModuleHandleW(nullptr); }

}  // namespace

const tKVCLICKPARAMS& Click_Params() { return g_clickParams; }
// Null goes back to the program's own module. The choice takes effect at the next rebuild, as
// loaded ticks are kept.
void Click_SetResourceModule(HMODULE module) {
  g_clickModule = module;
  g_clickModuleSet = module != nullptr;
}

// The new click is zeroed: no ticks and no beat length. A null *out is the sign that memory ran
// out, and Click_StartService tests for that.
LONG Click_Create(tKVCLICK** out) {
  *out = new (std::nothrow) tKVCLICK{};
  return 1;
}

void Click_Destroy(tKVCLICK** click) {
  if (!click || !*click) return;
  ClickFree((*click)->normal);
  ClickFree((*click)->accent);
  delete *click;
  *click = nullptr;
}

LONG Click_LoadResource(HMODULE module, WORD id, void** out, const WAVEFORMATEX* clickFormat) {
  *out = nullptr;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), u"WAVE");
  HGLOBAL handle = found ? LoadResource(module, found) : nullptr;
  const BYTE* b = static_cast<const BYTE*>(handle ? LockResource(handle) : nullptr);
  const DWORD size = found ? SizeofResource(module, found) : 0;
  // The size is tested before the marks are compared, so the comparisons and the fixed offsets
  // below stay inside the resource.
  if (!b || size <= kClickWaveHeader || std::memcmp(b, "RIFF", 4) || std::memcmp(b + 8, "WAVE", 4)) return 0;
  // Assembles little-endian values byte by byte, which needs no alignment.
  auto u16 = [b](DWORD at) { return static_cast<WORD>(b[at] | b[at + 1] << 8); };
  auto u32 = [b](DWORD at) { return static_cast<DWORD>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24); };
  const DWORD dataBytes = u32(40);
  WAVEFORMATEX f{};
  f.wFormatTag = u16(20);
  f.nChannels = u16(22);
  f.nSamplesPerSec = u32(24);
  f.wBitsPerSample = u16(34);
  // A resource shorter than its header says, or one describing no samples,
  // is refused rather than read past its end.
  if (dataBytes == 0 || dataBytes > size - kClickWaveHeader || f.nChannels == 0 || f.nSamplesPerSec == 0 ||
      f.wBitsPerSample == 0 || f.wBitsPerSample % 8)
    return 0;
  // Block and byte rate are worked out from bits and channels, not taken from the header, so they
  // fit the checked fields.
  f.nBlockAlign = static_cast<WORD>(f.wBitsPerSample / 8 * f.nChannels);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  // An incomplete last frame is dropped: 1001 bytes in blocks of 4 make 250 frames.
  const LONG frames = static_cast<LONG>(dataBytes / f.nBlockAlign);
  if (frames == 0) return 0;
  BYTE* converted = ClickConvert(b + kClickWaveHeader, frames, &f, clickFormat);
  if (!converted) return 0;
  // The tick's length at the click rate: 11025 frames at 22050 Hz need room for 22050 at 44100.
  // The product is formed in 64 bits, as it can exceed a LONG.
  const LONG capacity = static_cast<LONG>(static_cast<LONGLONG>(frames) * clickFormat->nSamplesPerSec / f.nSamplesPerSec);
  return ClickToClickRate(converted, frames, f.nSamplesPerSec, capacity, clickFormat, out);
}

// Reads the start of the file's first audio stream, at most one beat of it, and converts it as the
// resource path does. Without a current project nothing is loaded, since the media is opened
// through the project's pool.
LONG Click_LoadFile(LPCWSTR path, void** out, const WAVEFORMATEX* clickFormat) {
  *out = nullptr;
  tKVPROJECT* project = Project_GetCurrent();
  if (!path || !path[0] || !project) return 0;
  const DWORD denominator = g_kvPrefs.defaultTimeSignature & 0xFFFF ? g_kvPrefs.defaultTimeSignature & 0xFFFF : 4;
  const double tempo = g_kvPrefs.defaultTempo > 0 ? g_kvPrefs.defaultTempo : 120.0;
  // One beat at the default tempo, in frames at 44100. At 120 BPM with denominator 4 this is 88200
  // / 4 = 22050.
  const LONG limit = static_cast<LONG>(static_cast<LONGLONG>(denominator * 44100.0 * 60.0 / tempo) / denominator);
  if (limit <= 0) return 0;

  tKVMEDIA* media = nullptr;
  // The lock covers the pool alone; reading and converting run without it.
  ProjectLock projectLock(project, ProjectLock::kWrite);
  MediaPool_OpenMedia(&project->mediaMap, path, &media, 1);
  projectLock.Unlock();
  LONG result = 0;
  tKVMEDIASTREAM* stream = Media_FirstAudioStream(media);
  PlatComPtr<IKvReadAudioStream> read;
  if (stream && !(stream->flags & KVMEDIASTREAMF_UNAVAILABLE) &&
      SUCCEEDED(MediaStream_GetAudioReader(stream, read.put())) && read) {
    WAVEFORMATEX f;
    std::memcpy(&f, stream->format, sizeof f);
    f.cbSize = 0;
    LONGLONG want = limit;
    // The limit counts frames at 44100, so at another rate a converter is opened just to ask how
    // many source frames that takes, then closed.
    if (f.nSamplesPerSec != 44100 && f.nSamplesPerSec) {
      HKVRESAMPLE2 r = nullptr;
      if (SUCCEEDED(KvAudio_Resample2Open(&r, KVSAMPLETYPE_FLOAT32, 2, static_cast<INT32>(f.nSamplesPerSec), 44100,
                                          kClickQuality)) &&
          r) {
        want = KvAudio_Resample2GetSrcFromDst(r, static_cast<UINT32>(limit));
        KvAudio_Resample2Close(r);
      }
    }
    if (want > stream->audio.frames) want = stream->audio.frames;
    BYTE* raw = want > 0 && f.nBlockAlign ? ClickAlloc(static_cast<LONG>(want), &f) : nullptr;
    LONG got = 0;
    // A read may bring fewer frames than asked for, so it is repeated until enough are there. A
    // failure or an empty read ends it, and what has arrived is still used.
    while (raw && got < want) {
      DWORD n = 0;
      const HRESULT hr = read->ReadFrames(got, raw + static_cast<size_t>(got) * f.nBlockAlign,
                                          static_cast<DWORD>(want - got), &n);
      if (FAILED(hr) || n == 0) break;
      got += static_cast<LONG>(n);
    }
    if (got > 0) {
      BYTE* converted = ClickConvert(raw, got, &f, clickFormat);
      if (converted) result = ClickToClickRate(converted, got, f.nSamplesPerSec, limit, clickFormat, out);
    }
    delete[] raw;
    // The reader is let go before its media goes back to the pool.
    read = nullptr;
  }
  if (media) {
    ProjectLock projectLock(project, ProjectLock::kWrite);
    MediaPool_ReleaseMedia(&project->mediaMap, media);
    projectLock.Unlock();
  }
  return result;
}

// Recomputes the grid and reloads both ticks from the current parameters and preferences. Unusable
// ticks show in the cleared enabled flag, not in the answer, which is S_OK then too.
HRESULT Click_Rebuild(tKVCLICK* click) {
  if (!click) return E_POINTER;
  // Playback and preview are stopped first, because the ticks freed below are the ones Click_Mix
  // reads.
  if (PlayCtl_IsActive()) {
    PlayCtl_StopPlayback(PlayCtl_Get() ? PlayCtl_Get()->playProject.load() : nullptr, -1, 0);
    PlayCtl_StopPreview(1);
  }
  WAVEFORMATEX& f = click->format;
  f = WAVEFORMATEX{};
  // Preferences of 0 fall back to 32-bit float.
  f.wFormatTag = static_cast<WORD>(g_kvPrefs.mixFormatTag ? g_kvPrefs.mixFormatTag : 3);
  f.wBitsPerSample = static_cast<WORD>(g_kvPrefs.mixSampleBits ? g_kvPrefs.mixSampleBits : 32);
  f.nChannels = 2;
  f.nSamplesPerSec = kClickRate;
  f.nBlockAlign = static_cast<WORD>(f.wBitsPerSample / 8 * 2);
  // 88200 is 44100 frames times 2 channels; 32 bits give 352800 bytes a second.
  f.nAvgBytesPerSec = f.wBitsPerSample / 8 * 88200;
  ClickFree(click->normal);
  ClickFree(click->accent);
  click->normalFrames = click->accentFrames = 0;

  const tKVCLICKPARAMS& p = g_clickParams;
  // At 130 BPM and 4 beats a measure has 81415 frames. Divided by 4 that is 20353 a beat with
  // remainder 3, and the measure is cut to 81412 so that it holds whole beats.
  const LONG c = static_cast<LONG>(44100.0 * p.beats * 60.0 / p.tempo);
  click->beatFrames = c / p.beats;
  click->remainder = c % p.beats;
  click->measureFrames = click->beatFrames * p.beats;

  if (!g_kvPrefs.metronomeUseInternalSounds) {
    click->normalFrames = Click_LoadFile(g_kvPrefs.metronomeNormalTick, &click->normal, &f);
    // A path that gave no tick is cleared in the preferences, so the next rebuild doesn't try it
    // again.
    if (click->normalFrames <= 0) g_kvPrefs.metronomeNormalTick[0] = 0;
    click->accentFrames = Click_LoadFile(g_kvPrefs.metronomeAccentTick, &click->accent, &f);
    if (click->accentFrames <= 0) g_kvPrefs.metronomeAccentTick[0] = 0;
    if (click->normalFrames <= 0 && click->accentFrames <= 0) g_kvPrefs.metronomeUseInternalSounds = 1;
    if (click->normalFrames > 0 && click->accentFrames > 0) return S_OK;
  }
  const HMODULE module = ClickModule();
  // Fills in just the tick that is still missing, so a tick from a file can play beside a built-in
  // one.
  if (click->normalFrames <= 0) click->normalFrames = Click_LoadResource(module, kClickResourceNormal, &click->normal, &f);
  if (click->accentFrames <= 0) click->accentFrames = Click_LoadResource(module, kClickResourceAccent, &click->accent, &f);
  if (click->normalFrames <= 0 || click->accentFrames <= 0) g_clickParams.enabled = FALSE;
  return S_OK;
}

// Answers the frame count after writing the block, or -2, which is decided before the output is
// touched.
LONG Click_Mix(tKVCLICK* click, const WAVEFORMATEX* out, void* output, double, DWORD_PTR, LONGLONG framePosition,
               LONG frames, DWORD_PTR, DWORD_PTR) {
  tKVCLICKPARAMS& p = g_clickParams;
  if (!p.enabled || !click || !out || !output || frames <= 0) return -2;
  // The offset is converted at the output rate: 10000000 (one second) at 48000 moves the grid by
  // 48000 frames. Blocks before it get a negative position.
  LONGLONG position =
      framePosition - static_cast<LONGLONG>(p.offset * 1e-7 * out->nSamplesPerSec + 0.5);
  if (!click->normal || !click->accent || click->normalFrames <= 0 || click->accentFrames <= 0) return -2;
  // The ticks are stereo; another layout has no place for them.
  if (out->nChannels != click->format.nChannels) return -2;
  // The ticks are converted once and kept at the output's rate, so later blocks at that rate skip
  // this. The next rebuild goes back to kClickRate.
  if (out->nSamplesPerSec != click->format.nSamplesPerSec) {
    const DWORD from = click->format.nSamplesPerSec, to = out->nSamplesPerSec;
    void* normal = nullptr;
    void* accent = nullptr;
    const LONG n = ClickResample(click->normal, click->normalFrames, &click->format, from, to,
                                 static_cast<LONG>(static_cast<LONGLONG>(to) * click->normalFrames / from), &normal);
    const LONG a = n < 0 ? -1
                         : ClickResample(click->accent, click->accentFrames, &click->format, from, to,
                                         static_cast<LONG>(static_cast<LONGLONG>(to) * click->accentFrames / from),
                                         &accent);
    // The stored ticks are replaced only when both conversions worked. Otherwise they stay as they
    // were and the click is switched off, which spares later blocks the same attempt.
    if (n < 0 || a < 0) {
      ClickFree(normal);
      ClickFree(accent);
      p.enabled = FALSE;
      return -2;
    }
    ClickFree(click->normal);
    ClickFree(click->accent);
    click->normal = normal;
    click->normalFrames = n;
    click->accent = accent;
    click->accentFrames = a;
    // At 48000, 120 BPM and 4 beats the measure is 96000 frames and the beat 24000; the division
    // rounds up.
    click->measureFrames = static_cast<LONG>(to * p.beats * 60.0 / p.tempo);
    click->beatFrames = (click->measureFrames + p.beats - 1) / p.beats;
    click->format.nSamplesPerSec = to;
    click->format.nAvgBytesPerSec = to * click->format.nBlockAlign;
  }
  if (click->beatFrames <= 0 || click->measureFrames <= 0) return -2;
  // Inside an active loop shorter than one beat no click is written.
  if (const _tag_looppoint* loop = PlayGraph_GetLoopRegion()) {
    if (loop->looping > 0 && position >= loop->startFrames && position < loop->startFrames + loop->lengthFrames &&
        loop->lengthFrames < click->beatFrames)
      return -2;
  }
  // The silence between ticks comes from here, as the loop below writes only where a tick sounds.
  std::memset(output, 0, static_cast<size_t>(frames) * out->nBlockAlign);
  BYTE* o = static_cast<BYTE*>(output);
  LONG left = frames;
  // The grid starts at the offset: frames before it stay silent (clamping
  // them to the grid's start would sound the accent at every block).
  if (position < 0) {
    // With position -100 and 480 frames, 100 frames stay silent and the grid starts at the 101st.
    // At -1000 the whole block is silent and the loop below doesn't run.
    const LONGLONG before = -position < left ? -position : left;
    o += static_cast<size_t>(before) * out->nBlockAlign;
    left -= static_cast<LONG>(before);
    position += before;
  }
  // Each pass goes to the end of the current beat at most, so a single tick applies to it. The
  // first beat of a measure takes the accent.
  while (left > 0) {
    const LONG inMeasure = static_cast<LONG>(position % click->measureFrames);
    const LONG b = static_cast<LONG>(position % click->beatFrames);
    const bool accent = inMeasure < click->beatFrames;
    const void* tick = accent ? click->accent : click->normal;
    const LONG tickFrames = accent ? click->accentFrames : click->normalFrames;
    LONG piece = click->beatFrames - b < left ? click->beatFrames - b : left;
    // Past the tick's end the rest of the beat is left silent. A tick begun in an earlier block
    // goes on from frame b.
    if (b < tickFrames) {
      const LONG n = piece < tickFrames - b ? piece : tickFrames - b;
      KvAudio_Copy(out, o, &click->format, static_cast<const BYTE*>(tick) + static_cast<size_t>(b) * click->format.nBlockAlign,
                   n, 1.0f);
    }
    if (piece == click->beatFrames - b && piece < left && click->remainder) ++piece;
    position += piece;
    o += static_cast<size_t>(piece) * out->nBlockAlign;
    left -= piece;
  }
  return frames;
}

HRESULT Engine_SetClickParams(double tempo, LONG beats, LONGLONG offset, BOOL enabled) {
  // A tempo or beat count of 0 would divide by zero in the grid, and a
  // measure must stay countable in 32-bit frames at any output rate.
  if (!(tempo > 0) || beats <= 0 || 44100.0 * beats * 60.0 / tempo > 0x7FFFFFFF / 8) return E_INVALIDARG;
  g_clickParams = tKVCLICKPARAMS{tempo, beats, offset, enabled};
  return g_click ? Click_Rebuild(g_click) : S_OK;
}

HRESULT Click_StartService() {
  if (g_click) return S_OK;
  Click_Create(&g_click);
  if (!g_click) return E_OUTOFMEMORY;
  // Starting resets the parameters, so those set before the service ran are lost and must be set
  // again.
  g_clickParams = tKVCLICKPARAMS{120.0, 4, 0, FALSE};
  // The table is copied, changed in one entry and set again, which leaves the other services in
  // place.
  tKVSOURCESERVICES services = *Engine_GetSourceServices();
  services.clickMix = ClickSourceMix;
  Engine_SetSourceServices(&services);
  return S_OK;
}

void Click_StopService() {
  // The hook is removed only if it is still this one, and before the click is destroyed, so that
  // the table no longer leads to it.
  if (Engine_GetSourceServices()->clickMix == ClickSourceMix) {
    tKVSOURCESERVICES services = *Engine_GetSourceServices();
    services.clickMix = nullptr;
    Engine_SetSourceServices(&services);
  }
  Click_Destroy(&g_click);
}
tKVCLICK* Click_Get() { return g_click; }
