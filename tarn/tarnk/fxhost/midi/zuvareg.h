// MIDI plug-in registrations: the record that describes one plug-in (from
// the machine's "Software\MIDI Plugins" key or from a plug-in DLL), the
// equality of records with the alias groups of renamed classes, and the
// list builder over the registry.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"

#define KVZUVA_PLUGINS_KEY u"Software\\MIDI Plugins"
#define KVZUVA_NAME_CHARS 260

// Entry points of a plug-in DLL.
#define KVNUVPLUG_CREATEOBJECT "KvNUVPlug_CreateNUVObject"
#define KVNUVPLUG_CREATEPAGE "KvNUVPlug_CreateNUVPropertyPage"
#define KVNUVPLUG_GETINFO "KvNUVPlug_GetNUVObjectInfo"
typedef HRESULT (*KVNUVPLUG_CREATEOBJECTPROC)(IUnknown** object);
typedef HRESULT (*KVNUVPLUG_CREATEPAGEPROC)(DWORD pageIndex, IUnknown** page);
typedef HRESULT (*KVNUVPLUG_GETINFOPROC)(CLSID* clsid, LPWSTR name, DWORD nameChars, DWORD* type);

// Record flags.
#define ZUVAREG_CURRENTCLASS 0x01u  // the class is the second group's current class
#define ZUVAREG_FROMDLL 0x02u
#define ZUVAREG_INUSE 0x04u       // in a host's chain
#define ZUVAREG_NOPAGES 0x08u     // left out of property pages
#define ZUVAREG_PAGESONLY 0x10u   // in a chain only while its pages are shown
// Type bit: the plug-in stays in the chain after its pages are freed.
#define ZUVAREG_TYPE_KEEP 0x100u
// The kind the program's own categories use for order-sensitive matching.
#define ZUVAREG_KIND_ORDERED 2u
#define ZUVAREG_KIND_DLL 1u

struct _zuvareginfo {
  CLSID clsid;
  KVNUVPLUG_CREATEOBJECTPROC createObject;
  KVNUVPLUG_CREATEPAGEPROC createPage;
  DWORD type;
  DWORD type2;
  DWORD kind;
  WCHAR name[KVZUVA_NAME_CHARS];
  WCHAR path[KVZUVA_NAME_CHARS];
  DWORD flags;
  LONG order;
  DWORD reserved;
};

// A loaded plug-in DLL: its record and the module kept loaded for it.
struct KVZUVADLLITEM {
  _zuvareginfo info;
  HMODULE module;
};

// Nonzero when a is an older name in an alias group whose current class is b.
KVAPI BOOL Plug_HasAnEqual(REFGUID a, GUID b);
// Same class (or alias), same type, and for the ordered kind the same order.
bool operator==(const _zuvareginfo& a, const _zuvareginfo& b);
// The above and kind, order (ordered kind), name and path all equal.
bool operator==(const _zuvareginfo& a, const _zuvareginfo* b);
bool operator!=(const _zuvareginfo& a, const _zuvareginfo& b);

// The registry entry with index i: S_OK when read and its server exists,
// S_FALSE when it is skipped, KVS_ZUVA_NOMORE past the last, or a failure.
HRESULT KvZuva_ReadRegistryEntry(DWORD index, _zuvareginfo* record);
BOOL KvZuva_IsExcludedClass(REFGUID clsid);
// The record of the registered class clsid (or the current class of its
// alias group); S_FALSE when none.
HRESULT KvZuva_FindRegisteredClass(_zuvareginfo* record);

extern "C" {
// Appends the registered plug-ins with (type & mask) != 0 and == value to a
// list of records stored in place.
KVAPI HRESULT KvZUVA_BuildPlugList(tKVLIST* list, DWORD value, DWORD mask);
}
