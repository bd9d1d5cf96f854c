// The Audio page of the Preferences sheet (dialog 321): the driver model
// and its default playback ports, buffering, recording latency, the length
// range of files opened as loops and quick fades; its apply reconfigures
// the engine.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct IEnumDriverModel;
struct IMixerDriverModel;
struct tKVPREFSHEET;

#define IDD_PREFS_AUDIO 321
#define IDC_AUDIO_MODEL 1201
#define IDC_AUDIO_FRONT 1634
#define IDC_AUDIO_REAR 1635
#define IDC_AUDIO_CENTER 1636
#define IDC_AUDIO_BUFFER_LABEL 1676
#define IDC_AUDIO_BUFFER 1077
#define IDC_AUDIO_BUFFER_TEXT 1078
#define IDC_AUDIO_AUTOLATENCY 1501
#define IDC_AUDIO_LATENCY_LABEL 1504
#define IDC_AUDIO_LATENCY 1502
#define IDC_AUDIO_LATENCY_TEXT 1503
#define IDC_AUDIO_LOOP_LOW 1640
#define IDC_AUDIO_LOOP_LOW_SPIN 1157
#define IDC_AUDIO_LOOP_HIGH 1641
#define IDC_AUDIO_LOOP_HIGH_SPIN 1158
#define IDC_AUDIO_QUICKFADE 1153
#define IDC_AUDIO_FADE_TIME 1155
#define IDC_AUDIO_FADE_SPIN 1156
#define IDC_AUDIO_ADVANCED 1087
#define IDC_AUDIO_DEFAULT_ALL 1053

INT_PTR CALLBACK AudioPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// What the page asks of the engine; the program's own when none is set
// (tests hand in their fakes).
struct tKVAUDIOPAGEENGINE {
  HRESULT (*enumModels)(IEnumDriverModel** out);
  // The driver model, its name, the MIDI driver type and the request flags
  // (KVPREFS_ENGINE_* bits, 0x8000 for latency, 3 for MIDI ports).
  HRESULT (*setAudioDevice)(DWORD model, LPCWSTR name, DWORD midiModel, DWORD flags);
  // The driver settings dialog for a model; 1 when its settings changed.
  BOOL (*showAdvanced)(HWND owner, const tKVPREFSHEET* sheet, IMixerDriverModel* model);
};
void AudioPage_SetEngine(const tKVAUDIOPAGEENGINE* engine);

// The loop bounds in ms after one of them was typed (`lower` tells which):
// the typed seconds rounded to ms and clamped, the other bound moved so
// that upper >= lower + 100.
struct tKVLOOPBOUNDS {
  LONG lower;
  LONG upper;
};
tKVLOOPBOUNDS AudioPage_TypedLoopBound(tKVLOOPBOUNDS bounds, bool lower, double seconds);
