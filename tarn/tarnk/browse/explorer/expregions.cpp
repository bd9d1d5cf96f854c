// The summary strip (pane 5) and the region list (pane 6) below the file
// list: the program's one-line summary of the selected file and its
// regions, which sort by column, open and drag like files.
#include <map>

#include "tarnk/browse/explorer/expwindow_internal.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/uifont.h"

namespace tarnexp {

namespace {

// Four columns is the size of the cell and width arrays here; the saved widths and sort directions
// in the settings are indexed up to it too, so a new column needs room there as well.
constexpr int kExpRegionColumns = 4, kExpRegionTextGap = 12, kExpDialogFont = 17;
constexpr const char16_t* kExpRegionTitles[kExpRegionColumns] = {u"Region", u"Start", u"End", u"Length"};
constexpr const char16_t* kExpNoRegions = u"No regions to display";
constexpr const char16_t* kExpUnnamedRegion = u"<unnamed region>";

// A row's data: its position, and the region it stands for.
struct ExpRegionRow {
  // The record is made with new when a row is inserted and the row's lParam holds it, so a row may
  // not be deleted without freeing it first. A length of 0 marks a row that gives no entry to open
  // or drag.
  LONG index;
  LONG reserved;
  ULONGLONG start;
  ULONGLONG length;
};

// Gives null when the row does not exist, so callers that pass an unchecked row must test the
// result.
ExpRegionRow* Exp_RegionRow(tKVEXPLORER* e, int row) {
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = row;
  if (!SendMessageW(e->regions, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<ExpRegionRow*>(it.lParam);
}

// The list view knows nothing of the records behind its lParams. They are freed while the rows can
// still be asked for them; once the rows are deleted the pointers would be lost.
void Exp_RegionsClear(tKVEXPLORER* e) {
  const int rows = static_cast<int>(SendMessageW(e->regions, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) delete Exp_RegionRow(e, row);
  SendMessageW(e->regions, LVM_DELETEALLITEMS, 0, 0);
}

int Exp_TextWidth(tKVEXPLORER* e, const std::u16string& text) {
  return static_cast<int>(SendMessageW(e->regions, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

std::u16string Exp_TimeText(ULONGLONG time) {
  WCHAR text[64] = {};
  _kvposfmt fmt{};
  fmt.format = 1;
  KvNanoTimeToText(text, 64, &fmt, static_cast<LONGLONG>(time), FALSE);
  return text;
}

// The text is cut to MAX_PATH - 1 characters, so longer names that differ only after that compare
// as equal when sorted.
std::u16string Exp_CellText(tKVEXPLORER* e, int row, int column) {
  WCHAR text[MAX_PATH] = {};
  LVITEMW it{};
  it.iSubItem = column;
  it.pszText = text;
  it.cchTextMax = MAX_PATH;
  SendMessageW(e->regions, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
  return text;
}

// The texts are read before the rows move.
struct ExpRegionSort {
  // Keyed by lParam because the sort callback is handed the rows' lParams, not their positions,
  // and cannot tell which cell to read.
  std::map<LPARAM, std::u16string> texts;
  int direction;
};

// Compares by character code, so "Zoo" comes before "alpha". Direction -1 turns the result around,
// and equal texts stay 0 either way. Each row's text must be in the map, since at() throws on an
// unknown key.
int CALLBACK Exp_CompareRegions(LPARAM a, LPARAM b, LPARAM context) {
  const auto* s = reinterpret_cast<const ExpRegionSort*>(context);
  const int order = s->texts.at(a).compare(s->texts.at(b));
  return (order < 0 ? -1 : order > 0 ? 1 : 0) * s->direction;
}

// Sorting moves the records along with their rows, so their stored positions have to be set anew.
void Exp_RenumberRegions(tKVEXPLORER* e) {
  const int rows = static_cast<int>(SendMessageW(e->regions, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row)
    if (ExpRegionRow* r = Exp_RegionRow(e, row)) r->index = row;
}

// The saved sort column counts from 1, and 0 or a value out of range leaves the rows in their
// present order. Column 2, for instance, reads subitem 1 (Start) and direction slot 1. Any
// direction other than -1 counts as ascending, so a slot still at 0 does too.
void Exp_SortAgain(tKVEXPLORER* e) {
  const int column = e->settings.regionSortColumn;
  if (column < 1 || column > kExpRegionColumns) return;
  ExpRegionSort s;
  s.direction = e->settings.regionSortDirections[column - 1] == -1 ? -1 : 1;
  const int rows = static_cast<int>(SendMessageW(e->regions, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row)
    s.texts[reinterpret_cast<LPARAM>(Exp_RegionRow(e, row))] = Exp_CellText(e, row, column - 1);
  SendMessageW(e->regions, LVM_SORTITEMS, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(Exp_CompareRegions));
  Exp_RenumberRegions(e);
}

// A nonzero answer means the parent has taken the list over; otherwise it is destroyed here.
void Exp_NotifyEntries(tKVEXPLORER* e, UINT code, const std::vector<tKVEXPFILE>& entries) {
  tKVLIST* list = Exp_EntryList(entries);
  if (!list) return;
  tKVEXPNOTIFY n{};
  n.code = code;
  n.pointer = list;
  if (!Exp_Notify(e, n)) KvList_Destroy(list);
}

// Unlike with KVEXPN_OPEN, the list stays ours whatever the parent answers, and is destroyed after
// the call. With no usable row selected the parent is still told, with a null list.
void Exp_RegionMenu(tKVEXPLORER* e, POINT at) {
  Exp_StopPreview(e);
  RECT r{};
  GetWindowRect(e->regions, &r);
  // Both the point and the rectangle are in screen coordinates. A point outside the list moves the
  // menu to the list's top left corner.
  if (!PtInRect(&r, at)) at = POINT{r.left, r.top};
  const std::vector<tKVEXPFILE> entries = Exp_RegionEntries(e, true, -1);
  tKVLIST* list = entries.empty() ? nullptr : Exp_EntryList(entries);
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_REGIONMENU;
  n.x = at.x;
  n.y = at.y;
  n.pointer = list;
  Exp_Notify(e, n);
  if (list) KvList_Destroy(list);
}

}  // namespace

// May be called again: existing windows are kept, and just the availability, the strip's height
// and the visibility are worked out anew. Both windows are made even where regions are
// unavailable, and then stay hidden.
void Exp_RegionsCreate(tKVEXPLORER* e) {
  e->regionsAvailable = (e->style & (KVEXPS_REGIONS | KVEXPS_REGIONSNOTREE)) != 0;
  HFONT font = KvGetUIFont(kExpDialogFont);
  const SIZE* cell = KvGetUIFontSize(kExpDialogFont);
  // Two text lines less 4 pixels: a font cell 16 high gives 28. Without regions or a font size the
  // height is 0, which also hides the strip.
  e->summaryHeight = e->regionsAvailable && cell ? 2 * cell->cy - 4 : 0;
  if (!e->summary) {
    e->summary = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_LEFTNOWORDWRAP, 0,
                                 0, 0, 0, e->window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVEXP_PANE_SUMMARY)),
                                 nullptr, nullptr);
    if (e->summary) SendMessageW(e->summary, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (!e->regions) {
    // The view is chosen when the window is made; a later call does not change it. Columns are
    // added in report view only.
    const DWORD view = (e->settings.flags & KVEXPF_REGIONPANE) ? LVS_LIST : LVS_REPORT;
    e->regions = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"",
                                 WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | LVS_SHAREIMAGELISTS |
                                     LVS_AUTOARRANGE | view,
                                 0, 0, 0, 0, e->window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVEXP_PANE_REGIONS)), nullptr, nullptr);
    if (e->regions && view == LVS_REPORT)
      for (int c = 0; c < kExpRegionColumns; ++c) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.fmt = LVCFMT_LEFT;
        // A saved width of 0 means none was set, and 80 is used.
        col.cx = static_cast<int>(e->settings.regionWidths[c] ? e->settings.regionWidths[c] : 80);
        std::u16string title = kExpRegionTitles[c];
        col.pszText = title.data();
        SendMessageW(e->regions, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
      }
  }
  ShowWindow(e->summary, Exp_SummaryShownHeight(e) ? SW_SHOWNA : SW_HIDE);
  ShowWindow(e->regions, Exp_RegionListShown(e) ? SW_SHOWNA : SW_HIDE);
}

// The rows' records go before the window, which takes the pointers to them with it. The handles
// are nulled so that Exp_RegionsCreate can make both windows again.
void Exp_RegionsDestroy(tKVEXPLORER* e) {
  if (e->regions) {
    Exp_RegionsClear(e);
    DestroyWindow(e->regions);
  }
  if (e->summary) DestroyWindow(e->summary);
  e->regions = e->summary = nullptr;
}

// Doubles as the test for visibility: 0 means the strip is hidden.
int Exp_SummaryShownHeight(const tKVEXPLORER* e) {
  return e->regionsAvailable && (e->settings.flags & KVEXPF_SUMMARY) ? e->summaryHeight : 0;
}

bool Exp_RegionListShown(const tKVEXPLORER* e) { return e->regionsAvailable && (e->settings.flags & KVEXPF_REGIONS); }

// The strip sits directly above the split, or at the bottom when the region list is hidden. With
// height 400, split 250 and a strip of 28 it starts at 222, or at 372 without the list. The list
// begins one frame width below the split.
void Exp_RegionsLayout(tKVEXPLORER* e, int listX, int width, int height) {
  const int s = Exp_SummaryShownHeight(e);
  const int bottom = Exp_RegionListShown(e) ? e->settings.regionSplit : height;
  if (e->summary) {
    ShowWindow(e->summary, s ? SW_SHOWNA : SW_HIDE);
    if (s) MoveWindow(e->summary, listX, bottom - s, width, s, TRUE);
  }
  if (!e->regions) return;
  ShowWindow(e->regions, Exp_RegionListShown(e) ? SW_SHOWNA : SW_HIDE);
  if (!Exp_RegionListShown(e)) return;
  const int y = e->settings.regionSplit + Exp_FrameWidth();
  MoveWindow(e->regions, listX, y, width, height - y > 0 ? height - y : 0, TRUE);
  // The name column takes what the others leave, never less than its text.
  RECT client{};
  GetClientRect(e->regions, &client);
  // With a client width of 500, other columns of 240 and a name text of 180 the name column gets
  // 260; at a client width of 300 it keeps 180 and the list scrolls. Before regions have been
  // filled in, the other widths are 0 and the column is left alone.
  const int name = std::max(static_cast<int>(client.right) - e->regionOtherWidths, e->regionNameWidth);
  if (name > 0 && e->regionOtherWidths) SendMessageW(e->regions, LVM_SETCOLUMNWIDTH, 0, name);
}

// Several selected files empty both panes. With no file to preview, the rows and the summary stay
// as they are.
void Exp_RegionsFill(tKVEXPLORER* e) {
  if (!e->regions) return;
  const int selected = static_cast<int>(SendMessageW(e->list, LVM_GETSELECTEDCOUNT, 0, 0));
  if (selected > 1) {
    Exp_RegionsClear(e);
    SetWindowTextW(e->summary, u"");
    return;
  }
  if (e->previewPath.empty()) return;
  Exp_RegionsClear(e);
  tKVEXPREGIONREQUEST request{};
  // The text field goes both ways: it carries the path to the parent and is shown as the summary
  // afterwards. If the parent leaves it alone, the strip shows the path.
  lstrcpynW(request.text, e->previewPath.c_str(), MAX_PATH);
  tKVEXPNOTIFY n{};
  n.code = KVEXPN_FILEINFO;
  n.pointer = &request;
  Exp_Notify(e, n);
  // Copied now, because the request goes back to the parent with KVEXPN_FILEINFODONE below.
  e->regionInfoValue = request.info ? *static_cast<const DWORD*>(request.info) : 0;
  if (!request.regions || !request.regions->count) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    std::u16string text = kExpNoRegions;
    it.pszText = text.data();
    it.lParam = reinterpret_cast<LPARAM>(new ExpRegionRow{0, 0, 0, 0});
    SendMessageW(e->regions, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  } else {
    int widths[kExpRegionColumns] = {};
    for (LONG i = 0; i < request.regions->count; ++i) {
      const auto* region = static_cast<const tKVEXPREGION* const*>(request.regions->items)[i];
      // A null entry is skipped, so later regions land on a lower row than i. The row the list
      // returns is therefore the one used for the other cells.
      if (!region) continue;
      std::u16string cells[kExpRegionColumns] = {region->name[0] ? std::u16string(region->name) : kExpUnnamedRegion,
                                                 Exp_TimeText(region->start),
                                                 Exp_TimeText(region->start + region->length),
                                                 Exp_TimeText(region->length)};
      LVITEMW it{};
      it.mask = LVIF_TEXT | LVIF_PARAM;
      it.iItem = i;
      it.pszText = cells[0].data();
      it.lParam = reinterpret_cast<LPARAM>(new ExpRegionRow{i, 0, region->start, region->length});
      const int row = static_cast<int>(SendMessageW(e->regions, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)));
      for (int c = 0; c < kExpRegionColumns; ++c) {
        // Each column becomes as wide as its widest cell plus the gap: a text of 70 asks for 82.
        // Titles are not measured.
        widths[c] = std::max(widths[c], Exp_TextWidth(e, cells[c]) + kExpRegionTextGap);
        // The name went in with the row itself.
        if (!c || row < 0) continue;
        LVITEMW sub{};
        sub.iSubItem = c;
        sub.pszText = cells[c].data();
        SendMessageW(e->regions, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
      }
    }
    e->regionOtherWidths = 0;
    for (int c = 1; c < kExpRegionColumns; ++c) {
      SendMessageW(e->regions, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), widths[c]);
      e->regionOtherWidths += widths[c];
    }
    RECT client{};
    GetClientRect(e->regions, &client);
    // Kept, with the sum of the others, so that Exp_RegionsLayout can share out the width again on
    // a resize without measuring.
    e->regionNameWidth = widths[0];
    SendMessageW(e->regions, LVM_SETCOLUMNWIDTH, 0, std::max(static_cast<int>(client.right) - e->regionOtherWidths, widths[0]));
    // Must follow the filling of all cells, since the sort reads its texts back from the list.
    Exp_SortAgain(e);
  }
  SetWindowTextW(e->summary, request.text);
  // Sent last, after the regions and the text have been read; the rows hold their own copies of
  // start and length. A parent that supplied neither regions nor info is not called again.
  if (request.regions || request.info) {
    tKVEXPNOTIFY done{};
    done.code = KVEXPN_FILEINFODONE;
    done.pointer = &request;
    Exp_Notify(e, done);
  }
}

// Each column remembers its own direction. The first click on a column at 0 sorts ascending, the
// next descending.
void Exp_RegionsSort(tKVEXPLORER* e, int column) {
  if (column < 1 || column > kExpRegionColumns) return;
  LONG& direction = e->settings.regionSortDirections[column - 1];
  direction = direction == 1 ? -1 : 1;
  e->settings.regionSortColumn = column;
  Exp_SortAgain(e);
}

// A negative onlyRow takes every row that selectedOnly lets through. All entries carry the
// previewed file's path and differ by row, start and length, so without such a path the result is
// empty.
std::vector<tKVEXPFILE> Exp_RegionEntries(tKVEXPLORER* e, bool selectedOnly, int onlyRow) {
  std::vector<tKVEXPFILE> out;
  if (e->previewPath.empty()) return out;
  for (int row = -1; (row = static_cast<int>(SendMessageW(e->regions, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                          selectedOnly ? LVNI_SELECTED : LVNI_ALL))) >= 0;) {
    if (onlyRow >= 0 && row != onlyRow) continue;
    const ExpRegionRow* r = Exp_RegionRow(e, row);
    if (!r || !r->length) continue;  // the "No regions to display" row
    tKVEXPFILE f{};
    lstrcpynW(f.path, e->previewPath.c_str(), MAX_PATH);
    f.listWindow = e->regions;
    f.row = row;
    f.region = 1;
    f.regionStart = r->start;
    f.regionLength = r->length;
    out.push_back(f);
  }
  return out;
}

LRESULT Exp_OnRegionsNotify(tKVEXPLORER* e, NMHDR* nm) {
  switch (nm->code) {
    case LVN_COLUMNCLICK: Exp_RegionsSort(e, reinterpret_cast<NMLISTVIEW*>(nm)->iSubItem + 1); return 0;
    case NM_DBLCLK: {
      const int row = reinterpret_cast<NMITEMACTIVATE*>(nm)->iItem;
      // A double click beside the rows reports item -1.
      if (row < 0) return 0;
      // Stopping leaves the preview path in place, which the entries below are built from.
      Exp_StopPreview(e);
      const std::vector<tKVEXPFILE> entries = Exp_RegionEntries(e, false, row);
      if (!entries.empty()) Exp_NotifyEntries(e, KVEXPN_OPEN, entries);
      return 0;
    }
    // Returning 1 keeps the list view from its default handling of the right click.
    case NM_RCLICK: Exp_RegionMenu(e, Exp_MenuPoint(e->regions)); return 1;
    case NM_SETFOCUS: {
      const int rows = static_cast<int>(SendMessageW(e->regions, LVM_GETITEMCOUNT, 0, 0));
      // Gives the keyboard a row to start from when none has the focus; the row is focused but not
      // selected.
      if (rows && SendMessageW(e->regions, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) < 0) {
        LVITEMW s{};
        s.state = s.stateMask = LVIS_FOCUSED;
        SendMessageW(e->regions, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&s));
      }
      Exp_NotifyFocus(e, KVEXPN_FOCUS);
      ExplorerWnd_UpdateToolbar(e);
      return 0;
    }
    case static_cast<UINT>(NM_KILLFOCUS): e->lastFocus = e->regions; return 0;
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG: Exp_RegionBeginDrag(e, nm->code == LVN_BEGINRDRAG); return 0;
    case LVN_KEYDOWN: {
      const WORD key = reinterpret_cast<NMLVKEYDOWN*>(nm)->wVKey;
      // In this mode the keys below must not open, select or rebuild anything; Ctrl and Shift
      // alone are passed on.
      if (e->mouseMode == 2) {
        if (key == VK_CONTROL || key == VK_SHIFT) Exp_DragKeys(e);
        return 0;
      }
      if (key == VK_RETURN) {
        Exp_StopPreview(e);
        const std::vector<tKVEXPFILE> entries = Exp_RegionEntries(e, true, -1);
        if (!entries.empty()) Exp_NotifyEntries(e, KVEXPN_OPEN, entries);
      } else if (key == 'A' && GetKeyState(VK_CONTROL) < 0) {
        LVITEMW s{};
        s.state = s.stateMask = LVIS_SELECTED;
        // Item -1 applies the state to all rows at once.
        SendMessageW(e->regions, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&s));
      } else if (key == VK_F5) {
        Exp_Rebuild(e);
      } else if (key == VK_APPS) {
        Exp_RegionMenu(e, Exp_MenuPoint(e->regions));
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace tarnexp
