// The mix, downmix and bus-stream mix callbacks.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "playback/enginecallbacks.h"
#include "playback/enginecallbacks_internal.h"
#include "playback/envmix.h"
#include "playback/kernels.h"
#include "playback/mixerstate.h"
#include "playback/panlaw.h"
#include "playback/trackgraph.h"
#include "project/projprefs.h"
#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/mixchannels.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/imixerin.h"



namespace {

// The three defaults add up to 1 (0.5305 + 0.3751 + 0.0943), so a side that takes full-scale
// front, centre and rear samples together still peaks at about full scale.
constexpr float kDownmixFront = 0.5305219888687134f;
constexpr float kDownmixCentre = 0.37513598799705505f;
constexpr float kDownmixRear = 0.09434200078248978f;

double g_downmix[6] = {};
std::atomic<bool> g_downmixFilled{false};
std::mutex g_downmixLock;  // the first fill only; later calls read the table

// A stored ratio, or its default when the setting was never written.
double EngineMix_Ratio(int id, float fallback) {
  const double v = ProjPrefs_GetDouble(id);
  return static_cast<double>(v != 0.0 ? static_cast<float>(v) : fallback);
}

// The slots follow the channel order of a 5.1 frame, so they can be indexed by source channel, or
// a pair's first slot can be passed on as a two-gain array.
void EngineMix_Ratios(double out[6]) {
  out[0] = out[1] = EngineMix_Ratio(kPrefN51StereoDownmixFrontRatio, kDownmixFront);
  out[2] = out[3] = EngineMix_Ratio(kPrefN51StereoDownmixCenterRatio, kDownmixCentre);
  out[4] = out[5] = EngineMix_Ratio(kPrefN51StereoDownmixRearRatio, kDownmixRear);
}

DWORD EngineMix_Mask(const WAVEFORMATEX* f) {
  if (f->wFormatTag == 0xFFFE) return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f)->dwChannelMask;
  return 3;
}

// Gives null for a missing set, a missing envelope and one without points alike, so callers can
// choose a kernel by testing the pointer alone.
const tKVENVELOPE* EngineMix_Env(tKVENVELOPESET* set, DWORD id) {
  tKVENVELOPE* e = set ? EnvEdit_FindEnvelope(set, id) : nullptr;
  return e && e->points && e->points->count > 0 ? e : nullptr;
}

// A one-channel copy of a format.
WAVEFORMATEX EngineMix_Mono(const WAVEFORMATEX* f) {
  // The copy takes in the base structure alone, so an extensible tag cannot stay: it becomes 3,
  // IEEE float, and cbSize goes to 0. A 32-bit source at 48,000 Hz gives a block of 4 bytes and
  // 192,000 bytes a second.
  WAVEFORMATEX m = *f;
  m.wFormatTag = f->wFormatTag == 0xFFFE ? 3 : f->wFormatTag;
  m.nChannels = 1;
  m.nBlockAlign = static_cast<WORD>(f->wBitsPerSample / 8);
  m.nAvgBytesPerSec = m.nBlockAlign * f->nSamplesPerSec;
  m.cbSize = 0;
  return m;
}

// Mixes a surround bus either with one fixed gain matrix for the whole block or through an
// envelope kernel, and the answer tells which: 0 after the matrix, kEngineMixedItself after a
// kernel. Samples on both sides are handled as float.
LONG EngineMix_Envelopes(kvengine::_tmixercb* record, IKVMixerIn* bus, tKVENVELOPESET* set, const WAVEFORMATEX* dstFormat,
                         void* destination, const WAVEFORMATEX* srcFormat, const void* source, LONG frames,
                         const double values[5], DWORD dstMask) {
  const tKVENVELOPE* volume = EngineMix_Env(set, KVENV_VOLUME);
  const tKVENVELOPE* pan = EngineMix_Env(set, KVENV_PAN);
  const tKVENVELOPE* frontRear = EngineMix_Env(set, 2);
  const tKVENVELOPE* centreEnv = EngineMix_Env(set, 30);
  double gains[2] = {1.0, 1.0};
  bus->GetChannelGains(gains, 3);
  tKVGAINREC rec{};
  rec.centre = 1.0f;
  rec.speakers = 0xFFFFFFFFu;
  DWORD panType = 0;
  bus->GetPanRecord(nullptr, nullptr, nullptr, nullptr, &rec.centre, &rec.speakers, &panType);
  rec.gainLeft = static_cast<float>(gains[0]);
  rec.gainRight = static_cast<float>(gains[1]);
  rec.pan = static_cast<float>(values ? values[0] : 0.0);
  rec.frontRear = static_cast<float>(values ? values[1] : 0.0);
  rec.word = 0;
  auto* dst = static_cast<float*>(destination);
  const auto* src = static_cast<const float*>(source);
  const EngineMixScratch& s = EngineCb_Scratch();
  // Without the prepared scratch the envelope kernels cannot run: the bus
  // keeps its static mix rather than going silent.
  if ((!volume && !(pan && frontRear)) || !s.mix) {
    // A pan envelope alone also lands here: without a volume envelope, a kernel runs only when pan
    // and front-rear both have points.
    float matrix[4];
    PanLaw_Matrix(&rec, matrix, panType, dstMask);
    Kernel_Matrix(dst, src, frames, matrix, TRUE);
    return 0;
  }
  const bool sync = (record->requestFlags & kPlaySyncFlags) == kPlaySyncFlags;
  // Synced play scales time against a tempo of 120: a tempo of 60 gives 2.0 and 120 gives 1.0. A
  // tempo of zero or less keeps 1.0, which also avoids the division.
  const double timeScale = sync && record->tempo > 0.0 ? 120.0 / record->tempo : 1.0;
  const LONGLONG position = sync ? Engine_TempoPosToFrames(record) : record->position;
  // Pan without volume implies a front-rear envelope by now, because of the test above. With
  // volume alone, a static pan, pan type 3 or 4, or certain speaker bits call for the panning
  // kernel, and the plain one serves the rest.
  KvMixKernel kernel;
  if (pan && volume) {
    kernel = &MixKernel_VolPanEnv;
  } else if (pan) {
    kernel = &MixKernel_PanEnv;
  } else if (rec.pan != 0.0f || rec.frontRear != 0.0f || panType == 3 || panType == 4 || (dstMask & 0xC) ||
             (rec.speakers & 0x100)) {
    kernel = &MixKernel_VolEnvStaticPan;
  } else {
    kernel = &MixKernel_VolEnv;
  }
  const LONG channels = srcFormat->nChannels ? srcFormat->nChannels : 2;
  LONG done = 0;
  // With 8,192 frames of scratch, a 10,000-frame block takes pieces of 8,192 and 1,808 if the
  // kernel finishes each one; a shorter answer just moves the next start. Position and both
  // pointers advance together, so the envelopes carry on across pieces.
  while (done < frames) {
    // The scratch was sized when playback was prepared; a longer block goes in pieces.
    const LONG n = s.frames > 0 ? std::min(frames - done, s.frames) : frames - done;
    tKVSOURCEWINDOW w{};
    w.format = srcFormat;
    w.position = position + done;
    w.done = done;
    w.wanted = n;
    w.gainLeft = rec.gainLeft;
    w.gainRight = rec.gainRight;
    w.pan = rec.pan;
    w.frontRear = rec.frontRear;
    w.centre = rec.centre;
    w.volumeEnv = volume;
    w.panEnv = pan;
    w.frontRearEnv = frontRear;
    w.centreEnv = centreEnv;
    w.panType = panType;
    w.mixerType = record->mixerType;
    w.channelFlags = rec.speakers;
    w.data = src + static_cast<size_t>(done) * channels;
    w.available = n;
    w.timeScale = timeScale;
    const LONG got = kernel(&w, dst + static_cast<size_t>(done) * channels, s.mix, TRUE, dstMask);
    if (got <= 0) break;  // a kernel that makes no progress would never end the block
    done += got;
  }
  (void)dstFormat;
  return kEngineMixedItself;
}

}  // namespace

const double* Engine_GetDownmixTable() { return g_downmix; }

void Engine_ResetDownmixTable() {
  std::fill(std::begin(g_downmix), std::end(g_downmix), 0.0);
  g_downmixFilled.store(false);
}

// Mixers other than surround use the two gains given, or unity when there are none. A surround
// mixer finds its bus in record->source and asks the bus for its gains, so gainPair is not read
// there.
LONG Engine_MixCallback(kvengine::_tmixercb* record, const WAVEFORMATEX* dstFormat, void* destination,
                        const WAVEFORMATEX* srcFormat, const void* source, LONG frames, const double values[5],
                        const void* gainPair, DWORD_PTR channelMask, DWORD, DWORD) {
  if (!record || !dstFormat || !srcFormat || !destination || !source) return frames;
  if (record->mixerType != KVMIXER_SURROUND) {
    const auto* g = static_cast<const double*>(gainPair);
    const double unity[2] = {1.0, 1.0};
    KvAudio_Mix(dstFormat, destination, srcFormat, source, frames, g ? g : unity);
    return 0;
  }
  auto* bus = static_cast<IKVMixerIn*>(record->source);
  if (!bus) return frames;
  if (bus->IsAudible() == S_OK) return kEngineNoData;  // S_OK: the bus is not audible
  // The envelope node's own kind says where its set lies.
  // A bus without an envelope node (no header row made one, as in a
  // window-less render) has no keyframes: it pans by its settings alone
  // rather than dropping out of the mix.
  tKVENVELOPESET* set = Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES) ? Bus_GetEnvelopeSet(bus) : nullptr;
  return EngineMix_Envelopes(record, bus, set, dstFormat, destination, srcFormat, source, frames, values,
                             static_cast<DWORD>(channelMask));
}

// Answers 0 when it has written the destination and 1 when it leaves the conversion undone, which
// covers missing buffers, a destination wider than the source and layouts not matched below.
LONG Engine_DownmixCallback(void*, void*, const WAVEFORMATEXTENSIBLE* dstExt, void* destination,
                            const WAVEFORMATEX* srcFormat, void* source, LONG frames, DWORD, DWORD_PTR, DWORD_PTR) {
  if (!dstExt || !srcFormat || !destination || !source) return 1;
  const WAVEFORMATEX* dst = &dstExt->Format;
  if (dst->nChannels > srcFormat->nChannels) return 1;
  // The acquire load pairs with the release store after the fill, so a thread that sees the flag
  // also sees all six ratios. The second test, under the lock, stops a thread that waited from
  // filling the table again.
  if (!g_downmixFilled.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(g_downmixLock);
    if (!g_downmixFilled.load(std::memory_order_relaxed)) {
      EngineMix_Ratios(g_downmix);
      g_downmixFilled.store(true, std::memory_order_release);
    }
  }
  const DWORD dstMask = EngineMix_Mask(dst);
  const DWORD srcMask = EngineMix_Mask(srcFormat);
  if (dst->nChannels == 2 && srcFormat->nChannels == 2) {
    if (dstMask != 4 || srcMask != 3) return 1;
    KvAudio_MonoChannel(destination, source, srcFormat, frames);
    return 0;
  }
  if (srcFormat->nChannels == 6 && srcMask == 63 && dst->nChannels == 2 && (dstMask & 7)) {
    // The passes below add to what is already there, so the destination must start silent.
    KvAudio_FillSilence(dst, destination, static_cast<DWORD>(frames));
    // Front and rear pairs land on their own sides; the centre feeds both
    // sides at the centre ratio and the LFE is left out of a stereo mix.
    const LONG maps[3][6] = {{0, 1, -1, -1, -1, -1}, {-1, -1, 0, -1, -1, -1}, {-1, -1, -1, -1, 0, 1}};
    for (const auto& map : maps) KvAudio_MixChannels(dst, destination, srcFormat, source, frames, map, g_downmix);
    // A map gives each source channel one destination, so the centre needs a second pass for the
    // right side. At the default ratio a centre sample of 0.8 adds about 0.3 to each side.
    const LONG centreRight[6] = {-1, -1, 1, -1, -1, -1};
    KvAudio_MixChannels(dst, destination, srcFormat, source, frames, centreRight, g_downmix);
    if (dstMask == 4) KvAudio_MonoChannel(destination, destination, dst, frames);
    return 0;
  }
  if (srcFormat->nChannels == 6 && srcMask == 63 && dst->nChannels == 1 && dstMask == 4) {
    KvAudio_FillSilence(dst, destination, static_cast<DWORD>(frames));
    for (LONG i = 0; i < 6; ++i) {
      LONG map[6] = {-1, -1, -1, -1, -1, -1};
      map[i] = 0;
      KvAudio_MixChannels(dst, destination, srcFormat, source, frames, map, g_downmix);
    }
    return 0;
  }
  return 1;
}

// Unlike the downmix, which keeps its table after the first fill, this reads the ratios on each
// call, so a changed preference applies from the next block. A mono destination needs the scratch
// and gets 1 without it.
LONG Engine_BusStreamMix(void*, void*, const WAVEFORMATEX* dst, void* destination, const WAVEFORMATEX* src,
                         const void* source, LONG frames, DWORD sourceMask, DWORD, void* scratch, DWORD) {
  if (!dst || !src || !destination || !source) return 1;
  double ratios[6];
  EngineMix_Ratios(ratios);
  const double unity[2] = {1.0, 1.0};
  auto pairFor = [&](DWORD mask) -> const double* {
    switch (mask) {
      case 0x03: return &ratios[0];
      case 0x0C: return &ratios[2];
      case 0x30: return &ratios[4];
      default: return unity;
    }
  };
  if (dst->nChannels == 2) {
    if (sourceMask == 0x0C && scratch) {
      // Centre pair: the centre alone, spread to every channel; the LFE is dropped.
      KvAudio_CopyChannelToMultiMono(scratch, src, source, src, 0, frames);
      KvAudio_Mix(dst, destination, src, scratch, frames, pairFor(sourceMask));
      return 0;
    }
    KvAudio_Mix(dst, destination, src, source, frames, pairFor(sourceMask));
    return 0;
  }
  if (dst->nChannels == 1 && scratch) {
    KvAudio_ChannelChangeAvg(scratch, 1, source, src, frames);
    const WAVEFORMATEX mono = EngineMix_Mono(src);
    KvAudio_Mix(dst, destination, &mono, scratch, frames, pairFor(sourceMask));
    return 0;
  }
  return 1;
}
