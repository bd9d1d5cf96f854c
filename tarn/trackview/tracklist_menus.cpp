// The track headers' menus and the edits they make: colour, output bus,
// pitch and name of a track (or of every selected track when the track is
// selected), each as one undo step; the envelope menu and the context
// menu's preparation.
#include "trackview/tracklist_menus.h"
#include "trackview/tracklist_tempo.h"

#include <algorithm>
#include <vector>

#include "mixer/busmenus.h"
#include "mixer/fxenvelopes.h"
#include "mixer/trackenvelopes.h"
#include "platform/window/menu.h"
#include "playback/enginehost.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/fxsources.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "shell/inplaceedit.h"
#include "shell/keys.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/langmenus.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/engine/imixerin.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "tracks/tracktree.h"
#include "trackview/busheader.h"
#include "trackview/clipboard.h"
#include "trackview/clipitem.h"
#include "trackview/timebars.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "res/commandids.h"
#include "project/undo/undotypes.h"

namespace {

// Passed to Undo_Begin as the step number when TrackHeader_SetColor opens its step; kTlmNameStep
// and kTlmFxBypassStep serve the rename and the bypass commands in the same way.
constexpr DWORD kTlmColourStep = 23;
constexpr DWORD kTlmNameStep = 22;
// Change flags handed to Project_SetDirty after an edit, one per call. Each is a single bit, as
// are the other dirty flags below.
constexpr DWORD kTlmColourChanged = 0x4000000;
constexpr DWORD kTlmPitchChanged = 0x4;
// The header menus of the track view's menu resource: a track's, and the one without a track.
constexpr UINT kTlmMenuResource = 125;
// Positions of the popups within the menu resource, given to loadPopupAt by
// TrackHeader_ContextMenu. The same number goes on to TrackHeader_PrepareContextMenu and
// TrackView_OnCommand, so they can tell which popup was shown.
constexpr DWORD kTlmTrackPopup = 0, kTlmNoDataPopup = 1, kTlmFolderPopup = 9;
// The automation selector: an envelope's item is its id past this base.
constexpr UINT kTlmAutomationBase = KVCMD_FX_AUTOMATION_ENVELOPE_FIRST - KVENV_FIRSTPARAM;
constexpr int kTlmAutomationTitleChars = 128;
constexpr DWORD kTlmFxBypassStep = 879;
constexpr DWORD kTlmFxRemoved = 0x1000000;
constexpr DWORD kTlmFxOpened = 0x2000000;
constexpr int kTlmNameChars = 1024;
constexpr int kTlmFont = 100;

// The tracks a header command applies to: every selected track when the
// track is selected, else the track alone.
std::vector<tKVTRACK*> Tlm_Targets(tKVTRACKVIEW* view, tKVTRACK* track) {
  // The targets are gathered before the caller edits anything, so an edit cannot disturb the walk
  // over the rows. A null track gives an empty list; a null view gives the track alone, since
  // there is nothing to search for a selection.
  std::vector<tKVTRACK*> out;
  if (!track) return out;
  if (!(track->flags & KVTRACKF_SELECTED) || !view) {
    out.push_back(track);
    return out;
  }
  tKVTRACKITER it{view, -1};
  while (TrackIter_Next(&it))
    if (tKVTRACK* t = TrackIter_Get(&it); t && (t->flags & KVTRACKF_SELECTED)) out.push_back(t);
  // The clicked track is added if the walk did not come across it, so a command reaches the track
  // it was called on even then. The find keeps it from being listed twice.
  if (std::find(out.begin(), out.end(), track) == out.end()) out.push_back(track);
  return out;
}

// The track's own project wins over the view's, which lets the commands run with a null view. The
// result is null when neither has one, and the callers test for that before they open an undo
// step.
tKVPROJECT* Tlm_Project(tKVTRACKVIEW* view, tKVTRACK* track) {
  return track && track->project ? track->project : (view ? view->project : nullptr);
}

// Replaces a tab by character 8: the accelerator text right-aligned.
void Tlm_TabToAccel(LPWSTR text) {
  for (; *text; ++text)
    if (*text == u'\t') *text = 8;
}

bool Tlm_HasEnvelope(tKVTRACK* track, DWORD id) {
  return track && EnvEdit_FindEnvelope(&track->envelopes, id) != nullptr;
}

bool Tlm_HasAutomation(tKVTRACK* track) { return track && TrackHeader_HasAutomation(&track->envelopes); }

void Tlm_DeleteRange(HMENU menu, UINT first, UINT last) {
  // Runs from the last item to the first, because deleting an item by position moves the later
  // ones up; going forward would skip the neighbour of each deleted item. Items that open a
  // submenu report the id -1, which as a UINT lies above the command ranges passed here, so they
  // stay.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id >= first && id <= last) DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
  }
}


}  // namespace

// Searches depth first and returns the menu that directly holds the item, not the item itself, so
// that the caller can append to that same submenu. A null menu has an item count of -1, so the
// loop does not run and the result is null.
HMENU TrackHeader_FindPopup(HMENU menu, UINT id) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (GetMenuItemID(menu, i) == id) return menu;
    if (HMENU sub = GetSubMenu(menu, i))
      if (HMENU found = TrackHeader_FindPopup(sub, id)) return found;
  }
  return nullptr;
}

// Builds the selector from the set's parameter envelopes: one item for each, then show all and
// hide all, then the automation dialog's item. With a null set or no parameter envelope just the
// last item is added. The caller owns the returned menu until it attaches it to another.
HMENU TrackHeader_BuildAutomationMenu(const tKVENVELOPESET* set) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  const tKVLIST* list = set ? set->envelopes : nullptr;
  std::vector<const tKVENVELOPE*> automated;
  for (LONG i = 0; list && i < list->count; ++i) {
    const tKVENVELOPE* e = static_cast<tKVENVELOPE**>(list->items)[i];
    // Only ids in the parameter range are taken: the item ids are computed from them, and an id
    // outside the range would land on some other command. TrackHeader_HasAutomation uses the same
    // test, so a set it accepts yields at least one item here.
    if (e && e->id >= KVENV_FIRSTPARAM && e->id <= KVENV_LASTPARAM) automated.push_back(e);
  }
  // The effects in chain order, each one's envelopes as the set holds them.
  std::stable_sort(automated.begin(), automated.end(),
                   [](const tKVENVELOPE* a, const tKVENVELOPE* b) { return a->fxIndex < b->fxIndex; });
  for (const tKVENVELOPE* e : automated) {
    WCHAR title[kTlmAutomationTitleChars] = {};
    FxEnvelope_GetTitle(e, title, kTlmAutomationTitleChars);
    // With the base added, the envelope whose id is KVENV_FIRSTPARAM gets
    // KVCMD_FX_AUTOMATION_ENVELOPE_FIRST, the next id the command after it, and so on. A command
    // handler gets the envelope id back by subtracting the base.
    AppendMenuW(menu, MF_STRING, e->id + kTlmAutomationBase, title);
  }
  if (!automated.empty()) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, KVCMD_FX_AUTOMATION_SHOW_ALL, u"&Show All FX Automation Envelopes");
    AppendMenuW(menu, MF_STRING, KVCMD_FX_AUTOMATION_HIDE_ALL, u"&Hide All FX Automation Envelopes");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  }
  AppendMenuW(menu, MF_STRING, KVCMD_FX_AUTOMATION, u"F&X Automation...");
  // The radio mark on the shown envelope, or on all or none.
  if (set) {
    const LONG active = set->activeEffectId;
    const UINT marked = active == KVFXENV_ALL    ? KVCMD_FX_AUTOMATION_SHOW_ALL
                        : active == KVFXENV_NONE ? KVCMD_FX_AUTOMATION_HIDE_ALL
                                                 : static_cast<UINT>(active) + kTlmAutomationBase;
    // Windows clears the radio marks only inside the given range, so it has to span the envelope
    // items as well as show all and hide all for a single mark to remain.
    CheckMenuRadioItem(menu, KVCMD_FX_AUTOMATION_ENVELOPE_FIRST, KVCMD_FX_AUTOMATION_HIDE_ALL, marked, MF_BYCOMMAND);
  }
  return menu;
}

void TrackHeader_AttachAutomationMenu(HMENU menu, const tKVENVELOPESET* set) {
  if (!menu) return;
  // Without parameter envelopes the item stays a plain, greyed entry. Otherwise it is turned into
  // a submenu, which from then on belongs to the menu and is destroyed with it.
  if (!TrackHeader_HasAutomation(set)) {
    EnableMenuItem(menu, KVCMD_FX_AUTOMATION_ENVELOPES, MF_BYCOMMAND | MF_GRAYED);
    return;
  }
  if (HMENU selector = TrackHeader_BuildAutomationMenu(set))
    ModifyMenuW(menu, KVCMD_FX_AUTOMATION_ENVELOPES, MF_BYCOMMAND | MF_POPUP | MF_STRING,
                reinterpret_cast<UINT_PTR>(selector), u"F&X Automation Envelopes");
}

BOOL TrackHeader_HasAutomation(const tKVENVELOPESET* set) {
  const tKVLIST* list = set ? set->envelopes : nullptr;
  for (LONG i = 0; list && i < list->count; ++i) {
    const tKVENVELOPE* e = static_cast<tKVENVELOPE**>(list->items)[i];
    if (e && e->id >= KVENV_FIRSTPARAM && e->id <= KVENV_LASTPARAM) return TRUE;
  }
  return FALSE;
}

HRESULT TrackHeader_SetColor(tKVTRACKVIEW* view, tKVTRACK* track, int colour) {
  tKVPROJECT* project = Tlm_Project(view, track);
  if (!project || !track) return E_INVALIDARG;
  // The step must be open before the tracks are recorded, and each track is recorded before its
  // colour is written, so that the step holds the old value. Unlike the output and pitch edits, no
  // target is skipped for already having the value, so the step is marked changed regardless.
  KV_RETURN_IF_FAILED(Undo_Begin(project, kTlmColourStep, nullptr));
  for (tKVTRACK* t : Tlm_Targets(view, track)) {
    Undo_RecordTrack(project, t, kUndoKindTrackHeader, 0);
    t->colour = static_cast<DWORD>(colour);
  }
  Undo_MarkChanged(project);
  Undo_End(project, 0);
  Project_SetDirty(project, kTlmColourChanged);
  if (view) TrackView_Invalidate(view, KVTVI_ALL);
  return S_OK;
}

// The items are owner-drawn and carry no text, so the window that shows the menu has to pass
// WM_MEASUREITEM and WM_DRAWITEM to TrackHeader_ColorItemMessage. The view and the int are not
// used.
HMENU TrackHeader_BuildColorMenu(tKVTRACKVIEW*, int, tKVTRACK* track) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  // A stored colour beyond the palette wraps round, as it does when drawn: KVTL_COLOURS + 2 checks
  // entry 2. Without a track the index is -1 and nothing is checked.
  const int current = track ? static_cast<int>(track->colour % KVTL_COLOURS) : -1;
  for (int i = 0; i < KVTL_COLOURS; ++i)
    AppendMenuW(menu, MF_OWNERDRAW | (i == current ? MF_CHECKED : 0u), KVTLC_COLOURFIRST + static_cast<UINT>(i),
                reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(i)));
  return menu;
}

// Returns FALSE for other messages, for other control types and for item ids outside the colour
// range, so a window procedure can offer its messages here first and handle the rest itself.
BOOL TrackHeader_ColorItemMessage(UINT msg, LPARAM lParam) {
  if (msg == WM_MEASUREITEM) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!m || m->CtlType != ODT_MENU || m->itemID < KVTLC_COLOURFIRST || m->itemID > KVTLC_COLOURLAST) return FALSE;
    const SIZE* cell = KvGetUIFontSize(kTlmFont);
    const int w = cell ? static_cast<int>(cell->cx) : 7, h = cell ? static_cast<int>(cell->cy) : 13;
    // With the fallback cell of 7 by 13 an item asks for 7 * 7 + 2 = 51 by max(13, 16) + 4 = 20
    // pixels.
    m->itemWidth = static_cast<UINT>(7 * w + 2);
    m->itemHeight = static_cast<UINT>(std::max(h, 16) + 4);
    return TRUE;
  }
  if (msg == WM_DRAWITEM) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (!d || d->CtlType != ODT_MENU || d->itemID < KVTLC_COLOURFIRST || d->itemID > KVTLC_COLOURLAST) return FALSE;
    const bool selected = (d->itemState & ODS_SELECTED) != 0;
    FillRect(d->hDC, &d->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    const int check = GetSystemMetrics(SM_CXMENUCHECK);
    const int index = static_cast<int>(d->itemID - KVTLC_COLOURFIRST) % KVTL_COLOURS;
    // The swatch starts after the width of a check mark, which leaves the left strip free for the
    // bullet and lets the highlight show around the colour.
    RECT swatch{d->rcItem.left + check, d->rcItem.top + 1, d->rcItem.right - 4, d->rcItem.bottom - 2};
    // The mask clears the top byte of the COLORREF, which GDI would otherwise read as a palette
    // selector and not as part of the colour. The brush is created for each draw and must be
    // deleted after the fill.
    HBRUSH brush = CreateSolidBrush(g_kvPrefs.trackColours[index] & 0xFFFFFFu);
    FillRect(d->hDC, &swatch, brush);
    DeleteObject(brush);
    // An owner-drawn item gets no check mark from Windows, so a 4 by 4 square centred vertically
    // stands for it, in the text colour that matches the background.
    if (d->itemState & ODS_CHECKED) {
      RECT bullet{d->rcItem.left + 4, (d->rcItem.top + d->rcItem.bottom) / 2 - 2, d->rcItem.left + 8,
                  (d->rcItem.top + d->rcItem.bottom) / 2 + 2};
      FillRect(d->hDC, &bullet, GetSysColorBrush(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    }
    return TRUE;
  }
  return FALSE;
}

void TrackHeader_BuildOutputMenu(HMENU menu, tKVPROJECT* project, LONG current) {
  if (!menu || !project) return;
  WCHAR name[KVBUS_NAMECHARS], text[KVBUS_NAMECHARS + 32];
  // Leaves the bus's own name in the shared buffer, or its output device's name when the own name
  // is missing or empty. The buffer is emptied first, so a null bus gives an empty name and not
  // that of the bus before it.
  const auto busName = [&](IKVMixerIn* bus) {
    name[0] = 0;
    if (bus && SUCCEEDED(bus->GetName(name, KVBUS_NAMECHARS)) && name[0]) return;
    if (bus) bus->GetOutDeviceName(name, KVBUS_NAMECHARS);
    name[KVBUS_NAMECHARS - 1] = 0;
  };
  busName(Project_GetMainBus(project));
  KvPrintF(text, KVBUS_NAMECHARS + 32, u"Master (%s)", name);
  AppendMenuW(menu, MF_STRING, KVTLC_OUTPUTFIRST, text);
  // The cap keeps the item ids within the span set aside for audio buses and limits the letters
  // that the loop hands out.
  const DWORD buses = std::min<DWORD>(Project_GetAudioBusCount(project), KVBUS_MAXAUDIO);
  for (DWORD i = 0; i < buses; ++i) {
    busName(Project_GetAudioBus(project, static_cast<LONG>(i)));
    KvPrintF(text, KVBUS_NAMECHARS + 32, u"Bus &%c  (%s)", static_cast<int>(u'A' + i), name);
    AppendMenuW(menu, MF_STRING, KVTLC_OUTPUTFIRST + 1 + i, text);
  }
  // Item 0 is the master and item n the nth bus, matching the value in the track's output. With
  // two buses, current 2 marks Bus B, while 3 or -1 marks nothing.
  if (current >= 0 && static_cast<DWORD>(current) <= buses)
    CheckMenuRadioItem(menu, KVTLC_OUTPUTFIRST, KVTLC_OUTPUTFIRST + buses, KVTLC_OUTPUTFIRST + static_cast<UINT>(current),
                       MF_BYCOMMAND);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, KVCMD_AUDIO_DEVICE_PREFERENCES, u"Audio Device &Preferences...");
}

// Expects the submenu that itself holds the volume and pan items, and brings its checks up to date
// before it appends the bus, effect and automation items. The suffix flag adds the word Envelope
// to the bus items.
void TrackHeader_InitEnvelopeMenu(tKVTRACKVIEW* view, tKVTRACK* track, HMENU menu, BOOL suffix) {
  if (!menu || !track) return;
  tKVPROJECT* project = Tlm_Project(view, track);
  CheckMenuItem(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME,
                MF_BYCOMMAND | (Tlm_HasEnvelope(track, KVENV_VOLUME) ? MF_CHECKED : MF_UNCHECKED));
  const bool surround = project && Project_GetChannelCount(project) > 2;
  WCHAR text[64];
  KvStrCopyN(text, surround ? u"Surround &Pan Keyframes\tShift+P" : u"&Pan\tShift+P", 64);
  Tlm_TabToAccel(text);
  bool pan = Tlm_HasEnvelope(track, KVENV_PAN);
  // In a surround project the pan item is checked only when both the pan envelope and the one with
  // id 2 exist.
  if (surround) pan = pan && Tlm_HasEnvelope(track, 2);
  // ModifyMenuW replaces the whole item, so its check state is passed along with the new text; a
  // mark set earlier would be lost.
  ModifyMenuW(menu, KVCMD_INSERT_ENVELOPE_TRACK_PAN, MF_BYCOMMAND | MF_STRING | (pan ? MF_CHECKED : MF_UNCHECKED),
              KVCMD_INSERT_ENVELOPE_TRACK_PAN, text);
  // Items of an earlier use go first.
  Tlm_DeleteRange(menu, KVCMD_TRACK_COMMANDS2_FIRST, KVCMD_TRACK_COMMANDS2_LAST);
  Tlm_DeleteRange(menu, KVCMD_TRACK_COMMANDS_FIRST, KVCMD_TRACK_COMMANDS_LAST);
  Tlm_DeleteRange(menu, KVCMD_FX_AUTOMATION, KVCMD_FX_AUTOMATION);
  // The count is limited to the number of command ids in the range, so that FIRST + i cannot run
  // into the commands of another group.
  const DWORD buses = project ? std::min<DWORD>(Project_GetAudioBusCount(project),
                                                KVCMD_TRACK_COMMANDS2_LAST - KVCMD_TRACK_COMMANDS2_FIRST + 1)
                              : 0;
  for (DWORD i = 0; i < buses; ++i) {
    KvPrintF(text, 64, suffix ? u"Bus &%c Envelope" : u"Bus &%c", static_cast<int>(u'A' + i));
    // The first bus starts a new column. Bus envelopes have ids from 4 on, so Bus B, with i = 1,
    // is checked when the track has envelope 5.
    const UINT flags = MF_STRING | (i == 0 ? MF_MENUBARBREAK : 0u) | (Tlm_HasEnvelope(track, i + 4) ? MF_CHECKED : 0u);
    AppendMenuW(menu, flags, KVCMD_TRACK_COMMANDS2_FIRST + i, text);
  }
  const DWORD fx = project ? std::min<DWORD>(Project_GetFxBusCount(project),
                                             KVCMD_TRACK_COMMANDS_LAST - KVCMD_TRACK_COMMANDS_FIRST + 1)
                           : 0;
  for (DWORD i = 0; i < fx; ++i) {
    const int n = static_cast<int>(i + 1);
    // The digit is the access key: 1 to 9 for the first nine buses and 0 for the tenth, by way of
    // "FX 1&0". From 11 on there is no single digit left, so no key is given.
    if (n <= 9) KvPrintF(text, 64, u"FX &%d", n);
    else if (n == 10) KvStrCopyN(text, u"FX 1&0", 64);
    else KvPrintF(text, 64, u"FX %d", n);
    // Effect bus envelopes have ids from 65 on: FX 3, with i = 2, looks for envelope 67.
    const UINT flags = MF_STRING | (i == 0 ? MF_MENUBARBREAK : 0u) | (Tlm_HasEnvelope(track, i + 65) ? MF_CHECKED : 0u);
    AppendMenuW(menu, flags, KVCMD_TRACK_COMMANDS_FIRST + i, text);
  }
  if (Tlm_HasAutomation(track)) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, KVCMD_FX_AUTOMATION, u"FX &Automation...");
  }
}

// The bus counterpart of TrackHeader_InitEnvelopeMenu. It reads the envelopes from the holder
// attached to the bus and leaves the menu alone if there is none. Surround is judged by the view's
// project, so a null view counts as stereo.
void TrackHeader_InitBusEnvelopeMenu(tKVTRACKVIEW* view, IKVMixerIn* bus, HMENU menu) {
  tKVBUSENVHOLDER* holder = BusEnvHolder_Get(bus);
  if (!menu || !bus || !holder) return;
  tKVENVELOPESET* set = &holder->envelopes;
  const bool volume = EnvEdit_FindEnvelope(set, KVENV_VOLUME) != nullptr;
  CheckMenuItem(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME, MF_BYCOMMAND | (volume ? MF_CHECKED : MF_UNCHECKED));
  tKVPROJECT* project = view ? view->project : nullptr;
  const bool surround = project && Project_GetChannelCount(project) > 2;
  WCHAR text[64];
  KvStrCopyN(text, surround ? u"Surround &Pan Keyframes\tShift+P" : u"&Pan\tShift+P", 60);
  Tlm_TabToAccel(text);
  // The preview bus has no panner in a stereo project.
  const bool enabled = surround || bus->GetBusType() != KVBUS_PREVIEW;
  const bool pan = enabled && EnvEdit_FindEnvelope(set, KVENV_PAN) != nullptr;
  ModifyMenuW(menu, KVCMD_INSERT_ENVELOPE_TRACK_PAN,
              MF_BYCOMMAND | MF_STRING | (pan ? MF_CHECKED : MF_UNCHECKED) | (enabled ? MF_ENABLED : MF_GRAYED),
              KVCMD_INSERT_ENVELOPE_TRACK_PAN, text);
  Tlm_DeleteRange(menu, KVCMD_FX_AUTOMATION, KVCMD_FX_AUTOMATION);
  if (Bus_HasAutomatableFx(bus)) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, KVCMD_FX_AUTOMATION, u"FX &Automation...");
  }
}

void TrackHeader_SetOriginalTempoItem(HMENU menu, tKVTRACK* track) {
  if (!menu || !track) return;
  // A one-shot loses the item altogether; the other track types get their tempo shown in it.
  if (track->type == KVTRACKTYPE_ONESHOT) {
    DeleteMenu(menu, KVCMD_TRACK_USE_ORIGINAL_TEMPO, MF_BYCOMMAND);
    return;
  }
  WCHAR text[96], label[64];
  // The label is read back from the menu so that its present wording is kept; the literal is used
  // only if no text comes back. At 120 BPM the item ends in "(120.000 BPM)". A second call on the
  // same menu would append the tempo again, so pass a freshly loaded one.
  if (!GetMenuStringW(menu, KVCMD_TRACK_USE_ORIGINAL_TEMPO, label, 64, MF_BYCOMMAND))
    KvStrCopyN(label, u"Use &Original Tempo", 64);
  KvPrintF(text, 96, u"%s (%.3f BPM)", label, TrackList_OriginalTempo(track));
  ModifyMenuW(menu, KVCMD_TRACK_USE_ORIGINAL_TEMPO, MF_BYCOMMAND | MF_STRING, KVCMD_TRACK_USE_ORIGINAL_TEMPO, text);
}

// Fits a loaded popup to the row. The edits go by command id, so an item that a popup does not
// have is passed over. The culling and the key names come last, because they have to work on the
// items and texts that the earlier steps leave behind.
void TrackHeader_PrepareContextMenu(tKVTRACKVIEW* view, int, HMENU menu, DWORD popup, tKVTRACK* track) {
  if (!menu) return;
  // Paste Track only with tracks on the view's clipboard.
  DWORD kind = 0;
  const bool tracks = view && TrackView_CanPaste(view, &kind) && kind == KVCLIP_TRACKS;
  EnableMenuItem(menu, KVCMD_EDIT_PASTE_TRACKS, MF_BYCOMMAND | (tracks ? MF_ENABLED : MF_GRAYED));
  if (track) {
    tKVTRACKLISTSTATE* state = TrackList_State(view);
    bool nameShown = false;
    if (state && track->treeNode) {
      const LONG row = track->treeNode->rowIndex;
      // Rename is offered only when the row has a laid-out header with a non-empty name rectangle,
      // since the edit field is opened over that box. The row index is checked against the headers
      // first, as the two may differ in length.
      nameShown = row >= 0 && row < static_cast<LONG>(state->headers.size()) && state->headers[row] &&
                  !IsRectEmpty(&state->headers[row]->name);
    }
    EnableMenuItem(menu, KVCMD_RENAME, MF_BYCOMMAND | (nameShown ? MF_ENABLED : MF_GRAYED));
    // A Meterloomed song follows no groove; others only once they have one.
    const bool grooved = track->type != KVTRACKTYPE_METERLOOMED && track->grooveRegions && track->grooveRegions->count > 0;
    EnableMenuItem(menu, KVCMD_TRACK_REMOVE_GROOVE, MF_BYCOMMAND | (grooved ? MF_ENABLED : MF_GRAYED));
    const bool midi = track->streamKind == KVSTREAM_MIDI || track->midi;
    if (!midi) {
      // The envelope items sit in a submenu of the popup, so it is found through the volume
      // command it contains. This must come before the items are filled in, as they are appended
      // to that same submenu.
      if (HMENU envelopes = TrackHeader_FindPopup(menu, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME))
        TrackHeader_InitEnvelopeMenu(view, track, envelopes, FALSE);
      TrackHeader_AttachAutomationMenu(menu, &track->envelopes);
      if (track->type != KVTRACKTYPE_LOOP) DeleteMenu(menu, KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL, MF_BYCOMMAND);
    } else {
      // A MIDI track gets neither the envelope items nor the groove pool command, so they are
      // deleted and not greyed.
      for (UINT id : {KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME,
                      KVCMD_INSERT_ENVELOPE_TRACK_PAN, KVCMD_FX_AUTOMATION_ENVELOPES})
        DeleteMenu(menu, id, MF_BYCOMMAND);
    }
    TrackHeader_SetOriginalTempoItem(menu, track);
    if (track->type == KVTRACKTYPE_METERLOOMED && !(track->flags & KVTRACKF_KEEPPITCH))
      for (UINT id : {KVCMD_EDIT_PITCH_SHIFT_UP, KVCMD_EDIT_PITCH_SHIFT_DOWN, KVCMD_EDIT_PITCH_RESET})
        EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
    // The plain colour item becomes a submenu that the popup then owns. Its entries are drawn by
    // TrackHeader_ColorItemMessage.
    if (HMENU colours = TrackHeader_BuildColorMenu(view, 0, track))
      ModifyMenuW(menu, KVCMD_TRACK_COLOR, MF_BYCOMMAND | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(colours),
                  u"Co&lor");
    SetMenuDefaultItem(menu, KVCMD_TRACK_PROPERTIES, FALSE);
  }
  if (popup == kTlmFolderPopup) DeleteMenu(menu, KVCMD_TRACK_DUPLICATE, MF_BYCOMMAND);
  KvCullMenu(menu, nullptr, 0, TRUE);
  tKVLIST* const tables[1] = {Keys_Table(KVKEYS_TRACKVIEW)};
  Keys_AppendKeyNamesToMenu(menu, tables, 1, TRUE);
}

DWORD TrackHeader_ContextPopup(tKVTRACKVIEW* view, int row) {
  // A negative row, a null view or a row without a node falls through to the popup for empty
  // space, as does a node that has neither a track nor the folder kind.
  const tKVTRACKNODE* node = view && row >= 0 ? TrackView_GetRow(view, row) : nullptr;
  if (node && node->track) return kTlmTrackPopup;
  return node && node->kind == KVTRACKNODE_TYPE_FOLDER ? kTlmFolderPopup : kTlmNoDataPopup;
}

// Sets the name of a track row or of a row without a track as one undo step. TRUE means that the
// name was changed; FALSE covers bad arguments and failures but also a name that stays the same.
BOOL TrackHeader_SetRowName(tKVPROJECT* project, tKVTRACKNODE* row, LPCWSTR text) {
  if (!project || !row || !text) return FALSE;
  tKVTRACK* track = row->track;
  LPCWSTR old = track ? (track->name ? track->name : nullptr) : row->name;
  const bool hadName = old && old[0];
  // A missing and an empty old name count as equal, so entering nothing on an unnamed row makes no
  // step. Going from "Drums" to "" does make one, and going from "Drums" to "Drums" does not.
  if (!hadName && !text[0]) return FALSE;
  if (hadName && KvStrCmp(old, text) == 0) return FALSE;
  if (FAILED(Undo_Begin(project, kTlmNameStep, nullptr))) return FALSE;
  HRESULT hr = S_OK;
  if (track) {
    Undo_RecordTrack(project, track, kUndoKindTrackHeader, 0);
    hr = Track_SetName(project, track, text);
  } else {
    Undo_RecordTrackNode(project, row, kUndoKindTrackAdded, 0);
    // A row without a track keeps its name in a fixed array, so a longer text is cut to fit.
    KvStrCopyN(row->name, text, KVTRACKNODE_NAMECHARS);
  }
  if (SUCCEEDED(hr)) Undo_MarkChanged(project);
  // The step is closed on failure too, because it was opened above; it is merely not marked as
  // changed.
  Undo_End(project, 0);
  return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL TrackHeader_Rename(HWND window, tKVPROJECT* project, tKVTRACKNODE* row, const RECT* nameBox) {
  if (!project || !row || !nameBox) return FALSE;
  // Over the name box widened by 2 either side and 1 down, at least 20 cells wide.
  RECT r{nameBox->left - 2, nameBox->top, nameBox->right + 2, nameBox->bottom + 1};
  const SIZE* cell = KvGetUIFontSize(kTlmFont);
  const int least = 20 * (cell ? static_cast<int>(cell->cx) : 7);
  // With a cell 7 wide the least width is 140. A name box from 100 to 150 first becomes 98 to 152,
  // which is too narrow, so the right edge moves to 98 + 140 = 238.
  if (r.right - r.left < least) r.right = r.left + least;
  std::vector<WCHAR> text(kTlmNameChars + 1, 0);
  LPCWSTR current = row->track ? Track_GetName(row->track) : row->name;
  KvStrCopyN(text.data(), current ? current : u"", kTlmNameChars + 1);
  const int answer = UI_InPlaceEdit(window, 0, &r, KvGetUIFont(kTlmFont), text.data(), kTlmNameChars + 1);
  // Only the answer 1 commits the text. A cancelled edit, an unchanged name and a failed rename
  // all end in repainting the name box, where the edit field was; after a successful rename the
  // repaint is left to the caller.
  if (answer == 1 && TrackHeader_SetRowName(project, row, text.data())) return TRUE;
  if (window) InvalidateRect(window, nameBox, FALSE);
  return FALSE;
}

HRESULT TrackHeader_SetOutput(tKVTRACKVIEW* view, tKVTRACK* track, LONG bus) {
  tKVPROJECT* project = Tlm_Project(view, track);
  if (!project || !track) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(Undo_Begin(project, kUndoTypeTrackBusAssignmentChange, nullptr));
  bool changed = false;
  for (tKVTRACK* t : Tlm_Targets(view, track)) {
    // Tracks that are not audio, and those already on the bus, are passed over in a mixed
    // selection. If none is left, the step is closed without being marked as changed.
    if (t->streamKind != KVSTREAM_AUDIO || t->midi || t->mixer.outputBus == bus) continue;
    Undo_RecordTrack(project, t, kUndoKindTrackMixer, 0);
    Track_SetOutputBus(t, bus);
    changed = true;
  }
  if (changed) Undo_MarkChanged(project);
  Undo_End(project, 0);
  if (view) TrackView_Invalidate(view, KVTVI_TRACKLIST);
  return S_OK;
}

HRESULT TrackHeader_SetPitch(tKVTRACKVIEW* view, tKVTRACK* track, float semitones, BOOL relative) {
  tKVPROJECT* project = Tlm_Project(view, track);
  if (!project || !track) return E_INVALIDARG;
  KV_RETURN_IF_FAILED(Undo_Begin(project, kUndoTypeTrackPitchChange, nullptr));
  bool changed = false;
  for (tKVTRACK* t : Tlm_Targets(view, track)) {
    // A Meterloomed song that does not keep its pitch has none to shift.
    if (t->type == KVTRACKTYPE_METERLOOMED && !(t->flags & KVTRACKF_KEEPPITCH)) continue;
    // A relative shift is worked out per track, so a selection keeps its intervals: pitches 2 and
    // -3 shifted by 1 become 3 and -2. An absolute value brings all the eligible targets to the
    // same pitch.
    const float value = relative ? t->pitch + semitones : semitones;
    if (value == t->pitch) continue;
    Undo_RecordTrack(project, t, kUndoKindTrackHeader, 0);
    Track_SetPitchShift(t, value);
    changed = true;
  }
  if (changed) {
    Undo_MarkChanged(project);
    Project_SetDirty(project, kTlmPitchChanged);
  }
  Undo_End(project, 0);
  if (view) TrackView_Invalidate(view, KVTVI_ALL);
  return S_OK;
}

HMENU TrackHeader_BuildFxMenu(tKVTRACK* track) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  // The three commands for the whole chain are greyed while the track has no effects. The chooser
  // stays enabled, so it can be reached from an empty chain.
  const UINT state = track && Track_HasFx(track) ? MF_STRING : MF_STRING | MF_GRAYED;
  AppendMenuW(menu, state, KVBUSFX_BYPASSALL, u"&Bypass All");
  AppendMenuW(menu, state, KVBUSFX_ENABLEALL, u"&Enable All");
  AppendMenuW(menu, state, KVBUSFX_DELETEALL, u"&Delete All");
  AppendMenuW(menu, MF_STRING, KVBUSFX_CHOOSER, u"&Plug-In Chooser...");
  return menu;
}

// Returns 0 when the command was handled, including when there was nothing to do, 1 when it is
// unknown or the track or project is missing, and a failed HRESULT, which is negative, when the
// edit failed. It acts on the given track alone, not on the selection.
int TrackHeader_RunFxCommand(tKVTRACKVIEW* view, tKVTRACK* track, UINT command) {
  tKVPROJECT* project = Tlm_Project(view, track);
  if (!project || !track) return 1;
  switch (command) {
    case KVBUSFX_BYPASSALL:
    case KVBUSFX_ENABLEALL: {
      if (!Track_HasFx(track)) return 0;
      KV_RETURN_IF_FAILED(Undo_Begin(project, kTlmFxBypassStep, nullptr));
      const BOOL bypass = command == KVBUSFX_BYPASSALL ? TRUE : FALSE;
      for (LONG i = 0; i < Track_GetFxCount(track); ++i) {
        // Each effect is recorded just before its own bypass state changes, and all of them share
        // the one step, so a single undo restores the whole chain.
        Undo_RecordTrackFx(project, track, static_cast<DWORD>(i), kUndoKindTrackEffect);
        Track_SetFxBypass(track, i, bypass);
      }
      Undo_MarkChanged(project);
      Undo_End(project, 0);
      return 0;
    }
    case KVBUSFX_DELETEALL: {
      if (!Track_HasFx(track)) return 0;
      // The engine is stopped before the chain is taken apart and stays so until the step is
      // closed. Each path after this must reach Engine_ResumeAll, which is why a failed Undo_Begin
      // does not return early.
      Engine_SuspendAll();
      HRESULT hr = Undo_Begin(project, kUndoTypeTrackFxChainChange, nullptr);
      if (SUCCEEDED(hr)) {
        // Both the envelopes and the effects are recorded before either is removed; an undo needs
        // the two together to bring back the plug-ins with their automation.
        Undo_RecordTrack(project, track, kUndoKindTrackEnvelopes, 0);
        Undo_RecordTrack(project, track, kUndoKindTrackEffects, 0);
        // The automation envelopes go with the plug-ins they automate.
        for (DWORD id = KVENV_FIRSTPARAM; id <= KVENV_LASTPARAM; ++id) EnvEdit_RemoveEnvelope(&track->envelopes, id);
        hr = Track_ClearFxList(track);
        if (SUCCEEDED(hr)) Undo_MarkChanged(project);
        Undo_End(project, 0);
      }
      Engine_ResumeAll(0);
      Project_SetDirty(project, kTlmFxRemoved);
      if (view) TrackView_Invalidate(view, KVTVI_ALL);
      return FAILED(hr) ? static_cast<int>(hr) : 0;
    }
    case KVBUSFX_CHOOSER:
      FxChain_OpenForTrack(view, track, 0, 0, 0, 0);
      Project_SetDirty(project, kTlmFxOpened);
      return 0;
    default: return 1;
  }
}

HRESULT TrackHeader_ToggleEnvelope(tKVTRACKVIEW* view, tKVTRACK* track, DWORD id) {
  tKVPROJECT* project = Tlm_Project(view, track);
  if (!project || !track) return E_INVALIDARG;
  // No step is opened here: the project is handed to Track_ToggleEnvelope along with the track,
  // and its result is returned as it is. The view is redrawn even if the call fails.
  const HRESULT hr = Track_ToggleEnvelope(project, track, id, 0);
  if (view) TrackView_Invalidate(view, KVTVI_ALL);
  return hr;
}

UINT TrackHeader_ContextMenu(tKVTRACKVIEW* view, int row) {
  const tKVRULERSERVICES& s = Ruler_Services();
  if (!view || !s.loadPopupAt || !s.showPopup) return 0;
  // When the menu was opened without the mouse, the row passed in is replaced by the focused one.
  // The replacement has to come before the track and the popup are looked up, since both depend on
  // the row.
  if (!view->menuByMouse) row = view->focusTrack;
  // The track is null for empty space and for rows that have none, and
  // TrackHeader_PrepareContextMenu then leaves out its track-specific edits.
  tKVTRACK* track = row >= 0 ? TrackView_GetRowTrack(view, row) : nullptr;
  const DWORD popup = TrackHeader_ContextPopup(view, row);
  HMENU menu = s.loadPopupAt(kTlmMenuResource, static_cast<int>(popup));
  if (!menu) return 0;
  TrackHeader_PrepareContextMenu(view, KVTV_PANE_TRACKLIST, menu, popup, track);
  const UINT chosen = s.showPopup(view, menu, view->menuPoint);
  // What the header does not run itself (pasting tracks, inserting tracks)
  // is the view's command.
  if (chosen && TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, chosen, popup, track, row) == 1 && view->window)
    SendMessageW(view->window, WM_COMMAND, chosen, 0);
  return chosen;
}
