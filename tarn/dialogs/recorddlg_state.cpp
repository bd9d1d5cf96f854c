// The Record dialog's process-wide state that the record thread and MIDI
// input read: only atomics, so a question from the engine never waits for
// the GUI thread and never allocates.
#include "dialogs/recorddlg_state.h"

#include "platform/window/message.h"

tKVRECORDSHARED g_recordShared;

void RecordShared_Reset() {
  g_recordShared.window.store(nullptr);
  g_recordShared.entryKind.store(kRecordNoEntry);
  g_recordShared.deviceId.store(-1);
  g_recordShared.starting.store(FALSE);
  g_recordShared.recording.store(FALSE);
  g_recordShared.recordType.store(0);
  g_recordShared.timeChanged.store(FALSE);
}

BOOL Record_IsOpen() { return g_recordShared.window.load() != nullptr; }
HWND Record_Window() { return g_recordShared.window.load(); }
BOOL Record_IsArmed() { return Record_IsOpen() && g_recordShared.recordType.load() == 1; }
BOOL Record_IsBusy() { return g_recordShared.starting.load() || g_recordShared.recording.load(); }

LONG Record_IsRecordingDevice(tKVPROJECT*, LONG deviceId) {
  return Record_IsOpen() && g_recordShared.entryKind.load() == kRecordAudioEntry &&
                 g_recordShared.deviceId.load() == deviceId
             ? 1
             : 0;
}

LONG Record_CheckMidiPort(tKVPROJECT*, LONG port) {
  return Record_IsOpen() && g_recordShared.starting.load() && g_recordShared.entryKind.load() == kRecordMidiEntry &&
                 g_recordShared.deviceId.load() == port
             ? 0
             : 1;
}

void Record_SetTakeInfo(LPCWSTR path, LONGLONG start, LONGLONG length) {
  tKVRECORDSHARED& s = g_recordShared;
  // Odd while the take is being written; a reader retries.
  s.takeSequence.fetch_add(1, std::memory_order_acq_rel);
  int i = 0;
  for (; path && path[i] && i < KVRECORD_PATHCHARS - 1; ++i) s.takePath[i].store(path[i], std::memory_order_relaxed);
  s.takePath[i].store(0, std::memory_order_relaxed);
  s.takeStart.store(start, std::memory_order_relaxed);
  s.takeLength.store(length, std::memory_order_relaxed);
  s.takeSequence.fetch_add(1, std::memory_order_release);
}

DWORD RecordShared_TakeSequence() { return g_recordShared.takeSequence.load(std::memory_order_acquire); }

BOOL RecordShared_ReadTake(LPWSTR path, LONGLONG* start, LONGLONG* length) {
  tKVRECORDSHARED& s = g_recordShared;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const DWORD before = s.takeSequence.load(std::memory_order_acquire);
    if (before & 1) continue;
    // Acquire loads keep the second look at the sequence after every read
    // of the take (no fence: the thread checker does not follow fences).
    for (int i = 0; i < KVRECORD_PATHCHARS; ++i) path[i] = s.takePath[i].load(std::memory_order_acquire);
    path[KVRECORD_PATHCHARS - 1] = 0;
    *start = s.takeStart.load(std::memory_order_acquire);
    *length = s.takeLength.load(std::memory_order_acquire);
    if (s.takeSequence.load(std::memory_order_acquire) == before) return TRUE;
  }
  return FALSE;
}

// Posting reaches the message queue's lock; the record thread only leaves
// the time, and the GUI thread's periodic refresh hands it to the dialog.
void Record_PostTimeUpdate(LONGLONG time) {
  if (!g_recordShared.window.load()) return;
  g_recordShared.time.store(time, std::memory_order_relaxed);
  g_recordShared.timeChanged.store(TRUE, std::memory_order_release);
}

void RecordShared_DeliverTime() {
  HWND window = g_recordShared.window.load();
  if (!window || !g_recordShared.timeChanged.exchange(FALSE, std::memory_order_acquire)) return;
  const auto time = static_cast<ULONGLONG>(g_recordShared.time.load(std::memory_order_relaxed));
  SendMessageW(window, WM_RECORD_TIME, static_cast<WPARAM>(time & 0xFFFFFFFFu), static_cast<LPARAM>(time >> 32));
}
