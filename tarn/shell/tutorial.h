// The tutorial host: loads the tutorial component ("kvtutor.dll" beside the
// program), registers the tutorial steps and procedures, answers its
// requests for the places the steps point at, tells it of completed steps
// and carries out the commands it sends back. Without the component the
// program runs without tutorials and every call here does nothing.
//
// tutorial_host.cpp holds loading, the host object and the commands;
// tutorial_steps.cpp the step and procedure tables; tutorial_point.cpp the
// step handlers and where they point.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

// The component's file beside the program.
#define KVTUTOR_MODULE_NAME u"kvtutor.dll"
// The longest command text the component may send (characters).
#define KVTUTOR_COMMAND_MAX 259

// Steps an action of the program completes.
#define KVTUTOR_STEP_DUPLICATE_TRACK 0x1001Fu
#define KVTUTOR_STEP_SPLIT_EVENTS 0x1001Cu
#define KVTUTOR_STEP_TEMPO_WIZARD 0x10022u
#define KVTUTOR_STEP_CD_EXTRACTED 0x10027u
#define KVTUTOR_STEP_AUDIO_RECORD_START 0x10056u
#define KVTUTOR_STEP_AUDIO_RECORD_STOP 0x10057u
#define KVTUTOR_STEP_MIDI_RECORD_START 0x10063u
#define KVTUTOR_STEP_MIDI_RECORD_STOP 0x10064u
#define KVTUTOR_STEP_CHOPPER_INSERT 0x1007Du
#define KVTUTOR_STEP_DISC_BURNED 0x1008Cu
#define KVTUTOR_STEP_PREFS_CLOSED 0x10069u
#define KVTUTOR_STEP_REALTIME_MIDI 0x1006Au
#define KVTUTOR_STEP_SOFTSYNTH_ADDED 0x10095u
#define KVTUTOR_STEP_TRACK_TO_SYNTH 0x10097u

// Loads the component from the program's folder: S_FALSE when the file is
// not there (no tutorials), KVERR_FILEOPEN when it does not load,
// KVERR_COMPONENTINIT when it is loaded already; any failure releases
// everything.
HRESULT Tutorial_Create(HWND parent);
// The same from a module file given by its absolute path (KVERR_FILEOPEN
// when it does not load).
HRESULT Tutorial_CreateFrom(HWND parent, LPCWSTR modulePath);
void Tutorial_Destroy();
BOOL Tutorial_IsLoaded();
void Tutorial_SendEvent(DWORD code);
void Tutorial_NotifyCompletedStep(DWORD stepId);
HRESULT Tutorial_RunProcedure(LPCWSTR name);
// The program's scripting object that the start page gets as its external
// object: one method, RunProcedure(name). A new reference, null without the
// component.
struct IDispatch;
IDispatch* Tutorial_GetScriptObject();
HRESULT Tutorial_StartFromDialog(LPCWSTR name);
// The start-up dialog a "StartupProcedure" command closes (none: null).
void Tutorial_SetStartupDialog(HWND dialog);
// A command text from the component: "StartupProcedure,<procedure>" or
// "TutorHelp,<page of the help file>". E_INVALIDARG for a text longer than
// KVTUTOR_COMMAND_MAX or a page outside the help file's folder.
HRESULT Tutorial_ExecCommand(LPCWSTR command);
