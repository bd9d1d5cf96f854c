// The Event Properties window: a docked window (id 401) showing the one
// event selected in the main track view, with its start offset into the
// media, pitch shift, speed, quick edge fades and reversal; every edit is an
// undo step.
//
// Files: eventprops_edit.cpp (the values shown and the edits, without a
// window), eventprops_wnd.cpp (the docked window and its dialog).
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVEVENT;
struct tKVTRACK;

#define KVEVENTPROPS_DOCKID 401
#define KVEVENTPROPS_PLACEMENT_METRIC 4001
#define KVEVENTPROPS_DLG 1398
// The dialog's controls.
#define KVEVENTPROPS_OFFSETLABEL 1615
#define KVEVENTPROPS_OFFSET 1611
#define KVEVENTPROPS_OFFSETSPIN 1612
#define KVEVENTPROPS_PITCHLABEL 1638
#define KVEVENTPROPS_PITCH 1613
#define KVEVENTPROPS_PITCHSPIN 1614
#define KVEVENTPROPS_SPEEDLABEL 1637
#define KVEVENTPROPS_SPEED 1597
#define KVEVENTPROPS_SPEEDSPIN 1598
#define KVEVENTPROPS_QUICKFADE 1135
#define KVEVENTPROPS_REVERSE 1137
// Private message: size the window to fit its dialog.
#define KVEVENTPROPS_MSG_FIT 1565
// Undo types of the edits.
#define KVEVENTPROPS_UNDO_OFFSET 71u
#define KVEVENTPROPS_UNDO_FLAGS 74u
#define KVEVENTPROPS_UNDO_PITCH 76u
// Speed in thousandths of a percent: rates 0.25..4.
#define KVEVENTPROPS_SPEED_MIN (-75000)
#define KVEVENTPROPS_SPEED_MAX 300000

// What the dialog shows of an event and how its rows behave.
struct tKVEVENTPROPSVALUES {
  BOOL midi;
  LONG offset, offsetMax;  // audio: samples of the media; MIDI: ticks
  LONG pitch, pitchMin, pitchMax;  // MIDI: semitones; audio: thousandths
  LONG speed;  // thousandths of a percent
  BOOL quickFade, reverse;
  BOOL speedShown, pitchEnabled, offsetEnabled, reverseAllowed;
};
void EventProps_ReadValues(const tKVEVENT* event, tKVEVENTPROPSVALUES* values);
// The sample rate the start offset is counted in: the media's audio
// stream's, 44,100 without one.
DWORD EventProps_SampleRate(const tKVTRACK* track);

// The edits. Each is an undo step of its own, except that changes of one
// kind made while one spinner is held down on one event join the step the
// first of them began. S_FALSE when the value was already there.
HRESULT EventProps_SetSpeed(tKVEVENT* event, LONG thousandthsPercent);
HRESULT EventProps_SetPitch(tKVEVENT* event, LONG value);
HRESULT EventProps_SetStartOffset(tKVEVENT* event, LONG value);
HRESULT EventProps_SetQuickFade(tKVEVENT* event, BOOL on);
HRESULT EventProps_SetReverse(tKVEVENT* event, BOOL on);
// A hold: the steps a spinner makes while its arrow is held down. Begun
// by the first of them (a hold already begun goes on), ended by the release.
void EventProps_BeginHold();
void EventProps_EndHold();

// The window. ShowOrToggle: an open window is closed (close set) or
// brought forward, else made; whether a window exists afterwards.
BOOL EventProps_ShowOrToggle(BOOL close);
void EventProps_OnSelectionChanged(BOOL reinit);
void EventProps_OnUpdate(DWORD appWord, DWORD projectWord);
void EventPropsWnd_OnFrameUpdate(DWORD appWord, DWORD projectWord);
// The open window's container and its dialog; null when closed.
HWND EventProps_Window();
HWND EventProps_Dialog();
// The shown event (null unless exactly one event is selected), and whether
// several are.
tKVEVENT* EventProps_Event();
BOOL EventProps_SeveralSelected();
