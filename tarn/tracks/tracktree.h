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

// The controls of a folder's header row, laid out by TrackNode_LayOut.
struct tKVFOLDERHEADERLAYOUT {
  RECT expander;
  RECT icon;  // the track headers' icon size, which is zero
  RECT button1;
  RECT button2;
  RECT text;
};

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
  RECT rowRect;          // the row as the track list laid it out
  RECT indentRect;       // the row moved right by KVTRACKNODE_INDENT per level
  LONG rowIndex;         // in the root's row list
  LONG indexInParent;    // renumbered after every insertion and removal
  LONG outputBus;        // folders: the bus given to their tracks, -1 none
  tKVLIST* rows;         // the root: every node in pre-order (TrackTree_RebuildRows)
  tKVFOLDERHEADERLAYOUT header;  // folders
};

#define KVTRACKNODE_INDENT 20
// Track flags a track node reads: minimized, and a state the view repaints rows for.
#define KVTRACKF_MINIMIZED 0x10000u
#define KVTRACKF_ROWSTATE 0x40000u
#define KVTRACKNODE_MINHEIGHT 24

// The next id of the program's node counter that neither the given tree nor
// the project's holds, never 0.
DWORD TrackTree_NewNodeId(const tKVTRACKNODE* tree, const tKVPROJECT* project);
HRESULT TrackTreeRoot_Create(tKVPROJECT* project, tKVTRACKNODE** out);
HRESULT TrackNode_CreateFolder(tKVPROJECT* project, LPCWSTR name, tKVTRACKNODE** out);
HRESULT TrackNode_CreateTrack(tKVPROJECT* project, DWORD trackId, tKVTRACKNODE** out);
// Frees the node and every node below it (detached from its parent first).
void TrackNode_Destroy(tKVTRACKNODE* node);
void TrackTreeRoot_Refresh(tKVTRACKNODE* root);
bool TrackNode_IsFolder(const tKVTRACKNODE* node);
// The stream kind the node writes.
DWORD TrackNode_StreamKind(const tKVTRACKNODE* node);
// Moves the node under a parent at index (-1 the end), renumbering both
// child lists; refresh rebuilds the root's rows. E_INVALIDARG for a parent
// that is no container, the node itself or one of its descendants.
HRESULT TrackNode_SetParent(tKVTRACKNODE* node, tKVTRACKNODE* parent, LONG index, BOOL refresh);
// Writes the node's header and body; children only with recurse.
HRESULT TrackNode_Persist(const tKVTRACKNODE* node, IStream* stream, BOOL recurse);
// Folders nest at most this deep below the node read.
#define KVTRACKNODE_MAXDEPTH 32u

// Reads one node (children only with a recurse marker); *out is null for a
// kind that makes no node. Folders nested deeper than KVTRACKNODE_MAXDEPTH
// give KVPAYLOAD_BADSIZE.
HRESULT TrackNode_CreateFromStream(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE** out);
// Reads a folder's body into a new folder (the header has been read).
HRESULT TrackFolder_ReadFromStream(IStream* stream, tKVPROJECT* project, void* recurse, tKVTRACKNODE** out);
// Binds every track node to the project's track of its stored id.
void TrackTree_RelinkTracks(tKVTRACKNODE* root);

// --- Queries (tracktree_query.cpp) ---
// The child at index (-1 the last); null out of range.
tKVTRACKNODE* TrackNode_GetChild(const tKVTRACKNODE* folder, LONG index);
// The index in parent of the row at rowIndex when parent holds it, else -1.
LONG TrackNode_GetChildSlot(const tKVTRACKNODE* root, LONG rowIndex, const tKVTRACKNODE* parent);
// Whether folder is one of node's ancestors below the root.
BOOL TrackNode_IsAncestor(const tKVTRACKNODE* node, const tKVTRACKNODE* folder);
// Folders between the node and the root.
LONG TrackNode_GetDepth(const tKVTRACKNODE* node);
// A selected, or a collapsed, folder above the node (below the root).
BOOL TrackNode_HasFlaggedAncestor(const tKVTRACKNODE* node);
BOOL TrackNode_HasCollapsedAncestor(const tKVTRACKNODE* node);
BOOL TrackNode_IsCollapsed(const tKVTRACKNODE* folder);
void TrackNode_SetCollapsed(tKVTRACKNODE* folder, BOOL on);
// The root above the node (the node itself for a root); null when detached.
tKVTRACKNODE* TrackNode_GetRoot(tKVTRACKNODE* node);
// Writes every child's index in parent; the count.
LONG TrackFolder_RenumberChildren(tKVTRACKNODE* folder);
// Stores the bus and gives it to the audio tracks directly inside; 1.
int TrackFolder_SetBus(tKVTRACKNODE* folder, LONG bus);
// An audio track whose output is the main bus.
BOOL Track_IsMainAudio(const tKVTRACK* track);
// Empties the root's row list and fills it in pre-order, numbering the rows.
HRESULT TrackTree_RebuildRows(tKVTRACKNODE* root);
// Nodes of the subtree (the node included) and the last of them in pre-order.
LONG TrackTree_CountNodes(const tKVTRACKNODE* node);
tKVTRACKNODE* TrackTree_LastNode(tKVTRACKNODE* node);
// Gives a fresh id to every node whose id an earlier node has.
void TrackTree_FixDuplicateIds(tKVTRACKNODE* root);
// Moves the selected nodes under newParent at the place of the row at
// rowIndex (the end when that row is elsewhere); 1 when something moved.
int TrackTree_MoveSelected(tKVTRACKNODE* root, LONG rowIndex, tKVTRACKNODE* newParent);

// --- Iteration ---
#define KVTREEITER_DESCEND 0x1u
#define KVTREEITER_SKIPCOLLAPSED 0x2u
struct TrackTreeIter {
  tKVTRACKNODE* folder;
  LONG index;            // -1 before the first child
  TrackTreeIter* child;  // walking the current child folder, or null
  LONG count;            // taken at reset
  DWORD flags;
  BOOL descend;
  BOOL skipCollapsed;
};
// Null when out of memory.
TrackTreeIter* TrackTreeIter_Init(tKVTRACKNODE* folder, DWORD flags);
void TrackTreeIter_Reset(TrackTreeIter* it);
BOOL TrackTreeIter_Next(TrackTreeIter* it);
tKVTRACKNODE* TrackTreeIter_Current(const TrackTreeIter* it);
void TrackTreeIter_FreeChild(TrackTreeIter* it);
void TrackTreeIter_Delete(TrackTreeIter* it);

// --- Rows (tracktree_rows.cpp) ---
BOOL TrackNode_IsMinimized(const tKVTRACKNODE* node);
void TrackNode_SetMinimized(tKVTRACKNODE* node);
// The row's height: the view's uniform height when it has one (non-zero),
// 0 under a collapsed folder, 24 for folders and minimized tracks, else the
// track's height.
LONG TrackNode_RowHeight(const tKVTRACKNODE* node, LONG uniformHeight);
// Heights above 24 un-minimize and are kept; smaller ones are ignored.
void TrackNode_SetRowHeight(tKVTRACKNODE* node, LONG height);
// Stores the row and its indented form; a folder lays out its header
// controls and answers the text's bottom, a track node answers the inset
// rectangle the track list lays its header into (in *inner).
LONG TrackNode_LayOut(tKVTRACKNODE* node, HDC dc, const RECT* rect, RECT* inner);
// The lines joining a nested row to its folder.
void TrackNode_PaintNestingLines(const tKVTRACKNODE* node, HDC dc, const RECT* clip);
struct tKVSKINBMP;
// Fills a selected row with the selection bitmap (when given) and raises
// its inner edge, adjusting rect.
void TrackNode_PaintBackground(const tKVTRACKNODE* node, HDC dc, RECT* rect, tKVSKINBMP* selection);
