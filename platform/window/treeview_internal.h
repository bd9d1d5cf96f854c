// The tree view's items and state, shared by its model and messages
// (treeview.cpp) and its drawing and input (treeview_view.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/window/listlike_internal.h"
#include "platform/window/treeview.h"

struct TvNode {
  std::u16string text;
  bool textCallback = false;
  int image = 0;
  int selImage = 0;
  LPARAM param = 0;
  UINT state = 0;
  int children = 0;  // cChildren: 0, 1 or I_CHILDRENCALLBACK
  TvNode* parent = nullptr;
  std::vector<std::unique_ptr<TvNode>> kids;
};

struct TvState {
  TvNode root;  // its kids are the top-level items
  std::unordered_set<const TvNode*> live;
  TvNode* selected = nullptr;
  TvNode* dropHilite = nullptr;
  HIMAGELIST images[3] = {};
  HFONT font = nullptr;
  COLORREF bk = CLR_DEFAULT, text = CLR_DEFAULT;
  int indent = 19;
  int itemHeight = 0;  // 0 until measured
  int top = 0;         // first visible row shown
  bool hasFocus = false;
  std::vector<TvNode*> rows;  // the visible rows, rebuilt when `dirty`
  bool dirty = true;
  // Label editing.
  HWND edit = nullptr;
  TvNode* editNode = nullptr;
  WNDPROC editProc = nullptr;
  bool ending = false;
  // A press that may become a drag.
  TvNode* pressNode = nullptr;
  int pressButton = 0;
  POINT pressAt{};
  bool pressWasSelected = false;
  PlatTypeAhead typeAhead;
};

TvState* TvStateOf(HWND h);
inline HTREEITEM TvHandle(TvNode* n) { return reinterpret_cast<HTREEITEM>(n); }
TvNode* TvNodeOf(TvState* st, HTREEITEM item);  // nullptr for a stale or foreign handle
int TvDepth(const TvNode* n);
bool TvHasButton(HWND h, TvState* st, TvNode* n);
const std::vector<TvNode*>& TvRows(TvState* st);
int TvRowOf(TvState* st, const TvNode* n);  // -1 when not visible (a collapsed ancestor)
std::u16string TvText(HWND h, TvState* st, TvNode* n);
LRESULT TvNotify(HWND h, UINT code, NMHDR* record);
bool TvExpand(HWND h, TvState* st, TvNode* n, UINT action);
bool TvSelect(HWND h, TvState* st, TvNode* n, UINT cause);

// Drawing and input (treeview_view.cpp).
int TvItemHeight(HWND h, TvState* st);
int TvVisibleCount(HWND h, TvState* st);
bool TvItemRect(HWND h, TvState* st, TvNode* n, bool textOnly, RECT* r);
TvNode* TvHitTest(HWND h, TvState* st, POINT p, UINT* flags);
void TvSetTop(HWND h, TvState* st, int top);
void TvEnsureVisible(HWND h, TvState* st, TvNode* n);
void TvUpdateScroll(HWND h, TvState* st);
void TvPaint(HWND h, HDC dc);
void TvButtonDown(HWND h, TvState* st, LPARAM l, int button, bool dbl);
void TvMouseMove(HWND h, TvState* st, LPARAM l);
void TvButtonUp(HWND h, TvState* st, LPARAM l, int button);
void TvKeyDown(HWND h, TvState* st, WPARAM vk);
void TvChar(HWND h, TvState* st, WCHAR ch);
HWND TvEditLabel(HWND h, TvState* st, TvNode* n);
void TvEndEdit(HWND h, TvState* st, bool commit);
HIMAGELIST TvCreateDragImage(HWND h, TvState* st, TvNode* n);
