/*
 * Answers help calls from an index file in profile format. A numeric id becomes a decimal key:
 * section Map names the page to open through the shell, and section Popups holds the text for a
 * popup window. Both entry points first cut the "::" part off the file name. Pages go through
 * PageAddress, which turns them into an address or refuses them, and failures come back as null or
 * FALSE.
 */
#include "platform/shell/help.h"

#include <limits.h>
#include <stdlib.h>

#include <string>

#include "platform/files/pathmap.h"
#include "platform/files/profile.h"
#include "platform/shell/helppopup.h"
#include "platform/shell/shellexec.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "platform/window/wnd.h"

namespace {

constexpr int kValueRoom = 2048;

// The index's path without a "::/part" suffix.
std::u16string IndexPath(LPCWSTR file) {
  std::u16string path(file ? file : u"");
  size_t part = path.find(u"::");
  if (part != std::u16string::npos) path.resize(part);
  return path;
}

// The page a "index::/page" address names, or empty.
std::u16string PartOf(LPCWSTR file) {
  // "index::/intro.html" gives "intro.html"; without the slash after the colons there is no page.
  std::u16string path(file ? file : u"");
  size_t part = path.find(u"::/");
  return part == std::u16string::npos ? std::u16string() : path.substr(part + 3);
}

// A missing key and an empty value both come back empty, and callers treat them alike. The room
// includes the terminator, so longer values are cut.
std::u16string Read(const std::u16string& index, LPCWSTR section, const std::u16string& key) {
  WCHAR value[kValueRoom];
  GetPrivateProfileStringW(section, key.c_str(), u"", value, kValueRoom, index.c_str());
  return value;
}

std::u16string Number(ULONG_PTR id) { return Plat_FromUtf8(std::to_string(id)); }

// Percent-encodes all but unreserved characters and '/'.
std::string FileUrl(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Works on the bytes of the path, so a space becomes %20 and a multi-byte character gives one
  // escape per byte. The unsigned type keeps the shift below from going negative.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool StartsWithNoCase(const std::u16string& s, const char16_t* prefix) {
  std::u16string p(prefix);
  return s.size() >= p.size() && Plat_CompareNoCase(s.substr(0, p.size()).c_str(), p.c_str()) == 0;
}

// The address a page of the index opens: an https address as it is, or a
// file of the index's own folder as a file:// address. Empty when refused.
std::u16string PageAddress(const std::u16string& index, const std::u16string& page) {
  if (page.empty()) return std::u16string();
  // Any colon counts as a scheme or drive, so "http:", "file:" and "C:" pages are refused.
  if (page.find(u':') != std::u16string::npos) {
    return StartsWithNoCase(page, u"https://") ? page : std::u16string();
  }
  std::string indexLinux, folder, target;
  if (!Plat_WinToLinuxPath(index, &indexLinux)) return std::u16string();
  char resolved[PATH_MAX];
  if (!realpath(indexLinux.c_str(), resolved)) return std::u16string();
  folder = resolved;
  // The last slash stays, so that /help/ does not match /help2/page in the comparison below. The
  // folder comes from the resolved index path because the page is resolved too.
  folder.resize(folder.rfind('/') + 1);
  std::u16string relative = page;
  for (auto& c : relative)
    if (c == u'\\') c = u'/';
  if (relative[0] == u'/') return std::u16string();
  target = folder + Plat_ToUtf8(relative);
  // Links and ".." are resolved first: the page must really lie in the folder.
  if (!realpath(target.c_str(), resolved)) return std::u16string();
  std::string real = resolved;
  if (real.compare(0, folder.size(), folder) != 0) return std::u16string();
  return Plat_FromUtf8(FileUrl(real));
}

bool OpenPage(const std::u16string& index, const std::u16string& page) {
  std::u16string address = PageAddress(index, page);
  if (address.empty()) return false;
  // ShellExecuteW reports success with a value above 32.
  return reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", address.c_str(), nullptr, nullptr, 0)) > 32;
}

// The default page stands in only for an id without an entry; a page that is refused or fails to
// open is not retried.
bool OpenId(const std::u16string& index, ULONG_PTR id) {
  std::u16string page = Read(index, u"Map", Number(id));
  if (page.empty()) page = Read(index, u"Map", u"default");
  return OpenPage(index, page);
}

HWND PopupAt(const std::u16string& text, POINT where) {
  if (text.empty()) return nullptr;
  return Plat_ShowHelpPopup(text.c_str(), where);
}

POINT CursorPoint() {
  POINT p{};
  GetCursorPos(&p);
  return p;
}

}  // namespace

extern "C" HWND HtmlHelpW(HWND, LPCWSTR file, UINT command, DWORD_PTR data) {
  const std::u16string index = IndexPath(file);
  switch (command) {
    case HH_CLOSE_ALL: return nullptr;
    case HH_DISPLAY_TOPIC: {
      if (index.empty()) return nullptr;
      auto page = reinterpret_cast<LPCWSTR>(data);
      // The caller's page comes first, then the one in the file name, then the default of the
      // index.
      std::u16string p = page && *page ? std::u16string(page) : PartOf(file);
      if (p.empty()) p = Read(index, u"Map", u"default");
      // The page opens through the shell and yields no window handle, so the desktop window serves
      // as the non-null sign of success.
      return OpenPage(index, p) ? GetDesktopWindow() : nullptr;
    }
    case HH_HELP_CONTEXT:
      if (index.empty()) return nullptr;
      return OpenId(index, data) ? GetDesktopWindow() : nullptr;
    case HH_DISPLAY_TEXT_POPUP: {
      auto* popup = reinterpret_cast<const HH_POPUP*>(data);
      if (!popup) return nullptr;
      // Text passed directly wins and needs no index; idString is looked up only when there is
      // one.
      std::u16string text = popup->pszText ? std::u16string(popup->pszText)
                            : index.empty() ? std::u16string()
                                            : Read(index, u"Popups", Number(popup->idString));
      return PopupAt(text, popup->pt);
    }
    default: return nullptr;
  }
}

extern "C" BOOL WinHelpW(HWND, LPCWSTR file, UINT command, ULONG_PTR data) {
  // Answered before the index check, so quitting succeeds without a file name.
  if (command == HELP_QUIT) return TRUE;
  const std::u16string index = IndexPath(file);
  if (index.empty()) return FALSE;
  switch (command) {
    case HELP_CONTEXT: return OpenId(index, data) ? TRUE : FALSE;
    case HELP_CONTENTS:
    case HELP_FINDER: return OpenPage(index, Read(index, u"Map", u"default")) ? TRUE : FALSE;
    // This command brings no position, so the popup goes to the cursor.
    case HELP_CONTEXTPOPUP: return PopupAt(Read(index, u"Popups", Number(data)), CursorPoint()) ? TRUE : FALSE;
    default: return FALSE;
  }
}
