// The interfaces through which readers and the program hand media metadata
// to the kernel, and the metadata kinds.
#pragma once

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

// Metadata kinds (KVFIO_TYPESOFMETADATA), a bit set.
typedef DWORD KVFIO_TYPESOFMETADATA;
#define KVFIO_META_SUMMARY 0x1u
#define KVFIO_META_KIND2 0x2u
#define KVFIO_META_MARKERS 0x4u
#define KVFIO_META_SCOT 0x10u
#define KVFIO_META_PLAYLIST 0x20u
#define KVFIO_META_TLST 0x40u
#define KVFIO_META_DISPLAY 0x80u
#define KVFIO_META_SAMPLER 0x100u
#define KVFIO_META_AIFF_INSTRUMENT 0x200u
#define KVFIO_META_UNKNOWN_CHUNKS 0x400u
#define KVFIO_META_STRETCHINFO2 0x4000u
#define KVFIO_META_BEATMARKERS 0x8000u
#define KVFIO_META_DETECTEDBEATS 0x10000u

// Kind GUIDs of the metadata streams.
inline constexpr GUID KVGUID_META_SUMMARY = {0x925F94BC, 0x525A, 0x11D2, {0x86, 0xDC, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
inline constexpr GUID KVGUID_META_KIND2 = {0xC42554A2, 0x0DE9, 0x41F5, {0xBF, 0xF2, 0xC3, 0x25, 0x73, 0xF9, 0x05, 0xE3}};
inline constexpr GUID KVGUID_META_MARKERS = {0xABF76256, 0x392D, 0x11D2, {0x86, 0xC7, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}};
inline constexpr GUID KVGUID_META_SCOT = {0xBD481736, 0x2F2C, 0x40E8, {0xA0, 0xAB, 0x3D, 0x52, 0x3E, 0xEB, 0x22, 0x6E}};
inline constexpr GUID KVGUID_META_PLAYLIST = {0xF686AA44, 0x6773, 0x4AAD, {0x93, 0xB5, 0x10, 0x07, 0xC1, 0x2A, 0x8C, 0xDB}};
inline constexpr GUID KVGUID_META_TLST = {0xBE46E415, 0x5EA4, 0x4264, {0x92, 0x83, 0x3B, 0x20, 0x92, 0xD5, 0x7F, 0x66}};
inline constexpr GUID KVGUID_META_DISPLAY = {0x612CCA25, 0x92BB, 0x4C55, {0x84, 0x08, 0x7B, 0xDA, 0x2F, 0x15, 0xBD, 0x27}};
inline constexpr GUID KVGUID_META_SAMPLER = {0x07A22A98, 0xF29A, 0x4FA4, {0xB7, 0xB5, 0x57, 0xC9, 0xD3, 0x71, 0xDB, 0x38}};
inline constexpr GUID KVGUID_META_UNKNOWN = {0xD907621B, 0xCA0D, 0x40C3, {0xA8, 0x9D, 0x2A, 0x18, 0x2B, 0x5D, 0x20, 0xB7}};
inline constexpr GUID KVGUID_META_STRETCHINFO2 = {0x62574347, 0x69A7, 0x473A, {0xA8, 0x9E, 0xD5, 0xB0, 0xFA, 0x7C, 0x9F, 0x7E}};
inline constexpr GUID KVGUID_META_BEATMARKERS = {0xB2A0A152, 0x055E, 0x4475, {0x86, 0xF1, 0x5D, 0x78, 0xAF, 0x15, 0xA0, 0x56}};
inline constexpr GUID KVGUID_META_DETECTEDBEATS = {0x3AE34B75, 0xF55E, 0x44EC, {0xA2, 0xF0, 0xF4, 0xEB, 0x3C, 0x53, 0xAF, 0x7D}};

// Readers, the program's metadata source and the media database's metadata
// object answer it; the metadata writers take it.
inline constexpr IID IID_IKvReadMeta = {0x001420E1, 0x938C, 0x11D3, {0xA4, 0x83, 0x00, 0x10, 0x5A, 0x24, 0xAA, 0x37}};
inline constexpr IID IID_IKvEnumMetaStream = {0x960A6634, 0x5DE0, 0x4C22, {0x90, 0xE0, 0x35, 0xD0, 0x1A, 0x0C, 0xF9, 0x71}};
inline constexpr IID IID_IKvReadProjLink = {0xAF5F58C0, 0xF8E2, 0x4F2A, {0xB1, 0x48, 0x82, 0x92, 0x9D, 0x17, 0x2D, 0xBF}};

// A reader's metadata. The stream slots hand out a stream or null for
// "none".
struct IKvReadMeta : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetMarkersStream(IStream** out) = 0;  // older layout
  virtual HRESULT STDMETHODCALLTYPE GetKind2Stream(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved5(IStream** out) = 0;
  // The text of the first summary item with the four-character id, cut to
  // capacity - 1 characters and terminated: S_OK, or KVERR_NOTFOUND with
  // an empty buffer when there is none.
  virtual HRESULT STDMETHODCALLTYPE GetItemText(DWORD id, LPWSTR buffer, int capacity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSummaryStream(IStream** out) = 0;  // older layout
};
PLAT_INTERFACE(IKvReadMeta, IID_IKvReadMeta, IUnknown);

// A file's media tags: the custom-property records of the media database
// (a stream of records, each a 56-byte header, the UTF-16 name and the value
// bytes) and the stream's information.
inline constexpr IID IID_IKvMediaTags = {0x50FEB89B, 0x8026, 0x4FCC, {0xA2, 0xCC, 0x85, 0x5B, 0xCF, 0x8F, 0xF7, 0x4F}};

struct KVMEDIATAGSINFO {
  DWORD version;
  DWORD reserved;
  DWORD count;  // records in the stream
};

struct IKvMediaTags : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTagStream(IStream** out) = 0;
  // S_OK when the file carries tags.
  virtual HRESULT STDMETHODCALLTYPE GetTagInfo(KVMEDIATAGSINFO* info) = 0;
};
PLAT_INTERFACE(IKvMediaTags, IID_IKvMediaTags, IUnknown);

struct IKvEnumMetaStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // S_OK with the next stream (possibly null); anything else at the end.
  virtual HRESULT STDMETHODCALLTYPE Next(IStream** out) = 0;
};
PLAT_INTERFACE(IKvEnumMetaStream, IID_IKvEnumMetaStream, IUnknown);

// The items of a project link as raw byte streams; KVERR_NOTFOUND when absent.
struct IKvReadProjLink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetProjectPath(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCommandLine(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRenderFormat(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateName(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateData(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTemplateData2(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEmbeddedProject(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCreatedBy(IStream** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindowClass(IStream** out) = 0;
};
PLAT_INTERFACE(IKvReadProjLink, IID_IKvReadProjLink, IUnknown);
