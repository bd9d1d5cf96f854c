// The plug-in folder tree behind the plug-in manager and the plug-in chooser:
// built-in folders filled from the program's plug-in list and the effect
// package store, user folders, the edit rules (rename, delete, new folder,
// move) and the tree kept as numbered values of the "PlugInManager"
// preference key. Also the program's copy of the kernel's plug-in list and
// the plug-in name helpers the effect windows share.
//
// plugintree_list.cpp  the plug-in list and name helpers
// plugintree.cpp       nodes, built-in folders, building, lookups, paths
// plugintree_store.cpp saving and reading the tree
// plugintree_edit.cpp  rename, delete, new folder, move
#pragma once

#include <vector>

#include "platform/types.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/fxhost/pluginlist.h"

#define KVPLUGINTREE_NAME_CHARS 260

// Node flags.
#define KVPTN_HIDDEN 0x1u
#define KVPTN_FOLDER 0x2u
#define KVPTN_SYSTEM 0x4u
#define KVPTN_ACCEPTS 0x8u
#define KVPTN_MISSING 0x20u
#define KVPTN_SCRATCH 0x40u
#define KVPTN_PACKAGE 0x80u
#define KVPTN_AUTOMATABLE 0x100u
#define KVPTN_MAKERPREFIX 0x200u
#define KVPTN_VST 0x400u

struct tKVPLUGINTREENODE {
  LONG id;
  GUID clsid;  // plug-in, package or built-in folder id; zero for user folders
  WCHAR name[KVPLUGINTREE_NAME_CHARS];
  DWORD flags;
  tKVPLUGIN_LIST_NODE* listNode;
  std::vector<tKVPLUGINTREENODE*>* children;  // made on the first child
};

// Preference values of the "PlugInManager" key.
#define KVPTV_NEXTID 102
#define KVPTV_SAVED 1000
#define KVPTV_FORMAT 1001
#define KVPTV_FIRSTNODE 1002
#define KVPTV_CHOOSERSIZE 0
#define KVPT_FORMAT 12
#define KVPT_FIRSTID 4096

// The built-in folders, in building order after the root.
enum KVPTFOLDER : int {
  KVPTF_AUDIOFX = 0,
  KVPTF_ALL,
  KVPTF_MAKER,
  KVPTF_THIRDPARTY,
  KVPTF_AUTOMATABLE,
  KVPTF_TRACKOPT,
  KVPTF_PACKAGES,
  KVPTF_VST,
  KVPTF_COUNT
};
const GUID& PlugInTree_FolderId(KVPTFOLDER folder);

// The tree's limits while reading: deeper or larger stored trees are
// refused, so a damaged store cannot exhaust the stack or memory.
#define KVPT_MAX_DEPTH 32
#define KVPT_MAX_NODES 100000

// Where the tree, its id counter and the window sizes are kept; the
// program's "PlugInManager" key unless a store was set.
void PlugInTree_SetStore(HKVMETRIC store);
HKVMETRIC PlugInTree_Store();

// ---- the plug-in list -------------------------------------------------
void PlugInList_Build();
void PlugInList_Free();
// Frees and builds the list again, then refreshes an open plug-in manager.
void PlugInList_Rebuild();
// The program's list (built on first use when not built yet).
tKVPLUGIN_LIST_NODE* PlugInList_Get();
// Replaces the program's list (tests and the rebuild); the old one is freed.
void PlugInList_Set(tKVPLUGIN_LIST_NODE* list);
BOOL PlugInList_GetName(LPWSTR destination, REFCLSID clsid, LONG n);
tKVPLUGIN_LIST_NODE* PlugInList_FindEffectNode(REFCLSID clsid);

// ---- names ----------------------------------------------------------------
// 0 with *out behind the maker's name when the name began with it, else 1
// and *out = name.
int PlugInName_StripMakerPrefix(LPCWSTR name, LPCWSTR* out);
// The name without the maker's prefix, cut to n - 4 characters and "..."
// when it does not fit n.
void PlugInName_Shorten(LPCWSTR name, LPWSTR destination, LONG n);
LONG GuidToText(REFGUID id, LPWSTR destination, LONG n, BOOL withBraces);

// ---- nodes ----------------------------------------------------------------
// A node's data for PlugInTree_AddNode (id, children ignored).
tKVPLUGINTREENODE PlugInTree_NodeData(REFGUID clsid, LPCWSTR name, DWORD flags, tKVPLUGIN_LIST_NODE* listNode);
tKVPLUGINTREENODE* PlugInTree_AddNode(tKVPLUGINTREENODE* parent, const tKVPLUGINTREENODE& data, BOOL takeId);
HRESULT PlugInTree_RemoveNode(tKVPLUGINTREENODE* root, tKVPLUGINTREENODE* node);
void PlugInTree_Free(tKVPLUGINTREENODE* node);
tKVPLUGINTREENODE* PlugInTree_FindById(tKVPLUGINTREENODE* from, LONG id);
tKVPLUGINTREENODE* PlugInTree_FindByGuid(tKVPLUGINTREENODE* from, REFGUID id);
tKVPLUGINTREENODE* PlugInTree_FindParent(tKVPLUGINTREENODE* root, const tKVPLUGINTREENODE* node);
tKVPLUGINTREENODE* PlugInTree_Child(const tKVPLUGINTREENODE* node, LONG index);
LONG PlugInTree_ChildCount(const tKVPLUGINTREENODE* node);
// The node's first child of this name, ignoring case, or null.
tKVPLUGINTREENODE* PlugInTree_ChildNamed(const tKVPLUGINTREENODE* node, LPCWSTR name);
// The class id of the nearest built-in folder at or above the node.
GUID PlugInTree_Category(tKVPLUGINTREENODE* root, tKVPLUGINTREENODE* node);
// Is `node` the subtree itself or inside it?
bool PlugInTree_Contains(tKVPLUGINTREENODE* subtree, const tKVPLUGINTREENODE* node);
// A folder the user made (not built in).
bool PlugInTree_IsUserFolder(const tKVPLUGINTREENODE* node);
// The built-in folder under the tree, or null.
tKVPLUGINTREENODE* PlugInTree_Folder(tKVPLUGINTREENODE* root, KVPTFOLDER folder);

// A new tree: the saved one (refreshed with new plug-ins and packages) or,
// when asked, when none is saved, or when Shift and Ctrl are held, one
// built from scratch and saved at once. Null without memory.
tKVPLUGINTREENODE* PlugInTree_Create(BOOL rebuild);
// Fills a root: from scratch (refresh 0) or adds what a read tree lacks.
HRESULT PlugInTree_Build(tKVPLUGINTREENODE* root, BOOL refresh);
HRESULT PlugInTree_Save(tKVPLUGINTREENODE* root);
// The "Automatable" folder brought in step with the graph's plug-ins (saved
// and the open manager refreshed when something changed).
struct IKVGraphBuilder;
HRESULT PlugInTree_SyncAutomatable(IKVGraphBuilder* graph);
HRESULT PlugInTree_Load(tKVPLUGINTREENODE* root);

// ---- paths and edits, relative to a window's shown root -----------------
struct tKVPLUGINTREEVIEW {
  tKVPLUGINTREENODE* tree;       // the whole tree
  tKVPLUGINTREENODE* shownRoot;  // the explorer's top
  BOOL treeChanged;
  BOOL refreshPosted;  // the window owes itself a refresh
};
HRESULT PlugInTree_GetPath(const tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* node, LPWSTR destination, LONG n);
tKVPLUGINTREENODE* PlugInTree_FindPath(const tKVPLUGINTREEVIEW* view, LPCWSTR path, HRESULT* result);
HRESULT PlugInTree_RenameItem(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* node, LPCWSTR newName);
HRESULT PlugInTree_DeleteItem(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* node);
tKVPLUGINTREENODE* PlugInTree_NewFolder(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* parent);
BOOL PlugInTree_CanMove(tKVPLUGINTREENODE* root, tKVPLUGINTREENODE* target, tKVPLUGINTREENODE* item);
// S_OK when something moved; *allMoved false when a taken name kept some.
HRESULT PlugInTree_MoveItems(tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* target,
                             tKVPLUGINTREENODE* const* items, LONG count, BOOL* allMoved);
