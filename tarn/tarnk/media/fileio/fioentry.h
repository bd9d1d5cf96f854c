// The file-format manager's entry for one plug-in class, made from a
// "File Formats 2" registration or a DLL of the plug-ins folder, and the
// operations that load the plug-in and create its kind objects.
#pragma once

#include "platform/com/classfactory.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/media/fileio/fiointerfaces.h"

enum : DWORD { KVFIO_KIND_READER = 0, KVFIO_KIND_RENDERER = 1, KVFIO_KIND_EDITOR = 2, KVFIO_KIND_NETREADER = 3 };

enum KVFIO_SOURCE : DWORD {
  KVFIO_SOURCE_BETA = 2,
  KVFIO_SOURCE_RELEASE_WITH_BETA = 3,
  KVFIO_SOURCE_RELEASE = 4,
  KVFIO_SOURCE_FOLDER = 5,
};

enum : DWORD { KVFIO_STATE_NONE = 0, KVFIO_STATE_CREATED = 1, KVFIO_STATE_UNAVAILABLE = 2 };

struct tKVFIOKIND {
  GUID clsid;
  DWORD position;
  IUnknown* object;
  DWORD state;
  LPWSTR extensions;
};

struct tKVFIOPLUGIN {
  DWORD size;
  GUID clsid;
  HMODULE module;
  IClassFactory* factory;
  WCHAR name[260];
  WCHAR path[260];
  LPWSTR dialogName;
  DWORD langId;
  LPWSTR preloadModules;
  DWORD preloadDone;
  DWORD committed;
  DWORD streamType;
  DWORD access;
  DWORD appLevel;
  DWORD flags;
  DWORD moduleFlags;
  DWORD modTime;
  DWORD stale;
  tKVFIOKIND kinds[4];
  KVFIO_SOURCE source;
};

class CKvFileIOManager;

// Per kind: Access bit, IID of its class interface, cache value names.
struct tKVFIOKINDINFO {
  DWORD access;
  bool highHalf;
  const IID* iid;
  LPCWSTR extValue;
  LPCWSTR clsidValue;
};
extern const tKVFIOKINDINFO g_fioKinds[4];

// Class ids compared on Data1, Data2, Data3 and the first two bytes of Data4.
bool Fio_Match10(const GUID& a, const GUID& b);
bool Fio_IsSkipped(const GUID& clsid);
bool Fio_IsAlwaysStarted(const GUID& clsid);
// The entry offers the kind: its Access bit and AppLevel in the kind's half.
bool Fio_KindOffered(const tKVFIOPLUGIN* entry, DWORD kind, DWORD mask);
// Accepts only absolute Windows paths without "." or ".." components.
bool Fio_IsSafePluginPath(LPCWSTR path);

LPWSTR Fio_StrDup(LPCWSTR text, int maxChars = 259);
void Fio_StrFree(LPWSTR* text);

tKVFIOPLUGIN* Fio_AllocEntry();
void Fio_DestroyEntry(tKVFIOPLUGIN* entry);

// Entry lists hold entry pointers.
inline LONG Fio_Count(const tKVLIST* list) { return list ? list->count : 0; }
inline tKVFIOPLUGIN* Fio_At(const tKVLIST* list, LONG i) { return static_cast<tKVFIOPLUGIN**>(list->items)[i]; }
HRESULT Fio_CreatePtrList(tKVLIST** list, DWORD flags);

LONG Fio_ReadRegistrations(CKvFileIOManager* manager, LPCWSTR root, tKVLIST* entries, KVFIO_SOURCE source);
LONG Fio_ScanPluginFolder(CKvFileIOManager* manager, tKVLIST* entries);

HRESULT Fio_CreateInstance(tKVFIOPLUGIN* entry, REFIID iid, void** out);
HRESULT Fio_CreateKindObjects(CKvFileIOManager* manager, tKVFIOPLUGIN* entry);
// The kind's class interface with one reference.
HRESULT Fio_GetKindClass(CKvFileIOManager* manager, tKVFIOPLUGIN* entry, DWORD kind, void** out);
