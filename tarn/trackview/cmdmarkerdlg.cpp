// The Command Properties dialog (see cmdmarkerdlg.h): the fields read into
// the caller's record on OK and on Cancel, the templates offered by name,
// stored and deleted, the list loaded on the dialog's first opening from the
// user's settings folder (or the file an older installation kept beside the
// program) and written back when a template is stored and at the end.
#include "trackview/cmdmarkerdlg.h"

#include <memory>
#include <vector>

#include "host/services.h"
#include "platform/files/file.h"
#include "platform/files/folder.h"
#include "platform/files/shellfolder.h"
#include "platform/memory.h"
#include "platform/modules/module.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "trackview/cmdtemplates.h"
#include "trackview/trackview.h"

namespace {

constexpr int kCmdDlgPathChars = 1024;
// These are suggestions only: the box is a CBS_DROPDOWN, so other types can be typed in and are
// read back as text.
constexpr LPCWSTR kCmdDlgTypes[] = {u"URL",           u"TEXT",        u"WMClosedCaption", u"WMTextBodytext",
                                    u"WMTextHeadline", u"Title",       u"Author",          u"Copyright",
                                    u"HotSpotPlay",    u"HotSpotBrowse", u"HotSpotSeek"};
constexpr UINT kCmdDlgUntitled = 2338;

// Null means not loaded yet, which differs from a loaded list with no templates. CmdDlg_Save
// relies on this so that it does not overwrite the file with an empty list when the dialog was
// never opened.
std::unique_ptr<std::vector<tKVCMDTEMPLATE>> g_cmdDlgTemplates;
// The record belongs to the caller of CmdMarker_InsertDlg and is set only while that call runs.
// The dialog helpers use it without a null check.
tKVCMDMARKERDLG* g_cmdDlgRecord = nullptr;
HWND g_cmdDlgWindow = nullptr;

#define CMDDLG_TEXT(s) reinterpret_cast<UINT_PTR>(s)

LPDLGTEMPLATEW CmdDlg_Layout() {
  // Array order is tab order, and each label stands directly before its control so that the
  // label's access key moves the focus there. The template box has no CBS_SORT style:
  // CmdDlg_Choose uses its selection index directly as an index into the template list.
  static const tKVDLGCTLDESC c[] = {
      {WS_CHILD | WS_VISIBLE, 0, 7, 9, 50, 8, 0xFFFF, KVDLG_STATIC, CMDDLG_TEXT(u"&Template:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL, 0, 60, 7, 118, 100, KVCMDDLG_TEMPLATE,
       KVDLG_COMBOBOX, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 182, 6, 32, 14, KVCMDDLG_SAVE, KVDLG_BUTTON, CMDDLG_TEXT(u"Sa&ve")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 216, 6, 32, 14, KVCMDDLG_DELETE, KVDLG_BUTTON, CMDDLG_TEXT(u"&Delete")},
      {WS_CHILD | WS_VISIBLE, 0, 7, 29, 50, 8, 0xFFFF, KVDLG_STATIC, CMDDLG_TEXT(u"&Command:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL, 0, 60, 27, 188, 100, KVCMDDLG_COMMAND,
       KVDLG_COMBOBOX, 0},
      {WS_CHILD | WS_VISIBLE, 0, 7, 47, 50, 8, 0xFFFF, KVDLG_STATIC, CMDDLG_TEXT(u"&Parameter:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 60, 45, 188, 12, KVCMDDLG_PARAMETER,
       KVDLG_EDIT, 0},
      {WS_CHILD | WS_VISIBLE, 0, 7, 65, 50, 8, 0xFFFF, KVDLG_STATIC, CMDDLG_TEXT(u"Co&mment:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 60, 63, 188, 12, KVCMDDLG_COMMENT, KVDLG_EDIT,
       0},
      {WS_CHILD | WS_VISIBLE, 0, 7, 83, 50, 8, 0xFFFF, KVDLG_STATIC, CMDDLG_TEXT(u"Po&sition:")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 60, 81, 90, 12, KVCMDDLG_POSITION,
       KVDLG_EDIT, 0},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 144, 102, 50, 14, IDOK, KVDLG_BUTTON,
       CMDDLG_TEXT(u"OK")},
      {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 198, 102, 50, 14, IDCANCEL, KVDLG_BUTTON, CMDDLG_TEXT(u"Cancel")},
  };
  const tKVDLGDESC d{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 14, 0, 0, 255, 123, 0, 0, 0, 0, 0};
  return KvCreateDialogTemplate(KVLANG_KERNEL, &d, c);
}

// Only A to Z are folded, so "Title" matches "TITLE" but accented letters must be identical. Both
// strings must end together: "Title" against "Title2" stops with b[i] at '2' and gives false.
bool CmdDlg_Same(const std::u16string& a, LPCWSTR b) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return i == a.size() && !b[i];
}

// The list, loaded on first use: the settings folder's file, else one beside the program.
std::vector<tKVCMDTEMPLATE>& CmdDlg_Templates() {
  if (g_cmdDlgTemplates) return *g_cmdDlgTemplates;
  // The list is created before any file is tried, so when neither file loads it stays empty and
  // later calls do not try the disk again.
  g_cmdDlgTemplates = std::make_unique<std::vector<tKVCMDTEMPLATE>>();
  WCHAR path[kCmdDlgPathChars];
  if (SUCCEEDED(CmdTemplates_FilePath(path, kCmdDlgPathChars)) &&
      SUCCEEDED(CmdTemplates_Load(path, g_cmdDlgTemplates.get())))
    return *g_cmdDlgTemplates;
  g_cmdDlgTemplates->clear();
  // Cutting back to the last backslash, which is kept, turns a path such as "C:\Apps\x.exe" into
  // "C:\Apps\".
  DWORD n = GetModuleFileNameW(nullptr, path, kCmdDlgPathChars);
  while (n > 0 && path[n - 1] != u'\\') --n;
  const std::u16string beside = std::u16string(path, n) + u"cmdtemp.xml";
  if (FAILED(CmdTemplates_Load(beside.c_str(), g_cmdDlgTemplates.get()))) g_cmdDlgTemplates->clear();
  return *g_cmdDlgTemplates;
}

void CmdDlg_Save() {
  WCHAR path[kCmdDlgPathChars];
  if (g_cmdDlgTemplates && SUCCEEDED(CmdTemplates_FilePath(path, kCmdDlgPathChars)))
    CmdTemplates_Save(path, *g_cmdDlgTemplates);
}

// Showing and parsing the position must use the same format, so both take it from here.
LONG CmdDlg_Format() {
  tKVTRACKVIEW* main = TrackView_Main();
  return main ? main->posFormat.format : 5;
}

void CmdDlg_ShowPosition(HWND dialog) {
  WCHAR text[64] = {};
  tKVTRACKVIEW* main = TrackView_Main();
  if (main) TrackView_TicksToText(main, text, g_cmdDlgRecord->position, CmdDlg_Format(), 0);
  SetDlgItemTextW(dialog, KVCMDDLG_POSITION, text);
}

// Copies the controls into the record. The position changes only when a main view can parse the
// text and the result is not negative and differs from the stored one; a changed position is then
// shown again in its standard form.
void CmdDlg_Read(HWND dialog) {
  tKVCMDMARKERDLG* r = g_cmdDlgRecord;
  GetDlgItemTextW(dialog, KVCMDDLG_PARAMETER, r->parameter, KVCMDDLG_CHARS);
  GetDlgItemTextW(dialog, KVCMDDLG_COMMENT, r->comment, KVCMDDLG_CHARS);
  GetDlgItemTextW(dialog, KVCMDDLG_COMMAND, r->type, KVCMDDLG_CHARS);
  tKVTRACKVIEW* main = TrackView_Main();
  if (!main) return;
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, KVCMDDLG_POSITION, text, 64);
  const LONGLONG typed = TrackView_TextToTicks(main, text, CmdDlg_Format());
  if (typed >= 0 && typed != r->position) {
    r->position = typed;
    CmdDlg_ShowPosition(dialog);
  }
}

// CB_RESETCONTENT also empties the box's edit field, so the text to show is passed in and set
// last. The strings go in list order, which CmdDlg_Choose depends on.
void CmdDlg_FillTemplates(HWND dialog, LPCWSTR text) {
  HWND box = GetDlgItem(dialog, KVCMDDLG_TEMPLATE);
  SendMessageW(box, CB_RESETCONTENT, 0, 0);
  for (const tKVCMDTEMPLATE& t : CmdDlg_Templates())
    SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.name.c_str()));
  SetWindowTextW(box, text);
}

void CmdDlg_Init(HWND dialog) {
  KvDlgInitFont(dialog, nullptr);
  SetWindowTextW(dialog, u"Command Properties");
  const tKVCMDMARKERDLG* r = g_cmdDlgRecord;
  HWND types = GetDlgItem(dialog, KVCMDDLG_COMMAND);
  for (LPCWSTR type : kCmdDlgTypes) SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(type));
  SetWindowTextW(types, r->type);
  SetDlgItemTextW(dialog, KVCMDDLG_PARAMETER, r->parameter);
  SetDlgItemTextW(dialog, KVCMDDLG_COMMENT, r->comment);
  CmdDlg_ShowPosition(dialog);
  LPCWSTR untitled = Host_String(kCmdDlgUntitled);
  std::u16string shown = untitled && *untitled ? untitled : u"(Untitled)";
  // The record carries no template name, so the name is found by comparing type, parameter and
  // comment, ignoring ASCII case. The position takes no part, and the first match in list order
  // wins.
  for (const tKVCMDTEMPLATE& t : CmdDlg_Templates())
    if (CmdDlg_Same(t.type, r->type) && CmdDlg_Same(t.parameter, r->parameter) && CmdDlg_Same(t.comment, r->comment)) {
      shown = t.name;
      break;
    }
  CmdDlg_FillTemplates(dialog, shown.c_str());
}

void CmdDlg_Choose(HWND dialog) {
  // While CBN_SELCHANGE is handled, the edit field still holds the old text, so the index is used.
  // It is CB_ERR (-1) when nothing is selected.
  const LRESULT at = SendDlgItemMessageW(dialog, KVCMDDLG_TEMPLATE, CB_GETCURSEL, 0, 0);
  const std::vector<tKVCMDTEMPLATE>& list = CmdDlg_Templates();
  if (at < 0 || static_cast<size_t>(at) >= list.size()) return;
  const tKVCMDTEMPLATE& t = list[static_cast<size_t>(at)];
  // Only the controls change here; the record receives these values at the next CmdDlg_Read.
  SetDlgItemTextW(dialog, KVCMDDLG_COMMAND, t.type.c_str());
  SetDlgItemTextW(dialog, KVCMDDLG_PARAMETER, t.parameter.c_str());
  SetDlgItemTextW(dialog, KVCMDDLG_COMMENT, t.comment.c_str());
}

// The name is copied out of the box first, because refilling the box clears it. Storing reads the
// controls into the record, so the template gets what is on screen, and then writes the file.
// Deleting changes only the list in memory; the next store or CmdTemplates_SaveAndFree writes it
// out.
void CmdDlg_StoreTemplate(HWND dialog, bool store) {
  WCHAR name[KVCMDTEMP_NAMECHARS] = {};
  GetDlgItemTextW(dialog, KVCMDDLG_TEMPLATE, name, KVCMDTEMP_NAMECHARS);
  if (!name[0]) return;
  if (store) {
    CmdDlg_Read(dialog);
    const tKVCMDMARKERDLG* r = g_cmdDlgRecord;
    CmdTemplates_Store(&CmdDlg_Templates(), {name, r->type, r->parameter, r->comment});
    CmdDlg_Save();
  } else {
    CmdTemplates_Remove(&CmdDlg_Templates(), name);
  }
  CmdDlg_FillTemplates(dialog, store ? name : u"");
}

INT_PTR CALLBACK CmdDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: CmdDlg_Init(dialog); return TRUE;
    case WM_ACTIVATE: Host_SetModalHookWindow(LOWORD(wParam) == WA_INACTIVE ? nullptr : dialog); return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case KVCMDDLG_TEMPLATE:
          if (HIWORD(wParam) == CBN_SELCHANGE) CmdDlg_Choose(dialog);
          return TRUE;
        case KVCMDDLG_POSITION:
          // A typed position is taken over when the focus leaves the field, which also brings its
          // text into the standard form.
          if (HIWORD(wParam) == EN_KILLFOCUS) CmdDlg_Read(dialog);
          return TRUE;
        case KVCMDDLG_SAVE: CmdDlg_StoreTemplate(dialog, true); return TRUE;
        case KVCMDDLG_DELETE: CmdDlg_StoreTemplate(dialog, false); return TRUE;
        // Escape and the close box also arrive as IDCANCEL. The controls must be read before the
        // modal run ends, since the window is destroyed after it; the button's number becomes the
        // answer that CmdMarker_InsertDlg tests.
        case IDOK:
        case IDCANCEL:
          CmdDlg_Read(dialog);
          Host_EndModalWindow(dialog, LOWORD(wParam));
          return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

}  // namespace

HRESULT CmdTemplates_FilePath(LPWSTR path, int capacity) {
  WCHAR folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_KV_CONFIG, TRUE)) return E_FAIL;
  const std::u16string dir = std::u16string(folder) + u"\\tarn";
  // The result is not checked because the call also fails when the folder already exists. A folder
  // that could not be made shows up when the file is opened.
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::u16string file = dir + u"\\cmdtemp.xml";
  // The terminator needs a place too: a path of 19 characters needs a capacity of at least 20. The
  // loop below runs one step past the text to write it.
  if (static_cast<int>(file.size()) >= capacity) return E_FAIL;
  for (size_t i = 0; i <= file.size(); ++i) path[i] = i < file.size() ? file[i] : u'\0';
  return S_OK;
}

void CmdTemplates_SaveAndFree() {
  CmdDlg_Save();
  // After this the list counts as not loaded, so a later opening of the dialog reads the file
  // again.
  g_cmdDlgTemplates.reset();
}

HRESULT CmdMarker_InsertDlg(HWND parent, tKVCMDMARKERDLG* record) {
  // This test comes before the null check, so even a call without a record closes the open dialog.
  // The first call is still inside its modal run; it does the cleanup when that run returns, and
  // the second caller's record is left untouched.
  if (g_cmdDlgWindow) {
    // A second call closes the open dialog as cancelled.
    Host_EndModalWindow(g_cmdDlgWindow, IDCANCEL);
    return KVERR_CANCELLED;
  }
  if (!record) return KVERR_CANCELLED;
  LPDLGTEMPLATEW tmpl = CmdDlg_Layout();
  if (!tmpl) return KVERR_WINDOWCREATE;
  // WM_INITDIALOG is handled inside the creation call and already reads the record, so the global
  // must be set first. The template memory is no longer needed once that call returns.
  g_cmdDlgRecord = record;
  HWND dialog = CreateDialogIndirectParamW(nullptr, tmpl, parent, CmdDlg_Proc, 0);
  GlobalFree(tmpl);
  if (!dialog) {
    g_cmdDlgRecord = nullptr;
    return KVERR_WINDOWCREATE;
  }
  g_cmdDlgWindow = record->window = dialog;
  ShowWindow(dialog, SW_SHOW);
  const LONG answer = Host_RunModalWindow(dialog);
  // The window may already be gone when the modal run returns, so it is checked before being
  // destroyed.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  g_cmdDlgWindow = nullptr;
  g_cmdDlgRecord = nullptr;
  record->window = nullptr;
  return answer == IDOK ? S_OK : KVERR_CANCELLED;
}
