// The media parameter interfaces of DirectX audio plug-ins. The effect host
// only queries them and hands them to its owner, so their slots beyond
// IUnknown are not declared here.
#pragma once

#include "platform/com/unknown.h"

inline constexpr IID IID_IMediaParams = {0x6D6CBB61, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6E}};
inline constexpr IID IID_IMediaParamInfo = {0x6D6CBB60, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6D}};

struct IMediaParams : IUnknown {};
PLAT_INTERFACE(IMediaParams, IID_IMediaParams, IUnknown);
struct IMediaParamInfo : IUnknown {};
PLAT_INTERFACE(IMediaParamInfo, IID_IMediaParamInfo, IUnknown);
