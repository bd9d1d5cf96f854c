// The list view's state shared by its files: items, geometry (listview_draw),
// input and label editing (listview_input), and messages (listview.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/listlike_internal.h"
#include "platform/window/listview.h"

struct LvSub {
  std::u16string text;
  bool callback = false;  // text from LVN_GETDISPINFOW
  int image = -1;
};

struct LvItem {
  std::vector<LvSub> subs;  // [0] is the item's own label
  int image = -1;
  LPARAM param = 0;
  UINT state = 0;
  int indent = 0;
};

struct LvState {
  std::vector<LvItem> items;
  std::vector<int> colSub;  // column index -> sub-item it shows
  HWND header = nullptr;
  HIMAGELIST images[3] = {};
  HIMAGELIST checkBoxes = nullptr;  // the state images LVS_EX_CHECKBOXES made; the list's own
  DWORD exStyle = 0;
  HFONT font = nullptr;
  COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT, textBk = CLR_DEFAULT;
  int top = 0;          // report and list: first row (column) shown; icon: first row of cells
  int scrollX = 0;      // report: pixels scrolled sideways
  int rowHeight = 0;    // 0 until measured
  int focus = -1;
  int mark = -1;        // selection mark: the anchor of Shift selections
  bool hasFocus = false;
  // Label editing.
  HWND edit = nullptr;
  int editItem = -1;
  WNDPROC editProc = nullptr;
  bool ending = false;
  // A press on an item waiting to become a click, a drag or a label edit.
  int pressItem = -1;
  int pressButton = 0;  // 0 none, 1 left, 2 right
  POINT pressAt{};
  bool pressWasSole = false;  // the pressed item was already the only one selected and focused
  // Info tips (LVS_EX_INFOTIP): the tip window and the item it shows.
  HWND tip = nullptr;
  int tipItem = -1;
  bool tracking = false;  // hover tracking asked for
  // Clicking an item among several selected keeps them until the release,
  // so that they can be dragged together.
  bool deferSole = false;
  PlatTypeAhead typeAhead;
};

LvState* LvStateOf(HWND h);
DWORD LvView(HWND h);
int LvCount(const LvState* st);

// Geometry and painting (listview_draw.cpp).
int LvRowHeight(HWND h, LvState* st);
int LvHeaderHeight(HWND h, LvState* st);
std::vector<int> LvColumnOrder(LvState* st);
int LvColumnWidth(LvState* st, int column);
RECT LvItemRect(HWND h, LvState* st, int item, int code);
RECT LvSubItemRect(HWND h, LvState* st, int item, int column, int code);
int LvHitTest(HWND h, LvState* st, LVHITTESTINFO* info, bool sub);
int LvPerPage(HWND h, LvState* st);
int LvRowsPerColumn(HWND h, LvState* st);
int LvCellsPerRow(HWND h, LvState* st);
void LvLayout(HWND h, LvState* st);
void LvUpdateScroll(HWND h, LvState* st);
void LvSetTop(HWND h, LvState* st, int top);
void LvSetScrollX(HWND h, LvState* st, int x);
void LvEnsureVisible(HWND h, LvState* st, int item);
void LvInvalidateItem(HWND h, LvState* st, int item);
void LvPaint(HWND h, HDC dc);
HIMAGELIST LvCreateDragImage(HWND h, LvState* st, int item, POINT* upperLeft);
// The text of item / sub-item as shown (asking the parent for callback texts).
std::u16string LvText(HWND h, LvState* st, int item, int sub);
int LvImage(HWND h, LvState* st, int item);

// State changes, with LVN_ITEMCHANGING/LVN_ITEMCHANGED (listview.cpp).
bool LvSetState(HWND h, LvState* st, int item, UINT state, UINT mask);
LRESULT LvNotify(HWND h, UINT code, NMHDR* record);
LRESULT LvNotifyItem(HWND h, UINT code, int item, int sub, POINT at);

// Input (listview_input.cpp).
void LvButtonDown(HWND h, LvState* st, LPARAM l, WPARAM keys, int button, bool dbl);
void LvMouseMove(HWND h, LvState* st, LPARAM l);
void LvButtonUp(HWND h, LvState* st, LPARAM l, int button);
void LvKeyDown(HWND h, LvState* st, WPARAM vk);
void LvChar(HWND h, LvState* st, WCHAR ch);
HWND LvEditLabel(HWND h, LvState* st, int item);
void LvEndEdit(HWND h, LvState* st, bool commit);
void LvShowInfoTip(HWND h, LvState* st, POINT p);
void LvHideInfoTip(LvState* st);
