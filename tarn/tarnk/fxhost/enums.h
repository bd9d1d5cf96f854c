// Enumerators handed out by the effect hosts: the media types of a host
// filter's pin (one type) and the filters of a host object acting as its
// plug-in's filter graph (one filter or none). The chain's plug-in
// enumerator lives with the graph (pluginenum.cpp).
#pragma once

#include "platform/dshow/dshow.h"

// Over a fresh copy of type (none when null); the caller gets one reference.
HRESULT KvFx_CreateMediaTypeEnum(const AM_MEDIA_TYPE* type, IEnumMediaTypes** out);
// Over filter (none when null); the caller gets one reference.
HRESULT KvFx_CreateFilterEnum(IBaseFilter* filter, IEnumFilters** out);
