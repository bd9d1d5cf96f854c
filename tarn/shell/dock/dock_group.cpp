// Dock groups: members, columns, tab strips, layout and the column splitter.
#include "shell/dock/dock_group.h"

#include <algorithm>
#include <new>

#include "platform/gdi.h"
#include "platform/window/deferpos.h"
#include "platform/window/metrics.h"
#include "shell/dock/dock_target.h"
#include "shell/frame.h"
#include "tarnk/controls/tabcontrol.h"
#include "tarnk/core/ui/uifont.h"

namespace {

constexpr int kTabFont = 104;

bool MemberBefore(const tKVDOCKWND* a, const tKVDOCKWND* b) {
  DWORD ca = Dock_SlotColumn(a->groupSlot), cb = Dock_SlotColumn(b->groupSlot);
  if (ca != cb) return ca < cb;
  return Dock_SlotTab(a->groupSlot) < Dock_SlotTab(b->groupSlot);
}

// Measured on the first call and kept; zero means not yet measured. A font 16 pixels high gives
// 23, and a failed measurement gives 13 + 7 = 20.
int TabStripHeight() {
  static int height = 0;
  if (height) return height;
  int fontHeight = 13;
  if (HDC dc = GetDC(nullptr)) {
    HGDIOBJ old = SelectObject(dc, KvGetUIFont(kTabFont));
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm) && tm.tmHeight > 0) fontHeight = tm.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
  }
  height = fontHeight + 7;
  return height;
}

// The strip is a child of the group's container and is destroyed with it, so the handle may
// already be dead here.
void DestroyTabStrip(tKVDOCKCOLUMN& column) {
  if (column.tabStrip && IsWindow(column.tabStrip)) DestroyWindow(column.tabStrip);
  column.tabStrip = nullptr;
}

// The strip's tabs name the column's members; each tab's data is the
// member's id, which the strip sends back in WM_COMMAND's high word.
void FillTabStrip(tKVDOCKWND* group, tKVDOCKCOLUMN& column) {
  const size_t n = column.members.size();
  // tKVTABSETUP already holds one entry, so three members add two. The test on n keeps an empty
  // column from wrapping the unsigned subtraction.
  const size_t bytes = sizeof(tKVTABSETUP) + (n ? n - 1 : 0) * sizeof(tKVTABENTRY);
  std::vector<BYTE> block(bytes);
  auto* setup = reinterpret_cast<tKVTABSETUP*>(block.data());
  setup->cbSize = static_cast<DWORD>(bytes);
  setup->count = static_cast<DWORD>(n);
  int shownIndex = 0;
  for (size_t i = 0; i < n; ++i) {
    tKVDOCKWND* m = column.members[i];
    if (m->container) GetWindowTextW(m->container, setup->entries[i].text, KVTAB_TEXTLEN);
    setup->entries[i].data = static_cast<DWORD>(m->id);
    if (m == column.shown) shownIndex = static_cast<int>(i);
  }
  if (!column.tabStrip) {
    column.tabStrip = CreateWindowExW(0, KVTABCONTROL_CLASS, nullptr, WS_CHILD | WS_VISIBLE | KVTCS_BOTTOM, 0, 0, 0,
                                      0, group->container,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVDOCK_ID_TABSTRIP)), nullptr,
                                      block.data());
    if (!column.tabStrip) return;
  } else {
    SendMessageW(column.tabStrip, KVTCM_SETITEMS, 0, reinterpret_cast<LPARAM>(block.data()));
  }
  SendMessageW(column.tabStrip, KVTCM_SETCURSEL, static_cast<WPARAM>(shownIndex), 0);
}

// Columns from the members' group slots, renumbered without gaps; widths
// of columns that stay are kept.
void RebuildColumns(tKVDOCKWND* group) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  std::stable_sort(g->members.begin(), g->members.end(), MemberBefore);
  // Old columns are found by the column number in the members' slots, so slots and g->columns must
  // agree on numbering here. That is why Dock_GroupOpenColumn changes both.
  std::vector<tKVDOCKCOLUMN> old = std::move(g->columns);
  g->columns.clear();
  DWORD lastColumn = ~0u;
  for (tKVDOCKWND* m : g->members) {
    DWORD c = Dock_SlotColumn(m->groupSlot);
    // Sorted members bring each column in one run. If column 1 has lost its only member, slots 0
    // and 2 take the widths of old columns 0 and 2 and become columns 0 and 1.
    if (c != lastColumn) {
      tKVDOCKCOLUMN col{};
      if (c < old.size()) {
        col.width = old[c].width;
        col.restoreRect = old[c].restoreRect;
        col.tabStrip = old[c].tabStrip;
        // Hands the strip over; the loop below then destroys only the strips of columns that have
        // lost all their members.
        old[c].tabStrip = nullptr;
        col.shown = old[c].shown;
      } else {
        col.width = m->dockedWidth > 0 ? m->dockedWidth : 200;
      }
      g->columns.push_back(col);
      lastColumn = c;
    }
    g->columns.back().members.push_back(m);
  }
  for (tKVDOCKCOLUMN& c : old) DestroyTabStrip(c);
  for (size_t i = 0; i < g->columns.size(); ++i) {
    tKVDOCKCOLUMN& col = g->columns[i];
    // The shown member carried over wins while it is still in the column. Otherwise a member with
    // the shown flag is taken, or the first one if none has it.
    if (std::find(col.members.begin(), col.members.end(), col.shown) == col.members.end()) {
      col.shown = col.members.front();
      for (tKVDOCKWND* m : col.members)
        if (m->groupSlot & KVDOCK_SLOT_SHOWN) col.shown = m;
    }
    for (size_t t = 0; t < col.members.size(); ++t)
      col.members[t]->groupSlot = Dock_MakeSlot(static_cast<DWORD>(i), static_cast<DWORD>(t),
                                                col.members[t] == col.shown);
  }
}

int ColumnOf(tKVDOCKGROUPDATA* g, const tKVDOCKWND* member) {
  for (size_t i = 0; i < g->columns.size(); ++i)
    for (tKVDOCKWND* m : g->columns[i].members)
      if (m == member) return static_cast<int>(i);
  return -1;
}

int MaximisedColumn(tKVDOCKGROUPDATA* g) {
  for (size_t i = 0; i < g->columns.size(); ++i)
    for (tKVDOCKWND* m : g->columns[i].members)
      if (m->state & KVDOCK_MAXIMIZED_COLUMN) return static_cast<int>(i);
  return -1;
}

void RestoreAllColumns(tKVDOCKGROUPDATA* g) {
  for (tKVDOCKWND* m : g->members) m->state &= ~static_cast<DWORD>(KVDOCK_MAXIMIZED_COLUMN);
}

// The splitter right of the column under `x`, or -1.
int SplitterAt(tKVDOCKGROUPDATA* g, int x) {
  for (size_t i = 0; i + 1 < g->columns.size(); ++i) {
    int right = g->columns[i].left + g->columns[i].width;
    if (x >= right && x < right + KVDOCK_SPLITTER_WIDTH) return static_cast<int>(i);
  }
  return -1;
}

void TellMembersLaidOut(tKVDOCKGROUPDATA* g) {
  for (tKVDOCKWND* m : g->members)
    if (m->ops && m->ops->wndProc) m->ops->wndProc(m, WM_FRAME_DOCK_LAYOUT, 0, 0);
}

LRESULT GroupMouse(tKVDOCKWND* group, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) {
    if (group->frame && group->frame->frameWindow && GetActiveWindow() != group->frame->frameWindow)
      SetFocus(group->frame->frameWindow);
  }
  switch (msg) {
    case WM_LBUTTONDOWN: {
      int s = SplitterAt(g, pt.x);
      if (s < 0) return 0;
      g->splitterDrag = s;
      g->pressPoint = pt;
      g->dragStarted = FALSE;
      SetCapture(group->container);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (g->splitterDrag < 0 || !(wParam & MK_LBUTTON)) return 0;
      // A plain click must not change a width, so the drag starts only after a move of more than
      // half the system drag size, in either direction: with a size of 4, at 3 pixels.
      if (!g->dragStarted) {
        int dx = GetSystemMetrics(SM_CXDRAG) / 2, dy = GetSystemMetrics(SM_CYDRAG) / 2;
        if (std::abs(pt.x - g->pressPoint.x) <= dx && std::abs(pt.y - g->pressPoint.y) <= dy) return 0;
        g->dragStarted = TRUE;
        // Dock_FitColumns ignores stored widths while a column is maximised, so the width set
        // below would have no effect.
        RestoreAllColumns(g);
      }
      tKVDOCKCOLUMN& col = g->columns[static_cast<size_t>(g->splitterDrag)];
      // The right edge follows the pointer: left 1 and pointer 301 give 300. Dock_LayoutGroup
      // applies the upper limit, keeping the later columns at their minimum, and stores the
      // trimmed width.
      col.width = std::max(KVDOCK_MIN_COLUMN_WIDTH, pt.x - col.left);
      Dock_LayoutGroup(group);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (g->splitterDrag >= 0) {
        // Must come before ReleaseCapture, which sends WM_CAPTURECHANGED back into this handler;
        // with the drag already ended that message does nothing.
        g->splitterDrag = -1;
        if (msg == WM_LBUTTONUP && GetCapture() == group->container) ReleaseCapture();
        TellMembersLaidOut(g);
      }
      return 0;
    case WM_SETCURSOR:
      return 0;
    default:
      return 0;
  }
}

LRESULT GroupWndProc(tKVDOCKWND* group, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE:
      Dock_LayoutGroup(group);
      return 0;
    case WM_COMMAND: {
      UINT id = LOWORD(wParam);
      if (id == KVDOCK_ID_TABSTRIP) {
        Dock_GroupShowMember(group, static_cast<short>(HIWORD(wParam)));
        return 0;
      }
      if (id == KVDOCK_CMD_MAXCOLUMN) {
        Dock_GroupToggleMaximised(group, reinterpret_cast<tKVDOCKWND*>(lParam));
        return 0;
      }
      if (group->frame && group->frame->frameWindow)
        return SendMessageW(group->frame->frameWindow, WM_COMMAND, wParam, lParam);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      return GroupMouse(group, msg, wParam, lParam);
    default:
      return DefWindowProcW(group->container, msg, wParam, lParam);
  }
}

HRESULT GroupCreate(void*, tKVDOCKWND* group, WINDOWPLACEMENT*, LPARAM) {
  // Built in place in the record's private area, so GroupDestroy runs the destructor by hand and
  // frees no memory for the struct itself.
  auto* g = new (Dock_Private(group)) tKVDOCKGROUPDATA();
  g->members.reserve(16);
  // Zero would mean that the first splitter is being dragged.
  g->splitterDrag = -1;
  return S_OK;
}

void GroupDestroy(tKVDOCKWND* group) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  for (tKVDOCKCOLUMN& c : g->columns) DestroyTabStrip(c);
  g->~tKVDOCKGROUPDATA();
}

const tKVDOCKOPS kGroupOps = {GroupWndProc, nullptr, GroupCreate, GroupDestroy, nullptr,
                              nullptr,      nullptr, nullptr,     nullptr};

}  // namespace

const tKVDOCKOPS* Dock_GroupOps() { return &kGroupOps; }

tKVDOCKGROUPDATA* Dock_GroupData(tKVDOCKWND* group) {
  return group && (group->state & KVDOCK_IS_GROUP) && group->privateSize >= sizeof(tKVDOCKGROUPDATA)
             ? static_cast<tKVDOCKGROUPDATA*>(Dock_Private(group))
             : nullptr;
}

int Dock_GroupNumber(const tKVDOCKWND* group) {
  return group->id >= KVDOCK_ID_GROUP_FIRST && group->id < KVDOCK_ID_GROUP_FIRST + 10
             ? group->id - KVDOCK_ID_GROUP_FIRST + 1
             : 0;
}

// Works from left to right, giving each column no more than leaves the later ones their minimum;
// minimum must be as long as stored. Take widths 200, 300 and 100 with minimum 40 over 500 pixels
// from left 1. needAfter is 134, 87, 40, 0; the first keeps 200, the second is cut to 501 - 208 -
// 40 - 7 = 246, and the last gets the remaining 40.
std::vector<tKVDOCKCOLUMNFIT> Dock_FitColumns(int left, int width, const std::vector<int>& stored,
                                              const std::vector<int>& minimum, int maximised) {
  const size_t n = stored.size();
  std::vector<tKVDOCKCOLUMNFIT> out(n);
  if (!n) return out;
  const int end = left + width;
  // What the columns right of each one need at least.
  std::vector<int> needAfter(n + 1, 0);
  for (size_t i = n; i-- > 0;)
    needAfter[i] = needAfter[i + 1] + minimum[i] + (i + 1 < n ? KVDOCK_SPLITTER_WIDTH : 0);
  int x = left;
  for (size_t i = 0; i < n; ++i) {
    int w;
    if (i + 1 == n) {
      w = end - x;
    } else if (maximised >= 0) {
      // With the first of three such columns maximised, it gets 501 - 1 - 87 - 7 = 406 and the
      // others 40 each. A maximised last column gets the rest through the branch above.
      w = static_cast<int>(i) == maximised ? end - x - needAfter[i + 1] - KVDOCK_SPLITTER_WIDTH : minimum[i];
    } else {
      w = std::min(stored[i], end - x - needAfter[i + 1] - KVDOCK_SPLITTER_WIDTH);
    }
    // When the minimums do not fit, the columns run past the end, and the last may shrink to 0 but
    // not below.
    w = std::max(w, i + 1 == n ? 0 : minimum[i]);
    out[i] = {x, w};
    x += w + KVDOCK_SPLITTER_WIDTH;
  }
  return out;
}

void Dock_LayoutGroup(tKVDOCKWND* group) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  if (!g || !group->container) return;
  RebuildColumns(group);
  RECT client{};
  GetClientRect(group->container, &client);
  InflateRect(&client, -1, -1);
  const int width = std::max(0L, static_cast<long>(client.right - client.left));
  const int maximised = MaximisedColumn(g);
  // A changed group width goes to the first column: from 600 to 700 pixels, 200 becomes 300 and
  // the middle columns keep theirs. The first layout has no earlier width to compare with.
  if (maximised < 0 && g->laidOutWidth && width != g->laidOutWidth && !g->columns.empty() &&
      g->columns.size() > 1)
    g->columns[0].width = std::max(KVDOCK_MIN_COLUMN_WIDTH, g->columns[0].width + width - g->laidOutWidth);
  g->laidOutWidth = width;
  std::vector<int> stored, minimum;
  for (const tKVDOCKCOLUMN& c : g->columns) {
    stored.push_back(c.width);
    minimum.push_back(KVDOCK_MIN_COLUMN_WIDTH);
  }
  std::vector<tKVDOCKCOLUMNFIT> fit = Dock_FitColumns(client.left, width, stored, minimum, maximised);
  // Room for each member and one strip per column, the most the loop adds. DeferWindowPos may
  // return a different handle, so batch is reassigned every time.
  HDWP batch = BeginDeferWindowPos(static_cast<int>(g->members.size() + g->columns.size()));
  for (size_t i = 0; i < g->columns.size(); ++i) {
    tKVDOCKCOLUMN& col = g->columns[i];
    col.left = fit[i].left;
    // Widths and restoreRect are stored only while no column is maximised, so the squeezed sizes
    // never replace the normal ones and restoring needs only the flags cleared and a new layout.
    if (maximised < 0) col.width = i + 1 < g->columns.size() ? fit[i].width : col.width;
    col.rect = RECT{fit[i].left, client.top, fit[i].left + fit[i].width, client.bottom};
    if (maximised < 0) col.restoreRect = col.rect;
    RECT body = col.rect;
    if (col.members.size() > 1) {
      body.bottom = std::max(body.top, body.bottom - TabStripHeight());
      FillTabStrip(group, col);
      if (col.tabStrip)
        batch = DeferWindowPos(batch, col.tabStrip, nullptr, col.rect.left, body.bottom,
                               col.rect.right - col.rect.left, col.rect.bottom - body.bottom, SWP_NOZORDER);
    } else {
      DestroyTabStrip(col);
    }
    for (tKVDOCKWND* m : col.members) {
      if (!m->container) continue;
      if (m == col.shown) {
        batch = DeferWindowPos(batch, m->container, nullptr, body.left, body.top, body.right - body.left,
                               body.bottom - body.top, SWP_NOZORDER | SWP_SHOWWINDOW);
      } else {
        batch = DeferWindowPos(batch, m->container, nullptr, 0, 0, 0, 0,
                               SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
      }
    }
  }
  EndDeferWindowPos(batch);
  if (!(group->state & KVDOCK_DRAGGING_TO_TARGET)) TellMembersLaidOut(g);
  InvalidateRect(group->container, nullptr, TRUE);
}

void Dock_GroupInsert(tKVDOCKWND* group, tKVDOCKWND* dock) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  if (!g) return;
  if (std::find(g->members.begin(), g->members.end(), dock) == g->members.end()) g->members.push_back(dock);
  dock->group = group;
  // A column past the last starts the next one; a tab past the column's
  // last goes at its end.
  DWORD column = std::min<DWORD>(Dock_SlotColumn(dock->groupSlot), static_cast<DWORD>(g->columns.size()));
  dock->groupSlot = Dock_MakeSlot(column, Dock_SlotTab(dock->groupSlot), true);
  for (tKVDOCKWND* m : g->members)
    if (m != dock && Dock_SlotColumn(m->groupSlot) == column) m->groupSlot &= ~static_cast<DWORD>(KVDOCK_SLOT_SHOWN);
  // RebuildColumns keeps the column's previous shown member while it is still there, whatever the
  // flags say, so it is replaced here.
  if (column < g->columns.size()) g->columns[column].shown = dock;
  Dock_LayoutGroup(group);
}

// Changes slots and widths without a layout. The new column has no member yet, so the next rebuild
// drops it unless Dock_GroupInsert puts a window there first.
void Dock_GroupOpenColumn(tKVDOCKWND* group, int column, int x) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  if (!g) return;
  for (tKVDOCKWND* m : g->members) {
    DWORD c = Dock_SlotColumn(m->groupSlot);
    if (static_cast<int>(c) >= column)
      m->groupSlot = Dock_MakeSlot(c + 1, Dock_SlotTab(m->groupSlot), (m->groupSlot & KVDOCK_SLOT_SHOWN) != 0);
  }
  tKVDOCKCOLUMN fresh{};
  fresh.width = 200;
  if (column > 0 && static_cast<size_t>(column) <= g->columns.size()) {
    tKVDOCKCOLUMN& before = g->columns[static_cast<size_t>(column) - 1];
    // The column before is split at x: left 1, width 400 and x 201 give 193 and 200, which with
    // the splitter make 400 again.
    fresh.width = std::max(KVDOCK_MIN_COLUMN_WIDTH, before.left + before.width - x);
    before.width = std::max(KVDOCK_MIN_COLUMN_WIDTH, x - before.left - KVDOCK_SPLITTER_WIDTH);
  }
  g->columns.insert(g->columns.begin() + std::min<size_t>(static_cast<size_t>(column), g->columns.size()), fresh);
}

void Dock_GroupRemove(tKVDOCKWND* group, tKVDOCKWND* dock) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  if (!g) return;
  g->members.erase(std::remove(g->members.begin(), g->members.end(), dock), g->members.end());
  // A window that has already joined another group keeps that link.
  if (dock->group == group) dock->group = nullptr;
  // Left set, the flag would maximise whichever column the window joins next.
  dock->state &= ~static_cast<DWORD>(KVDOCK_MAXIMIZED_COLUMN);
  if (g->members.empty() && group->id != KVDOCK_ID_MAIN_AREA) {
    Dock_DestroyWindow(group);
    return;
  }
  Dock_LayoutGroup(group);
}

void Dock_GroupShowMember(tKVDOCKWND* group, int id) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  if (!g) return;
  for (tKVDOCKCOLUMN& col : g->columns)
    for (tKVDOCKWND* m : col.members)
      if (m->id == id) {
        for (tKVDOCKWND* other : col.members) other->groupSlot &= ~static_cast<DWORD>(KVDOCK_SLOT_SHOWN);
        m->groupSlot |= KVDOCK_SLOT_SHOWN;
        col.shown = m;
        // The layout replaces g->columns, so the references held by these loops are dead
        // afterwards and the function must return.
        Dock_LayoutGroup(group);
        return;
      }
}

void Dock_GroupToggleMaximised(tKVDOCKWND* group, tKVDOCKWND* member) {
  tKVDOCKGROUPDATA* g = Dock_GroupData(group);
  if (!g || !member) return;
  int column = ColumnOf(g, member);
  if (column < 0) return;
  // Read before the flags are cleared, or a second toggle could not switch maximising off.
  bool was = MaximisedColumn(g) == column;
  RestoreAllColumns(g);
  if (!was) g->columns[static_cast<size_t>(column)].shown->state |= KVDOCK_MAXIMIZED_COLUMN;
  Dock_LayoutGroup(group);
}

std::vector<tKVDOCKCOLUMNSPAN> Dock_GroupColumnSpans(tKVDOCKWND* group) {
  std::vector<tKVDOCKCOLUMNSPAN> spans;
  // Uses the fitted width in rect, which can differ from the stored one for the last column and
  // while a column is maximised.
  if (tKVDOCKGROUPDATA* g = Dock_GroupData(group))
    for (const tKVDOCKCOLUMN& c : g->columns) spans.push_back({c.left, c.rect.right - c.rect.left, KVDOCK_MIN_COLUMN_WIDTH});
  return spans;
}
