// The time dialogs: one change of the tempo map (tempo, key, time
// signature), a custom time signature, an amount of time to insert and the
// length to fit the project to (timedlg_values.cpp: the values the dialogs
// read, clamp and turn into results; timedlg_tempo.cpp, timedlg_length.cpp:
// the windows).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVTRACKVIEW;

#define KVTEMPODLG_ID 415u
#define KVTIMESIGDLG_ID 7014u
#define KVINSERTTIMEDLG_ID 802u
#define KVFITTOTIMEDLG_ID 801u
// Controls shared by the change and signature dialogs.
#define KVTEMPODLG_KEYLIST 2000u
#define KVTEMPODLG_TEMPO 2001u
#define KVTEMPODLG_TEMPOSPIN 2002u
#define KVTEMPODLG_HASKEY 2003u
#define KVTEMPODLG_HASTEMPO 2004u
#define KVTEMPODLG_HASSIG 2005u
#define KVTEMPODLG_BEATS 2006u
#define KVTEMPODLG_BEATSSPIN 2007u
#define KVTEMPODLG_BEATVALUE 2008u
#define KVINSERTTIMEDLG_AMOUNT 1129u
#define KVFITTOTIMEDLG_LENGTH 1000u
#define KVFITTOTIMEDLG_LABEL 1001u
// Strings of the Fit to Time dialog.
#define KVFITTOTIME_STR_LABEL 2095u
#define KVFITTOTIME_STR_REFUSED 2096u
#define KVFITTOTIME_STR_CLAMPED 2097u

// 0 applied or left equal; KVERR_CANCELLED cancelled, a bad index, or
// a second call closing the open dialog; KVERR_WINDOWCREATE.
HRESULT TempoDlg_Run(tKVTRACKVIEW* view, int index, BOOL undo);
BOOL TempoDlg_IsOpen();
HWND TempoDlg_Window();
// 0 with the chosen signature in *out; else KVERR_CANCELLED, *out untouched.
HRESULT TimeSigDlg_Run(HWND parent, DWORD timeSignature, DWORD* out);
// 0 with the new amount (ticks, shown in the view's time format) on OK, 1 otherwise.
int InsertTimeDlg_Run(HWND parent, tKVTRACKVIEW* view, LONGLONG* ticks);
// 0 with *factor = new length / current length (100-ns units); 1 when
// cancelled or refused. The view gives the project's tempo range.
int FitToTimeDlg_Run(HWND parent, tKVTRACKVIEW* view, LONGLONG currentLength, double* factor);
HWND TimeDlg_Window();  // the open signature, insert or fit dialog

// --- Values ---
// Beats per measure as the dialogs keep them.
LONG TimeDlg_ClampBeats(LONG beats);
// One spinner step of thousandths of BPM (or beats) from the edit's value.
LONG TimeDlg_Step(LONG value, LONG delta, LONG low, LONG high);
// Microseconds a quarter of a typed BPM clamped to the allowed range.
DWORD TempoDlg_TempoFromBpm(double bpm, double lowBpm, double highBpm);
// A decimal number as typed ("120.5"); fallback when nothing readable.
double TimeDlg_ParseNumber(LPCWSTR text, double fallback);

// Fit to Time: the factor bounds of a project whose tempo runs lowBpm..highBpm,
// and the shortest and longest lengths they allow.
struct tKVFITTOTIME {
  LONGLONG current, shortest, longest;
  double minFactor, maxFactor;
};
void FitToTime_Bounds(LONGLONG current, LONG lowBpm, LONG highBpm, tKVFITTOTIME* out);
#define KVFITTOTIME_OK 0
#define KVFITTOTIME_CLAMPED 1
#define KVFITTOTIME_REFUSED 2
// The factor a requested length needs, clamped to the bounds.
int FitToTime_Factor(const tKVFITTOTIME& fit, LONGLONG requested, double* factor);
