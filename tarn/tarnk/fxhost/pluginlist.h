// The effect plug-in list: which audio effects are installed, their names and
// what they can do, built from the filter mapper and the legacy "Filter"
// registrations, merged with the built-in table, filtered and sorted; cached
// in the registry key "DXCache" with checksums of the registrations, and
// rebuilt (in a probe child unless asked otherwise) when those change.
#pragma once

#include <string>

#include "platform/types.h"
#include "platform/window/winuser.h"
#include "tarnk/kvapi.h"

#define KVPLUGIN_NAME_CHARS 64

struct IPropertyPage;
struct IPropertyPageSite;

struct tKVPLUGIN_LIST_NODE {
  tKVPLUGIN_LIST_NODE* next;
  DWORD kind;  // 4: an audio effect
  DWORD index;
  DWORD flags;
  CLSID clsid;
  WCHAR name[KVPLUGIN_NAME_CHARS];
};

// Node flag bits.
inline constexpr DWORD KVPLUGIN_VALID = 0x3;
inline constexpr DWORD KVPLUGIN_TRACK = 0x4;
inline constexpr DWORD KVPLUGIN_DXI = 0x10;
inline constexpr DWORD KVPLUGIN_VST = 0x20;
inline constexpr DWORD KVPLUGIN_AUTOMATION = 0x40;
inline constexpr DWORD KVPLUGIN_THIRD = 0x80;
inline constexpr DWORD KVPLUGIN_UNTESTED = 0x200000;
inline constexpr DWORD KVPLUGIN_DONOTTEST = 0x400000;
inline constexpr DWORD KVPLUGIN_REMOVED = 0x800000;
inline constexpr DWORD KVPLUGIN_EXCLUDED = 0x1000000;
inline constexpr DWORD KVPLUGIN_EXCLUSION_MASK = 0xFF000000;

// KvPlugIn_CreateList flags.
inline constexpr DWORD KVPLF_ALWAYS = 0x1;
inline constexpr DWORD KVPLF_REBUILD = 0x2;
inline constexpr DWORD KVPLF_NOCACHE = 0x4;
inline constexpr DWORD KVPLF_INPROCESS = 0x8;
inline constexpr DWORD KVPLF_NOTRACK = 0x10;
inline constexpr DWORD KVPLF_NODXI = 0x20;
inline constexpr DWORD KVPLF_NOAUTOMATION = 0x40;
inline constexpr DWORD KVPLF_GROUPS = 0x7FF00;
inline constexpr DWORD KVPLF_GROUP_TARNFX = 0x2000;
inline constexpr DWORD KVPLF_INSTALLEDONLY = 0x1000000;
inline constexpr DWORD KVPLF_REREGISTER = 0x2000000;

inline constexpr CLSID CLSID_TarnFx = {0xDD641144, 0xB3F1, 0x11D4, {0x99, 0x7D, 0x00, 0xC0, 0x4F, 0x6B, 0x8E, 0x4C}};
// The interface of a plug-in that can run on a track.
inline constexpr IID IID_IKvTrackPlugIn = {0x8568D2A1, 0x2A86, 0x11D3, {0x9E, 0x94, 0x00, 0xC0, 0x4F, 0x68, 0xBE, 0x44}};

extern "C" {
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_CreateList(LONG* count, DWORD flags, LONG progressDialog);
KVAPI void KvPlugIn_FreeList(tKVPLUGIN_LIST_NODE* list);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_FindNode(tKVPLUGIN_LIST_NODE* list, REFCLSID clsid);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_InitRemovedFlags(tKVPLUGIN_LIST_NODE* list);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateIgnoreFlags(tKVPLUGIN_LIST_NODE* list);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateDXiFlags(tKVPLUGIN_LIST_NODE* list);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_AddKvEntries(LONG* count, DWORD flags);
KVAPI BOOL KvPlugIn_GetKvDllName(REFCLSID clsid, LPWSTR buffer, LONG length);
KVAPI GUID* KvPlugIn_GetKilnmarkVolumeCLSID(GUID* out);
KVAPI GUID* KvPlugIn_GetKilnmarkPanCLSID(GUID* out);
KVAPI HRESULT KvPlugIn_Rename(REFCLSID clsid, LPCWSTR name);
KVAPI HRESULT KvPlugIn_Ignore(REFCLSID clsid, BOOL set, DWORD bits);
KVAPI HRESULT KvPlugIn_SetFlags(REFCLSID clsid, DWORD flags, BOOL flush);
KVAPI HRESULT KvPlugIn_UpdateFlags(tKVPLUGIN_LIST_NODE* node);

// VST effects through the wrapper component beside the program.
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_AddVstPlugIns(tKVPLUGIN_LIST_NODE* list, LONG* count, DWORD flags, HWND owner);
KVAPI HRESULT KvPlugIn_CreateVstPrefsPage(IPropertyPageSite* site, IPropertyPage** page);
KVAPI BOOL KvPlugIn_ClsidIsVst(REFCLSID clsid);

// The probes (run in a child process) and the capability tests.
KVAPI int WINAPI KvPlugIn_Grovel(HWND window, HINSTANCE instance, LPSTR commandLine, int show);
KVAPI int WINAPI KvPlugIn_GrovelIOChannels(HWND window, HINSTANCE instance, LPSTR commandLine, int show);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateListForIOSpeakers(LONG* count, DWORD flags, LONG progressDialog);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateTrackFlags(tKVPLUGIN_LIST_NODE* list, BOOL persistMarkers);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_UpdateTrackAndAutomationFlags(tKVPLUGIN_LIST_NODE* list, BOOL persistMarkers,
                                                                   BOOL wantTrack, BOOL wantAutomation);
KVAPI tKVPLUGIN_LIST_NODE* KvPlugIn_DontQueryFirstUntested(tKVPLUGIN_LIST_NODE* list);
}

// Shared by the list's parts (pluginlist_*.cpp).
namespace kvplugin {

struct Checksum {
  DWORD sum[4];
  bool operator==(const Checksum&) const = default;
};
struct CacheState {
  bool valid = false;
  bool trackValid = false;
  bool automationValid = false;
  bool placeholderSeen = false;
};

// A new node at the front of the list; false when it cannot be allocated.
bool PushFront(tKVPLUGIN_LIST_NODE** list, DWORD index, DWORD flags, REFCLSID clsid, LPCWSTR name);
bool IsExcludedClass(REFCLSID clsid);
// Drops removed, excluded and masked nodes, merges the built-in table
// (unless told not to), sorts by name and numbers the nodes.
tKVPLUGIN_LIST_NODE* HandOut(tKVPLUGIN_LIST_NODE* list, DWORD flags, LONG* count, bool mergeBuiltIn = true);
void MergeBuiltIn(tKVPLUGIN_LIST_NODE** list, DWORD flags);

// The cache key (HKEY_LOCAL_MACHINE).
extern const WCHAR kCacheKey[];
Checksum FilterChecksum();
Checksum CategoryChecksum();
CacheState TestCache(HKEY cache, const Checksum& filters, const Checksum& category);
tKVPLUGIN_LIST_NODE* ReadCache(HKEY cache);
bool WriteCache(tKVPLUGIN_LIST_NODE* list, const Checksum& filters, const Checksum& category, bool trackComputed,
                bool automationComputed);
void DeleteCache();
std::u16string ClassKeyName(REFCLSID clsid);

// The enumerations in this process.
void EnumerateMapper(tKVPLUGIN_LIST_NODE** list, DWORD* count);
void EnumerateLegacy(tKVPLUGIN_LIST_NODE** list, DWORD* count);
// Lets the LADSPA module bring its registrations up to date with the
// plug-ins installed now.
void UpdateLadspaRegistrations();
// Creates a plug-in's object. LADSPA plug-ins are registered when the
// plug-in list is built, which a window-less run or a fresh settings folder
// may not have done before a project's chains load, and a registration
// may name the module where an earlier installation kept it: the first
// class not found (or whose module is not found) in the process brings
// those registrations up to date and is asked again.
HRESULT CreatePlugInObject(REFCLSID clsid, DWORD context, REFIID iid, void** out);

// The probe child for the enumeration; false when it could not start.
bool RunProbeChild(const char* entry, LPCWSTR eventName, LONG progressDialog);

}  // namespace kvplugin
