/*
 * Translates path names both ways without looking at the disk. Plat_WinToLinuxPath settles the
 * prefix and drive first, then splits at either slash and has AppendComponent undo the escapes in
 * the parts. Plat_LinuxToWinPath makes those escapes, so the two must agree on the ranges at
 * kEscapeBase and kByteBase; a change to one side alone would leave files listed under names that
 * cannot be opened.
 */
#include "platform/files/pathmap.h"

#include <cstdlib>

#include "platform/lasterror.h"
#include "platform/unicode.h"

namespace {

// A ':' (0x3A) in a Linux name is shown as U+F03A.
constexpr char16_t kEscapeBase = 0xF000;  // forbidden Windows name characters
// Bytes 0x80 to 0xFF become U+DC80 to U+DCFF. These are low surrogates, which well-formed text
// never has alone, so they cannot be mistaken for real characters.
constexpr char16_t kByteBase = 0xDC80;    // raw non-UTF-8 bytes

// '/' is missing here because it separates parts on both sides.
bool IsForbiddenInWinName(char32_t c) {
  return c < 0x20 || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
         c == '|';
}

bool MapIsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// Decodes one UTF-16 name component back to the Linux bytes it stands for.
bool AppendComponent(std::string& out, std::u16string_view comp) {
  for (size_t i = 0; i < comp.size(); ++i) {
    char16_t c = comp[i];
    if (c == 0) return false;
    if (c >= kByteBase && c < kByteBase + 0x80) {
      out.push_back(static_cast<char>(0x80 + (c - kByteBase)));
      continue;
    }
    // Only escapes of forbidden characters are undone; U+F041, for one, stays the character it is.
    if (c >= kEscapeBase && c < kEscapeBase + 0x80 && IsForbiddenInWinName(c - kEscapeBase)) {
      out.push_back(static_cast<char>(c - kEscapeBase));
      continue;
    }
    // A surrogate pair is converted as one character. Taken singly, the low half of U+1F480 (D83D
    // DC80) would be read as an escaped byte.
    size_t n = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < comp.size() && comp[i + 1] >= 0xDC00 && comp[i + 1] <= 0xDFFF) n = 2;
    out += Plat_ToUtf8(comp.substr(i, n));
    i += n - 1;
  }
  return true;
}

}  // namespace

bool Plat_WinToLinuxPath(std::u16string_view win, std::string* linux_path) {
  std::string out;
  if (win.size() >= 2 && MapIsSep(win[0]) && MapIsSep(win[1])) {
    // "\\?\X:\..." is a long-path prefix of a normal path; other UNC names
    // have no Linux counterpart.
    if (win.size() >= 4 && win[2] == u'?' && MapIsSep(win[3])) {
      win.remove_prefix(4);
    } else {
      SetLastError(ERROR_BAD_PATHNAME);
      return false;
    }
  }
  bool absolute = false;
  if (win.size() >= 2 && win[1] == u':') {
    char16_t d = Plat_ToUpperW(win[0]);
    if (d < u'A' || d > u'Z') {
      SetLastError(ERROR_INVALID_DRIVE);
      return false;
    }
    if (d != u'Z') {
      char var[] = "TARN_DRIVE_X";
      // Index 11 is the 'X' that ends the name.
      var[11] = static_cast<char>(d);
      const char* root = std::getenv(var);
      if (!root || !*root) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
      }
      // Closing slashes go because one is put before each part below. A drive mapped to "/" thus
      // becomes empty and still gives "/a".
      out = root;
      while (!out.empty() && out.back() == '/') out.pop_back();
    }
    // "X:name" (drive-relative) means the drive's root here, as the process
    // never changes its current folder.
    win.remove_prefix(2);
    absolute = true;
  } else if (!win.empty() && MapIsSep(win[0])) {
    absolute = true;
  }
  bool first = true;
  size_t start = 0;
  // The step past the end flushes the last part. Runs of separators collapse, so "Z:\a\\b" gives
  // "/a/b".
  for (size_t i = 0; i <= win.size(); ++i) {
    if (i < win.size() && !MapIsSep(win[i])) continue;
    if (i > start) {
      if (absolute || !first) out.push_back('/');
      if (!AppendComponent(out, win.substr(start, i - start))) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
      }
      first = false;
    }
    start = i + 1;
  }
  bool trailing = !win.empty() && MapIsSep(win.back());
  // Without any part, "Z:\" becomes "/" and a bare drive its folder plus '/'. Otherwise a closing
  // separator in the input is kept.
  if (absolute && first) out.push_back('/');
  else if (trailing && !first) out.push_back('/');
  *linux_path = std::move(out);
  return true;
}

std::u16string Plat_LinuxToWinPath(std::string_view lp) {
  std::u16string out;
  size_t i = 0;
  if (!lp.empty() && lp[0] == '/') {
    out = u"Z:\\";
    while (i < lp.size() && lp[i] == '/') ++i;
  }
  while (i < lp.size()) {
    unsigned char b = static_cast<unsigned char>(lp[i]);
    if (b == '/') {
      if (out.empty() || out.back() != u'\\') out.push_back(u'\\');
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.push_back(IsForbiddenInWinName(b) ? static_cast<char16_t>(kEscapeBase + b) : static_cast<char16_t>(b));
      ++i;
      continue;
    }
    // The lead byte gives the sequence length; 0 marks a byte that cannot start one.
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len && i + len <= lp.size();
    for (size_t k = 1; ok && k < len; ++k)
      if ((static_cast<unsigned char>(lp[i + k]) & 0xC0) != 0x80) ok = false;
    std::u16string dec;
    if (ok) {
      dec = Plat_FromUtf8(lp.substr(i, len));
      // Overlong forms and surrogates decode to U+FFFD: keep their bytes.
      if (dec.size() == 1 && dec[0] == 0xFFFD && lp.substr(i, len) != "\xEF\xBF\xBD") ok = false;
      // A decoded character in one of our escape ranges would not round-trip.
      if (dec.size() == 1 && ((dec[0] >= kEscapeBase && dec[0] < kEscapeBase + 0x80))) ok = false;
    }
    // Only this one byte is escaped. The scan goes on at the next, so the rest of a rejected
    // sequence is escaped byte by byte and valid text after it is kept.
    if (!ok) {
      out.push_back(static_cast<char16_t>(kByteBase + (b - 0x80)));
      ++i;
      continue;
    }
    out += dec;
    i += len;
  }
  return out;
}

// An empty name also gives an empty result, so emptiness alone does not prove an error.
std::string Plat_LinuxPathOf(LPCWSTR win) {
  std::string out;
  if (!win || !Plat_WinToLinuxPath(std::u16string_view(win), &out)) return std::string();
  return out;
}
