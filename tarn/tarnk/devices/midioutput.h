// One system MIDI output (or the mapper) as an IKvMIDIOutPort over a MIDI
// stream: a ring of stream buffers that a client callback refills on the
// device's own thread, ten immediate buffers for system-exclusive messages,
// short messages sent at once, delayed note-offs, and thru from an input.
#pragma once

#include <atomic>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/threads/critical_section.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/devices/midistreambuffer.h"

namespace kvdevices {

// Bits of flags_. Open lasts from Open to Close; the stream state below it changes only while this
// bit is set.
inline constexpr DWORD kMidiOutOpen = 0x1;
// The stream is paused at its start position; Start replaces this bit with the running one.
inline constexpr DWORD kMidiOutCued = 0x2;
inline constexpr DWORD kMidiOutRunning = 0x4;
// Set when RefillSteps stops on a failed fill or send, with the cause in lastError_; Close clears
// it.
inline constexpr DWORD kMidiOutRefillFailed = 0x8;
// The stream was begun by BeginStream rather than Start.
inline constexpr DWORD kMidiOutImmediate = 0x10;
inline constexpr DWORD kMidiOutOptionA = 0x20;
inline constexpr DWORD kMidiOutOptionB = 0x40;
// The linked input is kept but this port is not among its listeners.
inline constexpr DWORD kMidiOutThruMuted = 0x80;
// No device thread and no winmm callback: the client drives the ring itself.
inline constexpr DWORD kMidiOutSynchronous = 0x100;
inline constexpr DWORD kMidiOutImmediateCount = 10;
// How long SendLong waits for a free immediate buffer before giving up.
inline constexpr DWORD kMidiOutSendLongTimeoutMs = 10000;

// Methods are called from client threads while the device thread and the winmm callback work on
// the same object, so the fields all three touch are atomic.
class KVAPI CKvMMEMIDIOut final : public PlatComObject<IKvMIDIOutPort> {
 public:
  explicit CKvMMEMIDIOut(UINT deviceId);
  ~CKvMMEMIDIOut() override;

  // Reads the capabilities; S_FALSE when there are none (dropped).
  HRESULT Init();

  LONG STDMETHODCALLTYPE GetDeviceId() override { return static_cast<LONG>(deviceId_); }
  HRESULT STDMETHODCALLTYPE GetPortSettings(DWORD* record) override;
  HRESULT STDMETHODCALLTYPE SetPortSettings(const DWORD* record) override;
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE GetKind(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE Open(DWORD count, int64_t span, KVMIDIOUTCALLBACK callback, DWORD_PTR context,
                                 DWORD synchronous) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE Start(int64_t time) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE StartAt(int64_t time) override;
  HRESULT STDMETHODCALLTYPE QueueStreamBuffer(int64_t time, int64_t span, int64_t end, DWORD_PTR argument) override;
  HRESULT STDMETHODCALLTYPE BeginStream() override;
  HRESULT STDMETHODCALLTYPE EndStream() override;
  HRESULT STDMETHODCALLTYPE SendLongMessage(const BYTE* data, DWORD length) override;
  HRESULT STDMETHODCALLTYPE SendShortMessage(DWORD message, DWORD stamp) override;
  HRESULT STDMETHODCALLTYPE PlayNote(DWORD message, int64_t duration) override;
  HRESULT STDMETHODCALLTYPE GetStreamPosition(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE GetStreamTicks(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE GetOwner(IUnknown** out) override;
  HRESULT STDMETHODCALLTYPE Reserved2(IUnknown* object) override;
  HRESULT STDMETHODCALLTYPE SetSink(IUnknown* sink) override;
  HRESULT STDMETHODCALLTYPE GetSink(IKvMIDIInput** out) override;
  HRESULT STDMETHODCALLTYPE GetOptionA() override { return (flags_ & kMidiOutOptionA) ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionA(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetOptionB() override { return (flags_ & kMidiOutOptionB) ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetOptionB(BOOL value) override;
  HRESULT STDMETHODCALLTYPE GetOptionC() override;
  HRESULT STDMETHODCALLTYPE SetOptionC(BOOL value) override;

  // The stream-out step of a stream buffer's Send.
  HRESULT StreamOut(CKvMIDIStreamBuffer* buffer);
  DWORD Flags() const { return flags_; }
  HRESULT LastError() const { return lastError_; }
  DWORD PendingNoteOffs();

 private:
  // A short message to be sent once its time has come; the list is not sorted, so each pass looks
  // through all of it.
  struct NoteOff {
    DWORD due;  // KvGetMillisec time
    DWORD message;
  };
  // The instance value is the port itself, as passed to midiStreamOpen, so the port has to outlive
  // the stream.
  static void CALLBACK StreamProc(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2);
  static DWORD WINAPI ThreadEntry(void* self);
  void ThreadLoop();
  // Cueing fills and sends one buffer before the stream runs.
  void RefillSteps(bool cueing = false);
  void SendDueNoteOffs();
  void SetTempo(DWORD tempo);
  void FreeAll();
  void ResetStreamBuffers(int64_t base);
  HRESULT FailOpen(MMRESULT result, HRESULT code);

  // Guards noteOffs_ and the changes of stream state. It is not held by RefillSteps while the
  // client's callback runs.
  CRITICAL_SECTION lock_;
  std::atomic<DWORD> flags_{0};
  HRESULT lastError_ = S_OK;
  // Tells the thread whether a wake calls for a refill; one of the kMidiOutState values, or 0
  // after Close.
  std::atomic<DWORD> state_{0};
  KVMIDIOUTCALLBACK callback_ = nullptr;
  DWORD_PTR context_ = 0;
  DWORD info_[4] = {};
  WCHAR name_[32] = {};
  MIDIOUTCAPSW caps_{};
  UINT deviceId_;
  // Null unless the port is open, which is what the position and send methods test. It is also
  // passed as an HMIDIOUT to the plain output calls.
  HMIDISTRM stream_ = nullptr;
  // Ticks per quarter note. With the tempo it turns ticks into time: at 240 and 500000
  // microseconds a quarter note, one tick is about 2.08 ms.
  DWORD division_ = 240;
  DWORD tempo_ = 500000;
  DWORD tempoMs_ = 0;
  DWORD tempoTicks_ = 0;
  std::vector<PlatComPtr<CKvMIDIStreamBuffer>> ring_;
  // The next ring buffer to fill; stays below the ring's size.
  DWORD ringIndex_ = 0;
  // Not owned: the ring buffer sent last, whose end time is the next one's base.
  CKvMIDIStreamBuffer* lastSent_ = nullptr;
  PlatComPtr<CKvMIDIStreamBuffer> immediate_[kMidiOutImmediateCount];
  DWORD nextImmediate_ = 0;
  // Ring buffers handed to the stream and not yet returned; immediate buffers are not counted.
  std::atomic<LONG> queued_{0};
  int64_t queuedTime_ = 0;
  // Time each ring buffer has to cover, in the units of Open's span.
  int64_t bufferSpan_ = 0;
  int64_t ringSpan_ = 0;
  // Auto-reset event the device thread sleeps on; null in synchronous mode, so it is tested before
  // use.
  HANDLE wake_ = nullptr;
  // Manual-reset event, set when any immediate buffer comes back.
  HANDLE immediateFree_ = nullptr;
  HANDLE thread_ = nullptr;
  // How long the thread may sleep, in milliseconds: INFINITE, or the time until the nearest
  // note-off.
  std::atomic<DWORD> timeout_{INFINITE};
  std::vector<NoteOff> noteOffs_;
  // Input whose messages are passed through to this port; null when not linked.
  PlatComPtr<IKvMIDIInput> thru_;
  PlatComPtr<IUnknown> associated_;
};

}  // namespace kvdevices
