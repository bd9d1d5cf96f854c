// The in-process music object and its music buffers: timed MIDI events
// packed into a byte buffer, read back in order. Its one port is the
// software synthesizer (dmsynth.h).
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

#ifndef PLAT_REFERENCE_TIME_DEFINED
#define PLAT_REFERENCE_TIME_DEFINED
typedef LONGLONG REFERENCE_TIME;
typedef REFERENCE_TIME* LPREFERENCE_TIME;
#endif

inline constexpr CLSID CLSID_DirectMusic = {0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
inline constexpr IID IID_IDirectMusic = {0x6536115A, 0x7B2D, 0x11D2, {0xBA, 0x18, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
inline constexpr IID IID_IDirectMusic8 = {0x2D3629F7, 0x813D, 0x4939, {0x85, 0x08, 0xF0, 0x5C, 0x6B, 0x75, 0xFD, 0x97}};
inline constexpr IID IID_IDirectMusicBuffer = {
    0xD2AC2878, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
#define IID_IDirectMusicBuffer8 IID_IDirectMusicBuffer
// The buffer format of MIDI events (a null GUID in a description means it).
inline constexpr GUID KSDATAFORMAT_SUBTYPE_DIRECTMUSIC = {
    0x1A82F8BC, 0x3F8B, 0x11D2, {0xB7, 0x74, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};

#define DMUS_EVENT_STRUCTURED 0x00000001u
#define DMUS_E_BUFFER_EMPTY static_cast<HRESULT>(0x88781179u)

struct DMUS_BUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidBufferFormat;
  DWORD cbBuffer;
};
typedef DMUS_BUFFERDESC* LPDMUS_BUFFERDESC;

// Each event in a buffer: this header, its bytes, then padding to 8 bytes.
#pragma pack(push, 4)
struct DMUS_EVENTHEADER {
  DWORD cbEvent;
  DWORD dwChannelGroup;
  REFERENCE_TIME rtDelta;  // from the buffer's start time
  DWORD dwFlags;
};
#pragma pack(pop)
static_assert(sizeof(DMUS_EVENTHEADER) == 20);
#define QWORD_ALIGN(x) (((x) + 7) & ~static_cast<decltype(x)>(7))
#define DMUS_EVENT_SIZE(cb) QWORD_ALIGN(sizeof(DMUS_EVENTHEADER) + (cb))

struct IDirectMusicBuffer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Flush() = 0;
  virtual HRESULT STDMETHODCALLTYPE TotalTime(LPREFERENCE_TIME total) = 0;
  virtual HRESULT STDMETHODCALLTYPE PackStructured(REFERENCE_TIME time, DWORD channelGroup, DWORD message) = 0;
  virtual HRESULT STDMETHODCALLTYPE PackUnstructured(REFERENCE_TIME time, DWORD channelGroup, DWORD size,
                                                     LPBYTE data) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResetReadPtr() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextEvent(LPREFERENCE_TIME time, LPDWORD channelGroup, LPDWORD size,
                                                 LPBYTE* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRawBufferPtr(LPBYTE* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStartTime(LPREFERENCE_TIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUsedBytes(LPDWORD used) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxBytes(LPDWORD max) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferFormat(LPGUID format) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStartTime(REFERENCE_TIME time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUsedBytes(DWORD used) = 0;
};
PLAT_INTERFACE(IDirectMusicBuffer, IID_IDirectMusicBuffer, IUnknown);
typedef IDirectMusicBuffer IDirectMusicBuffer8;
typedef IDirectMusicBuffer* LPDIRECTMUSICBUFFER;
typedef IDirectMusicBuffer8* LPDIRECTMUSICBUFFER8;

struct IDirectMusic : IUnknown {
  // Index 0 is the software synthesizer; S_FALSE past it.
  virtual HRESULT STDMETHODCALLTYPE EnumPort(DWORD index, void* portCaps) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateMusicBuffer(LPDMUS_BUFFERDESC desc, LPDIRECTMUSICBUFFER* buffer,
                                                      LPUNKNOWN outer) = 0;
  // `created` is the IDirectMusicPort; `params` a DMUS_PORTPARAMS8 or null.
  virtual HRESULT STDMETHODCALLTYPE CreatePort(REFCLSID port, void* params, IUnknown** created, LPUNKNOWN outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMasterClock(DWORD index, void* clockInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMasterClock(LPGUID clock, IUnknown** referenceClock) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMasterClock(REFGUID clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultPort(LPGUID port) = 0;
  // Keeps a reference to the sound object (null lets it go).
  virtual HRESULT STDMETHODCALLTYPE SetDirectSound(IUnknown* directSound, HWND window) = 0;
};
PLAT_INTERFACE(IDirectMusic, IID_IDirectMusic, IUnknown);

struct IDirectMusic8 : IDirectMusic {
  virtual HRESULT STDMETHODCALLTYPE SetExternalMasterClock(IUnknown* referenceClock) = 0;
};
PLAT_INTERFACE(IDirectMusic8, IID_IDirectMusic8, IDirectMusic);

// Makes the music object and answers the interface asked for.
PLATAPI HRESULT Plat_CreateDirectMusic(REFIID iid, void** out);
