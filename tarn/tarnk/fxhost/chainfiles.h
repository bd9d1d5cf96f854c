// Effect chains saved to a stream, a block of memory or an open file, and
// new chains made from them. A chain image is a 32-bit byte count followed
// by the chain stream (the graph's class id, then its persisted form).
#pragma once

#include "platform/com/stream.h"
#include "tarnk/fxhost/fxapi.h"

extern "C" {
KVAPI HRESULT KvGraph_SaveToStream(IKVGraphBuilder* graph, IStream* stream);
KVAPI HRESULT KvGraph_CreateFromStream(IKVGraphBuilder** graph, IStream* stream, BOOL reportErrors, BOOL clearOnFailure);
// The image in a locked movable block of 4 + n bytes (GlobalUnlock and
// GlobalFree it).
KVAPI HRESULT KvGraph_SaveToMem(IKVGraphBuilder* graph, BYTE** block, DWORD* size);
KVAPI HRESULT KvGraph_CreateFromMem(IKVGraphBuilder** graph, const BYTE* image, DWORD size, BOOL reportErrors);
KVAPI HRESULT KvGraph_SaveToFile(IKVGraphBuilder* graph, HANDLE file, DWORD* written);
KVAPI HRESULT KvGraph_CreateFromFile(IKVGraphBuilder** graph, HANDLE file);
KVAPI HRESULT KvGraph_GetNameFromMem(const BYTE* image, DWORD size, LPWSTR name, LONG length);
}
