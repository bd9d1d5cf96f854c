// The media parameter interfaces of DirectX audio plug-ins. The effect host
// only queries them and hands them to its owner; envelopes read a
// parameter's description through IMediaParamInfo.
#pragma once

#include "platform/com/unknown.h"

inline constexpr IID IID_IMediaParams = {0x6D6CBB61, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6E}};
inline constexpr IID IID_IMediaParamInfo = {0x6D6CBB60, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6D}};

// Parameter types.
#define MPT_INT 0
#define MPT_FLOAT 1
#define MPT_BOOL 2
#define MPT_ENUM 3
// Curve capabilities; a parameter with only MP_CAPS_CURVE_JUMP changes in steps.
#define MP_CAPS_CURVE_JUMP 0x1u
#define MP_CAPS_CURVE_LINEAR 0x2u
#define MP_CAPS_CURVE_SQUARE 0x4u
#define MP_CAPS_CURVE_INVSQUARE 0x8u
#define MP_CAPS_CURVE_SINE 0x10u

// Segment curves (the same bits as the capabilities).
#define MP_CURVE_JUMP 0x1
#define MP_CURVE_LINEAR 0x2
#define MP_CURVE_SQUARE 0x4
#define MP_CURVE_INVSQUARE 0x8
#define MP_CURVE_SINE 0x10

// One stretch of a parameter's envelope in the plug-in's reference time
// (100 ns).
struct MP_ENVELOPE_SEGMENT {
  LONGLONG rtStart;
  LONGLONG rtEnd;
  float valStart;
  float valEnd;
  LONG iCurve;  // MP_CURVE_*
  DWORD flags;
};
static_assert(sizeof(MP_ENVELOPE_SEGMENT) == 32, "envelope segments are 32 bytes");

struct MP_PARAMINFO {
  DWORD mpType;  // MPT_*
  DWORD mopCaps;
  float mpdMinValue;
  float mpdMaxValue;
  float mpdNeutralValue;
  WCHAR szUnitText[32];
  WCHAR szLabel[32];
};

// A parameter's current value by index, and the envelopes it follows ahead
// of the audio: segments added, and a time range taken back.
struct IMediaParams : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParam(DWORD index, float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam(DWORD index, float value) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* segments) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlushEnvelope(DWORD index, LONGLONG start, LONGLONG end) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTimeFormat(GUID format, DWORD unitsPerTick) = 0;
};
PLAT_INTERFACE(IMediaParams, IID_IMediaParams, IUnknown);

// What a plug-in's own editor tells of the parameters the user moves.
inline constexpr IID IID_IMediaParamsUICallback = {0xB8E0480A, 0xE08D, 0x4A5D,
                                                   {0x92, 0x28, 0x24, 0x80, 0x17, 0x03, 0x23, 0x68}};
struct IMediaParamsUICallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ParamsBeginCapture(DWORD count, DWORD* indices) = 0;
  virtual HRESULT STDMETHODCALLTYPE ParamsChanged(DWORD count, DWORD* indices, float* values) = 0;
  virtual HRESULT STDMETHODCALLTYPE ParamsEndCapture(DWORD count, DWORD* indices) = 0;
};
PLAT_INTERFACE(IMediaParamsUICallback, IID_IMediaParamsUICallback, IUnknown);

inline constexpr IID IID_IMediaParamsSetUICallback = {0xF5011136, 0xC416, 0x48B9,
                                                      {0x8C, 0x35, 0xE7, 0xC5, 0xF9, 0xAA, 0x6F, 0xDF}};
struct IMediaParamsSetUICallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetUICallback(IMediaParamsUICallback* callback) = 0;
};
PLAT_INTERFACE(IMediaParamsSetUICallback, IID_IMediaParamsSetUICallback, IUnknown);

struct IMediaParamInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParamCount(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParamInfo(DWORD index, MP_PARAMINFO* info) = 0;
  // Name, unit and, for enumerations, one text per value, each terminated,
  // the list ending with an empty text; the caller frees it with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetParamText(DWORD index, WCHAR** text) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumTimeFormats(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSupportedTimeFormat(DWORD index, GUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentTimeFormat(GUID* format, DWORD* unitsPerTick) = 0;
};
PLAT_INTERFACE(IMediaParamInfo, IID_IMediaParamInfo, IUnknown);
