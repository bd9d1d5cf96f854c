// "Search for Missing Files": the drives to look in, the search started and
// stopped, and the files found listed as the worker hands them over.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "dialogs/mediasearch.h"
#include "dialogs/missingmedia.h"
#include "platform/datefmt.h"
#include "platform/files/volume.h"
#include "platform/gdi.h"
#include "platform/gdi/edge.h"
#include "platform/gdi/imagelist.h"
#include "platform/locale.h"
#include "platform/shell/shfileinfo.h"
#include "platform/sound/system_sounds.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "platform/window/message.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Runs the dialog that searches drives for a file by name and writes the row the user picks into
// the caller's path buffer. The dialog procedure finds its record through DWLP_USER and routes
// buttons, worker notices, list events and the status timer. Starting a search fills in the record
// and then launches the worker; each notice makes the GUI thread collect waiting hits and add them
// as rows. A row carries its hit's index in the found vector, so rows and vector are filled and
// cleared together. Stopping, finishing and closing all join the worker before going on.
constexpr UINT kLocalDrivesText = 2092;  // "Local Hard Drives ("
constexpr UINT kSearchingText = 2093;    // "Searching %s"
constexpr UINT kFoundText = 2094;        // "%d file(s) found"
// The three column tables share one index: name, folder, size, type and last write.
// SearchDlg_MakeResults walks them with a fixed count of five, so a new column needs an entry in
// each table and a higher count.
constexpr UINT kColumnTexts[] = {2210, 2211, 2212, 2213, 2214};
constexpr int kColumnWidths[] = {115, 115, 55, 105, 170};
constexpr int kColumnFormats[] = {LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_LEFT, LVCFMT_LEFT};
constexpr int kLookInItemHeight = 16;
// Pixels added below the dialog's first layout: 200 less the 16 of the status line leaves 184 for
// the list.
constexpr int kResultsGrowth = 200;
constexpr int kStatusHeight = 16;
constexpr UINT_PTR kStatusTimer = 10;
constexpr UINT kStatusTimerMs = 200;
constexpr int kMaxDrives = 26;

// Lives in MissingMedia_Search for the whole run of the dialog, which frees the icons and the
// image list once the dialog has closed.
struct SearchDlg {
  tKVMEDIASEARCH search;
  // A drive without an icon has a null entry, so the indexes kept as item data stay right.
  std::vector<HICON> lookInIcons;        // one per look-in item
  std::vector<tKVMEDIASEARCHHIT> found;  // the results list's items, by index
  HIMAGELIST smallIcons = nullptr;
  // True from a successful start until SearchDlg_Join; worker notices are ignored while it is
  // false.
  bool searching = false;
};

// Null until SearchDlg_Init stores the record, so messages that arrive earlier must be handled
// without it.
SearchDlg* SearchDlg_Of(HWND dialog) { return reinterpret_cast<SearchDlg*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// The caller owns the returned icon and must destroy it; null means the shell gave none.
HICON SearchDlg_SmallIcon(LPCWSTR path, DWORD attributes, UINT extra) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(path, attributes, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON | extra)) return nullptr;
  return info.hIcon;
}

// Takes over the icon: it is kept in the record, or destroyed here when the combo box refuses the
// item, which it reports with a negative result.
void SearchDlg_AddLookIn(HWND dialog, SearchDlg* d, const std::u16string& text, HICON icon) {
  const LRESULT item = SendDlgItemMessageW(dialog, KVMEDIASEARCH_LOOKIN, CB_ADDSTRING, 0,
                                           reinterpret_cast<LPARAM>(text.c_str()));
  if (item < 0) {
    if (icon) DestroyIcon(icon);
    return;
  }
  d->lookInIcons.push_back(icon);
  // The item data is the icon's index, not the item's position, so drawing finds the right icon
  // whatever order the combo box keeps.
  SendDlgItemMessageW(dialog, KVMEDIASEARCH_LOOKIN, CB_SETITEMDATA, static_cast<WPARAM>(item),
                      static_cast<LPARAM>(d->lookInIcons.size() - 1));
}

// The first item names every fixed drive; one item per drive follows, each
// showing its letter so the search finds its root in the text.
void SearchDlg_FillLookIn(HWND dialog, SearchDlg* d) {
  // Each root takes four characters, "X:\" and its null, and one more null ends the list: 26 * 4 +
  // 1 = 105.
  WCHAR roots[kMaxDrives * 4 + 1] = {};
  const DWORD length = GetLogicalDriveStringsW(kMaxDrives * 4 + 1, roots);
  std::vector<std::u16string> drives;
  // Steps from root to root: "C:\" starts at 0 and "D:\" at 4. A length of 0 means the call failed
  // and leaves the list empty.
  for (DWORD i = 0; length && i < length && roots[i]; i += 4) drives.emplace_back(roots + i);
  std::u16string local = App_String(kLocalDrivesText);
  HICON localIcon = nullptr;
  bool first = true;
  for (const std::u16string& root : drives) {
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) continue;
    if (!first) local += u",";
    // Keeps the letter and colon alone, so fixed drives C and D make "Local Hard Drives (C:,D:)",
    // from which MediaSearch_Roots reads both roots.
    local += root.substr(0, 2);
    if (first) localIcon = SearchDlg_SmallIcon(root.c_str(), 0, 0);
    first = false;
  }
  local += u")";
  SearchDlg_AddLookIn(dialog, d, local, localIcon);
  for (const std::u16string& root : drives) {
    SHFILEINFOW info{};
    std::u16string shown;
    if (SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME)) shown = info.szDisplayName;
    const std::u16string letter = root.substr(0, 2);
    // The search reads the drive from this text, so the letter must be in it: "Data" becomes "Data
    // (D:)", an empty name becomes "(D:)", and "Data (D:)" stays as it is.
    if (shown.find(letter) == std::u16string::npos) shown = (shown.empty() ? u"" : shown + u" ") + u"(" + letter + u")";
    SearchDlg_AddLookIn(dialog, d, shown, SearchDlg_SmallIcon(root.c_str(), 0, 0));
  }
  SendDlgItemMessageW(dialog, KVMEDIASEARCH_LOOKIN, CB_SETCURSEL, 0, 0);
  SetFocus(GetDlgItem(dialog, KVMEDIASEARCH_LOOKIN));
}

void SearchDlg_DrawLookIn(HWND dialog, SearchDlg* d, const DRAWITEMSTRUCT* item) {
  // An item number of -1 means that there is no item to draw, as in an empty combo box.
  if (item->itemID == static_cast<UINT>(-1)) return;
  const bool selected = item->itemState & ODS_SELECTED;
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  const size_t index = static_cast<size_t>(item->itemData);
  // Centres the 16-pixel icon: a row 20 high puts it 2 pixels down, a row 16 high at the top.
  const int top = item->rcItem.top + (item->rcItem.bottom - item->rcItem.top - 16) / 2;
  if (index < d->lookInIcons.size() && d->lookInIcons[index])
    DrawIconEx(item->hDC, item->rcItem.left, top, d->lookInIcons[index], 16, 16, 0, nullptr, DI_NORMAL);
  WCHAR text[KVMEDIASEARCH_CHARS] = {};
  SendMessageW(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
  // With a base unit 8 pixels wide this gives 8 / 4 * 2 + 16 = 20, leaving 4 pixels between icon
  // and text.
  const int left = item->rcItem.left + (LOWORD(GetDialogBaseUnits()) / 4) * 2 + 16;
  SetBkMode(item->hDC, TRANSPARENT);
  SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT r = item->rcItem;
  r.left = left;
  DrawTextW(item->hDC, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  (void)dialog;
}

void SearchDlg_Init(HWND dialog, SearchDlg* d) {
  // Stored first, because later messages reach the record through this slot.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
  KvDlgInitFont(dialog, nullptr);
  SearchDlg_FillLookIn(dialog, d);
  KvWndCenter(dialog, GetParent(dialog), nullptr, 32769);
  d->search.namePtr = KvGetFileNamePtrW(d->search.resultPath);
  HWND named = GetDlgItem(dialog, KVMEDIASEARCH_NAMED);
  // Only this copy is shortened to fit the control; the search takes its name from namePtr, so an
  // ellipsis never gets into the comparison.
  WCHAR shown[KVMEDIASEARCH_CHARS];
  lstrcpynW(shown, d->search.namePtr, KVMEDIASEARCH_CHARS);
  RECT r{};
  GetClientRect(named, &r);
  if (HDC dc = GetDC(named)) {
    // Measured in the control's own font, or the fitted width would not match what is drawn. The
    // old font goes back before the device context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(named, WM_GETFONT, 0, 0)));
    KvCalcStringEllipsis(dc, shown, KVMEDIASEARCH_CHARS, r.right - r.left);
    SelectObject(dc, old);
    ReleaseDC(named, dc);
  }
  SetDlgItemTextW(dialog, KVMEDIASEARCH_NAMED, shown);
  EnableWindow(GetDlgItem(dialog, KVMEDIASEARCH_STOP), FALSE);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  d->search.firstSearch = TRUE;
}

void SearchDlg_SetDefault(HWND dialog, int id) {
  // The dialog's default id decides what Enter presses, while the button styles decide which one
  // looks the part; both are set so that they agree.
  SendMessageW(dialog, DM_SETDEFID, static_cast<WPARAM>(id), 0);
  for (int button : {KVMEDIASEARCH_NOW, KVMEDIASEARCH_STOP, IDOK})
    SendDlgItemMessageW(dialog, button, BM_SETSTYLE, button == id ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// The first search makes the dialog taller and adds the results list and
// the status line below what it had.
void SearchDlg_MakeResults(HWND dialog, SearchDlg* d) {
  RECT client{};
  GetClientRect(dialog, &client);
  RECT outer{};
  GetWindowRect(dialog, &outer);
  SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + kResultsGrowth,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const int width = client.right - client.left;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // LVS_SHAREIMAGELISTS keeps the list view from destroying the image list, which
  // MissingMedia_Search destroys itself; without the style it would be freed twice.
  HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                                  LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS,
                              0, client.bottom, width, kResultsGrowth - kStatusHeight, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVMEDIASEARCH_RESULTS)), instance, nullptr);
  HWND status = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 4,
                                client.bottom + kResultsGrowth - kStatusHeight, width - 8, kStatusHeight, dialog,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVMEDIASEARCH_STATUS)), instance, nullptr);
  // Windows made by hand do not get the dialog's font, so it is passed on to both.
  const WPARAM font = static_cast<WPARAM>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  SendMessageW(list, WM_SETFONT, font, FALSE);
  SendMessageW(status, WM_SETFONT, font, FALSE);
  d->smallIcons = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 8, 8);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(d->smallIcons));
  for (int c = 0; c < 5; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = kColumnFormats[c];
    column.cx = kColumnWidths[c];
    column.pszText = const_cast<LPWSTR>(App_String(kColumnTexts[c]));
    column.iSubItem = c;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
  }
}

void SearchDlg_SetStatus(HWND dialog, LPCWSTR text) { SetDlgItemTextW(dialog, KVMEDIASEARCH_STATUS, text); }

// "Modified": the last write as the file system keeps it, in the user's
// short date and a time without seconds.
std::u16string SearchDlg_WrittenText(const FILETIME& written) {
  SYSTEMTIME t{};
  // A time that cannot be converted leaves the cell blank.
  if (!FileTimeToSystemTime(&written, &t)) return {};
  WCHAR date[64] = {}, time[64] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, date, 64);
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &t, nullptr, time, 64);
  return std::u16string(date) + u" " + time;
}

void SearchDlg_SetCell(HWND list, int item, int column, LPCWSTR text) {
  LVITEMW cell{};
  cell.iSubItem = column;
  cell.pszText = const_cast<LPWSTR>(text);
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
}

void SearchDlg_AddRow(HWND dialog, SearchDlg* d, tKVMEDIASEARCHHIT hit) {
  HWND list = GetDlgItem(dialog, KVMEDIASEARCH_RESULTS);
  SHFILEINFOW info{};
  // Looked up by name alone: the file itself is not touched.
  SHGetFileInfoW(hit.name.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                 SHGFI_USEFILEATTRIBUTES | SHGFI_ICON | SHGFI_SMALLICON | SHGFI_TYPENAME);
  int image = -1;
  if (info.hIcon) {
    // Index -1 appends a copy of the icon to the image list, so the shell's icon is destroyed
    // right after. Without an icon the row keeps image -1.
    image = ImageList_ReplaceIcon(d->smallIcons, -1, info.hIcon);
    DestroyIcon(info.hIcon);
  }
  LVITEMW row{};
  row.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  // Inserting at the current count puts the row at the end, so hits are listed in the order found.
  row.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  row.pszText = const_cast<LPWSTR>(hit.name.c_str());
  row.iImage = image;
  // The index this hit gets once it is pushed below: with three hits held, the new row carries 3.
  row.lParam = static_cast<LPARAM>(d->found.size());
  const int item = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
  // A refused row leaves before the push, so found holds only hits that have a row.
  if (item < 0) return;
  WCHAR size[64] = {};
  KvGetByteSizeText(static_cast<LONGLONG>(hit.size), size);
  SearchDlg_SetCell(list, item, 1, hit.folder.c_str());
  SearchDlg_SetCell(list, item, 2, size);
  SearchDlg_SetCell(list, item, 3, info.szTypeName);
  SearchDlg_SetCell(list, item, 4, SearchDlg_WrittenText(hit.written).c_str());
  // Moved last, because the cells above still read the hit's strings.
  d->found.push_back(std::move(hit));
}

void SearchDlg_TakeFound(HWND dialog, SearchDlg* d) {
  // Empties the whole waiting list, so one notice may bring several rows and the next none: if
  // three hits wait when the first notice is handled, the other two notices find nothing.
  for (tKVMEDIASEARCHHIT& hit : MediaSearch_TakeWaiting(&d->search)) SearchDlg_AddRow(dialog, d, std::move(hit));
}

void SearchDlg_Start(HWND dialog, SearchDlg* d) {
  EnableWindow(GetDlgItem(dialog, KVMEDIASEARCH_NOW), FALSE);
  EnableWindow(GetDlgItem(dialog, KVMEDIASEARCH_LOOKIN), FALSE);
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
  EnableWindow(GetDlgItem(dialog, KVMEDIASEARCH_STOP), TRUE);
  SearchDlg_SetDefault(dialog, KVMEDIASEARCH_STOP);
  // The list and status line are made once; later searches empty them and clear found as well, so
  // that row indexes start again from 0.
  if (d->search.firstSearch) {
    SearchDlg_MakeResults(dialog, d);
    d->search.firstSearch = FALSE;
  } else {
    SendDlgItemMessageW(dialog, KVMEDIASEARCH_RESULTS, LVM_DELETEALLITEMS, 0, 0);
    SearchDlg_SetStatus(dialog, u"");
    d->found.clear();
  }
  // The worker reads the name, the look-in text and the dialog handle without the lock, so all
  // three are set before it starts and left alone while it runs.
  lstrcpynW(d->search.nameSought, d->search.namePtr, KVMEDIASEARCH_CHARS);
  GetDlgItemTextW(dialog, KVMEDIASEARCH_LOOKIN, d->search.lookIn, KVMEDIASEARCH_CHARS);
  const LRESULT sel = SendDlgItemMessageW(dialog, KVMEDIASEARCH_LOOKIN, CB_GETCURSEL, 0, 0);
  if (sel >= 0)
    SendDlgItemMessageW(dialog, KVMEDIASEARCH_LOOKIN, CB_GETLBTEXT, static_cast<WPARAM>(sel),
                        reinterpret_cast<LPARAM>(d->search.lookIn));
  d->search.dialog = dialog;
  // Set after the thread is already running, yet no notice is lost: notices are queued to this
  // thread and handled only after this function has returned.
  d->searching = MediaSearch_Start(&d->search) == TRUE;
  d->search.timer = SetTimer(dialog, kStatusTimer, kStatusTimerMs, nullptr);
}

// The worker is done (or was stopped): join it and drop the notices it
// posted that are still queued, so none reaches a later search.
void SearchDlg_Join(HWND dialog, SearchDlg* d) {
  // Joined before the queue is emptied, since a worker still running could post another notice
  // behind the loop's back.
  MediaSearch_Stop(&d->search);
  // Other commands queued meanwhile are posted again, in their order, to
  // run after this one.
  std::vector<MSG> others;
  MSG queued;
  while (PeekMessageW(&queued, dialog, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
    if (LOWORD(queued.wParam) != KVMEDIASEARCH_NOTIFY) others.push_back(queued);
  }
  // Posted only after the loop has emptied the queue; posting inside it would feed the loop its
  // own messages without end.
  for (const MSG& m : others) PostMessageW(dialog, m.message, m.wParam, m.lParam);
  d->searching = false;
}

void SearchDlg_Ended(HWND dialog, SearchDlg* d, LONG count) {
  // Hits may still be waiting, because SearchDlg_Join throws away notices that have not been
  // handled; they are collected here.
  SearchDlg_TakeFound(dialog, d);
  WCHAR text[64];
  KvPrintF(text, 64, App_String(kFoundText), count);
  SearchDlg_SetStatus(dialog, text);
  EnableWindow(GetDlgItem(dialog, KVMEDIASEARCH_NOW), TRUE);
  EnableWindow(GetDlgItem(dialog, KVMEDIASEARCH_LOOKIN), TRUE);
  EnableWindow(GetDlgItem(dialog, KVMEDIASEARCH_STOP), FALSE);
  // With hits the default button is left alone here: SearchDlg_FirstFound has made it OK, or
  // SearchDlg_OnStop sets it next.
  if (count == 0) SearchDlg_SetDefault(dialog, KVMEDIASEARCH_NOW);
  if (d->search.timer) KillTimer(dialog, kStatusTimer);
  d->search.timer = 0;
}

void SearchDlg_FirstFound(HWND dialog, SearchDlg* d) {
  SearchDlg_TakeFound(dialog, d);
  HWND list = GetDlgItem(dialog, KVMEDIASEARCH_RESULTS);
  SetFocus(list);
  LVITEMW state{};
  // Selects the first row, since SearchDlg_OnOk takes the selected row and would do nothing
  // without one.
  state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  // Enabled before the focus moves to it, as a disabled button cannot take the focus.
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  SetFocus(GetDlgItem(dialog, IDOK));
  SearchDlg_SetDefault(dialog, IDOK);
}

void SearchDlg_OnNotify(HWND dialog, SearchDlg* d, WORD code, LPARAM value) {
  // The value matters for ENDED alone, where it is the worker's count.
  if (!d->searching) return;  // a stopped search's late notice
  switch (code) {
    case KVMEDIASEARCH_FIRST: SearchDlg_FirstFound(dialog, d); return;
    case KVMEDIASEARCH_MORE: SearchDlg_TakeFound(dialog, d); return;
    case KVMEDIASEARCH_ENDED:
      // ENDED is posted while the thread is still finishing, so it is joined here before a new
      // search can be started.
      SearchDlg_Join(dialog, d);
      SearchDlg_Ended(dialog, d, static_cast<LONG>(value));
      return;
    default: return;
  }
}

void SearchDlg_OnStop(HWND dialog, SearchDlg* d) {
  // Read first, because SearchDlg_Join clears the flag.
  const bool wasSearching = d->searching;
  SearchDlg_Join(dialog, d);
  if (wasSearching) {
    SearchDlg_TakeFound(dialog, d);
    // The worker's own total went with the dropped ENDED notice, so the rows are counted instead,
    // after the last hits have been added.
    const LRESULT listed = SendDlgItemMessageW(dialog, KVMEDIASEARCH_RESULTS, LVM_GETITEMCOUNT, 0, 0);
    SearchDlg_Ended(dialog, d, static_cast<LONG>(listed));
    // What the worker found before it saw the flag is listed too.
    if (!d->found.empty()) EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
  }
  SearchDlg_SetDefault(dialog, KVMEDIASEARCH_NOW);
}

void SearchDlg_Close(HWND dialog, SearchDlg* d, INT_PTR result) {
  // OK and Cancel can both come in the middle of a search, so the worker is joined before the
  // dialog ends.
  SearchDlg_Join(dialog, d);
  if (d->search.timer) KillTimer(dialog, kStatusTimer);
  d->search.timer = 0;
  EndDialog(dialog, result);
}

// The chosen row's whole path: its folder (a root keeps its one backslash)
// and its name; a path longer than the record holds is not taken.
void SearchDlg_OnOk(HWND dialog, SearchDlg* d) {
  const LRESULT item = SendDlgItemMessageW(dialog, KVMEDIASEARCH_RESULTS, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                           LVNI_SELECTED);
  if (item < 0) return;
  LVITEMW row{};
  row.mask = LVIF_PARAM;
  row.iItem = static_cast<int>(item);
  SendDlgItemMessageW(dialog, KVMEDIASEARCH_RESULTS, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row));
  // The row's own data, not its position, leads to the hit.
  const size_t index = static_cast<size_t>(row.lParam);
  if (index >= d->found.size()) return;
  const tKVMEDIASEARCHHIT& hit = d->found[index];
  std::u16string path = hit.folder;
  // "C:\" and "a.wav" join as "C:\a.wav", while "C:\Media" first gets its backslash back.
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += hit.name;
  // The closing null needs a place too: a buffer of 260 takes a path of at most 259 characters. A
  // longer one beeps and leaves the dialog open for another choice.
  if (path.size() >= static_cast<size_t>(d->search.resultChars)) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  lstrcpynW(d->search.resultPath, path.c_str(), d->search.resultChars);
  SearchDlg_Close(dialog, d, IDOK);
}

BOOL SearchDlg_OnListNotify(HWND dialog, const NMHDR* header) {
  if (header->idFrom != KVMEDIASEARCH_RESULTS) return FALSE;
  if (header->code == NM_DBLCLK || header->code == NM_RETURN) {
    // Goes through the same path as the OK button, which does nothing when no row is selected.
    SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  if (header->code == NM_CLICK) {
    const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
    // A click outside the rows reports item -1 and disables OK.
    EnableWindow(GetDlgItem(dialog, IDOK), click->iItem >= 0);
    return TRUE;
  }
  return FALSE;
}

void SearchDlg_OnTimer(HWND dialog, SearchDlg* d) {
  // Polled by the timer, so the worker need not post a notice for each folder it enters.
  const std::u16string folder = MediaSearch_CurrentFolder(&d->search);
  // The worker empties this text as it ends, so a late tick does not write over the count of files
  // found.
  if (folder.empty()) return;
  WCHAR text[KVMEDIASEARCH_CHARS + 64];
  KvFormatWithText(text, KVMEDIASEARCH_CHARS + 64, App_String(kSearchingText), folder.c_str());
  SearchDlg_SetStatus(dialog, text);
}

INT_PTR SearchDlg_OnCommand(HWND dialog, SearchDlg* d, WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    // The worker packs the notice code into the high word, so one command id serves all of its
    // notices.
    case KVMEDIASEARCH_NOTIFY: SearchDlg_OnNotify(dialog, d, HIWORD(wParam), lParam); return TRUE;
    case KVMEDIASEARCH_NOW: SearchDlg_Start(dialog, d); return TRUE;
    case KVMEDIASEARCH_STOP: SearchDlg_OnStop(dialog, d); return TRUE;
    case IDOK: SearchDlg_OnOk(dialog, d); return TRUE;
    case IDCANCEL: SearchDlg_Close(dialog, d, IDCANCEL); return TRUE;
    default: return FALSE;
  }
}

INT_PTR CALLBACK SearchDlg_Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  SearchDlg* d = SearchDlg_Of(dialog);
  switch (msg) {
    // FALSE tells the dialog manager to keep the focus that SearchDlg_FillLookIn has set.
    case WM_INITDIALOG: SearchDlg_Init(dialog, reinterpret_cast<SearchDlg*>(lParam)); return FALSE;
    // Sent for an owner-drawn combo box before WM_INITDIALOG, so this case must not use the
    // record.
    case WM_MEASUREITEM:
      if (wParam == KVMEDIASEARCH_LOOKIN) {
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = kLookInItemHeight;
        return TRUE;
      }
      return FALSE;
    case WM_DRAWITEM:
      if (d && wParam == KVMEDIASEARCH_LOOKIN) {
        SearchDlg_DrawLookIn(dialog, d, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      if (d && wParam == kStatusTimer) SearchDlg_OnTimer(dialog, d);
      return TRUE;
    case WM_NOTIFY: return d ? SearchDlg_OnListNotify(dialog, reinterpret_cast<const NMHDR*>(lParam)) : FALSE;
    case WM_COMMAND: return d ? SearchDlg_OnCommand(dialog, d, wParam, lParam) : FALSE;
    default: return FALSE;
  }
}

}  // namespace

// On entry path names the missing file; on IDOK it holds the file chosen. The size counts
// characters, including the closing null. A null path, a size below 1 or a failed allocation
// counts as a cancel.
INT_PTR MissingMedia_Search(HWND owner, LPWSTR path, int size) {
  if (!path || size <= 0) return IDCANCEL;
  std::unique_ptr<SearchDlg> d(new (std::nothrow) SearchDlg);
  if (!d) return IDCANCEL;
  d->search.resultPath = path;
  d->search.resultChars = size;
  const INT_PTR result = MissingMedia_DialogBox(KVMEDIASEARCH_DIALOG, owner, SearchDlg_Proc,
                                                reinterpret_cast<LPARAM>(d.get()));
  MediaSearch_Stop(&d->search);  // a dialog torn down without Cancel still joins its worker
  // Freed only after the dialog has closed, because drawing the look-in items uses these icons.
  for (HICON icon : d->lookInIcons)
    if (icon) DestroyIcon(icon);
  if (d->smallIcons) ImageList_Destroy(d->smallIcons);
  // Any result but IDOK, a dialog that could not be shown included, reaches the caller as
  // IDCANCEL.
  return result == IDOK ? IDOK : IDCANCEL;
}
