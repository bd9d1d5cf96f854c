// The Summary page of Project Properties and the UPC text it edits.
#include <cstring>

#include "dialogs/projprops.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "platform/window/propsheet.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/media/summary.h"

namespace {

// Shows and edits a project's summary texts and its UPC on one property sheet page. The sheet
// hands the page a tKVPROJPROPS record, which the page keeps as its window data and fetches again
// for later messages. The UPC and the start-all choice go into the record as soon as they change,
// while the other text boxes are read back only when the sheet applies, just before the record's
// apply callback runs.
constexpr int kSummaryIdcTitle = 1100, kSummaryIdcArtist = 1101, kSummaryIdcEngineer = 1102, kSummaryIdcCopyright = 1103, kSummaryIdcComments = 1104;
constexpr int kSummaryIdcUpc = 1355;
constexpr int kSummaryIdcStartAll = 1000;
constexpr int kSummaryBoxChars = 260;
constexpr int kSummaryCommentChars = 1024;
constexpr DWORD kSummaryCentreFlags = KVWNDCENTER_PARENT | 1;

struct SummaryField {
  int control;
  DWORD item;
};
constexpr SummaryField kSummaryFields[] = {
    {kSummaryIdcTitle, 'I' | 'N' << 8 | 'A' << 16 | 'M' << 24},     {kSummaryIdcArtist, 'I' | 'A' << 8 | 'R' << 16 | 'T' << 24},
    {kSummaryIdcEngineer, 'I' | 'E' << 8 | 'N' << 16 | 'G' << 24},  {kSummaryIdcCopyright, 'I' | 'C' << 8 | 'O' << 16 | 'P' << 24},
    {kSummaryIdcComments, 'I' | 'C' << 8 | 'M' << 16 | 'T' << 24},
};

tKVPROJPROPS* Summary_Record(HWND page) { return reinterpret_cast<tKVPROJPROPS*>(GetWindowLongPtrW(page, DWLP_USER)); }

// The sheet is told only outside new-project mode; the record's own flag is set in both.
void Summary_MarkChanged(HWND page, tKVPROJPROPS* r) {
  r->changed = TRUE;
  if (!r->newProjectMode) SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}

void Summary_ShowUpc(HWND page, const tKVPROJPROPS* r) {
  WCHAR shown[KVPROJPROPS_UPCCHARS + 1];
  ProjProps_FormatUpc(r->upc, shown, TRUE);
  SetDlgItemTextW(page, kSummaryIdcUpc, shown);
}

void Summary_Init(HWND page, tKVPROJPROPS* r) {
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
  KvDlgInitFont(page, nullptr);
  if (r->centreOnce) {
    HWND sheet = GetParent(page);
    KvWndCenter(sheet, GetParent(sheet), nullptr, kSummaryCentreFlags);
    r->centreOnce = FALSE;
  }
  // Setting an edit box's text sends EN_CHANGE, so this flag keeps the filling below from counting
  // as a user's edit.
  r->initialising = TRUE;
  for (const SummaryField& f : kSummaryFields) {
    SendDlgItemMessageW(page, f.control, EM_LIMITTEXT, f.control == kSummaryIdcComments ? kSummaryCommentChars : kSummaryBoxChars,
                        0);
    LPCWSTR text = KvSummary_GetItemText(&r->summary, f.item);
    SetDlgItemTextW(page, f.control, text ? text : u"");
  }
  SendDlgItemMessageW(page, kSummaryIdcUpc, EM_LIMITTEXT, KVPROJPROPS_UPCCHARS, 0);
  Summary_ShowUpc(page, r);
  r->initialising = FALSE;
}

void Summary_Store(HWND page, tKVPROJPROPS* r) {
  WCHAR text[kSummaryCommentChars + 1];
  for (const SummaryField& f : kSummaryFields) {
    GetDlgItemTextW(page, f.control, text, kSummaryCommentChars + 1);
    // An empty box leaves no item behind, as a file without it has none.
    if (text[0] || KvSummary_GetItemText(&r->summary, f.item)) KvSummary_SetItem(&r->summary, f.item, text);
  }
  GetDlgItemTextW(page, kSummaryIdcUpc, text, KVPROJPROPS_UPCCHARS + 1);
  ProjProps_FormatUpc(text, r->upc, FALSE);
}

// Typing stores the 13 bare digits; leaving the box redraws them with dashes. That redraw sends
// EN_CHANGE too, but it normalises to the digits already stored and so marks nothing.
void Summary_OnUpcChange(HWND page, tKVPROJPROPS* r, UINT code) {
  if (code == EN_KILLFOCUS) {
    Summary_ShowUpc(page, r);
    return;
  }
  if (code != EN_CHANGE || r->initialising) return;
  WCHAR typed[KVPROJPROPS_UPCCHARS + 1], stored[KVPROJPROPS_UPCCHARS];
  GetDlgItemTextW(page, kSummaryIdcUpc, typed, KVPROJPROPS_UPCCHARS + 1);
  ProjProps_FormatUpc(typed, stored, FALSE);
  if (lstrcmpW(stored, r->upc) == 0) return;
  lstrcpynW(r->upc, stored, KVPROJPROPS_UPCCHARS);
  Summary_MarkChanged(page, r);
}

void Summary_OnCommand(HWND page, tKVPROJPROPS* r, int id, UINT code) {
  if (id == kSummaryIdcStartAll) {
    r->startAllNew = IsDlgButtonChecked(page, kSummaryIdcStartAll) == BST_CHECKED;
    return;
  }
  if (id == kSummaryIdcUpc) {
    Summary_OnUpcChange(page, r, code);
    return;
  }
  if ((code == EN_CHANGE || code == BN_CLICKED) && !r->initialising) Summary_MarkChanged(page, r);
}

// The start-all box is set from the record each time the page becomes active, not in Summary_Init.
LRESULT Summary_OnNotify(HWND page, tKVPROJPROPS* r, const NMHDR* hdr) {
  switch (hdr->code) {
    case PSN_SETACTIVE: CheckDlgButton(page, kSummaryIdcStartAll, r->startAllNew ? BST_CHECKED : BST_UNCHECKED); return 0;
    case PSN_RESET: r->changed = FALSE; return 0;
    case PSN_APPLY:
      r->summaryApplied = TRUE;
      // Must come before the callback, which gets the record and would otherwise find the old
      // texts in it.
      Summary_Store(page, r);
      if (r->apply) r->apply(r);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    default: return 0;
  }
}

}  // namespace

// Digits are laid into the pattern from the right, and other characters are skipped. "123" gives
// "0000000000123", or "0-0-0000-00001-2-3" when shown. Of more than 13 digits the last 13 stay.
// Empty or null text gives an empty string. `out` needs room for 19 characters when shown and 14
// otherwise, and must not be `text`, as it is cleared first.
void ProjProps_FormatUpc(LPCWSTR text, LPWSTR out, BOOL shown) {
  out[0] = 0;
  if (!text || !text[0]) return;
  const WCHAR* pattern = shown ? u"0-0-0000-00000-0-0" : u"0000000000000";
  const int length = lstrlenW(pattern);
  std::memcpy(out, pattern, (length + 1) * sizeof(WCHAR));
  int from = lstrlenW(text) - 1;
  for (int at = length - 1; at >= 0; --at) {
    if (out[at] != u'0') continue;  // a dash of the template
    while (from >= 0 && (text[from] < u'0' || text[from] > u'9')) --from;
    // The digits have run out: the places to the left keep the pattern's zeros.
    if (from < 0) break;
    out[at] = text[from--];
  }
}

INT_PTR CALLBACK ProjProps_SummaryPageProc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      Summary_Init(page, reinterpret_cast<tKVPROJPROPS*>(reinterpret_cast<const PROPSHEETPAGEW*>(lparam)->lParam));
      return TRUE;
    case WM_COMMAND:
      // Messages can arrive before WM_INITDIALOG has stored the record; they find null here and
      // are dropped.
      if (tKVPROJPROPS* r = Summary_Record(page)) Summary_OnCommand(page, r, LOWORD(wparam), HIWORD(wparam));
      return TRUE;
    case WM_NOTIFY:
      if (tKVPROJPROPS* r = Summary_Record(page)) return Summary_OnNotify(page, r, reinterpret_cast<const NMHDR*>(lparam));
      return 0;
    default: return FALSE;
  }
}
