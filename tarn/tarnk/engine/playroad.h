// The mixer's play road: preparing the mixing graph for play with the
// program's configuration and client, switching the output device on and
// off, starting and stopping every audio stream with the output devices,
// and the suspension bracket that stops whatever runs around a structural
// change and restores it afterwards, a playing transport at its position.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/unknown.h"
#include "tarnk/devices/idrivers.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/playconfig.h"
#include "tarnk/engine/recordhost.h"
#include "tarnk/engine/recordinput.h"
#include "tarnk/kvapi.h"

namespace kvengine {

// engineState bits.
inline constexpr DWORD kEsInitialised = 0x1;
inline constexpr DWORD kEsPortsPrepared = 0x4;
inline constexpr DWORD kEsAudioStarted = 0x8;
inline constexpr DWORD kEsDeviceRunning = 0x40;
inline constexpr DWORD kEsSavedActive = 0x100;
inline constexpr DWORD kEsSavedPlaying = 0x200;
inline constexpr DWORD kEsSavedConnected = 0x800;
inline constexpr DWORD kEsSavedAudio = 0x2000;
// transportState bits.
inline constexpr DWORD kTsConnected = 0x1;
inline constexpr DWORD kTsCued = 0x4;
// configFlags bits.
inline constexpr DWORD kCfgKeepAudio = 0x2000;
inline constexpr DWORD kCfgKeepMidi = 0x4000;

class KVAPI KvPlayRoad {
 public:
  KvPlayRoad();
  ~KvPlayRoad();
  KvPlayRoad(const KvPlayRoad&) = delete;
  KvPlayRoad& operator=(const KvPlayRoad&) = delete;

  // The graph the road drives: hardware ports and the context's bus lists.
  KvRenderContext& Context() { return ctx_; }
  const KvRenderContext& ContextConst() const { return ctx_; }
  void AddHardwarePort(CKvHardwarePort* port);  // reference held
  void AddBus(CKvMixerBus* bus);                // by its type; reference held
  void AddRecordInput(CKvRecordInput* input);   // reference held
  // Drops the road's reference to a bus leaving the mixer.
  void RemoveBus(CKvMixerBus* bus);
  // The preview bus, connected to the graph at a preview's first cue and
  // disconnected with it; reference held, null lets it go.
  void SetPreviewBus(CKvMixerBus* bus);
  // Takes the hardware ports of another driver in place of the current ones.
  void ReplaceHardwarePorts(const std::vector<CKvHardwarePort*>& ports);
  // Takes the recording inputs of another driver in place of the current ones.
  void ReplaceRecordInputs(const std::vector<PlatComPtr<CKvRecordInput>>& inputs);
  // Connects the buses and outputs to the mixing format and opens the output
  // driver; the disconnection undoes it.
  HRESULT ConnectRenderGraph();
  HRESULT DisconnectRenderGraph();
  // The output device (a multi-port device) and its transport extension, when any.
  void SetDevice(IKvMultiPortDevice* device);
  // The driver class, when the mixer plays through a driver model: it takes
  // the output driver's role in place of the device.
  void SetDriverClass(IKvAudioDriverClass* driver);

  HRESULT PreparePlay(IUnknown* client, const tMIXERPLAYCONFIG* config);
  // Connects the buses to the mixing format: all of them, or with
  // `selective` only entry i of the main/sub list when bit i of the mask is
  // set, and the effect and soft-synth buses feeding such a bus (a render
  // of selected buses).
  HRESULT ConnectBuses(bool selective, DWORD mask);
  HRESULT UnpreparePlay();
  HRESULT ActivateDevice(BOOL active);
  HRESULT SuspendEngine();
  HRESULT ResumeEngine();
  HRESULT Suspend();
  HRESULT Resume();
  HRESULT StartEngineStreams();
  HRESULT StopEngineStreams();
  HRESULT StartAudioStreams();
  HRESULT StopAudioStreams();

  // Offline rendering (renderprepare.cpp, renderbus.cpp): the buses of the
  // mask connected to the mixing format, no output device opened, blocks
  // pulled by the render streams.
  HRESULT PrepareRender(IUnknown* client, const tMIXERPLAYCONFIG* config, DWORD mask);
  HRESULT UnprepareRender();
  // A client's own bus render while prepared for play: its source callback
  // and formats swapped in and the buses of the mask connected; the end
  // disconnects them and puts everything back.
  HRESULT BeginBusRender(KvSourceCallback source, void* context, const WAVEFORMATEX& mixing,
                         const WAVEFORMATEX& device, DWORD mask);
  HRESULT EndBusRender();
  HRESULT StartRender(int64_t start, int64_t end);
  HRESULT StopRender();
  // The whole mix at a frame position: a stereo mixer's first output in the
  // device format; a surround mixer's main-bus pairs of `mask` into `format`.
  HRESULT RenderStereoMix(void* destination, int64_t position, DWORD frames);
  HRESULT RenderSurroundMix(const WAVEFORMATEX& format, DWORD mask, void* destination, int64_t position,
                            DWORD frames);
  // The frame where the graph's next render continues without a seek;
  // streams over one mixer share it.
  int64_t RenderNext() const { return renderNext_; }
  void SetRenderNext(int64_t frame) { renderNext_ = frame; }

  // The main loop: a length below the minimum is raised to it (in the
  // caller's record too); frame fields are the caller's for kind 2 and
  // computed from the times otherwise.
  HRESULT SetLoop(int64_t position, DWORD kind, _tag_looppoint* loop);
  HRESULT GetLoop(_tag_looppoint* out);
  // The preview loop: every prepared output takes it, then the mixer's
  // record; the program hears message 19. S_FALSE, as the ports answer.
  HRESULT SetPreviewLoop(int64_t position, const _tag_looppoint* loop);
  HRESULT GetPreviewLoop(_tag_looppoint* out);

  // The transport's cue-and-start and stop through the passes below.
  HRESULT CueAt(int64_t time);
  HRESULT PlayFrom(int64_t time);
  HRESULT StopPlay();

  // Transport passes over every port (playroad_passes.cpp). A pass ends at
  // the first failing port and returns its failure; the caller undoes it.
  HRESULT CuePass(int64_t time, DWORD mode, const KvBlockInfo* info);
  HRESULT StartPass(int64_t time, DWORD mode, const KvBlockInfo* info);
  HRESULT StopPass(const KvBlockInfo* info);
  HRESULT StopTransportPass();
  HRESULT SeekPass(int64_t time, int64_t end, DWORD mode, const _tag_looppoint* loop, const KvBlockInfo* info);
  // Asked of the device transport first; declined requests skip the pass.
  HRESULT RequestCue(int64_t time, DWORD mode);
  HRESULT RequestStart(int64_t time, DWORD mode);
  HRESULT RequestSeek(int64_t time, int64_t end, DWORD mode, const _tag_looppoint* loop);
  HRESULT PrimePorts(const KvBlockInfo* info);
  HRESULT ArmPass();
  HRESULT DisarmPass();
  HRESULT CuePreviewPass(int64_t time);
  HRESULT StartPreviewPass(int64_t time);
  HRESULT StopPreviewPass();
  HRESULT SeekPreviewPass(int64_t time, int64_t end, const _tag_looppoint* loop);
  HRESULT StartFromDevice(const KvBlockInfo* info);
  HRESULT StopFromDevice(const KvBlockInfo* info);
  const std::vector<PlatComPtr<CKvHardwarePort>>& HardwarePorts() const { return hardware_; }
  const std::vector<PlatComPtr<CKvRecordInput>>& RecordInputs() const { return recordInputs_; }
  IKvMultiPortDevice* Device() const { return device_.get(); }
  // What the recording inputs ask of the mixer; the mixer makes them with it.
  KvRecordHost* RecordHost() { return &recordHost_; }

  // The output device's notices (playroad_notices.cpp): suspension around a
  // format change, an outside host's locate, start, stop and transport
  // properties, and its call for attention.
  HRESULT DeviceNotice(DWORD message, DWORD_PTR value, const void* record);
  static HRESULT CALLBACK DeviceNoticeEntry(IUnknown* device, DWORD message, DWORD_PTR context, DWORD_PTR value,
                                            DWORD_PTR record);

  HRESULT NotifyEngineEvent(DWORD flags);
  HRESULT NotifyBusAdded(CKvMixerPort* port);
  HRESULT NotifyBusRemoved(CKvMixerPort* port);
  HRESULT NotifyPortEvent(CKvMixerPort* port, DWORD event, DWORD reserved);
  // A MIDI port (synth port, preview synth, MIDI input) changed.
  HRESULT NotifyMidiPort(IUnknown* port);
  HRESULT NotifyTransportState(BOOL running, int64_t position);

  DWORD EngineState() const { return ctx_.engineState.load(); }
  DWORD TransportState() const { return ctx_.transportState.load(); }
  CKvHardwarePort* ClockMaster() const;
  DWORD ActivePorts() const { return ctx_.activePorts; }

 private:
  HRESULT PreparePorts();
  HRESULT ReleasePorts();
  HRESULT OpenDevices();
  HRESULT CloseDevices();
  void CloseOutput();
  // The output driver's roles: the driver class when there is one, else the
  // device; S_OK when there is neither.
  HRESULT DriverPrepare();
  HRESULT DriverUnprepare();
  HRESULT DriverCue();
  HRESULT DriverStart();
  HRESULT DriverStop();
  static HRESULT CALLBACK DriverCallback(IUnknown*, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) { return 0; }
  // Resumes play at the saved position, as far as the extension lets it.
  HRESULT ResumePlay(int64_t time);
  HRESULT Notify(const GUID& set, DWORD event, DWORD kind, void* object);
  std::vector<CKvMixerBus*> AllBuses() const;
  static void SuspendHook(void* self);
  static HRESULT ResumeHook(void* self);

  KvRenderContext ctx_;
  std::vector<PlatComPtr<CKvHardwarePort>> hardware_;
  std::vector<PlatComPtr<CKvRecordInput>> recordInputs_;
  PlatComPtr<CKvMixerBus> previewBus_;
  PlatComPtr<IKvMultiPortDevice> device_;
  PlatComPtr<IKvDeviceTransport> extension_;
  PlatComPtr<IKvAudioDriverClass> driver_;
  IMixerClient* client_ = nullptr;
  DWORD nesting_ = 0;
  DWORD external_ = 0;
  int64_t savedPosition_ = 0;
  bool savedArmed_ = false;
  int64_t lastSeek_ = -1;  // last seek position, -1 when none since the cue
  int64_t renderNext_ = 0;
  // What BeginBusRender swapped out.
  bool busRender_ = false;
  WAVEFORMATEX savedMixing_{};
  WAVEFORMATEX savedDevice_{};
  KvSourceCallback savedSource_ = nullptr;
  void* savedContext_ = nullptr;
  KvRoadRecordHost recordHost_{this};
  KvRecordRelay relay_;
};

}  // namespace kvengine
