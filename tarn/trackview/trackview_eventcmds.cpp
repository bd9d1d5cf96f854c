// Commands run on every selected event as one undo step: reverse, fade
// types, pitch, event gain and quick fade edges; the flag summary of the
// selection; and the state of the event context menu's items.
#include <algorithm>
#include <cmath>

#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/projlock.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "host/services.h"
#include "tarnk/core/text/messagebox.h"
#include "tracks/tempomap.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/clipitem.h"
#include "trackview/eventarea.h"
#include "trackview/timedisplay_pane.h"
#include "trackview/tracklist_menus.h"
#include "trackview/clipboard.h"
#include "trackview/trackview_commands.h"
#include "res/commandids.h"

namespace {

// The key map names 50743 "GainIncrease" and 50744 "GainDecrease", but the
// commands lower and raise the event's gain in that order.
constexpr UINT kEvCmdGainDown = KVCMD_EDIT_EVENT_GAIN_INCREASE;
constexpr UINT kEvCmdGainUp = KVCMD_EDIT_EVENT_GAIN_DECREASE;

// Undo kinds of the per-event commands.
constexpr DWORD kEvCmdUndoFades = 73;
constexpr DWORD kEvCmdUndoOther = 74;
constexpr DWORD kEvCmdUndoPitch = 76;
constexpr DWORD kEvCmdUndoSync = 77;
constexpr DWORD kEvCmdDirty = 0x4;
constexpr DWORD kEvCmdTrackChanged = 0x80000u;

// GetKeyState sets the high bit of a SHORT while the key is down, so a held key reads as negative.
// It reports the keyboard as of the message being handled, not the keyboard at this instant.
bool EvCmd_Held(int vk) { return GetKeyState(vk) < 0; }

// A null track counts as not audio, so callers may pass an event's track unchecked.
bool EvCmd_IsAudio(const tKVTRACK* track) { return track && track->streamKind == KVSTREAM_AUDIO && !track->midi; }

// Meterloomed tracks that do not keep pitch take no pitch commands.
bool EvCmd_PitchLocked(const tKVTRACK* track) {
  return track && track->type == KVTRACKTYPE_METERLOOMED && !(track->flags & KVTRACKF_KEEPPITCH);
}

// The range tests rely on the fade and the pitch command ids each being one unbroken run. Gain
// shares its kind with the fade types, so EvCmd_UndoName has to look at the command again to tell
// the two apart.
DWORD EvCmd_UndoKind(UINT command) {
  if ((command >= KVCMD_EDIT_FADE_IN_LINEAR && command <= KVCMD_EDIT_FADE_OUT_SHARP) || command == kEvCmdGainDown ||
      command == kEvCmdGainUp)
    return kEvCmdUndoFades;
  if (command >= KVCMD_EDIT_PITCH_SHIFT_UP && command <= KVCMD_EDIT_PITCH_RESET) return kEvCmdUndoPitch;
  if (command == KVCMD_EDIT_EVENT_SYNC_WITH_VIDEO) return kEvCmdUndoSync;
  return kEvCmdUndoOther;
}

// The last case stands for quick fade edges, the one command left over here. Synchronize with
// Video never asks for a name, since EvCmd_SyncWithVideo opens its step with its own text.
LPCWSTR EvCmd_UndoName(UINT command) {
  switch (EvCmd_UndoKind(command)) {
    case kEvCmdUndoFades:
      return command >= KVCMD_EDIT_FADE_IN_LINEAR && command <= KVCMD_EDIT_FADE_OUT_SHARP ? u"Fade Type"
                                                                                          : u"Event Gain";
    case kEvCmdUndoPitch: return u"Pitch Shift";
    default: return command == KVCMD_EDIT_EVENT_REVERSE ? u"Reverse" : u"Quick Fade Edges";
  }
}

// One event's share of a command; true when it changed.
bool EvCmd_Apply(tKVPROJECT* project, tKVEVENT* e, UINT command, bool allQuickFadesOff) {
  // This may be null. Cases that need a track test it themselves, and the pitch case treats a
  // missing track as not locked.
  tKVTRACK* track = e->track;
  switch (command) {
    case KVCMD_EDIT_EVENT_REVERSE:
      if (!g_kvPrefs.allowEventReverse || !track || track->midi || track->streamKind != KVSTREAM_AUDIO) return false;
      Undo_RecordEvent(project, e, kUndoKindEvent, 0);
      return Event_ToggleReverse(e) != 0;
    case KVCMD_EDIT_PITCH_SHIFT_UP:
    case KVCMD_EDIT_PITCH_SHIFT_DOWN:
    case KVCMD_EDIT_PITCH_RESET: {
      if (EvCmd_PitchLocked(track)) return false;
      // Ctrl takes precedence over Shift for the step: 12 with Ctrl, 4 with Shift, 1 with neither.
      // Holding both acts like the reset command and leaves pitch at 0. From pitch 3, Ctrl with
      // the down command gives -9.
      const bool shift = EvCmd_Held(VK_SHIFT), ctrl = EvCmd_Held(VK_CONTROL);
      float pitch = 0.0f;
      if (command != KVCMD_EDIT_PITCH_RESET && !(shift && ctrl)) {
        const float step = ctrl ? 12.0f : shift ? 4.0f : 1.0f;
        pitch = e->pitch + (command == KVCMD_EDIT_PITCH_SHIFT_DOWN ? -step : step);
      }
      const float before = e->pitch;
      Undo_RecordEvent(project, e, kUndoKindEvent, 0);
      Event_SetPitch(e, pitch);
      // The pitch is read back from the event, so the result tells what the event now holds rather
      // than what was asked for.
      return e->pitch != before;
    }
    case kEvCmdGainDown:
    case kEvCmdGainUp: {
      const bool shift = EvCmd_Held(VK_SHIFT), ctrl = EvCmd_Held(VK_CONTROL);
      tKVFADE fade = e->fade;
      // Both keys together jump straight to the end of the range, 1 for up and 0 for down, instead
      // of taking a step.
      if (shift && ctrl) {
        fade.gain = command == kEvCmdGainUp ? 1.0f : 0.0f;
      } else {
        const float step = ctrl ? 0.25f : shift ? 0.1f : 0.01f;
        // The gain stays within 0 to 1. From 0.95, Ctrl with the up command reaches 1.2 and is cut
        // to 1.0; a further step up then changes nothing and leaves at the next test, before
        // anything is recorded.
        fade.gain = std::clamp(fade.gain + (command == kEvCmdGainDown ? -step : step), 0.0f, 1.0f);
      }
      if (fade.gain == e->fade.gain) return false;
      Undo_RecordEvent(project, e, kUndoKindEvent, 0);
      Event_SetFades(e, &fade);
      return true;
    }
    case KVCMD_EDIT_EVENT_QUICK_FADE_EDGES: {
      // The lock is held until the case returns, so the event's flag and the track's changed mark
      // are set under one write lock.
      ProjectLock lock(project, ProjectLock::kWrite);
      Undo_RecordEvent(project, e, kUndoKindEvent, 0);
      // The flag means "no quick fades", and one target value serves the whole selection. With one
      // of three events flagged, the first run flags the other two and reports no change for the
      // third; the next run finds all three flagged and clears them.
      const DWORD value = allQuickFadesOff ? 0u : KVEVENTF_NOEDGEFADES;
      if ((e->flags & KVEVENTF_NOEDGEFADES) == value) return false;
      Event_SetFlags(e, value, KVEVENTF_NOEDGEFADES);
      if (track) track->flags |= kEvCmdTrackChanged;
      return true;
    }
    default:
      if (command >= KVCMD_EDIT_FADE_IN_LINEAR && command <= KVCMD_EDIT_FADE_OUT_SHARP) {
        if (!EvCmd_IsAudio(track)) return false;
        tKVFADE fade = e->fade;
        // The new curves go into a copy of the fade record, so a command that asks for the curves
        // already in force leaves before an undo record is made.
        if (!TrackView_FadeCommandKinds(command, 0, &fade.inCurve, &fade.outCurve)) return false;
        if (fade.inCurve == e->fade.inCurve && fade.outCurve == e->fade.outCurve) return false;
        Undo_RecordEvent(project, e, kUndoKindEvent, 0);
        Event_SetFadeCurves(e, &fade);
        return true;
      }
      return false;
  }
}

// Synchronize with Video: events of one-shot and Meterloomed tracks whose
// media is the project's video.
bool EvCmd_SyncTarget(const tKVPROJECT* project, const tKVEVENT* e) {
  // The test for a video comes first because a track without media would otherwise equal a project
  // without video, null matching null.
  const tKVTRACK* track = e->track;
  return project->videoMedia && track && track->media == project->videoMedia &&
         (track->type == KVTRACKTYPE_ONESHOT || track->type == KVTRACKTYPE_METERLOOMED);
}

// Where the event's media offset meets the video's: the video shows its
// media offset at its start time.
LONGLONG EvCmd_SyncStart(tKVPROJECT* project, const tKVEVENT* e) {
  const tKVPROJECTVIDEOSOURCE& video = project->videoSource;
  // With the video starting at 100 and showing its media from 20, an event whose media offset is
  // 50 belongs at 130. With a video start of 5 and an event offset of 10 the result is -5, a place
  // before the timeline, which callers must handle.
  const LONGLONG time = video.startTime + (e->mediaOffset - video.mediaOffset);
  // Before the timeline the tempo at its start is taken to go on backwards.
  return time >= 0 ? TempoMapTimeToTicks(&project->tempoMap, time) : -TempoMapTimeToTicks(&project->tempoMap, -time);
}

// The tempo a Meterloomed track's media plays in time at, microseconds a quarter.
DWORD EvCmd_NativeTempo(const tKVTRACK* track) {
  const float bpm = Track_GetLoopTempo(track);
  // 120 beats a minute gives 500000. A loop tempo of 0 or less gives 0, which callers read as "no
  // tempo to match".
  return bpm > 0.0f ? static_cast<DWORD>(std::lround(60000000.0 / bpm)) : 0u;
}

// `changed` and `deleted` add up over the passes, while `tempoChanged` is cleared at the start of
// each pass and so describes the latest one only.
struct EvCmdSync {
  bool changed = false, deleted = false, tempoChanged = false;
};

// One pass over the events under the write lock; the questions come after
// the lock is given back.
void EvCmd_SyncPass(tKVPROJECT* project, std::vector<tKVEVENT*>& events, EvCmdSync* out) {
  ProjectLock lock(project, ProjectLock::kWrite);
  out->tempoChanged = false;
  // The loop variable refers to the caller's list entry, so clearing it for a deleted event keeps
  // later passes away from that event.
  for (tKVEVENT*& e : events) {
    if (!e || !EvCmd_SyncTarget(project, e)) continue;
    tKVTRACK* track = e->track;
    // The track's events are recorded as a whole, ahead of the branches below that may move,
    // shorten or delete this one.
    Undo_RecordTrack(project, track, kUndoKindTrackEvents, 0);
    LONGLONG start = EvCmd_SyncStart(project, e);
    if (track->type == KVTRACKTYPE_METERLOOMED) {
      const DWORD native = EvCmd_NativeTempo(track);
      // A start before the timeline gets no tempo event; such an event is only trimmed or deleted
      // further down.
      if (native && start >= 0 && TempoMapGetTempoAt(&project->tempoMap, start) != native) {
        Undo_RecordTempo(project, 0, kUndoKindTempoEvents);
        Undo_RecordTempo(project, 0, kUndoKindTempoHeader);
        // A tempo event of its own at the event's start; the key and the
        // time signature in force stay.
        if (SUCCEEDED(TempoMapSetEvent(&project->tempoMap, start, native, 0, 0))) {
          Project_SetDirty(project, KVDIRTY_TEMPOMAP);
          out->tempoChanged = true;
          out->changed = true;
          // The start is worked out again because the same time can fall on another tick under the
          // altered map. Events placed earlier in this pass may be off for the same reason, which
          // is why the caller runs another pass after a tempo change.
          start = EvCmd_SyncStart(project, e);
        }
      }
    }
    if (start < 0) {
      // One-shot lengths are media time, the others ticks.
      const bool oneShot = track->type == KVTRACKTYPE_ONESHOT;
      // The overshoot is how much of the event lies before 0, in the unit of its own length. For a
      // one-shot with video offset 20, event offset 10 and video start 5 it is 5, the negated
      // media time from EvCmd_SyncStart; converting to ticks here would mix units with `length`.
      const LONGLONG overshoot = oneShot ? project->videoSource.mediaOffset - e->mediaOffset -
                                               project->videoSource.startTime
                                         : -start;
      // The part before 0 is cut off and the rest starts at 0: length 12 with an overshoot of 5
      // leaves 7. A length of 5 or less leaves nothing, so the event is deleted.
      if (e->length > overshoot) {
        LONGLONG newStart = 0, newLength = e->length - overshoot;
        Event_SetStartAndLength(e, &newStart, &newLength, TRUE, nullptr);
      } else {
        Project_DeleteEvent(project, e, TRUE);
        e = nullptr;
        out->deleted = true;
      }
      out->changed = true;
    } else if (start != e->start) {
      // Reached only when the event is out of place, so a selection already in sync leaves
      // `changed` false.
      Event_Move(project, e, start, nullptr);
      out->changed = true;
    }
  }
}

constexpr UINT kEvCmdAskStyle = MB_OKCANCEL | MB_ICONINFORMATION;

// Synchronize with Video as one step: up to four passes while tempos
// change; a deletion or a tempo conflict asks, and anything but OK rolls
// the step back.
int EvCmd_SyncWithVideo(tKVTRACKVIEW* view) {
  tKVPROJECT* project = view->project;
  Undo_Begin(project, kEvCmdUndoSync, u"Synchronize with Video");
  // A copy is needed because the passes set entries to null when they delete events.
  std::vector<tKVEVENT*> events = view->selectedEvents;
  EvCmdSync sync;
  // The limit matters when events want different tempos at the same place: each pass would set one
  // and then the other, and the loop would never settle.
  for (int pass = 0; pass < 4; ++pass) {
    EvCmd_SyncPass(project, events, &sync);
    // Leaving here means `tempoChanged` is false. If it is still true after the loop, the fourth
    // pass was changing tempos too, which is taken below as a conflict.
    if (!sync.tempoChanged) break;
  }
  // The selection is collected anew before any question is asked, since the passes may have
  // deleted events it held.
  TrackView_CollectSelectedEvents(view);
  bool rollBack = false;
  if (sync.deleted) {
    const int answer = KvMsgBox(Host_FrameWindow(), kEvCmdAskStyle, u"%s",
                                u"One or more events will be deleted because they can not be moved before the start of "
                                u"the timeline.");
    if (answer == IDOK) TrackView_DeselectAllEvents(view);
    else rollBack = true;
  }
  // The second question is left out once the first was refused, because the step is rolled back
  // anyway.
  if (sync.tempoChanged && !rollBack) {
    const int answer = KvMsgBox(Host_FrameWindow(), kEvCmdAskStyle, u"%s",
                                u"Some Meterloomed events could not be synchronized due to tempo conflicts.  If the events "
                                u"are not overlapping in time, adding a tempo change between them might allow them to be "
                                u"synchronized.");
    if (answer != IDOK) rollBack = true;
  }
  if (sync.changed) Undo_MarkChanged(project);
  // Both outcomes end the step begun above; a second argument of 1 takes back the edits of all
  // passes, tempo events included.
  Undo_End(project, rollBack ? 1 : 0);
  // Rolling back can restore or change events, so the selection is collected once more after the
  // step has ended.
  TrackView_CollectSelectedEvents(view);
  TrackView_MarkForRepaint(view);
  if (view->window) TrackView_Invalidate(view, 0);
  return sync.changed && !rollBack ? 1 : 0;
}

// The submenu holding an item, and its position in `menu`.
HMENU EvCmd_PopupHolding(HMENU menu, UINT id, int* position) {
  // Only direct submenus of `menu` are searched. When nothing matches, `position` is left as the
  // caller set it.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    HMENU sub = GetSubMenu(menu, i);
    if (!sub) continue;
    for (int j = 0; j < GetMenuItemCount(sub); ++j)
      if (GetMenuItemID(sub, j) == id) {
        *position = i;
        return sub;
      }
  }
  return nullptr;
}

}  // namespace

// This list and the cases of EvCmd_Apply have to agree: a command accepted here without a case
// there would open an undo step and change nothing. Synchronize with Video is the exception,
// having its own path.
BOOL TrackView_IsEventCommand(UINT command) {
  return command == KVCMD_EDIT_EVENT_REVERSE ||
         (command >= KVCMD_EDIT_FADE_IN_LINEAR && command <= KVCMD_EDIT_FADE_OUT_SHARP) ||
         (command >= KVCMD_EDIT_PITCH_SHIFT_UP && command <= KVCMD_EDIT_PITCH_RESET) || command == kEvCmdGainDown ||
         command == kEvCmdGainUp || command == KVCMD_EDIT_EVENT_QUICK_FADE_EDGES ||
         command == KVCMD_EDIT_EVENT_SYNC_WITH_VIDEO;
}

int EventList_GetFlagSummary(const tKVTRACKVIEW* view, DWORD* orFlags, DWORD* andFlags) {
  // `all` starts with every bit set so that the first event's flags pass through the AND. Flags
  // 0x5 and 0x4 give 0x5 in `any` and 0x4 in `all`.
  DWORD any = 0, all = ~0u;
  for (const tKVEVENT* e : view->selectedEvents) {
    any |= e->flags;
    all &= e->flags;
  }
  // Without this, an empty selection would report every flag as common to all its events.
  if (view->selectedEvents.empty()) all = 0;
  if (orFlags) *orFlags = any;
  if (andFlags) *andFlags = all;
  return view->selectedEvents.empty() ? 0 : 1;
}

int TrackView_RunEventCommand(tKVTRACKVIEW* view, UINT command) {
  if (!view || !view->project || view->selectedEvents.empty() || !TrackView_IsEventCommand(command)) return 0;
  // This one runs over the selection as a whole and opens its own undo step, so it must branch off
  // before Undo_Begin below.
  if (command == KVCMD_EDIT_EVENT_SYNC_WITH_VIDEO) return EvCmd_SyncWithVideo(view);
  DWORD any = 0, all = 0;
  EventList_GetFlagSummary(view, &any, &all);
  // Taken once before any edit. Asked again for each event, the answer would shift as the loop
  // changes flags, and the events could end up in different states.
  const bool allQuickFadesOff = (all & KVEVENTF_NOEDGEFADES) != 0;
  tKVPROJECT* project = view->project;
  Undo_Begin(project, EvCmd_UndoKind(command), EvCmd_UndoName(command));
  bool changed = false;
  // A copy: an edit may reorder the track's list, never the selection's.
  const std::vector<tKVEVENT*> events = view->selectedEvents;
  // EvCmd_Apply stands left of the `||` so that it runs for each event; the other way round, the
  // first change would skip the rest.
  for (tKVEVENT* e : events) changed = EvCmd_Apply(project, e, command, allQuickFadesOff) || changed;
  // Whatever changed stays one step, even when a later event failed.
  if (changed) Undo_MarkChanged(project);
  Undo_End(project, FALSE);
  if (command == KVCMD_EDIT_EVENT_QUICK_FADE_EDGES) Project_SetDirty(project, kEvCmdDirty);
  TrackView_MarkForRepaint(view);
  if (view->window) TrackView_Invalidate(view, 0);
  return changed ? 1 : 0;
}

// Fits the menu to the selection by deleting, graying and checking items. Deleted items are not
// put back and the zoom item is appended on each call, so each showing needs a freshly loaded
// menu. `kind` 2 adds the fade submenu and the reverse check, `kind` 3 the snap items.
void TrackView_InitEventMenu(tKVTRACKVIEW* view, int row, HMENU menu, int kind) {
  if (!view || !menu) return;
  const size_t selected = view->selectedEvents.size();
  // `allPitchLocked` starts true only with a selection, and a single unlocked event clears it. The
  // pitch items are therefore grayed only if no selected event could take them.
  bool audio = false, quickFades = false, allPitchLocked = selected > 0;
  for (const tKVEVENT* e : view->selectedEvents) {
    if (EvCmd_IsAudio(e->track)) {
      audio = true;
      // One audio event that still has quick fades is enough for the check mark. That matches the
      // command, which turns them off everywhere unless they are already off on the whole
      // selection.
      if (!(e->flags & KVEVENTF_NOEDGEFADES)) quickFades = true;
    }
    if (!EvCmd_PitchLocked(e->track)) allPitchLocked = false;
  }
  if (!audio) {
    DeleteMenu(menu, KVCMD_EDIT_EVENT_QUICK_FADE_EDGES, MF_BYCOMMAND);
    DeleteMenu(menu, KVCMD_EDIT_EVENT_REVERSE, MF_BYCOMMAND);
  } else {
    CheckMenuItem(menu, KVCMD_EDIT_EVENT_QUICK_FADE_EDGES, MF_BYCOMMAND | (quickFades ? MF_CHECKED : MF_UNCHECKED));
  }
  bool syncable = false, unsynced = false;
  if (view->project)
    for (const tKVEVENT* e : view->selectedEvents) {
      if (!EvCmd_SyncTarget(view->project, e)) continue;
      syncable = true;
      // These are the conditions EvCmd_SyncPass acts on, a differing start or a differing native
      // tempo, so the item is enabled when a pass would find work. EvCmd_SyncTarget has already
      // ruled out a null track.
      const LONGLONG start = EvCmd_SyncStart(view->project, e);
      const DWORD native = e->track->type == KVTRACKTYPE_METERLOOMED ? EvCmd_NativeTempo(e->track) : 0u;
      if (start != e->start ||
          (native && start >= 0 && TempoMapGetTempoAt(&view->project->tempoMap, start) != native))
        unsynced = true;
    }
  if (!syncable) DeleteMenu(menu, KVCMD_EDIT_EVENT_SYNC_WITH_VIDEO, MF_BYCOMMAND);
  else EnableMenuItem(menu, KVCMD_EDIT_EVENT_SYNC_WITH_VIDEO, MF_BYCOMMAND | (unsynced ? MF_ENABLED : MF_GRAYED));
  const UINT pitch = allPitchLocked ? MF_GRAYED : MF_ENABLED;
  for (UINT id = KVCMD_EDIT_PITCH_SHIFT_UP; id <= KVCMD_EDIT_PITCH_RESET; ++id)
    EnableMenuItem(menu, id, MF_BYCOMMAND | pitch);
  LONG kind0 = 0;
  const UINT copy = TrackView_CanCopy(view, &kind0) ? MF_ENABLED : MF_GRAYED;
  EnableMenuItem(menu, KVCMD_EDIT_DELETE, MF_BYCOMMAND | copy);
  EnableMenuItem(menu, KVCMD_EDIT_CUT, MF_BYCOMMAND | copy);
  EnableMenuItem(menu, KVCMD_EDIT_COPY, MF_BYCOMMAND | copy);
  // Only whole tracks on the clipboard paste as tracks.
  DWORD pasteKind = 0;
  const BOOL canPaste = TrackView_CanPaste(view, &pasteKind);
  EnableMenuItem(menu, KVCMD_EDIT_PASTE, MF_BYCOMMAND | (canPaste ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, KVCMD_EDIT_PASTE_TRACKS,
                 MF_BYCOMMAND | (canPaste && pasteKind == KVCLIP_TRACKS ? MF_ENABLED : MF_GRAYED));
  EnableMenuItem(menu, KVCMD_EDIT_JOIN, MF_BYCOMMAND | (selected > 1 ? MF_ENABLED : MF_GRAYED));
  // The track being edited takes precedence; the row is consulted only without one, and a negative
  // row gives no track.
  tKVTRACK* track = view->editTrack ? view->editTrack : (row >= 0 ? TrackView_GetRowTrack(view, row) : nullptr);
  int envelopeAt = -1;
  HMENU envelopes = EvCmd_PopupHolding(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, &envelopeAt);
  if (track && track->midi) {
    // The popup itself has no command id, so it is removed by the position found above. DeleteMenu
    // also destroys the submenu, so `envelopes` must not be used after this.
    if (envelopes) DeleteMenu(menu, static_cast<UINT>(envelopeAt), MF_BYPOSITION);
    DeleteMenu(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, MF_BYCOMMAND);
    DeleteMenu(menu, KVCMD_INSERT_ENVELOPE_TRACK_PAN, MF_BYCOMMAND);
    DeleteMenu(menu, KVCMD_FX_AUTOMATION_ENVELOPES, MF_BYCOMMAND);
  } else if (track) {
    if (envelopes) TrackHeader_InitEnvelopeMenu(view, track, envelopes, FALSE);
    // The automation selector is the header's; the envelope popup's own
    // "FX Automation..." item reaches the track's automation meanwhile.
    EnableMenuItem(menu, KVCMD_FX_AUTOMATION_ENVELOPES, MF_BYCOMMAND | MF_GRAYED);
  }
  if (kind == 2) {
    tKVEVENT* e = view->editEvent;
    // The place of the mouse press relative to the event's start, which is what the fade menu is
    // built for.
    const LONGLONG at = e ? TrackView_TimeAtX(view, view->mouseDown.x) - e->start : 0;
    HMENU fades = e && EvCmd_IsAudio(e->track) ? TrackView_FadeMenu(view, e, at, 0, nullptr) : nullptr;
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU;
    info.hSubMenu = fades;
    // Once attached, the submenu belongs to the menu and is destroyed with it. If attaching fails
    // it is still owned here and must be destroyed, and the item goes too, since it would open
    // nothing.
    if (!fades || !SetMenuItemInfoW(menu, KVCMD_EDIT_EVENT_FADE_TYPE, FALSE, &info)) {
      if (fades) DestroyMenu(fades);
      DeleteMenu(menu, KVCMD_EDIT_EVENT_FADE_TYPE, MF_BYCOMMAND);
    }
    if (!g_kvPrefs.allowEventReverse) DeleteMenu(menu, KVCMD_EDIT_EVENT_REVERSE, MF_BYCOMMAND);
    else if (selected == 1)
      CheckMenuItem(menu, KVCMD_EDIT_EVENT_REVERSE,
                    MF_BYCOMMAND | ((view->selectedEvents[0]->flags & KVEVENTF_REVERSED) ? MF_CHECKED : MF_UNCHECKED));
  }
  LONGLONG loopStart = 0, loopLength = 0;
  TrackView_GetLoopRegion(view, &loopStart, &loopLength);
  if (loopLength > 0) {
    if (GetMenuItemCount(menu) > 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // A backspace right-aligns the accelerator in owner-drawn menus.
    AppendMenuW(menu, MF_STRING, KVCMD_VIEW_ZOOM_TO_LOOP, u"&Zoom to Loop Region\bCtrl+Up");
  }
  // FALSE makes the second argument a command id rather than a position.
  SetMenuDefaultItem(menu, KVCMD_EDIT_EVENT_PROPERTIES, FALSE);
  // These items work on one event, so both an empty and a multiple selection gray them.
  const UINT one = selected == 1 ? MF_ENABLED : MF_GRAYED;
  EnableMenuItem(menu, KVCMD_EDIT_EVENT_PROPERTIES, MF_BYCOMMAND | one);
  EnableMenuItem(menu, KVCMD_EDIT_EVENT_PROPERTIES_ALT, MF_BYCOMMAND | one);
  EnableMenuItem(menu, KVCMD_EDIT_EVENT_SELECT_IN_CHOPPER, MF_BYCOMMAND | one);
  EnableMenuItem(menu, KVCMD_EDIT_SELECT_EVENTS_TO_END, MF_BYCOMMAND | (selected ? MF_ENABLED : MF_GRAYED));
  if (kind == 3) Snap_UpdateMenu(menu, view);
}

namespace {
// Both queries stay null until they are supplied, and a null query counts as "no".
BOOL (*g_evCmdRecording)() = nullptr;
BOOL (*g_evCmdHasInputs)() = nullptr;
}  // namespace

void TrackView_SetRecordQueries(BOOL (*recording)(), BOOL (*hasInputs)()) {
  g_evCmdRecording = recording;
  g_evCmdHasInputs = hasInputs;
}

BOOL TrackView_UpdateTransportButtons(tKVTRACKVIEW* view) {
  tKVTDSTATE* display = view ? view->timeDisplay : nullptr;
  if (!display) return FALSE;
  const bool recording = g_evCmdRecording && g_evCmdRecording();
  const bool inputs = g_evCmdHasInputs && g_evCmdHasInputs();
  BOOL changed = FALSE;
  // The loop stops at KVTD_MAXBUTTONS even if `count` is larger.
  for (UINT i = 0; i < display->count && i < KVTD_MAXBUTTONS; ++i) {
    tKVTDBUTTON& button = display->button[i];
    bool enabled;
    // Relies on the ids from rewind to fast forward being one run. Those buttons are off while
    // recording, the record button depends on there being inputs, and other buttons are left as
    // they are.
    if (button.command >= KVCMD_TRANSPORT_REWIND && button.command <= KVCMD_TRANSPORT_FASTFORWARD) enabled = !recording;
    else if (button.command == KVCMD_TRANSPORT_RECORD) enabled = inputs;
    else continue;
    // Only the enabled bit is set or cleared; the button's other state bits are kept.
    const BYTE state = static_cast<BYTE>(enabled ? (button.state | KVTD_STATE_ENABLED) : (button.state & ~KVTD_STATE_ENABLED));
    if (state == button.state) continue;
    button.state = state;
    changed = TRUE;
  }
  // The display is repainted only when some button's state differs, so repeated calls with nothing
  // new cost no redraw.
  if (changed && view->window) TrackView_Invalidate(view, KVTVI_TIMEDISPLAY);
  return changed;
}
