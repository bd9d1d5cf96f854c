/*
 * Builds full path names purely from text and copies them out by the shared buffer convention.
 * Plat_FullPathName splits a name into a root, which ".." cannot climb above, and a rest whose
 * parts it normalises; relative names borrow the root and folder of Plat_CurrentDirectory. The
 * long and short name calls differ: they check the disk, then return the name as it was given.
 */
#include "platform/files/fullpath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/filestat_internal.h"
#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/unicode.h"

namespace {

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

std::u16string Plat_CurrentDirectory() {
  // Read once: the folder never changes while the process runs.
  static const std::u16string cwd = [] {
    std::string buf(4096, '\0');
    while (!getcwd(buf.data(), buf.size())) {
      // ERANGE means the buffer was too small, so it doubles; on other errors the root stands in
      // for the folder.
      if (errno != ERANGE) return std::u16string(u"Z:\\");
      buf.resize(buf.size() * 2);
    }
    std::u16string w = Plat_LinuxToWinPath(buf.c_str());
    if (w.size() > 3 && w.back() == u'\\') w.pop_back();
    return w;
  }();
  return cwd;
}

std::u16string Plat_FullPathName(std::u16string_view name) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::u16string();
  }
  // joined owns the text that rest and the parts point into in the relative case, so it has to
  // live as long as they do.
  std::u16string root, joined;
  std::u16string_view rest;
  if (name.size() >= 4 && IsSep(name[0]) && IsSep(name[1]) && (name[2] == u'?' || name[2] == u'.') &&
      IsSep(name[3])) {
    // Device and long-path prefixes are taken as given.
    return std::u16string(name);
  }
  if (name.size() >= 2 && IsSep(name[0]) && IsSep(name[1])) {
    // \\server\share is the root of a network name.
    size_t i = 2;
    int parts = 0;
    // Takes the server and share with their separators: for "\\server\share\a", i goes from 2 to 9
    // to 15, leaving "a" as the rest.
    while (i < name.size() && parts < 2) {
      size_t j = i;
      while (j < name.size() && !IsSep(name[j])) ++j;
      ++parts;
      i = j < name.size() ? j + 1 : j;
    }
    root = u"\\\\";
    std::u16string_view head = name.substr(2, i - 2);
    for (char16_t c : head) root.push_back(IsSep(c) ? u'\\' : c);
    if (root.back() != u'\\') root.push_back(u'\\');
    rest = name.substr(i);
  } else if (name.size() >= 2 && name[1] == u':') {
    // "X:name" names the drive's root here, as the path mapping reads it.
    root = std::u16string(1, Plat_ToUpperW(name[0])) + u":\\";
    rest = name.substr(2);
  } else if (IsSep(name[0])) {
    // A leading separator keeps only the drive of the current folder, the first three characters,
    // "Z:\".
    root = Plat_CurrentDirectory().substr(0, 3);
    rest = name;
  } else {
    // With the current folder Z:\home\ann, "..\x.wav" is joined to "home\ann\..\x.wav" and ends as
    // "Z:\home\x.wav".
    std::u16string cwd = Plat_CurrentDirectory();
    root = cwd.substr(0, 3);
    joined = cwd.substr(3);
    if (!joined.empty()) joined.push_back(u'\\');
    joined.append(name);
    rest = joined;
  }
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  // Runs one step past the end so the last part is handled too. Doubled separators give empty
  // parts, which are dropped.
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsSep(rest[i])) continue;
    std::u16string_view part = rest.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // At the root there is nothing to pop and ".." is ignored.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::u16string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(u'\\');
    out.append(parts[i]);
  }
  // A closing separator stays, as it does on Windows (a name of a folder).
  if (!parts.empty() && !rest.empty() && IsSep(rest.back())) out.push_back(u'\\');
  return out;
}

DWORD Plat_CopyPathOut(const std::u16string& text, LPWSTR buffer, DWORD bufferLength) {
  // An 11-character path needs a buffer of 12: given 12 it returns 11, given 11 it copies nothing
  // and returns 12. The caller tells the two apart by that difference.
  if (!buffer || text.size() + 1 > bufferLength) return static_cast<DWORD>(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

extern "C" DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string full = Plat_FullPathName(name);
  if (full.empty()) return 0;
  DWORD n = Plat_CopyPathOut(full, buffer, bufferLength);
  // n equals the length only when the text was copied, so buffer is valid here. A path ending in a
  // separator has no file part and leaves it null.
  if (n == full.size() && filePart) {
    size_t slash = full.find_last_of(u'\\');
    if (slash != std::u16string::npos && slash + 1 < full.size()) *filePart = buffer + slash + 1;
  }
  return n;
}

namespace {

DWORD SamePathIfExists(LPCWSTR in, LPWSTR out, DWORD bufferLength) {
  if (!in) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string lp;
  if (!Plat_WinToLinuxPath(in, &lp)) return 0;
  struct stat st;
  // lstat lets a dangling link count as existing. An empty name is treated as a missing file.
  if (lp.empty() || lstat(lp.c_str(), &st) != 0) {
    Plat_SetLastErrorForPath(lp.empty() ? ENOENT : errno, lp);
    return 0;
  }
  // Copied first: the two buffers may be the same.
  std::u16string text(in);
  return Plat_CopyPathOut(text, out, bufferLength);
}

}  // namespace

extern "C" DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength) {
  return SamePathIfExists(shortPath, longPath, bufferLength);
}

extern "C" DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength) {
  return SamePathIfExists(longPath, shortPath, bufferLength);
}

extern "C" DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  return Plat_CopyPathOut(Plat_CurrentDirectory(), buffer, bufferLength);
}
