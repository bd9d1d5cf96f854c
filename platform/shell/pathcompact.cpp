/*
 * Shortens a path by cutting characters, not whole folders, in front of the file name, and cuts
 * the name itself only when it does not fit.
 */
#include "platform/shell/pathcompact.h"

#include <string>

namespace {

size_t PathCompact_Length(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

extern "C" BOOL PathCompactPathExW(LPWSTR out, LPCWSTR source, UINT maxChars, DWORD) {
  if (!out || !source || maxChars == 0) return FALSE;
  const std::u16string path(source, PathCompact_Length(source));
  const size_t room = maxChars - 1;
  std::u16string result;
  if (path.size() <= room) {
    result = path;
  } else {
    const size_t slash = path.find_last_of(u"\\/");
    // The name keeps its leading slash. With maxChars 16, "C:\folder\sub\a.txt" has room for 15: 6
    // characters of front, the dots and "\a.txt" give "C:\fol...\a.txt".
    const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash);
    if (name.size() + 3 <= room) {
      // As much of the front as fits, "...", then the file name.
      result = path.substr(0, room - name.size() - 3) + u"..." + name;
    } else if (room >= 3) {
      result = name.substr(0, room - 3) + u"...";
    } else {
      // Too little room even for three dots; maxChars 1 leaves an empty string.
      result = std::u16string(room, u'.');
    }
  }
  for (size_t i = 0; i < result.size(); ++i) out[i] = result[i];
  out[result.size()] = 0;
  return TRUE;
}

extern "C" void SHAddToRecentDocs(UINT, const void*) {}
