// The plug-in chooser's chain: the effect chain taken over from a graph,
// edited (add, remove, move, dropped plug-ins), handed back to the graph
// after every edit so the change is heard at once, and compared with or put
// back to the chain the chooser started from.
#pragma once

#include <vector>

#include "platform/types.h"
#include "tarnk/fxhost/fxapi.h"

struct tKVPLUGINCHAINENTRY {
  GUID clsid;
  WCHAR name[260];
  LONG lastIndex;  // position at the last apply; -1 when added since
  DWORD stateSize;
  void* state;  // new BYTE[], owned
  DWORD flagsSize;
  void* flags;  // new DWORD, owned (bit 0: bypassed)
};

struct tKVPLUGINCHAIN {
  LONG maximum = -1;  // -1: no limit
  LONG count = 0;
  LONG countAtApply = 0;
  std::vector<tKVPLUGINCHAINENTRY*> entries;
};

// Moves a graph's chain over (items and their blocks); the snapshot's item
// list is emptied and destroyed, the snapshot record itself stays the
// caller's.
HRESULT PlugInChain_TakeOver(tKVGRAPHSNAPSHOT* snapshot, tKVPLUGINCHAIN* chain);
// A deep copy (blocks copied); E_OUTOFMEMORY leaves `to` empty.
HRESULT PlugInChain_Copy(const tKVPLUGINCHAIN& from, tKVPLUGINCHAIN* to);
void PlugInChain_Clear(tKVPLUGINCHAIN* chain);
// Count, and per entry class id, both block sizes and both blocks.
bool PlugInChain_Equal(const tKVPLUGINCHAIN& a, const tKVPLUGINCHAIN& b);
// The room left: -1 for no limit.
LONG PlugInChain_Free(const tKVPLUGINCHAIN& chain);

// Hands the chain to the graph with the engine suspended and renumbers;
// when the graph refused it, the chain is read back from the graph.
// `moved` (may be null) receives per position at the last apply the new
// position of that entry, -1 when it was removed.
HRESULT PlugInChain_Apply(tKVPLUGINCHAIN* chain, IKVGraphBuilder* graph, std::vector<LONG>* moved);
// A new, empty graph of its own (a package is loaded into it, or a chain
// applied to it, away from the engine's graphs); E_FAIL when none is made.
HRESULT PlugInChain_NewGraph(IKVGraphBuilder** out);
// A stored package read into `loaded` through a graph of its own, so that a
// package that does not load changes no chain (pluginchain_package.cpp).
// A strict load that fails asks `owner` in the error box whether to load
// what does load: Yes loads it again leniently. The box's answer, 0 when
// none was asked, goes to `answer`. A package the store no longer holds
// fails without a question.
HRESULT PlugInChain_LoadPackage(const tKVGRAPHUSERRECORD& package, HWND owner, tKVPLUGINCHAIN* loaded, int* answer);

// Edits; none applies. Each answers S_OK when the chain changed.
// Appends a plug-in (a full limit-1 chain has its entry replaced).
HRESULT PlugInChain_Add(tKVPLUGINCHAIN* chain, REFCLSID clsid, LPCWSTR name);
HRESULT PlugInChain_Remove(tKVPLUGINCHAIN* chain, LONG index);
HRESULT PlugInChain_Move(tKVPLUGINCHAIN* chain, LONG from, LONG to);
// Inserts plug-ins at `index` in order as far as the limit allows; *all
// tells whether every one fitted.
struct tKVPLUGINCHAINADD {
  GUID clsid;
  LPCWSTR name;
};
HRESULT PlugInChain_InsertAt(tKVPLUGINCHAIN* chain, LONG index, const tKVPLUGINCHAINADD* plugIns, LONG count,
                             BOOL* all);
