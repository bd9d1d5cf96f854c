// Docked windows on a headless frame: groups, state changes, drag-to-dock,
// tear-off, applying layouts, header arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/menu.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_group.h"
#include "shell/dock/dock_header.h"
#include "shell/dock/dock_layout.h"
#include "shell_support.h"

namespace {

// Sends docked windows the messages a user's actions would cause, then reads the frame's slot and
// group tables to see where the views ended up. The test views are plain static controls whose
// operation table reports back through globals: a log of destructions, recreations, tear-offs and
// fit requests, and a list of drops. The log and the live layout outlive a single test, so the
// fixture resets them before a test builds its windows. The last two tests need no window and
// check column and header arithmetic.
struct DockViewLog {
  std::vector<int> tearOffs;  // tearOff * 10 + phase
  int recreated = 0;
  int destroyed = 0;
  int fits = 0;
};
DockViewLog g_dockViewLog;

// The last argument of Dock_AllocWindow and Dock_CreateWindow arrives here as `param`, so a test
// chooses the outcome: S_OK lets creation go on, E_FAIL makes it fail.
HRESULT DockTestCreate(void*, tKVDOCKWND*, WINDOWPLACEMENT*, LPARAM param) { return static_cast<HRESULT>(param); }
void DockTestDestroy(tKVDOCKWND*) { ++g_dockViewLog.destroyed; }
void DockTestRecreated(tKVDOCKWND*, HWND) { ++g_dockViewLog.recreated; }
void DockTestTearOff(tKVDOCKWND*, int tearOff, int phase) { g_dockViewLog.tearOffs.push_back(tearOff * 10 + phase); }
LRESULT DockTestProc(tKVDOCKWND* d, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == KVDOCK_MSG_FIT) ++g_dockViewLog.fits;
  return DefWindowProcW(d->container, msg, wParam, lParam);
}
const tKVDOCKOPS kDockTestOps = {DockTestProc, DockTestRecreated, DockTestCreate, DockTestDestroy, nullptr,
                                 nullptr,      DockTestTearOff,   nullptr,        nullptr};

WINDOWPLACEMENT DockTestPlace(int l, int t, int r, int b) {
  WINDOWPLACEMENT p{};
  // The length marks the placement as present: the layout reader counts one with another length as
  // nothing saved, and SetWindowPlacement needs it set too.
  p.length = sizeof p;
  p.showCmd = SW_SHOWNORMAL;
  p.rcNormalPosition = RECT{l, t, r, b};
  return p;
}

// Gives a test a frame and a way to put views on it. The live layout is global and saved values in
// it win over what a caller asks for, so it is emptied on both sides of a test.
class ShellDockWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dockViewLog = {};
    // Nothing saved: every view takes the state its caller asks for.
    for (tKVDOCKSLOTPLACEMENT& s : Dock_LiveLayout().slots) s = {};
    for (RECT& r : Dock_LiveLayout().groups) r = {};
  }
  // Runs while fixture_ still exists, since members are destroyed after TearDown.
  void TearDown() override { Dock_LiveLayout() = {}; }

  // A view of `slot` in `state`, with a child window as its view.
  tKVDOCKWND* Make(int slot, DWORD state, DWORD position = 0, DWORD groupSlot = 0, RECT at = {100, 100, 400, 300}) {
    WINDOWPLACEMENT p = DockTestPlace(at.left, at.top, at.right, at.bottom);
    tKVDOCKWND* d = Dock_AllocWindow(state, nullptr, &kDockTestOps, &p, slot, 0, S_OK);
    if (!d) return nullptr;
    // Position and slot must be set before Dock_CreateContainer, because they decide which group,
    // column and tab the container goes into.
    d->dockPosition = position;
    d->groupSlot = groupSlot;
    d->dockedWidth = 200;
    if (!Dock_CreateContainer(d, u"View", &p)) return nullptr;
    // Entered by hand, as this helper calls the allocation and container steps itself; the tests
    // expect destroying the window to empty the slot again.
    fixture_.frame()->slots[slot] = d;
    ShowWindow(d->container, SW_SHOWNOACTIVATE);
    // Created last because it needs the container as its parent. State changes later move this
    // same window into a new container.
    d->view = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, d->container, nullptr,
                              nullptr, nullptr);
    return d;
  }

  shell_test::ShellFixture fixture_;
};

TEST_F(ShellDockWindow, AGroupShowsOneTabPerColumnAndClosesWhenItsLastWindowLeaves) {
  tKVFRAME* frame = fixture_.frame();
  // Group numbers in a position count from 1, while frame->groups counts from 0, so group 1 is
  // found at groups[0].
  const DWORD group1 = (1u << 16) | KVDOCK_POS_IN_GROUP;
  tKVDOCKWND* a = Make(1, KVDOCK_STATE_GROUP, group1, Dock_MakeSlot(0, 0, false));
  tKVDOCKWND* b = Make(2, KVDOCK_STATE_GROUP, group1, Dock_MakeSlot(0, 1, false));
  tKVDOCKWND* c = Make(3, KVDOCK_STATE_GROUP, group1, Dock_MakeSlot(1, 0, false));
  ASSERT_TRUE(a && b && c);
  tKVDOCKWND* group = frame->groups[0];
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->id, KVDOCK_ID_GROUP_FIRST);
  EXPECT_EQ(a->group, group);
  EXPECT_EQ(GetParent(a->container), group->container);
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  ASSERT_EQ(g->columns.size(), 2u);
  // The last window inserted into a column is shown; the other is hidden
  // behind the column's tab strip.
  EXPECT_EQ(g->columns[0].shown, b);
  EXPECT_TRUE(IsWindowVisible(b->container));
  EXPECT_FALSE(IsWindowVisible(a->container));
  EXPECT_NE(g->columns[0].tabStrip, nullptr);
  EXPECT_EQ(g->columns[1].tabStrip, nullptr) << "one window: no strip";
  // Both were made with the shown mark false; inserting them set it, b as the visible tab of
  // column 0 and c as the sole window of column 1.
  EXPECT_EQ(b->groupSlot, Dock_MakeSlot(0, 1, true));
  EXPECT_EQ(c->groupSlot, Dock_MakeSlot(1, 0, true));
  // The strip's command shows the tab whose id it carries.
  SendMessageW(group->container, WM_COMMAND, MAKEWPARAM(KVDOCK_ID_TABSTRIP, 1), 0);
  EXPECT_TRUE(IsWindowVisible(a->container));
  EXPECT_FALSE(IsWindowVisible(b->container));
  // Columns stand side by side with the splitter between.
  EXPECT_EQ(g->columns[1].rect.left, g->columns[0].rect.right + KVDOCK_SPLITTER_WIDTH);

  // Copied now, because the group closes with its last window and its record must not be read
  // afterwards to find the handle.
  HWND groupWindow = group->container;
  // c is alone in column 1, so the column goes with it. Removing a then leaves b in column 0,
  // which is enough to keep the group open.
  Dock_DestroyWindow(c);
  EXPECT_EQ(Dock_GroupData(group)->columns.size(), 1u);
  Dock_DestroyWindow(a);
  EXPECT_EQ(frame->groups[0], group);
  Dock_DestroyWindow(b);
  EXPECT_EQ(frame->groups[0], nullptr);
  EXPECT_FALSE(IsWindow(groupWindow));
  EXPECT_EQ(frame->slots[1], nullptr);
  EXPECT_EQ(g_dockViewLog.destroyed, 3);
}

TEST_F(ShellDockWindow, TheMainAreaStaysWhenEmptyAndClosingAWindowTellsTheViewTwice) {
  tKVFRAME* frame = fixture_.frame();
  tKVDOCKWND* d = Make(4, KVDOCK_STATE_DOCKED);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->group, frame->mainDock);
  // Asking for the docked state ends up as the group state: the main area is itself a group, one
  // that no empty slot closes.
  EXPECT_EQ(d->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_GROUP));
  SendMessageW(d->container, WM_CLOSE, 0, 0);
  EXPECT_EQ(frame->slots[4], nullptr);
  ASSERT_NE(frame->mainDock, nullptr);
  EXPECT_TRUE(IsWindow(frame->mainDockWindow));
  // The log holds tearOff * 10 + phase. Closing is no tear-off, so the entries are 0 * 10 + 1 and
  // 0 * 10 + 0.
  EXPECT_EQ((std::vector<int>{1, 0}), g_dockViewLog.tearOffs) << "before (phase 1) and after (phase 0)";
}

TEST_F(ShellDockWindow, CreationTakesOnlyTheAllowedSavedStateBitsAndFailuresFreeTheRecord) {
  tKVDOCKSLOTPLACEMENT& saved = Dock_LiveLayout().slots[5];
  saved.placement = DockTestPlace(10, 10, 300, 200);
  // Mixes a state, a toolbar bit and a bit that neither caller below allows, to show which of them
  // survive.
  saved.state = KVDOCK_STATE_FLOATING | KVDOCK_TOOLBAR | 0x40000000;
  WINDOWPLACEMENT p = DockTestPlace(0, 0, 100, 100);
  tKVDOCKWND* allowed = Dock_AllocWindow(KVDOCK_TOOLBAR_ALLOWED, nullptr, &kDockTestOps, &p, 5, 0, S_OK);
  ASSERT_NE(allowed, nullptr);
  // The caller's KVDOCK_TOOLBAR_ALLOWED lets the saved toolbar bit through; 0x40000000 is dropped
  // in either case.
  EXPECT_EQ(allowed->state, static_cast<DWORD>(KVDOCK_TOOLBAR_ALLOWED | KVDOCK_STATE_FLOATING | KVDOCK_TOOLBAR));
  EXPECT_EQ(allowed->commandId, 40415u);
  // From the saved rectangle, 300 - 10, and not from the 100 wide placement passed in.
  EXPECT_EQ(allowed->floatWidth, 290);
  Dock_DestroyWindow(allowed);
  // Same saved record, but without the caller's permission the toolbar bit is dropped and the
  // floating state alone remains.
  tKVDOCKWND* plain = Dock_AllocWindow(0, nullptr, &kDockTestOps, &p, 5, 0, S_OK);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->state, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  Dock_DestroyWindow(plain);

  // A failing create operation: no record, nothing left in the slot.
  EXPECT_EQ(Dock_CreateWindow(0, nullptr, &kDockTestOps, u"x", &p, 6, 0, 0, E_FAIL), nullptr);
  EXPECT_EQ(fixture_.frame()->slots[6], nullptr);
}

// A view whose window refuses WM_CREATE: its container is torn down inside
// CreateWindowExW, and the record must still be freed exactly once.
LRESULT DockTestRefusingProc(tKVDOCKWND* d, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Returning -1 from WM_CREATE makes Windows destroy the new window and CreateWindowExW return
  // null, so teardown runs before the creating call has its handle.
  if (msg == WM_CREATE) return -1;
  return DefWindowProcW(d->container, msg, wParam, lParam);
}
const tKVDOCKOPS kDockTestRefusingOps = {DockTestRefusingProc, DockTestRecreated, DockTestCreate, DockTestDestroy,
                                         nullptr, nullptr, DockTestTearOff, nullptr, nullptr};

TEST_F(ShellDockWindow, AViewWhoseWindowFailsToCreateIsFreedOnceAndLeavesNoGroup) {
  tKVFRAME* frame = fixture_.frame();
  struct Case {
    const char* name;
    DWORD state, dockPosition;
  } const cases[] = {
      {"floating", KVDOCK_STATE_FLOATING, 0},
      {"docked", KVDOCK_STATE_DOCKED, 0},
      {"in a group of its own", KVDOCK_STATE_GROUP, (2u << 16) | KVDOCK_POS_IN_GROUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset per case, so the count of one destruction below belongs to this case alone.
    g_dockViewLog = {};
    tKVDOCKSLOTPLACEMENT& saved = Dock_LiveLayout().slots[4];
    saved = {};
    saved.placement = DockTestPlace(20, 20, 300, 200);
    saved.state = c.state;
    // Saved values are filled in as well as passed, because the saved record decides the state.
    // The third case names group 2, whose container is made just for this view and has to go when
    // the view fails.
    saved.dockPosition = c.dockPosition;
    saved.dockedWidth = 200;
    Dock_LiveLayout().groups[1] = RECT{500, 100, 900, 400};
    WINDOWPLACEMENT p = DockTestPlace(0, 0, 100, 100);
    EXPECT_EQ(Dock_CreateWindow(c.state, nullptr, &kDockTestRefusingOps, u"x", &p, 4, 0, 0, S_OK), nullptr);
    EXPECT_EQ(g_dockViewLog.destroyed, 1) << "the view hears of it once";
    EXPECT_EQ(frame->slots[4], nullptr);
    EXPECT_EQ(frame->groups[1], nullptr) << "no empty group stays behind";
    EXPECT_TRUE(IsWindow(frame->mainDockWindow));
  }
  // The frame goes on: a working view still docks.
  EXPECT_NE(Make(3, KVDOCK_STATE_DOCKED), nullptr);
}

TEST_F(ShellDockWindow, SystemMenuStatesMoveTheViewIntoANewContainer) {
  tKVDOCKWND* d = Make(1, KVDOCK_STATE_FLOATING | KVDOCK_TOOLBAR_ALLOWED);
  ASSERT_NE(d, nullptr);
  // Both handles are kept for later: the view must survive the moves, the first container must
  // not.
  HWND view = d->view, first = d->container;
  EXPECT_EQ(GetWindowLongW(first, GWL_STYLE) & WS_CHILD, 0);
  // "Docking" toggles bit 0x1: floating (1) becomes top-level (0)...
  SendMessageW(d->container, WM_SYSCOMMAND, KVDOCK_CMD_DOCKING, 0);
  EXPECT_EQ(d->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_TOPLEVEL));
  // ..."Floating" toggles 0x2: top-level becomes docked, into the main area.
  SendMessageW(d->container, WM_SYSCOMMAND, KVDOCK_CMD_FLOATING, 0);
  EXPECT_EQ(d->group, fixture_.frame()->mainDock);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(GetParent(view), d->container) << "the view moved along";
  EXPECT_EQ(GetParent(d->container), fixture_.frame()->mainDockWindow);
  // One call per move into a new container: floating to top-level, then top-level to docked.
  EXPECT_EQ(g_dockViewLog.recreated, 2);

  // An empty menu gets the three state items and no separator. The second menu below already has
  // an entry, so a separator is put between it and the items.
  HMENU menu = CreatePopupMenu();
  Dock_AppendStateMenu(d, menu);
  ASSERT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(GetMenuState(menu, KVDOCK_CMD_FLOATING, MF_BYCOMMAND) & MF_CHECKED, 0u) << "docked: not floating";
  EXPECT_NE(GetMenuState(menu, KVDOCK_CMD_DOCKING, MF_BYCOMMAND) & MF_CHECKED, 0u);
  SendMessageW(d->container, WM_SYSCOMMAND, KVDOCK_CMD_TOOLBAR, 0);
  EXPECT_NE(d->state & KVDOCK_TOOLBAR, 0u);
  HMENU toolbarMenu = CreatePopupMenu();
  AppendMenuW(toolbarMenu, MF_STRING, 1, u"Close");
  Dock_AppendStateMenu(d, toolbarMenu);
  EXPECT_EQ(GetMenuItemCount(toolbarMenu), 4) << "item, separator, Floating, Toolbar: no Docking";
  DestroyMenu(menu);
  DestroyMenu(toolbarMenu);
  // A floating tool window refuses minimise.
  SendMessageW(d->container, WM_SYSCOMMAND, KVDOCK_CMD_FLOATING, 0);
  EXPECT_EQ(d->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  SendMessageW(d->container, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(IsIconic(d->container));
}

// The container's own system menu carries the state items, checked for the
// state that container was made for.
TEST_F(ShellDockWindow, TheContainersSystemMenuOffersItsStates) {
  tKVDOCKWND* d = Make(1, KVDOCK_STATE_FLOATING | KVDOCK_TOOLBAR_ALLOWED);
  ASSERT_NE(d, nullptr);
  // Gives one character each for Floating, Docking and Toolbar: x checked, o unchecked, - not in
  // the menu. It takes the container as an argument because a state change replaces d->container,
  // and with it the system menu.
  const auto checks = [](HWND container) {
    HMENU sys = GetSystemMenu(container, FALSE);
    std::string marks;
    for (UINT id : {KVDOCK_CMD_FLOATING, KVDOCK_CMD_DOCKING, KVDOCK_CMD_TOOLBAR}) {
      // GetMenuState returns 0xFFFFFFFF for an item that does not exist. That has to be tested
      // before MF_CHECKED, whose bit is set in that value too.
      const UINT st = GetMenuState(sys, id, MF_BYCOMMAND);
      marks += st == 0xFFFFFFFFu ? '-' : (st & MF_CHECKED) ? 'x' : 'o';
    }
    return marks;
  };
  EXPECT_EQ(checks(d->container), "xxo") << "floating, dockable, no toolbar";
  const int items = GetMenuItemCount(GetSystemMenu(d->container, FALSE));
  EXPECT_EQ(GetMenuItemID(GetSystemMenu(d->container, FALSE), items - 3), UINT(KVDOCK_CMD_FLOATING))
      << "the state items come last";
  SendMessageW(d->container, WM_SYSCOMMAND, KVDOCK_CMD_DOCKING, 0);
  // Floating is checked while bit 0x2 is clear, which holds for both floating (1) and top-level
  // (0); Docking follows bit 0x1, so just that mark changes.
  EXPECT_EQ(checks(d->container), "xoo") << "top-level: floating, not dockable";
  SendMessageW(d->container, WM_SYSCOMMAND, KVDOCK_CMD_TOOLBAR, 0);
  EXPECT_EQ(checks(d->container), "x-x") << "toolbar mode: no Docking";
  // Docked, the container is a child without a system menu.
  SendMessageW(d->container, WM_SYSCOMMAND, KVDOCK_CMD_TOOLBAR, 0);
  SendMessageW(d->container, WM_SYSCOMMAND, KVDOCK_CMD_FLOATING, 0);
  ASSERT_EQ(d->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_GROUP));
  EXPECT_EQ(GetWindowLongW(d->container, GWL_STYLE) & WS_SYSMENU, 0);
  // A floating dock group has a system menu but no state of its own to offer.
  tKVDOCKWND* other = Make(2, KVDOCK_STATE_GROUP, (1u << 16) | KVDOCK_POS_IN_GROUP, Dock_MakeSlot(0, 0, false));
  ASSERT_NE(other, nullptr);
  tKVDOCKWND* group = fixture_.frame()->groups[0];
  ASSERT_NE(group, nullptr);
  ASSERT_NE(GetWindowLongW(group->container, GWL_STYLE) & WS_SYSMENU, 0);
  EXPECT_EQ(checks(group->container), "---");
}

// A floating window dragged over another: near its left edge it becomes a
// tab, further right the target splits into two columns.
TEST_F(ShellDockWindow, DraggingOverAFloatingWindowMakesAGroup) {
  struct Case {
    int cursorX;
    // The target's left edge is at 300. A cursor about 10 pixels in falls within the tab zone,
    // which is at most 100 wide; one about 260 in lies beyond it and splits the target.
    size_t columns;
  } cases[] = {{310, 1}, {560, 2}};
  for (const Case& c : cases) {
    tKVDOCKWND* target = Make(1, KVDOCK_STATE_FLOATING, 0, 0, RECT{300, 300, 700, 600});
    tKVDOCKWND* moving = Make(2, KVDOCK_STATE_FLOATING, 0, 0, RECT{50, 50, 250, 200});
    ASSERT_TRUE(target && moving);
    RECT client{};
    GetClientRect(target->container, &client);
    POINT origin{0, 0};
    ClientToScreen(target->container, &origin);
    // The match looks at the real cursor position as well as the moving rectangle, so both have to
    // be set up.
    SetCursorPos(c.cursorX, origin.y + 10);
    SendMessageW(moving->container, WM_ENTERSIZEMOVE, 0, 0);
    // Five pixels from the target's client origin, well inside the range in which a moving
    // window's top left corner matches, and of the same 200 by 150 size as the moving window.
    RECT r{origin.x + 5, origin.y + 5, origin.x + 205, origin.y + 155};
    SendMessageW(moving->container, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_NE(moving->state & KVDOCK_DRAGGING_TO_TARGET, 0u) << c.cursorX;
    // The group is made on leaving the move loop; until then WM_MOVING has just marked the window
    // with the dragging flag.
    SendMessageW(moving->container, WM_EXITSIZEMOVE, 0, 0);
    tKVDOCKWND* group = fixture_.frame()->groups[0];
    ASSERT_NE(group, nullptr) << c.cursorX;
    EXPECT_EQ(target->group, group);
    EXPECT_EQ(moving->group, group);
    EXPECT_EQ(Dock_GroupData(group)->columns.size(), c.columns) << c.cursorX;
    EXPECT_EQ(moving->state & KVDOCK_DRAGGING_TO_TARGET, 0u);
    // Removing both views closes the group, so the next case again finds groups[0] free and slots
    // 1 and 2 empty.
    Dock_DestroyWindow(target);
    Dock_DestroyWindow(moving);
    EXPECT_EQ(fixture_.frame()->groups[0], nullptr);
  }
}

TEST_F(ShellDockWindow, CtrlOrNoTargetLeavesTheWindowFloating) {
  tKVDOCKWND* target = Make(1, KVDOCK_STATE_FLOATING, 0, 0, RECT{300, 300, 700, 600});
  tKVDOCKWND* moving = Make(2, KVDOCK_STATE_FLOATING, 0, 0, RECT{50, 50, 250, 200});
  ASSERT_TRUE(target && moving);
  // Cursor and rectangle both lie far outside the target, which ends at 700 by 600, so the same
  // three messages as in the previous test must change nothing.
  SetCursorPos(1500, 1500);
  SendMessageW(moving->container, WM_ENTERSIZEMOVE, 0, 0);
  RECT r{1490, 1490, 1690, 1640};
  SendMessageW(moving->container, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
  SendMessageW(moving->container, WM_EXITSIZEMOVE, 0, 0);
  EXPECT_EQ(moving->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  EXPECT_EQ(moving->group, nullptr);
  EXPECT_EQ(fixture_.frame()->groups[0], nullptr);
}

TEST_F(ShellDockWindow, PullingADockedWindowTenPixelsTearsItOff) {
  const DWORD group1 = (1u << 16) | KVDOCK_POS_IN_GROUP;
  tKVDOCKWND* d = Make(1, KVDOCK_STATE_GROUP, group1, Dock_MakeSlot(0, 0, false));
  ASSERT_NE(d, nullptr);
  RECT w{};
  GetWindowRect(d->container, &w);
  POINT press{w.left + 5, w.top + 40};  // the caption strip, below its buttons
  ASSERT_EQ(SendMessageW(d->container, WM_NCHITTEST, 0, MAKELPARAM(press.x, press.y)), HTCAPTION);
  SendMessageW(d->container, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(press.x, press.y));
  EXPECT_EQ(d->moveState, 4);
  // The press in client coordinates is its window offset less the insets, since WM_NCLBUTTONDOWN
  // takes screen and WM_MOUSEMOVE client coordinates.
  POINT near{5 - d->insets.left + 4, 40 - d->insets.top};  // client coordinates, 4 right of the press
  SendMessageW(d->container, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(near.x, near.y));
  EXPECT_EQ(d->moveState, 4) << "within 10 pixels nothing happens";
  // The move loop the tear-off starts ends at the release waiting for it.
  ASSERT_TRUE(PostMessageW(fixture_.frameWindow(), WM_LBUTTONUP, 0, 0));
  // Now 34 pixels right of the press, past the limit of 10.
  SendMessageW(d->container, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(near.x + 30, near.y));
  EXPECT_EQ(d->state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_FLOATING));
  EXPECT_EQ(d->group, nullptr);
  EXPECT_EQ(fixture_.frame()->groups[0], nullptr) << "the group it left closed";
  // A tear-off this time: 1 * 10 + 1 before the move and 1 * 10 + 0 after it.
  EXPECT_EQ((std::vector<int>{11, 10}), g_dockViewLog.tearOffs);
}

// A floating window's caption double-clicked asks its view to fit; a docked
// window's, or a double click elsewhere, does not.
TEST_F(ShellDockWindow, DoubleClickingAFloatingCaptionAsksTheViewToFit) {
  tKVDOCKWND* floating = Make(1, KVDOCK_STATE_FLOATING);
  tKVDOCKWND* docked = Make(2, KVDOCK_STATE_GROUP, (1u << 16) | KVDOCK_POS_IN_GROUP, Dock_MakeSlot(0, 0, false));
  ASSERT_TRUE(floating && docked);
  RECT before{};
  GetWindowRect(floating->container, &before);
  SendMessageW(floating->container, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(before.left + 20, before.top + 5));
  EXPECT_EQ(g_dockViewLog.fits, 1);
  // Windows maximises on a caption double click by default where the window allows it; the fit
  // request takes the place of that.
  EXPECT_FALSE(IsZoomed(floating->container));
  SendMessageW(floating->container, WM_NCLBUTTONDBLCLK, HTBOTTOM, 0);
  SendMessageW(docked->container, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_EQ(g_dockViewLog.fits, 1);
}

// Views are opened by their View commands: the test frame answers them by
// making the slot's window, as the views do.
std::vector<UINT> g_dockOpened;
// The frame's own procedure while the recorder stands in for it; messages that open no view are
// passed on to it.
WNDPROC g_dockFrameProc = nullptr;
LRESULT CALLBACK DockRecordingFrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    int slot = Dock_SlotOfCommand(LOWORD(wParam));
    if (slot > 0) {
      g_dockOpened.push_back(LOWORD(wParam));
      WINDOWPLACEMENT p = DockTestPlace(0, 0, 200, 100);
      // Asks for state 0 and no position, so the group and floating states checked afterwards come
      // from the layout's saved slots.
      Dock_CreateWindow(0, nullptr, &kDockTestOps, u"View", &p, slot, 0, 0, S_OK);
      return 0;
    }
  }
  return CallWindowProcW(g_dockFrameProc, hwnd, msg, wParam, lParam);
}

TEST_F(ShellDockWindow, ApplyingALayoutClosesAndOpensViewsInSlotThenTabOrder) {
  tKVFRAME* frame = fixture_.frame();
  tKVDOCKWND* closing = Make(7, KVDOCK_STATE_FLOATING);
  tKVDOCKWND* staying = Make(8, KVDOCK_STATE_DOCKED);
  ASSERT_TRUE(closing && staying);
  tKVDOCKLAYOUT layout{};
  WINDOWPLACEMENT wp = DockTestPlace(0, 0, 800, 600);
  Dock_BuildDefaultLayout(&layout, &wp, 200, FALSE);
  // A slot with no command is one the layout does not open. Clearing the default's commands leaves
  // just the five slots set below.
  for (tKVDOCKSLOTPLACEMENT& s : layout.slots) s.commandId = 0;
  auto open = [&](int slot, DWORD state, DWORD group, DWORD column, DWORD tab) {
    layout.slots[slot].commandId = Dock_SlotCommand(slot);
    layout.slots[slot].state = state;
    layout.slots[slot].dockPosition = (group << 16) | (group ? KVDOCK_POS_IN_GROUP : 0);
    layout.slots[slot].groupSlot = Dock_MakeSlot(column, tab, false);
  };
  open(9, KVDOCK_STATE_FLOATING, 0, 0, 0);
  open(3, KVDOCK_STATE_GROUP, 2, 0, 1);
  open(11, KVDOCK_STATE_GROUP, 2, 0, 0);
  open(4, KVDOCK_STATE_GROUP, 1, 1, 0);
  open(2, KVDOCK_STATE_FLOATING, 0, 0, 0);
  layout.groups[1] = RECT{500, 100, 900, 400};
  layout.dockSize = 150;
  g_dockOpened.clear();
  // SetWindowLongPtrW returns the procedure it replaces, which the recorder needs for forwarding.
  g_dockFrameProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(frame->frameWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DockRecordingFrameProc)));
  Dock_ApplyLayout(frame, layout);
  // Put back before the checks, so an ASSERT that ends the test early cannot leave the recorder on
  // the frame.
  SetWindowLongPtrW(frame->frameWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_dockFrameProc));
  // Floating views come first by slot, 2 then 9. Group 1 follows with slot 4, then group 2 by tab:
  // slot 11 at tab 0 before slot 3 at tab 1.
  EXPECT_EQ((std::vector<UINT>{40412, 40419, 40414, 40427, 40413}), g_dockOpened);
  EXPECT_EQ(frame->slots[7], nullptr) << "closed by the layout";
  EXPECT_EQ(frame->slots[8], staying) << "the main area keeps its windows";
  ASSERT_NE(frame->slots[3], nullptr);
  ASSERT_NE(frame->groups[1], nullptr);
  EXPECT_EQ(frame->slots[3]->group, frame->groups[1]);
  EXPECT_EQ(frame->slots[11]->group, frame->groups[1]);
  RECT g{};
  GetWindowRect(frame->groups[1]->container, &g);
  EXPECT_EQ(g.left, 500);
  EXPECT_EQ(g.right, 900);
  // With dockOnSide off, the layout's dock size is taken as a height.
  EXPECT_EQ(frame->dockAreaHeight, 150);
}

TEST_F(ShellDockWindow, TheSideDockAreaFollowsItsSplitterWithinTheFrame) {
  tKVFRAME* frame = fixture_.frame();
  // Set before the size is given, so that the 200 counts as the area's width.
  frame->dockOnSide = TRUE;
  Frame_SetDockSize(frame, 200);
  Frame_OnSize(frame, SIZE_RESTORED);
  RECT dock{};
  GetWindowRect(frame->mainDockWindow, &dock);
  EXPECT_EQ(dock.right - dock.left, 197);
  EXPECT_EQ(frame->trackViewRect.left, 200 + frame->splitterWidth);
  // Press on the splitter and drag: the width follows, held 2 pixels from
  // either edge of the client area.
  POINT press{202, 200};
  ClientToScreen(frame->frameWindow, &press);
  // The hit test records which splitter is under the pointer, so it comes before the button press.
  // It takes screen coordinates, the mouse messages after it client ones.
  SendMessageW(frame->frameWindow, WM_NCHITTEST, 0, MAKELPARAM(press.x, press.y));
  EXPECT_EQ(frame->splitterHit, KVFRAME_HIT_SIDE);
  SendMessageW(frame->frameWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(202, 200));
  struct Step {
    int x, width;
  } steps[] = {{302, 300}, {-50, 2}, {5000, frame->clientWidth - frame->splitterWidth - 2}};
  for (const Step& st : steps) {
    // MAKELPARAM cuts -50 to 16 bits. The frame must read it back as signed; as unsigned it would
    // be 65486 and hit the right limit instead of the left one.
    SendMessageW(frame->frameWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(st.x, 200));
    EXPECT_EQ(frame->sideWidth, st.width) << st.x;
  }
  SendMessageW(frame->frameWindow, WM_LBUTTONUP, 0, MAKELPARAM(302, 200));
  EXPECT_EQ(Frame_DockSize(frame), frame->sideWidth) << "the layout keeps the width";
  frame->dockOnSide = FALSE;
}

std::vector<std::pair<int, int>> g_dockDrops;  // (view id, mode)
LRESULT DockTestDrop(tKVDOCKWND* d, void*, int, int, int mode) {
  g_dockDrops.push_back({d->id, mode});
  // Accepting answers 1 and other modes 5, so the checks below can tell a passed-on result from a
  // value the frame makes up.
  return mode == KVDOCK_DRAG_ACCEPT ? 1 : 5;
}
const tKVDOCKOPS kDockDropOps = {DockTestProc, nullptr, DockTestCreate, DockTestDestroy, nullptr,
                                 DockTestDrop, nullptr, nullptr,        nullptr};

TEST_F(ShellDockWindow, DragsGoToTheViewUnderThePointerDockedBeforeFloating) {
  tKVFRAME* frame = fixture_.frame();
  tKVDOCKWND* docked = Make(1, KVDOCK_STATE_DOCKED);
  tKVDOCKWND* floating = Make(2, KVDOCK_STATE_FLOATING, 0, 0, RECT{0, 0, 1200, 700});
  ASSERT_TRUE(docked && floating);
  // Swapped in after creation, so both views share one drop handler and are told apart by d->id.
  docked->ops = floating->ops = &kDockDropOps;
  RECT d{};
  GetWindowRect(docked->container, &d);
  const POINT overDocked{d.left + 5, d.top + 5}, overFloating{1150, 5}, nowhere{5000, 5000};
  g_dockDrops.clear();
  EXPECT_EQ(Frame_DragOver(frame, nullptr, overDocked), 5);
  EXPECT_EQ(Frame_DragOver(frame, nullptr, overFloating), 5);
  // Over no view the frame answers by itself, and the view last under the pointer is still told
  // that the drag left it.
  EXPECT_EQ(Frame_DragOver(frame, nullptr, nowhere), 32648);
  EXPECT_TRUE(Frame_DragEnterWindow(frame, nullptr, overDocked));
  EXPECT_TRUE(Frame_DropOnView(frame, nullptr, overDocked, TRUE));
  // The view that started the drag takes it as a move.
  frame->dragInside = 1;
  frame->dropOwnerId = 2;
  // The view's answer of 5 comes back as 15 when the drag started inside the frame and this view
  // owns it.
  EXPECT_EQ(Frame_DragOver(frame, nullptr, overFloating), 15);
  Frame_DropOnView(frame, nullptr, overFloating, TRUE);
  frame->dragInside = 0;
  // Moving from view 1 to view 2 sends the leave before the new over. Both drops pass TRUE, yet
  // the first arrives as a copy and the second, on the drag's owner, as a move.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, KVDOCK_DRAG_OVER},
                                             {1, KVDOCK_DRAG_LEAVE},
                                             {2, KVDOCK_DRAG_OVER},
                                             {2, KVDOCK_DRAG_LEAVE},
                                             {1, KVDOCK_DRAG_ACCEPT},
                                             {1, KVDOCK_DROP_COPY},
                                             {2, KVDOCK_DRAG_OVER},
                                             {2, KVDOCK_DROP_MOVE}}),
            g_dockDrops);
}

TEST(ShellDockColumns, ColumnsKeepWidthsAsFarAsTheOthersKeepTheirMinimums) {
  struct Case {
    int width;
    std::vector<int> stored;
    int maximised;
    std::vector<int> lefts, widths;
  } cases[] = {
      {400, {100, 100}, -1, {0, 107}, {100, 293}},
      {400, {100, 100, 100}, -1, {0, 107, 214}, {100, 100, 186}},
      {200, {180, 100}, -1, {0, 160}, {153, 40}},  // the last keeps its minimum of 40
      {400, {100, 100, 100}, 1, {0, 47, 360}, {40, 306, 40}},  // the others at their minimum
      {400, {300}, -1, {0}, {400}},
  };
  for (const Case& c : cases) {
    std::vector<int> minimum(c.stored.size(), 40);
    // Columns are 7 apart and the last takes what is left: 400 - 107 = 293. In the third case 200
    // - 40 - 7 leaves 153 of the stored 180. With column 1 maximised, the others shrink to 40 and
    // it gets 400 - 2 * 40 - 2 * 7 = 306.
    std::vector<tKVDOCKCOLUMNFIT> fit = Dock_FitColumns(0, c.width, c.stored, minimum, c.maximised);
    ASSERT_EQ(fit.size(), c.lefts.size());
    for (size_t i = 0; i < fit.size(); ++i) {
      EXPECT_EQ(fit[i].left, c.lefts[i]) << c.width << " column " << i;
      EXPECT_EQ(fit[i].width, c.widths[i]) << c.width << " column " << i;
    }
  }
}

TEST(ShellDockHeader, TheBarFollowsTheStyleAndStopsAtTheToolbar) {
  struct Case {
    DWORD style;
    int combo;
    BOOL flush;
    int toolbar;
    RECT bar, icon, text;
  } cases[] = {
      {0, 21, FALSE, 100, {0, 0, 300, 27}, {2, 4, 36, 22}, {39, 0, 200, 27}},
      {0, 14, TRUE, 0, {0, 0, 300, 26}, {0, 4, 34, 22}, {37, 0, 300, 26}},  // at least 26
      {KVDOCK_HEADER_LARGE, 40, FALSE, 0, {0, 0, 300, 33}, {2, 3, 36, 30}, {39, 0, 300, 33}},
      {KVDOCK_HEADER_SMALL, 21, FALSE, 0, {0, 0, 300, 27}, {2, 4, 24, 22}, {27, 0, 300, 27}},
      {KVDOCK_HEADER_NOICON, 21, FALSE, 0, {0, 0, 300, 27}, {2, 4, 36, 22}, {2, 0, 300, 27}},
      {0, 21, FALSE, 290, {0, 0, 300, 27}, {2, 4, 36, 22}, {39, 0, 39, 27}},  // never before its start
  };
  for (const Case& c : cases) {
    // The normal bar is the combo height plus 6, so 21 gives 27, while 14 is raised to 26. Text
    // starts 3 after the icon, at 36 + 3 = 39, or at the icon's left edge without an icon. It ends
    // at 300 less the toolbar; a toolbar of 290 would end it at 10, so it is held at 39 and
    // becomes empty.
    tKVDOCKHEADER h = Dock_HeaderGeometry(c.style, 300, c.combo, c.flush, 3, c.toolbar);
    EXPECT_TRUE(EqualRect(&h.bar, &c.bar)) << c.style << "/" << c.toolbar << " bar " << h.bar.bottom;
    EXPECT_TRUE(EqualRect(&h.icon, &c.icon)) << c.style << " icon " << h.icon.left << "," << h.icon.top;
    EXPECT_TRUE(EqualRect(&h.text, &c.text)) << c.style << " text " << h.text.left << "-" << h.text.right;
  }
}

}  // namespace
