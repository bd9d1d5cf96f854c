// The search for a missing media file by name over whole drives, run on a
// worker thread for the "Search for Missing Files" dialog.
//
// The worker never touches the dialog's windows: what it finds waits in the
// search record under its lock, and the dialog hears of it by posted
// WM_COMMAND notifications (command KVMEDIASEARCH_NOTIFY). It checks the
// stop flag at every entry, enters no folder reached through a symbolic
// link, and keeps whole paths however long.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/types.h"
#include "platform/window.h"

#define KVMEDIASEARCH_NOTIFY 1223
#define KVMEDIASEARCH_ENDED 1224  // lParam: the files found
#define KVMEDIASEARCH_FIRST 1225  // the first file was found
#define KVMEDIASEARCH_MORE 1226   // further files wait to be taken
#define KVMEDIASEARCH_CHARS 260

// One file found: its name, its folder (a drive's root keeps its
// backslash, other folders lose theirs), size and last write as stored.
struct tKVMEDIASEARCHHIT {
  std::u16string name;
  std::u16string folder;
  ULONGLONG size = 0;
  FILETIME written{};
};

struct tKVMEDIASEARCH;
// How the worker reports; the default posts WM_COMMAND to the dialog.
typedef void (*KVMEDIASEARCHNOTIFYPROC)(tKVMEDIASEARCH* search, WORD code, LPARAM value);

struct tKVMEDIASEARCH {
  HWND dialog = nullptr;
  WCHAR lookIn[KVMEDIASEARCH_CHARS] = {};
  WCHAR nameSought[KVMEDIASEARCH_CHARS] = {};
  std::atomic<LONG> stop{0};
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  UINT_PTR timer = 0;
  LPCWSTR namePtr = nullptr;    // the name part of the result path
  LPWSTR resultPath = nullptr;  // receives the chosen file
  int resultChars = 0;
  BOOL firstSearch = TRUE;
  KVMEDIASEARCHNOTIFYPROC notify = nullptr;

  // Shared with the worker, under `lock`.
  std::mutex lock;
  std::u16string currentFolder;  // the folder being listed followed by "*.*"
  std::vector<tKVMEDIASEARCHHIT> waiting;
};

// The roots a look-in text names: "X:\" for every character followed by
// ':', in the order they appear, each once.
std::vector<std::u16string> MediaSearch_Roots(LPCWSTR lookIn);
// The worker's procedure: lists the roots breadth first. 1 when it ran to
// its end or was stopped (ENDED posted either way), 0 when it could not
// start.
DWORD SearchForMediaFiles(tKVMEDIASEARCH* search);
// Takes what the worker found since the last call (GUI thread).
std::vector<tKVMEDIASEARCHHIT> MediaSearch_TakeWaiting(tKVMEDIASEARCH* search);
// The folder being listed, for the status line (empty when none).
std::u16string MediaSearch_CurrentFolder(tKVMEDIASEARCH* search);
// Starts the worker under the program's crash filter; FALSE (and the stop
// flag set) when no thread could be made.
BOOL MediaSearch_Start(tKVMEDIASEARCH* search);
// Sets the stop flag and waits for the worker to end; the worker checks
// the flag at every entry, so it is joined, never killed.
void MediaSearch_Stop(tKVMEDIASEARCH* search);
