// The host time service: soft synths that keep their own musical clock ask
// it for the program's tempo map, position and loop in their own resolution
// (pulses per quarter), and send the program their requests (play, stop,
// move, loop, a component whose ports changed), which it posts to the main
// frame. The MIDI engine owns one; the kernel's host transport proxy
// forwards plug-ins' calls to it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/types.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/hosttransport.h"

class CKvMidiEngine;

// The service's interface: the kernel's host transport slots (each takes
// four words; the typed operation they carry is named beside) and the
// object notification after them.
inline constexpr IID IID_IKVHostTime = IID_IKvHostTransport;
struct IKVHostTime : IKvHostTransport {};
PLAT_INTERFACE(IKVHostTime, IID_IKVHostTime, IKvHostTransport);

// Messages posted to the main frame.
inline constexpr UINT kHostTimeMsgComponent = 1569;  // wparam kind, lparam an AddRef'd object
inline constexpr UINT kHostTimeMsgPlay = 1570;       // wparam 1
inline constexpr UINT kHostTimeMsgStop = 1571;
inline constexpr UINT kHostTimeMsgMove = 1572;  // wparam 1: int64 time at lparam; 2: loop record at lparam
inline constexpr WPARAM kHostTimeMoveTime = 1;
inline constexpr WPARAM kHostTimeMoveLoop = 2;

// What the service asks of the track view (a cursor and a loop region in
// ticks). The view installs it when it lands; without it the service answers
// from its transport block.
struct tKVHOSTTIMEVIEW {
  void* view;
  LONGLONG (*getCursorPos)(void* view);
  void (*setCursorPos)(void* view, LONGLONG ticks, int mode);
  void (*getLoopRegion)(void* view, LONGLONG* start, LONGLONG* length);
  BOOL (*isLoopOn)(void* view);
  void (*scrollIntoView)(void* view, LONGLONG start, LONGLONG length);
  void (*toggleLoop)(void* view);
};
// Null removes the view.
void HostTime_SetTrackView(const tKVHOSTTIMEVIEW* view);

// Conversions between the program's 24,576 ticks per quarter and a
// caller's pulses per quarter.
LONGLONG HostTime_TicksToPulses(LONGLONG ticks, LONG ppq);
LONGLONG HostTime_PulsesToTicks(LONGLONG pulses, LONG ppq);
// A tempo (microseconds per quarter) in beats per minute rounded to
// thousandths, as soft synths and the clock output see it.
double HostTime_RoundedBpm(DWORD microsecondsPerQuarter);

class CKvHostTime final : public PlatComObject<IKVHostTime> {
 public:
  // Starts with no reference: the engine takes the first.
  explicit CKvHostTime(CKvMidiEngine* engine) : PlatComObject(0), engine_(engine) {}
  CKvHostTime(const CKvHostTime&) = delete;
  CKvHostTime& operator=(const CKvHostTime&) = delete;
  // The start-up hook the engine calls once it holds the service.
  void Startup() {}
  CKvMidiEngine* Engine() const { return engine_; }

  // Slot 4: reserved (the proxy's implementation slot); 0.
  HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown*) override { return S_OK; }
  // Call1 (ppq, time, LONGLONG* pulses).
  HRESULT STDMETHODCALLTYPE Call1(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  // Call2 (ppq, pulses, LONGLONG* time).
  HRESULT STDMETHODCALLTYPE Call2(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  // Call3 (ppq, LONGLONG* pulses).
  HRESULT STDMETHODCALLTYPE Call3(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  // Call4 (ppq, pulses).
  HRESULT STDMETHODCALLTYPE Call4(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  // Call5 (ppq, pulses, double* bpm, LONGLONG* next change).
  HRESULT STDMETHODCALLTYPE Call5(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  HRESULT STDMETHODCALLTYPE Call6(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return S_OK; }
  // Call7 (LONG* ppq).
  HRESULT STDMETHODCALLTYPE Call7(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  // Call8 (ppq, pulses, LONG[2] numerator and denominator, LONGLONG* next change).
  HRESULT STDMETHODCALLTYPE Call8(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  HRESULT STDMETHODCALLTYPE Call9(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { return S_OK; }
  // Call10 (ppq, LONGLONG* start, LONGLONG* end, LONG* loop on).
  HRESULT STDMETHODCALLTYPE Call10(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  // Call11 (ppq, LONGLONG* start and end pulses, LONG* loop flag, -).
  HRESULT STDMETHODCALLTYPE Call11(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  // BusCall (kind, value, the caller's bus, value2): Notify.
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override;
  HRESULT STDMETHODCALLTYPE NotifyObject(DWORD_PTR, DWORD_PTR, LONG kind, IUnknown* object) override;

  // The typed operations. 1 without a project where the conversion needs one.
  HRESULT TimeToPulses(LONG ppq, LONGLONG time, LONGLONG* pulses);
  HRESULT PulsesToTime(LONG ppq, LONGLONG pulses, LONGLONG* time);
  HRESULT GetPosition(LONG ppq, LONGLONG* pulses);
  HRESULT SetPosition(LONG ppq, LONGLONG pulses);
  HRESULT GetTempo(LONG ppq, LONGLONG pulses, double* bpm, LONGLONG* nextChange);
  HRESULT GetTimeSignature(LONG ppq, LONGLONG pulses, LONG* numerator, LONG* denominator, LONGLONG* nextChange);
  HRESULT GetLoop(LONG ppq, LONGLONG* start, LONGLONG* end, LONG* loopOn);
  HRESULT SetLoop(LONG ppq, LONGLONG start, LONGLONG end, LONG* loopFlag);
  HRESULT Notify(LONG kind, LONGLONG value);

  // The transport block of play messages 10 and 12.
  void SetTransportInfo(const _tag_looppoint& block) { transport_ = block; }
  const _tag_looppoint& TransportInfo() const { return transport_; }
  // What the last move and loop requests posted.
  const _tag_looppoint& PostedLoop() const { return postedLoop_; }
  LONGLONG PostedPosition() const { return postedPosition_; }

 private:
  ~CKvHostTime() override = default;

  CKvMidiEngine* engine_;  // the owner; not referenced
  _tag_looppoint transport_{};
  _tag_looppoint postedLoop_{};
  LONGLONG postedPosition_ = 0;
};
