// Rendering each track to its own file: every track in turn is soloed and
// the previous one muted, then the states of before are given back.
#include <cstring>

#include "platform/files/fileattr.h"
#include "host/services.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/render.h"
#include "project/render_request.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/text/format.h"

namespace {

KVRENDERTRACKPROC g_trackRenderer;

tKVTRACK* RenderTracks_At(tKVLIST* tracks, LONG i) { return static_cast<tKVTRACK**>(tracks->items)[i]; }

// Yes, yes to all (KVPROJ_IDYESTOALL) or no.
int RenderTracks_AskReplace(LPCWSTR path) {
  WCHAR text[600];
  KvPrintF(text, 600, u"%s already exists.\n\nDo you want to replace it?", path);
  return Host_MessageBox(nullptr, text, u"Halvern TARN Pro", MB_YESNO | MB_ICONQUESTION);
}

}  // namespace

void Render_SetTrackRenderer(KVRENDERTRACKPROC renderer) { g_trackRenderer = renderer; }

HRESULT Render_TracksSeparately(tKVPROJECT* project, const tKVRENDERDESC* templ) {
  if (!project || !templ) return E_INVALIDARG;
  tKVLIST* tracks = Project_GetTrackList(project);
  tKVLIST* states = nullptr;
  HRESULT hr = Render_SaveTrackStates(&states, tracks);
  if (FAILED(hr)) {
    Render_RestoreTrackStates(&states);
    return hr;
  }
  const auto* saved = static_cast<const tKVRENDERTRACKSTATE*>(states->items);
  tKVTRACK* previous = nullptr;
  bool yesToAll = false;
  for (LONG i = 0; tracks && i < tracks->count; ++i) {
    tKVTRACK* t = RenderTracks_At(tracks, i);
    if (previous) {
      Track_SetFlags(previous, 0, KVTRACKF_SOLO);
      if (!(previous->flags & KVTRACKF_MUTE))
        Track_SetFlags(previous, KVTRACKF_MUTE | KVTRACK_RENDERMUTED, KVTRACKF_MUTE | KVTRACK_RENDERMUTED);
      previous = nullptr;
    }
    // Tracks set aside before the command, and MIDI tracks (no soft synth
    // adds them to the mix yet), have nothing of their own to render.
    if (saved[i].renderMuted || t->streamKind == KVSTREAM_MIDI) continue;
    if (t->flags & KVTRACKF_MUTE) Track_SetFlags(t, 0, KVTRACKF_MUTE | KVTRACK_RENDERMUTED);
    if (!(t->flags & KVTRACKF_SOLO)) Track_SetFlags(t, KVTRACKF_SOLO, KVTRACKF_SOLO);
    previous = t;
    tKVRENDERDESC desc = *templ;
    Render_MakeTrackFileName(i, t, desc.outputPath, 260);
    if (!yesToAll && GetFileAttributesW(desc.outputPath) != INVALID_FILE_ATTRIBUTES) {
      const int answer = RenderTracks_AskReplace(desc.outputPath);
      if (answer == KVPROJ_IDYESTOALL) yesToAll = true;
      if (answer != IDYES && answer != KVPROJ_IDYESTOALL) {
        hr = S_OK;
        continue;
      }
    }
    if (desc.renderer) reinterpret_cast<IUnknown*>(desc.renderer)->AddRef();
    hr = g_trackRenderer ? g_trackRenderer(project, &desc) : Render_RenderTrack(project, &desc, t);
    ProjJobs_WaitAll();
    Render_ReleaseSettings(&desc);
  }
  Render_RestoreTrackStates(&states);
  return hr;
}
