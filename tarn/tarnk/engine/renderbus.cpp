// Offline renders of the whole mix: a stereo mixer's first output port, or
// the speaker pairs of a surround mixer's main bus, pulled in chunks no
// larger than the port's block so the ports' own buffers always suffice.
#include <cstdlib>
#include <cstring>

#include "tarnk/dsp/kernels/channelcopy.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/playroad.h"

namespace kvengine {

namespace {

// A zeroed work buffer freed on every way out.
struct RenderWork {
  explicit RenderWork(size_t bytes) : data(static_cast<BYTE*>(std::calloc(bytes ? bytes : 1, 1))) {}
  ~RenderWork() { std::free(data); }
  RenderWork(const RenderWork&) = delete;
  RenderWork& operator=(const RenderWork&) = delete;
  BYTE* data;
};

HRESULT RenderChunk(CKvMixerPort* port, BYTE* destination, int64_t position, DWORD frames, DWORD pairMask) {
  KvBlockCall call;
  call.destination = destination;
  call.position = position;
  call.frames = frames;
  call.pairMask = pairMask;
  const HRESULT hr = port->ProcessBlockCall(call);
  return hr == KVS_NOTHINGTOPLAY ? S_OK : hr;
}

int RenderBitCount(DWORD v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

}  // namespace

HRESULT KvPlayRoad::RenderStereoMix(void* destination, int64_t position, DWORD frames) {
  CKvHardwarePort* port = nullptr;
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortResetForPlay) {
      port = p.get();
      break;
    }
  const WAVEFORMATEX mixing = ctx_.Format();
  const size_t bytes = static_cast<size_t>(frames) * mixing.nBlockAlign;
  if (!port || bytes == 0) return E_UNEXPECTED;
  const DWORD block = port->BlockFrames() > 0 ? static_cast<DWORD>(port->BlockFrames()) : frames;
  RenderWork work(bytes * 2);
  if (!work.data) return E_OUTOFMEMORY;
  PlatCriticalSectionLock hold(&ctx_.lock);
  auto* out = static_cast<BYTE*>(destination);
  for (DWORD done = 0; done < frames;) {
    const DWORD chunk = frames - done < block ? frames - done : block;
    ctx_.CallSource(nullptr, kMsgPositionReport, nullptr, 0, 0, 1.0, position + done, 0, 0, 0, nullptr);
    BYTE* at = work.data + static_cast<size_t>(done) * mixing.nBlockAlign;
    KV_RETURN_IF_FAILED(RenderChunk(port, at, position + done, chunk, 0));
    KV_RETURN_IF_FAILED(KvAudio_Copy(&ctx_.deviceFormat, out + static_cast<size_t>(done) * ctx_.deviceFormat.nBlockAlign,
                                     &mixing, at, static_cast<LONG>(chunk), port->OutputGain()));
    done += chunk;
  }
  renderNext_ = position + frames;
  return S_OK;
}

HRESULT KvPlayRoad::RenderSurroundMix(const WAVEFORMATEX& given, DWORD mask, void* destination, int64_t position,
                                      DWORD frames) {
  if (ctx_.mainSub.empty()) return S_FALSE;
  CKvMixerBus* main = ctx_.mainSub[0];
  // An extensible destination is written as the plain format it describes.
  WAVEFORMATEX f = given;
  if (given.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(given);
    if (x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
      f.wFormatTag = WAVE_FORMAT_PCM;
    else if (x.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
      f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    else
      return E_FAIL;
    f.cbSize = 0;
    f.nBlockAlign = static_cast<WORD>(f.wBitsPerSample / 8 * f.nChannels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  }
  const WAVEFORMATEX mixing = ctx_.Format();
  RenderWork work(static_cast<size_t>(frames) * mixing.nBlockAlign);
  if (!work.data) return E_OUTOFMEMORY;
  KvAudio_FillSilence(&f, destination, frames);
  // Only the three pairs of a 5.1 layout exist; bits above them are ignored.
  mask &= 0x3F;
  // Channels are packed in speaker order when the destination has one per
  // speaker of the mask; otherwise each pair keeps its left/right places.
  const bool packed = RenderBitCount(mask) == f.nChannels;
  PlatCriticalSectionLock hold(&ctx_.lock);
  ctx_.CallSource(nullptr, kMsgPositionReport, nullptr, 0, 0, 1.0, position, 0, 0, 0, nullptr);
  for (DWORD pair : {0x3u, 0xCu, 0x30u}) {
    const DWORD group = mask & pair;
    if (!group) continue;
    CKvMixerPort* out = main->Output(pair);
    if (!out || !(out->Flags() & kPortResetForPlay)) break;
    const DWORD block = out->BlockFrames() > 0 ? static_cast<DWORD>(out->BlockFrames()) : frames;
    for (DWORD done = 0; done < frames;) {
      const DWORD chunk = frames - done < block ? frames - done : block;
      KV_RETURN_IF_FAILED(
          RenderChunk(out, work.data + static_cast<size_t>(done) * mixing.nBlockAlign, position + done, chunk, pair));
      done += chunk;
    }
    // Source channel 0 carries the pair's low speaker, channel 1 its high one.
    LONG map[2] = {-1, -1};
    const DWORD low = pair & (~pair + 1);
    for (DWORD bit : {low, pair & ~low}) {
      if (!(group & bit)) continue;
      const LONG source = bit == low ? 0 : 1;
      LONG target = packed ? RenderBitCount(mask & (bit - 1)) : source;
      if (f.nChannels == 1) target = 0;
      map[source] = target;
    }
    if (mixing.nChannels < 2) map[1] = -1;
    KV_RETURN_IF_FAILED(KvAudio_CopyChannels(&f, destination, &mixing, work.data, frames, map));
  }
  renderNext_ = position + frames;
  return S_OK;
}

}  // namespace kvengine
