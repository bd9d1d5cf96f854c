// One system MIDI input as an IKvMIDIInput: it opens the device with a set
// of client buffers, packs short messages into the buffers the client
// queues (16-byte records) and hands back system-exclusive buffers, and
// passes every short message to its thru listeners, except one that is
// their own output come straight back.
#pragma once

#include <vector>

#include "platform/threads/critical_section.h"
#include "tarnk/devices/imididrivers.h"

namespace kvdevices {

inline constexpr DWORD kMidiInStateOpen = 958;
inline constexpr DWORD kMidiInStateClosing = 962;
inline constexpr DWORD kMidiInStateRunning = 963;

class KVAPI CKvMMEMIDIIn final : public PlatComObject<IKvMIDIInput> {
 public:
  explicit CKvMMEMIDIIn(UINT deviceId);
  ~CKvMMEMIDIIn() override;

  // Reads the device's capabilities; 1 when it has none (the device is dropped).
  HRESULT Init();

  HRESULT STDMETHODCALLTYPE GetInfo(DWORD* record) override;
  HRESULT STDMETHODCALLTYPE SetInfo(const DWORD* record) override;
  HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const DWORD* value) override;
  HRESULT STDMETHODCALLTYPE GetProperty(DWORD id, DWORD* out) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE Open(BYTE** buffers, DWORD* size, DWORD* count, KVMIDIINCALLBACK callback,
                                 DWORD_PTR context) override;
  HRESULT STDMETHODCALLTYPE Close(BYTE** buffers) override;
  HRESULT STDMETHODCALLTYPE Start() override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE QueueBuffer(BYTE* data, DWORD size) override;
  HRESULT STDMETHODCALLTYPE AddBuffer(BYTE* data, DWORD size) override;
  HRESULT STDMETHODCALLTYPE AddListener(IKvMIDIOutPort* listener) override;
  HRESULT STDMETHODCALLTYPE RemoveListener(IKvMIDIOutPort* listener) override;

  DWORD State() const { return state_; }
  HMIDIIN Handle() const { return handle_; }

 private:
  static void CALLBACK DeviceProc(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
  void OnShortMessage(UINT notice, DWORD message, DWORD stamp);
  void Pack(DWORD message, DWORD stamp);
  void Complete(DWORD index);
  int FindHeader(const BYTE* data) const;
  void FreeBuffers();
  LONG Notify(DWORD message, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, void* d, DWORD_PTR e);

  CRITICAL_SECTION lock_;
  DWORD clientFlag_ = 0;
  DWORD info_[4] = {};
  bool open_ = false;
  KVMIDIINCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  DWORD startTime_ = 0;
  DWORD bufferSize_ = 0;
  DWORD ringIndex_ = 0;
  DWORD bufferCount_ = 0;
  DWORD packing_ = 0;
  WCHAR name_[32] = {};
  MIDIINCAPSW caps_{};
  HMIDIIN handle_ = nullptr;
  UINT deviceId_;
  std::vector<BYTE*> buffers_;
  std::vector<MIDIHDR*> headers_;
  // Where the next record of each packing buffer goes.
  std::vector<DWORD> writeAt_;
  DWORD state_ = 0;
  DWORD lastStamp_ = 0;
  std::vector<IKvMIDIOutPort*> listeners_;  // not referenced
  // What thru passed on lately, and to how many outputs: a message that
  // comes back soon after is taken for an output wired or looped into this
  // input and goes no further, or one note would circle for ever.
  struct ThruSent {
    DWORD message;
    DWORD stamp;
    size_t copies;
  };
  ThruSent thruSent_[16] = {};
  size_t thruNext_ = 0;
  bool TakeThruEcho(DWORD message, DWORD stamp);
};

}  // namespace kvdevices
