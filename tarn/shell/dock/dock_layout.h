// The dock layout: where the frame and every fixed view were, kept between
// runs as one 1096-byte binary preference (metric 101) and as ten named
// layouts (metrics 110-119) of the same form; one view's 72-byte placement
// can be kept on its own under any metric.
#pragma once

#include <vector>

#include "platform/types.h"
#include "platform/window.h"
#include "shell/dock/dock.h"
#include "tarnk/core/settings/metric.h"

#define KVDOCK_LAYOUT_BYTES 1096
#define KVDOCK_SLOT_BYTES 72
#define KVDOCK_GROUPS 10
#define KVDOCK_LAYOUT_METRIC 101
#define KVDOCK_NAMED_LAYOUT_METRIC 110
#define KVDOCK_NAMED_LAYOUTS 10

struct tKVDOCKSLOTPLACEMENT {
  UINT commandId;  // the view's command when it was open, 0 when closed
  DWORD state;
  DWORD dockPosition;
  DWORD groupSlot;
  int dockedWidth;
  int dockedHeight;
  WINDOWPLACEMENT placement;  // length 0: nothing saved for the slot
};

struct tKVDOCKLAYOUT {
  WINDOWPLACEMENT frame;
  int dockSize;          // height, or width when on the side
  BOOL dockMinimized;
  BOOL dockOnSide;
  BOOL applyPlacement;   // named layouts move the frame too
  RECT groups[KVDOCK_GROUPS];  // dock groups 1-10, screen coordinates
  tKVDOCKSLOTPLACEMENT slots[KVDOCK_FIXED_SLOTS];
};

// The layout in force while the program runs.
tKVDOCKLAYOUT& Dock_LiveLayout();

// The stored form, field by field, little-endian. Slot 0 never holds a
// docked window: its bytes are the rectangles of groups 7-10.
void Dock_LayoutToBytes(const tKVDOCKLAYOUT& layout, BYTE out[KVDOCK_LAYOUT_BYTES]);
// FALSE for any size but 1096. Fields out of range (group numbers beyond 10,
// placements of another length) are dropped to their defaults.
BOOL Dock_LayoutFromBytes(const BYTE* bytes, DWORD size, tKVDOCKLAYOUT* layout);
void Dock_SlotToBytes(const tKVDOCKSLOTPLACEMENT& slot, BYTE out[KVDOCK_SLOT_BYTES]);
BOOL Dock_SlotFromBytes(const BYTE* bytes, DWORD size, tKVDOCKSLOTPLACEMENT* slot);

// Every slot a tab of the main dock area in slot order with its default
// size; the frame's placement and the dock area's size and side kept.
void Dock_BuildDefaultLayout(tKVDOCKLAYOUT* layout, const WINDOWPLACEMENT* framePlacement, int dockSize,
                             BOOL onSide);
// The View commands that open a layout's views: open slots that are not
// tabs in slot order, then the tabs by group and position.
std::vector<UINT> Dock_OpenOrder(const tKVDOCKLAYOUT& layout);

// The stored layout, or the default when none of the right size is stored.
void Dock_LoadLayout(HKVMETRIC metric, tKVDOCKLAYOUT* layout, const WINDOWPLACEMENT* framePlacement, int dockSize);
HRESULT Dock_StoreLayout(HKVMETRIC metric, LONG metricId, const tKVDOCKLAYOUT& layout);
// n 0-9: metrics 110-119; E_UNEXPECTED beyond.
HRESULT Dock_SaveNamedLayout(HKVMETRIC metric, int n, const tKVDOCKLAYOUT& layout);
// A missing named layout builds the default and deletes that metric.
HRESULT Dock_LoadNamedLayout(HKVMETRIC metric, int n, tKVDOCKLAYOUT* layout, const WINDOWPLACEMENT* framePlacement,
                             int dockSize);
// Applies a layout to the running frame: views the layout closes are
// closed, open ones moved to its states, missing ones opened by their View
// commands; groups moved, the dock area and, when asked, the frame placed.
HRESULT Dock_ApplyLayout(tKVFRAME* frame, const tKVDOCKLAYOUT& layout);
// Once after the frame is shown: the toolbar, then the live layout's views.
void Dock_OpenStartupViews(tKVFRAME* frame);
// One view's placement: keeps the caller's toolbar bits; 1 when the value
// is missing or not 72 bytes.
HRESULT Dock_SavePlacement(HKVMETRIC metric, LONG metricId, const tKVDOCKSLOTPLACEMENT& slot);
HRESULT Dock_LoadPlacement(HKVMETRIC metric, LONG metricId, tKVDOCKSLOTPLACEMENT* slot);
