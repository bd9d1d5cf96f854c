// "Read Subcodes from CD": the drive, its read speed and what to read; then
// the table of contents with what the drive can read of ISRC codes and the
// catalogue, or a scan of the whole disc for its pause times and index
// points.
#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/cdxstrings.h"
#include "cddrvs/kvcdx/daex.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/kvcdxsubcode.h"
#include "cddrvs/kvcdx/progressdlg.h"
#include "cddrvs/kvcdx/recorderpickers.h"
#include "platform/cd/cddae.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/cd/cdui.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Lets the user choose a drive, a speed and a read mode in a modal dialog, then does the reading
// once the dialog has closed. SubDlgProc keeps its state block in DWLP_USER and writes the choices
// into the caller's record. After OK, KvSUBCODEX_Dialog hands that record to Subcode_AfterOk,
// which drops what the drive cannot read, reads the table of contents and, for a full scan, runs
// the extraction loop over the disc. The dialog's drive handle is closed on WM_DESTROY, so these
// later steps open the drive again from the device id in the record.
constexpr int kSubDrive = 238, kSubSpeed = 239, kSubEject = 240, kSubTocOnly = 1067, kSubFullScan = 1068,
              kSubIsrc = 1069, kSubCatalog = 1070;
constexpr UINT kSubNoneText = 310, kSubMaxText = 304, kSubScanTitle = 311;
constexpr UINT kSubDeviceArrival = 0x8000, kSubDeviceRemoved = 0x8004;
constexpr DWORD kSubReadBase = 32;
// Stands in for the drive's abilities while no drive is open, so that the read options stay
// selectable.
constexpr DWORD kSubAllCaps = KVCDREADCAP_CATALOG | KVCDREADCAP_ISRC | KVCDREADCAP_SUBCODE;

// One block per dialog, zeroed by calloc, so drive starts out null. The record belongs to the
// caller and is not freed here.
struct SubcodeDialogState {
  _kvsubcodextag* record;
  DWORD unused;
  HKVCD drive;  // kept open from the opening to the end
};

// Null before WM_INITDIALOG has stored the block and again after WM_DESTROY has cleared it;
// handlers test for that.
SubcodeDialogState* SubDlgOf(HWND dialog) {
  return reinterpret_cast<SubcodeDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// What the drive reads (KVCDREADCAP_*); 0 when its record cannot be read.
DWORD Subcode_ReadCaps(HKVCD drive) {
  cdrcaps_tag caps{};
  caps.size = KVCDCAPS_SIZE;
  return SUCCEEDED(cdr_GetDeviceCaps(drive, &caps)) ? caps.readFeatures : 0;
}

// Without an open drive the three read options stay on, but Eject and OK go off. OK needs both an
// open drive and a disc in it, and a failed media query counts as no disc.
void SubDlg_Enable(HWND dialog, SubcodeDialogState* s) {
  DWORD caps = kSubAllCaps;
  BOOL disc = FALSE;
  if (s->drive) {
    caps = Subcode_ReadCaps(s->drive);
    _mediainfo media{};
    disc = SUCCEEDED(cdr_GetMediaInfo(s->drive, &media)) && (media.flags & KVCDMEDIA_PRESENT);
  }
  // Turning a box off does not clear its tick. Subcode_MaskMode later removes the mode bits the
  // drive has no ability for.
  EnableWindow(GetDlgItem(dialog, kSubIsrc), (caps & KVCDREADCAP_ISRC) != 0);
  EnableWindow(GetDlgItem(dialog, kSubCatalog), (caps & KVCDREADCAP_CATALOG) != 0);
  EnableWindow(GetDlgItem(dialog, kSubFullScan), (caps & KVCDREADCAP_SUBCODE) != 0);
  EnableWindow(GetDlgItem(dialog, kSubEject), s->drive != nullptr);
  EnableWindow(GetDlgItem(dialog, IDOK), s->drive && disc);
}

void SubDlg_FillSpeeds(HWND dialog, SubcodeDialogState* s, DWORD stored) {
  WCHAR text[32];
  CdxString(kSubMaxText, text, 32);
  ReadSpeedList_Fill(dialog, kSubSpeed, s->drive, stored, text);
}

// The chosen row into the drive block, the kept drive swapped for it.
void SubDlg_TakeDrive(HWND dialog, SubcodeDialogState* s) {
  // The assignment below overwrites the only copy of the old handle, so it is closed first. The
  // new one may be null, which the other functions allow for.
  if (s->drive) cdr_Close(s->drive);
  s->drive = RecorderList_OpenSelected(dialog, kSubDrive, s->record->recorders, &s->record->drive);
}

void SubDlg_Init(HWND dialog, SubcodeDialogState* s) {
  _kvsubcodextag* r = s->record;
  // Clears every button in the id range and sets one, so the two radio ids must stay next to each
  // other.
  CheckRadioButton(dialog, kSubTocOnly, kSubFullScan, r->readMode & KVSUBCODEX_FULLSCAN ? kSubFullScan : kSubTocOnly);
  CheckDlgButton(dialog, kSubIsrc, r->readMode & KVSUBCODEX_ISRC ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kSubCatalog, r->readMode & KVSUBCODEX_CATALOG ? BST_CHECKED : BST_UNCHECKED);
  WCHAR none[64];
  CdxString(kSubNoneText, none, 64);
  // Drives that read any subcode: ISRC codes, the catalogue or a full scan.
  RecorderList_Fill(dialog, kSubDrive, r->recorders, &r->drive, KVCDDEV_CAN_READSUBCODES, none);
  // The order counts: the list must be filled before its selected row can be opened, and both the
  // speeds and the control states depend on the drive opened here.
  SubDlg_TakeDrive(dialog, s);
  SubDlg_FillSpeeds(dialog, s, r->speed);
  SubDlg_Enable(dialog, s);
}

void SubDlg_Ok(HWND dialog, SubcodeDialogState* s) {
  _kvsubcodextag* r = s->record;
  r->speed = SpeedList_Selected(dialog, kSubSpeed);
  // Only the two check boxes are read here; the full-scan bit was already written when its radio
  // button was clicked. A mode of full scan plus ISRC, with ISRC unticked and the catalogue
  // ticked, becomes full scan plus catalogue.
  DWORD mode = r->readMode & ~(KVSUBCODEX_ISRC | KVSUBCODEX_CATALOG);
  if (IsDlgButtonChecked(dialog, kSubIsrc) == BST_CHECKED) mode |= KVSUBCODEX_ISRC;
  if (IsDlgButtonChecked(dialog, kSubCatalog) == BST_CHECKED) mode |= KVSUBCODEX_CATALOG;
  r->readMode = mode;
  EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK SubDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SubcodeDialogState* s = SubDlgOf(dialog);
  switch (message) {
    case WM_INITDIALOG:
      KvWndCenter(dialog, GetParent(dialog), nullptr, 0x8001);
      s = static_cast<SubcodeDialogState*>(calloc(1, sizeof(SubcodeDialogState)));
      // Ending with IDCANCEL makes the caller return KVERR_CANCELLED.
      if (!s) {
        EndDialog(dialog, IDCANCEL);
        return 1;
      }
      s->record = reinterpret_cast<_kvsubcodextag*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
      SubDlg_Init(dialog, s);
      return 1;
    case WM_DEVICECHANGE:
      // A disc put in or taken out: OK follows it.
      if (s && (wParam == kSubDeviceArrival || wParam == kSubDeviceRemoved)) SubDlg_Enable(dialog, s);
      return 1;
    case WM_COMMAND: {
      if (!s) return 0;
      const int id = LOWORD(wParam), note = HIWORD(wParam);
      if (id == IDOK) {
        SubDlg_Ok(dialog, s);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      } else if (id == kSubDrive && note == CBN_SELCHANGE) {
        // Read before the list is refilled, so the speed chosen for the old drive can be offered
        // to the new one.
        const DWORD speed = SpeedList_Selected(dialog, kSubSpeed);
        SubDlg_TakeDrive(dialog, s);
        SubDlg_FillSpeeds(dialog, s, speed);
        SubDlg_Enable(dialog, s);
      } else if (id == kSubEject) {
        if (s->drive) cdr_Eject(s->drive, 1);
      } else if (id == kSubTocOnly || id == kSubFullScan) {
        // Looks at the button rather than at the id, so a notice from either radio button gives
        // the same answer.
        if (IsDlgButtonChecked(dialog, kSubFullScan) == BST_CHECKED)
          s->record->readMode |= KVSUBCODEX_FULLSCAN;
        else
          s->record->readMode &= ~KVSUBCODEX_FULLSCAN;
      }
      return 1;
    }
    case WM_HELP: {
      // Pairs of control id and help topic, closed by a zero pair. A label and its control share a
      // topic: 202 and 238 both lead to 1040.
      static constexpr tKVHELPMAP kSubHelp[] = {{1, 6022},    {2, 6024},    {202, 1040},  {238, 1040},
                                                {203, 1050},  {239, 1050},  {240, 1030},  {1067, 6000},
                                                {1068, 6000}, {1069, 6010}, {1070, 6020}, {0, 0}};
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, dialog, 0, info->iCtrlId, kSubHelp, nullptr);
      return 1;
    }
    case WM_DESTROY:
      if (s) {
        // This runs before the dialog call returns, so the handle is closed by the time
        // Subcode_AfterOk opens the drive again.
        if (s->drive) cdr_Close(s->drive);
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        free(s);
      }
      return 0;
    default: return 0;
  }
}

// Keeps of the read mode only what the chosen drive can read.
HRESULT Subcode_MaskMode(_kvsubcodextag* r) {
  // cdr_Open gets a copy, which leaves the record's own drive block as it was.
  tCDR_DEVICEID id = r->drive;
  HKVCD drive = nullptr;
  const HRESULT hr = cdr_Open(&id, &drive);
  if (FAILED(hr)) return hr;
  const DWORD caps = Subcode_ReadCaps(drive);
  cdr_Close(drive);
  // Abilities that cannot be read come back as 0, which clears all three bits and leaves a plain
  // table-of-contents read.
  if (!(caps & KVCDREADCAP_ISRC)) r->readMode &= ~KVSUBCODEX_ISRC;
  if (!(caps & KVCDREADCAP_CATALOG)) r->readMode &= ~KVSUBCODEX_CATALOG;
  if (!(caps & KVCDREADCAP_SUBCODE)) r->readMode &= ~KVSUBCODEX_FULLSCAN;
  return S_OK;
}

HRESULT Subcode_ReadToc(HWND owner, _kvsubcodextag* r) {
  DWORD options = kSubReadBase;
  // For a full scan the ISRC and catalogue options are not added to this read, even when their
  // mode bits are set.
  if (!(r->readMode & KVSUBCODEX_FULLSCAN)) {
    if (r->readMode & KVSUBCODEX_ISRC) options |= KVCDREAD_ISRC;
    if (r->readMode & KVSUBCODEX_CATALOG) options |= KVCDREAD_CATALOG;
  }
  tCDR_DEVICEID id = r->drive;
  HKVCD drive = nullptr;
  HRESULT hr = cdr_Open(&id, &drive);
  if (FAILED(hr)) return hr;
  hr = cdr_ReadTOC(drive, r->toc, options, nullptr, nullptr);
  if (FAILED(hr)) {
    // The box is given the open handle, so it has to come before cdr_Close. The code is then
    // replaced to tell the caller that the user has been told.
    KvCDUI_CD_ShowErrorBox(owner, hr, drive, u"Read TOC");
    hr = KVCD_E_REPORTED;
  }
  cdr_Close(drive);
  return hr;
}

// The whole disc, from the first track's start to the last one's end.
HRESULT Subcode_DiscItem(const _kvsubcodextag* r, _kvdaexitem* item) {
  const DWORD count = cdrtoc_GetTrackCount(r->toc);
  const _track* first = cdrtoc_GetTrack(r->toc, 0);
  // With no tracks, count - 1 would wrap round to the largest DWORD, hence the test.
  const _track* last = count ? cdrtoc_GetTrack(r->toc, count - 1) : nullptr;
  if (!first || !last || first->kind != KVCDTRACK_AUDIO || last->kind != KVCDTRACK_AUDIO) return KVERR_NOCDTRACK;
  *item = _kvdaexitem{};
  item->level = r->level;
  item->speed = r->speed;
  item->address1 = r->drive.address[1];
  item->address2 = r->drive.address[2];
  // The extraction finds its drive by all three address words.
  item->address0 = r->drive.address[0];
  item->start = first->start;
  // Measures from start to end rather than adding up tracks, so gaps between them are included.
  // With a first start of 150 and a last track of 15000 sectors at 200000, this gives 214850.
  item->sectors = last->start + last->sectors - first->start;
  item->kind = 2;
  item->discId = kvcddb_DiscID(r->toc);
  return S_OK;
}

// The extraction's read loop over the whole disc with the audio discarded:
// the layer records the pause times and index points it passes.
HRESULT Subcode_Scan(HWND owner, tKVLIST* recorders, const _kvdaexitem* item, _toc* toc) {
  WCHAR title[64];
  CdxString(kSubScanTitle, title, 64);
  HWND dialog = ProgressDlg_Create(owner, title, 100, TRUE);
  if (dialog) ProgressDlg_SetAnimation(dialog, KVCDX_AVI_READING);
  IKVCDDAE* dae = nullptr;
  HRESULT hr = KvDAE_GetIKVCDDAE(&dae);
  // Each step runs only after an exact S_OK, so another success code ends the chain too. The scan
  // goes on without a progress window if none could be created.
  if (hr == S_OK) hr = dae->Prepare(item, recorders, toc);
  if (hr == S_OK) hr = dae->Start();
  if (hr == S_OK) hr = Daex_ReadLoop(owner, dialog, dae, nullptr, nullptr);
  if (dialog) ProgressDlg_Destroy(dialog);
  if (dae) dae->Release();
  return hr;
}

HRESULT Subcode_AfterOk(HWND owner, _kvsubcodextag* r) {
  HRESULT hr = Subcode_MaskMode(r);
  if (FAILED(hr)) return hr;
  hr = Subcode_ReadToc(owner, r);
  // A plain read ends here. The scan needs the table of contents just read, because its range is
  // worked out from the tracks.
  if (hr != S_OK || !(r->readMode & KVSUBCODEX_FULLSCAN)) return hr;
  if (cdrtoc_GetTrackCount(r->toc) == 0) return KVCD_E_REPORTED;
  _kvdaexitem item{};
  hr = Subcode_DiscItem(r, &item);
  return FAILED(hr) ? hr : Subcode_Scan(owner, r->recorders, &item, r->toc);
}

}  // namespace

extern "C" HRESULT KvSUBCODEX_Dialog(HWND owner, _kvsubcodextag* record) {
  if (!record || !record->toc) return E_INVALIDARG;
  HRESULT hr;
  {
    CdxDialogScope scope;
    const INT_PTR ended =
        KvCdx_Lang() ? KvDialogBoxParam(KvCdx_Lang(), MAKEINTRESOURCEW(KVCDX_DLG_SUBCODE), owner, SubDlgProc,
                                        reinterpret_cast<LPARAM>(record))
                     : DialogBoxParamW(KvCdx_Instance(), MAKEINTRESOURCEW(KVCDX_DLG_SUBCODE), owner, SubDlgProc,
                                       reinterpret_cast<LPARAM>(record));
    // A dialog that could not be opened returns neither button id and becomes E_FAIL.
    hr = ended == IDOK ? Subcode_AfterOk(owner, record) : ended == IDCANCEL ? KVERR_CANCELLED : E_FAIL;
  }
  // A cancel comes through here as well, so whatever the table held on entry is lost. Zeroing it
  // leaves no pointer to the freed list.
  if (hr != S_OK) {
    cdrtoc_FreeTrackList(record->toc);
    memset(record->toc, 0, sizeof *record->toc);
  }
  return hr;
}
