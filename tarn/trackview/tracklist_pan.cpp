// The surround pan control of an audio track's header in a surround
// project: the windowless pan instance, loaded with the track's position
// and sounding speakers at the cursor; its moves become the track's
// position and speaker mask through the mix-state setters (one folded
// undo step per drag).
#include <cstddef>
#include <new>

#include "mixer/mixstate.h"
#include "project/buses.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/tracklist.h"

namespace {

// No focus of its own and the alternative speaker tables.
constexpr DWORD kTlPanStyle = KVPS_ALTTABLES | KVPS_NOFOCUS;
constexpr UINT kTlPanGetPosition = 0x60A;
constexpr UINT kTlPanSetPosition = 0x60B;
constexpr UINT kTlPanSetSpeakers = 0x606;
// The pan's reasons: pressed, moved, puck released, done.
constexpr int kTlPanPressed = 9;
constexpr int kTlPanReleased = 4;

bool TlPan_Wanted(const tKVTRACKVIEW* view, const tKVTRACK* track) {
  return track && track->streamKind == KVSTREAM_AUDIO && !track->midi && view->project &&
         Project_GetChannelCount(view->project) > 2;
}

// The pan record with the view it belongs to: the scroll procedure is
// handed the record and finds its view here.
struct TlPanBox {
  tKVPAN pan;
  tKVTRACKVIEW* view;
  int releases;  // puck releases reported, so input can tell a used double click
};
static_assert(offsetof(TlPanBox, pan) == 0);

tKVTRACKHEADER* TlPan_Header(tKVTRACKVIEW* view, int row) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state || row < 0 || row >= static_cast<int>(state->headers.size())) return nullptr;
  return state->headers[static_cast<size_t>(row)].get();
}

}  // namespace

void TrackHeaderPanFree::operator()(tKVPAN* pan) const {
  if (!pan) return;
  PanInst_Deinit(pan);
  delete reinterpret_cast<TlPanBox*>(pan);
}

void TrackHeader_EnsurePanControl(tKVTRACKVIEW* view, int row, tKVTRACKHEADER* header) {
  tKVTRACK* track = TrackView_GetRowTrack(view, row);
  if (!TlPan_Wanted(view, track)) {
    header->panControl.reset();
    return;
  }
  if (header->panControl) {
    PanInst_SetId(header->panControl.get(), static_cast<UINT>(row));
    PanInst_SetOwnerHwnd(header->panControl.get(), view->window);
    return;
  }
  auto* box = new (std::nothrow) TlPanBox{};
  if (!box) return;  // shown without the control; tried again at the next layout
  box->view = view;
  tKVPAN* pan = &box->pan;
  const RECT empty{};
  PanInst_Init(pan, kTlPanStyle, &empty, view->window, static_cast<UINT>(row), TrackHeader_PanProc, 0);
  header->panControl.reset(pan);
  const DWORD layout = SurroundPan_MapStyleBits(SurroundPan_ChannelMask(Project_GetChannelCount(view->project)));
  PanInst_Message(pan, kTlPanSetSpeakers, 0, static_cast<LPARAM>(layout));
  TrackHeader_LoadPanControl(view, row);
}

void TrackHeader_LoadPanControl(tKVTRACKVIEW* view, int row) {
  tKVTRACKHEADER* header = TlPan_Header(view, row);
  tKVTRACK* track = TrackView_GetRowTrack(view, row);
  if (!header || !header->panControl || !track) return;
  SurroundPanState state{};
  Track_GetSurroundPanState(track, &state, TrackView_GetCursorPos(view));
  tKVPANPOSITION position{state.x, state.y, 0, SurroundPan_MapStyleBits(state.speakers)};
  PanInst_Message(header->panControl.get(), kTlPanSetPosition, 0, reinterpret_cast<LPARAM>(&position));
  if (!IsRectEmpty(&header->pan)) TrackList_RedrawRect(view, &header->pan, FALSE);
}

void TrackHeader_LoadAllPanControls(tKVTRACKVIEW* view) {
  tKVTRACKLISTSTATE* state = TrackList_State(view);
  if (!state) return;
  for (int row = 0; row < static_cast<int>(state->headers.size()); ++row) TrackHeader_LoadPanControl(view, row);
}

int CALLBACK TrackHeader_PanProc(void* instance, UINT id, UINT, int reason, UINT*, UINT, UINT) {
  if (reason == kTlPanPressed) return 0;
  if (reason == kTlPanReleased && instance) ++static_cast<TlPanBox*>(instance)->releases;
  tKVTRACKVIEW* view = instance ? static_cast<TlPanBox*>(instance)->view : nullptr;
  tKVTRACKHEADER* header = view ? TlPan_Header(view, static_cast<int>(id)) : nullptr;
  tKVTRACK* track = view ? TrackView_GetRowTrack(view, static_cast<int>(id)) : nullptr;
  if (!header || header->panControl.get() != instance || !track) return 0;
  tKVPANPOSITION position{};
  PanInst_Message(header->panControl.get(), kTlPanGetPosition, 0, reinterpret_cast<LPARAM>(&position));
  Track_SetSurroundPosition(track, static_cast<float>(position.x), static_cast<float>(position.y));
  // The pan has no LFE flag: the track keeps its own.
  const DWORD mask = SurroundPan_MapModeBits(position.sounding) | (track->mixer.speakerWord & KVSPEAKER_LFE);
  if (mask != track->mixer.speakerWord) Track_SetSpeakerMask(track, mask);
  TrackList_InvalidateRows(view);
  return 0;
}

BOOL TrackHeader_PanInput(tKVTRACKVIEW* view, int row, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTRACKHEADER* header = TlPan_Header(view, row);
  if (!header || !header->panControl) return FALSE;
  auto* box = reinterpret_cast<TlPanBox*>(header->panControl.get());
  const int before = box->releases;
  PanInst_Message(header->panControl.get(), msg, wParam, lParam);
  return box->releases != before ? TRUE : FALSE;
}
