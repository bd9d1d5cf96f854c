// A MIDI input port of the mixer: it takes the messages of one MIDI input
// device, filters them, stamps them (the device's time while listening,
// the transport's line while running), packs them into a ring of four event
// buffers and has its dispatcher thread hand each filled buffer to the
// program's MIDI event callback. An activity ring feeds an input meter.
#pragma once

#include "tarnk/engine/midiportenum.h"

#include <atomic>
#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/midiinbuffer.h"

inline constexpr IID IID_IKVMixerMIDIOut = {0xE995E0FA, 0x9EEA, 0x437C, {0x8B, 0x43, 0xB1, 0x7C, 0x2D, 0x00, 0xCE, 0x57}};

struct IKVMixerMIDIOut : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryDeviceInterface(REFIID iid, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetName(LPCWSTR text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR buffer, DWORD length) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActive(BOOL active) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsInactive() = 0;
  virtual DWORD STDMETHODCALLTYPE GetIndex() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPortNumber(DWORD number) = 0;
  virtual DWORD STDMETHODCALLTYPE GetPortNumber() = 0;
  virtual GUID* STDMETHODCALLTYPE GetDeviceGuid(GUID* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR b) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved1(DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetActivity(float* level, DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved3(DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetLatency(int64_t* out) = 0;
};
PLAT_INTERFACE(IKVMixerMIDIOut, IID_IKVMixerMIDIOut, IUnknown);

namespace kvengine {

// The program's MIDI event callback: (mixer, message, context, a4, a5,
// port number, device GUID, a8, a9, a10, a11, a12). Messages 48 and 49 carry
// the event buffer in a4; the program reads it during the call.
// The mixer's option bit (SetOptionBits' first) under which Close takes the
// long buffers back from the device.
inline constexpr DWORD kMidiInCloseTakesBuffers = 0x800;

typedef LONG(CALLBACK* KVMIDIEVENTCALLBACK)(IKVMixer* mixer, DWORD message, void* context, DWORD_PTR a4,
                                            DWORD_PTR a5, DWORD port, const GUID* device, DWORD_PTR a8,
                                            DWORD_PTR a9, DWORD_PTR a10, DWORD_PTR a11, DWORD_PTR a12);

inline constexpr DWORD kMidiPortActive = 1;
inline constexpr DWORD kMidiPortOpen = 2;
inline constexpr DWORD kMidiPortQueue = 8;
inline constexpr DWORD kMidiPortLongBuffers = 16;
inline constexpr DWORD kMidiPortRecording = 32;
inline constexpr DWORD kMidiPortReadied = 64;
inline constexpr DWORD kMidiPortListening = 128;
inline constexpr DWORD kMidiPortRunning = 256;
inline constexpr DWORD kMidiPortStopping = 512;
inline constexpr DWORD kMidiPortInputStarted = 1024;

inline constexpr DWORD kMidiMsgListenEvents = 48;
inline constexpr DWORD kMidiMsgPlayEvents = 49;

class KVAPI CKvMIDIInputPort final : public PlatComObject<IKVMixerMIDIOut> {
 public:
  CKvMIDIInputPort(IKVMixer* mixer, IKvMIDIInput* device, DWORD index);
  ~CKvMIDIInputPort() override;

  HRESULT STDMETHODCALLTYPE QueryDeviceInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SetName(LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE GetDeviceName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE IsRealDevice(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE SetActive(BOOL active) override;
  HRESULT STDMETHODCALLTYPE IsInactive() override { return (state_ & kMidiPortActive) ? S_OK : S_FALSE; }
  DWORD STDMETHODCALLTYPE GetIndex() override { return index_; }
  HRESULT STDMETHODCALLTYPE SetPortNumber(DWORD number) override {
    portNumber_ = number;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPortNumber() override { return portNumber_; }
  GUID* STDMETHODCALLTYPE GetDeviceGuid(GUID* out) override;
  HRESULT STDMETHODCALLTYPE SetUserPair(DWORD_PTR a, DWORD_PTR b) override;
  HRESULT STDMETHODCALLTYPE GetUserPair(DWORD_PTR* a, DWORD_PTR* b) override;
  HRESULT STDMETHODCALLTYPE GetActivity(float* level, DWORD* flags) override;
  HRESULT STDMETHODCALLTYPE GetLatency(int64_t* out) override;
  HRESULT QueryOther(REFIID iid, void** out) override;
  // The device's record read as its GUID; the port's IKvPortGuid face.
  HRESULT ReadGuid(GUID* out);
  HRESULT WriteGuid(REFGUID guid);

  // The client the port notifies: null (render mode) empties the buffers
  // without a call.
  void SetClient(KVMIDIEVENTCALLBACK callback, void* context);
  // The mixer's passes.
  HRESULT Open();
  HRESULT Close();
  HRESULT CreateQueue();
  HRESULT Arm();
  HRESULT Disarm();
  HRESULT AddLongBuffers();
  HRESULT ReleaseLongBuffers();
  HRESULT ReadyDevice();
  HRESULT StartInput();
  HRESULT StopInput();
  HRESULT PrepareRecording(DWORD a, DWORD b, DWORD c, DWORD d);
  // Starts the transport's line at `time` (or the start record's position).
  HRESULT Start(int64_t time, DWORD value, const void* startRecord);
  // The four arguments reach the client as message 39's last four; they are
  // pointer-wide because the last carries the path a MIDI take is saved to.
  HRESULT Stop(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d);
  HRESULT Listen();
  HRESULT StopListening();
  // The device's notices (also reached through DeviceEntry).
  LONG OnDeviceMessage(DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3, void* p4, DWORD_PTR p5);
  DWORD State() const { return state_.load(); }
  // The MIDI driver model whose device the port wraps.
  void SetModelKind(DWORD kind) { modelKind_ = kind; }
  // The mixer goes while somebody else still holds the port: the port no
  // longer reaches it (each call then answers as a port without a mixer).
  void ForgetMixer() { mixer_ = nullptr; }
  DWORD ModelKind() const { return modelKind_; }

 private:
  static constexpr DWORD kSlots = 4;
  static constexpr DWORD kLongBuffers = 2;
  static constexpr DWORD kLongBufferBytes = 16384;
  static constexpr DWORD kActivityRecords = 100;
  static constexpr DWORD kSlotWritable = 1;
  static constexpr DWORD kSlotSealed = 4;

  struct Slot {
    KvMidiInBuffer* buffer = nullptr;
    std::atomic<DWORD> state{0};
    HANDLE free = nullptr;
  };
  struct Activity {
    float level;
    DWORD flags;
    DWORD time;
  };

  static LONG CALLBACK DeviceEntry(IKvMIDIInput* device, DWORD message, DWORD_PTR context, DWORD_PTR a,
                                   DWORD_PTR b, DWORD_PTR c, void* d, DWORD_PTR e);
  static DWORD WINAPI DispatcherEntry(void* self);
  void Dispatch();
  LONG Notify(DWORD message, DWORD_PTR a4 = 0, DWORD_PTR a9 = static_cast<DWORD_PTR>(-1),
              DWORD_PTR a10 = static_cast<DWORD_PTR>(-1), DWORD_PTR a11 = 1, DWORD_PTR a12 = 0);
  bool Passing() const {
    const DWORD s = state_.load();
    return (s & (kMidiPortListening | kMidiPortRunning)) && !(s & kMidiPortStopping);
  }
  HRESULT PackWithRetry(bool structured, int64_t time, DWORD message, DWORD count, const BYTE* bytes);
  void ShortMessage(DWORD message, DWORD stamp, bool full);
  void LongMessage(DWORD stamp, DWORD buffer, const BYTE* data, DWORD count);
  void RecordActivity(float level, DWORD time);
  void DestroyQueue();
  void Wake();

  IKVMixer* mixer_;  // not referenced: the mixer owns its ports
  KvPortGuidFace<CKvMIDIInputPort> guidFace_{this};
  PlatComPtr<IKvMIDIInput> device_;
  DWORD index_;
  std::atomic<DWORD> state_{0};
  WCHAR name_[260] = {};
  DWORD portNumber_ = 0;
  DWORD modelKind_ = KVMIDIDRV_NONE;
  DWORD_PTR user_[2] = {};
  BYTE* longBuffers_[kLongBuffers] = {};
  CRITICAL_SECTION lock_;
  Slot slots_[kSlots];
  std::atomic<DWORD> writeIndex_{0};
  std::atomic<DWORD> readIndex_{0};
  std::atomic<DWORD> timeout_{INFINITE};
  HANDLE wake_ = nullptr;
  HANDLE thread_ = nullptr;
  Activity activity_[kActivityRecords] = {};
  DWORD activityWrite_ = 0;
  DWORD activityRead_ = 0;
  std::atomic<DWORD> activityUnread_{0};
  float lastLevel_ = 0;
  DWORD lastFlags_ = 0;
  int64_t baseTime_ = 0;
  DWORD baseMs_ = 0;
  KVMIDIEVENTCALLBACK client_ = nullptr;
  void* clientContext_ = nullptr;
};

}  // namespace kvengine
