// A buffer of timed MIDI events for a MIDI output's stream: 12-byte
// MIDIEVENT records kept in tick order (long events followed by their bytes
// padded to four), and the stream header behind them. Sending turns the
// ticks into deltas and hands the buffer to its output.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/devices/imididrivers.h"

namespace kvdevices {

class CKvMMEMIDIOut;

inline constexpr DWORD kMidiStreamBufferBytes = 32768;
inline constexpr DWORD kMidiStreamBufferMinimum = 1024;
inline constexpr DWORD kMidiEventBytes = 12;

class KVAPI CKvMIDIStreamBuffer final : public PlatComObject<IKvMIDIStreamBuffer> {
 public:
  // Null when memory runs out.
  static CKvMIDIStreamBuffer* Create(CKvMMEMIDIOut* owner, DWORD capacity);
  ~CKvMIDIStreamBuffer() override;

  HRESULT STDMETHODCALLTYPE GetClassId(CLSID* out) override;
  HRESULT STDMETHODCALLTYPE Reset(DWORD, DWORD) override;
  HRESULT STDMETHODCALLTYPE AddShortEvent(int64_t time, DWORD event, DWORD argument) override;
  HRESULT STDMETHODCALLTYPE AddLongEvent(int64_t time, DWORD length, const BYTE* data, DWORD argument) override;
  HRESULT STDMETHODCALLTYPE Send(int64_t reference) override;
  HRESULT STDMETHODCALLTYPE GetSpan(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE SetBaseTime(int64_t time) override;
  HRESULT STDMETHODCALLTYPE GetBaseTime(int64_t* out) override;
  HRESULT STDMETHODCALLTYPE SetEndTime(int64_t time) override;
  HRESULT STDMETHODCALLTYPE GetEndTime(int64_t* out) override;

  // The device's side.
  MIDIHDR* Header() { return header_; }
  void SetTiming(DWORD division, DWORD tempo);
  double TickLength() const { return tickLength_; }
  void SetRequestedSpan(int64_t span) { requestedSpan_ = span; }
  void SetPrevious(CKvMIDIStreamBuffer* previous) { previous_ = previous; }
  int64_t LastTime() const { return lastTime_; }
  // The tick of the last event sent from this buffer: where the stream
  // stands when the next buffer follows it.
  DWORD LastEventTick() const { return lastEventTick_; }
  int64_t EventSpan() const { return count_ ? latest_ - earliest_ : 0; }
  DWORD EventCount() const { return count_; }
  DWORD UsedBytes() const { return used_; }
  const BYTE* Data() const { return data_; }

 private:
  CKvMIDIStreamBuffer(CKvMMEMIDIOut* owner, BYTE* memory, DWORD capacity);
  HRESULT Insert(int64_t time, DWORD event, const BYTE* bytes, DWORD length);
  static DWORD RecordBytes(DWORD event);

  PlatComPtr<CKvMMEMIDIOut> owner_;
  BYTE* data_;
  MIDIHDR* header_;
  DWORD capacity_;
  DWORD used_ = 0;
  DWORD count_ = 0;
  DWORD lastTick_ = 0;  // the highest tick added
  DWORD lastEventTick_ = 0;
  DWORD division_ = 240;
  DWORD tempo_ = 500000;
  double tickLength_ = 20833.333333333336;
  int64_t baseTime_ = 0;
  int64_t earliest_ = INT64_MAX;
  int64_t latest_ = 0;
  int64_t lastTime_ = 0;
  int64_t endTime_ = 0;
  bool endSet_ = false;
  int64_t requestedSpan_ = 0;
  CKvMIDIStreamBuffer* previous_ = nullptr;
};

}  // namespace kvdevices
