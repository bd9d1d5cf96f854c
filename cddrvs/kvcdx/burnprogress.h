// What the burn dialogs show while a step runs: the phase in words, a done
// bar, the recorder's buffer fill, the rate as a CD speed and the time left.
// The track-at-once dialog shows it in a panel of its own window; the
// disc-at-once run in the progress window (progressdlg.h). Both are fed the
// status records of the burn and erase objects.
#pragma once

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/types.h"

// Controls of the track-at-once panel.
#define KVTAOX_DONEBAR 1146
#define KVTAOX_BUFFERBAR 1162
#define KVTAOX_TIMELEFT 1147
#define KVTAOX_THROUGHPUT 1148

struct TaoProgressPanel {
  HWND doneBar;
  HWND bufferBar;
  HWND timeLeft;
  HWND throughput;
  HWND closeButton;
  DWORD startMs;       // 0 until the first update
  INT64 startCount;
  BOOL test;
};

// A panel over `dialog`'s controls for one step; null without memory.
TaoProgressPanel* TaoPanel_Setup(HWND dialog, BOOL test);
// Shows the status; TRUE once it says finished.
BOOL TaoPanel_Update(TaoProgressPanel* panel, const tCDBURNSTATUS* status);
// After a burn, close or erase step: bars at 0, "Completed", Close again.
void TaoPanel_Reset(TaoProgressPanel* panel);
void TaoPanel_Free(TaoProgressPanel* panel);

// The texts, for the panel and its tests. Tenths of the single CD rate
// (176,400 bytes a second); 0 for a rate of 0.
DWORD CdxProgress_RateTenths(DWORD bytesPerSecond);
// "%d.%dx" of the rate.
void TaoPanel_RateText(DWORD bytesPerSecond, LPWSTR out, int size);
// The time left: "Calculating..." until a speed can be measured. Updates
// the panel's start time and count at the first call.
void TaoPanel_TimeLeftText(TaoProgressPanel* panel, const tCDBURNSTATUS* status, DWORD nowMs, LPWSTR out, int size);
// The phase name (empty for an unknown phase).
void TaoPanel_PhaseText(DWORD phase, BOOL test, LPWSTR out, int size);

// The disc-at-once run's progress: the window titled "Burn Disc-at-Once
// Audio CD" and the counts its time text needs.
struct DaoProgress {
  HWND window;
  DWORD startMs;
  INT64 startCount;
  LONG lastPhase;
  DWORD lastCount;
};
BOOL DaoProgress_Create(DaoProgress* progress, HWND owner);
// Shows the status; TRUE once it says finished.
BOOL DaoProgress_Update(DaoProgress* progress, const tCDBURNSTATUS* status, BOOL test);
void DaoProgress_Finish(DaoProgress* progress);
void DaoProgress_Destroy(DaoProgress* progress);
// The time text of the window into `out`: TRUE when it changed.
BOOL DaoProgress_TimeText(DaoProgress* progress, const tCDBURNSTATUS* status, DWORD nowMs, LPWSTR out, int size);
