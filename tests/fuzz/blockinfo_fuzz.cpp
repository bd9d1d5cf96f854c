// The block information a host-linked driver hands with each render request:
// a graph of a hardware output, the main bus and a sub bus renders a few
// blocks, each with a 184-byte record from the input (loop kinds, frames,
// positions, tempo words), with the loop on or off and at any rate.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/playroad.h"

namespace {

class BlockInfoOut final : public PlatComObject<IKvWaveOutput> {
 public:
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR b, DWORD n) override {
    if (b && n) b[0] = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(WAVEFORMATEX*, void**, DWORD, DWORD, int64_t*, KVWAVEOUTCALLBACK, DWORD_PTR) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Start(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cue() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPositionFrames(int64_t* out) override {
    *out = 0;
    return S_OK;
  }
};

// Every bus plays a constant; every other message is answered 0.
LONG BlockInfoSource(kvengine::_tmixercb* r, DWORD message, void*, DWORD_PTR, DWORD_PTR a4, DWORD_PTR a10, DWORD_PTR,
                     DWORD_PTR) {
  if (message < 22 || message > 26) return 0;
  auto* out = reinterpret_cast<float*>(a4);
  const size_t n = static_cast<size_t>(a10) * r->format.nChannels;
  for (size_t i = 0; i < n; ++i) out[i] = 0.25f;
  return static_cast<LONG>(a10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kRecord = sizeof(kvengine::KvBlockInfo);
  if (size < 2) return 0;
  const uint8_t options = data[0];
  const uint8_t rates[] = {0, 1, 2, 3};
  const double rate = rates[options & 3] * 0.75;  // 0, 0.75, 1.5, 2.25
  data += 1;
  size -= 1;

  // The top bit of the options makes a 5.1 mixer, its main bus asked pair
  // by pair.
  const bool surround = (options & 0x80) != 0;
  WAVEFORMATEX format{};
  format.wFormatTag = 3;
  format.nChannels = surround ? 6 : 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 32;
  format.nBlockAlign = static_cast<WORD>(4 * format.nChannels);
  format.nAvgBytesPerSec = format.nBlockAlign * 44100;

  kvengine::KvRenderContext ctx;
  ctx.SetFormat(format);
  if (surround) ctx.mixerType = KVMIXER_SURROUND;
  ctx.source = &BlockInfoSource;
  auto* device = new BlockInfoOut();
  auto* hw = new kvengine::CKvHardwarePort(&ctx);
  hw->SetDevice(device, 256);
  auto* main = new kvengine::CKvMixerBus(&ctx, KVBUS_MAIN);
  main->Route(hw, 3);
  if (surround) {
    main->Route(hw, 0xC);
    main->Route(hw, 0x30);
  }
  auto* sub = new kvengine::CKvMixerBus(&ctx, KVBUS_SUB);
  sub->SetUserValue(1);
  sub->Route(main, 3);
  ctx.mainSub = {main, sub};
  constexpr DWORD kPlaying = kvengine::kPortResetForPlay | kvengine::kPortStarted;
  if (SUCCEEDED(main->Connect(format, false)) && SUCCEEDED(sub->Connect(format, false))) {
    main->SetFlags(kPlaying);
    sub->SetFlags(kPlaying);
    hw->SetFlags(kPlaying);
    hw->SetRate(options & 4 ? -rate : rate, 0);
    if (SUCCEEDED(hw->StartStream())) {
      ctx.engineState |= kvengine::kEsDeviceActive | kvengine::kEsPortsPrepared;
      ctx.transportState |= kvengine::kTsPlaying;
      hw->BeginPlayAt((options >> 3) & 0xF, 0);
      std::vector<float> out(static_cast<size_t>(format.nChannels) * 300);
      // One block per record of the input; the last may be short (zeros).
      for (size_t at = 0; at < size && at < 6 * kRecord; at += kRecord) {
        kvengine::KvBlockInfo info{};
        std::memcpy(info.bytes, data + at, size - at < kRecord ? size - at : kRecord);
        ctx.RenderBlock(hw, out.data(), 300, &info);
        int64_t frames = 0;
        hw->GetDeviceFrames(&frames);
      }
    }
  }
  sub->Disconnect();
  main->Disconnect();
  hw->Disconnect();
  sub->Release();
  main->Release();
  hw->Release();
  device->Release();
  return 0;
}
