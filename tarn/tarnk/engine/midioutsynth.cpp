// The instrument face of a plain MIDI output.
#include "tarnk/engine/midioutsynth.h"

#include <new>

namespace kvengine {
namespace {

// A hardware output's stream buffer seen through the event-buffer
// interface the synth port fills: the two share the slots the port and the
// program use. Lives inside its synth, which holds its one reference, and
// is never handed out for keeps.
class StreamAsEventBuffer final : public PlatHeldComObject<IKvMIDIEventBuffer> {
 public:
  StreamAsEventBuffer() : PlatHeldComObject(1) {}
  // Keeps a plain pointer without a reference. The other methods use it unchecked, so Point must
  // run before this object is passed on, as OutputNotice does at each fill notice.
  void Point(IKvMIDIStreamBuffer* stream) { stream_ = stream; }
  // The time given is ignored; the stream buffer is simply reset.
  HRESULT STDMETHODCALLTYPE Advance(int64_t) override { return stream_->Reset(0, 0); }
  HRESULT STDMETHODCALLTYPE PackShortMessage(int64_t time, DWORD message, DWORD reserved) override {
    return stream_->AddShortEvent(time, message, reserved);
  }
  HRESULT STDMETHODCALLTYPE PackLongMessage(int64_t time, DWORD length, const BYTE* data, DWORD reserved) override {
    return stream_->AddLongEvent(time, length, data, reserved);
  }
  HRESULT STDMETHODCALLTYPE GetLastEventOffset(int64_t* out) override { return stream_->GetSpan(out); }
  HRESULT STDMETHODCALLTYPE SetStartTime(int64_t time) override { return stream_->SetBaseTime(time); }
  HRESULT STDMETHODCALLTYPE GetStartTime(int64_t* out) override { return stream_->GetBaseTime(out); }

 private:
  IKvMIDIStreamBuffer* stream_ = nullptr;
};

// Lets a plain MIDI output be driven as if it were a synth device. The MIDI calls go straight to
// the output, the audio calls do nothing, and the output's notices come back through OutputNotice,
// which passes on this object and the caller's own context in place of the output and its context.
class CKvMidiOutSynth final : public PlatComObject<IKvSoftSynthDevice> {
 public:
  explicit CKvMidiOutSynth(IKvMIDIOutPort* output) : output_(output) {}

  // The output itself answers for its own interface.
  HRESULT QueryOther(REFIID iid, void** out) override {
    // The reference handed out is one on the output, not on this wrapper, so holding it does not
    // keep the wrapper alive.
    return iid == IID_IKvMIDIOutPort ? output_->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  LONG STDMETHODCALLTYPE GetDeviceId() override { return output_->GetDeviceId(); }
  HRESULT STDMETHODCALLTYPE GetPortSettings(DWORD* settings) override { return output_->GetPortSettings(settings); }
  HRESULT STDMETHODCALLTYPE SetPortSettings(const DWORD* settings) override {
    return output_->SetPortSettings(settings);
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override { return output_->GetName(buffer, length); }
  // Not a soft synth: stops follow the mixer's rule.
  HRESULT STDMETHODCALLTYPE GetKind(DWORD* out) override {
    if (out) *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(DWORD buffers, int64_t latency, KVMIDIOUTCALLBACK callback, DWORD_PTR context,
                                 DWORD) override {
    // Stored before the output is opened, so a notice raised during Open already finds its
    // callback. The output gets this object as a plain pointer and must be closed before the
    // object goes.
    callback_ = callback;
    context_ = context;
    return output_->Open(buffers, latency, &CKvMidiOutSynth::OutputNotice, reinterpret_cast<DWORD_PTR>(this), 0);
  }
  HRESULT STDMETHODCALLTYPE Close() override { return output_->Close(); }
  HRESULT STDMETHODCALLTYPE Start(int64_t position) override { return output_->Start(position); }
  HRESULT STDMETHODCALLTYPE Stop() override { return output_->Stop(); }
  HRESULT STDMETHODCALLTYPE StartAt(int64_t position) override { return output_->StartAt(position); }
  HRESULT STDMETHODCALLTYPE BeginStream() override { return output_->BeginStream(); }
  HRESULT STDMETHODCALLTYPE EndStream() override { return output_->EndStream(); }
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE* data, DWORD length) override {
    return output_->SendLongMessage(data, length);
  }
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD) override {
    return output_->SendShortMessage(message, 0);
  }
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t length) override {
    return output_->PlayNote(message, length);
  }
  HRESULT STDMETHODCALLTYPE SetSink(IUnknown* sink) override { return output_->SetSink(sink); }
  HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) override { return output_->GetSink(out); }
  HRESULT STDMETHODCALLTYPE GetOptionA() override { return output_->GetOptionA(); }
  HRESULT STDMETHODCALLTYPE SetOptionA(BOOL value) override { return output_->SetOptionA(value); }
  HRESULT STDMETHODCALLTYPE GetOptionB() override { return output_->GetOptionB(); }
  HRESULT STDMETHODCALLTYPE SetOptionB(BOOL value) override { return output_->SetOptionB(value); }
  HRESULT STDMETHODCALLTYPE GetOptionC() override { return output_->GetOptionC(); }
  HRESULT STDMETHODCALLTYPE SetOptionC(BOOL value) override { return output_->SetOptionC(value); }
  // No audio side.
  DWORD STDMETHODCALLTYPE GetSynthName(LPWSTR buffer, LONG length) override {
    // The length is signed here but unsigned in the output's GetName: -1 would turn into
    // 4294967295, so lengths of 0 and below are skipped. The answer is 0 either way.
    if (buffer && length > 0) output_->GetName(buffer, static_cast<DWORD>(length));
    return 0;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  // These calls report success so that a caller can take the device through the usual audio steps
  // without treating it apart from a real synth.
  HRESULT STDMETHODCALLTYPE PrepareAudio(const WAVEFORMATEX*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UnprepareAudio() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartAudio(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopAudio() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SeekAudio(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginPreview() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndPreview() override { return S_OK; }
  // Nothing is written to the buffer; the answer itself tells the caller that there is no sound.
  LONG STDMETHODCALLTYPE Render(void*, int64_t, DWORD, const void*) override { return KVSYNTH_RENDER_SILENT; }
  HRESULT STDMETHODCALLTYPE SaveState(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LoadState(IStream*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeviceInfo(KvSynthDeviceInfo* info) override { return info ? S_OK : E_POINTER; }
  HRESULT STDMETHODCALLTYPE GetOutputDevice(DWORD, IKvSoftSynthDevice** out) override {
    // The pointer is cleared, so a caller that tests it instead of the S_FALSE also finds no
    // device.
    if (out) *out = nullptr;
    return S_FALSE;
  }

 private:
  // The output's notices reach the port as the instrument's would.
  static HRESULT CALLBACK OutputNotice(IKvMIDIOutPort*, DWORD message, DWORD_PTR context, void* buffer, int64_t span,
                                       DWORD_PTR) {
    auto* self = reinterpret_cast<CKvMidiOutSynth*>(context);
    // Before Open there is no callback, and a notice is answered with 0.
    if (!self || !self->callback_) return 0;
    if (message == KVMIDI_NOTICE_FILL && buffer) {
      // One wrapper serves the fills in turn and its target changes with the next one, so the
      // callback must be done with the buffer before it returns.
      self->events_.Point(static_cast<IKvMIDIStreamBuffer*>(buffer));
      // The cast to the interface comes before the pointer becomes void*, because the receiver can
      // only cast back to the exact type that went in. Other notices pass their buffer on
      // unchanged.
      buffer = static_cast<IKvMIDIEventBuffer*>(&self->events_);
    }
    return self->callback_(self, message, self->context_, buffer, span, 0);
  }

  PlatComPtr<IKvMIDIOutPort> output_;
  KVMIDIOUTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  StreamAsEventBuffer events_;
};

}  // namespace

IKvSoftSynthDevice* NewMidiOutSynth(IKvMIDIOutPort* output) {
  // Null comes back both for a missing output and for a failed allocation, so the caller needs
  // just one test.
  if (!output) return nullptr;
  return new (std::nothrow) CKvMidiOutSynth(output);
}

}  // namespace kvengine
