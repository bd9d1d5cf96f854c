// The system's own interfaces between the video effect host and its
// plug-ins, beside the image-transform interfaces of the platform: the frame
// information a host surface carries, the float row pointers, and the host
// factory's own interface id.
#pragma once

#include "platform/com/dxtrans.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

inline constexpr IID IID_IKvVideoFrameInfo = {0x709BA0D6, 0xF965, 0x11D1, {0x9A, 0xA9, 0x00, 0xA0, 0xC9, 0x9B, 0x12, 0xC5}};
inline constexpr IID IID_IKvVideoEffectInfo = {0x709BA0D3, 0xF965, 0x11D1, {0x9A, 0xA9, 0x00, 0xA0, 0xC9, 0x9B, 0x12, 0xC5}};
inline constexpr IID IID_IKvFloatReadPtr = {0xEC385924, 0x2D38, 0x11D2, {0x99, 0xD3, 0x00, 0xC0, 0x4F, 0x8E, 0xDC, 0x2D}};
inline constexpr IID IID_IKvFloatReadWritePtr = {0xEC385927, 0x2D38, 0x11D2, {0x99, 0xD3, 0x00, 0xC0, 0x4F, 0x8E, 0xDC, 0x2D}};
// The host's transform factory answers this id with its IDXTransformFactory.
inline constexpr IID IID_IKvVideoTransformFactory = {
    0x8A1693F9, 0x4830, 0x11D2, {0x95, 0xC6, 0x00, 0xC0, 0x4F, 0x8E, 0xDC, 0x2D}};
// Surfaces of four floats per pixel.
inline constexpr GUID KVPF_FLOAT128 = {0xEC385932, 0x2D38, 0x11D2, {0x99, 0xD3, 0x00, 0xC0, 0x4F, 0x8E, 0xDC, 0x2D}};

// A frame's information on a host surface: two values of the frame's format
// (the first its rate) and its time in 100-nanosecond units.
struct tKVVIDEOFRAMEINFO {
  double rate;    // 1.0 unless set
  double second;  // 0.0 unless set
  int64_t time;
};
static_assert(sizeof(tKVVIDEOFRAMEINFO) == 24);
#define KVVIDEOFRAMEINFO_LONGFORM 112  // the byte count that asks for the padded form

struct IKvVideoFrameInfo : IUnknown {
  // 112 bytes: zero but for the doubles at bytes 8 and 16 and the time at 24;
  // any other count: the first min(count, 24) bytes of the record.
  virtual HRESULT STDMETHODCALLTYPE GetFrameInfo(void* buffer, ULONG bytes) = 0;
  // min(count, 24) bytes; null resets the record.
  virtual HRESULT STDMETHODCALLTYPE SetFrameInfo(const void* buffer, ULONG bytes) = 0;
};
PLAT_INTERFACE(IKvVideoFrameInfo, IID_IKvVideoFrameInfo, IUnknown);

// The information record of the system's own plug-ins (eight words).
struct tKVVIDEOEFFECTINFO {
  DWORD words[8];  // 0 kind, 2 plug-in word, 4 and 5 input counts, 6 flags
};
struct IKvVideoEffectInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInfo(void* buffer, ULONG bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetQuality(double quality) = 0;
};
PLAT_INTERFACE(IKvVideoEffectInfo, IID_IKvVideoEffectInfo, IUnknown);

// Float samples: blue, green, red, alpha, nominally 0.0-1.0.
struct KVFLOATSAMPLE {
  float Blue, Green, Red, Alpha;
};
static_assert(sizeof(KVFLOATSAMPLE) == 16);

struct KVFLOATPACKEDRECTDESC {
  KVFLOATSAMPLE* pSamples;
  BOOL bPremult;
  RECT rect;
  LONG lRowPadding;  // samples after each row; negative walks back
};

// The float pointers have the slots of the 32-bit ones, with float samples.
struct IKvFloatReadPtr : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSurface(REFIID riid, void** surface) = 0;
  virtual DXSAMPLEFORMATENUM STDMETHODCALLTYPE GetNativeType(DXNATIVETYPEINFO* info) = 0;
  virtual void STDMETHODCALLTYPE Move(LONG samples) = 0;
  virtual void STDMETHODCALLTYPE MoveToRow(ULONG y) = 0;
  virtual void STDMETHODCALLTYPE MoveToXY(ULONG x, ULONG y) = 0;
  virtual ULONG STDMETHODCALLTYPE MoveAndGetRunInfo(ULONG row, const DXRUNINFO** info) = 0;
  virtual KVFLOATSAMPLE* STDMETHODCALLTYPE Unpack(KVFLOATSAMPLE* samples, ULONG count, BOOL move) = 0;
  virtual KVFLOATSAMPLE* STDMETHODCALLTYPE UnpackPremult(KVFLOATSAMPLE* samples, ULONG count, BOOL move) = 0;
  virtual void STDMETHODCALLTYPE UnpackRect(const KVFLOATPACKEDRECTDESC* rect) = 0;
};
PLAT_INTERFACE(IKvFloatReadPtr, IID_IKvFloatReadPtr, IUnknown);

struct IKvFloatReadWritePtr : IKvFloatReadPtr {
  virtual void STDMETHODCALLTYPE PackAndMove(const KVFLOATSAMPLE* samples, ULONG count) = 0;
  virtual void STDMETHODCALLTYPE PackPremultAndMove(const KVFLOATSAMPLE* samples, ULONG count) = 0;
  virtual void STDMETHODCALLTYPE PackRect(const KVFLOATPACKEDRECTDESC* rect) = 0;
  virtual void STDMETHODCALLTYPE CopyAndMoveBoth(KVFLOATSAMPLE* scratch, IKvFloatReadPtr* source, ULONG count,
                                                 BOOL isOpaque) = 0;
  virtual void STDMETHODCALLTYPE CopyRect(KVFLOATSAMPLE* scratch, const RECT* destination, IKvFloatReadPtr* source,
                                          const POINT* sourceOrigin, BOOL isOpaque) = 0;
  virtual void STDMETHODCALLTYPE FillAndMove(KVFLOATSAMPLE* scratch, KVFLOATSAMPLE value, ULONG count,
                                             BOOL over) = 0;
  virtual void STDMETHODCALLTYPE FillRect(const RECT* rect, float blue, float green, float red, float alpha,
                                          BOOL over) = 0;
  virtual void STDMETHODCALLTYPE OverSample(const DXOVERSAMPLEDESC* over) = 0;
  virtual void STDMETHODCALLTYPE OverArrayAndMove(KVFLOATSAMPLE* scratch, const KVFLOATSAMPLE* source,
                                                  ULONG count) = 0;
};
PLAT_INTERFACE(IKvFloatReadWritePtr, IID_IKvFloatReadWritePtr, IKvFloatReadPtr);
