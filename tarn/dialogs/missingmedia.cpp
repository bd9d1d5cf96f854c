// "Missing Media" and "Resolve Media File Error": what to do with one media
// file an open could not use, and the program's answer to the project's
// walk over such files.
#include "dialogs/missingmedia.h"

#include "dialogs/opendlg.h"
#include "host/services.h"
#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "project/projsave.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Asks the user what to do about one media file a project could not use, in one of two modal
// dialogs, and returns the answer as a code. MissingMedia_Run picks the dialog by its template id,
// fills a record on its own stack and copies the path back only when a file was chosen. The
// record's address goes in as the creation parameter and is kept in DWLP_USER, where the dialog
// procedures fetch it for later commands, so it must outlive the dialog. A new path is written
// into the record before EndDialog, and a cancelled file picker leaves the question open.
constexpr UINT kFindMissingTitle = 2641;  // "Find Missing File: %s"
constexpr UINT kReplaceFileTitle = 2638;  // "Replace File - %s"
constexpr int kMissingUiFont = 17;
constexpr DWORD kCentreOverOwner = 1, kCentreOnScreen = 32769;

// The path in its read-only box, shortened in the middle and, when that is
// not enough, at the end.
void MissingDlg_ShowPath(HWND dialog, int id, LPCWSTR path) {
  HWND box = GetDlgItem(dialog, id);
  WCHAR shown[KVMISSINGMEDIA_PATHCHARS];
  // Only this copy is shortened. The record's path has to stay whole, because it is used for
  // searching, for the picker and as the result.
  lstrcpynW(shown, path, KVMISSINGMEDIA_PATHCHARS);
  RECT r{};
  GetClientRect(box, &r);
  // Without a device context nothing can be measured, and the unshortened copy is shown.
  if (HDC dc = GetDC(box)) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0));
    // A fresh DC does not carry the control's font, so widths would be wrong without selecting it.
    // WM_GETFONT gives null for a control on the system font, and the UI font then stands in.
    HGDIOBJ old = SelectObject(dc, font ? font : KvGetUIFont(kMissingUiFont));
    const int width = r.right - r.left;
    if (!KvCalcPathEllipsis(dc, shown, width)) KvCalcStringEllipsis(dc, shown, KVMISSINGMEDIA_PATHCHARS, width);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
  }
  SetDlgItemTextW(dialog, id, shown);
}

// With an empty display name the caption from the dialog template stays.
void MissingDlg_Caption(HWND dialog) {
  if (Host_DisplayName()[0]) SetWindowTextW(dialog, Host_DisplayName());
}

// The result points into `path` itself, or at a constant empty text. Only the last dot of the file
// name counts: `take.1.wav` gives `wav`, while a name with no dot or one ending in a dot gives an
// empty text.
LPCWSTR MissingDlg_Extension(LPCWSTR path) {
  LPCWSTR name = KvGetFileNamePtrW(path);
  LPCWSTR dot = nullptr;
  for (LPCWSTR c = name; *c; ++c)
    if (*c == u'.') dot = c;
  return dot ? dot + 1 : u"";
}

// The open dialog titled with `titleId` and the path: TRUE when the user
// picked a file (written over `path`).
BOOL MissingDlg_PickFile(HWND owner, UINT titleId, DWORD streamKind, LPWSTR path, int size) {
  WCHAR title[KVMISSINGMEDIA_PATHCHARS + 64];
  KvFormatWithText(title, KVMISSINGMEDIA_PATHCHARS + 64, App_String(titleId), path);
  WCHAR extension[32];
  // A copy of at most 31 characters plus the terminator. The request holds pointers to these local
  // buffers, which is enough because the dialog is finished before this function returns.
  lstrcpynW(extension, MissingDlg_Extension(path), 32);
  WCHAR buffer[KVOPENDLG_PATHCHARS];
  lstrcpynW(buffer, path, KVOPENDLG_PATHCHARS);
  KVFILE_DLG_PARAMS request{};
  request.title = title;
  request.streamKind = streamKind;
  request.flags = KVOPENDLG_MEDIAONLY;
  request.defaultExt = extension;
  // Cancelling returns before `path` is written, so the caller keeps the old file and can ask
  // again.
  if (Project_FileOpenDlg(owner, buffer, &request, nullptr) != 0) return FALSE;
  lstrcpynW(path, buffer, size);
  return TRUE;
}

int MissingDlg_CheckedChoice(HWND dialog) {
  for (int id : {KVMISSINGMEDIA_SEARCH, KVMISSINGMEDIA_LOCATE, KVMISSINGMEDIA_IGNORE})
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) return id;
  // Ignore All is not tested itself; it is also the answer when no button is checked.
  return KVMISSINGMEDIA_IGNOREALL;
}

void MissingDlg_Init(HWND dialog, tKVMISSINGMEDIA* r) {
  // Stored before the rest of the setup: until this is set, the procedure sees a null record and
  // leaves commands unhandled.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
  KvDlgInitFont(dialog, nullptr);
  MissingDlg_Caption(dialog);
  MissingDlg_ShowPath(dialog, KVMISSINGMEDIA_PATH, r->path);
  // Search is missing from the test because it is the fallback: a first choice of 0 selects it,
  // while 1353 from an earlier question selects Ignore again.
  const bool known = r->choice == KVMISSINGMEDIA_LOCATE || r->choice == KVMISSINGMEDIA_IGNORE ||
                     r->choice == KVMISSINGMEDIA_IGNOREALL;
  // CheckRadioButton clears the whole id range from the first to the last button, so the four
  // option ids must stay consecutive.
  CheckRadioButton(dialog, KVMISSINGMEDIA_SEARCH, KVMISSINGMEDIA_IGNOREALL, known ? r->choice : KVMISSINGMEDIA_SEARCH);
  if (r->owner)
    KvWndCenter(dialog, r->owner, nullptr, kCentreOverOwner);
  else
    KvWndCenter(dialog, GetParent(dialog), nullptr, kCentreOnScreen);
}

void MissingDlg_OnOk(HWND dialog, tKVMISSINGMEDIA* r) {
  // Recorded before acting on it, so the choice survives even if the picker or the search is then
  // cancelled. MissingMedia_Run hands it back for the next question.
  r->choice = MissingDlg_CheckedChoice(dialog);
  switch (r->choice) {
    case KVMISSINGMEDIA_LOCATE:
      if (MissingDlg_PickFile(dialog, kFindMissingTitle, r->streamKind, r->path, KVMISSINGMEDIA_PATHCHARS))
        EndDialog(dialog, KVMISSINGMEDIA_CHOSEN);
      return;
    case KVMISSINGMEDIA_IGNORE: EndDialog(dialog, KVMISSINGMEDIA_SKIP); return;
    case KVMISSINGMEDIA_IGNOREALL: EndDialog(dialog, KVMISSINGMEDIA_SKIPALL); return;
    // Only Search reaches this, as MissingDlg_CheckedChoice returns one of four ids and three are
    // named above. A search that finds nothing leaves the dialog open.
    default:
      if (MissingMedia_Search(dialog, r->path, KVMISSINGMEDIA_PATHCHARS) == IDOK)
        EndDialog(dialog, KVMISSINGMEDIA_CHOSEN);
      return;
  }
}

INT_PTR CALLBACK MissingDlg_Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* r = reinterpret_cast<tKVMISSINGMEDIA*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: MissingDlg_Init(dialog, reinterpret_cast<tKVMISSINGMEDIA*>(lParam)); return TRUE;
    case WM_COMMAND:
      if (!r) return FALSE;
      if (LOWORD(wParam) == IDOK) {
        MissingDlg_OnOk(dialog, r);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, KVMISSINGMEDIA_CANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

// Lines the error text needs in the label's width: ever longer prefixes of
// what is left are measured until one is as wide as the label.
int ErrorDlg_LinesNeeded(HDC dc, LPCWSTR text, int width) {
  // With characters 10 wide and a width of 50, twelve characters are taken as 5, 5 and 2, which
  // makes three lines. Since n starts at 1, each round moves forward, so the loop ends even for a
  // width of 0.
  int lines = 0;
  const int length = lstrlenW(text);
  int start = 0;
  while (start < length) {
    int n = 1;
    SIZE size{};
    while (start + n < length) {
      GetTextExtentPoint32W(dc, text + start, n, &size);
      if (size.cx >= width) break;
      ++n;
    }
    start += n;
    ++lines;
  }
  // Empty text still takes up one line.
  return lines > 0 ? lines : 1;
}

void ErrorDlg_MoveDown(HWND dialog, int id, int by) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return;
  RECT r{};
  GetWindowRect(control, &r);
  POINT at{r.left, r.top};
  // GetWindowRect answers in screen coordinates, but a child window is placed in its parent's
  // client coordinates.
  ScreenToClient(dialog, &at);
  SetWindowPos(control, nullptr, at.x, at.y + by, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A long reason makes the label and the dialog taller and moves what
// follows down by as much.
void ErrorDlg_FitText(HWND dialog, LPCWSTR text) {
  HWND label = GetDlgItem(dialog, KVMEDIAERROR_TEXT);
  RECT r{};
  GetClientRect(label, &r);
  HDC dc = GetDC(label);
  if (!dc) return;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  HGDIOBJ old = SelectObject(dc, font ? font : KvGetUIFont(kMissingUiFont));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // With a line height of 13 and three lines, 39 is needed; a label 26 high then grows by 13, and
  // so does the dialog.
  const int needed = (metrics.tmHeight + metrics.tmExternalLeading) * ErrorDlg_LinesNeeded(dc, text, r.right - r.left);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  const int grow = needed - (r.bottom - r.top);
  // Short text keeps the template's layout; the label is not made smaller.
  if (grow <= 0) return;
  SetWindowPos(label, nullptr, 0, 0, r.right - r.left, needed, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int id : {KVMEDIAERROR_PATH, KVMEDIAERROR_QUESTION, KVMEDIAERROR_REPLACE, KVMEDIAERROR_IGNORE, IDOK, IDCANCEL})
    ErrorDlg_MoveDown(dialog, id, grow);
  RECT w{};
  // SetWindowPos takes the outer size, so the dialog is measured with its frame and not by its
  // client area.
  GetWindowRect(dialog, &w);
  SetWindowPos(dialog, nullptr, 0, 0, w.right - w.left, w.bottom - w.top + grow,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ErrorDlg_Init(HWND dialog, tKVMEDIAERROR* r) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
  KvDlgInitFont(dialog, nullptr);
  MissingDlg_Caption(dialog);
  SetDlgItemTextW(dialog, KVMEDIAERROR_TEXT, r->errorText);
  // Has to come after the font is set, since the label's font is measured, and before centring,
  // which needs the final height.
  ErrorDlg_FitText(dialog, r->errorText);
  MissingDlg_ShowPath(dialog, KVMEDIAERROR_PATH, r->path);
  // Ignore is preselected, so pressing OK at once skips the file.
  CheckDlgButton(dialog, KVMEDIAERROR_IGNORE, BST_CHECKED);
  CheckDlgButton(dialog, KVMEDIAERROR_REPLACE, BST_UNCHECKED);
  KvWndCenter(dialog, GetParent(dialog), nullptr, kCentreOnScreen);
}

INT_PTR CALLBACK ErrorDlg_Proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* r = reinterpret_cast<tKVMEDIAERROR*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: ErrorDlg_Init(dialog, reinterpret_cast<tKVMEDIAERROR*>(lParam)); return TRUE;
    case WM_COMMAND:
      if (!r) return FALSE;
      if (LOWORD(wParam) == IDOK) {
        // Whatever is not Replace counts as skipping. A cancelled picker ends nothing, and the
        // user is back at this question.
        if (IsDlgButtonChecked(dialog, KVMEDIAERROR_REPLACE) != BST_CHECKED)
          EndDialog(dialog, KVMEDIAERROR_SKIP);
        else if (MissingDlg_PickFile(dialog, kReplaceFileTitle, KVOPENDLG_KIND_ANY, r->path, 260))
          EndDialog(dialog, KVMEDIAERROR_CHOSEN);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

INT_PTR MissingMedia_DialogBox(UINT templateId, HWND owner, DLGPROC proc, LPARAM param) {
  // The language module's template is used when a language is loaded, otherwise the one in the
  // program itself.
  if (HKVLANG lang = Host_Language()) return KvDialogBoxParam(lang, MAKEINTRESOURCEW(templateId), owner, proc, param);
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId), owner, proc, param);
}

INT_PTR MissingMedia_Ask(tKVMISSINGMEDIA* record) {
  if (!record) return KVMISSINGMEDIA_CANCEL;
  const INT_PTR result = MissingMedia_DialogBox(KVMISSINGMEDIA_DIALOG, record->owner, MissingDlg_Proc,
                                        reinterpret_cast<LPARAM>(record));
  // A dialog that could not be created gives -1, which callers see as a cancel.
  return result < 0 ? KVMISSINGMEDIA_CANCEL : result;
}

INT_PTR MediaError_Ask(HWND owner, tKVMEDIAERROR* record) {
  if (!record) return IDCANCEL;
  const INT_PTR result = MissingMedia_DialogBox(KVMEDIAERROR_DIALOG, owner, ErrorDlg_Proc, reinterpret_cast<LPARAM>(record));
  return result < 0 ? IDCANCEL : result;
}

INT_PTR MissingMedia_Run(UINT templateId, LPCWSTR missingPath, LPWSTR chosen, int size, tKVMISSINGASK* ask) {
  if (templateId == KVMEDIAERROR_DIALOG) {
    tKVMEDIAERROR record{};
    lstrcpynW(record.errorText, ask && ask->errorText ? ask->errorText : u"", 515);
    // `chosen` works both ways here: it brings in the unreadable file and takes its replacement.
    // `missingPath` is used only by the other dialog.
    lstrcpynW(record.path, chosen, 260);
    const INT_PTR answer = MediaError_Ask(nullptr, &record);
    if (answer == KVMEDIAERROR_CHOSEN) lstrcpynW(chosen, record.path, size);
    return answer;
  }
  tKVMISSINGMEDIA record{};
  lstrcpynW(record.path, missingPath, KVMISSINGMEDIA_PATHCHARS);
  record.choice = ask ? ask->choice : 0;
  // Without `ask`, or with a kind of 0, the picker lists every kind. The record's owner stays
  // null, so the dialog is centred on the screen.
  record.streamKind = ask && ask->streamKind ? ask->streamKind : KVOPENDLG_KIND_ANY;
  const INT_PTR answer = MissingMedia_Ask(&record);
  // Handed back whatever the answer was, so the next missing file starts with the same option
  // selected.
  if (ask) ask->choice = record.choice;
  if (answer == KVMISSINGMEDIA_CHOSEN) lstrcpynW(chosen, record.path, size);
  return answer;
}
