// The docking framework: docked windows with the nine operations their
// views supply, containers of class "Tarn.Class.Doc", dock groups with
// columns and tabs, and the layout blob that keeps them between runs.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"

struct tKVFRAME;
struct tKVDOCKWND;
struct tKVLIST;

typedef LRESULT (*KVDOCKWNDPROC)(tKVDOCKWND* dock, UINT msg, WPARAM wParam, LPARAM lParam);
typedef void (*KVDOCKRECREATEDPROC)(tKVDOCKWND* dock, HWND container);
typedef HRESULT (*KVDOCKCREATEPROC)(void* owner, tKVDOCKWND* dock, WINDOWPLACEMENT* placement, LPARAM param);
typedef void (*KVDOCKDESTROYPROC)(tKVDOCKWND* dock);
typedef void (*KVDOCKHOVERPROC)(tKVDOCKWND* dock, int part);
typedef LRESULT (*KVDOCKDROPPROC)(tKVDOCKWND* dock, void* files, int x, int y, int mode);
typedef void (*KVDOCKTEAROFFPROC)(tKVDOCKWND* dock, int tearOff, int phase);
// A bound key's command, with the modifiers held and the key message's lParam.
typedef LRESULT (*KVDOCKCOMMANDPROC)(tKVDOCKWND* dock, UINT command, DWORD modifiers, LPARAM lParam);
typedef BOOL (*KVDOCKKEYFILTERPROC)(tKVDOCKWND* dock, MSG* msg);

struct tKVDOCKOPS {
  KVDOCKWNDPROC wndProc;
  KVDOCKRECREATEDPROC recreated;
  KVDOCKCREATEPROC create;
  KVDOCKDESTROYPROC destroy;
  KVDOCKHOVERPROC headerHover;
  KVDOCKDROPPROC dragDrop;
  KVDOCKTEAROFFPROC tearOff;
  KVDOCKCOMMANDPROC keyCommand;
  KVDOCKKEYFILTERPROC keyFilter;
};

// Drag-and-drop modes of the drop operation.
// Asked of a view before its container closes: nonzero keeps it open (a
// view that does not answer gets 0 from the default handling and closes).
#define KVDOCK_QUERYCLOSE (WM_APP + 0x0D0C)
// Sent to a floating view whose frame was double-clicked: it takes its
// natural size.
#define KVDOCK_MSG_FIT 1565

#define KVDOCK_DRAG_OVER 0
#define KVDOCK_DRAG_LEAVE 1
#define KVDOCK_DROP_MOVE 2
#define KVDOCK_DROP_COPY 3
#define KVDOCK_DRAG_ACCEPT 4

// State flags.
#define KVDOCK_STATE_MASK 0x7
#define KVDOCK_STATE_TOPLEVEL 0
#define KVDOCK_STATE_FLOATING 1
#define KVDOCK_STATE_DOCKED 2
#define KVDOCK_STATE_GROUP 3
#define KVDOCK_STATE_TORN 0x4
#define KVDOCK_TOOLBAR 0x10
#define KVDOCK_TOOLBAR_ALLOWED 0x20
#define KVDOCK_IS_GROUP 0x40
#define KVDOCK_DRAGGING_TO_TARGET 0x80
#define KVDOCK_MAXIMIZED_COLUMN 0x40000
#define KVDOCK_KEYS_OWN 0x2000  // the view resolves its own keys
#define KVDOCK_KEYS_TO_TRACKVIEW 0x80000
#define KVDOCK_CAPTION_BAR 0x100000

// Dock position: low 16 bits flags, high 16 bits the group number.
#define KVDOCK_POS_IN_GROUP 0x2
// Group slot: bits 4-9 column, 10-15 tab position, bit 0 shown tab.
#define KVDOCK_SLOT_SHOWN 0x1
inline DWORD Dock_SlotColumn(DWORD slot) { return (slot >> 4) & 0x3F; }
inline DWORD Dock_SlotTab(DWORD slot) { return (slot >> 10) & 0x3F; }
inline DWORD Dock_MakeSlot(DWORD column, DWORD tab, bool shown) {
  return ((column & 0x3F) << 4) | ((tab & 0x3F) << 10) | (shown ? KVDOCK_SLOT_SHOWN : 0);
}

// Ids.
#define KVDOCK_ID_MAIN_AREA 97
#define KVDOCK_ID_GROUP_FIRST 80  // groups 1-10 are 80-89
#define KVDOCK_ID_EVENT_PROPS 401
#define KVDOCK_FIXED_SLOTS 13

struct tKVDOCKWND {
  const tKVDOCKOPS* ops;
  HWND view;
  tKVFRAME* frame;
  HWND container;
  DWORD state;
  DWORD dockPosition;
  DWORD groupSlot;
  tKVDOCKWND* group;
  int id;
  void* owner;
  int headerState;
  HWND overlay;
  UINT commandId;
  int floatLeft, floatTop, floatWidth, floatHeight;
  RECT insets;
  int dockedWidth, dockedHeight;
  int moveState;
  RECT moveStart;
  POINT grabOffset;
  POINT startPoint;
  DWORD useStartPoint;
  // The view's binding table variable (one of the key contexts), or null.
  tKVLIST** keys;
  DWORD privateSize;
  // Set while the container is being made: a container whose creation fails
  // is torn down inside CreateWindowExW, and the record then stays with the
  // caller that frees it.
  BOOL creatingContainer;
};

// The view's private area follows the header.
inline void* Dock_Private(tKVDOCKWND* dock) { return dock + 1; }

// The View menu command of each fixed slot.
UINT Dock_SlotCommand(int slot);
// The slot of a View menu command, or -1.
int Dock_SlotOfCommand(UINT command);

// The main dock area of the frame (a dock group with id 97).
tKVDOCKWND* Dock_CreateMainArea(tKVFRAME* frame);
// Closes the container, tells the view and frees the record; a dock group
// left without windows closes too (never the main dock area).
void Dock_DestroyWindow(tKVDOCKWND* dock);

// Creation. `flags` carries the wanted state bits (0x43) and 0x20 when the
// view allows toolbar mode; a slot id (below 13) takes the saved state.
tKVDOCKWND* Dock_AllocWindow(DWORD flags, void* owner, const tKVDOCKOPS* ops, WINDOWPLACEMENT* placement, int id,
                             DWORD privateSize, LPARAM param);
HWND Dock_CreateContainer(tKVDOCKWND* dock, LPCWSTR title, const WINDOWPLACEMENT* placement);
tKVDOCKWND* Dock_CreateWindow(DWORD flags, void* owner, const tKVDOCKOPS* ops, LPCWSTR title,
                              WINDOWPLACEMENT* placement, int id, int ignored, DWORD privateSize, LPARAM param);
// The group of a dock position (group number in the high word; 0 the main
// dock area), made at its saved rectangle when missing.
tKVDOCKWND* Dock_FindOrCreateGroup(tKVFRAME* frame, DWORD dockPosition, tKVDOCKWND* remembered);
// The container style and extended style of a state.
void Dock_StyleForState(DWORD state, DWORD* style, DWORD* exStyle);
// The border added around the client area in a state.
RECT Dock_InsetsForState(DWORD state);

// State changes: a new container for the new state, the view moved into it.
void Dock_ChangeState(tKVDOCKWND* dock, DWORD newState, DWORD dockPosition, DWORD groupSlot, BOOL dragging);
// 1 tears the window off its dock (state bit 0x4 toggled), 0 closes it.
void Dock_ShowHide(tKVDOCKWND* dock, int tearOff);
LRESULT Dock_SysCommand(tKVDOCKWND* dock, UINT command, LPARAM lParam);
void Dock_AppendStateMenu(tKVDOCKWND* dock, HMENU menu);
void Dock_Activate(tKVDOCKWND* dock);
void Dock_SetClientSize(tKVDOCKWND* dock, int width, int height);
void Dock_SetDefaultSize(tKVDOCKWND* dock, WINDOWPLACEMENT* placement);

// The tab strip of a dock group's column.
#define KVDOCK_ID_TABSTRIP 96

// The window being moved, with where it would dock (the move loop).
tKVDOCKWND* Dock_MovingWindow();

// Modal docked windows: the record shown as a modal dialog over the
// disabled frame; the dialog's result.
INT_PTR Dock_RunModal(DWORD flags, void* owner, const tKVDOCKOPS* ops, LPCWSTR title, WINDOWPLACEMENT* placement,
                      int id, DWORD privateSize, LPARAM param);
int Dock_ModalDepth();
// The Esc step of the message loop: IDCANCEL to the active docked window.
void Dock_EscapeToActive(MSG* msg);
LRESULT CALLBACK Doc_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL Dock_RegisterClass(HINSTANCE instance);
