// Loop-aware audio streams: a loop track's loop rendered at a tempo and key
// as the frames of an ordinary audio stream.
#include "media/loopstream.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/loops/render.h"
#include "media/readstream.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/loopinfo.h"
#include "tracks/track.h"
#include "tracks/track_time.h"

namespace {

// Held as an atomic, so it can be swapped while another thread renders. Null means the zeroed
// std::calloc path below.
std::atomic<KVLOOPSTREAMALLOC> g_loopStreamAlloc{nullptr};

// The render frees these buffers with std::free, so a hook has to return memory that std::free
// accepts, or null to act out an allocation failure.
void* LoopStream_Alloc(size_t bytes) {
  const KVLOOPSTREAMALLOC hook = g_loopStreamAlloc.load();
  return hook ? hook(bytes) : std::calloc(1, bytes);
}

// Derives the block size and byte rate from the other fields, so they agree whatever the caller's
// format held: 2 channels of 16 bits at 44100 give 4 bytes a frame and 176400 bytes a second.
// cbSize stays 0.
WAVEFORMATEX LoopStream_Format(WORD tag, WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

constexpr WORD kLoopStreamFloatTag = 3;

// The COM-style object over one track's loop.
class CKvLoopStream final : public CKvReadStreamBase {
 public:
  // The scratch buffer comes from std::realloc, hence std::free; freeing null is harmless when no
  // read needed it.
  ~CKvLoopStream() { std::free(convert_); }

  // The loop's source format with its tempo and key; the output starts as the source.
  void Init(tKVTRACK* track, const tKVLOOPVARIANT& v) {
    // The track is borrowed: reads go back to its loop record, so it must outlive the stream's
    // use.
    track_ = track;
    const WAVEFORMATEX& source = track->loop.format;
    native_ = LoopStream_Format(source.wFormatTag, source.nChannels, source.nSamplesPerSec, source.wBitsPerSample);
    // Resets an output format set earlier, so SetOutput has to come after Init.
    output_ = native_;
    channelChange_ = FALSE;
    // A tempo of 0 would make the length 0 and end the stream at once, so the default stands in.
    tempo_ = v.tempo ? v.tempo : KVLOOPSTREAM_DEFAULTTEMPO;
    key_ = v.key;
    length_ = LengthAtOutputRate();
  }

  void SetOutput(const WAVEFORMATEX& f) {
    // The native format follows the output's tag and bit depth but keeps the loop's own channel
    // count, which is what channelChange_ compares.
    if (f.wFormatTag != output_.wFormatTag || f.wBitsPerSample != output_.wBitsPerSample)
      native_ = LoopStream_Format(f.wFormatTag, native_.nChannels, native_.nSamplesPerSec, f.wBitsPerSample);
    output_ = LoopStream_Format(f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample);
    channelChange_ = output_.nChannels != native_.nChannels;
    // The length counts output frames, so a new sample rate changes it.
    length_ = LengthAtOutputRate();
  }

  // Frames of the loop's beats at the tempo: beats × tempo × rate / 1,000,000.
  LONGLONG LengthAtOutputRate() const {
    if (!track_) return 0;
    // Worked example: 8 beats at 500000 microseconds and 44100 Hz make 176400 frames. Adding 0.5
    // before the cast rounds to the nearest frame. Key plays no part, as transposing leaves the
    // duration alone.
    return static_cast<LONGLONG>(static_cast<double>(track_->loop.info.beats) * tempo_ * output_.nSamplesPerSec /
                                     1000000.0 +
                                 0.5);
  }

  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override;

 private:
  WAVEFORMATEX native_{};
  // A reference to the base class's format member, so assigning it also changes what the base
  // holds.
  WAVEFORMATEX& output_ = format_;  // the format handed out
  BOOL channelChange_ = FALSE;
  BYTE* convert_ = nullptr;
  size_t convertBytes_ = 0;
  tKVTRACK* track_ = nullptr;
  DWORD tempo_ = KVLOOPSTREAM_DEFAULTTEMPO;
  DWORD key_ = KVLOOPSTREAM_NOKEY;
};

// Reads through KvAudioStream_ReadExLoop, straight into the caller's buffer when the loop and the
// output are both stereo, otherwise through convert_ with a channel change afterwards. S_FALSE
// with 0 frames marks the end or a stream without a track.
HRESULT CKvLoopStream::ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) {
  if (read) *read = 0;
  if (!track_ || position >= length_) return S_FALSE;
  // The loop renders in stereo in the output's sample format.
  const WAVEFORMATEX stereo =
      LoopStream_Format(output_.wFormatTag, 2, output_.nSamplesPerSec, output_.wBitsPerSample);
  void* target = buffer;
  // A mono loop needs the detour even for mono output: the render writes stereo frames, twice the
  // size the caller's buffer has room for.
  const bool convert = channelChange_ || native_.nChannels == 1;
  if (convert) {
    // Sized by the wider of the two frames: 16-bit stereo against mono output takes 4 bytes a
    // frame, not 2. The buffer grows when needed and is kept between reads.
    WORD widest = stereo.nBlockAlign > output_.nBlockAlign ? stereo.nBlockAlign : output_.nBlockAlign;
    const size_t need = static_cast<size_t>(widest) * frames;
    if (need > convertBytes_) {
      // The result goes to a separate pointer first, because a failed realloc leaves the old block
      // allocated and convert_ must still own it.
      void* grown = std::realloc(convert_, need);
      if (!grown) return E_OUTOFMEMORY;
      convert_ = static_cast<BYTE*>(grown);
      convertBytes_ = need;
    }
    target = convert_;
  }
  // A local copy: the render advances it, while this stream takes its position from the caller on
  // each read.
  ULONGLONG at = static_cast<ULONGLONG>(position);
  DWORD got = 0;
  const HRESULT hr = KvAudioStream_ReadExLoop(target, frames, &got, 0, &track_->loop.format, &stereo,
                                              static_cast<ULONGLONG>(length_), &at, track_, tempo_, key_, &stereo);
  if (FAILED(hr) || !got) return S_FALSE;
  if (convert) KvAudio_ChannelChangeAvg(buffer, output_.nChannels, target, &stereo, static_cast<LONG>(got));
  if (read) *read = got;
  return S_OK;
}

}  // namespace

extern "C" HRESULT KvAudioStream_SeekLoop(LONGLONG offset, int origin, LONGLONG* newPosition, ULONGLONG length,
                                          ULONGLONG* position, const WAVEFORMATEX* format) {
  LONGLONG p = static_cast<LONGLONG>(*position);
  if (origin & KVLOOPSTREAM_SEEKALIGN) {
    const LONGLONG block = format && format->nBlockAlign ? format->nBlockAlign : 1;
    p = offset * block / block;
  } else if (origin == 0) {
    p = offset;
  } else if (origin == 1) {
    p += offset;
  } else if (origin == 2) {
    p = static_cast<LONGLONG>(length) + offset;
  }
  *position = static_cast<ULONGLONG>(p);
  // Reports the resulting position for an unknown origin too, where it is the unchanged one.
  if (newPosition) *newPosition = p;
  return S_OK;
}

double LoopStream_TranspositionRatio(BOOL hasRoot, DWORD rootNote, DWORD key) {
  if (key == KVLOOPSTREAM_NOKEY || !hasRoot) return 1.0;
  // Compares pitch classes, so octaves drop out: key 72 with root 60 gives 0. Root 60 with key 69
  // gives 9, folded to -3; root 69 with key 60 gives -9, folded to 3. A distance of exactly 6
  // becomes -6.
  int s = static_cast<int>(key % 12) - static_cast<int>((rootNote & 0xFF) % 12);
  if (s >= 6) s -= 12;
  if (s < -6) s += 12;
  return Pitch_SemitonesToRatio(s);
}

extern "C" HRESULT KvAudioStream_ReadExLoop(void* buffer, DWORD frames, DWORD* framesRead, KVSAMPLETYPE,
                                            const WAVEFORMATEX* streamFormat, const WAVEFORMATEX* renderFormat,
                                            ULONGLONG length, ULONGLONG* position, tKVTRACK* track, DWORD tempo,
                                            DWORD key, const WAVEFORMATEX* bufferFormat) {
  if (framesRead) *framesRead = 0;
  // At the end the answer is S_OK with 0 frames, so callers must look at the count to stop.
  if (*position >= length) return S_OK;
  // Cuts the request at the loop's end: position 176000 of 176400 with 1024 frames asked leaves
  // 400. The cast is lossless because the remainder is smaller than a DWORD value here.
  if (frames > length - *position) frames = static_cast<DWORD>(length - *position);
  if (!frames) return S_OK;
  KvAudioStream_SeekLoop(static_cast<LONGLONG>(*position), KVLOOPSTREAM_SEEKALIGN, nullptr, length, position,
                         streamFormat);

  HRESULT result = S_OK;
  // The loop is mixed as 32-bit float stereo at the render rate and converted to the caller's
  // format at the end.
  const WAVEFORMATEX floats = LoopStream_Format(kLoopStreamFloatTag, 2, renderFormat->nSamplesPerSec, 32);
  auto* rendered = static_cast<float*>(LoopStream_Alloc(static_cast<size_t>(frames) * floats.nBlockAlign));
  auto* work = rendered ? static_cast<float*>(LoopStream_Alloc(KVLOOP_SCRATCH_FLOATS(2) * sizeof(float))) : nullptr;
  if (!rendered || !work) {
    // Silence of the caller's own frame size, and the failure said.
    std::memset(buffer, 0, static_cast<size_t>(frames) * bufferFormat->nBlockAlign);
    result = E_OUTOFMEMORY;
  } else {
    const tKVLOOPINFO& info = track->loop.info;
    const double ratio = LoopStream_TranspositionRatio((info.flags & KVLOOPINFO_ROOTSET) != 0, info.rootNote, key);
    // Source frames to advance per output frame: a 48000 Hz loop rendered at 44100 Hz without
    // transposition steps by about 1.088.
    const double rate = ratio * streamFormat->nSamplesPerSec / renderFormat->nSamplesPerSec;
    const DWORD tempoRecord[4] = {tempo, key, 0, 0};
    const tKVGROOVEWARP none{};
    loop_AddLoopToBuffer2(&track->loop, static_cast<INT32>(*position & 0xFFFFFFFFu), rendered,
                          static_cast<INT32>(frames), 0, 0, 2, 1.0f, 1.0f, rate, tempoRecord, work, nullptr, 0,
                          KVLOOP_RENDER_OVERWRITE, &floats, &none);
    KvAudio_Copy(bufferFormat, buffer, &floats, rendered, static_cast<LONG>(frames), 1.0f);
  }
  std::free(work);
  std::free(rendered);
  *position += frames;
  // Position and count advance even when memory ran out, matching the silent frames already in the
  // buffer.
  if (framesRead) *framesRead = frames;
  return result;
}

// The new object has no track, so reads answer S_FALSE until LoopStream_Init.
HRESULT LoopStream_Create(IKvReadAudioStream** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CKvLoopStream();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The cast is unchecked: the stream must come from LoopStream_Create. The same holds for
// LoopStream_SetOutputFormat.
HRESULT LoopStream_Init(IKvReadAudioStream* stream, tKVTRACK* track, const tKVLOOPVARIANT& variant) {
  if (!stream || !track) return E_INVALIDARG;
  static_cast<CKvLoopStream*>(stream)->Init(track, variant);
  return S_OK;
}

HRESULT LoopStream_SetOutputFormat(IKvReadAudioStream* stream, const WAVEFORMATEX* format) {
  if (!stream || !format) return E_INVALIDARG;
  static_cast<CKvLoopStream*>(stream)->SetOutput(*format);
  return S_OK;
}

// Passing null brings back the normal allocation.
void LoopStream_SetAllocatorForTest(KVLOOPSTREAMALLOC allocator) { g_loopStreamAlloc.store(allocator); }
