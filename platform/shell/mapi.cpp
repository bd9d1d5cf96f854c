/*
 * Turns a message into an argument list for the desktop's mail opener and starts it through the
 * shell's launcher. Texts go from the ANSI code page to UTF-8 on the way. Attachments are checked
 * before recipients, and the first bad one returns its error before anything has started.
 */
#include "platform/shell/mapi.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/shell/launcher_internal.h"
#include "platform/unicode.h"

namespace {

std::string AnsiToUtf8(LPCSTR text) {
  if (!text || !*text) return std::string();
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::string();
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
  // With a source length of -1 the count includes the terminator, which must not stay in the
  // string: "Hi" gives 3 and is cut to 2.
  wide.resize(static_cast<size_t>(n - 1));
  return Plat_ToUtf8(wide);
}

bool IsSafeAddress(const std::string& address) {
  if (address.empty() || address[0] == '-') return false;
  // The bytes are read as unsigned: as signed values the bytes of non-ASCII UTF-8 letters would be
  // negative and count as control characters.
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

const char* RecipientOption(ULONG recipClass) {
  switch (recipClass) {
    case MAPI_CC: return "--cc";
    case MAPI_BCC: return "--bcc";
    // Null marks a To recipient, whose address is passed without an option.
    default: return nullptr;
  }
}

}  // namespace

extern "C" ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR, lpMapiMessage message, FLAGS, ULONG) {
  if (!message) return MAPI_E_INVALID_MESSAGE;
  std::vector<std::string> args{"xdg-email"};
  std::string subject = AnsiToUtf8(message->lpszSubject);
  if (!subject.empty()) args.insert(args.end(), {"--subject", subject});
  std::string body = AnsiToUtf8(message->lpszNoteText);
  if (!body.empty()) args.insert(args.end(), {"--body", body});
  for (ULONG i = 0; i < message->nFileCount; ++i) {
    const MapiFileDesc& file = message->lpFiles[i];
    std::string path;
    struct stat st {};
    std::u16string win = Plat_FromUtf8(AnsiToUtf8(file.lpszPathName));
    // The file type is read only after stat has filled the record. Folders and devices are
    // refused, and an absolute path cannot be mistaken for an option.
    if (!Plat_WinToLinuxPath(win, &path) || path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      return MAPI_E_ATTACHMENT_NOT_FOUND;
    args.insert(args.end(), {"--attach", path});
  }
  std::vector<std::string> to;
  for (ULONG i = 0; i < message->nRecipCount; ++i) {
    const MapiRecipDesc& recip = message->lpRecips[i];
    // The originator is the sender, so the entry is skipped before its address is checked.
    if (recip.ulRecipClass == MAPI_ORIG) continue;
    if (recip.ulRecipClass > MAPI_BCC) return MAPI_E_BAD_RECIPTYPE;
    std::string address = AnsiToUtf8(recip.lpszAddress);
    if (!IsSafeAddress(address)) return MAPI_E_INVALID_RECIPS;
    if (const char* option = RecipientOption(recip.ulRecipClass)) args.insert(args.end(), {option, address});
    else to.push_back(address);
  }
  // The To addresses come last, as the mail program's own arguments.
  args.insert(args.end(), to.begin(), to.end());
  // These pointers borrow the strings in args, which must not change until the launcher returns.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  return Plat_ShellLaunch(argv.data()) == 0 ? SUCCESS_SUCCESS : MAPI_E_FAILURE;
}
