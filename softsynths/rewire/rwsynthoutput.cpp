// A ReWire device's output as a soft synth (see rwsynthoutput.h).
#include "softsynths/rewire/rwsynthoutput.h"

#include "softsynths/rewire/rwbinding.h"

#include "softsynths/rewire/rwdevice.h"
#include "softsynths/rewire/rwdriver.h"
#include "softsynths/rewire/rwportstream.h"
#include "tarnk/dsp/kernels/copy.h"

// Presents one output of a ReWire device as a soft synth and turns the audio engine's calls into
// steps of the mixer driver, reached through the device. PrepareAudio sizes the queue and
// configures the device's output; start, stop and preview set flags here and move the driver only
// if it is not already in that state; Render drives the device in sub-blocks and takes the audio
// from the queue. The flags are atomic because the render thread reads them while transport calls
// change them. The output holds a reference on its device from construction to destruction.
KvReWireSynthOutput::KvReWireSynthOutput(KvRwDevice* device, size_t index, uint32_t channels)
    : device_(device), index_(index), channels_(channels) {
  device_->AddRef();
}

// An output still open is deactivated first, because the device may go with the reference released
// here.
KvReWireSynthOutput::~KvReWireSynthOutput() {
  if (flags_ & kRwOutOpen) KvRwDevice_DeactivateOutput(device_);
  device_->Release();
}

// Clears the mark without deactivating anything, so neither Disconnect nor the destructor
// deactivates the output afterwards.
void KvReWireSynthOutput::Detach() { flags_ &= ~kRwOutOpen; }

HRESULT KvReWireSynthOutput::QueryInterface(REFIID iid, void** out) {
  // Answered before the base class sees it; a null `out` is left for the base class to deal with.
  if (out && iid == IID_IKvSynthContainer) {
    *out = nullptr;
    // Only the first output stands for the device's MIDI ports.
    if (index_ != 0) return E_NOINTERFACE;
    return device_->QueryInterface(iid, out);
  }
  return CKvSoftSynthDeviceBase::QueryInterface(iid, out);
}

HRESULT KvReWireSynthOutput::QueryService(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IKvSynthContainer || index_ != 0) return E_NOINTERFACE;
  return device_->QueryInterface(iid, out);
}

HRESULT KvReWireSynthOutput::Describe(kvsynth::KvSynthDescription* out) {
  KvReWireMixerDriver* driver = device_->Driver();
  const bool noPorts = driver && (driver->Flags() & kRwDrvNoMidiPorts);
  return device_->DescribeOutput(index_, noPorts, out);
}

HRESULT KvReWireSynthOutput::GetDeviceInfo(tKVSYNTHDEVICEINFO* info) {
  if (!info) return E_POINTER;
  kvsynth::KvSynthDescription d;
  const HRESULT hr = kvsynth::FillDeviceInfo(Describe(&d), d, info);
  if (FAILED(hr)) return hr;
  // The words after the inactive one: 0, 1, open by the host, whether the
  // port takes MIDI from the host's tracks, the panel, and whether the mixer
  // may close now (left alone when the engine cannot say).
  KvReWireMixerDriver* driver = device_->Driver();
  const bool noPorts = driver && (driver->Flags() & kRwDrvNoMidiPorts);
  bool takesMidi;
  // A version 1 device takes MIDI only if the driver lists its handle with a program path; without
  // a driver it takes none.
  if (device_->VersionCode() == RW_DEVICE_VERSION_1) {
    takesMidi = false;
    if (driver)
      for (const KvRwListedDevice& listed : driver->Devices())
        if (listed.handle && listed.handle == device_->Handle()) takesMidi = !listed.programPath.empty();
  } else {
    takesMidi = !noPorts;
  }
  info->reserved3[0] = 0;
  info->reserved3[1] = 1;
  info->reserved3[2] = (flags_ & kRwOutOpen) ? static_cast<DWORD>(-1) : 0;
  info->reserved3[3] = takesMidi ? 1 : 0;
  info->reserved3[4] = KvRwDevice_IsPanelAppLaunched(device_) ? 1 : 0;
  uint8_t mayClose = 0;
  if (ReWireMixer_IsCloseOK(&mayClose) == RW_OK) info->reserved3[5] = mayClose;
  return hr;
}

HRESULT KvReWireSynthOutput::SendShortMessage(DWORD message, DWORD) {
  return KvRwDevice_SendShortMessage(device_, device_->CurrentPort(), message);
}

HRESULT KvReWireSynthOutput::PlayNote(DWORD message, int64_t duration) {
  return KvRwDevice_SendNote(device_, device_->CurrentPort(), message, duration);
}

HRESULT KvReWireSynthOutput::Reserved3(DWORD launch, DWORD timeoutMs) {
  return KvRwDevice_SetPanelApp(device_, launch != 0, static_cast<LONG>(timeoutMs));
}

HRESULT KvReWireSynthOutput::Disconnect() {
  if (flags_ & kRwOutOpen) {
    KvRwDevice_DeactivateOutput(device_);
    // Clearing the flag keeps the destructor from deactivating the output a second time.
    flags_ &= ~kRwOutOpen;
  }
  return S_OK;
}

HRESULT KvReWireSynthOutput::PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) {
  if (!format) return E_POINTER;
  if (!maxFrames || !format->nSamplesPerSec || !format->nBlockAlign) return E_INVALIDARG;
  KvReWireMixerDriver* driver = device_->Driver();
  if (!driver) return E_UNEXPECTED;
  // Any earlier setup is undone first, so a second prepare with another format does not keep the
  // old queue.
  UnprepareAudio();
  const RwDriverSettings& s = driver->Settings();
  const DWORD sub = RwOutput_SubBlockFrames(s.subBlockDuration, s.wholeBlocks, format->nSamplesPerSec, maxFrames);
  HRESULT hr = CKvSoftSynthDeviceBase::PrepareAudio(format, maxFrames);
  if (SUCCEEDED(hr)) hr = queue_.Prepare(*format, sub, channels_ ? channels_ : 1);
  if (SUCCEEDED(hr)) hr = KvRwDevice_ConfigureOutput(device_, index_, *format, maxFrames);
  if (FAILED(hr)) {
    // Undoes whatever part succeeded; kRwOutAudio is set only after every step has worked, so
    // Render gives silence until then.
    UnprepareAudio();
    return hr;
  }
  flags_ |= kRwOutAudio;
  return S_OK;
}

HRESULT KvReWireSynthOutput::UnprepareAudio() {
  // The flag goes first, so a Render that begins after this writes silence instead of using the
  // queue.
  flags_ &= ~kRwOutAudio;
  KvRwDevice_UnconfigureOutput(device_, index_);
  queue_.Unprepare();
  return CKvSoftSynthDeviceBase::UnprepareAudio();
}

HRESULT KvReWireSynthOutput::SeekAudio(int64_t position) {
  KvReWireMixerDriver* driver = device_->Driver();
  if (!driver || (flags_ & kRwOutPrepared)) return S_OK;
  KvReWireDriver_Prepare(driver, static_cast<uint64_t>(position < 0 ? 0 : position));
  // A single store swaps the two flags, so the render thread never sees the output with neither
  // set in between.
  flags_.store((flags_.load() & ~kRwOutPlaying) | kRwOutPrepared);
  return S_OK;
}

HRESULT KvReWireSynthOutput::StartAudio(int64_t) {
  KvReWireMixerDriver* driver = device_->Driver();
  if (!driver || (flags_ & kRwOutPlaying)) return S_OK;
  // Several outputs can meet at one driver, so only the first to start sets it going.
  if (!(driver->Flags() & kRwDrvPlaying)) KvReWireDriver_Start(driver);
  flags_.store((flags_.load() & ~kRwOutPrepared) | kRwOutPlaying);
  return S_OK;
}

HRESULT KvReWireSynthOutput::StopAudio() {
  KvReWireMixerDriver* driver = device_->Driver();
  if (!(flags_ & (kRwOutPrepared | kRwOutPlaying))) return S_OK;
  KvRwDevice_AllNotesOff(device_, device_->CurrentPort());
  if (driver && (driver->Flags() & (kRwDrvPlaying | kRwDrvPrepared))) KvReWireDriver_Stop(driver);
  flags_ &= ~(kRwOutPrepared | kRwOutPlaying);
  clearPending_.store(true);
  // EndPreview clears the preview flag, without which BeginPreview would return early; the pair
  // starts the preview anew after the driver's stop.
  if (flags_ & kRwOutPreviewing) {
    EndPreview();
    BeginPreview();
  }
  return S_OK;
}

HRESULT KvReWireSynthOutput::BeginPreview() {
  KvReWireMixerDriver* driver = device_->Driver();
  if (!driver || (flags_ & kRwOutPreviewing)) return S_OK;
  if (!(driver->Flags() & kRwDrvPreview)) KvReWireDriver_PreviewStart(driver);
  flags_ |= kRwOutPreviewing;
  return S_OK;
}

HRESULT KvReWireSynthOutput::EndPreview() {
  KvReWireMixerDriver* driver = device_->Driver();
  if (!(flags_ & kRwOutPreviewing)) return S_OK;
  KvRwDevice_AllNotesOff(device_, device_->CurrentPort());
  if (driver && (driver->Flags() & kRwDrvPreview)) KvReWireDriver_PreviewStop(driver);
  flags_ &= ~kRwOutPreviewing;
  clearPending_.store(true);
  return S_OK;
}

LONG KvReWireSynthOutput::Render(void* destination, int64_t position, DWORD frames, const void* transport) {
  if (!destination || !frames) return KVSYNTH_RENDER_SILENT;
  KvReWireMixerDriver* driver = device_->Driver();
  const WAVEFORMATEX& format = Format();
  // The flags are read once, so the whole call decides by a single state.
  const DWORD flags = flags_.load();
  const bool running = (flags & (kRwOutPrepared | kRwOutPlaying | kRwOutPreviewing)) != 0;
  if (!driver || !(flags & kRwOutAudio) || !running) {
    if (format.nBlockAlign) KvAudio_FillSilence(&format, destination, frames);
    return KVSYNTH_RENDER_SILENT;
  }
  // The exchange takes the request once; the driver lock is needed because a drive started by
  // another output may be adding to this queue.
  if (clearPending_.exchange(false)) {
    std::lock_guard<KvRwDriverLock> hold(driver->DriverLock());
    queue_.Clear();
  }
  // The device is driven sub-block by sub-block from where the queued audio
  // ends; what a drive renders for other outputs waits in their queues.
  uint64_t at = static_cast<uint64_t>(position < 0 ? 0 : position) + queue_.Queued();
  const LONG got = queue_.Render(destination, frames, [&](DWORD sub) {
    const LONG answer = KvRwDevice_DriveBlock(device_, at, sub, transport);
    at += sub;
    return answer;
  });
  // A negative answer is a failure: the buffer is filled with silence, but the result is still
  // passed on.
  if (got < 0 && format.nBlockAlign) KvAudio_FillSilence(&format, destination, frames);
  return got;
}

HRESULT KvReWireSynthOutput::SaveState(IStream* stream) {
  if (!stream) return E_POINTER;
  // Only the first output carries the device's port configuration.
  if (index_ != 0) return RwOutputState_Write(stream, nullptr);
  RwPortConfig config;
  KvRwDevice_SavePorts(device_, &config);
  return RwOutputState_Write(stream, &config);
}

HRESULT KvReWireSynthOutput::LoadState(IStream* stream) {
  if (!stream) return E_POINTER;
  RwPortConfig config;
  bool found = false;
  const HRESULT hr = RwOutputState_Read(stream, index_ == 0, &config, &found);
  // A stream without a port configuration leaves the device's ports as they are.
  if (FAILED(hr) || !found) return hr;
  KvRwDevice_LoadPorts(device_, config);
  return hr;
}
