#include "tarnk/core/help/mail.h"

#include <algorithm>
#include <string>

#include "platform/modules/module.h"
#include "platform/shell/mapi.h"
#include "platform/shell/shellexec.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "platform/window/wnd.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// The maker has no site of its own yet: reserved example names.
constexpr WCHAR kProductInfo[] = u"https://www.example.com/productinfo.asp";
constexpr WCHAR kFeedbackRecipient[] = u"support@example.com";
constexpr WCHAR kEncoderProduct[] = u"Encoder";

constexpr int kWaitCursor = 32514;
constexpr int kPathChars = 260;  // paths and file names in the mail records
constexpr int kTextChars = 255;  // the other texts

bool IsPageCode(LPCWSTR page, ULONG_PTR* code) {
  *code = reinterpret_cast<ULONG_PTR>(page);
  return *code >= KVWEB_NEWS && *code <= KVWEB_ENCODER;
}

std::u16string PageAddress(ULONG_PTR code) {
  static constexpr const WCHAR* kPlaces[] = {u"News", u"FAQ", u"Support", u"Home"};
  WCHAR address[512];
  if (code == KVWEB_ENCODER)
    KvPrintF(address, 512, u"%s?Product=%s", kProductInfo, kEncoderProduct);
  else
    KvPrintF(address, 512, u"%s?Place=%s", kProductInfo, kPlaces[code - KVWEB_NEWS]);
  return address;
}

// Outside text reaches this call (branding, about boxes): only web and mail
// addresses may open, never a file, a script or another program's scheme.
bool IsWebAddress(LPCWSTR address) {
  for (LPCWSTR scheme : {u"http:", u"https:", u"mailto:"}) {
    int n = lstrlenW(scheme);
    if (lstrlenW(address) > n && Plat_CompareNoCase(address, scheme, n) == 0) return true;
  }
  return false;
}

bool IsSafeMailAddress(LPCWSTR address) {
  if (!address || !*address || *address == u'-') return false;
  for (LPCWSTR c = address; *c; ++c)
    if (*c < 0x20 || *c == 0x7F) return false;
  return true;
}

// A text in the ANSI code page, at most `chars` characters with the
// terminator; null stays null.
class AnsiText {
 public:
  AnsiText(LPCWSTR text, int chars) {
    if (!text) return;
    std::u16string cut(text, static_cast<size_t>(std::min(lstrlenW(text), chars - 1)));
    int n = WideCharToMultiByte(CP_ACP, 0, cut.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return;
    bytes_.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, cut.c_str(), -1, bytes_.data(), n, nullptr, nullptr);
    set_ = true;
  }
  LPSTR get() { return set_ ? bytes_.data() : nullptr; }

 private:
  std::string bytes_;
  bool set_ = false;
};

// Shows the mail program's dialog for the message, the window disabled and
// holding the capture meanwhile.
HRESULT Send(HWND window, MapiMessage* message) {
  HMODULE mapi = LoadLibraryW(u"MAPI32.DLL");
  if (!mapi) return E_FAIL;
  auto send = reinterpret_cast<LPMAPISENDMAIL>(GetProcAddress(mapi, "MAPISendMail"));
  if (!send) {
    FreeLibrary(mapi);
    return E_FAIL;
  }
  HCURSOR previous = SetCursor(KvGetUICursor(kWaitCursor));
  if (window) {
    EnableWindow(window, FALSE);
    SetCapture(window);
  }
  SetFocus(nullptr);
  ULONG result = send(0, reinterpret_cast<ULONG_PTR>(window), message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
  ReleaseCapture();
  if (window) {
    EnableWindow(window, TRUE);
    SetActiveWindow(GetDesktopWindow());
    SetActiveWindow(window);
    SetFocus(window);
  }
  FreeLibrary(mapi);
  SetCursor(previous);
  bool sent = result == SUCCESS_SUCCESS || result == MAPI_USER_ABORT || result == MAPI_E_LOGON_FAILURE;
  return sent ? S_OK : E_FAIL;
}

}  // namespace

extern "C" HINSTANCE Internet_BrowseWebPage(HWND, LPCWSTR page) {
  ULONG_PTR code = 0;
  std::u16string address = IsPageCode(page, &code) ? PageAddress(code) : std::u16string(page ? page : u"");
  if (!IsWebAddress(address.c_str())) return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(SE_ERR_ACCESSDENIED));
  return ShellExecuteW(GetDesktopWindow(), u"open", address.c_str(), nullptr, nullptr, 0);
}

extern "C" HRESULT Internet_MailFile(HWND window, LPCWSTR path, LPCWSTR fileName, LPCWSTR subject) {
  AnsiText ansiPath(path, kPathChars), ansiName(fileName, kPathChars), ansiSubject(subject, kTextChars);
  MapiFileDesc file{};
  file.nPosition = static_cast<ULONG>(-1);
  file.lpszPathName = ansiPath.get();
  file.lpszFileName = ansiName.get();
  MapiMessage message{};
  message.lpszSubject = ansiSubject.get();
  message.nFileCount = 1;
  message.lpFiles = &file;
  return Send(window, &message);
}

extern "C" HRESULT Internet_SendMail(HWND window, LPCWSTR subject, LPCWSTR name, LPCWSTR address) {
  // The address becomes an argument of the mail program: one that reads as
  // an option or breaks a line is refused.
  if (!IsSafeMailAddress(address)) return E_FAIL;
  AnsiText ansiSubject(subject, kTextChars), ansiName(name, kTextChars), ansiAddress(address, kTextChars);
  MapiRecipDesc recipient{};
  recipient.ulRecipClass = MAPI_TO;
  recipient.lpszName = ansiName.get();
  recipient.lpszAddress = ansiAddress.get();
  MapiMessage message{};
  message.lpszSubject = ansiSubject.get();
  message.nRecipCount = 1;
  message.lpRecips = &recipient;
  return Send(window, &message);
}

extern "C" HRESULT Internet_SendFeedback(HWND window, LPCWSTR subject) {
  return Internet_SendMail(window, subject, kFeedbackRecipient, kFeedbackRecipient);
}
