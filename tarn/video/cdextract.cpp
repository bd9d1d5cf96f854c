// Extracting CD audio into files for the project: the automatic names, the
// save dialog, one item at a time, and ".cda" track files.
#include "video/cdextract.h"

#include <atomic>
#include <cstring>

#include "cddrvs/kvcdx/daex.h"
#include "cddrvs/kvcdx/daexdlg.h"
#include "host/services.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/files/file.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/filedlg.h"
#include "playback/enginehost.h"
#include "playback/playctl.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "shell/tutorial.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/wndcenter.h"
#include "video/cdglue.h"
#include "video/cdglue_cda.h"

namespace {

// Extracts audio from a CD into .wav files that the project can open. The command lets the user
// choose items in a dialog, while the ".cda" path builds a single item from the disc's table of
// contents. Both then go through CdExtract_RipItem, which settles the file name before it reads
// the disc. The drives come from CdGlue_Recorders, so CdGlue_Start has to run first and the list
// must be held while an extraction uses it.
constexpr UINT kCdExtractFilter = 1957, kCdExtractOverwrite = 1958, kCdExtractTrack = 1959, kCdExtractCd = 1960,
               kCdExtractDisc = 2363, kCdExtractRange = 2364;
// A ".cda" file is read once into a stack buffer of this size. Bytes past it are not looked at,
// and the parser gets the count really read.
constexpr size_t kCdaMaxBytes = 4096;

// A count, not a flag, because the command and each item it extracts both raise it: a batch goes
// 1, 2, 1, 2, 1 and stays busy between items.
std::atomic<int> g_cdExtractBusy{0};
// The read speed chosen last; the preferences keep no field for it.
DWORD g_cdExtractSpeed = 65535;
constexpr DWORD kCdExtractTutorialDone = 65575;

struct CdExtractBusy {
  CdExtractBusy() { ++g_cdExtractBusy; }
  ~CdExtractBusy() { --g_cdExtractBusy; }
};

// The length test comes first so that path + n - 4 cannot point before the string. Case is
// ignored, so "A.WAV" passes.
bool CdExtract_EndsWithWav(LPCWSTR path) {
  const int n = lstrlenW(path);
  return n >= 4 && lstrcmpiW(path + n - 4, u".wav") == 0;
}

// An Explorer-style hook receives a child of the dialog, so GetParent(dialog) is the dialog itself
// and its parent the owner to centre on. Returning 0 leaves the message to the default handling.
UINT_PTR CALLBACK CdExtract_FileDlgHook(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INITDONE)
    KvWndCenter(GetParent(dialog), GetParent(GetParent(dialog)), nullptr, 0x8001);
  return 0;
}

}  // namespace

BOOL CdExtract_IsBusy() { return g_cdExtractBusy.load() > 0; }

// item->track counts from 0, the name from 1: disc id 1234 and track 0 in "D:\rips" try
// "D:\rips\CD1234-Track01-1.wav" first, then "-2" if that file exists.
HRESULT CdExtract_AutoName(const _kvdaexitem* item, LPCWSTR folder, LPWSTR out, int size) {
  if (!item || !folder || !out || size <= 0) return E_POINTER;
  WCHAR label[64];
  if (item->kind == 2)
    lstrcpynW(label, App_String(kCdExtractDisc), 64);
  else if (item->kind == 3)
    lstrcpynW(label, App_String(kCdExtractRange), 64);
  else
    KvPrintF(label, 64, u"%s%02lu", App_String(kCdExtractTrack), static_cast<unsigned long>(item->track + 1));
  const int n = lstrlenW(folder);
  const bool slash = n > 0 && (folder[n - 1] == u'\\' || folder[n - 1] == u'/');
  for (int i = 1; i < 1000; ++i) {
    const int written = KvPrintF(out, size, slash ? u"%s%s%d-%s-%d.wav" : u"%s\\%s%d-%s-%d.wav", folder,
                                 App_String(kCdExtractCd), static_cast<int>(item->discId), label, i);
    // A text that fills the buffer may have been cut, so it counts as not fitting. Higher numbers
    // are no shorter, which makes further tries pointless.
    if (written <= 0 || written >= size - 1) break;
    if (!KvDoesFileExist(out)) return S_OK;
  }
  // Cleared so that the caller is not left with a cut name or that of an existing file.
  out[0] = 0;
  return E_FAIL;
}

// `path` goes in as the proposal and comes out as the choice. Only its file name is offered, since
// the starting folder comes from the project. A cancelled dialog leaves `path` as it was, but a
// refused overwrite leaves the chosen name in it.
HRESULT CdExtract_AskFileName(HWND owner, LPWSTR path, int size) {
  WCHAR filter[128];
  lstrcpynW(filter, App_String(kCdExtractFilter), 126);
  // Measured before the tabs become nulls, or lstrlenW would stop at the first one. The dialog
  // wants null-separated strings closed by two nulls; the copy holds at most 125 characters, so
  // the second null at f + 1 fits.
  const int f = lstrlenW(filter);
  filter[f + 1] = 0;
  for (int i = 0; i < f; ++i)
    if (filter[i] == u'\t') filter[i] = 0;
  WCHAR folder[MAX_PATH] = {}, name[MAX_PATH] = {};
  Project_GetCdExtractFolder(Project_GetCurrent(), folder, MAX_PATH);
  LPCWSTR part = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') part = p + 1;
  lstrcpynW(name, part, MAX_PATH);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.hInstance = Host_Instance();
  ofn.lpstrFilter = filter;
  ofn.lpstrFile = name;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder;
  ofn.lpstrDefExt = u"wav";
  // The file need not exist yet: a save dialog asks for a new name.
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
  ofn.lpfnHook = CdExtract_FileDlgHook;
  // CommDlgExtendedError is 0 when the user simply closed the dialog, which tells a cancel from a
  // real failure.
  if (!GetSaveFileNameW(&ofn)) return CommDlgExtendedError() ? KVERR_BADFILENAME : KVERR_CANCELLED;
  lstrcpynW(path, name, size);
  // The dialog adds its default extension only to a name without one, so "song.mp3" becomes
  // "song.mp3.wav" here. The suffix is added only if its four characters and the null fit.
  if (!CdExtract_EndsWithWav(path) && lstrlenW(path) + 4 < size) lstrcpynW(path + lstrlenW(path), u".wav", 5);
  // Tested after the suffix is settled, so the question is about the file that will be written.
  if (KvDoesFileExist(path)) {
    WCHAR text[600];
    KvPrintF(text, 600, App_String(kCdExtractOverwrite), path);
    // Yes keeps the old file until the new one is complete; the extraction replaces it then.
    if (KvMessageBox(owner, text, nullptr, MB_YESNO | MB_ICONINFORMATION) != IDYES) return KVERR_CANCELLED;
  }
  // The folder is cut out of a copy because the caller needs `path` whole: "D:\rips\a.wav"
  // remembers "D:\rips".
  WCHAR chosen[MAX_PATH];
  lstrcpynW(chosen, path, MAX_PATH);
  LPWSTR cut = chosen;
  for (LPWSTR p = chosen; *p; ++p)
    if (*p == u'\\' || *p == u'/') cut = p;
  *cut = 0;
  Project_SetCdExtractFolder(chosen);
  return S_OK;
}

// The automatic name is made even when the user will be asked, as the dialog starts from it. A
// failure or cancel there returns before the overlay appears or the disc is read.
HRESULT CdExtract_RipItem(HWND owner, const _kvdaexitem* item, LPWSTR path, int size, int, int) {
  CdExtractBusy busy;
  WCHAR folder[MAX_PATH] = {};
  Project_GetCdExtractFolder(Project_GetCurrent(), folder, MAX_PATH);
  HRESULT hr = CdExtract_AutoName(item, folder, path, size);
  if (SUCCEEDED(hr) && !g_kvPrefs.cdExtractAutoName) hr = CdExtract_AskFileName(owner, path, size);
  if (FAILED(hr)) return hr;
  tKVFRAME* frame = Host_Frame();
  if (frame) Frame_ShowBusyOverlay(frame, FALSE);
  Tutorial_SendEvent(0);
  // The result is kept, not returned at once: the second event and the hiding of the overlay must
  // follow a failed extraction too.
  hr = KvDAEX_RipItemToWav(owner, CdGlue_Recorders(), item, path);
  Tutorial_SendEvent(1);
  if (frame) Frame_HideBusyOverlay(frame);
  return hr;
}

// The record carries the stored choices into the dialog and the user's choices and items back out.
// Callers start the CD layer and hold the recorder list first.
HRESULT CdExtract_Command(HWND owner) {
  CdExtractBusy busy;
  _kvdaextag record{};
  record.recorders = CdGlue_Recorders();
  HRESULT hr = KvList_CreateExZ(&record.items, sizeof(void*), 16, 16, KVLIST_OWNSITEMS | KVLIST_ANYTHREAD, 0, 0, 0);
  if (FAILED(hr)) return hr;
  record.drive.address[0] = g_kvPrefs.cdExtractHost;
  record.drive.address[1] = g_kvPrefs.cdExtractTarget;
  record.drive.address[2] = g_kvPrefs.cdExtractLun;
  lstrcpynW(record.drive.identA, g_kvPrefs.cdExtractVendor, 80);
  lstrcpynW(record.drive.identB, g_kvPrefs.cdExtractProduct, 80);
  lstrcpynW(record.drive.identC, g_kvPrefs.cdExtractRevision, 80);
  record.speed = g_cdExtractSpeed;
  record.level = static_cast<DWORD>(g_kvPrefs.cdExtractLevel);
  record.action = static_cast<DWORD>(g_kvPrefs.cdExtractAction);
  record.options = g_kvPrefs.cdExtractOptions;
  record.features = KVDAEX_FEATURE_NOREGIONS;
  hr = S_OK;
  // Any answer but 0 skips both the extraction and the saving of the choices.
  if (KvDAEX_Dialog(owner, &record) == 0) {
    const LONG n = record.items->count;
    for (LONG i = 0; i < n; ++i) {
      const auto* item = static_cast<const _kvdaexitem* const*>(record.items->items)[i];
      WCHAR path[MAX_PATH] = {};
      hr = CdExtract_RipItem(owner, item, path, MAX_PATH, i + 1, n);
      // Only S_OK opens the file. Another success code skips it and the batch goes on, while a
      // failure ends the batch.
      if (hr == S_OK) File_OpenPath(path, 0, -1);
      if (FAILED(hr)) break;
    }
    // Saved even when an item failed or was cancelled, so the next dialog starts from these
    // choices.
    g_kvPrefs.cdExtractHost = record.drive.address[0];
    g_kvPrefs.cdExtractTarget = record.drive.address[1];
    g_kvPrefs.cdExtractLun = record.drive.address[2];
    lstrcpynW(g_kvPrefs.cdExtractVendor, record.drive.identA, 80);
    lstrcpynW(g_kvPrefs.cdExtractProduct, record.drive.identB, 80);
    lstrcpynW(g_kvPrefs.cdExtractRevision, record.drive.identC, 80);
    g_cdExtractSpeed = record.speed;
    g_kvPrefs.cdExtractLevel = static_cast<LONG>(record.level);
    g_kvPrefs.cdExtractAction = static_cast<LONG>(record.action);
    g_kvPrefs.cdExtractOptions = record.options;
  }
  KvDAEX_KillRegions(record.items);
  KvList_Destroy(record.items);
  // A cancel stops the batch silently; 1 was already shown.
  if (hr == S_OK) Tutorial_SendEvent(kCdExtractTutorialDone);
  return hr;
}

// Reads the track number, finds the drive by its letter, looks the track up on the disc and passes
// it on as one item. `out` is emptied first, so an early failure leaves no path in it.
HRESULT CdGlue_OpenCdaFile(HWND owner, LPCWSTR path, LPWSTR out, int size) {
  if (!path || !out || size <= 0) return E_POINTER;
  out[0] = 0;
  PlayCtl_StopAll(1);
  CdGlue_Start(owner, g_kvPrefs.dontWarnIfNotAdminstrator);
  // `drive` below points into the recorder list. Without the hold, a volume removed during the
  // extraction could get that list replaced and freed.
  CdGlueListHold hold;
  const int n = lstrlenW(path);
  if (n < 4 || lstrcmpiW(path + n - 4, u".cda") != 0) return KVERR_UNSUPPORTEDFORMAT;
  BYTE bytes[kCdaMaxBytes];
  DWORD got = 0;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return E_FAIL;
  const BOOL read = ReadFile(f, bytes, sizeof bytes, &got, nullptr);
  CloseHandle(f);
  DWORD track = 0;
  if (!read || FAILED(CdGlue_ReadCdaTrack(bytes, got, &track))) return E_FAIL;
  // The drive whose letter the path starts with.
  tKVLIST* recorders = CdGlue_Recorders();
  const tPARAMETERS_DEVDES* drive = nullptr;
  for (LONG i = 0; recorders && i < recorders->count && !drive; ++i) {
    const auto* d = static_cast<const tPARAMETERS_DEVDES* const*>(recorders->items)[i];
    // Setting bit 0x20 turns an ASCII capital into its small letter: 'D' becomes 'd', which is 'a'
    // + 3 and matches drive letter 3.
    if (d && d->driveLetter >= 0 && d->driveLetter < 26 && n >= 2 && path[1] == u':' &&
        (path[0] | 0x20) == u'a' + d->driveLetter)
      drive = d;
  }
  if (!drive) return E_FAIL;
  tCDR_DEVICEID id = drive->id;
  HKVCD recorder = nullptr;
  if (FAILED(cdr_Open(&id, &recorder))) return E_FAIL;
  _toc toc{};
  HRESULT hr = cdr_ReadTOC(recorder, &toc, 32, nullptr, nullptr);
  cdr_Close(recorder);
  // The file counts tracks from 1, the list from 0. The parser accepts only 1 to 99, so the
  // subtraction cannot wrap.
  const _track* t = SUCCEEDED(hr) ? cdrtoc_GetTrack(&toc, track - 1) : nullptr;
  if (!t) {
    if (SUCCEEDED(hr)) cdrtoc_FreeTrackList(&toc);
    return E_FAIL;
  }
  // `kind` stays 0, which CdExtract_AutoName labels as a track.
  _kvdaexitem item{};
  item.level = static_cast<DWORD>(g_kvPrefs.cdExtractLevel);
  item.address2 = drive->id.address[2];
  item.address1 = drive->id.address[1];
  // The extraction finds its drive by all three address words.
  item.address0 = drive->id.address[0];
  item.start = t->start;
  item.sectors = t->sectors;
  item.discId = kvcddb_DiscID(&toc);
  item.track = track - 1;
  // Freed only now, because the start, the sector count and the disc id are all taken from the
  // table of contents.
  cdrtoc_FreeTrackList(&toc);
  hr = CdExtract_RipItem(owner, &item, out, size, 0, 0);
  Engine_ActivateDevice(TRUE);
  return hr;
}
