// The mixer object behind IKVMixer: its fields, construction over one of
// the three kinds of driver object, Init, lists, formats, the mixer lock and
// lifetime. mixer.cpp holds construction, Init and destruction;
// mixer_queries.cpp the state queries, names, formats and port lookups;
// mixer_ports.cpp the record inputs; mixer_play.cpp the play road slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/threads/critical_section.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/engine/midiplayer.h"
#include "tarnk/engine/playroad.h"
#include "tarnk/kvapi.h"

struct IKvSynthPort;
struct IKvHostTransport;

namespace kvengine {

// Which driver object a mixer is made over.
enum class MixerDriverSlot { DriverList, DriverModel, WaveDevice };

// configFlags bits.
inline constexpr DWORD kMixerCfgHardwareMade = 0x80;
inline constexpr DWORD kMixerCfgMetronomeAudible = 0x100;
inline constexpr DWORD kMixerCfgAtConstruction = 0x500;
// engineState and transportState bits read here.
inline constexpr DWORD kMixerEngineInitialised = 0x1;
inline constexpr DWORD kMixerEngineStreamsStarted = 0x8;
inline constexpr DWORD kMixerTransportConnected = 0x1;
inline constexpr DWORD kMixerTransportPlaying = 0x8;
inline constexpr DWORD kMixerTransportInputs = 0x400;
inline constexpr DWORD kMixerTransportListening = 0x2000;
inline constexpr DWORD kMixerTransportPreview = 0x80000;
inline constexpr DWORD kMixerTransportRender = 0x2000000;
inline constexpr DWORD kMixerTransportState8000000 = 0x8000000;
inline constexpr DWORD kMixerTransportFlagA = 0x10000000;
inline constexpr DWORD kMixerTransportFlagB = 0x20000000;
inline constexpr DWORD kMixerTransportSources = 0x40000000;

// A record input: it keeps its type, number, name, format and device until
// recording builds the real input ports.
class MixerPort;
KVAPI MixerPort* NewMixerPort(EBUSTYPE type, LONG number);
KVAPI IKVMixerIn* MixerPortInterface(MixerPort* port);
KVAPI void MixerPortBindInput(MixerPort* port, IKvWaveInput* input);
KVAPI IKvWaveInput* MixerPortInput(IKVMixerIn* recordInput);

class KVAPI Mixer final : public PlatComObject<IKVMixer> {
 public:
  Mixer(IKvDeviceManager* owner, IUnknown* driver, MixerDriverSlot slot);
  ~Mixer() override;

  HRESULT InitMixer(EMIXERTYPE type, DWORD channels, DWORD subBuses);

  HRESULT STDMETHODCALLTYPE ReservedDeviceCall() override;
  HRESULT STDMETHODCALLTYPE QueryInternalInterface(REFIID, void** out) override;
  HRESULT STDMETHODCALLTYPE IsPrepared() override { return Bit(TransportWord(), kMixerTransportConnected); }
  HRESULT STDMETHODCALLTYPE IsPlayPrepared() override {
    return Bit(TransportWord(), kMixerTransportConnected | kMixerTransportInputs);
  }
  HRESULT STDMETHODCALLTYPE IsRenderPrepared() override { return Bit(TransportWord(), kMixerTransportRender); }
  HRESULT STDMETHODCALLTYPE IsSuspended() override { return suspendCount_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE IsSourceCallbackActive() override {
    return Bit(TransportWord(), kMixerTransportSources);
  }
  HRESULT STDMETHODCALLTYPE QueryState8() override { return Bit(TransportWord(), kMixerTransportPlaying); }
  HRESULT STDMETHODCALLTYPE QueryState3000() override { return Bit(TransportWord(), kMixerTransportListening); }
  HRESULT STDMETHODCALLTYPE QueryState4000000() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE QueryState2000() override { return Bit(TransportWord(), kMixerTransportListening); }
  HRESULT STDMETHODCALLTYPE QueryInitFlag8() override { return Bit(EngineWord(), kMixerEngineStreamsStarted); }
  HRESULT STDMETHODCALLTYPE QueryState80000() override { return Bit(TransportWord(), kMixerTransportPreview); }
  HRESULT STDMETHODCALLTYPE QueryState8000000() override {
    return Bit(TransportWord(), kMixerTransportState8000000);
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override;
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE GetConfiguration(EMIXERTYPE*, DWORD*, DWORD*, DWORD*, DWORD*) override;
  HRESULT STDMETHODCALLTYPE GetMixerType(EMIXERTYPE*) override;
  HRESULT STDMETHODCALLTYPE GetDriverModelAndName(AUDIODRVMODEL*, LPWSTR, DWORD) override;
  HRESULT STDMETHODCALLTYPE SetBufferTime(int64_t time) override;
  HRESULT STDMETHODCALLTYPE GetLatency(int64_t*, DWORD*) override;
  DWORD STDMETHODCALLTYPE IsMonitoringOff() override;
  HRESULT STDMETHODCALLTYPE SetFxBypass(DWORD on) override {
    road_.Context().fxBypass.store(on != 0, std::memory_order_release);
    return S_OK;
  }
  // The same pair as the latency: kind 1 while rendering, else 2.
  HRESULT STDMETHODCALLTYPE GetLookAhead(int64_t* interval, DWORD* kind) override {
    return GetLatency(interval, kind);
  }
  HRESULT STDMETHODCALLTYPE IsFxBypassOff() override {
    return road_.Context().fxBypass.load(std::memory_order_acquire) ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetFlagA(DWORD) override;
  HRESULT STDMETHODCALLTYPE GetFlagA() override { return Bit(TransportWord(), kMixerTransportFlagA); }
  HRESULT STDMETHODCALLTYPE SetFlagB(DWORD) override;
  HRESULT STDMETHODCALLTYPE GetFlagB() override { return Bit(TransportWord(), kMixerTransportFlagB); }
  HRESULT STDMETHODCALLTYPE SetDeviceFormat(const WAVEFORMATEX*, DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetFormats(WAVEFORMATEX*, WAVEFORMATEX*) override;
  HRESULT STDMETHODCALLTYPE SetOutputValue(int64_t) override;
  HRESULT STDMETHODCALLTYPE SetPreviewPort(LONG) override;
  LONG STDMETHODCALLTYPE GetPreviewPort() override { return previewPort_; }
  HRESULT STDMETHODCALLTYPE SetMetronomeMute(int) override;
  HRESULT STDMETHODCALLTYPE GetMetronomeMute() override;
  HRESULT STDMETHODCALLTYPE SetMetronomeGain(const double*) override;
  HRESULT STDMETHODCALLTYPE GetMetronomeGain(double*) override;
  HRESULT STDMETHODCALLTYPE SetPosition(int64_t) override;
  int64_t STDMETHODCALLTYPE GetPosition() override;
  HRESULT STDMETHODCALLTYPE SetOptionBits(int, int) override;
  HRESULT STDMETHODCALLTYPE GetClockSource(void** out) override;
  HRESULT STDMETHODCALLTYPE ServiceClock() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved3(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLastClockTime(int64_t*) override;
  HRESULT STDMETHODCALLTYPE SetReferenceClock(IUnknown*) override;
  HRESULT STDMETHODCALLTYPE Hold() override {
    ++holds_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseHold() override {
    LONG n = holds_.load();
    while (n > 0 && !holds_.compare_exchange_weak(n, n - 1)) {}
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsNotHeld() override { return holds_.load() > 0 ? S_FALSE : S_OK; }
  HRESULT STDMETHODCALLTYPE FindPort(IKVMixerIn**, EBUSTYPE, LONG) override;
  HRESULT STDMETHODCALLTYPE GetPort(IKVMixerIn**, EBUSTYPE, LONG) override;
  HRESULT STDMETHODCALLTYPE GetInputName(LPWSTR, DWORD, DWORD, LONG) override;
  LONG STDMETHODCALLTYPE GetPortCount(EBUSTYPE) override;
  HRESULT STDMETHODCALLTYPE SetMIDIThru(DWORD) override;
  DWORD STDMETHODCALLTYPE GetMIDIThru() override { return midiThru_; }
  HRESULT STDMETHODCALLTYPE EnumPorts(IEnumKVMixerIn**) override;
  // The MIDI port lists (mixer_midi.cpp).
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIIn(IEnumMIDIMixerIn** out) override;
  HRESULT STDMETHODCALLTYPE EnumMixerMIDIOut(IEnumMIDIMixerOut** out) override;
  // The MIDI preview target: a port of the mixer's list, or the preview
  // synth's own port for null.
  HRESULT STDMETHODCALLTYPE SetSynthRouting(IKvSynthPort* port) override;
  HRESULT STDMETHODCALLTYPE GetSynthPort(IKvSynthPort** out) override;
  DWORD MidiState() const { return midiState_; }
  // Fills the MIDI port lists from the manager's devices; S_FALSE for none.
  HRESULT SetMIDIDriverManager(IKvMIDIDriverManager* manager);
  // Sets the active state of the ports of the MIDI model `kind` from its
  // flags, in the order of its ports; every other port goes inactive.
  HRESULT ApplyActiveMidiFlags(DWORD kind, const DWORD* outputFlags, DWORD outputs, const DWORD* inputFlags,
                               DWORD inputs);
  // Soft synths in the list of ports the program sends into: the port of
  // a device, fed to `bus` (may be null). Remove answers S_FALSE when no
  // port has the device.
  HRESULT AddSoftSynthPort(IKvSoftSynthDevice* device, IKVMixerIn* bus);
  HRESULT RemoveSoftSynthPort(IKvSoftSynthDevice* device);
  IKvSynthPort* FindMIDIPortByDevice(IKvSoftSynthDevice* device) const;
  // The port registered last (the end of the list), or null.
  IKvSynthPort* LastMidiInPort() const;
  // The port of `from` takes `to` (null removes the port); S_FALSE when no
  // port has `from`.
  HRESULT ReplaceSoftSynthDevice(IKvSoftSynthDevice* from, IKvSoftSynthDevice* to);
  HRESULT RemovePortsOfBus(IKVMixerIn* bus);
  // Soft-synth buses (mixer_synths.cpp).
  HRESULT STDMETHODCALLTYPE AddSoftSynth(IUnknown* device, LONG assignTo, IKVMixerIn** out) override;
  HRESULT STDMETHODCALLTYPE CreatePreviewSynth(IUnknown* device) override;
  HRESULT STDMETHODCALLTYPE CreateMetronome(IUnknown* device) override;
  // Registers the instrument of a soft-synth bus again (its port made anew
  // from its information); S_FALSE for a bus that is not one of the list's.
  HRESULT STDMETHODCALLTYPE ResetSynthBus(IKVMixerIn* bus) override;
  // A bus's instrument replaced with its extra outputs: surplus extra-output
  // buses go, existing ones take the new outputs, missing ones are added.
  HRESULT ReplaceSynthInstrument(CKvMixerBus* bus, IKvSoftSynthDevice* device);
  // The MIDI player bracket: every active synth port prepared for the
  // program's MIDI player callback, and unprepared again.
  HRESULT STDMETHODCALLTYPE BeginMIDIPlayer(void* callback, DWORD_PTR context) override;
  HRESULT STDMETHODCALLTYPE EndMIDIPlayer() override;
  // The program's own MIDI player bracket and the port-event relay
  // (mixer_sources.cpp).
  HRESULT STDMETHODCALLTYPE BeginSourceCallback(void* callback, DWORD_PTR context) override;
  HRESULT STDMETHODCALLTYPE EndSourceCallback() override;
  HRESULT STDMETHODCALLTYPE SetPortEventCallback(void* callback, DWORD_PTR context) override;
  // Calls the program's port-event callback with twelve arguments; 1 when
  // none is set.
  LONG RelayPortEvent(IKVMixerIn* port, DWORD_PTR value, const DWORD_PTR rest[8]);
  // Hands the program's transport to the plug-ins' proxy and points the
  // proxy at this mixer; S_FALSE when the device manager has no proxy.
  HRESULT STDMETHODCALLTYPE ConnectHostTransport(IUnknown* transport) override;
  IKvSynthPort* PreviewSynthPort() const { return previewSynthPort_.get(); }
  IKvSynthPort* MetronomeSynthPort() const { return metronomeSynthPort_.get(); }
  IKVMixerIn* PreviewSynthBus() const { return previewSynthBus_.get(); }
  // How synth ports report to the program's MIDI player callback; messages
  // 28, 29, 34-52 and those above 67 are not sent (0).
  LONG PostMIDIPlayerMessage(IKvSynthPort* port, DWORD message, DWORD_PTR value1, DWORD_PTR value2, DWORD flags,
                             const DWORD_PTR values[4], DWORD_PTR value, const KvBlockInfo* info);
  HRESULT STDMETHODCALLTYPE SetNotifyWindow(DWORD_PTR) override;
  DWORD_PTR STDMETHODCALLTYPE GetNotifyWindow() override { return notifyWindow_; }
  HRESULT STDMETHODCALLTYPE GetCirbufFillRatios(double*, DWORD*) override;
  HRESULT STDMETHODCALLTYPE Suspend() override;
  HRESULT STDMETHODCALLTYPE Resume() override;
  // Play preparation, streams and the main loop: the play road's.
  HRESULT STDMETHODCALLTYPE ActivateDevice(DWORD active) override;
  HRESULT STDMETHODCALLTYPE PreparePlay(IUnknown* client, tMIXERPLAYCONFIG* config) override;
  HRESULT STDMETHODCALLTYPE UnpreparePlay() override;
  HRESULT STDMETHODCALLTYPE StartEngineStreams() override;
  HRESULT STDMETHODCALLTYPE StopEngineStreams() override;
  HRESULT STDMETHODCALLTYPE SetLoop(int64_t position, int64_t, DWORD kind, const _tag_looppoint* loop) override;
  HRESULT STDMETHODCALLTYPE GetLoop(_tag_looppoint* out) override;
  HRESULT STDMETHODCALLTYPE SetPreviewLoop(int64_t position, int64_t, const _tag_looppoint* loop) override;
  HRESULT STDMETHODCALLTYPE GetPreviewLoop(_tag_looppoint* out) override;
  HRESULT STDMETHODCALLTYPE SetPreviewEnd(int64_t time) override;
  HRESULT STDMETHODCALLTYPE GetPreviewEnd(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetPreviewPortInfo(int64_t* position, DWORD* kind) override;
  // The transport's gates and stream operations (mixer_transport.cpp).
  HRESULT STDMETHODCALLTYPE FlushBus(EBUSTYPE kind, LONG bus, int64_t time, int64_t) override;
  HRESULT STDMETHODCALLTYPE FlushOutputs() override;
  HRESULT STDMETHODCALLTYPE StartPlayStreams() override;
  HRESULT STDMETHODCALLTYPE StopPlayStreams() override;
  HRESULT STDMETHODCALLTYPE StartMIDIPreviewStreams(DWORD_PTR, DWORD_PTR) override;
  HRESULT STDMETHODCALLTYPE StopMIDIPreviewStreams() override;
  // The preview passes with the preview synth; 1 (call 2: 0) unless the
  // ports are prepared.
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall1(int64_t time) override;
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall2() override;
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall3(int64_t time) override;
  HRESULT STDMETHODCALLTYPE MIDIPreviewCall4(int64_t time, int64_t end, const _tag_looppoint* loop) override;
  HRESULT STDMETHODCALLTYPE StartPreviewStreams() override;
  HRESULT STDMETHODCALLTYPE StopPreviewStreams() override;
  HRESULT STDMETHODCALLTYPE ArmPorts(DWORD) override;
  HRESULT STDMETHODCALLTYPE DisarmPorts(DWORD) override;
  HRESULT STDMETHODCALLTYPE CuePorts(int64_t time, DWORD mode) override;
  HRESULT STDMETHODCALLTYPE StartPorts(int64_t time, DWORD mode) override;
  HRESULT STDMETHODCALLTYPE StopPorts() override;
  HRESULT STDMETHODCALLTYPE SeekPorts(int64_t time, int64_t end, DWORD mode, const _tag_looppoint* loop) override;
  HRESULT STDMETHODCALLTYPE PlayPreview(int64_t time) override;
  HRESULT STDMETHODCALLTYPE StopPreview(DWORD) override;
  HRESULT STDMETHODCALLTYPE CuePreview(int64_t time) override;
  HRESULT STDMETHODCALLTYPE SeekPreviewPorts(int64_t time, int64_t end, const _tag_looppoint* loop) override;
  // Offline rendering and render streams (mixer_render.cpp).
  HRESULT STDMETHODCALLTYPE CreateBusRenderStream(IKvReadAudioStream**, DWORD, DWORD, int64_t, int64_t,
                                                  KVMIXERCALLBACK, WAVEFORMATEX*, DWORD_PTR) override;
  HRESULT STDMETHODCALLTYPE CreateBusRenderStream2(IKvReadAudioStream**, DWORD, DWORD, int64_t, int64_t,
                                                   KVMIXERCALLBACK, WAVEFORMATEX*, DWORD_PTR, int64_t) override;
  HRESULT STDMETHODCALLTYPE CreateBusRenderStreamEx(IKvReadAudioStream**, DWORD, DWORD, int64_t, int64_t, void*,
                                                    WAVEFORMATEX*, DWORD_PTR, int64_t) override;
  HRESULT STDMETHODCALLTYPE PrepareRender(IUnknown* client, tMIXERPLAYCONFIG* config, DWORD mask) override;
  HRESULT STDMETHODCALLTYPE UnprepareRender(DWORD) override;
  HRESULT STDMETHODCALLTYPE StartRender(int64_t start, int64_t end) override;
  HRESULT STDMETHODCALLTYPE StopRender() override;
  // A client's own render of the buses of `mask` in a two-channel form of
  // `format` (rewritten to what the buses deliver), while prepared for play.
  HRESULT STDMETHODCALLTYPE BeginBusRender(KVMIXERCALLBACK callback, WAVEFORMATEX* format, DWORD_PTR context,
                                           DWORD mask) override;
  HRESULT STDMETHODCALLTYPE EndBusRender() override;
  // Rate, direction, recording-input levels and the change mark (mixer_rate.cpp).
  HRESULT STDMETHODCALLTYPE GetOutputDevicePeak(DWORD device, float* peaks, int* clip) override;
  HRESULT STDMETHODCALLTYPE GetOutputDeviceRange(DWORD device, LONG* minimum, LONG* maximum) override;
  HRESULT STDMETHODCALLTYPE SetOutputDeviceGain(DWORD device, LONG* gain) override;
  HRESULT STDMETHODCALLTYPE GetOutputDeviceGain(DWORD device, LONG* gain) override;
  // Record-enables the recording input with that device id (or disables
  // it): only an enabled input records when the transport plays. S_FALSE
  // when no input has the id.
  HRESULT EnableRecordInput(DWORD device, BOOL on);
  HRESULT STDMETHODCALLTYPE SetPlaybackRate(double rate, DWORD value) override;
  HRESULT STDMETHODCALLTYPE GetPlaybackRate(double* out) override;
  HRESULT STDMETHODCALLTYPE SetReverse(DWORD value) override;
  HRESULT STDMETHODCALLTYPE GetReverse(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE TakeChangeMark() override;
  // Bus changes set bits here for the program's next TakeChangeMark.
  void MarkChange(DWORD bits) { changeMark_.fetch_or(bits); }
  double PlaybackRate() const { return rateValue_; }
  // Preferences pushed by id (mixerprefs.cpp).
  HRESULT STDMETHODCALLTYPE SetPref(DWORD id, void* value) override;
  HRESULT STDMETHODCALLTYPE GetPref(DWORD id, void* value) override;
  KvPlayRoad& Road() { return road_; }
  // Buses and routing (mixer_buses.cpp).
  HRESULT STDMETHODCALLTYPE AddBus(LONG target, IKVMixerIn** out) override;
  HRESULT STDMETHODCALLTYPE AddFXBus(LONG assignTo, IKVMixerIn** out) override;
  HRESULT STDMETHODCALLTYPE RemoveBus(LONG id) override;
  HRESULT STDMETHODCALLTYPE RemoveBuses(EBUSTYPE type) override;
  HRESULT STDMETHODCALLTYPE GetFXBusAssignment(LONG fxId, LONG* target) override;
  HRESULT STDMETHODCALLTYPE SetFXBusAssignment(LONG fxId, LONG busId) override;
  HRESULT STDMETHODCALLTYPE GetMainBusRouting(DWORD* routes, DWORD* count) override;
  HRESULT STDMETHODCALLTYPE SetMainBusRouting(const DWORD* routes, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetSubBusRouting(DWORD* routes, DWORD* count) override;
  HRESULT STDMETHODCALLTYPE SetSubBusRouting(const DWORD* routes, DWORD) override;
  HRESULT STDMETHODCALLTYPE GetPortEffectChain(IUnknown** out, EBUSTYPE type, LONG id) override;
  // The metronome mark (metronome.cpp).
  HRESULT STDMETHODCALLTYPE AssignMetronomePort(LONG n) override;
  HRESULT STDMETHODCALLTYPE SetMetronomeOnPreview(int) override;
  HRESULT STDMETHODCALLTYPE GetMetronomeOnPreview() override;
  // Reconfiguration (mixer_reconfig.cpp).
  HRESULT STDMETHODCALLTYPE SetConfiguration(EMIXERTYPE type, DWORD channels) override;
  HRESULT STDMETHODCALLTYPE SetDriverModel(AUDIODRVMODEL model, LPCWSTR name, DWORD) override;
  HRESULT STDMETHODCALLTYPE SetFormats(const WAVEFORMATEX* mixing, const WAVEFORMATEX* device) override;

  // The mixer lock: held by play preparation, the render pass and the
  // render streams. Init always leaves it usable.
  LPCRITICAL_SECTION Lock() { return &road_.Context().lock; }
  DWORD ConfigFlags() const { return configFlags_; }
  DWORD EngineState() const { return road_.EngineState(); }
  const std::vector<IKVMixerIn*>& List(EBUSTYPE type) const;

 private:
  static HRESULT Bit(DWORD word, DWORD bits) { return (word & bits) ? S_OK : S_FALSE; }
  // The current mixing format: the graph's once play or a render set it.
  const WAVEFORMATEX& CurrentFormat() const {
    return road_.ContextConst().Format().nSamplesPerSec ? road_.ContextConst().Format() : mixingFormat_;
  }
  bool PortsPrepared() const { return (road_.EngineState() & kEsPortsPrepared) != 0; }
  // The state words are the graph's, which the play road and render pass keep.
  std::atomic<DWORD>& EngineWord() { return road_.Context().engineState; }
  std::atomic<DWORD>& TransportWord() { return road_.Context().transportState; }
  HRESULT CreateHardwareOutputs();
  HRESULT CreateMainBus();
  // The frames around a structural change: which bracket was opened.
  enum class BusFrame { None, Suspended, Disconnected };
  BusFrame OpenSuspensionFrame();
  BusFrame OpenDisconnectionFrame();
  HRESULT CloseFrame(BusFrame frame);
  void RenumberBuses();
  void RemoveFromLists(IKVMixerIn* bus);
  void RetireBus(IKVMixerIn* bus);
  IKVMixerIn* RemoveSynthFamily(IKVMixerIn* bus);
  IKVMixerIn* SynthParent(IKVMixerIn* bus) const;
  void ForgetSynthParent(IKVMixerIn* bus);
  HRESULT RouteBus(IKVMixerIn* bus, IKVMixerIn* target, DWORD mask);
  // The hardware outputs and record inputs of a driver object, made apart
  // from the mixer's lists so that a failure leaves those untouched.
  HRESULT MakeHardwareOutputs(IKvAudioDriverList* a, IKvAudioDriverClass* b, IKvMultiPortDevice* c,
                              std::vector<IKVMixerIn*>& out);
  HRESULT MakeRecordInputs(IKvAudioDriverList* a, IKvAudioDriverClass* b, IKvMultiPortDevice* c,
                           std::vector<IKVMixerIn*>& out, std::vector<PlatComPtr<CKvRecordInput>>& roadInputs);
  HRESULT CreateRecordInputs();
  HRESULT AppendSynthPort(IKvSoftSynthDevice* device, IKVMixerIn* bus);
  // The synth ports through their play steps (mixer_midistreams.cpp): the
  // transport's ports (the list and the metronome's) or the preview synth's.
  std::vector<IUnknown*> SynthPortsOf(bool preview) const;
  HRESULT StartSynthStreams(bool preview);
  void StopSynthStreams(bool preview);
  HRESULT CueSynthPorts(int64_t time, bool preview);
  HRESULT StartSynthPorts(int64_t time, bool preview);
  void StopSynthPorts(bool preview);
  void SeekSynthPorts(int64_t time, bool preview);
  HRESULT ArmSynthPorts();
  HRESULT DisarmSynthPorts();
  // The MIDI input ports through the same steps (mixer_midiinputs.cpp).
  void OpenMidiInputs();
  void CloseMidiInputs();
  void ArmMidiInputs();
  void DisarmMidiInputs();
  void ListenMidiInputs(bool listen);
  HRESULT CueMidiInputs(int64_t time, DWORD mode);
  HRESULT StartMidiInputs(int64_t time, DWORD mode);
  void StopMidiInputs();
  // Tells the player that sources begin and prepares the active synth ports
  // (all, or those whose capability word is `caps`): the last result.
  static constexpr DWORD kMidiSourcesAllCaps = 0xFFFFFFFFu;
  LONG BeginMidiSources(KVMIDIPLAYERCALLBACK player, void* context, DWORD caps);
  // Unprepares them, tells the player the sources end and forgets it.
  LONG EndMidiSources();
  HRESULT BeginRenderSources(const tMIXERPLAYCONFIG& config);
  HRESULT AddSynthBus(IKvSoftSynthDevice* device, LONG assignTo, size_t at, IKVMixerIn* parent, IKVMixerIn** out);
  // The mixer's own synth (preview or metronome): its bus routed to
  // `target`, its port over the device. Both fields are cleared on failure.
  HRESULT MakeOwnSynth(IUnknown* device, LONG portId, LPCWSTR name, CKvMixerPort* target,
                       PlatComPtr<IKVMixerIn>& busField, PlatComPtr<IKvSynthPort>& portField);
  void DropOwnSynth(PlatComPtr<IKVMixerIn>& busField, PlatComPtr<IKvSynthPort>& portField);
  // Hands the metronome synth bus (or none) to the render pass.
  void PublishMetronomeBus(IKVMixerIn* bus);
  static void ReleaseAll(std::vector<IKVMixerIn*>& list);
  static void ReleaseAll(std::vector<IUnknown*>& list);
  // The input device of the first recording input with that device id.
  IKvWaveInput* RecordDevice(DWORD device, bool* found);

  IKvDeviceManager* owner_;  // not referenced: the manager outlives its mixers
  EMIXERTYPE type_ = KVMIXER_STEREO;
  DWORD channels_ = 0;
  DWORD_PTR notifyWindow_ = 0;
  PlatComPtr<IKvAudioDriverList> driverA_;
  PlatComPtr<IKvAudioDriverClass> driverB_;
  PlatComPtr<IKvMultiPortDevice> driverC_;
  PlatComPtr<IKvDeviceTransport> driverD_;
  DWORD suspendCount_ = 0;
  DWORD configFlags_ = kMixerCfgAtConstruction;
  std::vector<IKVMixerIn*> hardware_;
  std::vector<IKVMixerIn*> mainSub_;
  std::vector<IKVMixerIn*> fx_;
  std::vector<IKVMixerIn*> softSynth_;
  std::vector<IKVMixerIn*> recordInputs_;
  DWORD maxEffects_ = 32;
  PlatComPtr<IUnknown> referenceClock_;
  DWORD nextBusId_ = 1;
  // Soft-synth buses of sub-devices and the bus of their parent device.
  std::vector<std::pair<IKVMixerIn*, IKVMixerIn*>> synthParents_;
  WAVEFORMATEX mixingFormat_{};
  WAVEFORMATEX deviceFormat_{};
  WAVEFORMATEX recordFormat_{};
  WCHAR name_[260] = {};
  PlatComPtr<IKVMixerIn> previewBus_;
  LONG previewPort_ = -1;
  int64_t bufferTime_ = 0;
  int64_t lastClockTime_ = 0;
  std::atomic<LONG> holds_{0};
  double metronomeGains_[2] = {1.0, 1.0};
  DWORD midiThru_ = static_cast<DWORD>(-1);
  // The MIDI driver manager and the two MIDI port lists: the ports the
  // program sends into (synth ports) and those that deliver to it.
  PlatComPtr<IKvMIDIDriverManager> midiManager_;
  // The program's MIDI player callback (from the play configuration) and
  // the record its calls start from.
  KVMIDIPLAYERCALLBACK midiPlayer_ = nullptr;
  void* midiPlayerContext_ = nullptr;
  KvMidiPlayerRecord midiPlayerRecord_{};
  // The plug-ins' transport proxy this mixer connected (referenced); it
  // forgets the mixer when the mixer goes.
  PlatComPtr<IKvHostTransport> hostProxy_;
  KVPORTEVENTCALLBACK portEvent_ = nullptr;
  DWORD_PTR portEventContext_ = 0;
  // The preview synth's own port (made with the preview synth) and the
  // current MIDI preview target, each referenced.
  PlatComPtr<IKvSynthPort> previewSynthPort_;
  PlatComPtr<IKvSynthPort> previewTarget_;
  PlatComPtr<IKVMixerIn> previewSynthBus_;
  // The metronome's own instrument, its port and bus (each referenced).
  PlatComPtr<IKvSynthPort> metronomeSynthPort_;
  PlatComPtr<IKVMixerIn> metronomeSynthBus_;
  DWORD midiState_ = 0;
  std::vector<IUnknown*> midiInPorts_;
  std::vector<IUnknown*> midiOutPorts_;
  int64_t positionFrames_ = -1;
  // Rate and direction as the transport set them; the change mark.
  double rateValue_ = 1.0;
  DWORD ratePortCount_ = 0;
  bool reverse_ = false;
  std::atomic<DWORD> changeMark_{0};
  // Values pushed by SetPref that the mixer keeps.
  int64_t prefTimes_[3] = {10000000, 20000000, 5000000};  // ids 6, 10, 11
  DWORD prefWords_[4] = {0, 0, 2, 0};                    // ids 16, 17, 112, 113
  DWORD pref4096_ = 5;
  // The mixing graph and its play road; the lists above hold the same ports.
  KvPlayRoad road_;
};

// Makes a mixer over a driver object (null when memory runs out); the
// caller owns the one reference.
KVAPI Mixer* NewMixer(IKvDeviceManager* owner, IUnknown* driver, MixerDriverSlot slot);

}  // namespace kvengine
