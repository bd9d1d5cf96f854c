// "Extract Audio from CD": the drive, the read speed and what to read (the
// chosen tracks, the entire disc or a range); OK turns the choice into the
// record's extraction items.
#include "cddrvs/kvcdx/daexdlg.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/daexpreview.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/recorderpickers.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/listview.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Lets the user pick a drive, a speed and a stretch of an audio CD, and turns the choice into a
// list of extraction items. The state behind the dialog holds the disc's table of contents and the
// current stretch; the drive, speed, level and action are written straight into the caller's
// record as they are chosen. A change of drive or disc goes through DaexDlg_Reread, which reads
// the contents anew and refills the controls, while smaller changes need only DaexDlg_Refresh. OK
// and the preview both build their items with DaexDlg_CollectItems, so what is heard and what is
// extracted follow the same rules.
constexpr int kDaexAction = 212, kDaexTracks = 3710, kDaexStart = 3713, kDaexEnd = 3716, kDaexLength = 3719,
              kDaexDrive = 3702, kDaexSpeed = 3703, kDaexEject = 217, kDaexRefresh = 3724, kDaexPlay = 3704,
              kDaexSelected = 3711, kDaexConfigure = 214;
constexpr UINT kDaexDeviceArrival = 0x8000, kDaexDeviceRemoved = 0x8004;

// One per open dialog, allocated in WM_INITDIALOG and freed in WM_DESTROY. The record belongs to
// the caller and is not freed here.
struct DaexDlgState {
  _kvdaextag* record;
  // Start and length in sectors of the stretch on show. DaexDlg_Refresh rewrites them for the
  // other actions too, so switching from selected tracks to a range begins with the stretch those
  // tracks covered.
  DWORD rangeStart;
  DWORD rangeLength;
  _toc toc;
  // TRUE only while toc holds a track list with at least one track, which DaexDlg_DropToc has to
  // free.
  BOOL haveToc;
};

// Null before WM_INITDIALOG has stored the state and again after WM_DESTROY, so the message
// handlers test it.
DaexDlgState* DaexDlgOf(HWND dialog) { return reinterpret_cast<DaexDlgState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// An index outside the list, such as the -1 carried by the drive list's first entry, gives null,
// which callers take as no drive.
const tPARAMETERS_DEVDES* DaexRecorder(tKVLIST* list, LONG_PTR index) {
  if (!list || index < 0 || index >= list->count) return nullptr;
  return static_cast<const tPARAMETERS_DEVDES* const*>(list->items)[index];
}

// Returns the recorder's index in the record's list, not the combo box row. The two differ because
// the first entry stands for no recorder and unusable recorders are left out.
LONG_PTR DaexDlg_ChosenRow(HWND dialog) {
  const LRESULT row = SendDlgItemMessageW(dialog, kDaexDrive, CB_GETCURSEL, 0, 0);
  return row < 0 ? -1
                 : static_cast<LONG_PTR>(
                       SendDlgItemMessageW(dialog, kDaexDrive, CB_GETITEMDATA, static_cast<WPARAM>(row), 0));
}

// Clearing both the contents and the flag lets this run again with nothing loaded, as happens on
// the first read and when the dialog closes.
void DaexDlg_DropToc(DaexDlgState* s) {
  if (s->haveToc) cdrtoc_FreeTrackList(&s->toc);
  memset(&s->toc, 0, sizeof s->toc);
  s->haveToc = FALSE;
}

// Leaves either a table of contents with at least one track or a zeroed one with haveToc FALSE.
// The old contents go first, so a failed read cannot leave the previous disc's tracks on show.
void DaexDlg_ReadToc(DaexDlgState* s) {
  DaexDlg_DropToc(s);
  // A first address part of -1 marks "no drive" throughout this dialog; DaexDlg_TakeDrive sets it.
  if (s->record->drive.address[0] == -1) return;
  tCDR_DEVICEID id = s->record->drive;
  HKVCD drive = nullptr;
  if (FAILED(cdr_Open(&id, &drive))) return;
  // A disc without tracks counts as no disc. DaexDlg_Refresh relies on this when it takes the
  // track at count - 1.
  s->haveToc = SUCCEEDED(cdr_ReadTOC(drive, &s->toc, 32, nullptr, nullptr)) && cdrtoc_GetTrackCount(&s->toc) > 0;
  if (!s->haveToc) memset(&s->toc, 0, sizeof s->toc);
  cdr_Close(drive);
}

// Selects the recorder named in the record, else the first usable one, else the entry for no drive
// in row 0.
void DaexDlg_FillDrives(HWND dialog, DaexDlgState* s) {
  HWND combo = GetDlgItem(dialog, kDaexDrive);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  WCHAR text[128];
  CdxString(284, text, 128);
  SendMessageW(combo, CB_SETITEMDATA,
               static_cast<WPARAM>(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))),
               static_cast<LPARAM>(-1));
  tKVLIST* list = s->record->recorders;
  LRESULT chosen = -1, first = -1;
  for (LONG i = 0; list && i < list->count; ++i) {
    const tPARAMETERS_DEVDES* d = DaexRecorder(list, i);
    // Entries with a negative second address part and devices that cannot read are not offered.
    if (!d || d->id.address[1] < 0 || !(d->capabilities & KVCDDEV_CAN_READ)) continue;
    KvPrintF(text, 128, u"%s (%d,%d)", d->displayName, d->id.address[1], d->id.address[2]);
    const LRESULT row = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The row keeps the list index i, as skipped recorders make row numbers and indexes drift
    // apart.
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(row), i);
    if (first < 0) first = row;
    const tCDR_DEVICEID& want = s->record->drive;
    // The match is on the three identification strings and not on the address, so a drive is found
    // again even if its address differs from the one in the record. Of several equal drives the
    // first is taken.
    if (chosen < 0 && lstrcmpW(d->id.identA, want.identA) == 0 && lstrcmpW(d->id.identB, want.identB) == 0 &&
        lstrcmpW(d->id.identC, want.identC) == 0)
      chosen = row;
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the record still holds the old drive until
  // DaexDlg_TakeDrive is called.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen >= 0 ? chosen : first >= 0 ? first : 0), 0);
}

// Copies the chosen recorder's id into the record, or an id marked with -1 when the row stands for
// no drive.
void DaexDlg_TakeDrive(HWND dialog, DaexDlgState* s) {
  const tPARAMETERS_DEVDES* d = DaexRecorder(s->record->recorders, DaexDlg_ChosenRow(dialog));
  tCDR_DEVICEID none{};
  none.address[0] = -1;
  s->record->drive = d ? d->id : none;
}

void DaexDlg_FillSpeeds(HWND dialog, DaexDlgState* s) {
  tCDR_DEVICEID id = s->record->drive;
  HKVCD recorder = nullptr;
  // Without a drive, or when it cannot be opened, the speed list is still filled, with a null
  // recorder.
  if (id.address[0] == -1 || FAILED(cdr_Open(&id, &recorder))) recorder = nullptr;
  WCHAR text[32];
  CdxString(304, text, 32);
  ReadSpeedList_Fill(dialog, kDaexSpeed, recorder, s->record->speed, text);
  if (recorder) cdr_Close(recorder);
}

// Lists the audio tracks only. Each row carries the track's index in the table of contents, so
// with a data track at index 0 the first row carries 1.
void DaexDlg_FillRows(HWND dialog, DaexDlgState* s) {
  HWND list = GetDlgItem(dialog, kDaexTracks);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  const DWORD count = s->haveToc ? cdrtoc_GetTrackCount(&s->toc) : 0;
  int row = 0;
  for (DWORD i = 0; i < count; ++i) {
    const _track* t = cdrtoc_GetTrack(&s->toc, i);
    if (!t || t->kind != KVCDTRACK_AUDIO) continue;
    WCHAR text[32];
    KvPrintF(text, 32, u"%02lu", static_cast<unsigned long>(t->number));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    item.pszText = text;
    item.lParam = static_cast<LPARAM>(i);
    // The texts of the other columns go to the row the control reports, which need not be the one
    // asked for.
    const int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // The end is the first sector after the track: start 1000 with 500 sectors shows 1500. The
    // leading 0 only fills the place of the type column, which takes its text from a string.
    const DWORD cells[] = {0, t->start, t->start + t->sectors, t->sectors};
    for (int c = 1; c < 5; ++c) {
      if (c == 1)
        CdxString(302, text, 32);
      else
        cdr_FormatLBA(cells[c - 1], text, 32);
      LVITEMW sub{};
      sub.iSubItem = c;
      sub.pszText = text;
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
    }
    ++row;
  }
}

// Gives indexes into the table of contents, not row numbers, in the order of the list from top to
// bottom.
std::vector<DWORD> DaexDlg_SelectedTracks(HWND dialog) {
  std::vector<DWORD> rows;
  HWND list = GetDlgItem(dialog, kDaexTracks);
  // The search begins after the item given, so -1 starts at the top and passing the last hit moves
  // on; a result of -1 ends it.
  for (LRESULT at = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); at >= 0;
       at = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(at), LVNI_SELECTED)) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = static_cast<int>(at);
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    rows.push_back(static_cast<DWORD>(item.lParam));
  }
  return rows;
}

// A CD position typed into a range field, in sectors; `fallback` when the
// text holds none.
DWORD DaexDlg_ReadSectors(HWND dialog, int id, DWORD fallback) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  if (!text[0]) return fallback;
  _kvposfmt fmt{};
  fmt.format = 3;
  fmt.frameRate = 75;
  const LONGLONG t = KvTextToNanoTimeToken(text, &fmt, FALSE, nullptr);
  // The time is in units of 100 ns and a second has 75 sectors, so 20,000,000 gives 150. The small
  // addition makes up for times cut to whole units: one sector is 133,333.3 units, and 133,333
  // would come to 0.9999975 and be cut to 0. A negative time becomes sector 0.
  return t < 0 ? 0 : static_cast<DWORD>(static_cast<double>(t) * 0.0000001 * 75 + 0.00001);
}

void DaexDlg_ShowAction(HWND dialog, DaexDlgState* s) {
  const DWORD action = s->record->action;
  for (int id : {213, kDaexTracks})
    ShowWindow(GetDlgItem(dialog, id), action == KVDAEX_ACTION_TRACKS ? SW_SHOW : SW_HIDE);
  // The range controls take the unbroken ids 3712 to 3720. The field for the selected length is
  // 3711, outside that block, and stays visible for all actions.
  for (int id = 3712; id <= 3720; ++id)
    ShowWindow(GetDlgItem(dialog, id), action == KVDAEX_ACTION_RANGE ? SW_SHOW : SW_HIDE);
  EnableWindow(GetDlgItem(dialog, kDaexRefresh), action != KVDAEX_ACTION_DISC);
}

// Works out the stretch for the current action, stores it and shows it. With `reset` the old range
// is forgotten first, which is wanted when the disc may have changed. Without a table of contents
// all lengths are 0 and OK and Play are disabled.
void DaexDlg_Refresh(HWND dialog, DaexDlgState* s, BOOL reset) {
  EnableWindow(GetDlgItem(dialog, kDaexEject), s->record->drive.address[0] != -1);
  if (reset) s->rangeStart = s->rangeLength = 0;
  DWORD start = 0, length = 0, selected = 0;
  BOOL ok = FALSE;
  if (s->haveToc) {
    const DWORD count = cdrtoc_GetTrackCount(&s->toc);
    const _track* firstTrack = cdrtoc_GetTrack(&s->toc, 0);
    const _track* lastTrack = cdrtoc_GetTrack(&s->toc, count - 1);
    const DWORD first = firstTrack->start, end = lastTrack->start + lastTrack->sectors;
    switch (s->record->action) {
      case KVDAEX_ACTION_TRACKS: {
        const std::vector<DWORD> rows = DaexDlg_SelectedTracks(dialog);
        // The selected length adds up the chosen tracks alone, while the stretch runs from the
        // first to the end of the last. Tracks at 0 with 1000 sectors and at 3000 with 500 give
        // 1500 selected but a length of 3500.
        for (DWORD i : rows) selected += cdrtoc_GetTrack(&s->toc, i)->sectors;
        if (!rows.empty()) {
          start = cdrtoc_GetTrack(&s->toc, rows.front())->start;
          const _track* last = cdrtoc_GetTrack(&s->toc, rows.back());
          length = last->start + last->sectors - start;
          ok = TRUE;
        }
        break;
      }
      case KVDAEX_ACTION_DISC:
        start = first;
        length = selected = end - first;
        ok = TRUE;
        break;
      default:
        // The start is held between the first track and the last sector, so at least one sector
        // remains. On a disc ending at 300000, start 299990 with length 50 is cut to 10 sectors; a
        // length of 0 becomes 1.
        start = std::min(std::max(s->rangeStart, first), end - 1);
        length = s->rangeLength == 0 ? 1 : std::min(s->rangeLength, end - start);
        selected = length;
        ok = TRUE;
        break;
    }
  }
  // Storing the corrected values makes the next edit start from what the fields show.
  s->rangeStart = start;
  s->rangeLength = length;
  WCHAR text[32];
  cdr_FormatLBA(selected, text, 32);
  SetDlgItemTextW(dialog, kDaexSelected, text);
  cdr_FormatLBA(start, text, 32);
  SetDlgItemTextW(dialog, kDaexStart, text);
  cdr_FormatLBA(start + length, text, 32);
  SetDlgItemTextW(dialog, kDaexEnd, text);
  cdr_FormatLBA(length, text, 32);
  SetDlgItemTextW(dialog, kDaexLength, text);
  EnableWindow(GetDlgItem(dialog, IDOK), ok);
  EnableWindow(GetDlgItem(dialog, kDaexPlay), ok);
}

// The order matters: the rows are made from the table of contents, and the refresh looks at the
// rows and the contents. The range is reset because it belonged to the disc read before.
void DaexDlg_Reread(HWND dialog, DaexDlgState* s) {
  DaexDlg_ReadToc(s);
  DaexDlg_FillRows(dialog, s);
  DaexDlg_FillSpeeds(dialog, s);
  DaexDlg_Refresh(dialog, s, TRUE);
}

void DaexDlg_Columns(HWND dialog) {
  HWND list = GetDlgItem(dialog, kDaexTracks);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // The order here fixes the column numbers that DaexDlg_FillRows writes to.
  const struct {
    const char16_t* name;
    int fmt, cx;
  } columns[] = {{u"Track", LVCFMT_RIGHT, 50},
                 {u"Type", 0, 50},
                 {u"Start", LVCFMT_RIGHT, 80},
                 {u"End", LVCFMT_RIGHT, 80},
                 {u"Length", LVCFMT_RIGHT, 80}};
  for (int i = 0; i < 5; ++i) {
    WCHAR text[16];
    // LVCOLUMNW takes a writable text pointer, so the constant name is copied to a local buffer.
    lstrcpynW(text, columns[i].name, 16);
    LVCOLUMNW c{};
    c.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    c.fmt = columns[i].fmt;
    c.cx = columns[i].cx;
    c.pszText = text;
    c.iSubItem = i;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
}

// The drive list must be filled before DaexDlg_TakeDrive can read its selection, and the drive
// must be in the record before DaexDlg_Reread opens it. The columns must exist before the rows are
// written.
void DaexDlg_Init(HWND dialog, DaexDlgState* s) {
  _kvdaextag* r = s->record;
  DaexDlg_FillDrives(dialog, s);
  HWND actions = GetDlgItem(dialog, kDaexAction);
  // String ids by action value: action 1 is named by string 8 and action 2 by string 7.
  const UINT names[] = {6, 8, 7};
  for (DWORD a = 0; a < 3; ++a) {
    WCHAR text[64];
    CdxString(names[a], text, 64);
    const LRESULT row = SendMessageW(actions, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(actions, CB_SETITEMDATA, static_cast<WPARAM>(row), a);
  }
  // The action is used below as a row number, so a value beyond the last one falls back to tracks.
  if (r->action > KVDAEX_ACTION_RANGE) r->action = KVDAEX_ACTION_TRACKS;
  SendMessageW(actions, CB_SETCURSEL, r->action, 0);
  DaexDlg_TakeDrive(dialog, s);
  DaexDlg_Columns(dialog);
  DaexDlg_ShowAction(dialog, s);
  DaexDlg_Reread(dialog, s);
  DaexPreview_Stop(dialog, TRUE);
  // The options the program does not use stay hidden with its feature word.
  if (r->features & KVDAEX_FEATURE_NOREGIONS)
    for (int id : {3721, 3722}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
  if (!(r->features & KVDAEX_FEATURE_TRACKVIEW)) ShowWindow(GetDlgItem(dialog, 3725), SW_HIDE);
  if (!(r->features & KVDAEX_FEATURE_PQLIST) || r->action != KVDAEX_ACTION_DISC)
    ShowWindow(GetDlgItem(dialog, 3723), SW_HIDE);
}

// The first item of the dialog's choice, as OK would collect it.
HRESULT DaexDlg_FirstItem(HWND dialog, _kvdaexitem* first) {
  DaexDlgState* s = DaexDlgOf(dialog);
  if (!s || !s->haveToc) return KVERR_NOCDTRACK;
  tKVLIST* items = nullptr;
  // The temporary list owns its items, so destroying it below frees them.
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&items, sizeof(void*), 4, 4, KVLIST_OWNSITEMS, 0, 0, 0));
  const std::vector<DWORD> rows = DaexDlg_SelectedTracks(dialog);
  HRESULT hr = DaexDlg_CollectItems(&s->toc, s->record->drive, s->record->speed, s->record->level, s->record->action,
                                    rows.data(), static_cast<DWORD>(rows.size()), s->rangeStart, s->rangeLength, items);
  if (SUCCEEDED(hr) && items->count < 1) hr = KVERR_NOCDTRACK;
  // The item is copied by value because the list and its items are gone when this returns.
  if (SUCCEEDED(hr)) *first = *static_cast<_kvdaexitem* const*>(items->items)[0];
  // The copy must not keep a pointer to a region list that KvDAEX_KillRegions is about to destroy.
  first->regions = nullptr;
  KvDAEX_KillRegions(items);
  KvList_Destroy(items);
  return hr;
}

// One button both starts and stops. If no item can be made from the present choice, nothing is
// played.
void DaexDlg_Play(HWND dialog, DaexDlgState* s) {
  if (DaexPreview_IsPlaying()) {
    DaexPreview_Stop(dialog, TRUE);
    return;
  }
  _kvdaexitem first{};
  if (SUCCEEDED(DaexDlg_FirstItem(dialog, &first))) DaexPreview_Start(dialog, s->record->recorders, first);
}

// Replaces the contents of the record's list with the present choice. If collecting fails the
// dialog ends as cancelled, with the earlier items already removed.
void DaexDlg_Ok(HWND dialog, DaexDlgState* s) {
  _kvdaextag* r = s->record;
  const std::vector<DWORD> rows = DaexDlg_SelectedTracks(dialog);
  // The region lists go first: they are reached through the items, which the next call takes out
  // of the list.
  KvDAEX_KillRegions(r->items);
  KvList_DeleteList(r->items, 0, r->items->count, FALSE);
  HRESULT hr = s->haveToc ? S_OK : KVERR_NOCDTRACK;
  if (SUCCEEDED(hr))
    hr = DaexDlg_CollectItems(&s->toc, r->drive, r->speed, r->level, r->action, rows.data(),
                              static_cast<DWORD>(rows.size()), s->rangeStart, s->rangeLength, r->items);
  r->options = 0;
  EndDialog(dialog, SUCCEEDED(hr) ? IDOK : IDCANCEL);
}

INT_PTR CALLBACK DaexDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DaexDlgState* s = DaexDlgOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      KvWndCenter(dialog, GetParent(dialog), nullptr, 0x8001);
      // The zeroed memory matters: the first DaexDlg_ReadToc drops the old contents and looks at
      // haveToc before anything has set it.
      s = static_cast<DaexDlgState*>(calloc(1, sizeof(DaexDlgState)));
      if (!s) {
        EndDialog(dialog, IDCANCEL);
        return 1;
      }
      s->record = reinterpret_cast<_kvdaextag*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
      DaexDlg_Init(dialog, s);
      return 1;
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lParam);
      // Selecting several rows sends a notification per changed item, and each one recomputes the
      // lengths and tells the preview.
      if (s && h && h->idFrom == static_cast<UINT_PTR>(kDaexTracks) && h->code == LVN_ITEMCHANGED) {
        DaexDlg_Refresh(dialog, s, FALSE);
        DaexPreview_Follow();
      }
      return 0;
    }
    case WM_DEVICECHANGE:
      // A disc or device came or went, so the contents on show may no longer be right. The preview
      // is stopped before the drive is read again.
      if (s && (wParam == kDaexDeviceArrival || wParam == kDaexDeviceRemoved)) {
        DaexPreview_Stop(dialog, TRUE);
        DaexDlg_Reread(dialog, s);
      }
      return 1;
    case WM_TIMER:
      if (s && wParam == KVDAEX_PREVIEW_TIMER) DaexPreview_Tick(dialog, s->record->recorders, DaexDlg_FirstItem);
      return 1;
    case WM_SYSCOMMAND:
      // No screen saver while the dialog is open.
      if ((wParam & 0xFFF0) == SC_SCREENSAVE) {
        // A dialog procedure hands back its result through DWLP_MSGRESULT, and the return of 1
        // says the message was handled.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return 1;
      }
      return 0;
    case WM_COMMAND: {
      if (!s) return 0;
      const int id = LOWORD(wParam), note = HIWORD(wParam);
      if (id == IDOK) {
        DaexPreview_Stop(dialog, FALSE);
        DaexDlg_Ok(dialog, s);
      } else if (id == IDCANCEL) {
        DaexPreview_Stop(dialog, FALSE);
        EndDialog(dialog, IDCANCEL);
      } else if (id == kDaexPlay) {
        DaexDlg_Play(dialog, s);
      } else if (id == kDaexConfigure) {
        // The level is written to the record at once, so cancelling this dialog later does not
        // undo it.
        DaexConfig_Run(dialog, &s->record->level);
      } else if (id == kDaexAction && note == CBN_SELCHANGE) {
        const LRESULT row = SendDlgItemMessageW(dialog, kDaexAction, CB_GETCURSEL, 0, 0);
        s->record->action =
            static_cast<DWORD>(SendDlgItemMessageW(dialog, kDaexAction, CB_GETITEMDATA, static_cast<WPARAM>(row), 0));
        DaexDlg_ShowAction(dialog, s);
        DaexDlg_Refresh(dialog, s, FALSE);
        DaexPreview_Follow();
      } else if (id == kDaexDrive && note == CBN_SELCHANGE) {
        DaexPreview_Stop(dialog, TRUE);
        DaexDlg_TakeDrive(dialog, s);
        DaexDlg_Reread(dialog, s);
      } else if (id == kDaexSpeed && note == CBN_SELCHANGE) {
        const LRESULT row = SendDlgItemMessageW(dialog, kDaexSpeed, CB_GETCURSEL, 0, 0);
        s->record->speed =
            static_cast<DWORD>(SendDlgItemMessageW(dialog, kDaexSpeed, CB_GETITEMDATA, static_cast<WPARAM>(row), 0));
      } else if (id == kDaexRefresh) {
        DaexPreview_Stop(dialog, TRUE);
        DaexDlg_Reread(dialog, s);
      } else if (id == kDaexEject) {
        DaexPreview_Stop(dialog, FALSE);
        tCDR_DEVICEID drive = s->record->drive;
        HKVCD recorder = nullptr;
        if (SUCCEEDED(cdr_Open(&drive, &recorder))) {
          cdr_Eject(recorder, 1);
          cdr_Close(recorder);
        }
      } else if (note == EN_KILLFOCUS && (id == kDaexStart || id == kDaexEnd || id == kDaexLength)) {
        if (id == kDaexStart)
          s->rangeStart = DaexDlg_ReadSectors(dialog, id, s->rangeStart);
        else if (id == kDaexLength)
          s->rangeLength = DaexDlg_ReadSectors(dialog, id, s->rangeLength);
        else {
          const DWORD end = DaexDlg_ReadSectors(dialog, id, s->rangeStart + s->rangeLength);
          // A new end keeps the start: with start 1000, an end of 1200 gives 200. An end at or
          // before the start gives 0, which the refresh below raises to one sector.
          s->rangeLength = end > s->rangeStart ? end - s->rangeStart : 0;
        }
        DaexDlg_Refresh(dialog, s, FALSE);
        DaexPreview_Follow();
      }
      return 1;
    }
    case WM_DESTROY:
      KillTimer(dialog, KVDAEX_PREVIEW_TIMER);
      if (s) {
        DaexDlg_DropToc(s);
        // Clearing the pointer before the free makes messages that arrive after WM_DESTROY find no
        // state.
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        free(s);
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

// Appends to `items` without emptying it. Should a later track fail, the ones before it stay in
// the list, so the caller has to discard them. No drive or no tracks gives KVERR_NOCDTRACK;
// choosing tracks with no rows succeeds and adds nothing.
HRESULT DaexDlg_CollectItems(const _toc* toc, const tCDR_DEVICEID& drive, DWORD speed, DWORD level, DWORD action,
                             const DWORD* rows, DWORD rowCount, DWORD rangeStart, DWORD rangeLength, tKVLIST* items) {
  if (!toc || !items) return E_POINTER;
  const DWORD count = cdrtoc_GetTrackCount(toc);
  if (drive.address[0] == -1 || count == 0) return KVERR_NOCDTRACK;
  // Fills an item for one whole audio track. Entire disc and range start from the item of track 0
  // and then widen or move it, so both need the first track to be audio.
  auto itemOf = [&](DWORD index, _kvdaexitem* out) {
    const _track* t = cdrtoc_GetTrack(toc, index);
    if (!t || t->kind != KVCDTRACK_AUDIO) return KVERR_NOCDTRACK;
    *out = _kvdaexitem{};
    out->level = level;
    out->speed = speed;
    out->address2 = drive.address[2];
    out->address1 = drive.address[1];
    out->address0 = drive.address[0];
    out->start = t->start;
    out->sectors = t->sectors;
    out->kind = 1;
    out->discId = kvcddb_DiscID(toc);
    // This is the index from 0 in the table of contents, not the number printed in the list.
    out->track = index;
    return S_OK;
  };
  const _track* last = cdrtoc_GetTrack(toc, count - 1);
  const DWORD end = last->start + last->sectors;
  _kvdaexitem item{};
  switch (action) {
    case KVDAEX_ACTION_TRACKS:
      for (DWORD i = 0; i < rowCount; ++i) {
        KV_RETURN_IF_FAILED(itemOf(rows[i], &item));
        KV_RETURN_IF_FAILED(KvList_AllocAndInsertItem(items, &item, sizeof item, -1, nullptr));
      }
      return S_OK;
    case KVDAEX_ACTION_DISC:
      KV_RETURN_IF_FAILED(itemOf(0, &item));
      // Runs to the end of the last track, whatever lies between: first start 150, last start
      // 200000 with 15000 sectors gives 214850.
      item.sectors = end - item.start;
      item.kind = 2;
      item.track = 0;
      return KvList_AllocAndInsertItem(items, &item, sizeof item, -1, nullptr);
    case KVDAEX_ACTION_RANGE: {
      KV_RETURN_IF_FAILED(itemOf(0, &item));
      // The same limits as in DaexDlg_Refresh, applied again so that a caller with unchecked
      // values still gets at least one sector inside the disc.
      const DWORD start = std::min(std::max(rangeStart, item.start), end - 1);
      item.start = start;
      item.sectors = std::max<DWORD>(1, std::min(rangeLength, end - start));
      item.kind = 3;
      item.track = 0;
      return KvList_AllocAndInsertItem(items, &item, sizeof item, -1, nullptr);
    }
    default: return E_FAIL;
  }
}

// Destroys the region lists but leaves the items in place. Null lists and null items are passed
// over, and clearing the pointer makes a second call do nothing.
extern "C" LONG KvDAEX_KillRegions(tKVLIST* items) {
  for (LONG i = 0; items && i < items->count; ++i) {
    auto* item = static_cast<_kvdaexitem* const*>(items->items)[i];
    if (item && item->regions) {
      KvList_Destroy(item->regions);
      item->regions = nullptr;
    }
  }
  return 0;
}

// Returns 0 for OK and 1 for everything else, including a record without an item list and a dialog
// that could not be opened. The record is used directly while the dialog runs, so the drive,
// speed, level and action chosen remain in it even after Cancel.
extern "C" LONG KvDAEX_Dialog(HWND owner, _kvdaextag* record) {
  if (!record || !record->items) return 1;
  CdxDialogScope scope;
  const INT_PTR ended = KvCdx_Lang() ? KvDialogBoxParam(KvCdx_Lang(), MAKEINTRESOURCEW(KVCDX_DLG_EXTRACT), owner,
                                                        DaexDlgProc, reinterpret_cast<LPARAM>(record))
                                     : DialogBoxParamW(KvCdx_Instance(), MAKEINTRESOURCEW(KVCDX_DLG_EXTRACT), owner,
                                                       DaexDlgProc, reinterpret_cast<LPARAM>(record));
  return ended == IDOK ? 0 : 1;
}
