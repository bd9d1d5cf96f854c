// The toolbar's customise dialog: buttons the parent offers (TBN_GETBUTTONINFOW)
// beside the toolbar's own, with Add, Remove, Move Up, Move Down, Reset, Help
// and Close. Every change asks the parent first (TBN_QUERYINSERT,
// TBN_QUERYDELETE) and tells it after (TBN_TOOLBARCHANGE); the session is
// framed by TBN_BEGINADJUST and TBN_ENDADJUST.
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/listbox.h"
#include "platform/window/message.h"
#include "platform/window/modal.h"
#include "platform/window/toolbar_customize.h"
#include "platform/window/toolbar_internal.h"
#include "platform/window/wnd.h"

namespace {

constexpr int kCustAvailable = 201, kCustCurrent = 202, kCustAdd = 203, kCustRemove = 204, kCustReset = 205,
              kCustHelp = 206, kCustUp = 207, kCustDown = 208;
// Ends the enumeration for a parent that answers yes to every index.
constexpr int kCustMaxOffered = 1024;

// A button as the parent described it, with its text copied out of the buffer the parent filled.
struct CustOffer {
  TBBUTTON button;
  std::u16string text;
};

// What one run of the dialog or script shares. Positions in available match the rows of the left
// list, and selected matches the row of the right one; -1 means that nothing is selected.
struct CustSession {
  HWND toolbar = nullptr;
  TbState* st = nullptr;
  std::vector<CustOffer> offered;    // every button the parent offers
  std::vector<CustOffer> available;  // [0] the separator, then offers not on the toolbar
  int selected = -1;                 // current toolbar position
  HWND dialog = nullptr;
  bool done = false;
};

// Sends one notification to the toolbar's parent and returns its answer. Without a parent the
// answer is 0, which the callers take as a refusal. When button is given it receives whatever the
// parent left in tbButton, even if the answer was 0; text is a buffer for the parent to write
// into.
LRESULT CustAsk(CustSession& s, UINT code, int index, TBBUTTON* button = nullptr, LPWSTR text = nullptr,
                int capacity = 0) {
  HWND parent = GetParent(s.toolbar);
  if (!parent) return 0;
  NMTOOLBARW nm{};
  nm.hdr.hwndFrom = s.toolbar;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(s.toolbar));
  nm.hdr.code = code;
  nm.iItem = index;
  nm.pszText = text;
  nm.cchText = capacity;
  LRESULT r = SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
  if (button) *button = nm.tbButton;
  return r;
}

// Asked of the toolbar each time, since its buttons change during the session and the parent may
// change them too.
int CustCount(const CustSession& s) { return static_cast<int>(SendMessageW(s.toolbar, TB_BUTTONCOUNT, 0, 0)); }

// For a position out of range the toolbar writes nothing and a zeroed button comes back.
TBBUTTON CustButtonAt(const CustSession& s, int i) {
  TBBUTTON b{};
  SendMessageW(s.toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
  return b;
}

// Texts come from the parent's offers, matched by command. A button the parent never offered shows
// up as an empty row.
std::u16string CustTextOf(const CustSession& s, const TBBUTTON& b) {
  if (b.fsStyle & TBSTYLE_SEP) return u"Separator";
  for (const CustOffer& o : s.offered)
    if (o.button.idCommand == b.idCommand) return o.text;
  return u"";
}

// The offers not on the toolbar now, after the separator.
void CustRebuildAvailable(CustSession& s) {
  s.available.clear();
  // The separator is put in first every time, so it can be added again and again, while an offer
  // drops out of the list once its command is on the toolbar.
  TBBUTTON sep{};
  sep.fsStyle = TBSTYLE_SEP;
  s.available.push_back(CustOffer{sep, u"Separator"});
  for (const CustOffer& o : s.offered)
    if (SendMessageW(s.toolbar, TB_COMMANDTOINDEX, static_cast<WPARAM>(o.button.idCommand), 0) < 0)
      s.available.push_back(o);
}

void CustFillLists(CustSession& s) {
  // A scripted run has no dialog, so there is nothing to fill.
  if (!s.dialog) return;
  HWND avail = GetDlgItem(s.dialog, kCustAvailable), current = GetDlgItem(s.dialog, kCustCurrent);
  SendMessageW(avail, LB_RESETCONTENT, 0, 0);
  // The list boxes are created without LBS_SORT, so rows keep the order of the vector and a row
  // number can serve as its index.
  for (const CustOffer& o : s.available) SendMessageW(avail, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(o.text.c_str()));
  SendMessageW(current, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < CustCount(s); ++i) {
    std::u16string t = CustTextOf(s, CustButtonAt(s, i));
    SendMessageW(current, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  // Refilling dropped the list's selection, so it is set again; -1 leaves no row selected.
  SendMessageW(current, LB_SETCURSEL, static_cast<WPARAM>(s.selected), 0);
}

// Follows each insertion, deletion and move: the parent is told first, then both lists are built
// from the toolbar as it stands after that. If the last of 5 buttons was selected and is removed,
// selected goes from 4 to 3; with no buttons left it becomes -1.
void CustChanged(CustSession& s) {
  CustAsk(s, TBN_TOOLBARCHANGE, -1);
  CustRebuildAvailable(s);
  if (s.selected >= CustCount(s)) s.selected = CustCount(s) - 1;
  CustFillLists(s);
}

void CustAdd(CustSession& s, int available) {
  // Also catches the -1 the list box returns when no row is selected.
  if (available < 0 || available >= static_cast<int>(s.available.size())) return;
  // The new button goes before the selected one, or at the end if none is selected.
  int at = s.selected >= 0 ? s.selected : CustCount(s);
  if (!CustAsk(s, TBN_QUERYINSERT, at)) return;
  TBBUTTON b = s.available[static_cast<size_t>(available)].button;
  if (!(b.fsStyle & TBSTYLE_SEP)) b.fsState |= TBSTATE_ENABLED;
  SendMessageW(s.toolbar, TB_INSERTBUTTONW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&b));
  // Keeps the same button selected after the insertion. With 5 buttons and 2 selected, the new one
  // takes position 2 and the selection moves to 3. After an append at 5 the count is 6, so the
  // selection stays -1 and the next addition is appended too.
  s.selected = at + 1 < CustCount(s) ? at + 1 : -1;
  CustChanged(s);
}

void CustRemove(CustSession& s) {
  int at = s.selected;
  if (at < 0 || at >= CustCount(s) || !CustAsk(s, TBN_QUERYDELETE, at)) return;
  SendMessageW(s.toolbar, TB_DELETEBUTTON, static_cast<WPARAM>(at), 0);
  // The selected position is kept, so the button after the removed one becomes selected;
  // CustChanged corrects it at the end of the row.
  CustChanged(s);
}

// Moves by deleting and inserting again. The target counts positions after the deletion: moving 2
// by 1 lets the old 3 slide to 2, and inserting at 3 puts the button right behind it.
void CustMove(CustSession& s, int by) {
  int from = s.selected, to = from + by;
  if (from < 0 || to < 0 || from >= CustCount(s) || to >= CustCount(s)) return;
  TBBUTTON b = CustButtonAt(s, from);
  WCHAR text[256] = {};
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  info.pszText = text;
  info.cchText = 256;
  // The text is read before the deletion and set again on the new button, as the TBBUTTON copy
  // alone is not relied on to carry it.
  SendMessageW(s.toolbar, TB_GETBUTTONINFOW, static_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&info));
  SendMessageW(s.toolbar, TB_DELETEBUTTON, static_cast<WPARAM>(from), 0);
  SendMessageW(s.toolbar, TB_INSERTBUTTONW, static_cast<WPARAM>(to), reinterpret_cast<LPARAM>(&b));
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  SendMessageW(s.toolbar, TB_SETBUTTONINFOW, static_cast<WPARAM>(to), reinterpret_cast<LPARAM>(&info));
  s.selected = to;
  CustChanged(s);
}

void CustReset(CustSession& s) {
  // Restoring the buttons is the parent's part. Its changes may shift every position, so the
  // selection is dropped and both lists are read anew.
  CustAsk(s, TBN_RESET, -1);
  s.selected = -1;
  CustRebuildAvailable(s);
  CustFillLists(s);
}

// One step, from the script or the dialog's controls.
void CustStep(CustSession& s, INT_PTR step) {
  // The upper bits name the action and the low 16 its argument. For 0x20001 that is action 2 with
  // argument 1, which adds available[1], the first offer after the separator; 0x10003 selects
  // position 3.
  const int arg = static_cast<int>(step & 0xFFFF);
  switch (static_cast<int>(step >> 16)) {
    case 0: s.done = true; return;
    case 1: s.selected = arg < CustCount(s) ? arg : -1; return;
    case 2: CustAdd(s, arg); return;
    case 3: CustRemove(s); return;
    case 4: CustMove(s, -1); return;
    case 5: CustMove(s, 1); return;
    case 6: CustReset(s); return;
    case 7: CustAsk(s, TBN_CUSTHELP, -1); return;
    default: return;
  }
}

LRESULT CALLBACK CustDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* s = reinterpret_cast<CustSession*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  // The session comes in through the create parameter. Messages sent before this point find a null
  // pointer and get the default handling.
  if (m == WM_CREATE) {
    SetWindowLongPtrW(h, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    return 0;
  }
  if (!s) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case WM_COMMAND: {
      const int id = LOWORD(w);
      HWND avail = GetDlgItem(h, kCustAvailable), current = GetDlgItem(h, kCustCurrent);
      if (id == kCustCurrent && HIWORD(w) == LBN_SELCHANGE)
        s->selected = static_cast<int>(SendMessageW(current, LB_GETCURSEL, 0, 0));
      else if (id == kCustAdd) CustAdd(*s, static_cast<int>(SendMessageW(avail, LB_GETCURSEL, 0, 0)));
      else if (id == kCustRemove) CustRemove(*s);
      else if (id == kCustUp) CustMove(*s, -1);
      else if (id == kCustDown) CustMove(*s, 1);
      else if (id == kCustReset) CustReset(*s);
      else if (id == kCustHelp) CustAsk(*s, TBN_CUSTHELP, -1);
      else if (id == IDCANCEL || id == IDOK) s->done = true;
      return 0;
    }
    // Only ends the loop. The default handling would destroy the window here, while
    // PlatToolbarCustomize still has to do that itself after the loop.
    case WM_CLOSE: s->done = true; return 0;
    default: return DefWindowProcW(h, m, w, l);
  }
}

HWND CustCreateDialog(CustSession& s) {
  static const WCHAR kClass[] = u"PlatToolbarCustomize";
  WNDCLASSW existing{};
  // The class stays registered after the first dialog, so later ones find it and skip the
  // registration.
  if (!GetClassInfoW(nullptr, kClass, &existing)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CustDialogProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClass;
    if (!RegisterClassW(&wc)) return nullptr;
  }
  // The owner is the top-level window that holds the toolbar; PlatToolbarCustomize reads it back
  // with GW_OWNER for the modal loop.
  HWND owner = GetAncestor(s.toolbar, GA_ROOT);
  HWND d = CreateWindowExW(WS_EX_DLGMODALFRAME, kClass, u"Customize Toolbar", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                           CW_USEDEFAULT, CW_USEDEFAULT, 520, 300, owner, nullptr, nullptr, &s);
  if (!d) return nullptr;
  // Labels have id 0 because no code looks them up. Close carries IDCANCEL, which the dialog
  // procedure treats as the end of the session.
  struct Child {
    LPCWSTR cls, text;
    int id, x, y, w, h;
    DWORD style;
  } children[] = {
      {u"STATIC", u"Available toolbar buttons:", 0, 8, 8, 190, 16, 0},
      {u"LISTBOX", nullptr, kCustAvailable, 8, 26, 190, 220, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
      {u"STATIC", u"Current toolbar buttons:", 0, 292, 8, 190, 16, 0},
      {u"LISTBOX", nullptr, kCustCurrent, 292, 26, 190, 220, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
      {u"BUTTON", u"Add ->", kCustAdd, 206, 60, 78, 24, BS_PUSHBUTTON | WS_TABSTOP},
      {u"BUTTON", u"<- Remove", kCustRemove, 206, 90, 78, 24, BS_PUSHBUTTON | WS_TABSTOP},
      {u"BUTTON", u"Close", IDCANCEL, 206, 26, 78, 24, BS_PUSHBUTTON | WS_TABSTOP},
      {u"BUTTON", u"Reset", kCustReset, 206, 130, 78, 24, BS_PUSHBUTTON | WS_TABSTOP},
      {u"BUTTON", u"Help", kCustHelp, 206, 160, 78, 24, BS_PUSHBUTTON | WS_TABSTOP},
      {u"BUTTON", u"Move Up", kCustUp, 206, 196, 78, 24, BS_PUSHBUTTON | WS_TABSTOP},
      {u"BUTTON", u"Move Down", kCustDown, 206, 226, 78, 24, BS_PUSHBUTTON | WS_TABSTOP},
  };
  for (const Child& c : children)
    CreateWindowExW(0, c.cls, c.text, WS_CHILD | WS_VISIBLE | c.style, c.x, c.y, c.w, c.h, d,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), nullptr, nullptr);
  return d;
}

}  // namespace

// Runs a whole session and returns only when it is over. The state changes through messages to the
// toolbar, so scripted and interactive runs take the same path.
void PlatToolbarCustomize(HWND h, TbState* st) {
  CustSession s;
  s.toolbar = h;
  s.st = st;
  CustAsk(s, TBN_BEGINADJUST, -1);
  for (int i = 0; i < kCustMaxOffered; ++i) {
    WCHAR text[128] = {};
    CustOffer o{};
    // Offers are asked for by rising index until the parent first answers 0, so a gap in its
    // numbering hides everything behind it.
    if (!CustAsk(s, TBN_GETBUTTONINFOW, i, &o.button, text, 128)) break;
    o.text = text;
    s.offered.push_back(o);
  }
  CustRebuildAvailable(s);
  INT_PTR step = 0;
  if (Plat_TakeModalAnswer(PlatModalKind::Dialog, &step)) {
    // Scripted: the steps run in order up to the first Close.
    CustStep(s, step);
    while (!s.done && Plat_TakeModalAnswer(PlatModalKind::Dialog, &step)) CustStep(s, step);
  } else if ((s.dialog = CustCreateDialog(s)) != nullptr) {
    CustFillLists(s);
    ShowWindow(s.dialog, SW_SHOW);
    Plat_RunModalLoop(GetWindow(s.dialog, GW_OWNER), &s.done, s.dialog);
    // The loop has ended by now, so no dialog message can reach the session, which lives on this
    // stack frame, after the function returns.
    DestroyWindow(s.dialog);
  }
  // Sent in every case, even when the dialog could not be created, so each TBN_BEGINADJUST gets
  // its counterpart.
  CustAsk(s, TBN_ENDADJUST, -1);
}
