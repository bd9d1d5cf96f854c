// The kernel's open and save dialogs: the common dialogs with a hook of our
// own that places the dialog over its owner, hides the file-type list when
// asked and routes Help to a WinHelp context. The caller's initial path
// gives the starting folder (its folder part) and the proposed name.
#pragma once

#include "platform/types.h"
#include "platform/window/filedlg.h"
#include "tarnk/kvapi.h"

struct tKVMETRIC;

// What the hook keeps in its DWLP_USER slot while the dialog runs.
struct tKVFILEDLGHOOKDATA {
  DWORD helpContextId;
  LPCWSTR helpFile;    // may be null: the application's help file
  int showFileTypes;   // 0 hides the type label and list
};

// Working copy of the initial path, in characters (the terminator included).
#define KVFILEDLG_WORKCHARS 260

#define KVFILEDLG_OPENFLAGS 0x881024u  // sizing, explorer, file must exist, hook, no read-only box
#define KVFILEDLG_SAVEFLAGS 0x880026u  // sizing, explorer, hook, no read-only box, overwrite question

extern "C" {
// S_OK with the chosen file's full path in `file`; E_FAIL when cancelled or
// when the dialog failed (buffer and filter index left as they were);
// E_INVALIDARG for a null buffer, a capacity below 1 or beyond the working
// copy, or an initial text that does not fit it. `filterIndex` may be null
// (first filter, nothing written back). `metric` and `reserved` are unused.
KVAPI HRESULT KvSelectFileDlgEx(HWND owner, LPCWSTR title, LPWSTR file, int capacity, LPCWSTR filter,
                                DWORD* filterIndex, tKVMETRIC* metric, DWORD helpContextId, LPCWSTR helpFile,
                                DWORD reserved, int showFileTypes, DWORD flags);
KVAPI HRESULT KvSelectFileDlg(HWND owner, LPCWSTR title, LPWSTR file, int capacity, LPCWSTR filter,
                              DWORD* filterIndex, tKVMETRIC* metric, DWORD helpContextId, LPCWSTR helpFile,
                              DWORD reserved, int showFileTypes);
KVAPI HRESULT KvGetFileNameForWriteDlg(HWND owner, LPCWSTR title, LPWSTR file, int capacity, LPCWSTR filter,
                                       DWORD* filterIndex, tKVMETRIC* metric, DWORD helpContextId,
                                       LPCWSTR helpFile, DWORD reserved, int showFileTypes);
// A plain open-file record over `buffer`: explorer style without the
// read-only box, first filter, the kernel's module instance.
KVAPI void KvInitOpenFileNameRecord(OPENFILENAMEW* record, LPWSTR buffer, DWORD capacity);
// The hook both dialogs run; exported for code that builds its own record.
KVAPI UINT_PTR CALLBACK KvFileDlg_HookProc(HWND hook, UINT msg, WPARAM w, LPARAM l);
}
