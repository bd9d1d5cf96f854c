// The mixer's commands: the selection and focus of its strips, the strip
// and global commands every click, menu item and key ends in, the order in
// which selected buses are deleted, the context menus and the keys.
#include <algorithm>
#include <vector>

#include "dialogs/prefs_program.h"
#include "dialogs/prefsheet.h"
#include "dialogs/projprops.h"
#include "host/services.h"
#include "mixer/busmenus.h"
#include "mixer/fxview.h"
#include "mixer/mixerbus.h"
#include "mixer/mixerwnd.h"
#include "mixer/mixerwnd_internal.h"
#include "mixer/synthprops.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "prefs/prefids.h"
#include "project/appupdate.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/softsynths.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "tarnk/engine/imixerin.h"

namespace {

// Turns menu picks, keys and clicks into changes to the strips' flags, the project's buses and the
// view. Strip-bound commands go through MixerView_Command, which hands whatever it does not take
// to Mc_RunGlobal; some keys instead call the selection, mute and delete routines directly. The
// handlers share the view's strip list, focus index and anchor index, while the selected bit sits
// in the strip data itself. Mute, solo and delete read focus and selection when they run, so both
// must be set beforehand.
constexpr UINT kMcMenu = 127;
// Positions of the popups inside the menu resource. GetSubMenu looks them up by position, so the
// order here must match the resource.
constexpr int kMcPopupGlobal = 0, kMcPopupBus = 1, kMcPopupSynth = 2, kMcPopupPreview = 3;
constexpr DWORD kMcMaxAudioBuses = 26, kMcMaxFxBuses = 32, kMcMaxSynths = 32;
constexpr int kMcAudioPage = 2;

// An index of -1 stands for no strip, and a null view is accepted too, so callers can pass the
// focus or anchor without checking it first.
bool Mc_Valid(const MwView* v, LONG i) { return v && i >= 0 && i < static_cast<LONG>(v->strips.size()); }

// The result can be null, so callers test it before reading flags or the bus type.
tKVMIXERSTRIP* Mc_Strip(MwView* v, LONG i) { return Mc_Valid(v, i) ? v->strips[i].Strip() : nullptr; }

bool Mc_Selected(MwView* v, LONG i) {
  tKVMIXERSTRIP* s = Mc_Strip(v, i);
  return s && (s->saved[3] & KVSTRIPF_SELECTED);
}

void Mc_SetSelected(MwView* v, LONG i, bool on) {
  // Just the selected bit is changed; the other bits of this word must survive.
  if (tKVMIXERSTRIP* s = Mc_Strip(v, i)) s->saved[3] = on ? (s->saved[3] | KVSTRIPF_SELECTED) : (s->saved[3] & ~KVSTRIPF_SELECTED);
}

bool Mc_IsPreview(MwView* v, LONG i) {
  tKVMIXERSTRIP* s = Mc_Strip(v, i);
  return s && s->busType == KVBUS_PREVIEW;
}

void Mc_Repaint() { MixerWnd_Invalidate(); }

void Mc_RefreshMutes(MwView* v) {
  // Every strip is re-read, not just the clicked one, because a single command may have toggled
  // several buses.
  for (MwStrip& s : v->strips) Mw_RefreshMuteState(s);
  Mc_Repaint();
}

// A mute or solo toggle; a plain one on a selected strip takes every other
// selected strip (the preview bus aside) along.
void Mc_MuteOrSolo(MwView* v, LONG i, bool solo, bool exclusive) {
  // Keys and global commands pass the focus index unchecked, and it is -1 when no strip has the
  // focus; such calls end here.
  if (!Mc_Valid(v, i)) return;
  auto toggle = [&](LONG k) {
    IKVMixerIn* bus = v->strips[k].bus;
    if (solo)
      MixerBus_ToggleSolo(v->project, bus, exclusive);
    else
      MixerBus_ToggleMute(v->project, bus, exclusive);
  };
  toggle(i);
  // Each further strip gets its own toggle call instead of copying the clicked strip's new state.
  // An exclusive toggle stays with the one bus.
  if (!exclusive && Mc_Selected(v, i))
    for (LONG k = 0; k < static_cast<LONG>(v->strips.size()); ++k)
      if (k != i && Mc_Selected(v, k) && !Mc_IsPreview(v, k)) toggle(k);
  Mc_RefreshMutes(v);
}

bool Mc_CanAddAudioBus(tKVPROJECT* p) {
  // The extra 1 makes this limit tighter than the constant looks: at a count of 24, 25 < 26 still
  // allows a bus, while at 25 the test 26 < 26 refuses it. Nothing may be added while recording.
  return p && !PlayCtl_IsRecording() && Project_GetAudioBusCount(p) + 1 < kMcMaxAudioBuses;
}
// No extra 1 here, unlike the audio test: a count of 31 still allows one more, so the count can
// reach 32.
bool Mc_CanAddFxBus(tKVPROJECT* p) { return p && !PlayCtl_IsRecording() && Project_GetFxBusCount(p) < kMcMaxFxBuses; }

// The targets of a delete: the focus strip when it is not selected, else
// every selected strip.
std::vector<tKVMIXERDELETE> Mc_DeleteTargets(MwView* v) {
  std::vector<tKVMIXERDELETE> targets;
  auto add = [&](LONG i) {
    tKVMIXERSTRIP* s = Mc_Strip(v, i);
    // Type and number are stored instead of a strip index, so the list does not depend on the
    // strips staying in place while buses are removed.
    if (s) targets.push_back({static_cast<DWORD>(s->busType), Bus_GetIndex(v->strips[i].bus)});
  };
  // With no valid focus the selection is used; if that is empty as well, the list comes back
  // empty.
  if (Mc_Valid(v, v->focus) && !Mc_Selected(v, v->focus)) {
    add(v->focus);
  } else {
    for (LONG i = 0; i < static_cast<LONG>(v->strips.size()); ++i)
      if (Mc_Selected(v, i)) add(i);
  }
  return targets;
}

void Mc_ToggleDim(MwView* v) {
  ProjPrefs_SetDword(kPrefDimMixerOutput, ProjPrefs_GetDword(kPrefDimMixerOutput) ? 0 : 1);
  Mw_UpdateToolbar(v);
  App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
}

void Mc_TogglePreviewStrip(MwView* v) {
  v->showPreview = !v->showPreview;
  // The selected bit is cleared before the strip is hidden, or commands on the selection would
  // still reach a strip the user cannot see.
  if (!v->showPreview)
    for (LONG i = 0; i < static_cast<LONG>(v->strips.size()); ++i)
      if (Mc_IsPreview(v, i)) Mc_SetSelected(v, i, false);
  ProjPrefs_SetDword(kPrefMasterShowPreviewFader, v->showPreview ? 1 : 0);
  // Called directly, not posted, so that the focus check below works on the strips as this update
  // leaves them.
  MixerWnd_ProcessUpdates(0, 0x1000u);
  // The focus must not stay on the preview strip or on an index that no longer exists. The first
  // selected strip takes it, then the first main bus, and -1 is passed when neither is found.
  if (!Mc_Valid(v, v->focus) || Mc_IsPreview(v, v->focus)) {
    LONG focus = -1;
    for (LONG i = 0; i < static_cast<LONG>(v->strips.size()) && focus < 0; ++i)
      if (Mc_Selected(v, i)) focus = i;
    for (LONG i = 0; i < static_cast<LONG>(v->strips.size()) && focus < 0; ++i) {
      tKVMIXERSTRIP* s = Mc_Strip(v, i);
      if (s && s->busType == KVBUS_MAIN) focus = i;
    }
    Mw_SetFocusStrip(v, focus);
  }
  Mc_Repaint();
}

// Returns true for an id it knows even when the action is refused, for instance at a bus limit;
// false means the id is unknown, which MixerView_Command reports as 1.
bool Mc_RunGlobal(MwView* v, UINT id) {
  tKVPROJECT* project = v->project;
  HWND owner = Host_FrameWindow();
  switch (id) {
    case KVCMD_CONFIGURE:
      Mc_Repaint();
      if (project) ProjProps_ShowForProject(owner, project, kMcAudioPage);
      Mc_Repaint();
      return true;
    case KVCMD_DIM: Mc_ToggleDim(v); return true;
    case KVCMD_SWITCH_DEVICE_STATE:
      // The engine stops running streams (emptying the meters) or starts them.
      Engine_ToggleStreams();
      Mw_UpdateToolbar(v);
      App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      return true;
    case KVCMD_VIEW_MIXER_SHOW_FX_FADERS: Mc_Repaint(); return true;
    case KVCMD_VIEW_MIXER_PREVIEW_FADER: Mc_TogglePreviewStrip(v); return true;
    case KVCMD_DELETE_SELECTED_BUSSES: MixerWnd_DeleteSelection(); return true;
    case KVCMD_INSERT_ASSIGNABLE_FX:
    case KVCMD_ADD_FX:
      if (Mc_CanAddFxBus(project)) {
        FxView_InsertAssignableFx(TRUE);
        App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      }
      return true;
    case KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE:
    case KVCMD_TOGGLE_MUTE_EXCLUSIVE:
      // No usable strip came with the command, so the focus strip stands in for it.
      Mc_MuteOrSolo(v, v->focus, false, id == KVCMD_TOGGLE_MUTE_EXCLUSIVE);
      return true;
    case KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO:
    case KVCMD_TOGGLE_SOLO_EXCLUSIVE:
      Mc_MuteOrSolo(v, v->focus, true, id == KVCMD_TOGGLE_SOLO_EXCLUSIVE);
      return true;
    case KVCMD_INSERT_BUS:
      if (Mc_CanAddAudioBus(project)) MixerWnd_InsertBus();
      return true;
    case KVCMD_INSERT_SOFT_SYNTH:
      if (project) SoftSynth_Insert(project, TRUE, TRUE);
      return true;
    case KVCMD_MIXER_VSTI_PREFERENCES: Prefs_ShowProgram(owner, KVPREFPAGE_VSTI); return true;
    default: return false;
  }
}

// The key names of the mixer's bindings are not appended: the mixer keeps
// no bindings of its own.
void Mc_TrackMenu(MwView* v, HMENU popup, POINT screen, LONG strip) {
  HWND window = Mw_Window();
  // TPM_RETURNCMD makes the call return the chosen id, so the command can run here with the strip
  // the menu was opened on. Zero means the menu was dismissed.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, screen.x,
                                                       screen.y, 0, window, nullptr));
  if (!chosen) return;
  // These three concern the whole mixer, so they go to the global handler even from a strip's
  // menu.
  const bool withoutStrip =
      chosen == KVCMD_VIEW_MIXER_PREVIEW_FADER || chosen == KVCMD_CONFIGURE || chosen == KVCMD_MIXER_VSTI_PREFERENCES;
  MixerView_Command(v, chosen, withoutStrip ? -1 : strip);
}

}  // namespace

void MixerWnd_SortDeleteTargets(std::vector<tKVMIXERDELETE>& targets) {
  auto rank = [](DWORD type) { return type == KVBUS_EFFECT ? 0 : (type == KVBUS_MAIN || type == KVBUS_AUDIO) ? 2 : 1; };
  // Audio 1, synth 0, audio 3 and synth 2 come out as synth 2, synth 0, audio 3, audio 1. Had
  // audio 1 gone first, the old audio 3 would answer to number 2 and the stored 3 would miss it.
  std::stable_sort(targets.begin(), targets.end(), [&](const tKVMIXERDELETE& a, const tKVMIXERDELETE& b) {
    if (rank(a.busType) != rank(b.busType)) return rank(a.busType) < rank(b.busType);
    if (a.busType != b.busType) return a.busType < b.busType;
    return a.index > b.index;
  });
}

void MixerWnd_DeleteSelection() {
  MwView* v = Mw_View();
  if (!v || !v->project || !MixerWnd_CanDeleteSelection()) return;
  // The targets are complete before the first removal, because focus and selection may no longer
  // mean the same strips afterwards.
  std::vector<tKVMIXERDELETE> targets = Mc_DeleteTargets(v);
  MixerWnd_SortDeleteTargets(targets);
  tKVPROJECT* project = v->project;
  for (const tKVMIXERDELETE& t : targets) Project_RemoveBus(project, t.index, t.busType, TRUE);
}

// An index out of range is a valid way to drop the focus: no strip matches it, so the loop clears
// the flag everywhere and -1 is stored.
void Mw_SetFocusStrip(MwView* v, LONG index) {
  if (!v) return;
  const LONG old = v->focus;
  for (LONG i = 0; i < static_cast<LONG>(v->strips.size()); ++i)
    if (tKVMIXERSTRIP* s = Mc_Strip(v, i)) s->flags = i == index ? (s->flags | KVSTRIPS_FOCUS) : (s->flags & ~KVSTRIPS_FOCUS);
  v->focus = Mc_Valid(v, index) ? index : -1;
  // Compares indexes, so setting the focus to the strip that has it neither repaints nor retargets
  // MIDI input. The new index must already be stored, since MixerWnd_NotifyFocusStrip reads it
  // from the view.
  if (old != v->focus) {
    Mc_Repaint();
    MixerWnd_NotifyFocusStrip();
  }
}

void Mw_SelectAt(MwView* v, LONG index, BOOL shift, BOOL ctrl) {
  if (!Mc_Valid(v, index)) return;
  const LONG count = static_cast<LONG>(v->strips.size());
  const bool anchored = Mc_Valid(v, v->anchor);
  // The anchor stays put in this branch, so repeated shift clicks pivot on it: with anchor 2, a
  // click on 5 selects 2 to 5, and a following click on 3 leaves 2 to 3. Ctrl keeps what was
  // selected outside the range.
  if (shift && anchored) {
    const LONG lo = std::min(v->anchor, index), hi = std::max(v->anchor, index);
    for (LONG i = 0; i < count; ++i) {
      const bool inside = i >= lo && i <= hi;
      if (inside)
        Mc_SetSelected(v, i, true);
      else if (!ctrl)
        Mc_SetSelected(v, i, false);
    }
  } else {
    // Ctrl alone flips one strip and leaves the others. A plain click, or shift with no valid
    // anchor, makes this strip the sole selection.
    if (ctrl && !shift) {
      Mc_SetSelected(v, index, !Mc_Selected(v, index));
    } else {
      for (LONG i = 0; i < count; ++i) Mc_SetSelected(v, i, i == index);
    }
    // The anchor is held twice, as a flag on the strip and as an index in the view, and both must
    // change together.
    for (LONG i = 0; i < count; ++i)
      if (tKVMIXERSTRIP* s = Mc_Strip(v, i))
        s->flags = i == index ? (s->flags | KVSTRIPS_ANCHOR) : (s->flags & ~KVSTRIPS_ANCHOR);
    v->anchor = index;
  }
  // The focus moves even when ctrl has just deselected the strip. That leaves a focus outside the
  // selection, the case in which Mc_DeleteTargets takes the focus strip alone.
  Mw_SetFocusStrip(v, index);
  Mc_Repaint();
}

void MixerWnd_NotifyFocusStrip() {
  MwView* v = Mw_View();
  if (!v || !Mc_Valid(v, v->focus)) return;
  tKVMIXERSTRIP* s = Mc_Strip(v, v->focus);
  // Moving to a strip of another type makes no call, so this function leaves the earlier MIDI
  // target as it was.
  if (s && s->busType == KVBUS_SYNTH) SoftSynth_SetMidiThruTarget(v->strips[v->focus].bus, TRUE);
}

// Answers 0 when the id was handled and 1 when it was not. A strip that is out of range or whose
// bus is gone does not end the command: it goes on to the global handler, where mute and solo act
// on the focus strip.
LRESULT MixerView_Command(MwView* v, UINT id, LONG strip) {
  if (!v) return 1;
  // A strip command runs only for a bus the project still has.
  if (Mc_Valid(v, strip) && v->project && Project_ContainsBus(v->project, v->strips[strip].bus)) {
    MwStrip& s = v->strips[strip];
    tKVMIXERSTRIP* st = s.Strip();
    const bool preview = st && st->busType == KVBUS_PREVIEW;
    // Hit codes from clicks and menu command ids share this switch, so their values must not
    // overlap.
    switch (id) {
      case KVMIXHIT_NAME:
      case KVCMD_MIXER_BUS_RENAME:
        if (!preview) MixerBus_Rename(s.bus, v->project, Mw_Window(), &s.nameRect, nullptr, 0);
        return 0;
      case KVMIXHIT_MUTE:
      case KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE:
      case KVCMD_TOGGLE_MUTE_EXCLUSIVE:
        Mc_MuteOrSolo(v, strip, false, id == KVCMD_TOGGLE_MUTE_EXCLUSIVE);
        return 0;
      case KVMIXHIT_SOLO:
      case KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO:
      case KVCMD_TOGGLE_SOLO_EXCLUSIVE:
        Mc_MuteOrSolo(v, strip, true, id == KVCMD_TOGGLE_SOLO_EXCLUSIVE);
        return 0;
      // The strip passed in plays no part; focus and selection decide what is deleted.
      case KVCMD_DELETE_SELECTED_BUSSES: MixerWnd_DeleteSelection(); return 0;
      case KVCMD_BUS_SOFT_SYNTH_PROPERTIES:
        if (st && st->busType == KVBUS_SYNTH)
          SoftSynthProps_Show(v->project, Host_FrameWindow(), s.bus, FALSE);
        return 0;
      default:
        // Group locks use one id per group, counted up from KVMIXHIT_GROUPLOCK, hence the range
        // test instead of a case.
        if (id == KVMIXHIT_FX || id == KVMIXHIT_OUTLOCK ||
            (id >= KVMIXHIT_GROUPLOCK && id < KVMIXHIT_GROUPLOCK + KVMIXSTRIP_MAXGROUPS)) {
          Mw_RunButton(v, s, id);
          return 0;
        }
        break;
    }
  }
  return Mc_RunGlobal(v, id) ? 0 : 1;
}

void Mw_ShowContextMenu(MwView* v, LONG strip, POINT screen) {
  HMENU menu = LoadMenuW(Host_Instance(), MAKEINTRESOURCEW(kMcMenu));
  if (!menu) return;
  tKVMIXERSTRIP* st = Mc_Strip(v, strip);
  int which = kMcPopupGlobal;
  if (st) which = st->busType == KVBUS_PREVIEW ? kMcPopupPreview : st->busType == KVBUS_SYNTH ? kMcPopupSynth : kMcPopupBus;
  HMENU popup = GetSubMenu(menu, which);
  const UINT grey = MF_BYCOMMAND | MF_GRAYED, on = MF_BYCOMMAND | MF_ENABLED;
  // EnableMenuItem and CheckMenuItem change nothing when the popup lacks the item, so these two
  // calls need no test of which popup was picked.
  EnableMenuItem(popup, KVCMD_DELETE_SELECTED_BUSSES, MixerWnd_CanDeleteSelection() ? on : grey);
  CheckMenuItem(popup, KVCMD_VIEW_MIXER_PREVIEW_FADER, MF_BYCOMMAND | (v->showPreview ? MF_CHECKED : MF_UNCHECKED));
  if (which == kMcPopupGlobal) {
    EnableMenuItem(popup, KVCMD_INSERT_BUS, Mc_CanAddAudioBus(v->project) ? on : grey);
    EnableMenuItem(popup, KVCMD_ADD_FX, Mc_CanAddFxBus(v->project) ? on : grey);
    const bool synths = v->project && Project_GetSoftSynthCount(v->project) < kMcMaxSynths;
    EnableMenuItem(popup, KVCMD_INSERT_SOFT_SYNTH, synths ? on : grey);
    DeleteMenu(popup, KVCMD_VIEW_MIXER_SHOW_FX_FADERS, MF_BYCOMMAND);
  }
  // FALSE tells SetMenuDefaultItem that the value is a command id and not a position.
  if (which == kMcPopupSynth) SetMenuDefaultItem(popup, KVCMD_BUS_SOFT_SYNTH_PROPERTIES, FALSE);
  Mc_TrackMenu(v, popup, screen, st ? strip : -1);
  // Destroying the loaded menu also frees its popups, so this has to wait until tracking is over.
  DestroyMenu(menu);
}

LRESULT Mw_KeyDown(MwView* v, WPARAM key, LPARAM lParam) {
  if (!v) return 0;
  const LONG count = static_cast<LONG>(v->strips.size());
  // The low word of lParam is the key's repeat count, so one message may stand for several steps;
  // it is raised to at least 1.
  const LONG repeat = std::max<LONG>(LOWORD(lParam), 1);
  const BOOL shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  // The first strip a key may reach: past the preview strip while it is hidden.
  LONG first = 0;
  while (!v->showPreview && first < count && Mc_IsPreview(v, first)) ++first;
  // Shift extends the range from the anchor, a plain key selects the target alone, and ctrl by
  // itself moves the focus without touching the selection.
  auto moveTo = [&](LONG target, bool extend) {
    // Also keeps the clamp valid, since its lower bound must not exceed its upper one.
    if (count <= first) return;
    target = std::clamp<LONG>(target, first, count - 1);
    if (extend)
      Mw_SelectAt(v, target, TRUE, ctrl);
    else if (!ctrl)
      Mw_SelectAt(v, target, FALSE, FALSE);
    else
      Mw_SetFocusStrip(v, target);
    Mw_ScrollIntoView(v, target);
  };
  switch (key) {
    case VK_TAB: {
      if (ctrl || count <= first) return 0;
      const LONG span = count - first;
      const LONG from = Mc_Valid(v, v->focus) ? v->focus - first : 0;
      // The remainder of a negative number is negative in C++, so the span is added before a
      // second remainder. With 5 strips, first 1 and the focus on 1, shift+Tab gives -1 % 4 = -1,
      // then 3, which is strip 4.
      const LONG to = ((from + (shift ? -repeat : repeat)) % span + span) % span;
      Mw_SelectAt(v, first + to, FALSE, FALSE);
      Mw_ScrollIntoView(v, first + to);
      return 0;
    }
    // Without a focus, the arrows count from the first reachable strip: left stays on it and right
    // goes on from there.
    case VK_LEFT: moveTo((Mc_Valid(v, v->focus) ? v->focus : first) - repeat, shift); return 0;
    case VK_RIGHT: moveTo((Mc_Valid(v, v->focus) ? v->focus : first) + repeat, shift); return 0;
    case VK_HOME: moveTo(first, shift); return 0;
    case VK_END: moveTo(count - 1, shift); return 0;
    case VK_DELETE: MixerWnd_DeleteSelection(); return 0;
    case 'X':
      // Ctrl+X and ctrl+Z leave the switch and are passed on to the track view below. Without
      // ctrl, shift makes the toggle exclusive.
      if (ctrl) break;
      Mc_MuteOrSolo(v, v->focus, true, shift);
      return 0;
    case 'Z':
      if (ctrl) break;
      Mc_MuteOrSolo(v, v->focus, false, shift);
      return 0;
    case VK_F2:
      if (Mc_Valid(v, v->focus)) MixerView_Command(v, KVCMD_MIXER_BUS_RENAME, v->focus);
      return 0;
    case VK_APPS:  // the window's own context menu, not the track view's
      if (v->ew.window) DefWindowProcW(v->ew.window, WM_KEYDOWN, key, lParam);
      return 0;
    default: break;
  }
  // Everything else is the track view's.
  if (tKVFRAME* frame = Frame_Context())
    if (frame->trackViewWindow) SendMessageW(frame->trackViewWindow, WM_KEYDOWN, key, lParam);
  return 0;
}
