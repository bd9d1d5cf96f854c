// The channel groups of a surround main bus in the mixer: beside the front
// pair, a fader and meter per group ("Rear", "Center", "LFE", "Rear
// Center") with its name above, a lock button under a two-channel fader and
// the group's dB values under both.
#include <algorithm>

#include "mixer/mixerwnd_internal.h"
#include "platform/gdi.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "shell/strings.h"
#include "tarnk/controls/fader.h"
#include "tarnk/controls/meter.h"
#include "tarnk/core/text/format.h"

namespace {

// Builds and runs the extra fader and meter columns of a strip, one per channel group.
// Mw_MakeGroupControls creates the controls from the strip's group data, Mw_LayoutGroups stores
// each part's rectangle, and painting and hit testing read those rectangles, so a layout has to
// come before either. s.groups and strip->groups run in parallel by index, and loops that read
// both stop at the smaller count. A fader's movement comes back through the callback given at
// creation, which finds its group with Mw_GroupOfFader.
constexpr UINT kMwgTipFader = 2836;   // "%s Output Fader"
constexpr UINT kMwgTipMeter = 2837;   // "%s Output Meter"
constexpr UINT kMwgTipLock = 2838;    // "Lock %s Fader Channels"
constexpr UINT kMwgTipUnlock = 2839;  // "Unlock %s Fader Channels"
// One-channel meters show no peak-hold pair; two-channel ones keep both bars apart.
constexpr DWORD kMwgMeterPairBits = 0xA0u, kMwgMeterStereoBit = 0x40u;

bool Mwg_Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

void Mw_MakeGroupControls(HWND window, MwStrip& s, tKVMIXERSTRIP* strip, UINT id,
                          int(CALLBACK* moved)(void*, UINT, UINT, int, INT*, UINT)) {
  // Controls from an earlier call are shut down before their buffers are replaced. This also
  // resets the last placed rectangles, so the next layout moves the new controls into position.
  Mw_FreeGroupControls(s);
  const RECT none{};
  const DWORD meterStyle = ProjPrefs_GetDword(kPrefMixerMeterStyle) | kMwMeterStyleBits;
  for (LONG i = 0; i < strip->groupCount; ++i) {
    const tKVSTRIPGROUP& g = strip->groups[i];
    MwGroup& c = s.groups[i];
    const bool pair = g.channels == 2;
    // The instance lives in this zeroed heap block. Its address is what the callback reports, and
    // it stays the same when the strip vector moves its elements.
    c.fader.reset(new unsigned char[FaderInst_GetSize()]());
    FaderInst_Init(c.Fader(), kMwFaderStyle | (pair ? KVFS_STEREO : 0), &none, window, id, moved, 0);
    FaderInst_Message(c.Fader(), KVVM_SETMIN, 0, KVSTRIP_FADERMIN);
    FaderInst_Message(c.Fader(), KVVM_SETMAX, 0, KVSTRIP_FADERMAX);
    INT positions[2];
    MixerStrip_ReadPositions(strip, g.mask, &positions[0], &positions[1]);
    FaderInst_Message(c.Fader(), KVFM_SETCHANNELPOS, 0, reinterpret_cast<LPARAM>(positions));
    FaderInst_Message(c.Fader(), KVFM_SETPLAINGRABSALL, 0, g.unlocked ? 0 : 1);
    FaderInst_Message(c.Fader(), KVFM_SETNOINNERBOTH, 0, 1);
    c.meter.reset(new unsigned char[MeterInst_GetSize()]());
    // From a low byte of 0xFD, a pair clears 0x40 and gets 0xBD, while a single channel clears
    // 0xA0 and gets 0x5D.
    const DWORD style =
        pair ? (meterStyle & ~kMwgMeterStereoBit) | kMwgMeterPairBits : meterStyle & ~kMwgMeterPairBits;
    MeterInst_Init(c.Meter(), style, &none, window, id);
    MeterInst_Message(c.Meter(), KVMM_SETCHANNELS, 0x10000, g.channels);
    MeterInst_Message(c.Meter(), KVMM_SETRANGE, 0x10000, kMwMeterFullScale);
    MeterInst_Message(c.Meter(), KVMM_SETDISPLAYRANGE, 0, static_cast<LPARAM>(ProjPrefs_GetDword(kPrefMixerMeterFloor)));
  }
  // Set last, so that an index below s.groupCount means both the fader and the meter exist.
  s.groupCount = strip->groupCount;
}

void Mw_FreeGroupControls(MwStrip& s) {
  // The whole array is walked, not just groupCount entries. Each control is deinitialised while
  // its buffer still exists; assigning a fresh MwGroup then frees the memory.
  for (MwGroup& c : s.groups) {
    if (c.fader) FaderInst_Deinit(c.Fader());
    if (c.meter) MeterInst_Deinit(c.Meter());
    c = MwGroup{};
  }
  s.groupCount = 0;
}

void Mw_LayoutGroups(MwStrip& s, LONG x, LONG top, LONG faderBottom, LONG readoutTop, LONG bottom) {
  const tKVMIXERSTRIP* strip = s.Strip();
  if (!strip) return;
  const tKVSTRIPMETRICS& m = Mw_StripMetrics();
  const LONG label = Mw_FontHeight(kMwSmallLabelFont) + 2;
  const LONG controlsTop = top + label + 2;
  for (LONG i = 0; i < s.groupCount && i < strip->groupCount; ++i) {
    MwGroup& c = s.groups[i];
    const bool pair = strip->groups[i].channels == 2;
    const LONG faderLeft = x + m.meterMargin;
    // A two-channel fader gives up 18 pixels at the bottom: 16 for the lock button and 2 for the
    // gap.
    const LONG lockedBottom = pair ? faderBottom - kMwButtonHeight - 2 : faderBottom;
    c.faderRect = RECT{faderLeft, controlsTop, faderLeft + m.faderWidth, lockedBottom};
    // With x = 100, a margin of 3, a fader of 23 and a meter of 30, the fader spans 103 to 126 and
    // the meter 129 to 159, or 129 to 144 for one channel. The next group then starts at that
    // right edge.
    const LONG meterLeft = c.faderRect.right + m.meterMargin;
    c.meterRect = RECT{meterLeft, controlsTop, meterLeft + (pair ? m.meterWidth : m.meterWidth / 2), faderBottom};
    c.labelRect = RECT{x, top, c.meterRect.right + 1, top + label};
    const LONG lockLeft = (c.faderRect.left + c.faderRect.right - kMwButtonWidth) / 2;
    c.lockRect = pair ? RECT{lockLeft, lockedBottom + 2, lockLeft + kMwButtonWidth, faderBottom} : RECT{};
    c.readoutRect = RECT{x + 1, readoutTop, c.meterRect.right + 1, bottom};
    // The test uses the shortened height, so with 50 pixels of room a one-channel fader stays
    // while a two-channel one, left with 32, goes together with its label and lock. The meter
    // holds out down to 4 pixels.
    if (lockedBottom - controlsTop < kMwShortestFader) c.faderRect = c.labelRect = c.lockRect = RECT{};
    if (faderBottom - controlsTop < 4) c.meterRect = c.readoutRect = RECT{};
    // The initial -1 rectangle differs even from an empty one, so a new control gets its first
    // move whatever its size.
    if (c.fader && !EqualRect(&c.faderPlaced, &c.faderRect)) {
      FaderInst_Move(c.Fader(), &c.faderRect);
      c.faderPlaced = c.faderRect;
    }
    if (c.meter && !EqualRect(&c.meterPlaced, &c.meterRect)) {
      MeterInst_Move(c.Meter(), &c.meterRect);
      c.meterPlaced = c.meterRect;
    }
    x = c.meterRect.right;
  }
}

void Mw_PaintGroups(HDC dc, MwStrip& s, tKVMIXERSTRIP* strip, bool muted) {
  for (LONG i = 0; i < s.groupCount && i < strip->groupCount; ++i) {
    MwGroup& c = s.groups[i];
    const tKVSTRIPGROUP& g = strip->groups[i];
    // Mw_PaintLabel and Mw_PaintButton skip empty rectangles themselves, which covers the missing
    // lock of a one-channel group; the fader and meter need the tests made here.
    Mw_PaintLabel(dc, c.labelRect, g.name);
    if (!Mwg_Empty(c.faderRect)) FaderInst_Draw(c.Fader(), dc);
    Mw_PaintButton(dc, c.lockRect, g.unlocked ? u"U" : u"L", false, false);
    if (!Mwg_Empty(c.meterRect)) MeterInst_Draw(c.Meter(), dc, nullptr, nullptr);
    // A muted bus says so once, under its front pair.
    if (muted) continue;
    LONG left = 0, right = 0;
    MixerStrip_ReadPositions(strip, g.mask, &left, &right);
    Mw_DrawValues(dc, c.readoutRect, left, right, g.channels == 1);
  }
}

DWORD Mw_HitGroups(MwStrip& s, POINT p, LPWSTR tip, int cap) {
  const tKVMIXERSTRIP* strip = s.Strip();
  if (!strip) return 0;
  for (LONG i = 0; i < s.groupCount && i < strip->groupCount; ++i) {
    MwGroup& c = s.groups[i];
    const tKVSTRIPGROUP& g = strip->groups[i];
    // Rectangles emptied by the layout contain no point, so hidden parts cannot be hit. Fader
    // codes start at 71 and meter codes at 76, which keeps them apart for group indices up to 4.
    if (PtInRect(&c.faderRect, p)) {
      KvPrintF(tip, cap, App_String(kMwgTipFader), g.name);
      return KVMIXHIT_GROUPFADER + static_cast<DWORD>(i);
    }
    if (PtInRect(&c.meterRect, p)) {
      KvPrintF(tip, cap, App_String(kMwgTipMeter), g.name);
      return KVMIXHIT_GROUPMETER + static_cast<DWORD>(i);
    }
    if (PtInRect(&c.lockRect, p)) {
      // The tip names what a click will do, so an unlocked group offers to lock.
      KvPrintF(tip, cap, App_String(g.unlocked ? kMwgTipLock : kMwgTipUnlock), g.name);
      return KVMIXHIT_GROUPLOCK + static_cast<DWORD>(i);
    }
  }
  return 0;
}

// The -1 answer has a meaning for Mw_FaderMoved: the strip's own output fader moved, not a
// group's.
LONG Mw_GroupOfFader(MwStrip& s, const void* instance) {
  for (LONG i = 0; i < s.groupCount; ++i)
    if (s.groups[i].fader && instance == s.groups[i].fader.get()) return i;
  return -1;
}

void Mw_ToggleGroupLock(MwStrip& s, tKVMIXERSTRIP* strip, LONG group) {
  if (group < 0 || group >= s.groupCount || group >= strip->groupCount) return;
  tKVSTRIPGROUP& g = strip->groups[group];
  // The flag is kept in the strip data, so controls made again later start with the same lock
  // state. The fader is told the new state at once: 1 makes a plain grab take both thumbs.
  g.unlocked = !g.unlocked;
  if (s.groups[group].fader) FaderInst_Message(s.groups[group].Fader(), KVFM_SETPLAINGRABSALL, 0, g.unlocked ? 0 : 1);
  if (HWND window = Mw_Window()) InvalidateRect(window, &s.groups[group].lockRect, FALSE);
}
