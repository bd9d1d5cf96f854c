// The instrument face of a plain MIDI output.
#include "tarnk/engine/midioutsynth.h"

#include <new>

namespace kvengine {
namespace {

class CKvMidiOutSynth final : public PlatComObject<IKvSoftSynthDevice> {
 public:
  explicit CKvMidiOutSynth(IKvMIDIOutput* output) : output_(output) { output_->AddRef(); }
  ~CKvMidiOutSynth() override { output_->Release(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // The output itself answers for its own interface.
    if (iid == IID_IKvMIDIOutput) return output_->QueryInterface(iid, out);
    return PlatComObject<IKvSoftSynthDevice>::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE GetClassId(GUID* out) override {
    if (!out) return E_POINTER;
    *out = GUID{};
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override { return output_->GetName(buffer, length); }
  HRESULT STDMETHODCALLTYPE GetCaps(DWORD* out) override {
    if (out) *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Open(DWORD buffers, int64_t latency, KVSYNTHDEVICECALLBACK callback, void* context,
                                 DWORD) override {
    callback_ = callback;
    context_ = context;
    return output_->Open(buffers, latency, &CKvMidiOutSynth::OutputNotice, reinterpret_cast<DWORD_PTR>(this), 0);
  }
  HRESULT STDMETHODCALLTYPE Close() override { return output_->Close(); }
  HRESULT STDMETHODCALLTYPE Start(int64_t position) override { return output_->Start(position); }
  HRESULT STDMETHODCALLTYPE Stop() override { return output_->Stop(); }
  HRESULT STDMETHODCALLTYPE Preroll(int64_t position) override { return output_->Cue(position); }
  HRESULT STDMETHODCALLTYPE StartArmed() override { return output_->StartImmediate(); }
  HRESULT STDMETHODCALLTYPE HaltArmed() override { return output_->Halt(); }
  HRESULT STDMETHODCALLTYPE SendLong(const BYTE* data, DWORD length) override {
    return output_->SendLong(data, length);
  }
  HRESULT STDMETHODCALLTYPE SendShort(DWORD message, DWORD) override { return output_->ShortMsg(message, 0); }
  // The output's note slot takes a note length: 0 sends the note alone.
  HRESULT STDMETHODCALLTYPE SendTimed(DWORD message, int64_t length) override {
    return output_->PlayNote(message, length);
  }
  HRESULT STDMETHODCALLTYPE SetLink(DWORD value) override {
    link_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLink(DWORD* out) override {
    if (!out) return E_POINTER;
    *out = link_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Shutdown() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StartAt(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE StopAt() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CueAt(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Arm() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Disarm() override { return S_OK; }
  LONG STDMETHODCALLTYPE Render(void*, int64_t, DWORD, const void*) override { return -2; }
  HRESULT STDMETHODCALLTYPE GetInfo(KvSynthDeviceInfo* info) override { return info ? S_OK : E_POINTER; }
  HRESULT STDMETHODCALLTYPE GetExtraOutput(DWORD, IKvSoftSynthDevice** out) override {
    if (out) *out = nullptr;
    return S_FALSE;
  }

 private:
  // The output's notices reach the port as the instrument's would.
  static LONG CALLBACK OutputNotice(IKvMIDIOutput*, DWORD message, DWORD_PTR context, IKvMIDIStreamBuffer* buffer,
                                    int64_t span, DWORD_PTR) {
    auto* self = reinterpret_cast<CKvMidiOutSynth*>(context);
    if (!self || !self->callback_) return 0;
    return self->callback_(0, message, self->context_, buffer, span, nullptr);
  }

  IKvMIDIOutput* output_;
  KVSYNTHDEVICECALLBACK callback_ = nullptr;
  void* context_ = nullptr;
  DWORD link_ = 0;
};

}  // namespace

IKvSoftSynthDevice* NewMidiOutSynth(IKvMIDIOutput* output) {
  if (!output) return nullptr;
  return new (std::nothrow) CKvMidiOutSynth(output);
}

}  // namespace kvengine
