/*
 * Builds the play graph of buses, hardware ports and record inputs, and brings it up and down in
 * fixed stages. PreparePlay stores the program's callbacks and connects the graph,
 * StartAudioStreams then prepares the ports and opens the devices, and StopAudioStreams and
 * UnpreparePlay undo these steps. Flags in the shared context record which stages are up, so
 * teardown can start from a partly built state. SuspendEngine notes those flags, takes the stages
 * down, and ResumeEngine brings back what was noted. Output goes through a driver class if one is
 * set, otherwise through a device.
 */
#include "tarnk/engine/playroad.h"

#include "platform/com/unknown.h"

namespace kvengine {

// The context gets plain function pointers plus this object as owner, so code that holds just the
// context can suspend and resume the engine.
KvPlayRoad::KvPlayRoad() {
  ctx_.engineState = kEsInitialised;
  ctx_.suspendEngine = &KvPlayRoad::SuspendHook;
  ctx_.resumeEngine = &KvPlayRoad::ResumeHook;
  ctx_.engineOwner = this;
}

KvPlayRoad::~KvPlayRoad() {
  // Streams and graph come down while buses, ports and driver still exist; the references are
  // given up after that.
  UnpreparePlay();
  // The bus lists hold raw pointers, so the references taken in AddBus are returned by hand.
  for (CKvMixerBus* b : AllBuses()) b->Release();
  previewBus_.Reset();
  hardware_.clear();
  recordInputs_.clear();
  extension_.Reset();
  device_.Reset();
  driver_.Reset();
}

void KvPlayRoad::SuspendHook(void* self) { static_cast<KvPlayRoad*>(self)->SuspendEngine(); }
HRESULT KvPlayRoad::ResumeHook(void* self) { return static_cast<KvPlayRoad*>(self)->ResumeEngine(); }

// Returns a copy without references of its own, in the order main and sub, effects, soft synths.
// The pointers are good only while the buses stay on their lists.
std::vector<CKvMixerBus*> KvPlayRoad::AllBuses() const {
  std::vector<CKvMixerBus*> all(ctx_.mainSub);
  all.insert(all.end(), ctx_.fx.begin(), ctx_.fx.end());
  all.insert(all.end(), ctx_.softSynth.begin(), ctx_.softSynth.end());
  return all;
}

void KvPlayRoad::AddHardwarePort(CKvHardwarePort* port) {
  // The number is the port's index in the list, taken before it is appended.
  port->SetNumber(static_cast<LONG>(hardware_.size()));
  hardware_.emplace_back(port);
}

// Takes a reference that RemoveBus or the destructor returns. Whatever is neither an effect nor a
// soft synth bus lands on the main and sub list, whose order ConnectBuses uses for its mask.
void KvPlayRoad::AddBus(CKvMixerBus* bus) {
  bus->AddRef();
  switch (bus->GetBusType()) {
    case KVBUS_FX: ctx_.fx.push_back(bus); break;
    case KVBUS_SOFTSYNTH: ctx_.softSynth.push_back(bus); break;
    default: ctx_.mainSub.push_back(bus); break;
  }
}

void KvPlayRoad::SetPreviewBus(CKvMixerBus* bus) {
  previewBus_ = PlatComPtr<CKvMixerBus>(bus);
}

void KvPlayRoad::RemoveBus(CKvMixerBus* bus) {
  for (auto* list : {&ctx_.mainSub, &ctx_.fx, &ctx_.softSynth})
    for (auto it = list->begin(); it != list->end(); ++it)
      if (*it == bus) {
        // Erasing invalidates the iterator, so the search ends with this match.
        list->erase(it);
        bus->Release();
        return;
      }
}

void KvPlayRoad::ReplaceHardwarePorts(const std::vector<CKvHardwarePort*>& ports) {
  std::vector<PlatComPtr<CKvHardwarePort>> old;
  // The old pointers are held until the function returns, so a port on both lists is not let go
  // before it is added again. The emptied list also makes the numbering start at 0.
  old.swap(hardware_);
  for (CKvHardwarePort* p : ports) AddHardwarePort(p);
}

void KvPlayRoad::ReplaceRecordInputs(const std::vector<PlatComPtr<CKvRecordInput>>& inputs) {
  std::vector<PlatComPtr<CKvRecordInput>> old;
  // As with the ports, the old inputs stay held until the new list is complete.
  old.swap(recordInputs_);
  for (const PlatComPtr<CKvRecordInput>& r : inputs) AddRecordInput(r.get());
}

void KvPlayRoad::SetDevice(IKvMultiPortDevice* device) {
  // Cleared first, so a null device leaves no extension of the previous one behind.
  extension_ = nullptr;
  if (device) device->QueryInterface(IID_IKvDeviceTransport, extension_.putVoid());
  device_ = PlatComPtr<IKvMultiPortDevice>(device);
}

void KvPlayRoad::SetDriverClass(IKvAudioDriverClass* driver) {
  driver_ = PlatComPtr<IKvAudioDriverClass>(driver);
}

// This and the four calls below share one rule: a driver class takes precedence over a device, and
// with neither the step succeeds, so the graph can run without audio hardware.
HRESULT KvPlayRoad::DriverPrepare() {
  if (driver_) return driver_->Start();
  return device_ ? device_->Prepare() : S_OK;
}
HRESULT KvPlayRoad::DriverUnprepare() {
  if (driver_) return driver_->Stop();
  return device_ ? device_->Unprepare() : S_OK;
}
HRESULT KvPlayRoad::DriverCue() {
  if (driver_) return driver_->CueOutputs(0, 0);
  return device_ ? device_->Cue(0, 0) : S_OK;
}
HRESULT KvPlayRoad::DriverStart() {
  if (driver_) return driver_->StartOutputs(0, 0);
  return device_ ? device_->Start(0, 0) : S_OK;
}
HRESULT KvPlayRoad::DriverStop() {
  if (driver_) return driver_->StopOutputs();
  return device_ ? device_->Stop() : S_OK;
}

// The first prepared port in list order, or null when none is prepared. SuspendEngine reads the
// play position from it.
CKvHardwarePort* KvPlayRoad::ClockMaster() const {
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortPrepared) return p.get();
  return nullptr;
}

// Without a client, before PreparePlay or after UnpreparePlay, the event is dropped with S_FALSE,
// which is not a failure code.
HRESULT KvPlayRoad::Notify(const GUID& set, DWORD event, DWORD kind, void* object) {
  if (!client_) return S_FALSE;
  KvMixerEvent e{set, event, 0, kind, object, 0};
  return client_->Notify(&e);
}
HRESULT KvPlayRoad::NotifyEngineEvent(DWORD flags) { return Notify(KVEVENTSET_ENGINE, flags, 0, nullptr); }
HRESULT KvPlayRoad::NotifyBusAdded(CKvMixerPort* p) { return Notify(KVEVENTSET_BUS, 0x20000, p->GetBusType(), p); }
HRESULT KvPlayRoad::NotifyBusRemoved(CKvMixerPort* p) { return Notify(KVEVENTSET_BUS, 0x40000, p->GetBusType(), p); }
HRESULT KvPlayRoad::NotifyPortEvent(CKvMixerPort* p, DWORD event, DWORD reserved) {
  if (!client_) return S_FALSE;
  KvMixerEvent e{KVEVENTSET_BUS, event, reserved, p->GetBusType(), p, 0};
  return client_->Notify(&e);
}
HRESULT KvPlayRoad::NotifyMidiPort(IUnknown* port) { return Notify(KVEVENTSET_BUS, 0x10000, 10, port); }
HRESULT KvPlayRoad::NotifyTransportState(BOOL running, int64_t position) {
  if (!client_) return S_FALSE;
  DWORD flag = running ? 1 : 0;
  // The 64-bit position travels in the two id arguments, low half first: 0x100000005 is sent as id
  // 5 and index 1.
  return client_->SetProperty(KVPROPSET_TRANSPORT, static_cast<DWORD>(position),
                              static_cast<DWORD>(static_cast<uint64_t>(position) >> 32), sizeof flag, &flag);
}

// Takes the client, then formats, flags and callbacks, and connects the graph last because that
// step reads them. A failure at any point ends in UnpreparePlay.
HRESULT KvPlayRoad::PreparePlay(IUnknown* client, const tMIXERPLAYCONFIG* config) {
  HRESULT hr = S_OK;
  if (!config) {
    hr = E_INVALIDARG;
  } else {
    ctx_.blockInfoPtr = nullptr;
    // The previous client is released before the new one is asked for its interface, so a failed
    // query leaves none.
    PlatComClear(client_);
    if (!client) {
      hr = E_INVALIDARG;
    } else {
      hr = client->QueryInterface(IID_IMixerClient, reinterpret_cast<void**>(&client_));
    }
  }
  if (SUCCEEDED(hr)) {
    ctx_.SetFormat(config->mixingFormat);
    // The devices get the output format; a configuration without one plays
    // in the mixing format.
    ctx_.deviceFormat = config->outputFormat.nChannels ? config->outputFormat : config->mixingFormat;
    // Zero or a negative time keeps the latency set earlier.
    if (config->bufferTime > 0) ctx_.latencyTime = config->bufferTime;
    // The four option bits are cleared first, so one that was set by the last configuration does
    // not linger when this one leaves it out.
    DWORD flags = ctx_.configFlags & ~(kCfgKeepAudio | kCfgKeepMidi | 0x800 | 0x1000);
    if (config->option108 & 1) flags |= 0x800;
    if (config->option112 & 1) flags |= 0x1000;
    if (config->keepAudioStreams & 1) flags |= kCfgKeepAudio;
    if (config->keepMidiStreams & 1) flags |= kCfgKeepMidi;
    ctx_.configFlags = flags;
    ctx_.source = config->source;
    ctx_.sourceContext = config->sourceContext;
    ctx_.busAutomation.store(config->busAutomation, std::memory_order_release);
    ctx_.record.cuePosition = 0;
    // Recorded blocks reach the program through the relay when it takes them.
    relay_ = {ctx_.mixer, reinterpret_cast<KvRecordDataCallback>(config->recordData), config->recordDataContext};
    hr = ConnectRenderGraph();
  }
  if (SUCCEEDED(hr)) {
    ctx_.mix = config->mix;
    ctx_.conversion = config->conversion;
    ctx_.conversionContext = config->conversionContext;
    // MIDI ports are prepared by the MIDI side; without a MIDI player
    // callback there is nothing to prepare.
    return config->midiPlayer ? S_OK : S_FALSE;
  }
  UnpreparePlay();
  return hr;
}

// Goes from streams to graph to callbacks. The source must stay set until the streams are down,
// because StopAudioStreams and ReleasePorts still call it.
HRESULT KvPlayRoad::UnpreparePlay() {
  if (ctx_.engineState & kEsAudioStarted) StopAudioStreams();
  if (ctx_.transportState & kTsConnected) DisconnectRenderGraph();
  if ((ctx_.configFlags & (kCfgKeepAudio | kCfgKeepMidi)) != (kCfgKeepAudio | kCfgKeepMidi)) CloseOutput();
  ctx_.source = nullptr;
  ctx_.sourceContext = nullptr;
  ctx_.mix = nullptr;
  // Cleared last: the chains stopped above still told the program.
  ctx_.busAutomation.store(nullptr, std::memory_order_release);
  PlatComClear(client_);
  return S_OK;
}

void KvPlayRoad::CloseOutput() {
  if (driver_)
    driver_->Deactivate();
  else if (device_)
    device_->Close();
}

HRESULT KvPlayRoad::ActivateDevice(BOOL active) {
  const bool want = active != 0;
  // Asking for the state already held does nothing, so the extension hears about changes only.
  if (((ctx_.engineState & kEsDeviceActive) != 0) == want) return S_OK;
  PlatCriticalSectionLock hold(&ctx_.lock);
  ctx_.engineState |= kEsDeviceActive;
  if (extension_) {
    // Bit 0 of the answer, not the request, decides the recorded state.
    if (extension_->Activate(want ? 1 : 0) & 1)
      ctx_.engineState |= kEsDeviceActive;
    else
      ctx_.engineState &= ~kEsDeviceActive;
  }
  return S_OK;
}

HRESULT KvPlayRoad::ConnectRenderGraph() {
  // S_FALSE passes SUCCEEDED, so PreparePlay goes on without a graph when no source is given.
  if (!ctx_.source) return S_FALSE;
  const HRESULT connected = ConnectBuses(false, 0);
  if (FAILED(connected)) return connected;
  // Set as soon as the buses are connected, before ports and output are tried, so that a failure
  // further down is still undone by DisconnectRenderGraph.
  ctx_.transportState |= kTsConnected;
  if (relay_.recordData)
    for (const PlatComPtr<CKvRecordInput>& r : recordInputs_) r->SetMonitorFormat(&ctx_.Format(), &KvRecordRelayCallback, &relay_);
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) {
    const HRESULT hr = p->Connect(ctx_.Format(), false);
    if (FAILED(hr)) return hr;
  }
  // A driver model serves its devices from its own thread while the mixer plays.
  if (driver_) {
    driver_->SetSharedThread(0xFFFFFFFFu);
    return driver_->Activate(&ctx_.deviceFormat, &KvPlayRoad::DriverCallback, reinterpret_cast<DWORD_PTR>(this));
  }
  if (device_)
    return device_->Open(&ctx_.deviceFormat, &KvPlayRoad::DeviceNoticeEntry, reinterpret_cast<DWORD_PTR>(this));
  return S_OK;
}

// Connects all buses, or, if selective, those whose bit is set in the mask. Bit i stands for entry
// i of the main and sub list, so 0x5 picks entries 0 and 2.
HRESULT KvPlayRoad::ConnectBuses(bool selective, DWORD mask) {
  const auto& list = ctx_.mainSub;
  for (size_t i = 0; i < list.size(); ++i) {
    // The mask has 32 bits; the range test also keeps the shift below 32.
    if (selective && (i >= 32 || !(mask & (1u << i)))) continue;
    const HRESULT hr = list[i]->Connect(ctx_.Format(), selective);
    if (FAILED(hr)) return hr;
  }
  for (auto* returns : {&ctx_.fx, &ctx_.softSynth})
    for (CKvMixerBus* b : *returns) {
      if (selective) {
        // The first main or sub bus downstream of the return decides.
        CKvMixerPort* p = b->Output(3);
        // The step count ends the walk if returns feed each other in a circle.
        for (int steps = 0; p && p->GetBusType() != KVBUS_SUB && p->GetBusType() != KVBUS_MAIN && steps < 256;
             ++steps)
          p = (p->GetBusType() == KVBUS_FX || p->GetBusType() == KVBUS_SOFTSYNTH)
                  ? static_cast<CKvMixerBus*>(p)->Output(3)
                  : nullptr;
        // The list's size stands for not found, so a return that leads to no listed bus is
        // skipped.
        size_t index = list.size();
        for (size_t i = 0; p && i < list.size(); ++i)
          if (list[i] == p) index = i;
        if (index >= list.size() || index >= 32 || !(mask & (1u << index))) continue;
      }
      const HRESULT hr = b->Connect(ctx_.Format(), selective);
      if (FAILED(hr)) return hr;
    }
  return S_OK;
}

HRESULT KvPlayRoad::DisconnectRenderGraph() {
  // The output is closed before the buses and ports that feed it are taken apart.
  CloseOutput();
  for (CKvMixerBus* b : ctx_.softSynth) b->Disconnect();
  for (CKvMixerBus* b : ctx_.fx) b->Disconnect();
  if (previewBus_) previewBus_->Disconnect();
  for (CKvMixerBus* b : ctx_.mainSub) b->Disconnect();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) p->Disconnect();
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_) r->ClearMonitorFormat();
  ctx_.transportState &= ~kTsConnected;
  return S_OK;
}

HRESULT KvPlayRoad::SuspendEngine() {
  // Only the outermost call does the work; nested ones just count, and ResumeEngine must be called
  // as often.
  if (++nesting_ > 1) return S_OK;
  savedPosition_ = 0;
  // Read before anything stops, since ResumeEngine continues from here. It stays 0 without a
  // prepared port.
  if (CKvHardwarePort* master = ClockMaster()) master->GetDeviceTime(&savedPosition_);
  if (ctx_.engineState & kEsDeviceActive) {
    ctx_.engineState |= kEsSavedActive;
    ActivateDevice(FALSE);
    // Cleared here as well, because ActivateDevice leaves the bit set when there is no extension.
    ctx_.engineState &= ~kEsDeviceActive;
  }
  if (ctx_.transportState & kTsPlaying) ctx_.engineState |= kEsSavedPlaying;
  if (ctx_.transportState & (kTsCued | kTsPlaying)) {
    // An answer of 0 means the extension deals with the stop itself; otherwise, and in render
    // mode, StopPlay does it.
    const bool declined = extension_ && !(ctx_.transportState & kTsRender) && extension_->StopRequest(0, 0, 1, 0) == 0;
    if (!declined) StopPlay();
  }
  savedArmed_ = (ctx_.transportState & kTsArmed) != 0;
  ctx_.transportState &= ~kTsArmed;
  // Streams go before the graph, and a saved flag is set only for a stage that was up, so resuming
  // starts nothing that was not running.
  if (ctx_.engineState & kEsAudioStarted) {
    ctx_.engineState |= kEsSavedAudio;
    StopAudioStreams();
  }
  if (ctx_.transportState & kTsConnected) {
    ctx_.engineState |= kEsSavedConnected;
    DisconnectRenderGraph();
  }
  return S_OK;
}

HRESULT KvPlayRoad::ResumeEngine() {
  if (nesting_ == 0) return S_FALSE;
  // The count drops before any stage restarts, since StartAudioStreams refuses with S_FALSE while
  // it is above 0.
  if (--nesting_ > 0) return S_OK;
  // Rebuilds in the reverse order of the teardown: graph, streams, armed state, then playback. A
  // failed graph or stream start returns at once, before playback is tried.
  if (ctx_.engineState & kEsSavedConnected) {
    const HRESULT hr = ConnectRenderGraph();
    if (FAILED(hr)) return hr;
    ctx_.engineState &= ~kEsSavedConnected;
  }
  if (ctx_.engineState & kEsSavedAudio) {
    const HRESULT hr = StartAudioStreams();
    if (FAILED(hr)) return hr;
    ctx_.engineState &= ~kEsSavedAudio;
  }
  if (savedArmed_) {
    ctx_.transportState |= kTsArmed;
    savedArmed_ = false;
  }
  HRESULT kept = S_OK;
  if (ctx_.engineState & kEsSavedPlaying) kept = ResumePlay(savedPosition_);
  // Dropped whether or not playback came back, so a later resume does not try again.
  ctx_.engineState &= ~kEsSavedPlaying;
  if (ctx_.engineState & kEsSavedActive) {
    ActivateDevice(TRUE);
    ctx_.engineState &= ~kEsSavedActive;
  }
  return kept;
}

// The extension (outside render mode) is asked to cue, then to start; what
// it declines the host's transport does, and the graph leaves alone.
HRESULT KvPlayRoad::ResumePlay(int64_t time) {
  const bool asks = extension_ && !(ctx_.transportState & kTsRender);
  if (!asks || extension_->CueRequest(time, 1, 0) != 0) {
    if (FAILED(CuePass(time, 1, nullptr))) StopPlay();
  }
  if (asks && extension_->StartRequest(time, 1, 0) == 0) return S_OK;
  const HRESULT hr = StartPass(time, 1, nullptr);
  if (FAILED(hr)) StopPlay();
  return hr;
}

HRESULT KvPlayRoad::Suspend() {
  // Outside callers have their own count and together use one level of nesting, so their surplus
  // resumes cannot end a suspension made through the hooks.
  if (external_++ == 0) SuspendEngine();
  return S_OK;
}

HRESULT KvPlayRoad::Resume() {
  if (external_ == 0) return S_FALSE;
  // Lowered before ResumeEngine runs, because StartAudioStreams also refuses while this count is
  // above 0.
  if (--external_ == 0) return ResumeEngine();
  return S_OK;
}

HRESULT KvPlayRoad::PreparePorts() {
  // Makes a second call harmless: preview lines are not held twice and the source is not called
  // again.
  if (ctx_.engineState & kEsPortsPrepared) return S_OK;
  for (CKvMixerBus* b : AllBuses())
    if (b->Flags() & kPortPrepared) b->SetFlags(kPortResetForPlay);
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortPrepared) {
      // kPortHeld records that the preview line was held, so ReleasePorts releases exactly the
      // ports that have it.
      p->SetFlags(kPortResetForPlay | kPortHeld);
      p->HoldPreviewLine();
    }
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (r->State() & kRecConnected) r->BeginPlay();
  ctx_.engineState |= kEsPortsPrepared;
  // The source is called with 3 once the ports are ready, and with 1 in ReleasePorts after they
  // are let go.
  ctx_.CallSource(nullptr, 3, nullptr, 0, 0, 1.0, 0, 0, 0, 0, nullptr);
  return S_OK;
}

HRESULT KvPlayRoad::ReleasePorts() {
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) {
    if (p->Flags() & kPortHeld) p->ReleasePreviewLine();
    p->ClearFlags(kPortHeld | kPortResetForPlay);
  }
  for (CKvMixerBus* b : AllBuses()) b->ClearFlags(kPortResetForPlay);
  if (previewBus_) previewBus_->ClearFlags(kPortResetForPlay);
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_) r->EndPlay();
  ctx_.engineState &= ~kEsPortsPrepared;
  ctx_.CallSource(nullptr, 1, nullptr, 0, 0, 1.0, 0, 0, 0, 0, nullptr);
  return S_OK;
}

// Runs three rounds: prepare, cue, start. In each round the hardware ports come first, then the
// record inputs, and the driver or device last. After a failure the remaining steps are skipped
// through hr.
HRESULT KvPlayRoad::OpenDevices() {
  HRESULT hr = S_OK;
  ctx_.activePorts = 0;
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) {
    if (!(p->Flags() & kPortPrepared)) continue;
    if (FAILED(hr = p->OpenDevice())) break;
    // Counts ports whose device really opened; CloseDevices sets it back to 0.
    ++ctx_.activePorts;
  }
  // Recording inputs open, cue and start along with the outputs.
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (SUCCEEDED(hr) && (r->State() & kRecInPlay)) hr = r->PrepareStep();
  ctx_.frameCounter = 0;
  ctx_.blockCounter = 0;
  if (SUCCEEDED(hr)) hr = DriverPrepare();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (SUCCEEDED(hr) && p->DeviceOpen()) hr = p->CueDevice();
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (SUCCEEDED(hr) && (r->State() & kRecDeviceOpen)) hr = r->CueStep();
  if (SUCCEEDED(hr)) hr = DriverCue();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (SUCCEEDED(hr) && p->DeviceOpen()) hr = p->StartDevice();
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (SUCCEEDED(hr) && (r->State() & kRecCued)) hr = r->StartStep();
  if (SUCCEEDED(hr)) hr = DriverStart();
  if (FAILED(hr)) {
    // Works on a half-opened set too, since record inputs are stopped and unprepared according to
    // the state each one reached.
    CloseDevices();
    return hr;
  }
  ctx_.engineState |= kEsDeviceRunning;
  return S_OK;
}

HRESULT KvPlayRoad::CloseDevices() {
  // The driver stops first, so no device thread renders once the ports go.
  DriverStop();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) p->StopDevice();
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (r->State() & (kRecRunning | kRecCued)) r->StopStep();
  DriverUnprepare();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_) p->ClosePortDevice(false);
  for (const PlatComPtr<CKvRecordInput>& r : recordInputs_)
    if (r->State() & kRecDeviceOpen) r->UnprepareStep();
  ctx_.engineState &= ~kEsDeviceRunning;
  ctx_.activePorts = 0;
  ctx_.blockCounter = 0;
  return S_OK;
}

HRESULT KvPlayRoad::StartAudioStreams() {
  // S_FALSE counts as success for callers that test with SUCCEEDED, although no stream was
  // started.
  if (nesting_ > 0 || external_ > 0) return S_FALSE;
  if (ctx_.engineState & kEsAudioStarted) return S_OK;
  HRESULT hr = PreparePorts();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (SUCCEEDED(hr) && (p->Flags() & kPortResetForPlay)) hr = p->StartStream();
  if (SUCCEEDED(hr)) hr = OpenDevices();
  if (SUCCEEDED(hr)) {
    const LONG r = ctx_.CallSource(nullptr, 4, nullptr, 0, 0, 1.0, 0, 0, 0, 0, nullptr);
    // A negative answer from the source vetoes the start. Without a source the result is ignored.
    if (r < 0 && ctx_.source) hr = KVERR_ABORTREQUESTED;
  }
  if (FAILED(hr)) {
    // kEsAudioStarted is not set yet, so the cleanup is called directly and does not depend on
    // that flag.
    StopAudioStreams();
    return hr;
  }
  ctx_.engineState |= kEsAudioStarted;
  return S_OK;
}

HRESULT KvPlayRoad::StopAudioStreams() {
  // The source hears of the stop first, while devices and ports are still up.
  ctx_.CallSource(nullptr, 2, nullptr, 0, 0, 1.0, 0, 0, 0, 0, nullptr);
  CloseDevices();
  for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
    if (p->Flags() & kPortStreamStarted) p->StopStream();
  for (CKvMixerBus* b : AllBuses())
    if (b->Flags() & kPortStreamStarted) b->StopStream();
  ctx_.engineState &= ~kEsAudioStarted;
  return ReleasePorts();
}

HRESULT KvPlayRoad::StartEngineStreams() {
  const HRESULT hr = StartAudioStreams();
  if (FAILED(hr)) StopEngineStreams();
  return hr;
}

HRESULT KvPlayRoad::StopEngineStreams() {
  // Disarmed even if no stream is running.
  ctx_.transportState &= ~kTsArmed;
  if (ctx_.engineState & kEsAudioStarted) StopAudioStreams();
  return S_OK;
}

// Merges the given loop into the transport's: a start, length or looping value of -1 keeps the
// present one. The source is told after the lock has been released.
HRESULT KvPlayRoad::SetLoop(int64_t position, DWORD kind, _tag_looppoint* loop) {
  if (!loop) return S_FALSE;
  constexpr int64_t kMinimumLoopTime = 10000;  // 1 ms
  // This writes to the caller's structure: a length of 4000 comes back as 10000.
  if (loop->lengthTime != -1 && loop->lengthTime < kMinimumLoopTime) loop->lengthTime = kMinimumLoopTime;
  const DWORD rate = ctx_.Format().nSamplesPerSec;
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    _tag_looppoint& L = ctx_.TransportLoop();
    L.kind = static_cast<int32_t>(kind);
    if (loop->startTime != -1) L.startTime = loop->startTime;
    // Converted from the merged time, so a start that was kept is also recomputed at the current
    // sample rate.
    L.startFrames = kind == KVLOOP_KIND_FRAMES ? loop->startFrames : KvTimeToFrames(L.startTime, rate);
    if (loop->lengthTime != -1) L.lengthTime = loop->lengthTime;
    L.lengthFrames = kind == KVLOOP_KIND_FRAMES ? loop->lengthFrames : KvTimeToFrames(L.lengthTime, rate);
    L.maxPasses = loop->maxPasses;
    if (loop->looping != -1) L.looping = L.loopingCopy = loop->looping;
    L.reserved1 = 0;
  }
  // A negative position is taken as the start.
  ctx_.record.position = position < 0 ? 0 : KvTimeToFrames(position, rate);
  if (ctx_.source) ctx_.source(&ctx_.record, 7, ctx_.sourceContext, 0, 0, 0, 0, 0);
  return S_OK;
}

// Passes the loop to the prepared ports and keeps a merged copy for GetPreviewLoop. The result is
// that of the last prepared port, or S_FALSE without one.
HRESULT KvPlayRoad::SetPreviewLoop(int64_t position, const _tag_looppoint* loop) {
  if (!loop) return S_FALSE;
  const DWORD rate = ctx_.Format().nSamplesPerSec;
  HRESULT hr = S_FALSE;
  {
    PlatCriticalSectionLock hold(&ctx_.lock);
    for (const PlatComPtr<CKvHardwarePort>& p : hardware_)
      if (p->Flags() & kPortPrepared) hr = p->SetPreviewLoop(position, loop);
    _tag_looppoint& L = ctx_.record.previewLoop;
    if (loop->startTime != -1) L.startTime = loop->startTime;
    // Frames are derived from the times here, with no frame-based kind as in SetLoop.
    L.startFrames = KvTimeToFrames(L.startTime, rate);
    if (loop->lengthTime != -1) L.lengthTime = loop->lengthTime;
    L.lengthFrames = KvTimeToFrames(L.lengthTime, rate);
    L.maxPasses = loop->maxPasses;
    if (loop->looping != -1) L.looping = loop->looping;
    L.reserved1 = 0;
    ctx_.record.position = position < 0 ? 0 : KvTimeToFrames(position, rate);
    if (ctx_.source) ctx_.source(&ctx_.record, 19, ctx_.sourceContext, 0, 0, 0, 0, 0);
  }
  return hr;
}

HRESULT KvPlayRoad::GetPreviewLoop(_tag_looppoint* out) {
  if (!out) return E_POINTER;
  // The lock keeps the copy from mixing fields of two settings, as SetPreviewLoop writes them one
  // by one under the same lock.
  PlatCriticalSectionLock hold(&ctx_.lock);
  *out = ctx_.record.previewLoop;
  out->reserved1 = 0;
  return S_OK;
}

HRESULT KvPlayRoad::GetLoop(_tag_looppoint* out) {
  if (!out) return E_POINTER;
  // Pairs with the lock in SetLoop, so start and length come from the same call.
  PlatCriticalSectionLock hold(&ctx_.lock);
  *out = ctx_.TransportLoop();
  out->reserved1 = 0;
  return S_OK;
}

}  // namespace kvengine
