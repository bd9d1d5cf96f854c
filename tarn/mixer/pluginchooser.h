// The plug-in chooser: one effect chain edited in a modal window that shows
// the plug-in tree beside the chain as a strip of tabs. A bus chain is
// handed to its graph after every edit, so the change is heard while the
// dialog is open; Cancel puts the chain back as it was.
//
// pluginchooser.cpp      the chooser's state and edits (no window)
// pluginchooser_save.cpp "&Save As...": the chain kept as a package
// pluginchooser_wnd.cpp  the modal window
#pragma once

#include "mixer/pluginchain.h"
#include "mixer/plugintree.h"
#include "platform/types.h"
#include "platform/window.h"

struct tKVTRACK;

#define KVCHOOSER_TITLE_CHARS 260

struct tKVPLUGINCHOOSERPARAMS {
  HWND owner;
  WCHAR title[KVCHOOSER_TITLE_CHARS];
  LONG mode;  // 0 or 1
  IKVGraphBuilder* graph;  // the bus chain's graph; null for a track chain
  LONG idSelector;
  LONG unused;
  LONG* selectedIndex;  // in: the entry to select; out: the entry selected at the end
  BOOL ownerIsBus;
  void* owner2;  // the track or bus whose chain is edited
};

// The title is data: it is copied, never formatted.
tKVPLUGINCHOOSERPARAMS* PlugInChooser_MakeParams(HWND owner, LPCWSTR title, LONG mode, IKVGraphBuilder* graph,
                                                 LONG idSelector, LONG unused, BOOL ownerIsBus, void* owner2,
                                                 LONG* selectedIndex);
void PlugInChooser_FreeParams(tKVPLUGINCHOOSERPARAMS* params);

// The graph's chain-edit callback (IKVGraphBuilder::WithSnapshot): S_OK when
// the user confirmed a changed chain, S_FALSE otherwise. The snapshot's items
// are taken over.
HRESULT PlugInChooser_EditChain(void* params, tKVGRAPHSNAPSHOT* chain);
// Runs the window modally: IDOK or IDCANCEL.
INT_PTR PlugInChooser_RunModal(tKVPLUGINCHOOSERPARAMS* params, tKVPLUGINCHAIN* chain);

// ---- the chooser's state, driven by the window and by tests -------------
struct tKVPLUGINCHOOSER {
  tKVPLUGINCHOOSERPARAMS* params = nullptr;
  tKVPLUGINCHAIN chain;
  tKVPLUGINCHAIN start;  // the chain at start, for Cancel
  LONG selected = 0;
  BOOL changed = FALSE;
  // What the strip holds: the chain's maximum, or for an unlimited chain
  // its length at the start plus 32; inserts past it are refused.
  LONG capacity = 0;
};

// Takes the chain (moved in) and keeps a copy for Cancel.
HRESULT PlugInChooser_Begin(tKVPLUGINCHOOSER* chooser, tKVPLUGINCHOOSERPARAMS* params, tKVPLUGINCHAIN* chain);
void PlugInChooser_End(tKVPLUGINCHOOSER* chooser);
// "&Add" with the selected tree items: folders, missing items and packages
// are skipped, except that one package selected alone is loaded in place
// of the chain. S_OK when the chain changed.
HRESULT PlugInChooser_AddItems(tKVPLUGINCHOOSER* chooser, tKVPLUGINTREENODE* const* items, LONG count);
// Whether the node is a package the chooser can load (not a folder, not missing).
BOOL PlugInChooser_IsPackage(const tKVPLUGINTREENODE* node);
// Loads the package into a graph of its own and makes its plug-ins the
// chain, as far as the chain's room allows. A package that does not load
// is offered to the owner to be loaded leniently; otherwise the chain stays
// as it was and the answer is E_ABORT. The owner's answer to that question
// goes to `answer` (may be null; 0 when none was asked).
HRESULT PlugInChooser_LoadPackage(tKVPLUGINCHOOSER* chooser, const tKVPLUGINTREENODE* node, int* answer = nullptr);
// "&Add" is enabled for this many selected plug-ins.
BOOL PlugInChooser_CanAdd(const tKVPLUGINCHOOSER* chooser, LONG selectedPlugIns);
HRESULT PlugInChooser_RemoveSelected(tKVPLUGINCHOOSER* chooser);
// Before "&Remove": TRUE to go on. The owner's automation envelopes of the
// selected plug-in (by its place when the chain was last handed over) are
// warned about, unless that warning is switched off.
BOOL PlugInChooser_ConfirmRemove(const tKVPLUGINCHOOSER* chooser, HWND owner);
// distance -1 or +1 (the toolbar's shift buttons); a tab dragged elsewhere.
HRESULT PlugInChooser_Shift(tKVPLUGINCHOOSER* chooser, LONG distance);
HRESULT PlugInChooser_MoveEntry(tKVPLUGINCHOOSER* chooser, LONG from, LONG to);
// Dropped plug-ins at `index`: nonzero when every one fitted.
BOOL PlugInChooser_InsertDropped(tKVPLUGINCHOOSER* chooser, LONG index, const tKVPLUGINCHAINADD* plugIns, LONG count);
// OK: an untouched empty chain adds the selection first; IDOK when the
// chain differs from its start, else IDCANCEL.
INT_PTR PlugInChooser_Ok(tKVPLUGINCHOOSER* chooser, tKVPLUGINTREENODE* const* items, LONG count);
// Whether activating a tree item (Enter or a double click) ends the run
// with OK after adding it: only a one-slot chain that is then full.
BOOL PlugInChooser_ClosesOnActivate(const tKVPLUGINCHOOSER* chooser);
// Cancel: the start chain is moved back (nothing to allocate) and applied.
INT_PTR PlugInChooser_Revert(tKVPLUGINCHOOSER* chooser);
// A strip label: the name without the maker's prefix, "..." when cut;
// "(UNREGISTERED)" for a plug-in the plug-in list does not hold.
void PlugInChooser_EntryLabel(const tKVPLUGINCHAINENTRY& entry, LPWSTR label, LONG n);

// ---- "&Save As..." ----------------------------------------------------------
// Asks for a package's name: `name` holds the starting text and receives
// the answer. FALSE when the musician cancelled.
typedef BOOL (*KVCHOOSERNAMEASK)(HWND owner, LPWSTR name, LONG n);
// The name dialog "Save Plug-In Package", centred on its owner.
BOOL PlugInChooser_AskPackageName(HWND owner, LPWSTR name, LONG n);
// Where a package is saved: `current` when it is "Packaged Chains" or lies
// inside it, else "Packaged Chains"; null when the tree has no such folder.
tKVPLUGINTREENODE* PlugInChooser_SaveFolder(tKVPLUGINTREENODE* tree, tKVPLUGINTREENODE* current);
// Saves the chain as a package in `folder`, named through `ask` (starting
// with `initial`, or "New Package" without it). A package of that name in
// the folder is offered to be replaced: OK saves over it, Cancel asks the
// name again. A new package gets a node in the folder (*added, may be null)
// and the view is marked changed. E_ABORT when the musician cancelled.
HRESULT PlugInChooser_SavePackage(tKVPLUGINCHOOSER* chooser, tKVPLUGINTREEVIEW* view, tKVPLUGINTREENODE* folder,
                                  LPCWSTR initial, KVCHOOSERNAMEASK ask, HWND owner, tKVPLUGINTREENODE** added);
