// One ReWire device on the mixer host's side (see rwdevice.h).
#include "softsynths/rewire/rwdevice.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/com/guid.h"
#include "platform/threads/clock.h"
#include "platform/window.h"
#include "softsynths/rewire/rwbinding.h"
#include "softsynths/rewire/rwdriver.h"
#include "softsynths/rewire/rwmidiport.h"
#include "softsynths/rewire/rwsynthoutput.h"

namespace {

constexpr DWORD kRwDevicePortKind = 3;

// The device's ports as the host walks them, from a snapshot taken when
// the walk was made.
class KvReWirePortEnum final : public PlatComObject<IEnumMIDIOut> {
 public:
  explicit KvReWirePortEnum(const std::vector<KvReWireMidiPort*>& ports) : ports_(ports) {
    // Each port is referenced, so a port that a refresh removes from the device stays valid for as
    // long as this walk exists.
    for (KvReWireMidiPort* p : ports_) p->AddRef();
  }
  ~KvReWirePortEnum() override {
    for (KvReWireMidiPort* p : ports_) p->Release();
  }
  // Fewer items than asked for still give S_OK, so a caller must read `fetched`. With three ports
  // and a count of two, the calls yield two, then one, then S_FALSE. Each returned port carries a
  // reference for the caller.
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvMIDIOutPort** items, ULONG* fetched) override {
    if (!items) return E_POINTER;
    ULONG n = 0;
    for (; n < count && at_ < ports_.size(); ++n, ++at_) {
      items[n] = ports_[at_];
      items[n]->AddRef();
    }
    if (fetched) *fetched = n;
    return n ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    at_ = at_ + count > ports_.size() ? ports_.size() : at_ + count;
    return at_ < ports_.size() ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IKvMidiEnum<IKvMIDIOutPort>** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<KvReWireMidiPort*> ports_;
  size_t at_ = 0;
};

// Copies the live ports into plain records, so that matching and merging can work on them before
// any port object is touched.
std::vector<RwPortState> RwDevice_PortStates(const std::vector<KvReWireMidiPort*>& ports) {
  std::vector<RwPortState> states;
  states.reserve(ports.size());
  for (KvReWireMidiPort* p : ports)
    states.push_back(RwPortState{p->Position(), p->PortName(), p->Bus(), p->Channel(),
                                 (p->Flags() & kRwPortOnline) != 0});
  return states;
}

}  // namespace

KvRwDevice::KvRwDevice(KvReWireMixerDriver* driver, const std::u16string& name, const std::u16string& vendor,
                       uint32_t versionCode, const std::vector<RwOutputLayout>& layout)
    : driver_(driver), name_(name), vendor_(vendor), versionCode_(versionCode), layout_(layout),
      in_(std::make_unique<RwDriveInBlock>()) {
  ReWire_InitDriveIn(in_.get(), nullptr, 0);
  // The buffer is given the addresses of the drive-in block and of rate_, so both must outlive it
  // and must not move.
  events_ = new KvReWireEventBuffer(in_.get(), &rate_);
  for (size_t i = 0; i < layout_.size(); ++i) {
    // Output i belongs to layout_[i] and configured_[i]; the three lists share their indexes
    // throughout.
    outputs_.push_back(new KvReWireSynthOutput(this, i, layout_[i].channels));
  }
  configured_.assign(outputs_.size(), false);
}

KvRwDevice::~KvRwDevice() {
  for (KvReWireSynthOutput* o : outputs_) o->Release();
  for (KvReWireMidiPort* p : ports_) p->Release();
  if (events_) events_->Release();
}

HRESULT KvRwDevice::GetName(LPWSTR buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  // CopyName takes a signed length, so anything above 0x7FFFFFFF is capped; 0x80000000 would
  // otherwise arrive as a negative number.
  kvsynth::CopyName(name_.c_str(), buffer, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(length));
  return S_OK;
}

HRESULT KvRwDevice::GetKind(DWORD* kind) {
  if (!kind) return E_POINTER;
  *kind = kRwDevicePortKind;
  return S_OK;
}

HRESULT KvRwDevice::EnumPorts(IEnumMIDIOut** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  KvReWireMixerDriver* driver = driver_.load();
  if (!driver) return E_UNEXPECTED;
  // The driver's lock keeps ports_ still while the snapshot copies it and takes its references.
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  auto* walk = new (std::nothrow) KvReWirePortEnum(ports_);
  if (!walk) return E_OUTOFMEMORY;
  *out = walk;
  return S_OK;
}

HRESULT KvRwDevice_Open(KvRwDevice* device, void* handle) {
  device->handle_ = handle;
  device->activeOutputs_ = 0;
  device->flags_ &= ~kRwDevFollowed;
  // The drive-in block's event list is the buffer's array from here on.
  const HRESULT hr = KvReWireEventBuffer_Allocate(device->events_, kRwEventBufferCapacity);
  if (FAILED(hr)) return hr;
  // Every output has to be configured again after an open, as a new handle starts with no channel
  // requested.
  for (size_t i = 0; i < device->configured_.size(); ++i) device->configured_[i] = false;
  return KvRwDevice_RefreshPorts(device, true) < 0 ? E_FAIL : S_OK;
}

void KvRwDevice_Close(KvRwDevice* device) {
  // Without a handle, sends return S_FALSE and port refreshes report no change. Outputs and ports
  // stay in their lists, so the device can be opened again.
  device->handle_ = nullptr;
  device->activeOutputs_ = 0;
  device->flags_ &= ~(kRwDevFollowed | kRwDevPortsLocked | kRwDevPortsRenamed);
  device->events_->Advance(0);
}

void KvRwDevice_CloseAll(KvRwDevice* device) {
  KvRwDevice_Close(device);
  // The entry points load this pointer first and give up when it is null, so it is cleared before
  // the outputs and ports are taken apart.
  device->driver_.store(nullptr);
  // Each let go of: from now on they answer without a device behind them.
  for (KvReWireSynthOutput* o : device->outputs_) {
    o->Detach();
    o->Release();
  }
  device->outputs_.clear();
  device->configured_.clear();
  for (KvReWireMidiPort* p : device->ports_) {
    p->Detach();
    p->Release();
  }
  device->ports_.clear();
  std::lock_guard<std::mutex> hold(device->eventLock_);
  device->incoming_.clear();
}

// Brings ports_ into line with the channels the engine offers and returns the kind of change, or
// -1 on failure. Existing port objects are reused by index, so references held elsewhere stay good
// for the ports that remain. Callers within the device hold the driver's lock where they can run
// beside other threads.
int KvRwDevice_RefreshPorts(KvRwDevice* device, bool force) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!device->handle_ || !driver || (driver->FlagsLocked() & kRwDrvNoMidiPorts)) return kRwPortsUnchanged;
  std::vector<RwPortChannel> offered;
  if (RwPort_ListChannels(device->handle_, device->name_, &offered) != RW_OK) return -1;
  std::vector<RwPortState> states = RwDevice_PortStates(device->ports_);
  if (device->flags_ & kRwDevPortsOffline) {
    // Restored ports come on-line only if the whole list matches. If it does not, an unforced
    // refresh leaves them as saved, and a forced one goes on to replace them with what the engine
    // offers.
    if (RwPorts_Match(&states, offered)) {
      // Ports restored from a project are offered again as they were.
      device->flags_ &= ~(kRwDevPortsOffline | kRwDevPortsLocked);
      for (size_t i = 0; i < device->ports_.size(); ++i)
        device->ports_[i]->Assign(states[i].name, states[i].bus, states[i].channel, true);
      return kRwPortsAssigned;
    }
    if (!force) return kRwPortsUnchanged;
  } else if (device->flags_ & kRwDevPortsLocked) {
    return kRwPortsUnchanged;
  }
  // The merge is worked out on the copied states, and the loops below then carry the result over
  // to the port objects.
  const int change = RwPorts_Apply(&states, offered, device->name_);
  for (size_t i = 0; i < states.size(); ++i) {
    if (i >= device->ports_.size()) {
      auto* port = new (std::nothrow) KvReWireMidiPort(device, static_cast<uint32_t>(i));
      if (!port) return -1;
      device->ports_.push_back(port);
    }
    device->ports_[i]->Assign(states[i].name, states[i].bus, states[i].channel, true);
  }
  while (device->ports_.size() > states.size()) {
    // A surplus port is detached before its release, since a holder outside may keep it alive
    // after the device has let go.
    device->ports_.back()->Detach();
    device->ports_.back()->Release();
    device->ports_.pop_back();
  }
  // A shorter list may have dropped the current port; the first one then takes its place.
  if (device->currentPort_ >= device->ports_.size()) device->currentPort_ = 0;
  device->flags_ &= ~(kRwDevPortsOffline | kRwDevPortsLocked);
  if (change == kRwPortsRenamed) device->flags_ |= kRwDevPortsRenamed;
  return change;
}

// Prepares the block the engine will render: which channels it must fill and which MIDI it
// receives. EndDriveLocked has to follow, as it queues the audio and clears activeDrive_.
RwDriveInBlock* KvRwDevice::BeginDriveLocked(DWORD frames, bool active, const void* extra) {
  activeDrive_ = active && frames > 0;
  // The request bits are rebuilt for each block, so an output that is no longer configured leaves
  // no bit behind.
  std::memset(in_->requestedChannels, 0, sizeof in_->requestedChannels);
  if (!activeDrive_) return in_.get();
  for (size_t i = 0; i < outputs_.size(); ++i) {
    if (!configured_[i]) continue;
    // A stereo output whose first channel is 2 sets bits 2 and 3.
    for (uint32_t c = 0; c < layout_[i].channels; ++c) RwBit_Set(in_->requestedChannels, layout_[i].firstChannel + c);
  }
  if (flags_ & kRwDevFollowed) {
    KvReWireEventBuffer_SetFrameLimit(events_, frames);
    // The length is in units of 100 nanoseconds: 441 frames at 44100 Hz are 10 ms, or 100000
    // units. A rate that is still zero counts as 44100, which avoids a division by zero.
    const auto duration =
        static_cast<int64_t>(std::llround(static_cast<double>(frames) / (rate_ ? rate_ : 44100) * 10000000.0));
    for (KvReWireMidiPort* p : ports_)
      if (p->Flags() & kRwPortOnline) p->PackBlock(duration, events_, extra);
  }
  return in_.get();
}

void KvRwDevice::EndDriveLocked(const RwDriveOutBlock& out, DWORD frames, bool rendered) {
  if (activeDrive_) {
    for (size_t i = 0; i < outputs_.size(); ++i) {
      if (!configured_[i] || layout_[i].channels == 0) continue;
      const uint32_t first = layout_[i].firstChannel;
      // A channel the device did not serve plays silence, never stale audio.
      if (!rendered || !RwBit_Test(out.servedChannels, first))
        for (uint32_t c = 0; c < layout_[i].channels; ++c)
          std::memset(outputs_[i]->ChannelBuffer(c), 0, sizeof(float) * frames);
      // Silent blocks are queued as well, so that each configured output moves on by the same
      // number of frames.
      outputs_[i]->QueueRenderedLocked(frames);
    }
  }
  activeDrive_ = false;
  // The page's keyboard shows the MIDI just sent on its port.
  if (frames > 0 && (flags_ & kRwDevFollowed) && currentPort_ < ports_.size()) {
    // The result is carried out of the locked block because KvRwDevice_PostPageRefresh takes
    // pageLock_ itself; calling it inside would lock the same mutex twice.
    bool due = false;
    {
      std::lock_guard<std::mutex> hold(pageLock_);
      if (pageWindow_ && pageKeys_) {
        const KvReWireMidiPort* port = ports_[currentPort_];
        pageKeys_->ScheduleBlock(in_->events, port->Bus(), port->Channel(), rate_, Plat_NowMs(), 0);
        due = pageKeys_->Waiting() > 0;
      }
    }
    if (due) KvRwDevice_PostPageRefresh(this);
  }
  // This comes last, because the keyboard code above still reads the block's events through
  // in_->events.
  events_->Advance(0);
}

void KvRwDevice_PostPageRefresh(KvRwDevice* device) {
  std::lock_guard<std::mutex> hold(device->pageLock_);
  if (device->pageWindow_) PostMessageW(device->pageWindow_, kRwDevicePageKeys, 0, 0);
}

// The window and its key schedule change together under pageLock_. The render path uses both under
// the same lock, so once a call with nulls returns, neither is touched again.
void KvRwDevice::SetPageLink(HWND window, RwKeySchedule* keys) {
  std::lock_guard<std::mutex> hold(pageLock_);
  pageWindow_ = window;
  pageKeys_ = keys;
}

void KvRwDevice::PostPageNotice(WPARAM change) {
  std::lock_guard<std::mutex> hold(pageLock_);
  if (pageWindow_) PostMessageW(pageWindow_, kRwDevicePagePorts, change, 0);
}

int KvRwDevice_ProcessEvents(KvRwDevice* device, const std::vector<RwEvent>& incoming) {
  {
    std::lock_guard<std::mutex> hold(device->eventLock_);
    device->incoming_.insert(device->incoming_.end(), incoming.begin(), incoming.end());
  }
  std::vector<RwEvent> batch;
  {
    std::lock_guard<std::mutex> hold(device->eventLock_);
    // The queue is swapped out and its lock released before the events are handled, so other
    // threads can add events during a port refresh.
    batch.swap(device->incoming_);
  }
  // MIDI from the device is not played anywhere; a port change refreshes.
  int change = kRwPortsUnchanged;
  for (const RwEvent& e : batch) {
    if (e.type != RW_EVENT_PORTS_CHANGED) continue;
    const int now = KvRwDevice_RefreshPorts(device, false);
    // A failed refresh returns -1 and is passed over, so it does not hide a change found earlier
    // in the batch. Of several changes the last one is reported.
    if (now > 0) change = now;
  }
  return change;
}

// The texts point into the device's own strings and are not copies, so the description must not
// outlive the device. Empty output and vendor names become null pointers.
HRESULT KvRwDevice::DescribeOutput(size_t index, bool noMidiPorts, kvsynth::KvSynthDescription* out) const {
  if (index >= layout_.size()) return E_INVALIDARG;
  const RwOutputLayout& o = layout_[index];
  out->kind = KVSYNTH_KIND_REWIRE;
  out->texts[1] = o.name.empty() ? nullptr : o.name.c_str();
  out->texts[2] = name_.c_str();
  out->texts[3] = vendor_.empty() ? nullptr : vendor_.c_str();
  out->id1 = versionCode_ == RW_DEVICE_VERSION_1 ? 1 : versionCode_ == RW_DEVICE_VERSION_2 ? 2 : 0;
  out->id2 = -1;
  // Of a version 2.0 device only the first output's port takes MIDI (it
  // stands for the device's ports), unless the device has none.
  if (versionCode_ == RW_DEVICE_VERSION_1 || noMidiPorts)
    out->inactive = 1;
  else
    out->inactive = index == 0 ? 0 : 1;
  return S_OK;
}

// Finds the output by rebuilding each one's device information and comparing it with `wanted`.
// S_FALSE means that no output matches, and E_UNEXPECTED that the matching one belongs to a device
// that is not open.
HRESULT KvRwDevice_OpenOutput(KvRwDevice* device, const tKVSYNTHDEVICEINFO* wanted, bool noMidiPorts, void** out) {
  for (size_t i = 0; i < device->outputs_.size(); ++i) {
    kvsynth::KvSynthDescription d;
    device->DescribeOutput(i, noMidiPorts, &d);
    tKVSYNTHDEVICEINFO mine{};
    mine.mask = KVSYNTH_STR_ALL;
    if (FAILED(kvsynth::FillDeviceInfo(S_OK, d, &mine))) return E_OUTOFMEMORY;
    const bool same = KvDeviceInfo_IsEqual(&mine, wanted) != FALSE;
    // The strings are freed before the result is acted on, so both a match and a mismatch leave
    // nothing behind.
    KvDeviceInfo_FreeStrings(&mine);
    if (!same) continue;
    if (!device->handle_) return E_UNEXPECTED;
    ++device->activeOutputs_;
    // This flag turns on MIDI packing in BeginDriveLocked; it stays set until the last active
    // output goes or the device closes.
    device->flags_ |= kRwDevFollowed;
    device->outputs_[i]->MarkOpen();
    return device->outputs_[i]->QueryInterface(IID_IKvSoftSynthDevice, out);
  }
  return S_FALSE;
}

HRESULT KvRwDevice_ActivateOutput(KvRwDevice* device) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return E_UNEXPECTED;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  if (!device->handle_) return E_UNEXPECTED;
  ++device->activeOutputs_;
  device->flags_ |= kRwDevFollowed;
  return S_OK;
}

HRESULT KvRwDevice_DeactivateOutput(KvRwDevice* device) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return S_FALSE;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  // With no active output and no handle there is nothing to undo, as after a close that has
  // already reset the count.
  if (device->activeOutputs_ == 0 && !device->handle_) return S_FALSE;
  if (device->activeOutputs_) --device->activeOutputs_;
  // Only the last output to go clears these flags. Dropping the port lock here lets the next
  // refresh update the ports again.
  if (device->activeOutputs_ == 0) device->flags_ &= ~(kRwDevFollowed | kRwDevPortsLocked | kRwDevPortsRenamed);
  return S_OK;
}

HRESULT KvRwDevice_ConfigureOutput(KvRwDevice* device, size_t index, const WAVEFORMATEX& format, DWORD frames) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return E_UNEXPECTED;
  // The engine learns a new rate or block size before any buffer changes;
  // the driver takes its own lock for that.
  if (format.nSamplesPerSec != driver->SampleRate() || frames != driver->MaxFrames()) {
    const HRESULT hr = driver->RwOpen(format.nSamplesPerSec, frames);
    // A success code other than S_OK does not mean the engine took the new settings, so it is
    // turned into a failure.
    if (hr != S_OK) return FAILED(hr) ? hr : E_UNEXPECTED;
  }
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  // The lock was not held during RwOpen, so the handle is checked only now, when it can no longer
  // change.
  if (!device->handle_ || index >= device->outputs_.size()) return E_UNEXPECTED;
  device->rate_ = format.nSamplesPerSec;
  KvReWireEventBuffer_SetFrameLimit(device->events_, frames);
  for (uint32_t c = 0; c < device->layout_[index].channels; ++c)
    device->in_->buffers[device->layout_[index].firstChannel + c] = device->outputs_[index]->ChannelBuffer(c);
  device->configured_[index] = true;
  return S_OK;
}

void KvRwDevice_UnconfigureOutput(KvRwDevice* device, size_t index) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  if (index >= device->configured_.size()) return;
  device->configured_[index] = false;
  for (uint32_t c = 0; c < device->layout_[index].channels; ++c) {
    // Both the pointer and the request bit go, so a later block neither asks for the channel nor
    // writes through an old buffer address.
    device->in_->buffers[device->layout_[index].firstChannel + c] = nullptr;
    RwBit_Clear(device->in_->requestedChannels, device->layout_[index].firstChannel + c);
  }
}

// Common path of the message and note senders, which take the driver's lock first. S_FALSE means
// that the port does not exist or the device is closed.
HRESULT KvRwDevice::SendLocked(size_t port, DWORD message, int64_t duration, bool note) {
  if (port >= ports_.size() || !handle_) return S_FALSE;
  // Sent from inside a port's block fill (the host answering the fill with
  // live messages), the fill goes on with its own channel and start time.
  if (activeDrive_) {
    const uint16_t bus = events_->Bus(), channel = events_->Channel();
    int64_t start = 0;
    events_->GetStartTime(&start);
    const HRESULT hr = PackLiveLocked(port, message, duration, note);
    // Packing a live message changes the buffer's channel and start time, so both are put back
    // before the interrupted port goes on.
    events_->SetChannel(bus, channel);
    events_->SetStartTime(start);
    return hr;
  }
  return PackLiveLocked(port, message, duration, note);
}

// Three cases: a plain message goes out at base + offset, a note without a duration at the
// buffer's start time, and a note with a duration as an on and off pair. The first two pass
// through held_, so AllNotesOffLocked can end them later.
HRESULT KvRwDevice::PackLiveLocked(size_t port, DWORD message, int64_t duration, bool note) {
  const RwPortAddress address{ports_[port]->Bus(), ports_[port]->Channel()};
  // Live MIDI lands as far into the next block as time has passed since the
  // last one; a note played for a duration starts at the block's start.
  int64_t base = 0, offset = 0;
  bool active = false;
  KvReWireMixerDriver* driver = driver_.load();
  if (driver) driver->LiveEventTimeLocked(handle_, &base, &offset, &active);
  if (!note || active) events_->SetStartTime(base);
  int64_t start = 0;
  events_->GetStartTime(&start);
  if (!note) return held_.Send(events_, address, base + offset, message);
  if (duration <= 0) return held_.Send(events_, address, start, message);
  events_->SetChannel(address.bus, address.channel);
  HRESULT hr = events_->PackShortMessage(start, message, 0);
  // Builds the note-off from the note-on's channel and key, with the release velocity taken from
  // the top byte. For 0x40643C91 the parts are 0x81, 0x3C00 and 0x400000, which gives 0x00403C81:
  // channel nibble 1, key 60, release velocity 64.
  const DWORD off = 0x80u | (message & 0x0Fu) | (message & 0x7F00u) | (((message >> 24) & 0x7Fu) << 16);
  // The off is packed at once with its future time, so nobody has to remember the note; it is
  // skipped when the on did not fit.
  if (SUCCEEDED(hr)) hr = events_->PackShortMessage(base + duration, off, 0);
  return hr;
}

HRESULT KvRwDevice_SendShortMessage(KvRwDevice* device, size_t port, DWORD message) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return S_FALSE;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  return device->SendLocked(port, message, 0, false);
}

HRESULT KvRwDevice_SendNote(KvRwDevice* device, size_t port, DWORD message, int64_t duration) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return S_FALSE;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  return device->SendLocked(port, message, duration, true);
}

void KvRwDevice::AllNotesOffLocked(size_t port) {
  if (port >= ports_.size() || !handle_) return;
  int64_t at = 0;
  // The releases take the buffer's present start time, so they line up with the events being
  // packed now.
  events_->GetStartTime(&at);
  held_.AllNotesOff(events_, RwPortAddress{ports_[port]->Bus(), ports_[port]->Channel()}, at);
}

HRESULT KvRwDevice_AllNotesOff(KvRwDevice* device, size_t port) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return S_FALSE;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  device->AllNotesOffLocked(port);
  return S_OK;
}

HRESULT KvRwDevice_SetCurrentPort(KvRwDevice* device, size_t port) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return E_UNEXPECTED;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  if (port >= device->ports_.size()) return S_FALSE;
  // Held notes are released while currentPort_ still names the old port. After the switch their
  // note-offs would go to the new port's bus and channel.
  device->AllNotesOffLocked(device->currentPort_);
  device->currentPort_ = port;
  return S_OK;
}

HRESULT KvRwDevice_SetPanelApp(KvRwDevice* device, bool launch, LONG timeoutMs) {
  KvReWireMixerDriver* driver = device->driver_.load();
  return driver ? driver->SetPanelAppFor(device, launch, timeoutMs) : S_FALSE;
}

// The caller gets its own list and can walk it after the lock is released, even if a refresh
// changes ports_ meanwhile.
std::vector<PlatComPtr<KvReWireMidiPort>> KvRwDevice::PortsSnapshot() {
  std::vector<PlatComPtr<KvReWireMidiPort>> out;
  KvReWireMixerDriver* driver = driver_.load();
  if (!driver) return out;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  for (KvReWireMidiPort* p : ports_) out.emplace_back(p);
  return out;
}

bool KvRwDevice_IsPanelAppLaunched(KvRwDevice* device) {
  KvReWireMixerDriver* driver = device->driver_.load();
  return driver && driver->IsPanelAppLaunchedFor(device);
}

// Both results are reset before any check, so they hold defined values even when the answer is
// false. A failed note query still returns true and leaves `lowKind` at zero.
bool KvRwDevice::PortChannelInfo(size_t port, RwChannelInfoBlock* info, uint32_t* lowKind) {
  *info = RwChannelInfoBlock{};
  info->size = sizeof *info;
  *lowKind = 0;
  KvReWireMixerDriver* driver = driver_.load();
  if (!driver) return false;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  if (port >= ports_.size() || !handle_ || !(ports_[port]->Flags() & kRwPortOnline)) return false;
  KvReWireMidiPort* p = ports_[port];
  if (KvReWireMidiPort_GetChannelInfo(p, info) != S_OK) return false;
  uint32_t low = 0, high = 0;
  KvReWireMidiPort_GetKeyRange(p, &low, &high);
  RwNoteInfoBlock note;
  // The lowest key of the port's range stands for the whole channel when its kind of note is
  // reported.
  if (KvReWireMidiPort_GetNoteInfo(p, &note, low) == S_OK) *lowKind = note.kind;
  return true;
}

void KvRwDevice_LockPorts(KvRwDevice* device, bool locked) {
  if (locked)
    device->flags_ |= kRwDevPortsLocked;
  else
    device->flags_ &= ~kRwDevPortsLocked;
}

int KvRwDevice::RefreshOnRequest() {
  KvReWireMixerDriver* driver = driver_.load();
  if (!driver) return -1;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  // The user's request overrides the lock, which RefreshPorts would otherwise obey even when
  // forced.
  flags_ &= ~kRwDevPortsLocked;
  return KvRwDevice_RefreshPorts(this, true);
}

// `out` is emptied first, so a device without a driver saves an empty list and not the caller's
// old entries.
void KvRwDevice_SavePorts(KvRwDevice* device, RwPortConfig* out) {
  out->ports.clear();
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  out->currentPort = static_cast<uint32_t>(device->currentPort_);
  for (KvReWireMidiPort* p : device->ports_) {
    RwSavedPort s;
    s.position = p->Position();
    const std::u16string name = p->PortName();
    // The name is cut to kRwPortNameChars - 1 characters, leaving room for the terminator by which
    // LoadPorts finds its length.
    std::memcpy(s.name, name.data(), sizeof(char16_t) * std::min<size_t>(name.size(), kRwPortNameChars - 1));
    s.bus = p->Bus();
    s.channel = p->Channel();
    s.info.size = sizeof s.info;
    // Channel details can only be asked of an open device and an on-line port; other ports are
    // saved with just the size filled in.
    if (device->handle_ && (p->Flags() & kRwPortOnline)) {
      const RwChannelRef ref{s.bus, s.channel};
      ReWireMixer_GetEventChannelInfo(device->handle_, &ref, &s.info);
    }
    DWORD words[4];
    p->GetPortSettings(words);
    // The port's four settings words are its 16-byte GUID, and LoadPorts turns them back the same
    // way.
    std::memcpy(&s.id, words, sizeof s.id);
    out->ports.push_back(s);
  }
}

// Replaces the device's ports with the saved ones, off-line at first, and then lets an unforced
// refresh confirm them against the engine.
void KvRwDevice_LoadPorts(KvRwDevice* device, const RwPortConfig& config) {
  KvReWireMixerDriver* driver = device->driver_.load();
  if (!driver) return;
  std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
  for (KvReWireMidiPort* p : device->ports_) {
    p->Detach();
    p->Release();
  }
  device->ports_.clear();
  for (const RwSavedPort& s : config.ports) {
    auto* port = new (std::nothrow) KvReWireMidiPort(device, s.position);
    // When memory runs out, the ports made so far are kept, and the current port is checked
    // against that shorter list.
    if (!port) break;
    std::u16string name(s.name, std::char_traits<char16_t>::length(s.name));
    port->Assign(name, s.bus, s.channel, false);
    GUID id = s.id;
    // A port saved without an id gets a new one, so that it can be told apart from then on.
    if (id == GUID{}) CoCreateGuid(&id);
    DWORD words[4];
    std::memcpy(words, &id, sizeof words);
    port->SetPortSettings(words);
    device->ports_.push_back(port);
  }
  device->currentPort_ = config.currentPort < device->ports_.size() ? config.currentPort : 0;
  if (device->ports_.empty()) return;
  // Ports the engine confirms come on-line; the rest stay as saved, locked
  // until the user refreshes them.
  device->flags_ |= kRwDevPortsOffline;
  KvRwDevice_RefreshPorts(device, false);
  // RefreshPorts clears the off-line flag when the saved list matches. A flag still set here means
  // that the engine did not confirm it.
  if (device->flags_ & kRwDevPortsOffline) device->flags_ |= kRwDevPortsLocked;
  driver->PortsRestoredLocked(device);
  device->PostPageNotice(kRwPortsAssigned);
}

LONG KvRwDevice_DriveBlock(KvRwDevice* device, uint64_t framePosition, DWORD frames, const void* extra) {
  KvReWireMixerDriver* driver = device->Driver();
  // A device cut off from its driver reports silence, so an output still held by a host has an
  // answer for each block.
  return driver ? KvReWireDriver_DriveBlock(driver, framePosition, frames, extra) : KVSYNTH_RENDER_SILENT;
}

// Name, bus and channel must all agree; of equal ports the first is returned, and -1 means none.
// No lock is taken here, so the caller must keep the port list from changing.
int KvRwDevice_FindPort(KvRwDevice* device, const std::u16string& name, uint16_t bus, uint16_t channel) {
  for (size_t i = 0; i < device->PortCount(); ++i) {
    const KvReWireMidiPort* p = device->Port(i);
    if (p->PortName() == name && p->Bus() == bus && p->Channel() == channel) return static_cast<int>(i);
  }
  return -1;
}
