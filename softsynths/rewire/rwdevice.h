// One ReWire device as the mixer host sees it: the soft-synth outputs that
// carry its audio, the MIDI ports that carry MIDI to its event channels, its
// event buffer and drive-in block, and what it sent back (port changes and
// MIDI) waiting to be handled. It is also the port source the host asks a
// device's first output for, to list the device's MIDI ports.
//
// Everything but the incoming events runs under the driver lock; the
// incoming events have a lock of their own, so a device may queue them
// while the driver lock is held elsewhere. Outputs and ports hold a
// reference on the device; the driver's close lets go of them all and
// cuts the device off from the driver, which breaks the cycle.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "softsynths/common/synthdescribe.h"
#include "softsynths/rewire/rwkeydisplay.h"
#include "softsynths/rewire/rwnotes.h"
#include "softsynths/rewire/rwoutputs.h"
#include "softsynths/rewire/rwportrefresh.h"
#include "softsynths/rewire/rwportstream.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/isoftsynth.h"

class KvReWireMixerDriver;
class KvReWireSynthOutput;
class KvReWireMidiPort;

enum KvRwDeviceFlag : DWORD {
  kRwDevFollowed = 0x0020,      // at least one output is open by the host
  kRwDevPortsOffline = 0x0400,  // the engine's ports no longer match the list
  kRwDevPortsLocked = 0x0800,
  kRwDevPortsRenamed = 0x1000,
};

// The device's notices to its open page.
inline constexpr UINT kRwDevicePagePorts = 0x8001;  // wParam the change, 0 for a rename shown
inline constexpr UINT kRwDevicePageKeys = 0x8002;   // scheduled keys may be due

class KvRwDevice final : public PlatComObject<IKvSynthContainer> {
 public:
  // `layout` is the device's outputs in channel order.
  KvRwDevice(KvReWireMixerDriver* driver, const std::u16string& name, const std::u16string& vendor,
             uint32_t versionCode, const std::vector<RwOutputLayout>& layout);
  ~KvRwDevice() override;

  // The port source.
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE GetKind(DWORD* kind) override;
  HRESULT STDMETHODCALLTYPE EnumPorts(IEnumMIDIOut** out) override;

  // One drive: `BeginDriveLocked` readies the drive-in block (requested
  // channels of the configured outputs and the ports' MIDI for a block with
  // frames while followed); `EndDriveLocked` hands the audio to the outputs
  // and empties the event buffer.
  RwDriveInBlock* BeginDriveLocked(DWORD frames, bool active, const void* extra);
  void EndDriveLocked(const RwDriveOutBlock& out, DWORD frames, bool rendered);
  // The host heard of the change.
  void ClearPortsRenamed() { flags_ &= ~kRwDevPortsRenamed; }

  // The host's records of the outputs.
  HRESULT DescribeOutput(size_t index, bool noMidiPorts, kvsynth::KvSynthDescription* out) const;
  size_t OutputCount() const { return outputs_.size(); }
  KvReWireSynthOutput* Output(size_t index) const { return index < outputs_.size() ? outputs_[index] : nullptr; }
  size_t PortCount() const { return ports_.size(); }
  // The ports as they stand, each with a reference (for the GUI thread,
  // while a refresh may change the list).
  std::vector<PlatComPtr<KvReWireMidiPort>> PortsSnapshot();
  KvReWireMidiPort* Port(size_t index) const { return index < ports_.size() ? ports_[index] : nullptr; }

  // What the engine says of port `port`'s channel, and the kind of its
  // lowest note (1 a key, 2 a trigger); false without it.
  bool PortChannelInfo(size_t port, RwChannelInfoBlock* info, uint32_t* lowKind);
  // A refresh on the user's request: the lock let go of and off-line
  // ports replaced by what the device offers now.
  int RefreshOnRequest();
  size_t CurrentPort() const { return currentPort_; }
  // The open device page: its window gets the device's notices (0x8001
  // the ports changed, wParam the change; 0x8002 keys may be due) and its
  // schedule the notes of each driven block. Null window: no page.
  void SetPageLink(HWND window, RwKeySchedule* keys);
  void PostPageNotice(WPARAM change);

  KvReWireMixerDriver* Driver() const { return driver_.load(); }
  const std::u16string& Name() const { return name_; }
  uint32_t VersionCode() const { return versionCode_; }
  DWORD Flags() const { return flags_.load(); }
  DWORD ActiveOutputsLocked() const { return activeOutputs_; }
  DWORD SampleRate() const { return rate_; }
  void* Handle() const { return handle_; }

 private:
  friend HRESULT KvRwDevice_Open(KvRwDevice* device, void* handle);
  friend void KvRwDevice_Close(KvRwDevice* device);
  friend void KvRwDevice_CloseAll(KvRwDevice* device);
  friend int KvRwDevice_RefreshPorts(KvRwDevice* device, bool force);
  friend int KvRwDevice_ProcessEvents(KvRwDevice* device, const std::vector<RwEvent>& incoming);
  friend HRESULT KvRwDevice_OpenOutput(KvRwDevice* device, const tKVSYNTHDEVICEINFO* wanted, bool noMidiPorts,
                                       void** out);
  friend HRESULT KvRwDevice_ActivateOutput(KvRwDevice* device);
  friend HRESULT KvRwDevice_DeactivateOutput(KvRwDevice* device);
  friend HRESULT KvRwDevice_ConfigureOutput(KvRwDevice* device, size_t index, const WAVEFORMATEX& format,
                                            DWORD frames);
  friend void KvRwDevice_UnconfigureOutput(KvRwDevice* device, size_t index);
  friend HRESULT KvRwDevice_SendShortMessage(KvRwDevice* device, size_t port, DWORD message);
  friend HRESULT KvRwDevice_SendNote(KvRwDevice* device, size_t port, DWORD message, int64_t duration);
  friend HRESULT KvRwDevice_AllNotesOff(KvRwDevice* device, size_t port);
  friend HRESULT KvRwDevice_SetCurrentPort(KvRwDevice* device, size_t port);
  friend HRESULT KvRwDevice_SetPanelApp(KvRwDevice* device, bool launch, LONG timeoutMs);
  friend bool KvRwDevice_IsPanelAppLaunched(KvRwDevice* device);
  friend void KvRwDevice_LockPorts(KvRwDevice* device, bool locked);
  friend void KvRwDevice_PostPageRefresh(KvRwDevice* device);
  friend void KvRwDevice_SavePorts(KvRwDevice* device, RwPortConfig* out);
  friend void KvRwDevice_LoadPorts(KvRwDevice* device, const RwPortConfig& config);

  void AllNotesOffLocked(size_t port);
  HRESULT SendLocked(size_t port, DWORD message, int64_t duration, bool note);
  HRESULT PackLiveLocked(size_t port, DWORD message, int64_t duration, bool note);

  std::atomic<KvReWireMixerDriver*> driver_;
  std::u16string name_;
  std::u16string vendor_;
  uint32_t versionCode_;
  std::vector<RwOutputLayout> layout_;
  void* handle_ = nullptr;
  std::atomic<DWORD> flags_{0};
  DWORD activeOutputs_ = 0;
  DWORD rate_ = 44100;
  std::vector<KvReWireSynthOutput*> outputs_;
  std::vector<bool> configured_;
  std::vector<KvReWireMidiPort*> ports_;
  size_t currentPort_ = 0;
  std::unique_ptr<RwDriveInBlock> in_;
  KvReWireEventBuffer* events_ = nullptr;
  RwHeldNotes held_;
  bool activeDrive_ = false;
  std::mutex pageLock_;  // the page link, set on the GUI thread, read by the drive
  HWND pageWindow_ = nullptr;
  RwKeySchedule* pageKeys_ = nullptr;
  std::mutex eventLock_;  // the incoming events
  std::vector<RwEvent> incoming_;
};

// Under the driver lock. The engine device opened: the event buffer is
// made and the ports refreshed.
HRESULT KvRwDevice_Open(KvRwDevice* device, void* handle);
void KvRwDevice_Close(KvRwDevice* device);
// The driver closes: outputs and ports let go, the driver forgotten.
void KvRwDevice_CloseAll(KvRwDevice* device);
// Under the driver lock: refreshes the ports from the engine; the change
// value (RwPortChange), or -1 when the engine fails. Without `force`
// off-line ports stay as they are.
int KvRwDevice_RefreshPorts(KvRwDevice* device, bool force);
// Under the driver lock: the device's own events from a drive. Ports
// changed notices refresh the ports; MIDI from the device is not played
// anywhere. Answers the change the host must hear of (RwPortChange), 0 for
// none.
int KvRwDevice_ProcessEvents(KvRwDevice* device, const std::vector<RwEvent>& incoming);
// Under the driver lock: the output whose record equals `wanted`, opened.
HRESULT KvRwDevice_OpenOutput(KvRwDevice* device, const tKVSYNTHDEVICEINFO* wanted, bool noMidiPorts, void** out);

// From the outputs (they take the driver lock through these).
HRESULT KvRwDevice_ActivateOutput(KvRwDevice* device);
HRESULT KvRwDevice_DeactivateOutput(KvRwDevice* device);
HRESULT KvRwDevice_ConfigureOutput(KvRwDevice* device, size_t index, const WAVEFORMATEX& format, DWORD frames);
void KvRwDevice_UnconfigureOutput(KvRwDevice* device, size_t index);
// From the ports and outputs: live MIDI, with the driver lock.
HRESULT KvRwDevice_SendShortMessage(KvRwDevice* device, size_t port, DWORD message);
HRESULT KvRwDevice_SendNote(KvRwDevice* device, size_t port, DWORD message, int64_t duration);
HRESULT KvRwDevice_AllNotesOff(KvRwDevice* device, size_t port);
HRESULT KvRwDevice_SetCurrentPort(KvRwDevice* device, size_t port);
// Launches or quits the device's panel application (the driver waits
// without its lock).
HRESULT KvRwDevice_SetPanelApp(KvRwDevice* device, bool launch, LONG timeoutMs);
bool KvRwDevice_IsPanelAppLaunched(KvRwDevice* device);
// An output's block: the driver drives all its devices for it (the driver
// lock taken there). The frames rendered, or -2 when no device rendered.
LONG KvRwDevice_DriveBlock(KvRwDevice* device, uint64_t framePosition, DWORD frames, const void* extra);
// Under the driver lock: the index of the port of that name, bus and
// channel, else -1.
int KvRwDevice_FindPort(KvRwDevice* device, const std::u16string& name, uint16_t bus, uint16_t channel);
// Tells the open page (if any) that keys of its port may be due (0x8002).
void KvRwDevice_PostPageRefresh(KvRwDevice* device);
// The user's lock of the port configuration.
void KvRwDevice_LockPorts(KvRwDevice* device, bool locked);
// The port configuration projects keep, and putting a kept one back:
// ports the engine does not offer as saved stay off-line and locked.
void KvRwDevice_SavePorts(KvRwDevice* device, RwPortConfig* out);
void KvRwDevice_LoadPorts(KvRwDevice* device, const RwPortConfig& config);
