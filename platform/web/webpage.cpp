// Page addresses and page reading for the web browser control.
#include "platform/web/webpage.h"

#include <fstream>
#include <iterator>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"

namespace {

WCHAR Lower(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; }

bool StartsWithNoCase(std::u16string_view s, std::u16string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

// The scheme's length without its colon; 0 when there is none (a single
// letter before a colon is a drive, not a scheme).
size_t SchemeLength(std::u16string_view s) {
  // A scheme starts with a letter, and digits, '+', '-' and '.' may follow. "http:" gives 4 and
  // "C:" gives 0. "page.htm" runs to the end without a colon and "a/b:c" stops at the slash, so
  // both give 0.
  size_t i = 0;
  while (i < s.size() && ((Lower(s[i]) >= u'a' && Lower(s[i]) <= u'z') || (i > 0 && s[i] >= u'0' && s[i] <= u'9') ||
                          (i > 0 && (s[i] == u'+' || s[i] == u'-' || s[i] == u'.'))))
    ++i;
  return i >= 2 && i < s.size() && s[i] == u':' ? i : 0;
}

// Works on the address before unescaping, so a '#' or '?' that belongs to a file name must be
// written %23 or %3F. "a.htm?x#y" becomes "a.htm".
std::u16string_view WithoutFragment(std::u16string_view s) {
  const size_t cut = s.find_first_of(u"#?");
  return cut == std::u16string_view::npos ? s : s.substr(0, cut);
}

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (Lower(c) >= u'a' && Lower(c) <= u'f') return Lower(c) - u'a' + 10;
  return -1;
}

// %XX escapes are UTF-8 bytes.
std::u16string Unescape(std::u16string_view s) {
  // Decoding is done on bytes because one character may take several escapes: %C3%A9 are the two
  // UTF-8 bytes of é.
  std::string bytes = Plat_ToUtf8(s);
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Both digits must exist and be hexadecimal; otherwise the percent sign is kept as ordinary
    // text, so "100%" stays unchanged.
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      const int hi = HexValue(static_cast<WCHAR>(bytes[i + 1])), lo = HexValue(static_cast<WCHAR>(bytes[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(bytes[i]);
  }
  return Plat_FromUtf8(out);
}

// Takes what follows "file:". "///C:/a.htm" shrinks to "/C:/a.htm", then to "C:/a.htm", and goes
// through the path mapping. "///home/a.htm" becomes "/home/a.htm" and is opened directly.
bool ReadFilePage(std::u16string_view rest, std::string* bytes) {
  while (!rest.empty() && rest.front() == u'/' && rest.size() > 1 && rest[1] == u'/') rest.remove_prefix(1);
  // "/C:/..." names a drive; "/home/..." a Linux path.
  if (rest.size() >= 3 && rest[0] == u'/' && rest[2] == u':') rest.remove_prefix(1);
  const std::u16string path = Unescape(rest);
  // %00 decodes to a zero character, which would end the path early when the file is opened.
  if (path.empty() || path.find(u'\0') != std::u16string::npos) return false;
  std::string linuxPath;
  if (path[0] == u'/')
    linuxPath = Plat_ToUtf8(path);
  else if (!Plat_WinToLinuxPath(path, &linuxPath))
    return false;
  std::ifstream in(linuxPath, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal and does not set bad(), so an empty file counts as
  // read, with no bytes.
  return !in.bad();
}

// Treats both slash forms as equal and ignores ASCII case, since addresses use '/' while module
// paths may use '\'.
bool SamePath(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    WCHAR x = Lower(a[i] == u'/' ? u'\\' : a[i]), y = Lower(b[i] == u'/' ? u'\\' : b[i]);
    if (x != y) return false;
  }
  return true;
}

bool ReadResourcePage(std::u16string_view rest, std::string* bytes) {
  // The last slash parts module and resource, because the module path may hold slashes itself:
  // "C:/app/a.exe/start.htm" gives "C:/app/a.exe" and "start.htm". Either part being empty is
  // refused.
  const size_t slash = rest.rfind(u'/');
  if (slash == std::u16string_view::npos || slash == 0 || slash + 1 >= rest.size()) return false;
  const std::u16string modulePath = Unescape(rest.substr(0, slash));
  const std::u16string name = Unescape(rest.substr(slash + 1));
  HMODULE program = GetModuleHandleW(nullptr);
  HMODULE module = SamePath(modulePath, Plat_ModulePath(program)) ? program : nullptr;
  HMODULE loaded = nullptr;
  // Loading as a data file gives access to the resources without running the module's code.
  // `loaded` is set only here, so the program's own handle is never freed below.
  if (!module) module = loaded = LoadLibraryExW(modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return false;
  bool found = false;
  if (HRSRC r = FindResourceW(module, name.c_str(), RT_HTML)) {
    const void* data = LockResource(LoadResource(module, r));
    const DWORD size = SizeofResource(module, r);
    if (data) {
      // Copied out now, because the data lies inside the module and is gone after FreeLibrary.
      bytes->assign(static_cast<const char*>(data), size);
      found = true;
    }
  }
  if (loaded) FreeLibrary(loaded);
  return found;
}

}  // namespace

bool Plat_WebIsOpenable(std::u16string_view address) {
  return StartsWithNoCase(address, u"file:") || StartsWithNoCase(address, u"res:");
}

std::u16string Plat_WebResolve(std::u16string_view base, std::u16string_view link) {
  if (SchemeLength(link) > 0) return std::u16string(link);
  if (link.empty() || link.front() == u'#') return std::u16string(WithoutFragment(base));
  const std::u16string_view page = WithoutFragment(base);
  const size_t cut = page.find_last_of(u"/\\");
  if (cut == std::u16string_view::npos) return std::u16string(link);
  std::u16string out(page.substr(0, cut + 1));
  out += link;
  return out;
}

bool Plat_WebReadPage(std::u16string_view address, std::string* bytes) {
  if (!bytes || !Plat_WebIsOpenable(address)) return false;
  const std::u16string_view page = WithoutFragment(address);
  // 5 and 4 are the lengths of "file:" and "res:". The check above lets only these two through, so
  // whatever is not "file:" here is "res:".
  if (StartsWithNoCase(page, u"file:")) return ReadFilePage(page.substr(5), bytes);
  std::u16string_view rest = page.substr(4);
  if (rest.size() >= 2 && rest[0] == u'/' && rest[1] == u'/') rest.remove_prefix(2);
  return ReadResourcePage(rest, bytes);
}
