// The DLS synthesizer device, its synth sink and its owner object.
#include "softsynths/dlssynth/dlsdevice.h"

#include <cstring>
#include <new>

#include "platform/com/persist.h"
#include "platform/threads/clock.h"
#include "platform/window.h"
#include "softsynths/common/synthpersist.h"
#include "softsynths/dlssynth/dlsdriver.h"
#include "softsynths/dlssynth/dlspages.h"
#include "softsynths/dlssynth/voicesets.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/dsp/kernels/copy.h"

namespace kvdls {

namespace {

// Runs a DirectMusic port as an audio source that the host pulls from. Render asks the host's
// callback, or a live stream buffer, for MIDI events, gives them to the port's synthesizer and
// converts the float output to the host's format. PrepareAudio creates the port and downloads the
// selected voice set; the sink set on the port passes back the synthesizer pointer that Render
// needs. Times are in 100 ns units and become samples at the prepared rate. Methods take the
// device's lock again while already holding it, so it must be re-entrant.
constexpr int64_t kDlsDevUnits = 10'000'000;  // 100 ns per second

int64_t DlsDevRound(double x) { return static_cast<int64_t>(x + 0.5); }

// The link from the port's synthesizer back to the device. The device owns the sink, so the
// pointer back isn't counted; a counted one would be a cycle that never ends. Detach clears it,
// because a port may still hold the sink after the device has gone.
class DlsDevSink final : public PlatComObject<IDirectMusicSynthSink> {
 public:
  explicit DlsDevSink(CKvDLSDevice* device) : device_(device) {}
  void Detach() { device_ = nullptr; }
  // The synthesizer is kept without a reference: the port that owns it
  // is the device's.
  HRESULT STDMETHODCALLTYPE Init(IDirectMusicSynth* synth) override {
    if (device_) device_->SetSynth(synth);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMasterClock(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLatencyClock(IUnknown** clock) override {
    if (clock) *clock = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Activate(BOOL enable) override {
    if (device_) device_->SetSinkActive(enable != FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SampleToRefTime(LONGLONG sample, REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    // A zero rate must not reach the division, so a missing device or rate gives 0. At 44,100 Hz
    // sample 441 becomes 441 * 10,000,000 / 44,100 = 100,000 units, or 10 ms.
    const DWORD rate = device_ ? device_->SampleRate() : 0;
    *time = rate ? sample * kDlsDevUnits / rate : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RefTimeToSample(REFERENCE_TIME time, LONGLONG* sample) override {
    if (!sample) return E_POINTER;
    const DWORD rate = device_ ? device_->SampleRate() : 0;
    *sample = static_cast<LONGLONG>(static_cast<double>(rate) * static_cast<double>(time) * 1e-7);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetDirectSound(IUnknown*, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDesiredBufferSize(LPDWORD frames) override {
    if (!frames) return E_POINTER;
    *frames = 0;
    return S_OK;
  }

 private:
  CKvDLSDevice* device_;
};

// The object handed out as the port's owner, with its own reference count. Its pointer to the
// device isn't counted either: after Detach the name and kind still answer, while calls that need
// the device return E_UNEXPECTED.
class DlsDevOwner final : public PlatComObject<IKvMIDIPortOwner> {
 public:
  explicit DlsDevOwner(CKvDLSDevice* device) : device_(device) {}
  void Detach() { device_ = nullptr; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, LONG length) override {
    kvsynth::CopyName(u"DLS Soft Synth", buffer, length);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetKind(DWORD* kind) override {
    if (!kind) return E_POINTER;
    *kind = 3;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetVoiceSetManager(IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!device_ || !device_->Driver() || !device_->Driver()->VoiceSets()) return E_UNEXPECTED;
    return device_->Driver()->VoiceSets()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE SelectVoiceSet(const void* descriptor) override {
    return device_ ? device_->SelectVoiceSet(static_cast<const tKVVOICESETINFO*>(descriptor)) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetVoiceSet(void* descriptor) override {
    return device_ ? device_->GetVoiceSet(static_cast<tKVVOICESETINFO*>(descriptor)) : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream) override { return device_ ? device_->Save(stream) : E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override { return device_ ? device_->Load(stream) : E_UNEXPECTED; }

 private:
  CKvDLSDevice* device_;
};

HRESULT DlsDevWrite(IStream* stream, const void* data, ULONG size, ULONG* total) {
  ULONG written = 0;
  const HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  // A stream may succeed and still take fewer bytes, so a short write becomes an error here;
  // `total` grows only by complete writes.
  if (written != size) return STG_E_MEDIUMFULL;
  *total += size;
  return S_OK;
}

HRESULT DlsDevRead(IStream* stream, void* data, ULONG size) {
  ULONG got = 0;
  const HRESULT hr = stream->Read(data, size, &got);
  if (FAILED(hr)) return hr;
  // Reading past the end of a stream can succeed with fewer bytes, so the count is checked as well
  // as the result.
  return got == size ? S_OK : STG_E_READFAULT;
}

HRESULT DlsDevWriteWords(IStream* stream, const DWORD* words, int count, ULONG* total) {
  // Room for 16 words, the largest count Save and Load pass; a longer array needs a larger buffer
  // here and in DlsDevReadWords. Bytes go out lowest first whatever the processor's order:
  // 0x12345678 is written as 78 56 34 12.
  BYTE bytes[64];
  for (int i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<BYTE>(words[i] >> (8 * b));
  return DlsDevWrite(stream, bytes, static_cast<ULONG>(4 * count), total);
}

HRESULT DlsDevReadWords(IStream* stream, DWORD* words, int count) {
  BYTE bytes[64];
  const HRESULT hr = DlsDevRead(stream, bytes, static_cast<ULONG>(4 * count));
  if (FAILED(hr)) return hr;
  // The top byte is widened to DWORD before its shift, since shifting a byte of 0x80 or more by 24
  // as an int would run into the sign bit.
  for (int i = 0; i < count; ++i)
    words[i] = static_cast<DWORD>(bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                  static_cast<DWORD>(bytes[4 * i + 3]) << 24);
  return S_OK;
}

// A name or path as 261 UTF-16 characters, zeros after the terminator.
HRESULT DlsDevWriteText(IStream* stream, const WCHAR* text, ULONG* total) {
  BYTE bytes[522] = {};
  // At most 260 characters are copied, so the last of the 261 stays zero and the field is always
  // terminated.
  for (int i = 0; i < 260 && text[i]; ++i) {
    bytes[2 * i] = static_cast<BYTE>(text[i]);
    bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return DlsDevWrite(stream, bytes, sizeof bytes, total);
}

HRESULT DlsDevReadText(IStream* stream, WCHAR* text) {
  BYTE bytes[522];
  const HRESULT hr = DlsDevRead(stream, bytes, sizeof bytes);
  if (FAILED(hr)) return hr;
  // All 522 bytes are consumed to keep the stream aligned, but `text` holds only 260 characters.
  // The last of them is forced to zero, so a full-length field loses its final character.
  for (int i = 0; i < 260; ++i) text[i] = static_cast<WCHAR>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  text[259] = 0;
  return S_OK;
}

}  // namespace

CKvDLSDevice::CKvDLSDevice(CKvDLSDriver* driver, IDirectMusic8* music) : driver_(driver), music_(music) {
  if (music_) music_->AddRef();
  voiceSet_.size = sizeof voiceSet_;
}

CKvDLSDevice::~CKvDLSDevice() {
  // The downloads belong either to a parked port or to the active one. DropParked has to go first:
  // UnloadAll would release a parked port's instruments without unloading them from it.
  DropParked();
  UnloadAll();
  if (collection_ && Manager()) Manager()->RemoveUser(voiceSet_);
  if (port_) {
    port_->Activate(FALSE);
    port_->Release();
  }
  if (collection_) collection_->Release();
  if (sequencer_) sequencer_->Release();
  if (stream_) stream_->Release();
  if (sink_) {
    // The port can keep the sink alive beyond this release, so its pointer to the device is
    // cleared first.
    static_cast<DlsDevSink*>(sink_)->Detach();
    sink_->Release();
  }
  if (owner_) {
    static_cast<DlsDevOwner*>(static_cast<IKvMIDIPortOwner*>(owner_))->Detach();
    owner_->Release();
  }
  if (music_) music_->Release();
  // ForgetDriver may have cleared the pointer already, in which case the driver isn't called back.
  if (driver_) driver_->RemoveDevice(this);
}

void CKvDLSDevice::ForgetDriver() {
  PlatCriticalSectionLock hold(&lock_);
  driver_ = nullptr;
}

CKvVoiceSetManager* CKvDLSDevice::Manager() const { return driver_ ? driver_->VoiceSets() : nullptr; }

HRESULT CKvDLSDevice::Initialize() {
  if (!driver_) return E_UNEXPECTED;
  caps_ = driver_->PortCaps();
  // A driver with no port to offer fails here, before anything is allocated.
  if (caps_.guidPort == GUID{}) return E_UNEXPECTED;
  sink_ = new (std::nothrow) DlsDevSink(this);
  auto* owner = new (std::nothrow) DlsDevOwner(this);
  owner_ = owner;
  // If only one allocation worked, the destructor releases it.
  if (!sink_ || !owner_) return E_OUTOFMEMORY;
  tKVVOICESETINFO wanted{};
  wanted.size = sizeof wanted;
  // Having no default voice set, or failing to select it, doesn't fail the device; it starts
  // without instruments until a set is chosen.
  if (Manager() && Manager()->GetDefaultVoiceSet(&wanted) == S_OK) SelectVoiceSet(&wanted);
  return S_OK;
}

HRESULT CKvDLSDevice::Describe(kvsynth::KvSynthDescription* out) {
  DescribeDlsDevice(out);
  return S_OK;
}

HRESULT CKvDLSDevice::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The owner is a separate object, so its interface comes from there. Each request for a persist
  // interface makes a new face over this device; its size limit is the 8 bytes of version and
  // count plus the body.
  if (iid == IID_IKvMIDIPortOwner) {
    if (!owner_) return E_NOINTERFACE;
    return owner_->QueryInterface(iid, out);
  }
  // The state record for the project's mixer list.
  if (iid == IID_IPersistStream || iid == IID_IPersist)
    return kvsynth::CreateSynthPersist(this, 8 + kDlsStateBytesV3, out);
  if (iid == IID_ISpecifyPropertyPages)
    return DlsCreatePageSpecifier(static_cast<IKvSoftSynthDevice*>(this), true, out);
  return CKvSoftSynthDeviceBase::QueryInterface(iid, out);
}

HRESULT CKvDLSDevice::QueryService(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IKvMIDIPortOwner) return owner_ ? owner_->QueryInterface(iid, out) : E_NOINTERFACE;
  // The owner is available without a driver; the two services below are not.
  if (!driver_) return E_NOINTERFACE;
  if (iid == IID_IKvSoftSynthClass) return driver_->QueryInterface(iid, out);
  if (iid == IID_IKvVoiceSetManager) return driver_->QueryService(iid, out);
  return E_NOINTERFACE;
}

HRESULT CKvDLSDevice::GetOwner(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!owner_) return S_FALSE;
  return owner_->QueryInterface(IID_IKvMIDIPortOwner, reinterpret_cast<void**>(out));
}

void CKvDLSDevice::SetSinkActive(bool on) {
  PlatCriticalSectionLock hold(&lock_);
  if (on) flags_ |= kDlsSinkActive;
  else flags_ &= ~kDlsSinkActive;
}

// --- voice sets and patches ---

HRESULT CKvDLSDevice::GetVoiceSet(tKVVOICESETINFO* out) {
  if (!out) return E_POINTER;
  CopyVoiceSet(out, voiceSet_);
  return S_OK;
}

HRESULT CKvDLSDevice::SelectVoiceSet(const tKVVOICESETINFO* info) {
  if (!info) return E_UNEXPECTED;
  // Selecting the current set again would reload all its instruments for nothing. A set whose
  // collection was never obtained doesn't count as selected and is tried again.
  if (collection_ && SameVoiceSet(*info, voiceSet_)) return S_OK;
  // A parked port still holds the old set's instruments and must not be reused with the new one.
  DropParked();
  if (Manager()) Manager()->RemoveUser(voiceSet_);
  CopyVoiceSet(&voiceSet_, *info);
  if (collection_) collection_->Release();
  collection_ = nullptr;
  if (!info->collection) return E_UNEXPECTED;
  HRESULT hr = info->collection->QueryInterface(IID_IDirectMusicCollection, reinterpret_cast<void**>(&collection_));
  if (FAILED(hr)) return hr;
  // Without a port the collection is only kept; PrepareAudio downloads it once a port exists.
  if (port_) hr = DownloadAll();
  if (Manager()) Manager()->AddUser(voiceSet_);
  return SUCCEEDED(hr) ? S_OK : hr;
}

void CKvDLSDevice::UnloadAll() {
  for (Downloaded& d : downloaded_) {
    // Unloading needs the port that took the download; with none, only the reference is released.
    if (port_) port_->UnloadInstrument(d.instrument);
    d.instrument->Release();
  }
  downloaded_.clear();
  flags_ &= ~kDlsDownloaded;
}

HRESULT CKvDLSDevice::DownloadAll() {
  if (!port_) return S_FALSE;
  if (!collection_) return E_UNEXPECTED;
  UnloadAll();
  HRESULT hr = S_OK;
  // Enumeration ends at the first answer other than S_OK. An empty collection therefore leaves
  // `hr` at S_OK and counts as downloaded.
  for (DWORD i = 0;; ++i) {
    DWORD patch = 0;
    if (collection_->EnumInstrument(i, &patch, nullptr, 0) != S_OK) break;
    PlatComPtr<IDirectMusicInstrument> instrument;
    hr = collection_->GetInstrument(patch, instrument.put());
    if (hr != S_OK) break;
    // One range over all 128 MIDI notes, so each instrument is downloaded complete.
    DMUS_NOTERANGE range{0, 127};
    IDirectMusicDownloadedInstrument* got = nullptr;
    hr = port_->DownloadInstrument(instrument.get(), &got, &range, 1);
    if (hr != S_OK) break;
    // The list takes over the reference from DownloadInstrument; UnloadAll or DropParked gives it
    // back.
    downloaded_.push_back({patch, got});
  }
  // A failure part way removes what was already loaded, so the port isn't left with half a set.
  if (FAILED(hr)) {
    UnloadAll();
    return hr;
  }
  SetAllPatches();
  flags_ |= kDlsDownloaded;
  return S_OK;
}

void CKvDLSDevice::SetAllPatches() {
  for (DWORD c = 0; c < 16; ++c) SetChannelPatch(c, patches_[c]);
}

// Bank and program bytes go out as MIDI data bytes: seven bits each.
HRESULT CKvDLSDevice::SetChannelPatch(DWORD channel, DWORD patch) {
  // Bank select high (controller 0) and low (controller 32) must precede the program change,
  // because a synthesizer applies the bank only when the program arrives. Patch 0x00010203 on
  // channel 2 goes out as 0x000100B2, 0x000220B2 and 0x000003C2.
  if (channel > 15) return E_INVALIDARG;
  SendShortMessage(0xB0 | channel | 0x00u << 8 | ((patch >> 16) & 0x7F) << 16, 0);
  SendShortMessage(0xB0 | channel | 0x20u << 8 | ((patch >> 8) & 0x7F) << 16, 0);
  SendShortMessage(0xC0 | channel | (patch & 0x7F) << 8, 0);
  // Kept even when the messages were dropped because nothing is playing; Start, BeginStream and
  // PrepareAudio send the patches again.
  patches_[channel] = patch;
  second_[channel] = 0;
  return S_OK;
}

HRESULT CKvDLSDevice::SetGmReset(bool on) {
  if (on) flags_ |= kDlsGmReset;
  else flags_ &= ~kDlsGmReset;
  // A universal system exclusive message to all devices (0x7F), whose fifth byte switches General
  // MIDI 2 on (3) or General MIDI off (2).
  const BYTE message[6] = {0xF0, 0x7E, 0x7F, 0x09, static_cast<BYTE>(on ? 0x03 : 0x02), 0xF7};
  return SendLongMessage(message, sizeof message);
}

// --- MIDI side ---

HRESULT CKvDLSDevice::Open(DWORD, int64_t, KVMIDIOUTCALLBACK callback, DWORD_PTR context, DWORD) {
  // Allocated before the lock is taken, so running out of memory leaves an earlier buffer and
  // callback as they were.
  auto* buffer = new (std::nothrow) kvsynth::CKvDLSEventBuffer(music_);
  if (!buffer) return E_OUTOFMEMORY;
  HRESULT hr = buffer->Allocate(kvsynth::kDlsEventBufferBytes);
  if (FAILED(hr)) {
    buffer->Release();
    return hr;
  }
  {
    PlatCriticalSectionLock hold(&lock_);
    if (sequencer_) sequencer_->Release();
    sequencer_ = buffer;
    callback_ = callback;
    context_ = context;
    startPosition_ = sequencerTime_ = blockEnd_ = 0;
    streamSample_ = 0;
  }
  // The notice goes out without the lock, so the host may call the device from another thread
  // meanwhile. The device counts as open only once the host has accepted; a refusal undoes the
  // buffer and callback.
  hr = callback ? callback(this, KVMIDI_NOTICE_OPEN, context, nullptr, 0, 0) : S_OK;
  if (FAILED(hr)) {
    PlatCriticalSectionLock hold(&lock_);
    sequencer_->Release();
    sequencer_ = nullptr;
    callback_ = nullptr;
    context_ = 0;
    return hr;
  }
  PlatCriticalSectionLock hold(&lock_);
  flags_ |= kDlsOpen;
  return S_OK;
}

HRESULT CKvDLSDevice::Close() {
  KVMIDIOUTCALLBACK callback = nullptr;
  DWORD_PTR context = 0;
  {
    PlatCriticalSectionLock hold(&lock_);
    if (!(flags_ & kDlsOpen)) return KVERR_NOTENABLED;
    // Copied under the lock, then called without it. If the host refuses the close notice, the
    // device stays open with nothing changed.
    callback = callback_;
    context = context_;
  }
  if (callback) {
    const HRESULT hr = callback(this, KVMIDI_NOTICE_CLOSE, context, nullptr, 0, 0);
    if (FAILED(hr)) return hr;
  }
  PlatCriticalSectionLock hold(&lock_);
  flags_ &= ~(kDlsOpen | kDlsSequencing);
  callback_ = nullptr;
  context_ = 0;
  if (sequencer_) sequencer_->Release();
  sequencer_ = nullptr;
  return S_OK;
}

HRESULT CKvDLSDevice::Start(int64_t) {
  PlatCriticalSectionLock hold(&lock_);
  // The flag and the render time must be set before SetAllPatches: the flag lets the messages
  // through, and the time places them right at `blockEnd_`.
  flags_ = (flags_ | kDlsLive) & ~kDlsSequencing;
  lastRender_ = KvGetMillisec();
  SetAllPatches();
  return S_OK;
}

HRESULT CKvDLSDevice::Stop() {
  PlatCriticalSectionLock hold(&lock_);
  flags_ &= ~kDlsLive;
  PostToPage(kDlsPageKeys, 1);
  return S_OK;
}

// --- the open page ---

void CKvDLSDevice::SetPage(kvsynth::CKvKeySchedule* keys, HWND window) {
  PlatCriticalSectionLock hold(&lock_);
  // Neither pointer is owned. The page has to pass null keys before its schedule goes away,
  // because Render adds to it under this lock.
  pageKeys_ = keys;
  pageWindow_ = keys ? window : nullptr;
}

void CKvDLSDevice::PostToPage(UINT message, WPARAM wParam) {
  // Posting doesn't wait for the window, so Render can call this without being held up by the
  // page. The callers hold the lock that guards both pointers.
  if (pageKeys_ && pageWindow_) PostMessageW(pageWindow_, message, wParam, 0);
}

HRESULT CKvDLSDevice::RefreshPage(DWORD) {
  PlatCriticalSectionLock hold(&lock_);
  PostToPage(kDlsPageKeys, 0);
  return S_OK;
}

// The page channel's notes of a block, each due when it sounds.
void CKvDLSDevice::ScheduleKeys(IDirectMusicBuffer8* music) {
  if (!pageKeys_ || !music) return;
  REFERENCE_TIME start = 0;
  if (FAILED(music->GetStartTime(&start))) return;
  const int64_t now = Plat_NowMs();
  // The events are walked from the start of the buffer, wherever an earlier reader stopped.
  music->ResetReadPtr();
  REFERENCE_TIME time = 0;
  DWORD group = 0, size = 0;
  LPBYTE data = nullptr;
  while (music->GetNextEvent(&time, &group, &size, &data) == S_OK) {
    // Longer events, such as system exclusive data, don't fit a packed short message and are
    // skipped.
    if (!data || size == 0 || size > 3 || (data[0] & 0x0F) != pageChannel_) continue;
    DWORD message = data[0];
    // Packs status and data bytes lowest first: 90 3C 64 becomes 0x00643C90.
    for (DWORD i = 1; i < size; ++i) message |= static_cast<DWORD>(data[i]) << (8 * i);
    // From 100 ns units to milliseconds: an event 250,000 units after the buffer's start is due 25
    // ms from now.
    const int64_t offset = time > start ? (time - start) / 10'000 : 0;
    pageKeys_->Add(now + offset, message);
  }
}

void CKvDLSDevice::Restart() {
  // Without a port there is nothing to cycle, so StartAt and BeginStream also work before
  // PrepareAudio.
  if (!port_) return;
  port_->Activate(FALSE);
  port_->Activate(TRUE);
}

HRESULT CKvDLSDevice::StartAt(int64_t position) {
  PlatCriticalSectionLock hold(&lock_);
  // `startPosition_` is kept apart from the running time so that PrepareAudio can work out the
  // sample position again at a new rate.
  startPosition_ = sequencerTime_ = position;
  if (sequencer_) {
    sequencer_->Advance(0);
    sequencer_->SetStartTime(position);
  }
  // Drops the rest of the block in hand, so the next Render asks the host for events from the new
  // position.
  framesLeft_ = 0;
  blockEnd_ = position;
  // At 48,000 Hz a position of 5,000,000 units (half a second) is sample 24,000.
  synthSample_ = streamSample_ = DlsDevRound(static_cast<double>(position) * 1e-7 * format_.nSamplesPerSec);
  Restart();
  flags_ |= kDlsSequencing;
  return S_OK;
}

HRESULT CKvDLSDevice::BeginStream() {
  {
    // A quick test that spares the allocation; it is repeated below because the lock is given up
    // in between.
    PlatCriticalSectionLock hold(&lock_);
    if (flags_ & kDlsStreaming) return S_OK;
  }
  auto* buffer = new (std::nothrow) kvsynth::CKvDLSEventBuffer(music_);
  if (!buffer) return E_OUTOFMEMORY;
  const HRESULT hr = buffer->Allocate(kvsynth::kDlsEventBufferBytes);
  if (FAILED(hr)) {
    buffer->Release();
    return hr;
  }
  PlatCriticalSectionLock hold(&lock_);
  if (flags_ & kDlsStreaming) {
    buffer->Release();  // another caller began it meanwhile
    return S_OK;
  }
  if (stream_) stream_->Release();
  stream_ = buffer;
  blockEnd_ = 0;
  streamSample_ = 0;
  stream_->SetStartTime(0);
  Restart();
  // As in Start, the flag and render time come before the patches, which would otherwise be
  // dropped or wrongly timed.
  flags_ |= kDlsStreaming;
  lastRender_ = KvGetMillisec();
  SetAllPatches();
  return S_OK;
}

HRESULT CKvDLSDevice::EndStream() {
  PlatCriticalSectionLock hold(&lock_);
  if (!(flags_ & kDlsStreaming)) return S_OK;
  if (stream_) stream_->Release();
  stream_ = nullptr;
  flags_ &= ~kDlsStreaming;
  blockEnd_ = 0;
  streamSample_ = 0;
  PostToPage(kDlsPageKeys, 1);
  return S_OK;
}

bool CKvDLSDevice::LiveAllowed() const {
  // Needs an open device, a running mode and a synthesizer. When this is false the senders drop
  // the message and return S_OK, so input while stopped is no error.
  return (flags_ & kDlsOpen) && (flags_ & (kDlsLive | kDlsStreaming)) && synth_;
}

// Live mode shares the sequencer's buffer; otherwise events go to the stream's. Either may be
// null, so callers test the result.
kvsynth::CKvDLSEventBuffer* CKvDLSDevice::LiveBuffer() const { return (flags_ & kDlsLive) ? sequencer_ : stream_; }

HRESULT CKvDLSDevice::SendShortMessage(DWORD message, DWORD) {
  PlatCriticalSectionLock hold(&lock_);
  if (!LiveAllowed()) return S_OK;
  // System messages have no channel and aren't taken as short messages.
  if ((message & 0xFF) >= 0xF0) return S_OK;
  kvsynth::CKvDLSEventBuffer* buffer = LiveBuffer();
  if (!buffer) return S_OK;
  // Places the message as far after the last block's end as real time has moved since it was
  // rendered: 12 ms later is `blockEnd_` + 120,000. This keeps the spacing of notes played between
  // two renders.
  const int64_t now = static_cast<int64_t>(KvGetMillisec() - lastRender_) * 10'000;
  return buffer->PackShortMessage(blockEnd_ + now, message, 0);
}

HRESULT CKvDLSDevice::SendLongMessage(const BYTE* data, DWORD length) {
  if (!data && length) return E_POINTER;
  PlatCriticalSectionLock hold(&lock_);
  if (!LiveAllowed()) return S_OK;
  kvsynth::CKvDLSEventBuffer* buffer = LiveBuffer();
  return buffer ? buffer->PackLongMessage(0, length, data, 0) : S_OK;
}

HRESULT CKvDLSDevice::PlayNote(DWORD message, int64_t duration) {
  PlatCriticalSectionLock hold(&lock_);
  if (!LiveAllowed()) return S_OK;
  kvsynth::CKvDLSEventBuffer* buffer = LiveBuffer();
  if (!buffer) return S_OK;
  HRESULT hr = buffer->PackShortMessage(blockEnd_, message, 0);
  if (SUCCEEDED(hr) && duration > 0) {
    // Builds the note-off from the note-on's channel and key, with the release velocity taken from
    // the top byte: 0x40643C90 gives 0x00403C80.
    const DWORD off = 0x80u | (message & 0x0Fu) | (message & 0x7F00u) | (((message >> 24) & 0x7Fu) << 16);
    hr = buffer->PackShortMessage(blockEnd_ + duration, off, 0);
  }
  return hr;
}

// --- audio side ---

HRESULT CKvDLSDevice::PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) {
  if (caps_.guidPort == GUID{}) return E_UNEXPECTED;
  if (!format || !music_) return E_POINTER;
  if (!maxFrames || !format->nSamplesPerSec || !format->nChannels) return E_INVALIDARG;
  // Parks or releases the present port first, so at most one port, active or parked, owns the
  // entries in `downloaded_`.
  UnprepareAudio();
  format_ = *format;
  // Only the base structure was copied, so the extension bytes that `cbSize` announces don't
  // follow it.
  format_.cbSize = 0;
  // More than two channels are rendered as stereo; KvAudio_Copy takes the result to the host's
  // format.
  const DWORD channels = format->nChannels > 1 ? 2 : 1;
  if (TakeParked(format->nSamplesPerSec, channels)) {
    PlatCriticalSectionLock hold(&lock_);
    renderBuffer_.assign(static_cast<size_t>(maxFrames) * synthFormat_.nChannels, 0.0f);
    maxFrames_ = maxFrames;
    synthSample_ = DlsDevRound(static_cast<double>(startPosition_) * 1e-7 * format_.nSamplesPerSec);
    streamSample_ = 0;
    SetAllPatches();
    return S_OK;
  }
  // The parked port didn't fit. It goes before a new one is made, since both would use the same
  // download list.
  DropParked();
  DMUS_PORTPARAMS8 params{};
  params.dwSize = sizeof params;
  params.dwValidParams = DMUS_PORTPARAMS_VOICES | DMUS_PORTPARAMS_CHANNELGROUPS | DMUS_PORTPARAMS_AUDIOCHANNELS |
                         DMUS_PORTPARAMS_SAMPLERATE | DMUS_PORTPARAMS_EFFECTS | DMUS_PORTPARAMS_SHARE;
  params.dwVoices = 512;
  params.dwChannelGroups = 2;
  params.dwAudioChannels = channels;
  params.dwSampleRate = format->nSamplesPerSec;
  params.fShare = TRUE;
  IUnknown* created = nullptr;
  HRESULT hr = music_->CreatePort(caps_.guidPort, &params, &created, nullptr);
  if (FAILED(hr)) return hr;
  IDirectMusicPort* port = static_cast<IDirectMusicPort*>(created);
  PlatComPtr<IKsControl> control;
  hr = port->QueryInterface(IID_IKsControl, control.putVoid());
  if (SUCCEEDED(hr)) {
    // Setting the sink is how `synth_` gets its value: the synthesizer is passed to the sink's
    // Init, which gives it to the device. It must come before activation and the format query.
    KSPROPERTY property{GUID_DMUS_PROP_SetSynthSink, 0, KSPROPERTY_TYPE_SET};
    IDirectMusicSynthSink* sink = sink_;
    hr = control->KsProperty(&property, sizeof property, &sink, sizeof sink, nullptr);
  }
  control = nullptr;
  if (SUCCEEDED(hr)) hr = port->SetNumChannelGroups(2);
  if (SUCCEEDED(hr)) hr = port->Activate(TRUE);
  DWORD size = sizeof synthFormat_;
  if (SUCCEEDED(hr)) hr = synth_ ? synth_->GetFormat(&synthFormat_, &size) : DMUS_E_NOSYNTHSINK;
  // The render buffer is an array of floats, so only 32-bit samples fit it.
  if (SUCCEEDED(hr) && (!synthFormat_.nBlockAlign || synthFormat_.wBitsPerSample != 32)) hr = E_UNEXPECTED;
  if (FAILED(hr)) {
    port->Release();
    // The synthesizer pointer isn't counted and must not outlive the port just released.
    synth_ = nullptr;
    return hr;
  }
  renderBuffer_.assign(static_cast<size_t>(maxFrames) * synthFormat_.nChannels, 0.0f);
  PlatCriticalSectionLock hold(&lock_);
  port_ = port;
  maxFrames_ = maxFrames;
  synthSample_ = DlsDevRound(static_cast<double>(startPosition_) * 1e-7 * format_.nSamplesPerSec);
  streamSample_ = 0;
  // A failed download doesn't fail the preparation. The port then stays without the downloaded
  // flag, so UnprepareAudio will release it rather than park it.
  DownloadAll();
  return S_OK;
}

HRESULT CKvDLSDevice::UnprepareAudio() {
  PlatCriticalSectionLock hold(&lock_);
  // A fully loaded port is set aside, deactivated, with its instruments still downloaded. The next
  // preparation at the same rate and channel count then needs neither a new port nor another
  // download.
  if (port_ && synth_ && (flags_ & kDlsDownloaded) && !parkedPort_) {
    port_->Activate(FALSE);
    parkedPort_ = port_;
    parkedSynth_ = synth_;
    parkedRate_ = format_.nSamplesPerSec;
    parkedChannels_ = format_.nChannels > 1 ? 2 : 1;
  } else if (port_) {
    // The instruments must be unloaded while the port still exists.
    UnloadAll();
    port_->Activate(FALSE);
    port_->Release();
  }
  port_ = nullptr;
  synth_ = nullptr;
  renderBuffer_.clear();
  renderBuffer_.shrink_to_fit();
  maxFrames_ = 0;
  return S_OK;
}

// A parked port serves a new preparation at the same rate and channel
// count; anything else drops it with its downloads.
bool CKvDLSDevice::TakeParked(DWORD rate, DWORD channels) {
  PlatCriticalSectionLock hold(&lock_);
  if (!parkedPort_ || parkedRate_ != rate || parkedChannels_ != channels) return false;
  DWORD size = sizeof synthFormat_;
  // On failure the port stays parked, perhaps activated; PrepareAudio then calls DropParked, which
  // deactivates and releases it.
  if (FAILED(parkedPort_->Activate(TRUE)) || FAILED(parkedSynth_->GetFormat(&synthFormat_, &size))) return false;
  port_ = parkedPort_;
  synth_ = parkedSynth_;
  parkedPort_ = nullptr;
  parkedSynth_ = nullptr;
  return true;
}

void CKvDLSDevice::DropParked() {
  PlatCriticalSectionLock hold(&lock_);
  if (!parkedPort_) return;
  // While a port is parked, the whole list belongs to it, so unloading goes to `parkedPort_` and
  // not to `port_`.
  for (Downloaded& d : downloaded_) {
    parkedPort_->UnloadInstrument(d.instrument);
    d.instrument->Release();
  }
  downloaded_.clear();
  flags_ &= ~kDlsDownloaded;
  parkedPort_->Activate(FALSE);
  parkedPort_->Release();
  parkedPort_ = nullptr;
  parkedSynth_ = nullptr;
}

HRESULT CKvDLSDevice::StopAudio() {
  PlatCriticalSectionLock hold(&lock_);
  // Pending events are emptied before the restart, so old notes don't sound afterwards.
  if (sequencer_) sequencer_->Advance(0);
  if (stream_) stream_->Advance(0);
  Restart();
  return S_OK;
}

// The buffer's events go to the synthesizer and an open page's keys; its
// program changes become the channels' patches; then it is emptied.
// Whether a program change was taken over.
bool CKvDLSDevice::Hand(kvsynth::CKvDLSEventBuffer* buffer) {
  // Expects the lock held and `synth_` set, as Render ensures. The events must reach the
  // synthesizer and the page before Advance(0) empties the buffer.
  IDirectMusicBuffer8* music = buffer->MusicBuffer();
  DWORD used = 0;
  if (music && SUCCEEDED(music->GetUsedBytes(&used)) && used) {
    REFERENCE_TIME start = 0;
    LPBYTE raw = nullptr;
    music->GetStartTime(&start);
    music->GetRawBufferPtr(&raw);
    synth_->PlayBuffer(start, raw, used);
    ScheduleKeys(music);
  }
  bool taken = false;
  for (DWORD c = 0; c < 16; ++c)
    if (buffer->TakeProgramChange(c)) {
      // Recording the host's program changes keeps a later SetAllPatches from putting back older
      // patches.
      patches_[c] = buffer->LastProgram(c);
      second_[c] = 0;
      taken = true;
    }
  buffer->Advance(0);
  return taken;
}

LONG CKvDLSDevice::Render(void* destination, int64_t, DWORD frames, const void* transport) {
  if (!destination) return KVSYNTH_RENDER_FAILED;
  PlatCriticalSectionLock hold(&lock_);
  if (!port_ || !synth_ || !maxFrames_) return KVSYNTH_RENDER_SILENT;
  // The render buffer holds `maxFrames_` frames; a larger request is cut, and the returned count
  // tells the caller so.
  if (frames > maxFrames_) frames = maxFrames_;
  const DWORD rate = format_.nSamplesPerSec;
  const DWORD channels = synthFormat_.nChannels;
  // The transport block is read by byte offset: flags at 4 and, if bit 0x80 is set, a 64-bit time
  // at 32. That time moves both the sequencer and the sample position, so 10,000,000 units at
  // 48,000 Hz gives sample 48,000.
  if (transport) {
    DWORD flags = 0;
    std::memcpy(&flags, static_cast<const BYTE*>(transport) + 4, 4);
    if (flags & 0x80) {
      int64_t time = 0;
      std::memcpy(&time, static_cast<const BYTE*>(transport) + 32, 8);
      sequencerTime_ = time;
      synthSample_ = DlsDevRound(static_cast<double>(time) * 1e-7 * rate);
    }
  }
  float* out = renderBuffer_.data();
  bool failed = false;
  bool patchTaken = false;
  // With neither the sequencer nor live mode running, only the stream can sound; without one the
  // cleared buffer goes out as silence.
  if (!(flags_ & (kDlsSequencing | kDlsLive))) {
    std::fill(renderBuffer_.begin(), renderBuffer_.end(), 0.0f);
    if ((flags_ & kDlsStreaming) && stream_) {
      patchTaken |= Hand(stream_);
      lastRender_ = KvGetMillisec();
      failed = FAILED(synth_->Render(out, frames, streamSample_));
      streamSample_ += frames;
      // Computed from the total sample count, so rounding doesn't build up. With 512-frame blocks
      // at 48,000 Hz the ends are 106,666 and then 213,333, where adding the first twice would
      // give 213,332.
      blockEnd_ = static_cast<int64_t>(static_cast<double>(streamSample_) * kDlsDevUnits / rate);
      stream_->SetStartTime(blockEnd_);
    }
  } else {
    DWORD done = 0;
    while (done < frames && !failed) {
      if (framesLeft_ == 0) {
        // Asks for just the time still to fill. 512 frames at 48,000 Hz are 106,667 units, which
        // the same rounding turns back into 512 frames below.
        const int64_t duration = rate ? DlsDevRound(static_cast<double>(frames - done) / rate * 1e7) : 0;
        if (!sequencer_ || !callback_) break;
        sequencer_->SetStartTime(sequencerTime_);
        // Unlike the open and close notices, this call is made with the lock held. The callback
        // may use the device from this thread, but must not wait for another thread that needs it.
        const HRESULT hr = callback_(this, KVSYNTH_MSG_FILL, context_, static_cast<IKvMIDIEventBuffer*>(sequencer_),
                                     duration, reinterpret_cast<DWORD_PTR>(transport));
        if (FAILED(hr)) {
          failed = true;
          break;
        }
        patchTaken |= Hand(sequencer_);
        framesLeft_ = static_cast<DWORD>(DlsDevRound(static_cast<double>(duration) * 1e-7 * rate));
        sequencerTime_ += duration;
        blockEnd_ = sequencerTime_;
        // A duration that rounds to no frames would otherwise repeat this loop without end.
        if (framesLeft_ == 0) break;
      }
      const DWORD n = framesLeft_ < frames - done ? framesLeft_ : frames - done;
      std::fill(out + static_cast<size_t>(done) * channels, out + static_cast<size_t>(done + n) * channels, 0.0f);
      if (FAILED(synth_->Render(out + static_cast<size_t>(done) * channels, n, synthSample_))) failed = true;
      synthSample_ += n;
      done += n;
      framesLeft_ -= n;
      lastRender_ = KvGetMillisec();
    }
    // Leaving the loop early, for instance without a callback, leaves the tail untouched, so it is
    // cleared of the previous block's samples.
    if (done < frames)
      std::fill(out + static_cast<size_t>(done) * channels, out + static_cast<size_t>(frames) * channels, 0.0f);
  }
  if (patchTaken) PostToPage(kDlsPagePatch, 0);
  // On failure nothing is written to `destination`; the caller has to supply the silence.
  if (failed) return KVSYNTH_RENDER_SILENT;
  KvAudio_Copy(&format_, destination, &synthFormat_, out, static_cast<LONG>(frames), 1.0f);
  return static_cast<LONG>(frames);
}

// --- state ---

HRESULT CKvDLSDevice::SaveState(IStream* stream) {
  if (!stream) return E_POINTER;
  // The owner's Save leads back to this device's Save, so both routes write the same record.
  return owner_ ? static_cast<IKvMIDIPortOwner*>(owner_)->Save(stream) : Save(stream);
}

HRESULT CKvDLSDevice::LoadState(IStream* stream) {
  if (!stream) return E_POINTER;
  return owner_ ? static_cast<IKvMIDIPortOwner*>(owner_)->Load(stream) : Load(stream);
}

HRESULT CKvDLSDevice::Save(IStream* stream) {
  if (!stream) return E_POINTER;
  ULONG total = 0;
  const DWORD version = kDlsStateVersion;
  HRESULT hr = DlsDevWriteWords(stream, &version, 1, &total);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER zero{};
  // Remembers where the body's byte count belongs. A zero holds the place until the body is
  // written, then the real count goes over it.
  ULARGE_INTEGER countAt{};
  if (FAILED(hr = stream->Seek(zero, STREAM_SEEK_CUR, &countAt))) return hr;
  const DWORD none = 0;
  if (FAILED(hr = DlsDevWriteWords(stream, &none, 1, &total))) return hr;
  // Counts only the body: two texts of 522 bytes, two arrays of 64, 4 for the page channel and 16
  // for the settings, 1,192 in all.
  ULONG body = 0;
  DWORD settings[4] = {};
  GetPortSettings(settings);
  if (FAILED(hr = DlsDevWriteText(stream, voiceSet_.name, &body))) return hr;
  if (FAILED(hr = DlsDevWriteText(stream, voiceSet_.path, &body))) return hr;
  if (FAILED(hr = DlsDevWriteWords(stream, patches_, 16, &body))) return hr;
  if (FAILED(hr = DlsDevWriteWords(stream, second_, 16, &body))) return hr;
  if (FAILED(hr = DlsDevWriteWords(stream, &pageChannel_, 1, &body))) return hr;
  if (FAILED(hr = DlsDevWriteWords(stream, settings, 4, &body))) return hr;
  LARGE_INTEGER back{};
  back.QuadPart = static_cast<LONGLONG>(countAt.QuadPart);
  if (FAILED(hr = stream->Seek(back, STREAM_SEEK_SET, nullptr))) return hr;
  const DWORD count = body;
  if (FAILED(hr = DlsDevWriteWords(stream, &count, 1, &total))) return hr;
  return stream->Seek(zero, STREAM_SEEK_END, nullptr);
}

HRESULT CKvDLSDevice::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  LARGE_INTEGER zero{};
  ULARGE_INTEGER startAt{};
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &startAt);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(startAt.QuadPart);
  // A record cut short is refused, not taken for a loaded one.
  auto rewind = [&] {
    const HRESULT back = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return FAILED(back) ? back : STG_E_READFAULT;
  };
  DWORD head[2] = {};
  // A record too short even for its version and count also puts the stream back where it was.
  if (FAILED(DlsDevReadWords(stream, head, 2))) return rewind();
  const DWORD version = head[0];
  // A version from a newer format has an unknown layout and is refused with the stream put back.
  if (version == 0 || version > kDlsStateVersion) {
    rewind();
    return E_FAIL;
  }
  WCHAR name[260], path[260];
  if (FAILED(DlsDevReadText(stream, name)) || FAILED(DlsDevReadText(stream, path))) return rewind();
  DWORD patches[16] = {}, second[16] = {}, page = 0, settings[4] = {};
  // The version alone decides how much is read: 1 has just the two texts, 2 adds patches and page
  // channel, 3 the port settings. Fields an older record lacks stay zero.
  if (version >= 2) {
    if (FAILED(DlsDevReadWords(stream, patches, 16)) || FAILED(DlsDevReadWords(stream, second, 16)) ||
        FAILED(DlsDevReadWords(stream, &page, 1)))
      return rewind();
  }
  if (version >= 3 && FAILED(DlsDevReadWords(stream, settings, 4))) return rewind();
  // The record is whole: apply it.
  if (CKvVoiceSetManager* manager = Manager()) {
    // The name is tried before the path. If neither is known to the manager, the current voice set
    // stays and the rest of the record is still applied.
    LONG found = manager->FindByString(name);
    if (found < 0) found = manager->FindByString(path);
    tKVVOICESETINFO set{};
    set.size = sizeof set;
    if (found >= 0 && manager->GetVoiceSet(found, &set) == S_OK) SelectVoiceSet(&set);
  }
  // Channels run from 0 to 15, so a larger stored value is brought back to 15.
  pageChannel_ = page > 15 ? 15 : page;
  for (DWORD c = 0; c < 16; ++c) SetChannelPatch(c, patches[c]);
  // Older records leave the present port settings alone instead of setting them to zero.
  if (version >= 3) SetPortSettings(settings);
  return S_OK;
}

}  // namespace kvdls
