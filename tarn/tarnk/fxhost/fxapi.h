// The effect chain interfaces the kernel exports: the chain graph
// (IKVGraphBuilder), the handle of one plug-in of a chain
// (IKvFilterWrapper), the chain's plug-in enumerator, the program's FX host
// factory, a plug-in's own preset interface, and their callbacks and records.
#pragma once

#include "platform/com/persist.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/mediaparams.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

// Declared ahead because the callback types take a graph pointer and the graph's own methods take
// the other two.
struct IKVGraphBuilder;
struct IKvFilterWrapper;
struct IKvEnumPlugIns;

// These ids are the identity of the interfaces across module borders. When a method list or
// signature changes, the interface needs a new id, or old callers would be given a table they
// misread.
inline constexpr IID IID_IKVGraphBuilder = {0xC3B37CF4, 0xE20F, 0x11D0, {0x82, 0x12, 0x08, 0x00, 0x2B, 0xE5, 0xD6, 0x09}};
inline constexpr CLSID CLSID_KvGraph = {0xB4128601, 0x702E, 0x11D1, {0x82, 0x53, 0x00, 0x00, 0x92, 0x90, 0xDD, 0x44}};
inline constexpr IID IID_IKvFilterWrapper = {0xE6D91B81, 0x4649, 0x11D1, {0x9C, 0x60, 0x00, 0x80, 0xC8, 0x2D, 0x83, 0xC3}};
inline constexpr IID IID_IKvEnumPlugIns = {0x8420BCF1, 0x4649, 0x11D1, {0x9C, 0x60, 0x00, 0x80, 0xC8, 0x2D, 0x83, 0xC3}};
inline constexpr IID IID_IKvPlugInPresets = {0x36A22460, 0x0CC9, 0x11D0, {0x85, 0x74, 0x00, 0xA0, 0xC9, 0x05, 0x39, 0x12}};
inline constexpr IID IID_IFxHost = {0x609B420E, 0x4112, 0x4DB9, {0x96, 0x8B, 0xFE, 0x38, 0x21, 0x82, 0xCC, 0x7E}};
inline constexpr IID IID_IFxHostFactory = {0x609B420F, 0x4112, 0x4DB9, {0x96, 0x8B, 0xFE, 0x38, 0x21, 0x82, 0xCC, 0x7E}};

// Output callback codes.
enum : UINT {
  // The numbers are what receivers compare against, so they stay fixed. They run from 0 to 3 and
  // then jump to 16; a new code must not renumber these.
  KVGRAPH_CB_INIT = 0,
  KVGRAPH_CB_CONNECTED = 1,
  KVGRAPH_CB_DISCONNECTED = 2,
  KVGRAPH_CB_OUTPUT = 3,
  KVGRAPH_CB_PAGESCLOSED = 16,
};
// Host callback codes.
enum : UINT {
  // The value 8 has no name here, so LOADBEGIN has to keep its explicit 9.
  KVHOST_CB_AUTOMATION = 0,
  KVHOST_CB_AUTOMATIONGONE = 1,
  KVHOST_CB_CONNECTED = 2,
  KVHOST_CB_DISCONNECTED = 3,
  KVHOST_CB_RUN = 4,
  KVHOST_CB_STOP = 5,
  KVHOST_CB_EMPTYBLOCK = 6,
  KVHOST_CB_BLOCK = 7,
  KVHOST_CB_LOADBEGIN = 9,
  KVHOST_CB_LOADEND = 10,
};
// Single bits that can be combined: both together read as 5, so test them with a mask and not for
// equality.
#define KVHOST_FLAG_DISCONTINUITY 1
#define KVHOST_FLAG_SURROUND 4

// Graph properties.
enum : DWORD {
  // The id alone decides what the untyped pointer of SetProperty and GetProperty refers to, since
  // neither call carries a size.
  KVGRAPH_PROP_DURATION = 0,
  KVGRAPH_PROP_MAXIMUM = 1,
  KVGRAPH_PROP_COUNT = 2,
  KVGRAPH_PROP_NAME = 3,
  KVGRAPH_PROP_BYPASSALL = 4,
  KVGRAPH_PROP_FOLLOWOUTPUT = 5,
  KVGRAPH_PROP_DEFERSETUP = 6,
};

// Processed audio and transport notices; a code 3 receiver owns one
// reference to the sample and gives it back with ReleaseBuffer.
typedef LONG (*KVGRAPHCALLBACK)(IKVGraphBuilder* graph, UINT code, void* context, IMediaSample* sample, BYTE* data,
                                LONG bytes, LONG flag);
// Automation and block notices of the plug-ins (start and duration in 100 ns).
typedef HRESULT (*KVHOSTCALLBACK)(IKVGraphBuilder* graph, UINT code, void* context, DWORD nodeId,
                                  IMediaParams* params, IMediaParamInfo* info, LONGLONG start, LONGLONG duration,
                                  DWORD flags);
// A plug-in just added: its class id, formats and state (flags: 1 connected,
// 2 the graph has a host callback, 4 automation registered).
typedef HRESULT (*KVDESCRIBECALLBACK)(const CLSID& clsid, const WAVEFORMATEX* input, const WAVEFORMATEX* output,
                                      DWORD flags);

// These count WCHARs, not bytes. GetName and GetDescription take no buffer length, so the caller
// has to bring enough room; KvGraph_GetNameFromMem passes 260, this count plus 2.
#define KVGRAPH_NAME_CHARS 258
#define KVGRAPH_NODE_NAME_CHARS 256
#define KVGRAPH_USER_NAME_CHARS 260
#define KVGRAPH_STATE_NAME_CHARS 256

// The name lies inside the record, so the record can be copied whole. With 2-byte characters the
// name fills 520 bytes after the 16 of the guid, which puts value1 at offset 536; another name
// size would move both values.
struct tKVGRAPHUSERRECORD {
  GUID guid;
  WCHAR name[KVGRAPH_USER_NAME_CHARS];
  DWORD value1;
  DWORD value2;
};

// Each block is a size and pointer pair. flags is also a pointer, so the bypass bit is in the
// memory it refers to, and flagsSize has to be looked at before reading it.
struct tKVSNAPSHOTITEM {
  CLSID clsid;
  WCHAR name[260];
  DWORD stateSize;
  void* state;
  DWORD flagsSize;
  void* flags;  // bit 0: bypassed
};

// A snapshot owns its list, the items in it and their blocks, so one from CreateSnapshot goes back
// through KvGraph_FreeSnapshot as a whole.
struct tKVGRAPHSNAPSHOT {
  LONG maximum;
  DWORD count;
  tKVLIST* items;  // pointers to tKVSNAPSHOTITEM, owned
};
typedef HRESULT (*KVSNAPSHOTCALLBACK)(void* context, tKVGRAPHSNAPSHOT* snapshot);

// Deriving from IPersistStreamInit lets chain files call GetClassID, Save and Load on the graph
// directly, with no QueryInterface. Callers reach the methods by their place in the table, so
// inserting, removing or reordering one breaks modules built against this header.
struct IKVGraphBuilder : IPersistStreamInit {
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR name) = 0;
  // KvGraph_GetNameFromMem calls this on a graph whose Load has just failed, so it has to work in
  // that state.
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR description) = 0;
  virtual HRESULT STDMETHODCALLTYPE EditChain(HWND parent, IKvFilterWrapper** wrapper, DWORD unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE WithSnapshot(KVSNAPSHOTCALLBACK callback, void* context, DWORD unused1,
                                                 DWORD unused2) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSnapshot(tKVGRAPHSNAPSHOT** snapshot) = 0;
  virtual HRESULT STDMETHODCALLTYPE ApplySnapshot(tKVGRAPHSNAPSHOT* snapshot, KVDESCRIBECALLBACK notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowPlugInPages(DWORD flags, HWND parent, HWND* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE Init(DWORD allocatorFlags, KVGRAPHCALLBACK callback, void* context) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE Connect() = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop(BOOL endOfStream) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFormat(const WAVEFORMATEX* format, BOOL followOutput) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputFormat(WAVEFORMATEX* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOutputFormat(WAVEFORMATEX* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetProperty(DWORD id, const void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(DWORD id, void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, LONG* bytes) = 0;
  // A code 3 receiver that skips this call leaves its reference to the sample outstanding.
  virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(BYTE* data, IMediaSample* sample) = 0;
  // REFERENCE_TIME counts units of 100 ns: a block of 4410 frames at 44100 Hz has a duration of
  // 1000000, a tenth of a second.
  virtual HRESULT STDMETHODCALLTYPE Deliver(BYTE* data, LONG bytes, REFERENCE_TIME start, REFERENCE_TIME duration,
                                            BOOL discontinuity) = 0;
  // Unused by name but not removable, since the methods after it would each move up one place.
  virtual HRESULT STDMETHODCALLTYPE Reserved(DWORD id, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, KVDESCRIBECALLBACK notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddPlugIn(CLSID clsid, LPCWSTR name, IKvFilterWrapper** wrapper,
                                              KVDESCRIBECALLBACK notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertPlugIn(CLSID clsid, LPCWSTR name, IKvFilterWrapper** wrapper,
                                                 LONG position, KVDESCRIBECALLBACK notify) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemovePlugIn(IKvFilterWrapper* wrapper) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAll() = 0;
  virtual HRESULT STDMETHODCALLTYPE MovePlugIn(IKvFilterWrapper* wrapper, LONG distance) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBypassAll(BOOL bypass) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSkipBypassed(BOOL skip) = 0;
  // Returns a BOOL among methods that return HRESULT. Do not test it with SUCCEEDED, which is true
  // for both TRUE and FALSE.
  virtual BOOL STDMETHODCALLTYPE GetSkipBypassed() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStateCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStateName(LONG id, LPWSTR name, LONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectState(LONG index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentState(LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserRecord(tKVGRAPHUSERRECORD* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUserRecord(const tKVGRAPHUSERRECORD* record) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumPlugIns(IKvEnumPlugIns** out) = 0;
  // This and SetReportLoadErrors return a BOOL, the old setting, not an HRESULT.
  // KvGraph_CreateFromStream keeps both values and sets them again after its load.
  virtual BOOL STDMETHODCALLTYPE SetClearOnLoadFailure(BOOL clear) = 0;
  virtual BOOL STDMETHODCALLTYPE SetReportLoadErrors(BOOL report) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHostCallback(KVHOSTCALLBACK callback, void* context) = 0;
};
PLAT_INTERFACE(IKVGraphBuilder, IID_IKVGraphBuilder, IPersistStreamInit);

// Wrapper values (GetValue/SetValue ids).
#define KVWRAP_VALUE_BYPASS 0
// Both type ids are above 0x7FFFFFFF, so hold them in a DWORD; in a LONG they would turn negative.
#define KVWRAP_VALUE_INPUT_TYPE0 0xFFFF0002u
#define KVWRAP_VALUE_OUTPUT_TYPE0 0xFFFF0012u

// Only a pointer to it is used here, so the full definition is not needed.
struct tKVPROPPAGE;

// The numbers in the reserved names are places in the method table counted from 0. IUnknown takes
// 0 to 2, Attach is 3, Reserved6 is 6 and Reserved11 is 11, so a method added in between would
// make them wrong and break callers.
struct IKvFilterWrapper : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Attach(IBaseFilter* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFilterInterface(REFIID iid, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6(void* unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved7(void* unused) = 0;
  // As with the graph properties, no size is passed: the id fixes what value must point to, and a
  // mismatch cannot be detected from the arguments.
  virtual HRESULT STDMETHODCALLTYPE GetValue(DWORD id, void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetValue(DWORD id, const void* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFilterName(LPWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved11(void* unused) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyPages(tKVPROPPAGE** pages, LONG* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPresetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPresetName(LONG index, LPWSTR name, LONG length) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectPreset(LONG index) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPreset(LONG* index) = 0;
  virtual HRESULT STDMETHODCALLTYPE SavePreset(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeletePreset(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBypass(BOOL bypass) = 0;
  // The answer is the HRESULT itself, with no out parameter. It cannot be used as a BOOL, because
  // S_OK is 0 and would read as false.
  virtual HRESULT STDMETHODCALLTYPE IsBypassed() = 0;
};
PLAT_INTERFACE(IKvFilterWrapper, IID_IKvFilterWrapper, IUnknown);

// Follows the COM enumerator pattern, with wrappers as the items.
struct IKvEnumPlugIns : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IKvFilterWrapper** wrappers, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvEnumPlugIns** out) = 0;
};
PLAT_INTERFACE(IKvEnumPlugIns, IID_IKvEnumPlugIns, IUnknown);

// A plug-in's own presets: names by index (S_OK while the index exists) and
// selection.
struct IKvPlugInPresets : IUnknown {
  // Holds the first place after IUnknown, which keeps GetPresetName and SelectPreset at places 4
  // and 5.
  virtual HRESULT STDMETHODCALLTYPE Reserved(void* unused) = 0;
  // There is no count method, so a caller finds the end by raising the index until the result is
  // no longer S_OK.
  virtual HRESULT STDMETHODCALLTYPE GetPresetName(LONG index, LPWSTR buffer, LONG capacity) = 0;
  virtual HRESULT STDMETHODCALLTYPE SelectPreset(LONG index) = 0;
};
PLAT_INTERFACE(IKvPlugInPresets, IID_IKvPlugInPresets, IUnknown);

// The program's object attached to every hosted plug-in.
struct IFxHost : IUnknown {
  // Detach takes no argument to say which plug-in it means, so pair each Attach with a Detach
  // before attaching another.
  virtual HRESULT STDMETHODCALLTYPE Attach(IBaseFilter* plugIn) = 0;
  virtual HRESULT STDMETHODCALLTYPE Detach() = 0;
  virtual HRESULT STDMETHODCALLTYPE Position(LONGLONG time) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stopped() = 0;
  virtual HRESULT STDMETHODCALLTYPE Times(LONGLONG start, LONGLONG end) = 0;
};
PLAT_INTERFACE(IFxHost, IID_IFxHost, IUnknown);

// KvGraph_SetFxHostFactory takes the caller's reference. Code that wants to go on using its
// factory pointer needs an AddRef of its own before registering it.
struct IFxHostFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateHost(REFIID iid, IFxHost** host, void* context) = 0;
};
PLAT_INTERFACE(IFxHostFactory, IID_IFxHostFactory, IUnknown);

extern "C" {
// The result is untyped, so iid must match the pointer type behind out; KvGraph_CreateFromStream
// passes IID_IKVGraphBuilder with an IKVGraphBuilder pointer. C linkage keeps the exported names
// plain, which also rules out overloads.
KVAPI HRESULT KvAudio_CreateGraphObject(REFIID iid, void** out);
KVAPI HRESULT KvGraph_CreateInstance(REFIID iid, void** out);
KVAPI HRESULT KvAudio_CreateFilterWrapper(IKvFilterWrapper** out);
KVAPI HRESULT KvFilterWrapper_CreateInstance(IKvFilterWrapper** out);
// Registers the program's FX host factory (null clears), taking over the
// caller's reference.
KVAPI HRESULT KvGraph_SetFxHostFactory(IFxHostFactory* factory);
// Frees a snapshot made by CreateSnapshot.
KVAPI void KvGraph_FreeSnapshot(tKVGRAPHSNAPSHOT* snapshot);
}
