// The program's effect host factory and its host object: every hosted effect
// that follows the song gets a host object that answers tempo, meter and
// musical positions from the plug-in tempo service and tells the effect's
// sink where playback starts, stops and loops.
#pragma once

#include "platform/com/unknown.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/fxhostlink.h"

inline constexpr IID IID_IFxTempo = {0xFF76F7C3, 0xF166, 0x11D1, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
inline constexpr IID IID_IFxMeter = {0xFF76F7C4, 0xF166, 0x11D1, {0xA8, 0xE0, 0x00, 0x00, 0xA0, 0x09, 0x0D, 0xAF}};
inline constexpr IID IID_IFxHostSink = {0x5BBDF239, 0x3046, 0x4DAA, {0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74}};

// Tempo as an effect sees it (ticks at 24,576 per quarter, times in ms).
struct IFxTempo : IUnknown {
  virtual LONGLONG STDMETHODCALLTYPE TicksToMilliseconds(LONG ticks) = 0;
  virtual LONGLONG STDMETHODCALLTYPE MillisecondsToTicks(LONG ms) = 0;
  virtual LONG STDMETHODCALLTYPE TicksPerQuarter() = 0;
  virtual LONG STDMETHODCALLTYPE TempoIndexAt(LONG tick) = 0;
  virtual LONG STDMETHODCALLTYPE TempoCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTempo(LONG index, LONG* tick, LONG* bpmTimes100) = 0;
};
PLAT_INTERFACE(IFxTempo, IID_IFxTempo, IUnknown);

struct IFxMeter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE MeasureBeatAt(LONG tick, LONG* measure, LONG* beat, LONG* remainder) = 0;
  virtual LONGLONG STDMETHODCALLTYPE TicksAt(LONG measure, LONG beat, LONG offset) = 0;
  virtual LONG STDMETHODCALLTYPE MeterIndexAt(LONG tick) = 0;
  virtual LONG STDMETHODCALLTYPE MeterCount() = 0;
  // denominatorCode: 0 for 1, 1 for 2, 3 for 8, 4 for 16, 5 for 32, else 2 (4).
  virtual HRESULT STDMETHODCALLTYPE GetMeter(LONG index, LONG* measure, LONG* numerator, LONG* denominatorCode) = 0;
};
PLAT_INTERFACE(IFxMeter, IID_IFxMeter, IUnknown);

// What an effect offers to be told about the transport; ticks are the low
// 32 bits of the tempo service's ticks.
struct IFxHostSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Attach(IUnknown* host) = 0;
  virtual HRESULT STDMETHODCALLTYPE Detach() = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStart(LONG tick) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnLoop(LONG loopStartTick, LONG loopEndTick) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStop(LONG tick) = 0;
};
PLAT_INTERFACE(IFxHostSink, IID_IFxHostSink, IUnknown);

// Creates the factory and registers it with the graph layer.
HRESULT FxHost_RegisterFactory();
void FxHost_UnregisterFactory();
// The factory with a reference added, or null.
IFxHostFactoryEx* FxHost_GetFactory();
// Live host objects (tests).
LONG FxHost_LiveObjects();
