// The ports of the mixing graph: the base port every bus and output shares,
// the bus, and the hardware output port at the root of the pull graph. A
// block is pulled from a hardware port, which asks the buses routed to it,
// which ask their sources (the program's tracks), inputs and returns.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/dsp/resampling/resample.h"
#include "tarnk/engine/channelgain.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/peakmeter.h"
#include "tarnk/engine/rendercontext.h"
#include "tarnk/fxhost/trackgraph.h"
#include "tarnk/kvapi.h"

namespace kvengine {

// Port flag bits.
inline constexpr DWORD kPortPrepared = 1u << 0;
inline constexpr DWORD kPortStreamStarted = 1u << 1;
inline constexpr DWORD kPortResetForPlay = 1u << 2;
inline constexpr DWORD kPortHeld = 1u << 3;
inline constexpr DWORD kPortCued = 1u << 4;
inline constexpr DWORD kPortPreviewCued = 1u << 5;
inline constexpr DWORD kPortStarted = 1u << 6;
inline constexpr DWORD kPortPreviewStarted = 1u << 7;
inline constexpr DWORD kPortMuteB = 1u << 13;
inline constexpr DWORD kPortSoloB = 1u << 14;
inline constexpr DWORD kPortInputMeter = 1u << 16;
inline constexpr DWORD kPortMute = 1u << 17;
inline constexpr DWORD kPortSolo = 1u << 18;
inline constexpr DWORD kPortMonoMeters = 1u << 19;
inline constexpr DWORD kPortOutputMeter = 1u << 20;
inline constexpr DWORD kPortMetronome = 1u << 21;
inline constexpr DWORD kPortChainTail = 1u << 22;
inline constexpr DWORD kPortReverseRequested = 1u << 23;
inline constexpr DWORD kPortReversePending = 1u << 24;
inline constexpr DWORD kPortReverseActive = 1u << 25;
inline constexpr DWORD kPortOffRate = 1u << 26;
inline constexpr DWORD kPortOptionA = 1u << 29;
inline constexpr DWORD kPortOptionB = 1u << 30;
inline constexpr DWORD kPortConstructionFlags = 0x70000000;

inline constexpr DWORD kMaxPortLinks = 64;

struct KvPortLink {
  DWORD mask;
  CKvMixerPort* port;
};

// A fixed list of {pair mask, port}: routes and inputs change only while the
// engine is suspended, and the render thread walks them without allocating.
class KvPortLinks {
 public:
  HRESULT Append(DWORD mask, CKvMixerPort* port) {
    if (count_ == kMaxPortLinks) return E_OUTOFMEMORY;
    items_[count_++] = {mask, port};
    return S_OK;
  }
  bool RemoveFirst(bool (*match)(const KvPortLink&, const void*), const void* arg) {
    for (DWORD i = 0; i < count_; ++i)
      if (match(items_[i], arg)) {
        for (DWORD j = i + 1; j < count_; ++j) items_[j - 1] = items_[j];
        --count_;
        return true;
      }
    return false;
  }
  DWORD Count() const { return count_; }
  const KvPortLink& operator[](DWORD i) const { return items_[i]; }
  void Clear() { count_ = 0; }

 private:
  KvPortLink items_[kMaxPortLinks] = {};
  DWORD count_ = 0;
};

class KVAPI CKvMixerPort : public PlatComObject<IKVMixerIn> {
 public:
  CKvMixerPort(KvRenderContext* context, EBUSTYPE type);
  ~CKvMixerPort() override;

  // IKVMixerIn: the settings every port shares.
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR text) override;
  // The name of the device the port plays into (GetOutDevice's).
  HRESULT STDMETHODCALLTYPE GetOutDeviceName(LPWSTR buffer, DWORD length) override;
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return type_; }
  LONG STDMETHODCALLTYPE GetPortNumber() override { return number_; }
  HRESULT STDMETHODCALLTYPE SetUserValue(DWORD_PTR v) override {
    userValue_ = v;
    return S_OK;
  }
  DWORD_PTR STDMETHODCALLTYPE GetUserValue() override { return userValue_; }
  // Two words the program keeps on the port (its views' node list).
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR first, DWORD_PTR second) override {
    userPair_[0] = first;
    userPair_[1] = second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* first, DWORD_PTR* second) override {
    if (!first || !second) return E_POINTER;
    *first = userPair_[0];
    *second = userPair_[1];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetRate(double rate, DWORD) override {
    rate_.store(rate, std::memory_order_release);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRate(double* out) override {
    if (!out) return E_POINTER;
    *out = rate_.load(std::memory_order_acquire);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetReverse(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetReverse(LONG* out) override;
  HRESULT STDMETHODCALLTYPE IsNotSoloed() override { return (flags_ & kPortSolo) ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE IsAudible() override { return Audible() ? S_FALSE : S_OK; }
  HRESULT STDMETHODCALLTYPE SetMute(BOOL value) override;
  HRESULT STDMETHODCALLTYPE IsNotMuted() override { return (flags_ & kPortMute) ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetChannelGains(const double* values, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE GetChannelGains(double* values, DWORD mask) override;
  // The pan record: five values (the program keeps x, y, two of its own and
  // the centre level there), the pan word (the speakers the pan law may
  // use) and the pan mode (the pan law). The program's mix callback gets the
  // five values and the pan word with every block it pans.
  HRESULT STDMETHODCALLTYPE SetPanRecord(float v0, float v1, float v2, float v3, float v4, DWORD word,
                                         DWORD mode) override;
  HRESULT STDMETHODCALLTYPE GetPanRecord(float* v0, float* v1, float* v2, float* v3, float* v4, DWORD* word,
                                         DWORD* mode) override;
  DWORD STDMETHODCALLTYPE GetPanMode() override { return panMode_.load(std::memory_order_relaxed); }
  HRESULT STDMETHODCALLTYPE SetPanMode(DWORD mode) override {
    panMode_.store(mode, std::memory_order_relaxed);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMonoMeters(BOOL value) override;
  HRESULT STDMETHODCALLTYPE SetOption(DWORD id, const void* value) override;
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const void* value) override;
  HRESULT STDMETHODCALLTYPE SetEndTime(int64_t time) override;
  HRESULT STDMETHODCALLTYPE GetEndTime(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE EnableOutputMeter(BOOL value, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE GetPeaksAt(int64_t time, float* peaks, LONG* clips, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE GetPeaks(int64_t tick, float* peaks, LONG* clips, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE EnableInputMeter(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetLoopRecord(_tag_looppoint* out) override;
  HRESULT STDMETHODCALLTYPE Hold(BOOL value) override;
  // The interface's block request, carried out by ProcessBlockCall.
  HRESULT STDMETHODCALLTYPE ProcessBlock(void* destination, EBUSTYPE callerType, int64_t position, DWORD frames,
                                         DWORD flags, DWORD pairMask, double rate, DWORD_PTR word0, DWORD_PTR word1,
                                         DWORD_PTR word2, _tag_looppoint* loop, const KvBlockInfo* info) override;

  // The mixer's side.
  virtual HRESULT Connect(const WAVEFORMATEX& format, bool selective) = 0;
  virtual HRESULT AddInputPort(CKvMixerPort* source, const WAVEFORMATEX& format, DWORD mask, bool selective);
  virtual HRESULT RemoveInputPort(CKvMixerPort* source);
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ProcessBlockCall(const KvBlockCall& call) = 0;
  virtual HRESULT StartStream() = 0;
  virtual HRESULT StopStream() = 0;
  virtual LONG BlockFrames() = 0;
  // Moves the render positions of this port and of every port feeding it.
  virtual void SeekTo(int64_t position);

  void SetNumber(LONG n) { number_ = n; }
  void SetType(EBUSTYPE t) { type_ = t; }
  DWORD Flags() const { return flags_.load(std::memory_order_acquire); }
  void SetFlags(DWORD bits) { flags_.fetch_or(bits, std::memory_order_acq_rel); }
  void ClearFlags(DWORD bits) { flags_.fetch_and(~bits, std::memory_order_acq_rel); }
  bool Audible() const { return !(Flags() & kPortMute) && soloMuted_.load(std::memory_order_acquire) == 0; }
  DWORD SoloMuted() const { return soloMuted_.load(std::memory_order_acquire); }
  DWORD SoloCarry() const { return soloCarry_.load(std::memory_order_acquire); }
  DWORD HoldCount() const { return holdCount_.load(std::memory_order_acquire); }
  const KvPortLinks& Inputs() const { return inputs_; }
  KvPeakRing& OutputRing(DWORD pair) { return outputRings_[pair < 7 ? pair : 0]; }
  KvPeakRing& InputRing() { return inputRing_; }
  const WAVEFORMATEX& ConnectionFormat() const { return connection_; }
  KvRenderContext* Context() const { return context_; }
  DWORD_PTR UserValue() const { return userValue_; }
  // What the render thread hands the mix callback: the five pan values, the
  // pan word and the port's channel gains.
  void PanValues(double out[5]) const;
  DWORD PanWord() const { return panWord_.load(std::memory_order_relaxed); }
  const double* ChannelGains() const { return channelGains_; }
  // Clears the first channel's last peaks of the seven pairs, nothing past them.
  void ClearLastPeaks();
  // Solo bookkeeping of the mixer's solo pass.
  void SetSoloCounts(DWORD muted, DWORD carry) {
    soloMuted_.store(muted, std::memory_order_release);
    soloCarry_.store(carry, std::memory_order_release);
  }

 protected:
  HRESULT ReadPeaks(int64_t position, bool byTick, float* peaks, LONG* clips, DWORD mask);
  HRESULT AllocRings(bool everyPair);
  void FreeRings();
  void CapturePair(DWORD pair, const void* buffer, int64_t endPosition, int64_t frames, double rate, bool reverse,
                   bool restart, bool silent, int64_t tick, double framesPerTick);
  void CaptureInput(const void* buffer, int64_t endPosition, int64_t frames, bool restart, bool silent);

  KvRenderContext* context_;
  EBUSTYPE type_;
  std::atomic<DWORD> flags_{kPortConstructionFlags};
  std::atomic<DWORD> soloMuted_{0};
  std::atomic<DWORD> soloCarry_{0};  // solo: ports it carries the output of
  std::atomic<DWORD> holdCount_{0};  // Hold: kept apart from the solo carry
  LONG number_ = 0;
  DWORD_PTR userValue_ = static_cast<DWORD_PTR>(-1);
  DWORD_PTR userPair_[2] = {0, 0};
  std::atomic<double> rate_{1.0};  // set by the program, read by the render thread
  double channelGains_[16];
  // Each word is read on its own by the render thread, without a lock: a
  // block panned while the program writes the record may mix old and new
  // values for that one block, as the program's own edits do.
  std::atomic<float> panValues_[5];
  std::atomic<DWORD> panWord_;
  std::atomic<DWORD> panMode_{0};
  WCHAR name_[260] = {};
  DWORD meterChunk_ = 512;
  DWORD meterCapacity_ = 1024;
  DWORD maxEffects_ = 32;
  DWORD option4096_ = 5;
  bool selective_ = false;
  WAVEFORMATEX connection_{};
  int64_t endTime_ = 0;
  int64_t endFrame_ = 0;
  int64_t loopPosition_ = 0;
  int64_t pairPositions_[7] = {};
  int64_t pairOutputPositions_[7] = {};
  // Set by the audio thread, read by the meters' queries.
  std::atomic<BYTE> rawPeaks_[7] = {};
  KvPortLinks inputs_;
  KvPeakRing outputRings_[7];
  KvPeakRing inputRing_;
};

class KVAPI CKvMixerBus : public CKvMixerPort {
 public:
  explicit CKvMixerBus(KvRenderContext* context, EBUSTYPE type = KVBUS_SUB);
  ~CKvMixerBus() override;

  HRESULT STDMETHODCALLTYPE SetSolo(BOOL value) override { return ApplySolo(value); }
  HRESULT STDMETHODCALLTYPE ApplySolo(BOOL value) override;
  // Routes the pair to a port given by id: a hardware output, or with bit
  // 31 (always for effect and soft-synth buses) the main bus (0) or a sub bus.
  HRESULT STDMETHODCALLTYPE SetOutput(LONG id, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE GetOutputNumber(LONG* out, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE CanRouteTo(IKVMixerIn* target, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* out) override;
  // The device of the port the front pair is routed to; E_FAIL without one.
  HRESULT STDMETHODCALLTYPE GetOutDevice(IKvWaveOutput** out) override;
  LONG STDMETHODCALLTYPE GetBlockFrames() override { return BlockFrames(); }
  HRESULT STDMETHODCALLTYPE GetEffectChain(IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE SetEffectChain(IUnknown* graph) override;
  HRESULT STDMETHODCALLTYPE GetEffectChainTail(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE HasChainOutput() override;
  HRESULT STDMETHODCALLTYPE SetOptionA(BOOL value) override;
  // Option 130 (the mixer's "ports closed") goes on to the outputs the bus
  // plays into; the rest are the port's own.
  HRESULT STDMETHODCALLTYPE SetOption(DWORD id, const void* value) override;
  HRESULT STDMETHODCALLTYPE ProcessBlockBuffered(void* destination, EBUSTYPE callerType, DWORD frames, DWORD flags,
                                                 DWORD pairMask, DWORD_PTR word0, DWORD_PTR word1, DWORD_PTR word2,
                                                 DWORD_PTR word3) override;
  HRESULT STDMETHODCALLTYPE SetMetronomeBus(BOOL value) override {
    if (value)
      SetFlags(kPortMetronome);
    else
      ClearFlags(kPortMetronome);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOptionA() override { return (Flags() & kPortOptionA) ? S_OK : S_FALSE; }
  // Asked of the first output: 1 without one. The preview bus answers with
  // the preview's own time.
  HRESULT STDMETHODCALLTYPE GetDeviceTime(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetDeviceFrames(int64_t* out) override;
  // Soft-synth hosting (graphbus_synth.cpp): flags nonzero attach the
  // device, 0 replaces the instrument with its extra outputs; null with 0
  // lets the device go.
  HRESULT STDMETHODCALLTYPE SetSoftSynth(IUnknown* device, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetSoftSynthDevice(IUnknown** out) override;
  IKvTrkGraph* Helper() const { return helper_.get(); }
  // Attaches a plain instrument (null detaches): its registration with the
  // mixer moves from the old instrument to the new one. S_FALSE for null
  // with nothing attached.
  // An instrument answering the multi-output container interface is
  // hosted as a container instead: every device the container lists is
  // registered for this bus, and the instrument's own port stays inactive.
  HRESULT AttachSoftSynth(IKvSoftSynthDevice* device);
  IKvSoftSynthDevice* SoftSynth() const { return synthDevice_.get(); }
  IKvSynthContainer* SynthContainer() const { return synthContainer_.get(); }
  // Lets go of the hosted container (null: none) and of the bus's device,
  // then keeps `container` and registers the devices it lists.
  HRESULT AttachSynthContainer(IKvSynthContainer* container);
  // Registers the bus's devices with the mixer again, as they are now.
  // S_FALSE without a device.
  HRESULT RefreshSoftSynth();
  // The mixer's own synths: the bus plays the device its port drives, with
  // no registration in the port list.
  void AttachDeviceOnly(IKvSoftSynthDevice* device);
  // The synth port that feeds this bus (referenced).
  void SetSynthPort(IUnknown* port);
  IUnknown* SynthPort() const { return synthPort_.get(); }
  // The instrument's block in place of the tracks' on a soft-synth bus:
  // frames written (silence after a short answer), or the bus's code.
  LONG RenderSynth(BYTE* destination, int64_t position, DWORD frames, const KvBlockInfo* info);

  // Routes the pair to a port after the routing rules allow it (E_INVALIDARG
  // otherwise). A null target removes the route (KVS_NOTHINGDONE).
  HRESULT Route(CKvMixerPort* target, DWORD mask);
  // The same without the routing rules: the mixer's own synth buses feed a
  // hardware output directly.
  HRESULT ReplaceRoute(CKvMixerPort* target, DWORD mask);
  CKvMixerPort* Output(DWORD mask) const;
  DWORD OutputMasks() const { return outputMasks_; }

  HRESULT Connect(const WAVEFORMATEX& format, bool selective) override;
  HRESULT Disconnect() override;
  HRESULT ProcessBlockCall(const KvBlockCall& call) override;
  HRESULT StartStream() override;
  HRESULT StopStream() override;
  LONG BlockFrames() override;
  void SeekTo(int64_t position) override;
  // The preview bus's block, asked by the hardware port that carries it.
  HRESULT RenderPreview(const KvBlockCall& call);

 private:
  HRESULT AskPort(CKvMixerPort* port, const KvBlockCall& base, void* dst, int64_t position, DWORD frames,
                  DWORD& flags, DWORD mask, HRESULT& code);
  // A source of a surround main bus: rendered once per block into its ring
  // and consumed pair by pair (the call's pair mask) into the destination.
  HRESULT SurroundPull(const KvBlockCall& call);
  void PanPair(void* destination, const BYTE* source, DWORD frames, DWORD pair, int64_t position, DWORD mask);
  void ResetRing();
  // The metronome's click added into the caller's block: S_OK when added,
  // KVS_NOTHINGTOPLAY when there was none, or the abort.
  HRESULT AddMetronome(const KvBlockCall& call, int64_t position);

  HRESULT MakeHelper();
  void Suspend(bool& suspended);
  void Resume(bool suspended);
  LONGLONG ChainDuration() const;
  HRESULT OpenChain();
  bool ChainHasTail();
  static LONG ChainNotify(IKvTrkGraph*, UINT code, void* context, LONG flag);
  // The chain's automation notices, passed to the program's bus automation
  // with this bus and the block's end in place of its duration.
  static HRESULT AutomationRelay(IKVGraphBuilder* graph, UINT code, void* context, DWORD nodeId,
                                 IMediaParams* params, IMediaParamInfo* info, LONGLONG start, LONGLONG duration,
                                 DWORD flags);

  // Registers each device the container lists for this bus.
  HRESULT RegisterContainerDevices(IKvSynthContainer* container);
  // Registers the instrument itself for this bus with its port inactive.
  HRESULT RegisterContainerOwner(IKvSoftSynthDevice* device);
  // Unprepares and shuts down the bus's device and lets it go; with
  // `unregister` its registrations go too.
  void DropSynthDevice(bool unregister);

  PlatComPtr<IKvSoftSynthDevice> synthDevice_;
  PlatComPtr<IKvSynthContainer> synthContainer_;
  PlatComPtr<IUnknown> synthPort_;
  PlatComPtr<IKvTrkGraph> helper_;
  std::atomic<bool> chainEnded_{false};
  bool resync_ = true;
  KvPortLinks outputs_;
  DWORD outputMasks_ = 0;
  BYTE* renderRaw_ = nullptr;
  BYTE* render_ = nullptr;
  DWORD blockFrames_ = 0;
  // The surround ring: per pair, where its next frames start in the render
  // buffer and how many wait there.
  DWORD ringRead_[7] = {};
  DWORD ringWaiting_[7] = {};
};

class KVAPI CKvHardwarePort : public CKvMixerPort {
 public:
  explicit CKvHardwarePort(KvRenderContext* context);
  ~CKvHardwarePort() override;

  HRESULT STDMETHODCALLTYPE SetRate(double rate, DWORD argument) override;
  HRESULT STDMETHODCALLTYPE SetReverse(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetSignedRate(double* out) override;
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* out) override;
  HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX* format) override;
  HRESULT STDMETHODCALLTYPE SetSolo(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetDeviceFrames(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetDeviceTime(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetFillRatio(double* out) override;
  LONG STDMETHODCALLTYPE GetBlockFrames() override { return BlockFrames(); }
  HRESULT STDMETHODCALLTYPE GetOutDevice(IKvWaveOutput** out) override;
  HRESULT STDMETHODCALLTYPE SetDeviceFormat(const WAVEFORMATEX* format, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetOption(DWORD id, const void* value) override;
  HRESULT STDMETHODCALLTYPE ProcessBlockBuffered(void* destination, EBUSTYPE callerType, DWORD frames, DWORD flags,
                                                 DWORD pairMask, DWORD_PTR word0, DWORD_PTR word1, DWORD_PTR word2,
                                                 DWORD_PTR word3) override;

  HRESULT SetDevice(IKvWaveOutput* device, DWORD blockFrames);
  HRESULT Connect(const WAVEFORMATEX& format, bool selective) override;
  HRESULT AddInputPort(CKvMixerPort* source, const WAVEFORMATEX& format, DWORD mask, bool selective) override;
  HRESULT RemoveInputPort(CKvMixerPort* source) override;
  HRESULT Disconnect() override;
  HRESULT ProcessBlockCall(const KvBlockCall& call) override;
  HRESULT StartStream() override;
  HRESULT StopStream() override;
  LONG BlockFrames() override { return static_cast<LONG>(blockFrames_); }

  // Play state the render pass and the transport drive.
  void BeginPlayAt(int64_t position, int64_t deviceAnchor);
  void SetSilenceCountdown(int64_t frames) { silenceCountdown_ = frames; }
  void SetFollowsTransport(bool on) { follows_ = on; }
  void SetOutputLatency(LONG frames) { outputLatency_ = frames; }
  LONG OutputLatency() const { return outputLatency_; }
  float OutputGain() const { return outputGain_; }
  // The output latency L in frames (low 32 bits), keeping the silence still
  // owed after a cue consistent with it.
  HRESULT SetPortLatency(int64_t frames);
  int64_t SilenceCountdown() const { return silenceCountdown_; }
  int64_t PlayedFrames() const { return played_; }
  int64_t PlayPosition() const { return playPosition_; }
  int64_t SampleCounter() const { return sampleCounter_; }
  DWORD LoopWrapsPending() const { return wrapsPending_.load(std::memory_order_acquire); }

  // The device side: opened with the render entry, which the device calls
  // for every block; its negotiated format is the format of those blocks.
  HRESULT OpenDevice();
  HRESULT CueDevice();
  HRESULT StartDevice();
  HRESULT StopDevice();
  HRESULT CloseDevice();
  // The streams' close: a port told option 130 = 0 (the mixer keeps its
  // ports open) leaves the device open and, no longer held, restarts its
  // frame count; `force` closes it anyway.
  HRESULT ClosePortDevice(bool force);
  // A stop returns the varispeed rate to its target and drops a pending
  // direction change: a reverse run that halted at the start plays again.
  void ResetRate();
  bool DeviceOpen() const { return deviceOpen_; }
  bool DeviceRunning() const { return deviceRunning_; }
  const WAVEFORMATEX& PortFormat() const { return portFormat_; }

  // The render pass (one device block).
  LONG RenderPort(void* buffer, LONG frames, const KvBlockInfo* info);
  LONG CopyStaged(void* buffer, LONG count);
  LONG RenderSourceBlock(LONG count, const KvBlockInfo* info);
  // The monitoring pass while the transport is armed but stopped: the live
  // inputs pulled through the buses without positions. Returns the frames
  // delivered (0 while the device is not cued or the port not armed).
  LONG MonitorBlock(void* destination, LONG frames, const KvBlockInfo* info);

  // The preview's own time line (previewline.cpp): where the preview carried
  // by this port is, independent of the project's play position.
  HRESULT SetCarriesPreview(BOOL flag);
  bool CarriesPreview() const;
  HRESULT SetPreviewEnd(int64_t time);
  // Takes the loop's fields (-1 times keep the current ones) at this port's
  // rate; a position not negative becomes the preview's render frame.
  // S_FALSE, as every loop update answers.
  HRESULT SetPreviewLoop(int64_t position, const _tag_looppoint* loop);
  HRESULT PortSeekPreview(int64_t time, int64_t end, const _tag_looppoint* loop);
  // S_FALSE with a computed frame; S_OK with 0 while the preview has not
  // played its first block.
  HRESULT GetPreviewFrame(int64_t* out);
  HRESULT GetPreviewTime(int64_t* out);
  void GetLastBlock(int64_t* position, DWORD* kind) const;
  // The preview bus routed into this port, when it is connected.
  CKvMixerPort* PreviewInput() const;
  // Steps of the preview passes and the play-state bracket.
  void CuePreviewLine(int64_t frame);
  void StartPreviewLine(int64_t deviceAnchor);
  void StopPreviewLine();
  void HoldPreviewLine();
  void ReleasePreviewLine();
  void ClearPreviewDeviceStart() { previewDeviceStart_.store(-1, std::memory_order_release); }
  int64_t PreviewDeviceStart() const { return previewDeviceStart_.load(std::memory_order_acquire); }
  // The render thread: the first block played while previewing fixes the
  // device start; every block advances the port's sample counter.
  void MarkPreviewDeviceStart();
  void CountRenderedFrames(LONG frames) { sampleCounter_ += frames; }
  // Adds the preview bus's block into `call.destination`: KVS_NOTHINGTOPLAY
  // when this port does not carry the preview. The bus sees a copy of the
  // block information that keeps only its tempo and value flags.
  HRESULT RenderPreviewInto(const KvBlockCall& call);

 private:
  HRESULT FreeStaging();
  bool Reversed() const { return (Flags() & kPortReverseActive) != 0; }
  LONG ProduceAtRate(BYTE* out, LONG taken, LONG produce);

  static LONG CALLBACK DeviceCallback(IKvWaveOutput* output, DWORD code, DWORD_PTR context, DWORD_PTR a, void* b,
                                      LONG c, LONG d, DWORD_PTR e);

  CRITICAL_SECTION rateLock_;
  PlatComPtr<IKvWaveOutput> device_;
  WAVEFORMATEX portFormat_{};
  bool deviceOpen_ = false;
  bool deviceCued_ = false;
  bool deviceRunning_ = false;
  // Set by option 130 = 0; a port never told closes its device.
  bool keepsDeviceOpen_ = false;
  WAVEFORMATEX deviceFormat_{};
  DWORD blockFrames_ = 0;
  // Staging: the source block the render pass plays out at the varispeed rate.
  BYTE* stagingRaw_ = nullptr;
  BYTE* staging_ = nullptr;
  BYTE* scratch_ = nullptr;
  DWORD stagingBlock_ = 0;
  DWORD stagingCapacity_ = 0;
  LONG blockUsed_ = 0;
  LONG staged_ = 0;
  CRITICAL_SECTION ringLock_;
  bool ringLockMade_ = false;
  HKVRESAMPLE converter_ = nullptr;
  float outputGain_ = 1.0f;
  // Positions.
  int64_t playPosition_ = 0;
  int64_t renderPosition_ = 0;
  int64_t loopStartPosition_ = 0;
  int64_t silenceCountdown_ = 0;
  int64_t played_ = 0;
  std::atomic<int64_t> sampleCounter_{0};  // the render thread counts, the passes read
  int64_t playStartSample_ = -1;
  DWORD renderFlags_ = 0;
  bool follows_ = true;
  LONG outputLatency_ = 0;
  // Device position anchor, written by the render thread and read by the
  // program's thread under the ring lock.
  int64_t deviceAnchor_ = -1;
  int64_t referenceFrames_ = 0;
  int64_t lastReported_ = 0;
  std::atomic<DWORD> wrapsPending_{0};
  DWORD loopHold_ = 0;
  double rateTarget_ = 1.0;
  bool ratePending_ = false;
  DWORD PreviewRate() const;
  void ReportBlock(const KvBlockInfo* info);
  // The preview time line. The passes and the position readers share it
  // under the preview lock; the render thread touches only the atomics.
  mutable CRITICAL_SECTION previewLock_;
  DWORD carriesPreview_ = 0;
  int64_t previewSourceAnchor_ = 0;
  int64_t previewDeviceAnchor_ = 0;
  int64_t previewRenderFrame_ = 0;
  std::atomic<int64_t> lastBlockPosition_{0};
  std::atomic<DWORD> lastBlockKind_{4};
  int64_t previewRenderCounter_ = 0;
  int64_t previewEndTime_ = 0;
  int64_t previewEndFrame_ = 0;
  _tag_looppoint previewLoop_{};
  DWORD previewRenderWraps_ = 0;
  DWORD previewLoopCounter_ = 0;
  std::atomic<int64_t> previewDeviceStart_{-1};
  int64_t previewCurrentFrame_ = 0;
  // The render thread's side of the preview: the source block it adds to
  // the project's, its own loop-start position and wrap flag.
  void RenderPreviewSource(LONG block, double rate, bool reverse, const KvBlockInfo* info);
  // Whether the preview carried here stands at its start.
  bool PreviewAtStart() const;
  int64_t previewLoopStart_ = 0;
  DWORD previewRenderFlags_ = 0;
  KvBlockInfo previewInfo_{};
};

// The mixer's solo pass over the context's bus lists.
KVAPI void KvRecomputeSolo(KvRenderContext* context);
KVAPI bool KvPortIsDownstream(CKvMixerPort* from, CKvMixerPort* to);

}  // namespace kvengine
