// The properties sheet of one media file: a single "General" page whose
// read-only text box holds a report of what the file system, the file's
// reader and its metadata say about it.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

struct IKvMediaFile;
struct IKvFileIOManager;

#define KVFILEPROPS_IDD 24010
#define KVFILEPROPS_TEXT 53003
#define KVFILEPROPS_PAGEGENERAL 0x1u

// The caller's request; callers pass its size and only what fits is read.
struct tPKVFILEPROPINFO {
  DWORD startMode;            // 1: the General page must be listed, else nothing is shown
  DWORD pages;                // KVFILEPROPS_PAGE*; 0 means the General page
  LPCWSTR path;               // the media file, may be null
  LPCWSTR caption;            // the sheet's caption
  IKvMediaFile* reader;       // an open reader of the file, may be null
  IKvFileIOManager* manager;  // opens a reader when none is given, may be null
  DWORD reserved[4];
};

extern "C" {
// Shows the sheet modally; returns 0 (the page sets no result), and 0 with
// nothing shown when start mode 1 finds no General page.
KVAPI int KvFileProperties(HWND owner, const tPKVFILEPROPINFO* info, DWORD size);
// Appends the report to a multi-line edit control (emptied first).
KVAPI void KvFileProps_BuildReport(HWND edit, LPCWSTR path, IKvMediaFile* reader, IKvFileIOManager* manager);
}

// The root-note text of a loop: "None" without one, "Error" past 127,
// else the sharp name and octave (60 is "C4").
void KvFileProps_RootNoteText(DWORD flags, DWORD note, LPWSTR out, int size);
// The loop kind of an audio stream from the 24-byte loop record (null: none).
enum KvFilePropsLoopKind { KVFILEPROPS_ONESHOT, KVFILEPROPS_LOOP, KVFILEPROPS_METERLOOMED };
KvFilePropsLoopKind KvFileProps_AudioLoopKind(const BYTE* loopRecord);
