// One VST 2 instrument instance as a soft-synth device: a MIDI output port
// whose messages reach the plug-in as events, and an audio source that
// runs the plug-in block by block. Every call into the plug-in is guarded:
// a fault marks the device faulted and it renders silence from then on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/threads/critical_section.h"
#include "platform/vst/vst2.h"
#include "softsynths/vstsynths/vstievents.h"
#include "softsynths/vstsynths/vstiqueue.h"
#include "softsynths/vstsynths/vstirecord.h"
#include "tarnk/engine/isoftsynth.h"

namespace kvvsti {

// Device state flags.
inline constexpr DWORD kVstiOpen = 1;
inline constexpr DWORD kVstiCued = 2;
inline constexpr DWORD kVstiPlaying = 4;
inline constexpr DWORD kVstiStreaming = 8;
inline constexpr DWORD kVstiEffectOpened = 16;
inline constexpr DWORD kVstiFaulted = 64;
inline constexpr DWORD kVstiOptionC = 0x200;
inline constexpr DWORD kVstiEditorIdle = 0x400;
inline constexpr DWORD kVstiEnabled = 0x800;
inline constexpr DWORD kVstiMonoFirst = 0x1000;
inline constexpr DWORD kVstiOverflow = 0x2000;
inline constexpr DWORD kVstiOptionA = 0x80000000u;

// What the device posts to its page's window: idle, and a size or display
// change (wParam width, lParam height).
inline constexpr UINT kVstiPageIdle = 0x8002;
inline constexpr UINT kVstiPageChanged = 0x8003;

// The driver's settings a device reads.
struct VstiHostSettings {
  bool exposeMultiChannel = true;
  int64_t frameSize = 60000;  // block length, 100 ns
  DWORD flushCount = 0;       // extra blocks processed after Stop
};

class CKvVstiOutput;

class CKvVstiDevice final : public PlatComObject<IKvSoftSynthDevice> {
 public:
  explicit CKvVstiDevice(const VstiHostSettings& settings);
  ~CKvVstiDevice() override;

  // Loads the library the record names and fills both: 0 loaded, 1 no VST
  // plug-in, KVERR_EXCEPTION when the plug-in faulted.
  HRESULT LoadPlugIn(VstiPlugInRecord* record);

  // Guarded calls into the plug-in (no plug-in: 0, 1, 0.0f as noted).
  intptr_t VstiDispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  // 1 when a non-empty text came back into dst; else the dispatcher's answer.
  intptr_t VstiGetString(int32_t opcode, char16_t* dst, int cch);
  intptr_t VstiSetString(int32_t opcode, const char16_t* src, int cch);
  HRESULT VstiSetParameter(int32_t index, float value);
  float VstiGetParameter(int32_t index);
  // 0 processed; 1 no plug-in or a fault.
  int VstiProcess(int32_t frames, float** outputs);

  // State stream.
  HRESULT STDMETHODCALLTYPE SaveState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE LoadState(IStream* stream) override;
  HRESULT WriteStateBlock(IStream* stream);
  HRESULT ReadStateBlock(IStream* stream);

  // Program and bank files.
  HRESULT SaveProgramFile(const char16_t* path);
  HRESULT LoadProgramFile(const char16_t* path);
  HRESULT SaveBankFile(const char16_t* path);
  HRESULT LoadBankFile(const char16_t* path);
  // The same over bytes in memory (the files' whole contents).
  HRESULT WriteProgram(std::vector<unsigned char>* out);
  HRESULT ReadProgram(const unsigned char* data, size_t size);
  HRESULT WriteBank(std::vector<unsigned char>* out);
  HRESULT ReadBank(const unsigned char* data, size_t size);
  // The folder the last program or bank file was chosen in (empty: the
  // instrument's own folder).
  const std::u16string& PresetFolder() const { return presetFolder_; }
  void SetPresetFolder(const std::u16string& folder) { presetFolder_ = folder; }
  const std::u16string& LibraryPath() const { return path_; }

  // IKvMIDIOutPort.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  LONG STDMETHODCALLTYPE GetDeviceId() override { return -1; }
  HRESULT STDMETHODCALLTYPE GetPortSettings(DWORD* settings) override;
  HRESULT STDMETHODCALLTYPE SetPortSettings(const DWORD* settings) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE GetKind(DWORD* kind) override;
  HRESULT STDMETHODCALLTYPE Open(DWORD, int64_t, KVMIDIOUTCALLBACK callback, DWORD_PTR context, DWORD) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Start(int64_t) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE StartAt(int64_t position) override;
  HRESULT STDMETHODCALLTYPE BeginStream() override;
  HRESULT STDMETHODCALLTYPE EndStream() override;
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD timed) override;
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t duration) override;
  HRESULT STDMETHODCALLTYPE SetSink(IUnknown* sink) override;
  HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) override;
  HRESULT STDMETHODCALLTYPE GetOptionA() override;
  HRESULT STDMETHODCALLTYPE SetOptionA(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetOptionB() override { return optionB_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionB(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetOptionC() override;
  HRESULT STDMETHODCALLTYPE SetOptionC(BOOL value) override;

  // IKvSoftSynthDevice.
  DWORD STDMETHODCALLTYPE GetSynthName(LPWSTR buffer, LONG length) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) override;
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override;
  HRESULT STDMETHODCALLTYPE StartAudio(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopAudio() override;
  HRESULT STDMETHODCALLTYPE SeekAudio(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginPreview() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndPreview() override { return StopAudio(); }
  LONG STDMETHODCALLTYPE Render(void* destination, int64_t position, DWORD frames, const void* transport) override;
  HRESULT STDMETHODCALLTYPE RefreshPage(DWORD flag) override;
  // The editor page (the presets, the Enable switch, the editor's site).
  HRESULT STDMETHODCALLTYPE CreatePropertyPage(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(tKVSYNTHDEVICEINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetOutputDevice(DWORD index, IKvSoftSynthDevice** out) override;

  // What the host callback answers for this device.
  intptr_t HostCallback(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  DWORD Flags() const { return flags_; }
  VstEffect* Effect() const { return effect_; }
  const std::u16string& EffectName() const { return effectName_; }
  const std::u16string& ProductName() const { return productName_; }
  int32_t RenderBlockFrames() const { return blockFrames_; }
  int32_t Outputs() const { return outputs_; }
  size_t AdditionalOutputs() const { return extra_.size(); }
  const WAVEFORMATEX& MixFormat() const { return mixFormat_; }
  const VstiHostSettings& Settings() const { return settings_; }
  const VstTimeInfo& TimeRecord() const { return time_; }
  // The pin buffers the plug-in last wrote.
  const float* OutputBuffer(int32_t pin) const;
  void MarkFaulted();
  void ClearFaulted() { __atomic_and_fetch(&flags_, ~kVstiFaulted, __ATOMIC_RELAXED); }
  // The plug-in's chunk (bank 0, program 1) copied out; empty when it has none.
  bool GetChunk(int32_t index, std::vector<unsigned char>* out);
  // The window of the open editor page, which the device posts to; null
  // when none is open.
  void AttachPage(HWND window);
  // The enable switch of the editor page.
  void SetEnabled(bool on);

  // For the additional outputs: one render step of the parent, and the
  // musical time of a render call taken over.
  HRESULT RenderStep(int64_t position, DWORD frames);
  void TakeTransport(const void* transport);
  void DropTransport() { transport_ = nullptr; }
  void Lock() { EnterCriticalSection(&lock_); }
  void Unlock() { LeaveCriticalSection(&lock_); }

 private:
  friend class CKvVstiOutput;

  intptr_t DispatchRaw(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  void NameOutputs();
  HRESULT MakeOutputs();
  VstTimeInfo* FillTime(int32_t request);
  HRESULT AskTime(int64_t time, unsigned char answer[72]);
  void SilenceBuffers();
  void ProcessEvents(CKvVstiEventBuffer* buffer);
  void PushBlock(DWORD frames);
  // Whether rendered blocks go through the queue (further outputs exist).
  bool Queued() const;
  DWORD TakeRendered(void* dst, DWORD at, DWORD wanted);
  void AdvanceTransport(int64_t duration);
  int64_t FramesToTime(int64_t frames) const;
  int64_t TimeToFrames(int64_t time) const;
  void Suspend();
  void ResumeIfEnabled();
  void Idle();
  HRESULT MakeEventBuffer(CKvVstiEventBuffer** out);

  CRITICAL_SECTION lock_;
  VstiHostSettings settings_;
  DWORD flags_ = kVstiEnabled;
  DWORD portSettings_[4] = {};
  void* library_ = nullptr;
  VstEntryPoint entry_ = nullptr;
  VstEffect* effect_ = nullptr;
  std::u16string path_;
  std::u16string presetFolder_;
  std::u16string effectName_;
  std::u16string productName_ = u"VSTi Soft Synth";
  uint32_t vendorVersion_ = 0;
  uint32_t uniqueId_ = 0;
  std::vector<CKvVstiOutput*> extra_;
  int32_t outputs_ = 1;
  CKvVstiEventBuffer* sequencer_ = nullptr;
  CKvVstiEventBuffer* live_ = nullptr;
  uint32_t held_[16][128] = {};
  int64_t liveTime_ = 0;
  uint32_t liveSample_ = 0;
  uint32_t lastRenderMs_ = 0;
  std::vector<float> audio_;
  std::vector<float*> outPins_;
  std::vector<float*> inPins_;
  int32_t blockFrames_ = 0;
  DWORD leftover_ = 0;
  VstiBlockQueue queue_;
  DWORD pendingChanged_ = 0;
  VstTimeInfo time_{};
  int32_t lastTimeFlags_ = 0;
  int64_t cuePosition_ = 0;
  int64_t currentTime_ = 0;
  uint32_t cueSample_ = 0;
  uint32_t currentSample_ = 0;
  KVMIDIOUTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  int64_t blockDuration_ = 0;
  WAVEFORMATEX mixFormat_{};
  DWORD rate_ = 44100;
  IKvMIDIInput* sink_ = nullptr;
  bool optionB_ = false;
  unsigned char transportCopy_[184] = {};
  const unsigned char* transport_ = nullptr;
  HWND pageWindow_ = nullptr;
};

// The host callback handed to a plug-in's entry point.
intptr_t VstiHostCallback(VstEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

// A further output pair of an instrument, offered as a device of its own.
class CKvVstiOutput final : public PlatComObject<IKvSoftSynthDevice> {
 public:
  CKvVstiOutput(CKvVstiDevice* parent, DWORD position, const DWORD* portSettings);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  LONG STDMETHODCALLTYPE GetDeviceId() override { return -1; }
  HRESULT STDMETHODCALLTYPE GetPortSettings(DWORD* settings) override;
  HRESULT STDMETHODCALLTYPE SetPortSettings(const DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE GetKind(DWORD* kind) override;
  HRESULT STDMETHODCALLTYPE Open(DWORD, int64_t, KVMIDIOUTCALLBACK, DWORD_PTR, DWORD) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Start(int64_t) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE StartAt(int64_t) override;
  HRESULT STDMETHODCALLTYPE BeginStream() override;
  HRESULT STDMETHODCALLTYPE EndStream() override;
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE* data, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD timed) override;
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t duration) override;
  HRESULT STDMETHODCALLTYPE SetSink(IUnknown* sink) override;
  HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) override;
  HRESULT STDMETHODCALLTYPE GetOptionA() override { return parent_ ? parent_->GetOptionA() : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionA(BOOL v) override { return parent_ ? parent_->SetOptionA(v) : S_OK; }
  HRESULT STDMETHODCALLTYPE GetOptionB() override { return parent_ ? parent_->GetOptionB() : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionB(BOOL v) override { return parent_ ? parent_->SetOptionB(v) : S_OK; }
  HRESULT STDMETHODCALLTYPE GetOptionC() override { return parent_ ? parent_->GetOptionC() : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionC(BOOL v) override { return parent_ ? parent_->SetOptionC(v) : S_OK; }
  DWORD STDMETHODCALLTYPE GetSynthName(LPWSTR buffer, LONG length) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) override;
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override;
  HRESULT STDMETHODCALLTYPE StartAudio(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopAudio() override;
  HRESULT STDMETHODCALLTYPE SeekAudio(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginPreview() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndPreview() override { return StopAudio(); }
  LONG STDMETHODCALLTYPE Render(void* destination, int64_t position, DWORD frames, const void* transport) override;
  HRESULT STDMETHODCALLTYPE SaveState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE LoadState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE RefreshPage(DWORD flag) override { return parent_ ? parent_->RefreshPage(flag) : S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(tKVSYNTHDEVICEINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetOutputDevice(DWORD, IKvSoftSynthDevice** out) override;

  DWORD Pin() const { return pin_; }
  bool Mono() const { return (flags_ & kMono) != 0; }
  bool Gone() const { return (flags_ & kGone) != 0; }
  const std::u16string& Name() const { return name_; }

 private:
  friend class CKvVstiDevice;
  static constexpr DWORD kOpen = 1, kPrepared = 2, kCued = 4, kPlaying = 8, kLive = 16, kGone = 0x2000,
                         kMono = 0x4000;
  void Push(DWORD frames);

  CKvVstiDevice* parent_;  // not referenced; the parent clears it before letting go
  DWORD position_;
  DWORD pin_ = 0;
  DWORD flags_ = 0;
  DWORD portSettings_[4] = {};
  std::u16string name_;
  WAVEFORMATEX mixFormat_{};
  VstiBlockQueue queue_;
};

}  // namespace kvvsti
