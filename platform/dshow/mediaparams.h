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

struct MP_PARAMINFO {
  DWORD mpType;  // MPT_*
  DWORD mopCaps;
  float mpdMinValue;
  float mpdMaxValue;
  float mpdNeutralValue;
  WCHAR szUnitText[32];
  WCHAR szLabel[32];
};

// A parameter's current value by index.
struct IMediaParams : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParam(DWORD index, float* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParam(DWORD index, float value) = 0;
};
PLAT_INTERFACE(IMediaParams, IID_IMediaParams, IUnknown);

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
