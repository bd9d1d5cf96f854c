// The track tree: a root group holds track nodes and folders, folders hold
// track nodes and further folders. Nodes are written to streams as a
// 12-byte header and a body; the project file nests a folder's children
// as chunks of their own.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"

// Stream kinds.
#define KVTRACKNODE_TRACK 1u
#define KVTRACKNODE_FOLDER 2u
#define KVTRACKNODE_ROOTGROUP 3u
// Type codes held in memory.
#define KVTRACKNODE_TYPE_TRACK 78u
#define KVTRACKNODE_TYPE_FOLDER 79u
#define KVTRACKNODE_ROOT 80u
#define KVTRACKNODE_NAMECHARS 260

struct tKVPROJECT;
struct tKVTRACK;

struct tKVTRACKNODE {
  DWORD kind;  // type code: KVTRACKNODE_TYPE_* or KVTRACKNODE_ROOT
  tKVPROJECT* project;
  tKVTRACKNODE* parent;
  tKVLIST* children;  // tKVTRACKNODE*, folders and the root only
  DWORD id;
  DWORD flags;      // folders
  DWORD trackId;    // track nodes
  tKVTRACK* track;  // bound by TrackTree_RelinkTracks
  WCHAR name[KVTRACKNODE_NAMECHARS];
};

HRESULT TrackTreeRoot_Create(tKVPROJECT* project, tKVTRACKNODE** out);
HRESULT TrackNode_CreateFolder(tKVPROJECT* project, LPCWSTR name, tKVTRACKNODE** out);
HRESULT TrackNode_CreateTrack(tKVPROJECT* project, DWORD trackId, tKVTRACKNODE** out);
// Frees the node and every node below it (detached from its parent first).
void TrackNode_Destroy(tKVTRACKNODE* node);
void TrackTreeRoot_Refresh(tKVTRACKNODE* root);
bool TrackNode_IsFolder(const tKVTRACKNODE* node);
// The stream kind the node writes.
DWORD TrackNode_StreamKind(const tKVTRACKNODE* node);
HRESULT TrackNode_SetParent(tKVTRACKNODE* node, tKVTRACKNODE* parent, LONG index, BOOL refresh);
// Writes the node's header and body; children only with recurse.
HRESULT TrackNode_Persist(const tKVTRACKNODE* node, IStream* stream, BOOL recurse);
// Folders nest at most this deep below the node read.
#define KVTRACKNODE_MAXDEPTH 32u

// Reads one node (children only with a recurse marker); *out is null for a
// kind that makes no node. Folders nested deeper than KVTRACKNODE_MAXDEPTH
// give KVPAYLOAD_BADSIZE.
HRESULT TrackNode_CreateFromStream(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE** out);
// Binds every track node to the project's track of its stored id.
void TrackTree_RelinkTracks(tKVTRACKNODE* root);
