// An applied video effect: the plug-in's class and live transform, its
// parameter interface and keyframes, and the stream format in which callers
// keep a filter with its keyframes inside their own files.
//
// Files: vfxfilter.cpp the record, its list and the stream; vfxkeyframe.cpp
// the keyframes and their evaluation.
#pragma once

#include <cstdint>

#include "platform/com/dxtrans.h"
#include "platform/com/persist.h"
#include "platform/com/proppage.h"
#include "platform/com/stream.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

inline constexpr IID IID_IKvVideoEffectParams = {
    0x8D506FC4, 0x9541, 0x11D2, {0x96, 0x01, 0x00, 0xC0, 0x4F, 0x8E, 0xDC, 0x2D}};

// The interface of keyframeable plug-ins: they save, load and interpolate
// their own parameter blocks; the host never reads them.
struct IKvVideoEffectParams : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnableAutomation(BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE Interpolate(IStream* out, IStream* a, IStream* b, double progress) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAutomationStates(IStream* a, IStream* b) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetAutomationProgress(double progress) = 0;
};
PLAT_INTERFACE(IKvVideoEffectParams, IID_IKvVideoEffectParams, IUnknown);

// Filter flags derived from the plug-in's information record.
#define KVVFX_FLAG_TIMELESS 0x20u  // the parameters do not depend on time

// Byte layout of the stream.
#define KVVFX_FILTER_HEADER 52
#define KVVFX_KEYFRAME_HEADER 28
#define KVVFX_KEYFRAME_TRANSIENT 0x6u  // keyframe flag bits never written
#define KVVFX_FIRST_COOKIE 17
#define KVVFX_TRANSLATION_SCANS 100

// One keyframe of a filter (items in place, ascending time).
struct tKVVIDEOKEYFRAME {
  int64_t time;  // 100-nanosecond units
  DWORD reserved1[2];
  DWORD length;
  BYTE* data;  // locked movable global block of `length` bytes
  DWORD curve;
  DWORD reservedWord;
  DWORD flags;
  DWORD reserved2;
};


struct tKVVIDEOFILTERVIEW {
  ULONG pageCount;
  CLSID* pages;  // task memory
  IDXTransform* pageObject;  // the record's transform, not referenced again
  HWND parent;
  DWORD reserved[3];
  IPropertyPageSite* site;     // owned reference
  IPropertyPage* page;         // owned reference
  DWORD shown;
  PROPPAGEINFO info;
};

struct tKVGUIDTRANSLATIONTABLE {
  GUID from;
  GUID to;
};

struct tKVVIDEOFILTERCACHE {
  CLSID clsid;
  IDXTransform* transform;        // owned reference
  IKvVideoEffectParams* params;   // owned reference or null
  IUnknown* reservedInterface;    // owned reference when set
  tKVVIDEOFILTERVIEW view;
  tKVLIST* keyframes;             // tKVVIDEOKEYFRAME items, null until the first
  DWORD reservedWord;             // written, not restored
  int64_t currentTime;            // written, not restored
  LONG cookie;
  DWORD kind;
  DWORD flags;
  DWORD mode;

  // Writes the filter: header, the plug-in's persisted state, keyframes.
  HRESULT Persist(IStream* stream, int unused);
  // Reads one filter into a new record appended to *list (made when null).
  // A plug-in that cannot be created is skipped over in the stream and its
  // error returned; short or malformed records give KVERR_FILEREAD.
  static HRESULT Create(IStream* stream, int unused, tKVLIST** list, const tKVGUIDTRANSLATIONTABLE* table,
                        int tableCount, CLSID* clsid);
};

extern "C" {
KVAPI HRESULT KvVideoFilterCache_Init(tKVVIDEOFILTERCACHE* record, const CLSID* clsid, DWORD kind, IUnknown* factory,
                                      DWORD flags, DWORD mode);
KVAPI HRESULT KvVideoFilterCache_UnInit(tKVVIDEOFILTERCACHE* record);
KVAPI HRESULT KvVideoPlugin_CreateCacheList(tKVLIST** out);
KVAPI void KvVideoPlugin_DestroyCacheList(tKVLIST* list);
KVAPI HRESULT KvVideoPlugin_DestroyCacheElem(tKVLIST* list, const CLSID* clsid);
KVAPI LONG KvVideoFilterCache_CreateNewCookie(tKVLIST* list);
KVAPI HRESULT KvVideoKeyframe_Persist(IStream* stream, tKVLIST* keyframes, LONG first, LONG count);
KVAPI HRESULT KvVideoKeyframe_Load(tKVLIST* keyframes, IStream* stream, LONG count);

// Keyframes.
KVAPI HRESULT KvVideoKeyframe_FindNeighbors(tKVVIDEOFILTERCACHE* record, LONG* before, LONG* after, int64_t time);
KVAPI LONG KvVideoKeyframe_Find(tKVVIDEOFILTERCACHE* record, tKVVIDEOKEYFRAME** keyframe, int64_t time,
                                int64_t limit);
KVAPI HRESULT KvVideoKeyframe_Insert(tKVVIDEOFILTERCACHE* record, int64_t time, DWORD curve, DWORD flags,
                                     IStream* source, const void* data, DWORD length, LONG* index, BOOL replace);
KVAPI LONG KvVideoKeyframe_InsertSmart(tKVVIDEOFILTERCACHE* record, int64_t time, int64_t limit);
KVAPI DWORD KvVideoKeyframe_SetDefaultKeyframeType(DWORD type);
KVAPI HRESULT KvVideoKeyframe_GetValueAt(tKVVIDEOFILTERCACHE* record, IStream* out, int64_t time, int64_t limit);
KVAPI HRESULT KvVideoKeyframe_SetTransformParam(tKVVIDEOFILTERCACHE* record, int64_t time, int64_t limit);
KVAPI HRESULT KvVideoPlugin_GetAutomationParamsAt(BYTE** dataA, DWORD* lengthA, BYTE** dataB, DWORD* lengthB,
                                                  double* progress, tKVVIDEOFILTERCACHE* record, int64_t time,
                                                  int64_t offset, int64_t limit, double frameRate);
}

#define KVVFX_NO_LIMIT (-1LL)
#define KVVFX_CURVE_INHERIT 7u

// The curve of a keyframe applied to a progress x between it and the next.
double KvVideoKeyframe_Curve(DWORD type, double x);
// Hands the plug-in the keyframe states around time - offset for rendering.
HRESULT KvVideoKeyframe_ApplyAt(IKvVideoEffectParams* params, tKVVIDEOFILTERCACHE* record, int64_t time,
                                int64_t offset, int64_t limit);
// Frees every keyframe's block and the list.
void KvVideoKeyframe_DestroyList(tKVLIST* keyframes);

// The plug-in's property page inside a caller's window.
extern "C" {
// Creates the transform's first property page in the parent, not yet shown.
// S_OK without a page when the plug-in has none.
KVAPI HRESULT KvVideoFilterCache_InitView(tKVVIDEOFILTERCACHE* record, DWORD unused1, HWND parent, DWORD unused2);
KVAPI tKVVIDEOFILTERVIEW* KvVideoFilterCache_UnInitView(tKVVIDEOFILTERCACHE* record);
// Shows the page at 0, 0, cx, cy of the parent; hiding moves it to an empty rectangle.
KVAPI HRESULT KvVfxView_ShowPropPage(tKVVIDEOFILTERVIEW* view);
KVAPI HRESULT KvVfxView_HidePropPage(tKVVIDEOFILTERVIEW* view);
KVAPI HRESULT KvVideoPlugin_GetPropPagesIDs(CAUUID* pages, IUnknown* object);
}
