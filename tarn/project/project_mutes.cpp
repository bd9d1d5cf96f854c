// Mute, solo and the silenced state of track-tree nodes. A track node keeps
// its state in its track's flags, a folder in its own flags; the silenced
// state is derived from both over the whole tree.
#include "project/project_queries.h"
#include "project/project_tree_edits.h"
#include "tracks/track.h"
#include "tarnk/engine/engine.h"

namespace {

DWORD Mutes_FolderBit(DWORD trackFlag) {
  if (trackFlag == KVTRACKF_MUTE) return KVFOLDERF_MUTED;
  if (trackFlag == KVTRACKF_SOLO) return KVFOLDERF_SOLOED;
  return 0;
}

// Depth first, into every folder (collapsed ones too); stops when visit
// answers false.
template <typename F>
void Mutes_Walk(tKVTRACKNODE* node, F&& visit) {
  if (!node || !node->children) return;
  for (LONG i = 0; i < node->children->count; ++i) {
    tKVTRACKNODE* child = static_cast<tKVTRACKNODE**>(node->children->items)[i];
    visit(child);
    Mutes_Walk(child, visit);
  }
}

// The first muted or soloed folder above the node: its state flag, or 0.
DWORD Mutes_DecidingFolder(const tKVTRACKNODE* node) {
  for (const tKVTRACKNODE* p = node ? node->parent : nullptr; p && p->kind != KVTRACKNODE_ROOT; p = p->parent) {
    if (p->flags & KVFOLDERF_MUTED) return KVFOLDERF_MUTED;
    if (p->flags & KVFOLDERF_SOLOED) return KVFOLDERF_SOLOED;
  }
  return 0;
}

}  // namespace

BOOL TrackNode_GetState(const tKVTRACKNODE* node, DWORD flag) {
  if (!node) return FALSE;
  if (node->track) return (node->track->flags & flag) ? TRUE : FALSE;
  const DWORD bit = Mutes_FolderBit(flag);
  return TrackNode_IsFolder(node) && bit && (node->flags & bit) ? TRUE : FALSE;
}

void TrackNode_SetState(tKVTRACKNODE* node, DWORD flag, BOOL on) {
  if (!node) return;
  if (node->track) {
    Track_SetFlags(node->track, on ? flag : 0, flag);
    return;
  }
  const DWORD bit = Mutes_FolderBit(flag);
  if (!bit || !TrackNode_IsFolder(node)) return;
  // A folder is muted or soloed, never both.
  const DWORD next = on ? (node->flags & ~(KVFOLDERF_MUTED | KVFOLDERF_SOLOED)) | bit : node->flags & ~bit;
  if (next == node->flags) return;
  node->flags = next;
  if (node->project) Project_SetDirty(node->project, KVDIRTY_TRACKLIST);
}

BOOL TrackNode_MutedByFolder(const tKVTRACKNODE* node) {
  return Mutes_DecidingFolder(node) == KVFOLDERF_MUTED ? TRUE : FALSE;
}

BOOL TrackNode_SoloedByFolder(const tKVTRACKNODE* node) {
  return Mutes_DecidingFolder(node) == KVFOLDERF_SOLOED ? TRUE : FALSE;
}

BOOL TrackNode_IsSilenced(const tKVTRACKNODE* node) {
  if (!node) return FALSE;
  if (node->track) return (node->track->flags & KVTRACKF_OPTION17) ? TRUE : FALSE;
  return (node->flags & KVFOLDERF_SILENCED) ? TRUE : FALSE;
}

void TrackNode_SetSilenced(tKVTRACKNODE* node, BOOL on) {
  if (!node) return;
  if (node->track) {
    Track_SetFlag17(node->track, on);
    return;
  }
  node->flags = on ? node->flags | KVFOLDERF_SILENCED : node->flags & ~KVFOLDERF_SILENCED;
}

BOOL Project_UpdateEffectiveMutes(tKVPROJECT* project) {
  if (!project || !project->treeRoot) return FALSE;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  bool anySolo = false;
  Mutes_Walk(project->treeRoot, [&](tKVTRACKNODE* n) { anySolo = anySolo || TrackNode_GetState(n, KVTRACKF_SOLO); });
  bool changed = false;
  Mutes_Walk(project->treeRoot, [&](tKVTRACKNODE* n) {
    const bool silenced = !TrackNode_GetState(n, KVTRACKF_SOLO) &&
                          (TrackNode_GetState(n, KVTRACKF_MUTE) || TrackNode_MutedByFolder(n) ||
                           (anySolo && !TrackNode_SoloedByFolder(n)));
    if (silenced != static_cast<bool>(TrackNode_IsSilenced(n))) {
      TrackNode_SetSilenced(n, silenced ? TRUE : FALSE);
      changed = true;
    }
  });
  projectLock.Unlock();
  Mixer_FlushAll();
  return changed ? TRUE : FALSE;
}
