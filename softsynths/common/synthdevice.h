// The device every soft-synth plug-in builds on: the MIDI output port side
// (port settings, the port callback and its open state, the sink and its
// three options, live and sequenced playing) and the audio side's frame
// (prepared format and block size, the block loop that asks the engine
// for each block's MIDI before the instrument renders it). An instrument
// gives its description and its synthesis.
#pragma once

#include <atomic>

#include "platform/threads/critical_section.h"
#include "softsynths/common/synthdescribe.h"
#include "tarnk/engine/isoftsynth.h"

namespace kvsynth {

class CKvSoftSynthDeviceBase : public PlatComObject<IKvSoftSynthDevice> {
 public:
  CKvSoftSynthDeviceBase();
  ~CKvSoftSynthDeviceBase() override;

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
  HRESULT STDMETHODCALLTYPE BeginStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE* data, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD) override;
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t duration) override;
  HRESULT STDMETHODCALLTYPE SetSink(IUnknown* sink) override;
  HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) override;
  HRESULT STDMETHODCALLTYPE GetOptionA() override;
  HRESULT STDMETHODCALLTYPE SetOptionA(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetOptionB() override;
  HRESULT STDMETHODCALLTYPE SetOptionB(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetOptionC() override;
  HRESULT STDMETHODCALLTYPE SetOptionC(BOOL value) override;
  DWORD STDMETHODCALLTYPE GetSynthName(LPWSTR buffer, LONG length) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX* format, DWORD maxFrames) override;
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override;
  HRESULT STDMETHODCALLTYPE StartAudio(int64_t) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE StopAudio() override;
  HRESULT STDMETHODCALLTYPE SeekAudio(int64_t) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE BeginPreview() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE EndPreview() override { return S_FALSE; }
  LONG STDMETHODCALLTYPE Render(void* destination, int64_t position, DWORD frames, const void* transport) override;
  // The port settings are the whole state this frame knows of.
  HRESULT STDMETHODCALLTYPE SaveState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE LoadState(IStream* stream) override;
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(tKVSYNTHDEVICEINFO* info) override;
  HRESULT STDMETHODCALLTYPE GetOutputDevice(DWORD index, IKvSoftSynthDevice** out) override;

  bool IsOpen() const { return open_; }
  bool Sequencing() const { return sequencing_; }
  const WAVEFORMATEX& Format() const { return format_; }
  DWORD MaxFrames() const { return maxFrames_; }

 protected:
  virtual HRESULT Describe(KvSynthDescription* out) = 0;
  // The instrument's sequencer buffer, made when the port opens and let go
  // when it closes; null plays no sequenced MIDI.
  virtual IKvMIDIEventBuffer* CreateEventBuffer() { return nullptr; }
  // Messages to play at once, under the device lock.
  virtual HRESULT PlayShort(DWORD message) = 0;
  virtual HRESULT PlayLong(const BYTE*, DWORD) { return S_OK; }
  // Every sounding note ends, under the device lock.
  virtual void AllNotesOff() {}
  // One block: `events` (or null) holds its MIDI from its start time on;
  // frames written, KVSYNTH_RENDER_SILENT or KVSYNTH_RENDER_FAILED. Under
  // the device lock.
  virtual LONG RenderBlock(void* destination, DWORD frames, IKvMIDIEventBuffer* events, int64_t start) = 0;

  // The host's port callback and its context, from Open (null before).
  KVMIDIOUTCALLBACK PortCallback() const { return callback_; }
  DWORD_PTR PortContext() const { return context_; }

  // Held by every operation on the MIDI state and through a whole block.
  CRITICAL_SECTION lock_;

 private:
  struct PendingNoteOff {
    int64_t due;  // on the rendered-audio clock
    DWORD message;
  };
  HRESULT Notify(DWORD message);
  void PlayDueNoteOffs(int64_t until);

  DWORD settings_[4] = {};
  KVMIDIOUTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  bool open_ = false;
  bool sequencing_ = false;
  int64_t streamTime_ = 0;  // start of the next block, 100 ns
  IKvMIDIEventBuffer* events_ = nullptr;
  IKvMIDIInput* sink_ = nullptr;
  bool optionA_ = false;
  bool optionB_ = false;
  bool optionC_ = false;
  WAVEFORMATEX format_{};
  DWORD maxFrames_ = 0;
  int64_t clock_ = 0;  // audio rendered so far, 100 ns
  PendingNoteOff noteOffs_[32] = {};
};

}  // namespace kvsynth
