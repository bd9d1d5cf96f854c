// The track tree: folders and track nodes under one root per project.
// Only the root is held here so far; node kinds come with the track list.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"

#define KVTRACKNODE_ROOT 80u

struct tKVPROJECT;

struct tKVTRACKNODE {
  DWORD kind;           // KVTRACKNODE_ROOT for the root
  tKVPROJECT* project;  // the root's project
  tKVTRACKNODE* parent;
  tKVLIST* children;  // tKVTRACKNODE*
};

// A new root bound to the project; E_OUTOFMEMORY.
HRESULT TrackTreeRoot_Create(tKVPROJECT* project, tKVTRACKNODE** out);
// Frees the node and every node below it.
void TrackNode_Destroy(tKVTRACKNODE* node);
// Rebuilds what the root derives from its children.
void TrackTreeRoot_Refresh(tKVTRACKNODE* root);
