// The Record dialog: one modeless window that records one take from one
// input into the project's record folder and hands it to
// Record_MakeTrackFromTake when stopped. Its queries answer the transport,
// the MIDI engine, the tutorial and the record thread.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVPROJECT;

#define KVRECORDDLG_ID 332
// Posted with the recorded time's low and high 32 bits (100 ns).
#define WM_RECORD_TIME 1566
// Refreshes the meters as Record_RefreshMeters does.
#define WM_RECORD_REFRESH 1564

// Opens the dialog: 0 when it is open already, 1 when the window exists.
BOOL Record_Show(HWND owner);
BOOL Record_IsOpen();
// Set to record MIDI.
BOOL Record_IsArmed();
// A recording is being started or runs.
BOOL Record_IsBusy();
// The screen rectangle of one of the dialog's controls (2739: the "Record
// from" label with the position box). KVERR_RESOURCESLOW when a control is missing.
HRESULT Record_GetControlRect(int id, RECT* out, HWND* dialog);
BOOL Record_GetMetronomeState();
// The record thread's questions: whether an audio device is the one
// selected; the take the engine closed; the time recorded so far. They read
// and write atomics only.
LONG Record_IsRecordingDevice(tKVPROJECT* project, LONG deviceId);
void Record_SetTakeInfo(LPCWSTR path, LONGLONG start, LONGLONG length);
// The time reaches the dialog as message 1566 from the GUI thread's
// periodic refresh.
void Record_PostTimeUpdate(LONGLONG time);
// MIDI input: 0 when the port is the selected one and a recording is being
// started, 1 otherwise.
LONG Record_CheckMidiPort(tKVPROJECT* project, LONG port);
void Record_RefreshMeters();
// The open dialog's window, or null.
HWND Record_Window();

// The finished take as a new track with one event over the recorded range,
// as one undo step.
HRESULT Record_MakeTrackFromTake(tKVPROJECT* project, LPCWSTR takePath, LONGLONG takeStart, LONGLONG takeLength,
                                 BOOL meterloomed, LONG thruTarget);

// The first name from `pattern` ("$d" stands for the number) that no file in
// `folder` has, numbered by the run's counter; the counter moves past every
// number tried.
HRESULT File_MakeNumberedName(LPCWSTR folder, LPCWSTR pattern, LPWSTR out, int size);
// Restarts the run's counter at 1.
void File_ResetNumberedName();

// The take's full path: the folder, the name and ".wav" (audio, type 0) or
// ".mid" (MIDI, type 1) into `out` (260 characters). KVERR_BADFILENAME when
// it would not fit: such a take is refused, never cut to another name.
HRESULT Record_MakeTakePath(LPCWSTR folder, LPCWSTR name, int type, LPWSTR out);

// The two meter levels shown for an input's peaks: a clipped channel shows at
// least 1.00001; mode 1 (left only) shows nothing on the right, mode 2 (right
// only) nothing on the left.
void Record_MeterLevels(const float peaks[2], const int clip[2], int channelMode, float out[2]);

struct tKVMETER;
// A right-click on the dialog's windowless meter at a screen point (-1: from
// the keyboard, the meter's middle): the meter's own menu runs, and a floor
// changed there becomes the mixer meters' floor preference and is shown
// again. TRUE when the floor changed.
BOOL Record_MeterMenu(tKVMETER* meter, HWND host, LPARAM screenPoint);
