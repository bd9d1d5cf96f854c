// The file properties sheet: one modal sheet with the General page, whose
// report is built once when the page is made.
#include "tarnk/browse/fileprops.h"

#include <cstring>

#include "platform/modules/resource.h"
#include "platform/window.h"
#include "platform/window/propsheet.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/ui/dlgfont.h"
#include "tarnk/core/ui/sheetbuttons.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// A modal property sheet is put together from a request of variable size: the entry function
// copies what the caller's size covers, gives both texts buffers of their own, makes the page and
// returns once the sheet closes. The page's procedure receives the stack block through the page's
// lParam, keeps it in its window data and fills the text box during WM_INITDIALOG. This works
// because PropertySheetW runs modally here, so the block outlives the page.
constexpr int kFilePropsChars = 260;

// One block per call, shared by the sheet's pages.
struct FilePropsSheet {
  tPKVFILEPROPINFO request;
  WCHAR path[kFilePropsChars];
  HWND owner;
  int changed;
  int result;
  int initialising;
  int centre;
};

INT_PTR CALLBACK FileProps_GeneralProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that arrive before WM_INITDIALOG find a null pointer here, so the other cases test it
  // before they use it.
  auto* sheet = reinterpret_cast<FilePropsSheet*>(GetWindowLongPtrW(page, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG: {
      sheet = reinterpret_cast<FilePropsSheet*>(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
      SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sheet));
      KvDlgInitFont(page, nullptr);
      if (sheet->centre) {
        KvWndCenter(GetParent(page), sheet->owner, nullptr, KVWNDCENTER_PARENT | KVWNDCENTER_UPPER_THIRD);
        sheet->centre = 0;
      }
      // Filling the edit control can raise EN_CHANGE; the flag keeps WM_COMMAND from taking the
      // report's own text for a change by the user.
      sheet->initialising = 1;
      KvFileProps_BuildReport(GetDlgItem(page, KVFILEPROPS_TEXT), sheet->path, sheet->request.reader,
                              sheet->request.manager);
      KvSheet_SingleOkButton(page);
      sheet->initialising = 0;
      return 0;
    }
    case WM_COMMAND:
      if (sheet && HIWORD(wParam) == EN_CHANGE && !sheet->initialising) {
        SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        sheet->changed = 1;
      }
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->code == static_cast<UINT>(PSN_APPLY)) {
        // A dialog procedure passes a notification's answer through DWLP_MSGRESULT and returns
        // TRUE to have it used; PSNRET_NOERROR lets the sheet close.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      if (header && header->code == static_cast<UINT>(PSN_RESET) && sheet) sheet->changed = 0;
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

int KvFileProperties(HWND owner, const tPKVFILEPROPINFO* info, DWORD size) {
  if (!info) return 0;
  FilePropsSheet sheet{};
  std::memcpy(&sheet.request, info, size < sizeof sheet.request ? size : sizeof sheet.request);
  // Long texts are cut to the page's buffers, never copied past them.
  WCHAR caption[kFilePropsChars] = {};
  // A pointer counts only when the size reaches the field after it. With 8-byte pointers the path
  // ends at 16 and the caption at 24, so a size of 16 supplies a path but no caption.
  if (size >= offsetof(tPKVFILEPROPINFO, reader) && sheet.request.caption)
    lstrcpynW(caption, sheet.request.caption, kFilePropsChars);
  if (size >= offsetof(tPKVFILEPROPINFO, caption) && sheet.request.path)
    lstrcpynW(sheet.path, sheet.request.path, kFilePropsChars);
  sheet.request.caption = caption;
  sheet.request.path = sheet.path;
  sheet.owner = owner;
  sheet.centre = 1;
  const DWORD pages = sheet.request.pages ? sheet.request.pages : KVFILEPROPS_PAGEGENERAL;
  if (sheet.request.startMode == 1 && !(pages & KVFILEPROPS_PAGEGENERAL)) return 0;

  HINSTANCE kernel = KvKernel_State()->module;
  HPROPSHEETPAGE made[1] = {};
  UINT count = 0;
  PROPSHEETPAGEW page{};
  if (pages & KVFILEPROPS_PAGEGENERAL) {
    const void* tmpl = KvLoadResourceCustom(KvKernelLang(), MAKEINTRESOURCEW(KVFILEPROPS_IDD), RT_DIALOG, nullptr);
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DLGINDIRECT;
    page.hInstance = kernel;
    page.pResource = static_cast<LPCDLGTEMPLATEW>(tmpl);
    page.pfnDlgProc = FileProps_GeneralProc;
    page.lParam = reinterpret_cast<LPARAM>(&sheet);
    // Without a template no page is made, the count stays 0 and the function returns before any
    // sheet is shown.
    if (tmpl)
      if (HPROPSHEETPAGE p = CreatePropertySheetPageW(&page)) made[count++] = p;
  }
  if (!count) return 0;
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_NOAPPLYNOW;
  header.hwndParent = owner;
  header.hInstance = kernel;
  header.pszCaption = caption;
  header.nPages = count;
  header.nStartPage = 0;
  header.phpage = made;
  PropertySheetW(&header);
  return sheet.result;
}
