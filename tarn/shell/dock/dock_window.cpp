// Docked-window records: allocation, containers, dock groups, tear-down.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/window/menu.h"
#include "platform/window/metrics.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_group.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/core/ui/winplacement.h"

namespace {

constexpr DWORD kStateBits = 0x43;
constexpr int kCaptionStrip = 15;
constexpr int kDockedBorder = 2;

struct StateStyle {
  DWORD style, exStyle;
};
// Indexed by the state under KVDOCK_STATE_MASK, so the state values fix the order of the rows.
// Rows 2, 3 and 7 carry WS_CHILD, which Dock_CreateContainer later tests to choose between a child
// id and no menu.
constexpr StateStyle kStateStyles[8] = {
    {0x82CF0000, 0x40300}, {0x82CC0000, 0x180}, {0x46000000, 0},     {0x46800000, 0x108},
    {0x82CC0000, 0x40300}, {0x82CC0000, 0x80},  {0x86000000, 0x200}, {0x46800000, 0x100},
};

// One zeroed block holds the record and, behind it, privateSize bytes for the view. No constructor
// runs on either part, so the create hook has to build whatever needs more than zero bytes. Null
// when memory runs out.
tKVDOCKWND* NewRecord(tKVFRAME* frame, int id, DWORD privateSize) {
  size_t bytes = sizeof(tKVDOCKWND) + privateSize;
  void* mem = ::operator new(bytes, std::nothrow);
  if (!mem) return nullptr;
  std::memset(mem, 0, bytes);
  auto* dock = static_cast<tKVDOCKWND*>(mem);
  dock->frame = frame;
  dock->id = id;
  dock->headerState = static_cast<int>(0x80000000u);
  dock->privateSize = privateSize;
  return dock;
}

// For records whose create hook succeeded: the destroy hook runs while the block is still there.
// When create itself failed, callers delete the block directly and skip the hook.
void FreeRecord(tKVDOCKWND* dock) {
  if (dock->ops && dock->ops->destroy) dock->ops->destroy(dock);
  ::operator delete(dock);
}

// Seven twelfths of the system caption, at least 9 pixels. Multiplying first matters in integer
// arithmetic: 23 * 7 / 12 gives 13, while 7 / 12 alone would be 0.
int SmallCaptionHeight() { return std::max(9, GetSystemMetrics(SM_CYCAPTION) * 7 / 12); }

}  // namespace

// Takes the table row, replaces it for groups whose state index is at most KVDOCK_STATE_FLOATING,
// and then lets the state alone decide the scroll bars: bits 0x400 and 0x800 shifted left by 10
// become 0x100000 (WS_HSCROLL) and 0x200000 (WS_VSCROLL).
void Dock_StyleForState(DWORD state, DWORD* style, DWORD* exStyle) {
  const StateStyle& s = kStateStyles[state & KVDOCK_STATE_MASK];
  *style = s.style;
  *exStyle = s.exStyle;
  if ((state & KVDOCK_IS_GROUP) && (state & KVDOCK_STATE_MASK) <= KVDOCK_STATE_FLOATING) {
    *style = 0x82CC0000;
    *exStyle = 0x180;
  }
  *style = (*style & ~0x00300000u) | ((state & 0xC00) << 10);
}

RECT Dock_InsetsForState(DWORD state) {
  RECT r{};
  const DWORD index = state & KVDOCK_STATE_MASK;
  // A window inside a group has its caption strip on the left: 15 pixels, or 17 with 2 on the
  // other sides for a toolbar.
  if (index == KVDOCK_STATE_GROUP && !(state & KVDOCK_IS_GROUP)) {
    r.left = kCaptionStrip;
    if (state & KVDOCK_TOOLBAR) {
      r.left += 2;
      r.top = r.right = r.bottom = 2;
    }
  } else if (index == KVDOCK_STATE_DOCKED || index == KVDOCK_STATE_GROUP) {
    if (!(state & KVDOCK_IS_GROUP)) r = RECT{kDockedBorder, kDockedBorder, kDockedBorder, kDockedBorder};
  } else {
    DWORD style, ex;
    Dock_StyleForState(state, &style, &ex);
    // Growing an empty rectangle yields the frame widths as offsets: a result of {-8, -31, 8, 8}
    // becomes insets of 8, 31, 8 and 8.
    RECT w{0, 0, 0, 0};
    AdjustWindowRectEx(&w, style, FALSE, ex);
    r = RECT{-w.left, -w.top, w.right, w.bottom};
  }
  if ((state & KVDOCK_CAPTION_BAR) && !(state & KVDOCK_STATE_TORN)) r.top += SmallCaptionHeight();
  return r;
}

BOOL Dock_RegisterClass(HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = Doc_WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = KVFRAME_DOC_CLASS;
  return RegisterClassW(&wc) != 0;
}

// The result is not stored in frame->mainDock here, yet Dock_FindOrCreateGroup returns that field
// for group number 0, so it must be set before a window docks.
tKVDOCKWND* Dock_CreateMainArea(tKVFRAME* frame) {
  tKVDOCKWND* dock = NewRecord(frame, KVDOCK_ID_MAIN_AREA, sizeof(tKVDOCKGROUPDATA));
  if (!dock) return nullptr;
  dock->ops = Dock_GroupOps();
  dock->state = KVDOCK_STATE_DOCKED | KVDOCK_IS_GROUP;
  if (FAILED(dock->ops->create(frame, dock, nullptr, 0))) {
    ::operator delete(dock);
    return nullptr;
  }
  // CreateWindowExW sends messages before it returns, while dock->container is still null; the
  // flag marks that span for code reached from the window procedure.
  dock->creatingContainer = TRUE;
  dock->container = CreateWindowExW(0, KVFRAME_DOC_CLASS, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                                    0, frame->frameWindow,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVDOCK_ID_MAIN_AREA)),
                                    App_State().instance, dock);
  dock->creatingContainer = FALSE;
  if (!dock->container) {
    FreeRecord(dock);
    return nullptr;
  }
  return dock;
}

tKVDOCKWND* Dock_AllocWindow(DWORD flags, void* owner, const tKVDOCKOPS* ops, WINDOWPLACEMENT* placement, int id,
                             DWORD privateSize, LPARAM param) {
  tKVFRAME* frame = Frame_Context();
  tKVDOCKWND* dock = NewRecord(frame, id, privateSize);
  if (!dock) return nullptr;
  dock->ops = ops;
  dock->owner = owner;
  dock->state = flags;
  if (flags & KVDOCK_TOOLBAR) dock->dockPosition |= KVDOCK_TOOLBAR;
  WINDOWPLACEMENT local{};
  if (!placement) placement = &local;
  if (id >= 0 && id < KVDOCK_FIXED_SLOTS) {
    tKVDOCKSLOTPLACEMENT& saved = Dock_LiveLayout().slots[id];
    // A saved layout entry counts only when its length is valid. It then overrides the caller's
    // placement and the low state bits: saved.state 0x12 contributes 0x12 when toolbars are
    // allowed, else just 0x2. Without such an entry the caller's values seed the layout. Slot 0
    // takes no part in this.
    if (id > 0 && saved.placement.length == sizeof(WINDOWPLACEMENT)) {
      DWORD keep = (flags & KVDOCK_TOOLBAR_ALLOWED) ? 0x13 : 0x3;
      dock->state = (flags & ~keep) | (saved.state & keep);
      dock->dockedWidth = saved.dockedWidth;
      dock->dockedHeight = saved.dockedHeight;
      dock->dockPosition = saved.dockPosition;
      dock->groupSlot = saved.groupSlot;
      *placement = saved.placement;
    } else if (id > 0) {
      saved.state = flags;
      saved.placement = *placement;
    }
    dock->commandId = Dock_SlotCommand(id);
  }
  if (placement->length != sizeof(WINDOWPLACEMENT)) {
    *placement = WINDOWPLACEMENT{};
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->showCmd = SW_SHOWNORMAL;
    placement->rcNormalPosition = RECT{40, 20, 440, 320};
  }
  // The hook gets the record and the placement by pointer and may change both, which is why the
  // default state, the insets and the float size are worked out after it.
  if (ops && ops->create && FAILED(ops->create(owner, dock, placement, param))) {
    ::operator delete(dock);  // the view made nothing to free
    return nullptr;
  }
  if (!(dock->state & kStateBits)) dock->state |= KVDOCK_STATE_DOCKED;
  DWORD index = dock->state & KVDOCK_STATE_MASK;
  if (index == KVDOCK_STATE_FLOATING || index == KVDOCK_STATE_TOPLEVEL) KvFixWindowPlacement(placement);
  dock->insets = Dock_InsetsForState(dock->state);
  const RECT& n = placement->rcNormalPosition;
  dock->floatLeft = n.left;
  dock->floatTop = n.top;
  dock->floatWidth = n.right - n.left;
  dock->floatHeight = n.bottom - n.top;
  // Outside a dock the docked size follows the float size, so the fallback rectangle {40, 20, 440,
  // 320} gives 400 by 300 for both. Docked and grouped windows keep the docked size they have.
  if (index != KVDOCK_STATE_DOCKED && index != KVDOCK_STATE_GROUP) {
    dock->dockedWidth = dock->floatWidth;
    dock->dockedHeight = dock->floatHeight;
  }
  return dock;
}

// The high word of dockPosition is the group number: 0x00020000 means group 2, kept in groups[1],
// and 0 means the main area. Numbers above KVDOCK_GROUPS give null.
tKVDOCKWND* Dock_FindOrCreateGroup(tKVFRAME* frame, DWORD dockPosition, tKVDOCKWND* remembered) {
  if (!frame) return nullptr;
  DWORD number = dockPosition >> 16;
  if (number == 0) return frame->mainDock;
  if (number > KVDOCK_GROUPS) return nullptr;
  if (tKVDOCKWND* g = frame->groups[number - 1]) return g;
  if (remembered && remembered == frame->groups[number - 1]) return remembered;
  WINDOWPLACEMENT place{};
  place.length = sizeof place;
  place.showCmd = SW_SHOWNORMAL;
  place.rcNormalPosition = Dock_LiveLayout().groups[number - 1];
  if (place.rcNormalPosition.right - place.rcNormalPosition.left < KVDOCK_MIN_COLUMN_WIDTH ||
      place.rcNormalPosition.bottom - place.rcNormalPosition.top < KVDOCK_MIN_COLUMN_WIDTH)
    place.rcNormalPosition = RECT{60, 60, 560, 360};
  // KVDOCK_IS_GROUP keeps Dock_CreateContainer from looking for a group again, which ends the
  // recursion between these functions. If creation fails, null lands in the array and the next
  // request tries again.
  tKVDOCKWND* group = Dock_CreateWindow(KVDOCK_IS_GROUP | KVDOCK_STATE_FLOATING, frame, Dock_GroupOps(),
                                        App_String(1314), &place,
                                        KVDOCK_ID_GROUP_FIRST + static_cast<int>(number) - 1, 0,
                                        sizeof(tKVDOCKGROUPDATA), 0);
  frame->groups[number - 1] = group;
  return group;
}

HWND Dock_CreateContainer(tKVDOCKWND* dock, LPCWSTR title, const WINDOWPLACEMENT* placement) {
  tKVFRAME* frame = dock->frame;
  DWORD index = dock->state & KVDOCK_STATE_MASK;
  tKVDOCKWND* group = nullptr;
  const bool member = !(dock->state & (KVDOCK_IS_GROUP | KVDOCK_TOOLBAR));
  if (member && (index == KVDOCK_STATE_GROUP || index == KVDOCK_STATE_DOCKED)) {
    group = Dock_FindOrCreateGroup(frame, index == KVDOCK_STATE_DOCKED ? 0 : dock->dockPosition, dock->group);
    if (!group) {
      // The group could not be made: float where it was.
      DWORD number = dock->dockPosition >> 16;
      dock->state = (dock->state & ~static_cast<DWORD>(KVDOCK_STATE_MASK)) | KVDOCK_STATE_FLOATING;
      if (number >= 1 && number <= KVDOCK_GROUPS) {
        const RECT& r = Dock_LiveLayout().groups[number - 1];
        if (r.right > r.left && r.bottom > r.top) {
          dock->floatLeft = r.left;
          dock->floatTop = r.top;
          dock->floatWidth = r.right - r.left;
          dock->floatHeight = r.bottom - r.top;
        }
      }
      dock->dockPosition &= 0xFFFF;
      index = KVDOCK_STATE_FLOATING;
    } else {
      // Docked and grouped members both end as KVDOCK_STATE_GROUP; the group number tells them
      // apart. Number 2 puts 2 in the high word and sets KVDOCK_POS_IN_GROUP, number 0 leaves both
      // clear.
      dock->state = (dock->state & ~static_cast<DWORD>(KVDOCK_STATE_MASK)) | KVDOCK_STATE_GROUP;
      dock->dockPosition = (dock->dockPosition & 0xFFFF & ~static_cast<DWORD>(KVDOCK_POS_IN_GROUP)) |
                           (static_cast<DWORD>(Dock_GroupNumber(group)) << 16) |
                           (Dock_GroupNumber(group) ? KVDOCK_POS_IN_GROUP : 0);
      index = KVDOCK_STATE_GROUP;
      if (group == frame->mainDock && frame->dockMinimized) Frame_MinimizeDockArea(frame, FALSE);
    }
  }
  dock->insets = Dock_InsetsForState(dock->state);
  DWORD style, ex;
  Dock_StyleForState(dock->state, &style, &ex);
  // Created hidden; Dock_CreateWindow shows it once placement and group membership are settled.
  style &= ~static_cast<DWORD>(WS_VISIBLE);
  HWND parent = group ? group->container : (frame ? frame->frameWindow : nullptr);
  int x = dock->floatLeft, y = dock->floatTop, w = dock->floatWidth, h = dock->floatHeight;
  if (group) {
    x = y = 0;
    w = std::max(0, dock->dockedWidth);
    h = std::max(0, dock->dockedHeight);
  }
  HMENU idMenu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(dock->id)) : nullptr;
  dock->creatingContainer = TRUE;
  HWND container = CreateWindowExW(ex, KVFRAME_DOC_CLASS, title, style, x, y, w, h, parent, idMenu,
                                   App_State().instance, dock);
  dock->creatingContainer = FALSE;
  if (!container) {
    dock->container = nullptr;
    // A dock group made for this window alone must not stay behind empty.
    if (group && group != frame->mainDock && Dock_GroupData(group) && Dock_GroupData(group)->members.empty())
      Dock_DestroyWindow(group);
    return nullptr;
  }
  dock->container = container;
  // A window with a system menu offers its state changes there; every state
  // change makes a new container, so the check marks are always current.
  if ((style & WS_SYSMENU) && !(dock->state & KVDOCK_IS_GROUP))
    if (HMENU system = GetSystemMenu(container, FALSE)) Dock_AppendStateMenu(dock, system);
  if (!group && placement && !(style & WS_CHILD)) {
    WINDOWPLACEMENT p = *placement;
    // The rectangle comes from the record because the fallback to floating may have moved the
    // window, and SW_HIDE stops SetWindowPlacement from showing it early.
    p.rcNormalPosition = RECT{x, y, x + w, y + h};
    p.showCmd = SW_HIDE;
    SetWindowPlacement(container, &p);
  }
  if (group) Dock_GroupInsert(group, dock);
  return container;
}

tKVDOCKWND* Dock_CreateWindow(DWORD flags, void* owner, const tKVDOCKOPS* ops, LPCWSTR title,
                              WINDOWPLACEMENT* placement, int id, int, DWORD privateSize, LPARAM param) {
  WINDOWPLACEMENT local{};
  if (placement) local = *placement;
  tKVDOCKWND* dock = Dock_AllocWindow(flags, owner, ops, &local, id, privateSize, param);
  if (!dock) return nullptr;
  // The create hook has succeeded by now, so a failure here needs FreeRecord with its destroy
  // hook.
  if (!Dock_CreateContainer(dock, title, &local)) {
    FreeRecord(dock);
    return nullptr;
  }
  if (dock->frame && id >= 0 && id < KVDOCK_FIXED_SLOTS) dock->frame->slots[id] = dock;
  ShowWindow(dock->container, (dock->state & KVDOCK_STATE_MASK) <= KVDOCK_STATE_FLOATING ? SW_SHOWNOACTIVATE
                                                                                          : SW_SHOW);
  if (dock->group) Dock_LayoutGroup(dock->group);
  return dock;
}

// Order matters: members first, then the tearOff hook while the window may still exist, then the
// window, the frame's pointers, the group's member list and last the record.
void Dock_DestroyWindow(tKVDOCKWND* dock) {
  if (!dock) return;
  tKVFRAME* frame = dock->frame;
  // The loop relies on each member's own destruction taking it off this list through
  // Dock_GroupRemove.
  if (tKVDOCKGROUPDATA* g = Dock_GroupData(dock)) {
    // Members go first; the last one leaving must not close the group again.
    dock->id = KVDOCK_ID_MAIN_AREA;
    while (!g->members.empty()) Dock_DestroyWindow(g->members.back());
  }
  if (dock->ops && dock->ops->tearOff) dock->ops->tearOff(dock, 0, 1);
  if (HWND c = dock->container) {
    // Cutting both links first keeps messages sent during DestroyWindow from finding the record.
    // IsWindow covers a handle that is already gone.
    dock->container = nullptr;
    SetWindowLongPtrW(c, GWLP_USERDATA, 0);
    if (IsWindow(c)) DestroyWindow(c);
  }
  // Kept aside for the closing tearOff call, which runs after the record is freed and therefore
  // gets null.
  const tKVDOCKOPS* ops = dock->ops;
  if (frame) {
    if (dock->id >= 0 && dock->id < KVDOCK_FIXED_SLOTS && frame->slots[dock->id] == dock) frame->slots[dock->id] = nullptr;
    for (tKVDOCKWND*& g : frame->groups)
      if (g == dock) g = nullptr;
    if (frame->mainDock == dock) {
      frame->mainDock = nullptr;
      frame->mainDockWindow = nullptr;
    }
    if (frame->dragTarget == dock) frame->dragTarget = nullptr;
  }
  if (tKVDOCKWND* group = dock->group) Dock_GroupRemove(group, dock);
  FreeRecord(dock);
  if (ops && ops->tearOff) ops->tearOff(nullptr, 0, 0);
}

// Sends IDCANCEL to the active view's container and waits for it to be handled. The message itself
// is left as it is, and one addressed to a child of the container still leads to the command.
void Dock_EscapeToActive(MSG* msg) {
  tKVFRAME* frame = Frame_Context();
  if (!frame) return;
  tKVDOCKWND* active = Frame_FindDockedWindow(frame, frame->activeViewId);
  if (!active || !active->container) return;
  if (msg->hwnd == active->container) return;  // already meant for it
  SendMessageW(active->container, WM_COMMAND, IDCANCEL, 0);
}
