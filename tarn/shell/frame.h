// The main frame: class "Tarn.Class.Frame", its context record, layout,
// posted updates, busy overlay, drops and message table.
//
// frame_create.cpp holds creation and tear-down, frame_layout.cpp layout and
// splitters, frame_updates.cpp the posted updates, frame_overlay.cpp the busy
// overlay, frame_drop.cpp drops, frame_wndproc.cpp the message table.
#pragma once

#include "platform/types.h"
#include "platform/shell/drop.h"
#include "platform/window.h"
#include "tarnk/core/containers/list.h"

struct tKVDOCKWND;
struct tKVTRACKVIEW;
class CKvMenuManager;

// Frame state bits.
#define KVFRAME_CLOSING 0x2

// Docked-window slots: 0 is the track view's own entry, 1-12 the views.
#define KVFRAME_SLOTS 13

// Ids of the frame's children.
#define KVFRAME_ID_STATUSBAR 100
#define KVFRAME_ID_MAIN_DOCK 97
#define KVFRAME_ID_TRACKVIEW 99

// Splitter hits.
#define KVFRAME_HIT_NONE 0
#define KVFRAME_HIT_SIDE 2
#define KVFRAME_HIT_DOCK 4
#define KVFRAME_HIT_BAND 6

struct tKVFRAME {
  HWND frameWindow;
  DWORD state;
  int clientWidth, clientHeight;
  int splitterWidth;
  int bandHeight;
  HWND trackViewWindow;
  HWND rememberedFocus;
  RECT trackViewRect;
  HWND mainDockWindow;
  tKVDOCKWND* mainDock;
  int sideWidth, minSideWidth, minRightWidth, dockAreaHeight;
  int minTrackViewHeight;
  int splitters[4];
  int statusBarHeight;
  int workBottom;
  tKVDOCKWND* slots[KVFRAME_SLOTS];
  int activeViewId;
  tKVTRACKVIEW* trackView;
  tKVDOCKWND* eventProps;
  CKvMenuManager* menuManager;
  int busyCount;
  HWND busyOverlay;
  HWND progressDialog;
  HWND tooltip;
  HWND statusBar;
  void* toolbar;
  tKVLIST* dockedWindows;
  tKVLIST* containers;
  tKVDOCKWND* dragTarget;
  DWORD dragInside;
  int dropOwnerId;
  int captureMode;
  DWORD contextHelpMode;
  DWORD deferredAppWord, deferredProjectWord;
  DWORD deferredActivation;
  HICON sizeGrip;
  struct IDropTarget* dropTarget;
  int splitterHit;
  // Layout flags of the main dock area (from the layout blob).
  BOOL dockMinimized;
  BOOL dockOnSide;
  // Splitter drag: where the press was and the offset into the splitter.
  POINT pressPoint;
  int grabOffset;
  BOOL dragStarted;
  // The window that had the focus when the busy overlay came up.
  HWND overlayFocus;
  // Dock groups 1-10 (ids 80-89), null while a group has no window.
  tKVDOCKWND* groups[10];
};

// Private frame messages.
#define WM_FRAME_STARTUP 1536
#define WM_FRAME_ACTIVATE 1537
#define WM_FRAME_DOCK_LAYOUT 1538
#define WM_FRAME_STOP_PLAYBACK 1556
#define WM_FRAME_PROXIES 1638
#define WM_FRAME_NEW_AFTER_JOBS 1640
#define WM_FRAME_PRIVATE_FIRST 1636
#define WM_FRAME_PRIVATE_LAST 1736

// String ids of the frame.
#define IDS_FRAME_NOTHING_DROPPED 1048
#define IDS_FRAME_JOBS_BUSY 1047

#define KVFRAME_CLASS u"Tarn.Class.Frame"
// The program's icon resource (the frame's class icon).
#define KVFRAME_ICON_PROGRAM 128
#define KVFRAME_PLEXI_CLASS u"Tarn.Class.Plexi"
#define KVFRAME_DOC_CLASS u"Tarn.Class.Doc"

HWND Frame_Create(HINSTANCE instance, const WINDOWPLACEMENT* placement);
tKVFRAME* Frame_CreateContext();
void Frame_FreeContext(tKVFRAME* frame);
LRESULT CALLBACK Plexi_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK Frame_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL Frame_OnCreate(tKVFRAME* frame, const CREATESTRUCTW* create);
LRESULT Frame_ProcessPostedUpdates(tKVFRAME* frame, DWORD appWord, DWORD projectWord, BOOL forced);
void Frame_ShowBusyOverlay(tKVFRAME* frame, BOOL fast);
void Frame_HideBusyOverlay(tKVFRAME* frame);
void Frame_Layout(tKVFRAME* frame);
void Frame_OnSize(tKVFRAME* frame, UINT sizeType);
void Frame_ToggleStatusBar(tKVFRAME* frame);
void Frame_SetActiveView(tKVFRAME* frame, int id);
tKVDOCKWND* Frame_FindDockedWindow(tKVFRAME* frame, int id);
void Frame_UpdateAllWindows(tKVFRAME* frame);
void Frame_EnableAll(tKVFRAME* frame, BOOL enable);
void Frame_MinimizeDockArea(tKVFRAME* frame, BOOL minimise);
// The dock area's size as the layout keeps it: its width when it stands
// beside the track view, else its height.
int Frame_DockSize(const tKVFRAME* frame);
void Frame_SetDockSize(tKVFRAME* frame, int size);
LRESULT Frame_OnSplitterMouse(tKVFRAME* frame, UINT msg, WPARAM wParam, LPARAM lParam);
// Drops: names of an HDROP block; `point` in client coordinates.
LRESULT Frame_OnDropFiles(tKVFRAME* frame, HDROP drop);
// The names of a dropped block opened through the open list at a screen
// point (a project opens, media become new tracks, the view there gets them
// too); when none could open the user is told and FALSE returned. The
// caller keeps the block.
BOOL Frame_OpenDroppedFiles(tKVFRAME* frame, HDROP drop, POINT screen, BOOL move);
// The same for an open list of names (the caller keeps it); nothing is
// reported.
BOOL Frame_OpenDroppedList(tKVFRAME* frame, tKVLIST* openList, POINT screen, BOOL move);
// The frame's drop target (frame_droptarget.cpp): registered once start-up
// is complete, revoked when the frame goes.
HRESULT Frame_RegisterDropTarget(tKVFRAME* frame);
void Frame_RevokeDropTarget(tKVFRAME* frame);
// Drags over the frame: the docked window under a screen point (a docked
// one before a floating one), asked whether it takes the drag (mode 4),
// told while the drag is over it (0) and when it leaves (1), given the drop.
tKVDOCKWND* Frame_FindDropTarget(tKVFRAME* frame, POINT screen);
LRESULT Frame_DragOver(tKVFRAME* frame, void* files, POINT screen);
BOOL Frame_DragEnterWindow(tKVFRAME* frame, void* files, POINT screen);
void Frame_DragLeave(tKVFRAME* frame);
BOOL Frame_DropOnView(tKVFRAME* frame, void* files, POINT screen, BOOL move);
// Whether any of the names can be opened; offers the install wizard or the
// replacement dialog for the failures the file layer names.
BOOL Frame_CheckFileIoResults(tKVFRAME* frame, tKVLIST* names);
void Frame_Destroy(HINSTANCE instance);
void Frame_OnStartupMessage(tKVFRAME* frame, HWND splash);
void Frame_OnActivateApp(tKVFRAME* frame, BOOL active);
void Frame_OnDeferredActivate(tKVFRAME* frame, WPARAM wParam);
LRESULT Frame_OnClose(tKVFRAME* frame);
// The frame context of the running program, or NULL.
tKVFRAME* Frame_Context();
// The owner-drawn menu manager of the frame's menus and of the docked
// windows' popups.
HRESULT Frame_CreateMenuManager(tKVFRAME* frame);
void Frame_DestroyMenuManager(tKVFRAME* frame);
// TRUE when the menu manager took the message (its answer in *result).
BOOL Frame_MenuManagerMessage(tKVFRAME* frame, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Help: the topic of a command range (0 none), WM_HELP and WM_MENUSELECT.
DWORD Frame_HelpTopicOfCommand(UINT id);
LRESULT Frame_OnHelp(tKVFRAME* frame, const struct HELPINFO* info);
void Frame_OnMenuSelect(tKVFRAME* frame, UINT item, UINT flags, HMENU menu);
