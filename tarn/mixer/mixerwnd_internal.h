// The mixer view's record, shared by its files: mixerwnd.cpp (entry points,
// dock operations, rebuild, updates), mixerwnd_strips.cpp (the strip area:
// layout, painting, hit codes, mouse), mixerwnd_header.cpp (the header).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mixer/elementwnd.h"
#include "mixer/mixerstrip.h"
#include "platform/types.h"
#include "project/buses.h"

struct tKVPROJECT;
struct tKVFADER;
struct tKVMETER;

// Strip hit codes (low 16 bits of the window's hit code).
#define KVMIXHIT_STRIP 64u
#define KVMIXHIT_FADER 65u
#define KVMIXHIT_METER 67u
#define KVMIXHIT_NAME 68u
#define KVMIXHIT_MUTE 130u
#define KVMIXHIT_SOLO 131u
#define KVMIXHIT_FX 132u

// A shown strip: its bus (counted, so that it outlives a project that lets
// it go), its control instances and where the last layout put its parts.
// The strip itself is looked up on the bus each time: a bus that lost its
// nodes has none.
struct MwStrip {
  IKVMixerIn* bus = nullptr;
  tKVMIXERSTRIP* Strip() const { return MixerStrip_Get(bus, FALSE); }
  std::unique_ptr<unsigned char[]> fader;
  std::unique_ptr<unsigned char[]> meter;
  RECT rect{}, nameRect{}, fxRect{}, muteRect{}, soloRect{}, faderRect{}, meterRect{}, readoutRect{};
  // Where the controls were last placed: placing a meter again rebuilds its
  // pictures, so only a real move places it.
  RECT faderPlaced{-1, -1, -1, -1}, meterPlaced{-1, -1, -1, -1};
  tKVFADER* Fader() { return reinterpret_cast<tKVFADER*>(fader.get()); }
  tKVMETER* Meter() { return reinterpret_cast<tKVMETER*>(meter.get()); }
};

struct MwView {
  tKVELEMENTWND ew;  // element 0 is the strip area
  tKVVIEWELEMENT header;
  WCHAR formatLong[48] = {};
  WCHAR formatShort[24] = {};
  tKVPROJECT* project = nullptr;
  std::vector<MwStrip> strips;
  BOOL showPreview = TRUE;
  BOOL active = FALSE;
  bool rebuildPending = false;
  bool scrollResetPending = false;
  LONG captured = -1;       // the strip whose fader has the mouse
  LONG pressedStrip = -1;   // a button held down
  DWORD pressedCode = 0;
  bool pressedInside = false;
  LONG focus = -1;
  tKVGROUPMOVE move;
};

MwView* Mw_View();
HWND Mw_Window();
// Makes a view built outside the dock the one the entry points and the
// strip area use (benchmarks and pictures of it); null lets it go.
void Mw_AdoptView(MwView* v);
// Every shown strip's meter from its bus at a position (mode 2: input
// levels), drawn into `dc` when there is one.
void Mw_FeedMeters(MwView* v, HDC dc, int64_t position, LONG mode);

// Strip area (mixerwnd_strips.cpp).
extern const tKVELEMENTOPS g_kvMixerStripAreaOps;
// Total width of the shown strips, each with its 1-pixel gap.
LONG Mw_TotalWidth(const MwView* v);
void Mw_MakeControls(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id);
void Mw_FreeStrips(MwView* v);
// The strip index under a content x (-1 none).
LONG Mw_StripAt(const MwView* v, LONG x);
void Mw_LayoutStrips(MwView* v);
LONG Mw_StripWidth(const tKVMIXERSTRIP* strip, BOOL previewShown);

// The line height of a UI font.
LONG Mw_FontHeight(int font);

// Header (mixerwnd_header.cpp).
extern const tKVELEMENTOPS g_kvMixerHeaderOps;
LONG Mw_HeaderHeight();
