// The Record dialog's state shared with the record thread and MIDI input.
#pragma once

#include <atomic>

#include "dialogs/recorddlg.h"

#define KVRECORD_PATHCHARS 260

// Kinds of the selected device entry.
inline constexpr LONG kRecordNoEntry = -1;
inline constexpr LONG kRecordMidiEntry = 0;
inline constexpr LONG kRecordAudioEntry = 1;

struct tKVRECORDSHARED {
  std::atomic<HWND> window{nullptr};
  std::atomic<LONG> entryKind{kRecordNoEntry};
  std::atomic<LONG> deviceId{-1};
  std::atomic<BOOL> starting{FALSE};
  std::atomic<BOOL> recording{FALSE};
  std::atomic<LONG> recordType{0};
  // The take the engine closed, guarded by a sequence that is odd while it
  // is written.
  std::atomic<DWORD> takeSequence{0};
  std::atomic<WCHAR> takePath[KVRECORD_PATHCHARS]{};
  std::atomic<LONGLONG> takeStart{0};
  std::atomic<LONGLONG> takeLength{0};
  // The time recorded so far and whether the dialog has yet to show it.
  std::atomic<LONGLONG> time{0};
  std::atomic<BOOL> timeChanged{FALSE};
};
extern tKVRECORDSHARED g_recordShared;

// Clears the dialog's part (not the take) when the dialog opens and closes.
void RecordShared_Reset();
DWORD RecordShared_TakeSequence();
// The take last stored; FALSE when it kept changing.
BOOL RecordShared_ReadTake(LPWSTR path, LONGLONG* start, LONGLONG* length);
// On the GUI thread: sends the dialog the time the record thread left.
void RecordShared_DeliverTime();
