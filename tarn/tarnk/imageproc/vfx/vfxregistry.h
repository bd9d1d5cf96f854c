// Finding video effect plug-ins: the classes of the image-transform category
// are probed for their kind once and the list is kept in the registry
// ("DXImageTransCache"), rebuilt only when the installed set changes (its
// class ids or its server files' dates).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/com/dxtrans.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/kvapi.h"
#include "tarnk/media/chunkio.h"

// A class id as stored in the cache and the filter stream: the first three
// fields little-endian, the last eight bytes as they stand.
inline void KvVfx_PutGuid(BYTE* p, const GUID& g) {
  kvmedia::PutLe32(p, g.Data1);
  kvmedia::PutLe16(p + 4, g.Data2);
  kvmedia::PutLe16(p + 6, g.Data3);
  std::memcpy(p + 8, g.Data4, 8);
}
inline GUID KvVfx_GetGuid(const BYTE* p) {
  GUID g;
  g.Data1 = kvmedia::Le32(p);
  g.Data2 = kvmedia::Le16(p + 4);
  g.Data3 = kvmedia::Le16(p + 6);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

// Kinds of plug-in.
enum : DWORD {
  KVVFX_KIND_UNUSABLE = 0,   // never listed
  KVVFX_KIND_NOINPUT = 1,    // generator or in-place effect
  KVVFX_KIND_FILTER = 2,     // one input
  KVVFX_KIND_REPORTED = 3,
  KVVFX_KIND_TRANSITION = 5,  // two inputs
  KVVFX_KIND_SURFACE = 11,   // procedural surface
  KVVFX_KIND_TEN = 12,       // what the plug-in reports as 10
};

#define KVVFX_DESCRIPTION_CHARS 260
#define KVVFX_ENTRY_BYTES 568

// One plug-in; also the layout of a cache value (little-endian).
struct tKVVIDEOPLUGINENTRY {
  CLSID clsid;
  DWORD kind;
  DWORD inputsA;
  DWORD inputsB;
  DWORD flags;       // the information record's flags word
  DWORD pluginWord;  // word 2 of the information record
  DWORD reserved1;
  WCHAR description[KVVFX_DESCRIPTION_CHARS];  // the last always 0
  BYTE reserved2[8];
};

// Cache value ids under the cache key.
enum : LONG { KVVFX_CACHE_CLASSSUM = 0, KVVFX_CACHE_DATESUM = 1, KVVFX_CACHE_COUNT = 2, KVVFX_CACHE_FIRSTENTRY = 3 };

// The cache value of an entry, field by field, and back (the description
// is terminated on the way in).
void KvVfxEntryToBytes(const tKVVIDEOPLUGINENTRY& entry, BYTE out[KVVFX_ENTRY_BYTES]);
void KvVfxEntryFromBytes(const BYTE in[KVVFX_ENTRY_BYTES], tKVVIDEOPLUGINENTRY* entry);

extern "C" {
// The list of the installed plug-ins (tKVVIDEOPLUGINENTRY items in place;
// the caller destroys it). FALSE only when the cache key cannot be opened.
KVAPI BOOL KvVideoPlugin_EnumeratePlugins(tKVLIST** out, BOOL ownOnly);
KVAPI BOOL KvVideoPlugin_SmartEnum(tKVLIST** out, HKVMETRIC key, BOOL forceRebuild, int extra);
KVAPI HRESULT KvVideoPlugin_SetDescription(LPCWSTR text, DWORD bytes, const CLSID* clsid);
// A new host transform factory, as IKvVideoTransformFactory.
KVAPI HRESULT KvVideoPlugin_CreateInstance(IUnknown** out);
// The plug-in's IDXTransform, made by the factory (a private one when null).
KVAPI HRESULT KvVideoPlugin_CreateTransform(IUnknown** out, IUnknown* factory, const CLSID* clsid);
KVAPI HRESULT KvVideoPlugin_GetInterface(const IID* iid, void** out, IUnknown* object);
}

// Works out one plug-in's kind and counts into entry (kind 0: not usable).
HRESULT KvVideoPlugin_ProbeTransform(const CLSID& clsid, IDXTransformFactory* factory, tKVVIDEOPLUGINENTRY* entry,
                                     BOOL ownOnly);
