// The docked effect chain window (dock slot 9): the effect chain of one
// target at a time (an audio track's inserts, an assignable FX bus's chain
// or another bus's chain) as a strip of plug-in buttons under a header that
// names the target. With no target it shows a centred message.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"

struct tKVTRACK;
struct tKVPROJECT;
struct IKvFxSource;
struct IKVMixerIn;
struct IKVGraphBuilder;
struct tKVPLUGINCHAIN;

#define KVFXVIEW_DOCKSLOT 9

// Target kinds.
#define KVFXVIEW_KIND_NONE 1
#define KVFXVIEW_KIND_TRACK 2
#define KVFXVIEW_KIND_FXBUS 3
#define KVFXVIEW_KIND_BUS 4

// Hands the window's openers to the project's effect chain sources
// (FxChain_OpenForTrack, FxChain_OpenForBus, page refreshes).
void FxView_Install();
// The openers behind those sources: the target's chain shown in the window
// (made when missing). An empty chain, or a chain asked to choose (always
// choose, or Shift held: alone when the window is made, without Ctrl when
// it is retargeted) runs the plug-in chooser first; a chain still empty
// afterwards opens nothing. 1 when the window shows the target.
LONG FxView_ShowTrack(IKvFxSource* target, void* opener, tKVTRACK* track, SIZE sizeHint, HWND focus, void* anchor,
                      BOOL alwaysChoose, BOOL activate, BOOL neverChoose, LONG requestedIndex);
LONG FxView_ShowBus(IKvFxSource* target, IKVMixerIn* bus, HWND focus, void* anchor, BOOL alwaysChoose,
                    BOOL activate, BOOL neverChoose, LONG requestedIndex);
// Another project made current: no target shown.
void FxView_OnProjectChanged(tKVPROJECT* project);
// Tells the shown target that its chain changed elsewhere.
void FxView_NotifyTargetChanged();

// The snapshot undo bracket: Commit turns a change of the shown plug-in's
// state since its snapshot into one step; Begin snapshots the shown plug-in;
// Ensure snapshots when no snapshot is pending.
void FxView_CommitChainEdit();
void FxView_BeginChainEdit();
void FxView_EnsureChainEdit();
// The strip read again after a plug-in was renamed.
void FxView_RefreshStrip();
// A chooser's chain handed to the shown track (nothing for another kind).
HRESULT FxView_ApplyGraphToShownTrack(const tKVPLUGINCHAIN& chain);
// "Insert Assignable FX...": a new FX bus whose chain is chosen first;
// with openWindow the window opens on it.
HRESULT FxView_InsertAssignableFx(BOOL openWindow);
// Where the help of the plug-in class lives: its "HelpDir", else its
// server's folder; the text's length (0 when unknown).
LONG FxView_GetPlugInHelpPath(REFCLSID clsid, LPWSTR buffer, LONG length);
// The help file a plug-in's page names: a bare file name joins the help
// folder, a name with a folder part stands as given, a name with ".." is
// refused (FALSE), as is one that does not fit.
BOOL FxView_JoinHelpPath(LPCWSTR folder, LPCWSTR file, LPWSTR out, LONG length);

// Plug-ins dragged from the plug-in manager (drag list kind 8) or chain
// presets (kind 9).
#define KVPLUGINDRAG_PLUGIN 8
#define KVPLUGINDRAG_PACKAGE 9
#define KVPLUGINDRAGF_NODROP 0x1
#define KVPLUGINDRAGF_FOLDER 0x4
struct tKVPLUGINDRAG {
  DWORD kind;
  DWORD flags;
  DWORD listFlags;  // the plug-in list's flags (KVPLUGIN_TRACK: a track plug-in)
  CLSID clsid;
  WCHAR name[256];
};
struct tKVPLUGINDRAGLIST {
  LONG count;
  const tKVPLUGINDRAG* items;
};
// The View menu's "Audio Plug-In": an open window is closed when asked or
// brought forward; a missing one is made with no target. 1 when the window
// exists afterwards.
int FxView_Toggle(HWND owner, BOOL closeIfOpen);
// Shows no target; with keepTarget the target object stays held, so that a
// later refresh can bring it back once its chain has effects again.
void FxView_ShowNoContext(BOOL keepTarget);
// Re-reads the target (gone targets and emptied chains show no target) and
// refills the strip.
void FxView_Refresh();
// The frame's posted update words.
void FxView_OnPostedUpdates(DWORD flags, DWORD flags2);
// The shown track's id: E_FAIL for another kind, KVERR_WINDOWCREATE with no window.
HRESULT FxView_GetShownTrackId(DWORD* id);

// What the window shows, for its callers and tests: the kind (0 with no
// window), the target's name, the strip's plug-in count and names, the
// selected plug-in's index.
LONG FxView_Kind();
LPCWSTR FxView_TargetName();
LONG FxView_StripCount();
LPCWSTR FxView_StripName(LONG index);
LONG FxView_CurrentIndex();
// Selects the plug-in at `index` (clamped to the strip) as a strip click does.
void FxView_Select(LONG index);
BOOL FxView_StripBypassed(LONG index);

// The plug-in button menu's commands on the plug-in at `index`: each one
// undo step; a chain left empty shows no target.
HRESULT FxView_ChainCommand(UINT command, LONG index);
// "Edit Chain...": a bus chain edited in its graph's chain editor, one step
// when the chain changed; a chain left empty shows no target.
#define KVFXVIEW_CMD_EDITCHAIN 403
HRESULT FxView_EditChain();
// Number of page refreshes the window took since it opened.
LONG FxView_RefreshCount();
// A plug-in of the shown chain faulted: it gets no more calls.
BOOL FxView_Faulted();
// The inner parent (commands, notifications) and the chain strip.
HWND FxView_InnerParent();
HWND FxView_StripWindow();

// The mixer's FX command: when exactly one strip is selected, it is not the
// preview bus and its bus has an effect chain, that chain opens in the
// window. The open's result, 0 when nothing opened.
LONG MixerWnd_OpenSelectedBusFx();
// The selected plug-in's property pages: how many it has (0: none shown)
// and which one is shown.
LONG FxView_PageCount();
LONG FxView_CurrentPage();
