// The effect chain window's record and the pieces its files share:
// fxview.cpp (opening, retargeting, refresh), fxview_wnd.cpp (windows,
// layout, painting), fxview_strip.cpp (the chain strip and its edits),
// fxview_drop.cpp (drops and new FX buses), fxview_pages.cpp (pages).
#pragma once

#include "mixer/fxview.h"
#include "mixer/fxview_edit.h"
#include "mixer/fxview_automation.h"
#include "mixer/fxview_pages.h"
#include "mixer/fxview_presets.h"
#include "platform/types.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "project/project.h"

struct IKvFxSource;
struct IKVMixerIn;
struct tKVDOCKWND;
struct tKVTRACK;

#define KVFXVIEW_NAME_CHARS 260
// The strip lists at most this many plug-ins (a track holds no more).
#define KVFXVIEW_STRIP_MAX 32
#define KVFXVIEW_STRIP_TEXT 32

// Child ids of the inner parent.
#define KVFXVIEW_ID_PAGESITE 200
#define KVFXVIEW_ID_PAGETABS 201
#define KVFXVIEW_ID_HEADERBAR 203
#define KVFXVIEW_ID_STRIP 205

// Commands of the header toolbar and the plug-in button menu.
#define KVFXVIEW_CMD_REMOVESELECTED 412
#define KVFXVIEW_CMD_JUMPFIRST 8300

// The open request every way of showing a target fills.
struct FxViewOpen {
  IKvFxSource* target = nullptr;  // reference passes to the window
  LONG busIndex = 0;
  LONG kind = 0;
  tKVPROJECT* project = nullptr;
  void* opener = nullptr;
  tKVTRACK* track = nullptr;
  IKVMixerIn* bus = nullptr;  // a reference
  EBUSTYPE busType = 0;
  WCHAR name[KVFXVIEW_NAME_CHARS] = {};
  SIZE sizeHint{};
  HWND focus = nullptr;
  BOOL alwaysChoose = FALSE;
  BOOL neverChoose = FALSE;
  LONG requestedIndex = -1;
};

struct tKVFXVIEWSTRIPITEM {
  WCHAR name[KVFXVIEW_STRIP_TEXT];
  BOOL bypassed;
};

struct tKVFXVIEW {
  FxViewOpen target;
  WCHAR name[KVFXVIEW_NAME_CHARS] = {};
  tKVFXVIEWSTRIPITEM strip[KVFXVIEW_STRIP_MAX] = {};
  LONG stripCount = 0;
  LONG current = -1;
  LONG refreshes = 0;
  BOOL closing = FALSE;
  // A plug-in faulted: the chain gets no more calls until it is rebuilt
  // (the window retargeted).
  BOOL faulted = FALSE;
  BOOL chooserRunning = FALSE;
  BOOL dropHighlight = FALSE;
  HWND inner = nullptr;  // "Brenvik.FxViewParent", holds every control
  HWND stripWnd = nullptr;
  HWND toolbarWrapper = nullptr;
  HWND toolbar = nullptr;
  HWND mutedLabel = nullptr;
  HWND focusOnOpen = nullptr;
  RECT client{};
  RECT pageArea{};
  RECT box{};
  tKVFXVIEWPAGES pages;
  tKVFXVIEWPRESETROW presets;  // the plug-in's and the chain's presets
};

// The open window's record (null when the window is closed).
tKVFXVIEW* FxView_Record();
tKVDOCKWND* FxView_Dock();
HWND FxView_Owner();

// A call into plug-in code under the "FxView" guard: a fault is reported
// as a crash of that name, marks the chain faulted and answers FALSE.
BOOL FxView_Guarded(void (*call)(void*), void* context, BOOL* faulted);

bool FxView_HasTarget(const tKVFXVIEW* v);
// False when the target is gone or its chain was emptied.
bool FxView_TargetValid(tKVFXVIEW* v);
tKVFXVIEWTARGET FxView_EditTarget(const tKVFXVIEW* v);
// What the automation controls and the preset rows need of the window.
tKVFXVIEWAUTO FxView_AutoView(const tKVFXVIEW* v);
// The preset rows and automation buttons of the selected plug-in, again.
void FxView_FillPresetRow(tKVFXVIEW* v);
// The chain's plug-ins of a request, read under the guard.
LONG FxView_ReadChain(const FxViewOpen& target, tKVFXVIEWSTRIPITEM* items, BOOL* faulted);
void FxView_CopyName(WCHAR* to, LPCWSTR from, LONG n);

// Strip and selection (fxview_strip.cpp).
void FxView_RebuildStrip(tKVFXVIEW* v);
void FxView_SelectPlugIn(tKVFXVIEW* v, LONG index);
void FxView_UpdateToolbars(tKVFXVIEW* v);
// After an edit of the chain: the strip read again, an emptied chain shows
// no target, else `select` (clamped) is selected and snapshotted.
void FxView_AfterChainEdit(tKVFXVIEW* v, LONG select, BOOL remember);
LRESULT FxView_OnNotify(tKVFXVIEW* v, int control, NMHDR* note);

// Windows (fxview_wnd.cpp).
// The dock window's children: the inner parent and its controls.
void FxView_OnCreate(tKVFXVIEW* v, tKVDOCKWND* dock);
LRESULT FxView_WndProc(tKVDOCKWND* dock, UINT msg, WPARAM wParam, LPARAM lParam);
void FxView_OnContainerChanged(tKVDOCKWND* dock, HWND container);
void FxView_Layout(tKVFXVIEW* v);
void FxView_Invalidate(tKVFXVIEW* v);
// Fits the page site to the pages; `exact` (a frame double-click) may
// shrink a floating window.
void FxView_FitPages(tKVFXVIEW* v, BOOL exact);

// Remembered selections of the window's kind.
LONG FxView_GetRememberedIndex(const tKVFXVIEW* v);
LONG FxView_SetRememberedIndex(const tKVFXVIEW* v, LONG index);
BOOL FxView_IsTargetMuted(const tKVFXVIEW* v);

// Pages (fxview_pages.cpp).
void FxView_LoadPages(tKVFXVIEW* v, IBaseFilter* filter);
void FxView_ActivatePage(tKVFXVIEW* v, LONG index);
void FxView_ReleasePage(tKVFXVIEW* v);
void FxView_ShowPageArea(tKVFXVIEW* v, BOOL active);
void FxView_ShowPlugInHelp(tKVFXVIEW* v);
void FxView_CreatePageWindows(tKVFXVIEW* v);
void FxView_DestroyPages(tKVFXVIEW* v);

// Opening (fxview.cpp).
HRESULT FxView_OnDockCreate(WINDOWPLACEMENT* placement, FxViewOpen* request);
// Lets the target go; with the dock (the window's end) the record too.
void FxView_OnDockDestroy(tKVDOCKWND* dock);
// Retargets the open window; the request's references pass on.
LONG FxView_Show(FxViewOpen* request, BOOL activate);
HRESULT FxView_RunChooserOn(tKVFXVIEW* v, LONG* selected);

// Commands of the inner parent (fxview_strip.cpp).
LRESULT FxView_OnCommand(tKVFXVIEW* v, UINT command, HWND control);

// Drops (fxview_drop.cpp): states 0 over, 1 leave, 2 query, 3 drop.
#define KVFXVIEW_DROP_OVER 0
#define KVFXVIEW_DROP_LEAVE 1
#define KVFXVIEW_DROP_QUERY 2
#define KVFXVIEW_DROP_DO 3
LRESULT FxView_DragDrop(tKVFXVIEW* v, const tKVPLUGINDRAGLIST* list, int x, int y, int state);
LRESULT FxView_DropPlugIns(tKVFXVIEW* v, const tKVPLUGINDRAGLIST* list, int x, int y, int state);

// The inner parent's procedure and the "FX Muted" label (fxview_wnd.cpp).
LRESULT FxViewParent_WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
HWND FxView_MakeMutedLabel(tKVFXVIEW* v);
