// The click generator for views that play against a beat grid of their own
// (the chopper, the tempo-mapping wizard): a normal and an accent tick in
// the engine's sample format, written into the output block at the beats
// on the source handler's click message.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;

inline constexpr WORD kClickResourceNormal = 889;
inline constexpr WORD kClickResourceAccent = 890;
inline constexpr DWORD kClickRate = 44100;

struct tKVCLICK {
  LONG measureFrames;
  void* normal;
  LONG normalFrames;
  void* accent;
  LONG accentFrames;
  LONG beatFrames;
  LONG remainder;  // measure frames mod beats, before the measure is cut to whole beats
  WAVEFORMATEX format;
};

// The click parameters (process-wide; start-up: 120 BPM, 4 beats, offset 0, off).
struct tKVCLICKPARAMS {
  double tempo;
  LONG beats;
  LONGLONG offset;  // 100 ns
  BOOL enabled;
};
const tKVCLICKPARAMS& Click_Params();

LONG Click_Create(tKVCLICK** out);
void Click_Destroy(tKVCLICK** click);
HRESULT Click_Rebuild(tKVCLICK* click);
LONG Click_Mix(tKVCLICK* click, const WAVEFORMATEX* outputFormat, void* output, double rateFactor, DWORD_PTR port,
               LONGLONG framePosition, LONG frames, DWORD_PTR word0, DWORD_PTR word1);
// Frames of a tick file loaded in the click format (0 on any failure).
LONG Click_LoadFile(LPCWSTR path, void** out, const WAVEFORMATEX* clickFormat);
// Frames of a WAVE resource of the module loaded in the click format (0 when
// it is missing or damaged).
LONG Click_LoadResource(HMODULE module, WORD id, void** out, const WAVEFORMATEX* clickFormat);

// The module holding the built-in ticks (the program itself unless set).
void Click_SetResourceModule(HMODULE module);

// Sets the parameters and rebuilds the process-wide click; a tempo or beat
// count of 0 or less is refused with E_INVALIDARG and changes nothing.
HRESULT Engine_SetClickParams(double tempo, LONG beats, LONGLONG offset, BOOL enabled);
// The process-wide click the engine services create at start-up and the
// source handler's click message mixes.
HRESULT Click_StartService();
void Click_StopService();
tKVCLICK* Click_Get();
