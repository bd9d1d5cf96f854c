// Preparing the mixer for an offline render instead of play: the program's
// client and callbacks as for play, the buses of a mask connected to the
// mixing format, and the transport cued and started without any output
// device, so that render streams can pull the graph.
#include "platform/com/unknown.h"
#include "tarnk/engine/playroad.h"

namespace kvengine {

namespace {

constexpr DWORD kRenderMsgStart = 4;
constexpr DWORD kRenderCfgOptionA = 0x800;
constexpr DWORD kRenderCfgOptionB = 0x1000;

// A two-channel format with the given format's sample type and rate.
WAVEFORMATEX RenderStereoOf(const WAVEFORMATEX& given) {
  WAVEFORMATEX f{};
  f.wFormatTag = given.wFormatTag;
  f.nChannels = 2;
  f.nSamplesPerSec = given.nSamplesPerSec;
  f.wBitsPerSample = given.wBitsPerSample;
  f.nBlockAlign = static_cast<WORD>(given.wBitsPerSample / 8 * 2);
  f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
  return f;
}

bool RenderFormatUsable(const WAVEFORMATEX& f) {
  return f.nChannels != 0 && f.nSamplesPerSec != 0 && f.nBlockAlign != 0 && f.wBitsPerSample >= 8;
}

}  // namespace

HRESULT KvPlayRoad::PrepareRender(IUnknown* client, const tMIXERPLAYCONFIG* config, DWORD mask) {
  if (!config) return E_INVALIDARG;
  HRESULT hr = S_OK;
  ctx_.blockInfoPtr = nullptr;
  PlatComClear(client_);
  if (!client) hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) hr = client->QueryInterface(IID_IMixerClient, reinterpret_cast<void**>(&client_));
  // A format the graph cannot size blocks with is refused before anything is connected.
  if (SUCCEEDED(hr) && (!RenderFormatUsable(config->mixingFormat) || !RenderFormatUsable(config->outputFormat)))
    hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) {
    ctx_.transportState |= kTsRender;
    ctx_.SetFormat(config->mixingFormat);
    ctx_.deviceFormat = RenderStereoOf(config->outputFormat);
    DWORD flags = ctx_.configFlags & ~(kRenderCfgOptionA | kRenderCfgOptionB);
    if (config->option108 & 1) flags |= kRenderCfgOptionA;
    if (config->option112 & 1) flags |= kRenderCfgOptionB;
    ctx_.configFlags = flags;
    ctx_.source = config->source;
    ctx_.sourceContext = config->sourceContext;
    ctx_.busAutomation.store(config->busAutomation, std::memory_order_release);
    ctx_.frameCounter = 0;
    ctx_.record.cuePosition = 0;
    hr = ConnectBuses(true, mask);
  }
  if (SUCCEEDED(hr)) {
    ctx_.mix = config->mix;
    ctx_.conversion = config->conversion;
    ctx_.conversionContext = config->conversionContext;
    return S_OK;
  }
  UnprepareRender();
  return hr;
}

HRESULT KvPlayRoad::UnprepareRender() {
  if (ctx_.engineState & kEsPortsPrepared) StopRender();
  // Disconnecting a bus takes it off its outputs, which then let go too.
  for (CKvMixerBus* b : ctx_.softSynth) b->Disconnect();
  for (CKvMixerBus* b : ctx_.fx) b->Disconnect();
  for (CKvMixerBus* b : ctx_.mainSub) b->Disconnect();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) p->Disconnect();
  ctx_.transportState &= ~(kTsRender | 0x40000000u);
  ctx_.source = nullptr;
  ctx_.sourceContext = nullptr;
  ctx_.mix = nullptr;
  ctx_.conversion = nullptr;
  ctx_.conversionContext = nullptr;
  ctx_.busAutomation.store(nullptr, std::memory_order_release);
  PlatComClear(client_);
  return S_OK;
}

HRESULT KvPlayRoad::BeginBusRender(KvSourceCallback source, void* context, const WAVEFORMATEX& mixing,
                                   const WAVEFORMATEX& device, DWORD mask) {
  if (!RenderFormatUsable(mixing) || !RenderFormatUsable(device)) return E_INVALIDARG;
  if (busRender_) return E_UNEXPECTED;  // one bracket at a time: the saved state is single
  savedMixing_ = ctx_.Format();
  savedDevice_ = ctx_.deviceFormat;
  savedContext_ = ctx_.sourceContext;
  ctx_.SetFormat(mixing);
  ctx_.deviceFormat = device;
  ctx_.sourceContext = context;
  const HRESULT hr = ConnectBuses(true, mask);
  if (FAILED(hr)) {
    for (CKvMixerBus* b : AllBuses())
      if (b->Flags() & kPortPrepared) b->Disconnect();
    ctx_.SetFormat(savedMixing_);
    ctx_.deviceFormat = savedDevice_;
    ctx_.sourceContext = savedContext_;
    return hr;
  }
  savedSource_ = ctx_.source;
  ctx_.source = source;
  ctx_.transportState |= kTsRender;
  busRender_ = true;
  return hr;
}

HRESULT KvPlayRoad::EndBusRender() {
  if (!busRender_) return S_OK;
  for (CKvMixerBus* b : ctx_.softSynth)
    if (b->Flags() & kPortPrepared) b->Disconnect();
  for (CKvMixerBus* b : ctx_.fx)
    if (b->Flags() & kPortPrepared) b->Disconnect();
  for (CKvMixerBus* b : ctx_.mainSub)
    if (b->Flags() & kPortPrepared) b->Disconnect();
  ctx_.source = savedSource_;
  ctx_.sourceContext = savedContext_;
  ctx_.deviceFormat = savedDevice_;
  ctx_.SetFormat(savedMixing_);
  ctx_.transportState &= ~kTsRender;
  busRender_ = false;
  return S_OK;
}

HRESULT KvPlayRoad::StartRender(int64_t start, int64_t end) {
  if (!(ctx_.transportState & kTsRender)) return E_UNEXPECTED;
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) p->SetEndTime(end);
  HRESULT hr = PreparePorts();
  // Effect chains start with their streams, as they do for play.
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (SUCCEEDED(hr) && (p->Flags() & kPortResetForPlay)) hr = p->StartStream();
  if (SUCCEEDED(hr)) {
    const LONG r = ctx_.CallSource(nullptr, kRenderMsgStart, nullptr, 0, 0, 1.0, 0, 0, 0, 0, nullptr);
    if (r < 0 && ctx_.source) hr = KVERR_ABORTREQUESTED;
  }
  if (SUCCEEDED(hr)) hr = RequestCue(start, 1);
  if (SUCCEEDED(hr)) hr = RequestStart(start, 1);
  if (FAILED(hr)) StopRender();
  renderNext_ = KvTimeToFrames(start < 0 ? 0 : start, ctx_.Format().nSamplesPerSec);
  return hr;
}

HRESULT KvPlayRoad::StopRender() {
  StopTransportPass();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortStreamStarted) p->StopStream();
  for (CKvMixerBus* b : AllBuses())
    if (b->Flags() & kPortStreamStarted) b->StopStream();
  if (ctx_.engineState & kEsPortsPrepared) ReleasePorts();
  return S_OK;
}

}  // namespace kvengine
