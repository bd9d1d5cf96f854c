// The play configuration the program hands PreparePlay, and the program's
// IMixerClient the mixer tells about engine, bus and port events. In memory
// in the program's field order, with native pointers.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/engine/rendercontext.h"

struct tMIXERPLAYCONFIG {
  DWORD size;
  DWORD_PTR notifyWindow;
  WAVEFORMATEX mixingFormat;
  WAVEFORMATEX outputFormat;
  kvengine::KvSourceCallback source;
  void* sourceContext;
  void* recordData;
  void* recordDataContext;
  void* midiPlayer;
  void* midiPlayerContext;
  void* midiEvent;
  void* midiEventContext;
  void* portEvent;
  void* portEventContext;
  kvengine::KvMixCallback mix;
  kvengine::KvConversionCallback conversion;
  void* conversionContext;
  kvengine::KvBusAutomationCallback busAutomation;  // the bus effects' parameter automation
  DWORD keepAudioStreams;  // bit 0
  DWORD keepMidiStreams;   // bit 0
  DWORD option108;
  DWORD option112;
  DWORD reserved116;
  int64_t bufferTime;      // 100-ns units
};

// The event record handed to IMixerClient::Notify.
struct KvMixerEvent {
  GUID set;
  DWORD event;
  DWORD reserved0;
  DWORD kind;  // the bus type, or 10 for a MIDI port
  void* object;
  DWORD reserved1;
};

inline constexpr IID IID_IMixerClient = {0xAE122B30, 0xD467, 0x4A32, {0xA0, 0xB5, 0x02, 0x48, 0xEA, 0x14, 0xDC, 0x3F}};
inline constexpr GUID KVEVENTSET_ENGINE = {0xA83C7D55, 0x5AA1, 0x49DE, {0xB4, 0x13, 0xCF, 0xFC, 0x19, 0x0C, 0xEA, 0xBE}};
inline constexpr GUID KVEVENTSET_BUS = {0x323FD190, 0xDD6F, 0x4C41, {0xBD, 0x56, 0x6E, 0xC2, 0x32, 0xDD, 0xD7, 0x6E}};
inline constexpr GUID KVPROPSET_TRANSPORT = {0x8CDF07DB, 0xC4C5, 0x4863, {0x9B, 0x51, 0xDC, 0x35, 0xB3, 0x1A, 0x99, 0x91}};

struct IMixerClient : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent* event) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperty(REFGUID set, DWORD id, DWORD index, DWORD size, const void* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(REFGUID set, DWORD id, DWORD index, DWORD size, void* data) = 0;
};
PLAT_INTERFACE(IMixerClient, IID_IMixerClient, IUnknown);
