// The surround panner's model side: opening the window on a track or a bus,
// attaching and dropping targets, following the mixer configuration and the
// current project, and the hooks' track and bus operations it installs.
#include <algorithm>

#include "mixer/mixstate_internal.h"
#include "mixer/surroundpanner.h"
#include "mixer/surroundpanner_internal.h"
#include "platform/unicode.h"
#include "playback/busmodel.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/tracklist.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "tarnk/controls/pan.h"
#include "tarnk/engine/engine.h"
#include "tracks/track.h"

namespace {

// These captions are defaults for the three ways of opening. The plain one is used when an opening
// carries no caption of its own.
constexpr LPCWSTR kSpCaptionNone = u"Panner";
constexpr LPCWSTR kSpCaptionTrack = u"Track Surround Panner";
constexpr LPCWSTR kSpCaptionBus = u"Bus Surround Panner";
constexpr UINT kSpPanSetLock = 0x60E;
// The two relayout bits belong to different words: this one is tested in the application word, the
// next in the project word, and either alone causes a relayout.
constexpr DWORD kSpUpdateRelayoutApp = 0x20u;
constexpr DWORD kSpUpdateRelayoutProject = 0x800000u;

// Set by SurroundPanner_NewRecord and cleared by SurroundPanner_FreeRecord. Null means there is no
// panner, so entry points without a record argument test it first.
SurroundPannerRecord* g_sp = nullptr;
// The project last seen, kept for comparison by address. It is not read through, because it may
// already be closed when the comparison happens.
tKVPROJECT* g_spProject = nullptr;

// The initialisers go by position, so their order must follow the fields of tKVSURROUNDPLACEMENT.
// The layout word crosses as a signed mode with its bits unchanged, and Sp_ToState turns it back.
tKVSURROUNDPLACEMENT Sp_FromState(const SurroundPanState& s) {
  return tKVSURROUNDPLACEMENT{s.x, s.y, s.center, s.smoothness, s.speakers, static_cast<INT>(s.layoutWord)};
}
SurroundPanState Sp_ToState(const tKVSURROUNDPLACEMENT& p) {
  return SurroundPanState{p.x, p.y, p.centre, p.smoothness, p.channels, static_cast<DWORD>(p.mode)};
}

// The hooks' services: the track's at the main track view's cursor.
void Sp_TrackPosition(void* t, float x, float y) { Track_SetSurroundPosition(static_cast<tKVTRACK*>(t), x, y); }
// The services take an untyped pointer and cast it without a check. A track function must
// therefore be handed a track and a bus function a bus; the compiler won't notice a mix-up.
void Sp_TrackCentre(void* t, float v) { Track_SetSurroundCenter(static_cast<tKVTRACK*>(t), v); }
void Sp_TrackSmoothness(void* t, float v) { Track_SetSurroundSmoothness(static_cast<tKVTRACK*>(t), v); }
void Sp_TrackChannels(void* t, UINT v) { Track_SetSpeakerMask(static_cast<tKVTRACK*>(t), v); }
void Sp_TrackGet(void* t, tKVSURROUNDPLACEMENT* out) {
  SurroundPanState s{};
  // The track is read at the cursor's tick, so the answer depends on where the cursor stands. The
  // bus getter below passes no time.
  Track_GetSurroundPanState(static_cast<tKVTRACK*>(t), &s, MixState_CursorTick());
  *out = Sp_FromState(s);
}
void Sp_BusPosition(void* b, float x, float y) { Bus_SetSurroundPosition(static_cast<IKVMixerIn*>(b), x, y); }
void Sp_BusCentre(void* b, float v) { Bus_SetSurroundCenter(static_cast<IKVMixerIn*>(b), v); }
void Sp_BusSmoothness(void* b, float v) { Bus_SetSurroundSmoothness(static_cast<IKVMixerIn*>(b), v); }
void Sp_BusChannels(void* b, UINT v) { Bus_SetSpeakerMask(static_cast<IKVMixerIn*>(b), v); }
void Sp_BusGet(void* b, tKVSURROUNDPLACEMENT* out) {
  SurroundPanState s{};
  Bus_GetSurroundPanState(static_cast<IKVMixerIn*>(b), &s);
  *out = Sp_FromState(s);
}

// Asks the engine first, then the current project, and with neither settles for 2 channels and a
// zero mixer type. The pair, sub and effect counts are received because the call returns them,
// then ignored. `type` may be null.
DWORD Sp_OutputChannels(EMIXERTYPE* type) {
  EMIXERTYPE t{};
  DWORD channels = 0, pairs = 0, subs = 0, fx = 0;
  if (FAILED(Mixer_GetConfiguration(&t, &channels, &pairs, &subs, &fx))) {
    // Without an engine the project's own configuration says.
    tKVPROJECT* project = Project_GetCurrent();
    t = project ? Project_GetMixerType(project) : EMIXERTYPE{};
    channels = project ? Project_GetChannelCount(project) : 2u;
  }
  if (type) *type = t;
  return channels;
}

// Reads the target through its own table into both states, so whatever `shown` held is lost.
// Without a getPlacement entry both become zero.
void Sp_Fetch(SurroundPannerRecord* p) {
  p->fetched = SurroundPanState{};
  if (p->ops.getPlacement) {
    tKVSURROUNDPLACEMENT placement{};
    p->ops.getPlacement(&p->hooks.source, &placement);
    p->fetched = Sp_ToState(placement);
  }
  p->shown = p->fetched;
}

void Sp_Notice(SurroundPannerRecord* p, int attach) {
  (void)attach;  // the track and bus tables answer the notice with nothing
  // The notice goes through the table and source now in the record, so callers send it before
  // replacing them if the old target is to receive it.
  if (p->ops.answerZero) p->ops.answerZero(&p->hooks.source);
}

// A deleted track's record may be gone: the target is looked up, never read.
bool Sp_TrackInProject(tKVPROJECT* project, const tKVTRACK* track) {
  return project && track && Project_FindTrackIndex(project, track) >= 0;
}

// Compares addresses and never reads through `bus`, so a pointer to a deleted bus can be passed. A
// null project, bus or list gives false.
bool Sp_BusInProject(tKVPROJECT* project, IKVMixerIn* bus) {
  const tKVLIST* buses = project ? project->audioConfig.buses : nullptr;
  for (LONG i = 0; bus && buses && i < buses->count; ++i)
    if (static_cast<IKVMixerIn* const*>(buses->items)[i] == bus) return true;
  return false;
}

// The notice must come first, since the next two lines erase the table and source it needs. The
// window and the record stay; just the target goes.
void Sp_DropTarget(SurroundPannerRecord* p) {
  Sp_Notice(p, 0);
  p->hooks.source = tKVSURROUNDSOURCE{};
  p->ops = tKVSURROUNDPANOPS{};
  SurroundPanner_Relayout(p);
}

}  // namespace

SurroundPannerRecord* SurroundPanner_Record() { return g_sp; }

// The kind decides which list of the current project is searched. The object itself is not read,
// so callers can use this as the test before they dereference it.
BOOL SurroundPanner_TargetLive(const SurroundPannerRecord* p) {
  if (!p || !p->hooks.source.object) return FALSE;
  if (p->hooks.source.kind == KVSURROUNDPAN_TRACK)
    return Sp_TrackInProject(Project_GetCurrent(), static_cast<tKVTRACK*>(p->hooks.source.object));
  return p->hooks.source.kind == KVSURROUNDPAN_BUS &&
         Sp_BusInProject(Project_GetCurrent(), static_cast<IKVMixerIn*>(p->hooks.source.object));
}
HWND SurroundPanner_Window() { return g_sp ? g_sp->hooks.window : nullptr; }

void SurroundPanner_Install() {
  tKVSURROUNDSERVICES s{};
  s.trackSetPosition = Sp_TrackPosition;
  s.trackSetCentre = Sp_TrackCentre;
  s.trackSetSmoothness = Sp_TrackSmoothness;
  s.trackSetChannels = Sp_TrackChannels;
  s.trackGetPlacement = Sp_TrackGet;
  s.busSetPosition = Sp_BusPosition;
  s.busSetCentre = Sp_BusCentre;
  s.busSetSmoothness = Sp_BusSmoothness;
  s.busSetChannels = Sp_BusChannels;
  s.busGetPlacement = Sp_BusGet;
  SurroundPan_SetServices(&s);
}

// Builds the record completely before publishing it in g_sp. Returns null when memory runs out,
// and then g_sp is unchanged.
SurroundPannerRecord* SurroundPanner_NewRecord(const SurroundPannerOpening* opening) {
  auto* p = new (std::nothrow) SurroundPannerRecord{};
  if (!p) return nullptr;
  p->outputChannels = Sp_OutputChannels(nullptr);
  p->layoutMask = SurroundPan_ChannelMask(p->outputChannels);
  p->trackbarHeight = 25;
  // lstrcpynW counts the terminator, so 81 lets 80 characters through and exactly fills the array.
  // Longer captions are cut.
  lstrcpynW(p->caption, kSpCaptionNone, KVSURROUNDPANNER_CAPTIONCHARS + 1);
  if (opening) {
    p->hooks.source = opening->target;
    if (opening->ops) p->ops = *opening->ops;
    if (opening->caption) lstrcpynW(p->caption, opening->caption, KVSURROUNDPANNER_CAPTIONCHARS + 1);
  }
  // The fetch works through the source and table, so both must be in place by now.
  Sp_Fetch(p);
  g_sp = p;
  // Remembered here so that the next posted update doesn't take this project for a new one and
  // drop the target just set.
  g_spProject = Project_GetCurrent();
  SurroundPan_Attach(&p->hooks);
  return p;
}

// The notice and the detaching from the hooks come before the delete, because the hooks were given
// the address of a member of this record. g_sp is cleared only if it still points here.
void SurroundPanner_FreeRecord(SurroundPannerRecord* p) {
  if (!p) return;
  Sp_Notice(p, 0);
  SurroundPan_Attach(nullptr);
  if (p->images) ImageList_Destroy(p->images);
  if (g_sp == p) g_sp = nullptr;
  delete p;
}

HRESULT SurroundPanner_OpenFor(const tKVSURROUNDSOURCE* target, const tKVSURROUNDPANOPS* ops, LPCWSTR caption,
                               const RECT*) {
  // A missing target becomes an empty source. The opening holds a copy of the target but just
  // pointers to the table and caption, so those two must outlive the call.
  SurroundPannerOpening opening{target ? *target : tKVSURROUNDSOURCE{}, ops, caption};
  if (!g_sp) return SurroundPanner_Show(nullptr, FALSE, &opening);
  SurroundPanner_Attach(g_sp, &opening);
  SurroundPanner_Relayout(g_sp);
  if (g_sp->dock) SurroundPanner_ActivateWindow(g_sp);
  return S_OK;
}

HRESULT SurroundPanner_OpenForTrack(tKVTRACK* track, HWND, const RECT* rect) {
  if (!track) return E_INVALIDARG;
  // The LFE flag is set when the speaker word is exactly LFE; LFE together with other speakers
  // does not count.
  tKVSURROUNDSOURCE target{KVSURROUNDPAN_TRACK, track, track->mixer.speakerWord == KVSPEAKER_LFE};
  return SurroundPanner_OpenFor(&target, SurroundPan_TrackOps(), kSpCaptionTrack, rect);
}

HRESULT SurroundPanner_OpenForBus(IKVMixerIn* bus, HWND, const RECT* rect) {
  if (!bus) return E_INVALIDARG;
  tKVSURROUNDSOURCE target{KVSURROUNDPAN_BUS, bus, SurroundPan_BusIsLfeOnly(bus)};
  return SurroundPanner_OpenFor(&target, SurroundPan_BusOps(), kSpCaptionBus, rect);
}

// Replaces the target in a fixed order: notice to the old one, new table and source, fetch,
// controls, repaint, notice to the new one. A null opening leaves the panner without a target.
void SurroundPanner_Attach(SurroundPannerRecord* p, const SurroundPannerOpening* opening) {
  if (!p) return;
  Sp_Notice(p, 0);
  p->ops = opening && opening->ops ? *opening->ops : tKVSURROUNDPANOPS{};
  p->hooks.source = opening ? opening->target : tKVSURROUNDSOURCE{};
  lstrcpynW(p->caption, opening && opening->caption ? opening->caption : kSpCaptionNone,
            KVSURROUNDPANNER_CAPTIONCHARS + 1);
  p->attachWord = 0;
  Sp_Fetch(p);
  if (HWND pan = SurroundPanner_PanControl(p)) SendMessageW(pan, kSpPanSetLock, 0, 0);
  SurroundPanner_ShowState(p, nullptr);
  SurroundPan_UpdateToolbar(&p->hooks);
  if (p->hooks.window) InvalidateRect(p->hooks.window, nullptr, TRUE);
  Sp_Notice(p, 1);
}

void SurroundPanner_Detach() {
  if (g_sp) Sp_DropTarget(g_sp);
}

void SurroundPanner_Update(BOOL relayout) {
  SurroundPannerRecord* p = g_sp;
  if (!p) return;
  // A reference into the record, so after Sp_DropTarget it shows the cleared source.
  tKVSURROUNDSOURCE& t = p->hooks.source;
  bool gone = false;
  if (t.kind == KVSURROUNDPAN_TRACK) {
    gone = !Sp_TrackInProject(Project_GetCurrent(), static_cast<tKVTRACK*>(t.object));
  } else if (t.kind == KVSURROUNDPAN_BUS) {
    tKVPROJECT* project = Project_GetCurrent();
    auto* bus = static_cast<IKVMixerIn*>(t.object);
    // The routing test runs only after the bus was found in the project, which keeps a stale
    // pointer from reaching it.
    gone = !Sp_BusInProject(project, bus) || !Project_BusMatchesRouting(project, bus);
  }
  // A target whose table has no refresh entry can't be followed, so it is dropped like one that is
  // gone.
  if (gone || (t.kind != KVSURROUNDPAN_NONE && !p->ops.refresh)) {
    Sp_DropTarget(p);
  } else if (t.kind != KVSURROUNDPAN_NONE) {
    p->ops.refresh(&t, &p->hooks);
    // The refresh leaves its result in the hooks' placement, from where it is taken into the shown
    // state.
    p->shown = Sp_ToState(p->hooks.placement);
    SurroundPanner_ShowState(p, nullptr);
    if (p->hooks.window) InvalidateRect(p->hooks.window, nullptr, TRUE);
  }
  if (relayout) SurroundPanner_Relayout(p);
}

void SurroundPanner_OnMixerChange() {
  SurroundPannerRecord* p = g_sp;
  if (!p) return;
  EMIXERTYPE type{};
  const DWORD channels = Sp_OutputChannels(&type);
  if (static_cast<DWORD>(type) != KVMIXER_SURROUND) {
    // Sp_DropTarget lays the window out itself, so the other branch is needed just when there is
    // no target.
    if (p->hooks.source.kind != KVSURROUNDPAN_NONE) Sp_DropTarget(p);
    else SurroundPanner_Relayout(p);
    return;
  }
  if (channels == p->outputChannels) return;
  p->outputChannels = channels;
  // A new channel count means new values and a new speaker mask. The pan control then receives the
  // mask in its own style bits.
  Sp_Fetch(p);
  p->layoutMask = SurroundPan_ChannelMask(channels);
  if (HWND pan = SurroundPanner_PanControl(p))
    SendMessageW(pan, 0x606, 0, static_cast<LPARAM>(SurroundPan_MapStyleBits(p->layoutMask)));
  SurroundPanner_ShowState(p, nullptr);
}

void SurroundPanner_OnProjectChange() {
  if (g_sp) Sp_DropTarget(g_sp);
}

void SurroundPanner_OnPostedUpdate(DWORD appWord, DWORD projectWord) {
  SurroundPannerRecord* p = g_sp;
  if (!p || !p->hooks.window) return;
  tKVPROJECT* project = Project_GetCurrent();
  // After a project change the old target is dropped and the two words are not looked at.
  if (project != g_spProject) {
    g_spProject = project;
    SurroundPanner_OnProjectChange();
    return;
  }
  // The mixer change goes first: it may drop the target, and the update after it then finds none
  // to refresh.
  if (projectWord & KVDIRTY_AUDIOPROPS) SurroundPanner_OnMixerChange();
  // Edits, undo and redo of the target show at once.
  if (projectWord) SurroundPanner_Update(FALSE);
  if ((appWord & kSpUpdateRelayoutApp) || (projectWord & kSpUpdateRelayoutProject)) SurroundPanner_Relayout(p);
}
