// DirectShow filter interfaces and records that audio effect plug-ins
// implement and that the effect host objects implement in turn: filters,
// pins, allocators, media samples and their enumerators, written from the
// public documentation of the interfaces' slots and records.
#pragma once

#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

// Declared with the engine's clock; the filters only pass it through.
struct IReferenceClock;

// Counts units of 100 nanoseconds: 10,000,000 is one second.
typedef LONGLONG REFERENCE_TIME;

// Both limits count the terminator, so a name has at most 127 UTF-16 units.
#define MAX_FILTER_NAME 128
#define MAX_PIN_NAME 128

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

// Describes one stream format. Plug-ins built elsewhere share this record, so field order and
// sizes must stay. A plain struct copy shares pUnk and pbFormat with the original; an independent
// copy needs its own format block and its own reference.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  // Has meaning when bFixedSizeSamples is set; 16-bit stereo PCM has 4 bytes a sample.
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  // The length in bytes of the block at pbFormat, whose layout formattype names. Check both before
  // casting the pointer.
  ULONG cbFormat;
  BYTE* pbFormat;
};

// Describes a pool of cBuffers buffers with cbBuffer usable bytes each; cbPrefix bytes lie in
// front of each buffer and are not part of cbBuffer. Four buffers of 4096 hold 16384 bytes of
// data.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

// Declared ahead because the two records below point to these interfaces, whose methods take the
// records in turn.
struct IBaseFilter;
struct IFilterGraph;

struct PIN_INFO {
  // QueryPinInfo hands this out with a reference, so the caller releases it when it is not null.
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
  WCHAR achName[MAX_FILTER_NAME];
  // Null while the filter is in no graph; otherwise the caller of QueryFilterInfo releases it.
  IFilterGraph* pGraph;
};

// Result codes.
#define VFW_E_ALREADY_CONNECTED static_cast<HRESULT>(0x80040204u)
// These codes lie in the range whose meaning depends on the interface that returns them, so read
// them only as answers from the interfaces below.
#define VFW_E_NOT_CONNECTED static_cast<HRESULT>(0x80040209u)
#define VFW_E_BUFFER_NOTSET static_cast<HRESULT>(0x8004020Cu)
#define VFW_E_TYPE_NOT_ACCEPTED static_cast<HRESULT>(0x8004022Au)
#define VFW_E_SAMPLE_TIME_NOT_SET static_cast<HRESULT>(0x80040249u)

// This one goes in majortype, FORMAT_WaveFormatEx in formattype; the latter says that pbFormat
// holds a WAVEFORMATEX.
inline constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Plug-ins carry their own copies of these ids and QueryInterface matches them bit for bit, so no
// value may change.
inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes = {0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSample = {0x56A8689A, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemAllocator = {0x56A8689C, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMemInputPin = {0x56A8689D, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// One buffer of stream data with its times and flags. Here and in the interfaces below, the order
// of declaration is the order of the vtable slots that plug-ins call through, so methods must not
// be moved, inserted or removed.
struct IMediaSample : IUnknown {
  // The pointer is good only while the caller holds the sample.
  virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) = 0;
  // The buffer's capacity; GetActualDataLength tells how much of it is filled and can be less.
  virtual LONG STDMETHODCALLTYPE GetSize() = 0;
  // Answers VFW_E_SAMPLE_TIME_NOT_SET when the sample carries no times.
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // Yes is S_OK and no is S_FALSE, as with IsPreroll and IsDiscontinuity. Compare with S_OK, since
  // SUCCEEDED accepts both.
  virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) = 0;
  virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
  // Gives S_FALSE and null when the format has not changed since the last sample; otherwise the
  // caller frees the record.
  virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};
PLAT_INTERFACE(IMediaSample, IID_IMediaSample, IUnknown);

// Used in order: SetProperties, Commit, then GetBuffer for each sample, and Decommit at the end.
struct IMemAllocator : IUnknown {
  // The allocator may settle on other values than those asked for, so go by actual.
  virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
  virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
  // Can block until a sample comes free; Decommit makes waiting calls fail.
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                              DWORD flags) = 0;
  // Called by a sample whose last reference has gone, not by the filters that use it.
  virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) = 0;
};
PLAT_INTERFACE(IMemAllocator, IID_IMemAllocator, IUnknown);

// The records it hands out belong to the caller, who frees each one together with its format
// block.
struct IEnumMediaTypes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) = 0;
};
PLAT_INTERFACE(IEnumMediaTypes, IID_IEnumMediaTypes, IUnknown);

// One end of a connection. Connect is called on the output pin, which offers the type to the other
// through ReceiveConnection. Disconnect breaks one side only, so it must be called on both pins.
struct IPin : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  // Hands out a reference to release, or VFW_E_NOT_CONNECTED.
  virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) = 0;
  // The caller frees the string; IBaseFilter::FindPin turns it back into the pin.
  virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) = 0;
  // count goes in as the room in pins and comes out as the number of pins.
  virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
  // From here until EndFlush the pin refuses samples, which lets blocked threads upstream come
  // free before a seek or stop.
  virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};
PLAT_INTERFACE(IPin, IID_IPin, IUnknown);

// Each pin comes with a reference for the caller to release.
struct IEnumPins : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) = 0;
};
PLAT_INTERFACE(IEnumPins, IID_IEnumPins, IUnknown);

// The data path into an input pin, which the output pin gets from it by QueryInterface. The two
// settle on an allocator through GetAllocator and NotifyAllocator before samples flow.
struct IMemInputPin : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  // A receiver that keeps the sample after returning must take a reference of its own.
  virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};
PLAT_INTERFACE(IMemInputPin, IID_IMemInputPin, IUnknown);

// Deriving from IPersist puts GetClassID in the slot before Stop, so the base cannot be changed.
struct IMediaFilter : IPersist {
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  // start is the clock time at which stream time is zero: a sample stamped t is due at start + t.
  virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) = 0;
  // A state change may finish later than the call that began it; this waits up to timeoutMs for
  // it.
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
  // A null clock lets the filter run without keeping time.
  virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) = 0;
};
PLAT_INTERFACE(IMediaFilter, IID_IMediaFilter, IPersist);

struct IBaseFilter : IMediaFilter {
  virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) = 0;
  // A null graph means the filter is leaving. The filter keeps the pointer without a reference,
  // because the graph holds its filters and a cycle would keep both alive.
  virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) = 0;
};
PLAT_INTERFACE(IBaseFilter, IID_IBaseFilter, IMediaFilter);

struct IEnumFilters : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** out) = 0;
};
PLAT_INTERFACE(IEnumFilters, IID_IEnumFilters, IUnknown);

// Owns a set of filters and joins their pins.
struct IFilterGraph : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  // Joins just these two pins, with no filter put between them.
  virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};
PLAT_INTERFACE(IFilterGraph, IID_IFilterGraph, IUnknown);
