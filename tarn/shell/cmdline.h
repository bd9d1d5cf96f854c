// The command line: tokens, switch records, groups that run once the frame
// exists, and the open request a second instance sends (WM_COPYDATA 28).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"
#include "tarnk/core/containers/list.h"

struct tKVFRAME;

// Switch codes.
#define KVSW_GROUP 0
#define KVSW_NOWINDOW 1
#define KVSW_NOLOGO 2
#define KVSW_LOGO 3
#define KVSW_RESPONSE 5
#define KVSW_TIMESELECT 10
#define KVSW_TIMEFORMAT 11
#define KVSW_REWIREDEVICE 18
#define KVSW_OPENPROJ 19
#define KVSW_SOLOTRACK 20
#define KVSW_OPEN KVCMD_FILE_OPEN
#define KVSW_SAVEAS KVCMD_FILE_SAVE_AS
#define KVSW_RENDERAS KVCMD_FILE_RENDER_AS
#define KVSW_EXIT KVCMD_FILE_EXIT

struct tKVSWITCHDEF {
  LPCWSTR name;
  DWORD code;
  DWORD takesValue;
  LPCWSTR defaultValue;
};

// One parsed switch; an item of the switch list.
struct tKVSWITCH {
  DWORD code;
  DWORD takesValue;
  LPCWSTR value;  // into the token block, or NULL
};

// The COPYDATASTRUCT code of an open request, and the largest one accepted.
#define KVCOPYDATA_OPEN_PROJECT 28
#define KVCOPYDATA_MAX_BYTES 32768

const tKVSWITCHDEF* App_SwitchTable();
inline LONG App_SwitchCount(const tKVLIST* list) { return list ? list->count : 0; }
inline tKVSWITCH* App_SwitchAt(tKVLIST* list, LONG i) {
  return reinterpret_cast<tKVSWITCH*>(static_cast<BYTE*>(list->items) + static_cast<SIZE_T>(i) * list->itemSize);
}
// Token block: NULL-terminated pointer array then the modified copy of the
// line. Freed with GlobalUnlock and GlobalFree (App_FreeTokens).
LPWSTR* App_TokenizeCommandLine(LPCWSTR line, int* count);
void App_FreeTokens(LPWSTR* tokens);
BOOL App_LookupOption(const tKVSWITCHDEF* table, LPCWSTR name, tKVSWITCHDEF* row);
HRESULT App_ParseCommandLine(tKVLIST** list, LPWSTR* tokens, int first, int count);
// The same; on failure `badToken` (when given) points at the token that
// could not be read, so the error can name it.
HRESULT App_ParseCommandLineEx(tKVLIST** list, LPWSTR* tokens, int first, int count, LPCWSTR* badToken);
HRESULT App_SplitCommandLineGroups(tKVLIST* list);
// A "file://" URI (no host or "localhost") as the local path it names,
// escapes decoded; E_INVALIDARG for anything else.
BOOL App_IsFileUri(LPCWSTR text);
HRESULT App_PathFromFileUri(LPCWSTR uri, LPWSTR out, int capacity);
HRESULT App_RunCommandLineGroup(tKVLIST* list, LONG* position);
HRESULT App_RunCommandLineTokens(LPWSTR* tokens, int first, int count);
HRESULT App_ExecuteCommandLine(LPCWSTR line, BOOL skipFirst);
void App_PreScanCommandLine(LPCWSTR line);
void Frame_OnStartupComplete(tKVFRAME* frame);
// A group stopped because a job of it failed (the job manager reported it).
#define KVJOB_E_FAILED_EARLIER static_cast<HRESULT>(0x80004004u)
// Whether the last run of the command line failed (the exit code of a
// window-less run is then 2).
BOOL App_CommandLineFailed();
// Whether a WM_COPYDATA request asks for the project at `projectPath`.
BOOL App_IsOpenRequestFor(const COPYDATASTRUCT* data, LPCWSTR projectPath);
LRESULT App_OnCopyData(tKVFRAME* frame, const COPYDATASTRUCT* data);
