// The video devices' interfaces, in slot order: the renderer a program hands
// a video output, the sinks that hear a device's notices, the outputs and
// inputs, their walks, the hub that owns them and the group through which
// the transport reaches the hub.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/devices/iclock.h"

inline constexpr IID IID_IKvVideoDeviceGroup = {0xF4DFBC71, 0x0331, 0x11D2, {0x96, 0x3E, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvVideoDeviceHub = {0xF4DFBC72, 0x0331, 0x11D2, {0x96, 0x3E, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvVideoOutput = {0xF4DFBC73, 0x0331, 0x11D2, {0x96, 0x3E, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvVideoInput = {0xF4DFBC74, 0x0331, 0x11D2, {0x96, 0x3E, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvEnumVideoInputs = {0xF4DFBC77, 0x0331, 0x11D2, {0x96, 0x3E, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvEnumVideoOutputs = {0xF4DFBC78, 0x0331, 0x11D2, {0x96, 0x3E, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
// Our own: what a video device's listeners answer.
inline constexpr IID IID_IKvVideoSink = {0x5B0E6C21, 0x8D3A, 0x4F57, {0x9E, 0x61, 0x2C, 0x47, 0xA8, 0x13, 0x6B, 0x90}};
// Our own: the renderer a program supplies to a video output.
inline constexpr IID IID_IKvVideoRenderer = {0x7F2A9E54, 0x31C6, 0x4B8D, {0xA2, 0x05, 0x6E, 0x9C, 0x14, 0xD7, 0x38, 0x4F}};

struct IKvVideoOutput;
struct IKvVideoInput;

// What a program hands a video output's Open and the output hands its
// renderer's Attach: the program's own values (the frames' format and where
// the renderer asks for them), then the device clock, which the output fills
// in.
struct tKVVIDEOPARAMS {
  const void* bitmap;       // BITMAPINFOHEADER with its masks or colours
  const BYTE* formatBlock;  // the 64-byte video format block
  double frameRate;
  DWORD reserved;
  void* request;            // the frame-request callback
  void* release;            // the frame-release callback
  DWORD_PTR userData;       // handed to both: the video stream index
  DWORD reserved2[2];
  IKvClock* clock;
};

// Shows a video output's pictures in a window. Only Attach's and Run's
// answers matter to the output; the unnamed slots are the renderer's own.
struct IKvVideoRenderer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Attach(HWND window, tKVVIDEOPARAMS* parameters) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE Run() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t time) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE ShowFrame(int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved10() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved11() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved12() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved13() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetMediaSource(IUnknown*) { return E_NOTIMPL; }  // 14
  virtual HRESULT STDMETHODCALLTYPE Run2() = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE Stop2() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause2() = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek2(int64_t time) = 0;  // 18
  virtual HRESULT STDMETHODCALLTYPE Reserved19() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved20() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetOption(DWORD_PTR value) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE SetFormat(const void*, const BYTE*) { return E_NOTIMPL; }  // 22
  virtual HRESULT STDMETHODCALLTYPE SetFrameRate(double) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE SetRect(const RECT* client, DWORD flag) = 0;  // 24
  virtual HRESULT STDMETHODCALLTYPE SetWindow(HWND) { return E_NOTIMPL; }  // 25
  virtual HRESULT STDMETHODCALLTYPE SetClock(IKvClock* clock) = 0;  // 26
};
PLAT_INTERFACE(IKvVideoRenderer, IID_IKvVideoRenderer, IUnknown);


// A listener of a video device: the device comes first, the listener's own
// context last.
struct IKvVideoSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Opened(IUnknown* device, DWORD_PTR context) = 0;  // notice 0
  virtual HRESULT STDMETHODCALLTYPE Closed(IUnknown* device, DWORD_PTR context) = 0;  // 1
  virtual HRESULT STDMETHODCALLTYPE Notice2(IUnknown* device, DWORD_PTR b, DWORD_PTR c, DWORD_PTR context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Notice3(IUnknown* device, DWORD_PTR b, DWORD_PTR c, DWORD_PTR context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Notice4(IUnknown* device, DWORD_PTR b, DWORD_PTR c, DWORD_PTR context) = 0;
  virtual HRESULT STDMETHODCALLTYPE Notice5(IUnknown* device, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c,
                                            DWORD_PTR context) = 0;
};
PLAT_INTERFACE(IKvVideoSink, IID_IKvVideoSink, IUnknown);

// What video outputs and inputs share.
struct IKvVideoDevice : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Advise(IKvVideoSink* sink, DWORD_PTR context, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6(DWORD, DWORD* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7(DWORD, DWORD* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR buffer, DWORD length) = 0;
};

// A window showing video through a program's renderer, in step with the
// transport; two operation sets drive the renderer's two streams.
struct IKvVideoOutput : IKvVideoDevice {
  virtual HRESULT STDMETHODCALLTYPE Open(HWND window, IKvVideoRenderer* renderer, tKVVIDEOPARAMS* parameters) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Play(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Cue(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play2(int64_t time) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE Stop2() = 0;
  virtual HRESULT STDMETHODCALLTYPE Cue2(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek2(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved19() = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved20() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimeRange(int64_t* out) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE SetClock(IKvClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRendererOption(DWORD_PTR value) = 0;
  // The window's client area changed: the renderer is told the new one.
  virtual HRESULT STDMETHODCALLTYPE Resized() = 0;
};
PLAT_INTERFACE(IKvVideoOutput, IID_IKvVideoOutput, IUnknown);

// A capture device as listed by the system; it keeps a client and a start
// time but captures nothing.
typedef HRESULT(CALLBACK* KVVIDEOINPUTPROC)(IKvVideoInput* device, DWORD code, DWORD_PTR context, int64_t time,
                                            DWORD a, DWORD target, DWORD b);
struct IKvVideoInput : IKvVideoDevice {
  virtual HRESULT STDMETHODCALLTYPE Open(DWORD* target, DWORD a, DWORD b, KVVIDEOINPUTPROC callback,
                                         DWORD_PTR context) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClock(IKvClock* clock) = 0;  // 15
};
PLAT_INTERFACE(IKvVideoInput, IID_IKvVideoInput, IUnknown);

struct IKvEnumVideoOutputs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvVideoOutput** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvEnumVideoOutputs** out) = 0;
};
PLAT_INTERFACE(IKvEnumVideoOutputs, IID_IKvEnumVideoOutputs, IUnknown);

struct IKvEnumVideoInputs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvVideoInput** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvEnumVideoInputs** out) = 0;
};
PLAT_INTERFACE(IKvEnumVideoInputs, IID_IKvEnumVideoInputs, IUnknown);

// The hub: three outputs and the system's capture devices. The transport
// drives outputs 1 and 2; a device that is not open is left alone and the
// operation still answers S_OK.
struct IKvVideoDeviceHub : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved1() { return E_NOTIMPL; }  // 4
  virtual HRESULT STDMETHODCALLTYPE SetOutputClock(IKvClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOutputOption(DWORD_PTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved4(DWORD, DWORD, DWORD) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Play(int64_t time) = 0;  // 8
  virtual HRESULT STDMETHODCALLTYPE Cue(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play2(int64_t time) = 0;  // 12
  virtual HRESULT STDMETHODCALLTYPE Cue2(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop2() = 0;
  virtual HRESULT STDMETHODCALLTYPE Seek2(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved13() { return E_NOTIMPL; }  // 16
  virtual HRESULT STDMETHODCALLTYPE Reserved14() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved15() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved16(int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved17() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved18() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved19() { return S_OK; }
  virtual HRESULT STDMETHODCALLTYPE Reserved20(int64_t) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Reserved21() { return E_NOTIMPL; }  // 24
  virtual HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumVideoInputs** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumVideoOutputs** out) = 0;
};
PLAT_INTERFACE(IKvVideoDeviceHub, IID_IKvVideoDeviceHub, IUnknown);

// The transport's one address for video: every operation reaches each
// member hub in turn. The names say what the transport uses each for; the
// comments name the hub operation reached.
struct IKvVideoDeviceGroup : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPlayClock(IKvClock* clock) = 0;           // SetOutputClock
  virtual HRESULT STDMETHODCALLTYPE SetPreviewClock(DWORD_PTR value) = 0;        // SetOutputOption
  virtual HRESULT STDMETHODCALLTYPE Play(int64_t time) = 0;                      // Play
  virtual HRESULT STDMETHODCALLTYPE Cue(int64_t time) = 0;                       // Cue, undone by Stop
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                                  // Stop
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t time) = 0;                      // Seek
  virtual HRESULT STDMETHODCALLTYPE PlayLow() = 0;                               // Reserved13
  virtual HRESULT STDMETHODCALLTYPE CueLow() = 0;                                // Reserved14, undone by Reserved15
  virtual HRESULT STDMETHODCALLTYPE StopLow() = 0;                               // Reserved15
  virtual HRESULT STDMETHODCALLTYPE SeekLow(int64_t time) = 0;                   // Reserved16
  virtual HRESULT STDMETHODCALLTYPE PreviewPlay(int64_t time) = 0;               // Play2
  virtual HRESULT STDMETHODCALLTYPE PreviewCue(int64_t time) = 0;                // Cue2, undone by Stop2
  virtual HRESULT STDMETHODCALLTYPE PreviewStop() = 0;                           // Stop2
  virtual HRESULT STDMETHODCALLTYPE PreviewSeek(int64_t time) = 0;               // Seek
  virtual HRESULT STDMETHODCALLTYPE PlayBoth() = 0;                              // Reserved17
  virtual HRESULT STDMETHODCALLTYPE CueBoth() = 0;                               // Reserved18
  virtual HRESULT STDMETHODCALLTYPE Forward17() = 0;                             // Reserved19
  virtual HRESULT STDMETHODCALLTYPE Forward18(int64_t time) = 0;                 // Reserved20
  virtual HRESULT STDMETHODCALLTYPE Reserved() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Forward19(DWORD a, DWORD b, DWORD c) = 0;    // Reserved4
  virtual HRESULT STDMETHODCALLTYPE EnumInputs(IKvEnumVideoInputs** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(IKvEnumVideoOutputs** out) = 0;
};
PLAT_INTERFACE(IKvVideoDeviceGroup, IID_IKvVideoDeviceGroup, IUnknown);
