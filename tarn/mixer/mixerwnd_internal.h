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
struct tKVPAN;

// Strip hit codes (low 16 bits of the window's hit code).
#define KVMIXHIT_STRIP 64u
#define KVMIXHIT_FADER 65u
#define KVMIXHIT_METER 67u
#define KVMIXHIT_NAME 68u
#define KVMIXHIT_MUTE 130u
#define KVMIXHIT_SOLO 131u
#define KVMIXHIT_FX 132u
#define KVMIXHIT_GROUPFADER 71u  // + group
#define KVMIXHIT_GROUPMETER 76u  // + group
#define KVMIXHIT_PAN 81u
#define KVMIXHIT_OUTLOCK 142u
#define KVMIXHIT_GROUPLOCK 144u  // + group

// A channel group's fader and meter on the main bus of a surround mixer,
// and where the last layout put its parts.
struct MwGroup {
  std::unique_ptr<unsigned char[]> fader;
  std::unique_ptr<unsigned char[]> meter;
  RECT labelRect{}, faderRect{}, lockRect{}, meterRect{}, readoutRect{};
  RECT faderPlaced{-1, -1, -1, -1}, meterPlaced{-1, -1, -1, -1};
  tKVFADER* Fader() { return reinterpret_cast<tKVFADER*>(fader.get()); }
  tKVMETER* Meter() { return reinterpret_cast<tKVMETER*>(meter.get()); }
};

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
  RECT lockRect{}, frontRect{};  // the output lock button; "Front" over a surround main bus's meter
  MwGroup groups[KVMIXSTRIP_MAXGROUPS];
  LONG groupCount = 0;  // groups whose controls exist
  // The surround pan control (or "LFE" for a bus sending only there).
  std::unique_ptr<unsigned char[]> pan;
  bool lfeOnly = false;
  RECT panRect{}, panPlaced{-1, -1, -1, -1};
  tKVPAN* Pan() { return reinterpret_cast<tKVPAN*>(pan.get()); }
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
  tKVFADER* capturedFader = nullptr;  // that fader (output or channel group)
  tKVPAN* capturedPan = nullptr;      // or its pan control
  int panReleases = 0;  // releases the pan controls reported: a double click that adds none was not theirs
  LONG pressedStrip = -1;   // a button held down
  DWORD pressedCode = 0;
  bool pressedInside = false;
  LONG focus = -1;
  LONG anchor = -1;  // where a Shift-click's range starts
  HWND toolbarWrapper = nullptr;  // the header's toolbar
  HWND toolbar = nullptr;
  int toolbarLevel = 4;  // which insert buttons show their texts
  LONG toolbarLeft = 0;
  tKVGROUPMOVE move;
};

MwView* Mw_View();
HWND Mw_Window();
// Makes a view built outside the dock the one the entry points and the
// strip area use (benchmarks and pictures of it); null lets it go.
void Mw_AdoptView(MwView* v);
// Every shown strip's meters from its bus at a position (mode 2: the
// position is in ticks, else in 100-ns units; the preview bus at the
// preview position), drawn into `dc` when there is one.
void Mw_FeedMeters(MwView* v, HDC dc, int64_t position, LONG mode, int64_t previewPosition = 0);
// The most channels a bus's level query may clear.
#define KVMW_MAXPEAKS 16

// Commands, selection, menus and keys (mixerwnd_commands.cpp).
// The command every click, menu item and key ends in; strip commands run
// with a strip index (-1 none) whose bus the project still has, the others
// fall through to the global commands. 1 when the command is not the mixer's.
LRESULT MixerView_Command(MwView* v, UINT id, LONG strip);
// A click's selection: Shift extends from the anchor (Ctrl adds), Ctrl
// alone flips one strip, else one strip alone; the focus moves there.
void Mw_SelectAt(MwView* v, LONG index, BOOL shift, BOOL ctrl);
void Mw_SetFocusStrip(MwView* v, LONG index);
// The strip menu (by bus type) or, without a strip, the background menu.
void Mw_ShowContextMenu(MwView* v, LONG strip, POINT screen);
LRESULT Mw_KeyDown(MwView* v, WPARAM key, LPARAM lParam);
// A strip button's own action (effects, locks).
void Mw_RunButton(MwView* v, MwStrip& s, DWORD code);
void Mw_ScrollIntoView(MwView* v, LONG index);

// The header's toolbar (mixerwnd_toolbar.cpp): made with the window, moved
// into a new container, its states, and its place at the header's right
// (answers its left edge) with as many button texts as fit.
void Mw_MakeToolbar(MwView* v, HWND parent);
void Mw_ReparentToolbar(MwView* v, HWND parent);
void Mw_UpdateToolbar(MwView* v);
LONG Mw_LayoutToolbar(MwView* v, const RECT& header);
BOOL Mw_ToolbarTip(UINT command, LPWSTR out, int length);
LONG Mw_ToolbarHeight(MwView* v);

// Strip area (mixerwnd_strips.cpp).
extern const tKVELEMENTOPS g_kvMixerStripAreaOps;
// Total width of the shown strips, each with its 1-pixel gap.
LONG Mw_TotalWidth(const MwView* v);
void Mw_MakeControls(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id);
void Mw_FreeStrips(MwView* v);
// A muted bus's meters show blank and its faders are disabled.
void Mw_RefreshMuteState(MwStrip& s);
// The strip index under a content x (-1 none).
LONG Mw_StripAt(const MwView* v, LONG x);
void Mw_LayoutStrips(MwView* v);
LONG Mw_StripWidth(const tKVMIXERSTRIP* strip, BOOL previewShown);

// The line height of a UI font.
LONG Mw_FontHeight(int font);

// The dB values of a pair in a read-out: one centred value for a single
// thumb, else left and right side by side.
void Mw_DrawValues(HDC dc, const RECT& r, LONG left, LONG right, bool single);
// A button face with its text; pressed while held.
void Mw_PaintButton(HDC dc, const RECT& cell, LPCWSTR text, bool pressed, bool hot);
// A label in the darkened button-face colour, centred.
void Mw_PaintLabel(HDC dc, const RECT& r, LPCWSTR text);

// Channel groups of a surround main bus (mixerwnd_groups.cpp).
void Mw_MakeGroupControls(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id,
                          int (CALLBACK* moved)(void*, UINT, UINT, int, INT*, UINT));
void Mw_FreeGroupControls(MwStrip& s);
// Lays the groups out from x between the label row at `top` and the fader
// bottom; their read-outs fill the band from `readoutTop` to `bottom`.
void Mw_LayoutGroups(MwStrip& s, LONG x, LONG top, LONG faderBottom, LONG readoutTop, LONG bottom);
void Mw_PaintGroups(HDC dc, MwStrip& s, tKVMIXERSTRIP* strip, bool muted);
// The group part under a point (fader, meter or lock) with its tip; 0 none.
DWORD Mw_HitGroups(MwStrip& s, POINT p, LPWSTR tip, int cap);
// The channel group whose fader is `instance`, -1 when none.
LONG Mw_GroupOfFader(MwStrip& s, const void* instance);
// A group's lock button flips its channels' lock.
void Mw_ToggleGroupLock(MwStrip& s, tKVMIXERSTRIP* strip, LONG group);
// The surround pan control (mixerwnd_pan.cpp).
void Mw_MakePan(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id, tKVPROJECT* project);
void Mw_FreePan(MwStrip& s);
// The control shows the bus's position and speakers again.
void Mw_ReadPan(MwStrip& s);
// The side of the pan square for a strip's working rectangle.
LONG Mw_PanSide(const RECT& work);
void Mw_PlacePan(MwStrip& s);
void Mw_PaintPan(HDC dc, MwStrip& s);
// Presses and double clicks over a strip's pan square: the right button's
// surround pan menu, the control's own presses, and a double click it does
// not use opening the surround panner on the bus. False when the message
// is not the pan's.
bool Mw_PanInput(MwView* v, LONG index, UINT msg, WPARAM w, LPARAM l, LRESULT* result);
// Sizes shared by the strip and its groups.
inline constexpr LONG kMwButtonWidth = 20, kMwButtonHeight = 16;  // button cells: glyph + (4, 2)
// Glyph and fader widths, and the meter's natural width and the margin right
// of its second bar as a meter of the mixer's style measures them.
const tKVSTRIPMETRICS& Mw_StripMetrics();
inline constexpr LONG kMwShortestFader = 36;                       // shorter faders are hidden
inline constexpr int kMwValueFont = 110, kMwSmallLabelFont = 112;
inline constexpr DWORD kMwFaderStyle = 0x128B;  // vertical, tapered; two thumbs add KVFS_STEREO
inline constexpr DWORD kMwMeterStyleBits = 0x400030BDu;
inline constexpr LONG kMwMeterFullScale = 0x100000;

// Header (mixerwnd_header.cpp).
extern const tKVELEMENTOPS g_kvMixerHeaderOps;
LONG Mw_HeaderHeight();
