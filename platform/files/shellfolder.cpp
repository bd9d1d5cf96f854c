/*
 * Answers shell folder requests with paths taken from the user's environment and converted to
 * Windows form. Both entry points empty the caller's buffer first and look only at the low byte of
 * the folder id to choose a folder, so flag bits do not disturb the choice. The helpers pass up an
 * empty string when the environment names no folder, and the entry points turn that into a
 * failure. Folders are created from the Linux path, before the conversion.
 */
#include "platform/files/shellfolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/unicode.h"

namespace {

// Empty when HOME is unset or relative. Callers test for that before appending, since "/.config"
// alone would point at the file system root.
std::string Home() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? std::string(home) : std::string();
}

// The user's settings folder: $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigHome() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
  std::string home = Home();
  return home.empty() ? home : home + "/.config";
}

std::string AppData() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  std::string home = Home();
  return home.empty() ? home : home + "/.local/share";
}

// The value of `key` in user-dirs.dirs: a quoted "$HOME/..." or absolute
// path, with '\' escaping the next character. Empty when absent.
std::string UserDirsEntry(const std::string& key, const std::string& home) {
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config = xdg;
  else if (!home.empty()) config = home + "/.config";
  else return std::string();
  std::ifstream in(config + "/user-dirs.dirs");
  std::string line, found;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // Comparing the '=' along with the key keeps a longer name with the same beginning from
    // matching.
    if (line.compare(start, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(start + key.size() + 1);
    if (value.size() < 2 || value.front() != '"') continue;
    std::string text;
    for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      text += value[i];
    }
    // Only a whole leading $HOME is replaced: with home /home/u, "$HOME/Music" becomes
    // /home/u/Music, while "$HOMES/x" stays as it is and fails the test for an absolute path
    // below.
    if (text.rfind("$HOME", 0) == 0 && (text.size() == 5 || text[5] == '/')) {
      if (home.empty()) continue;
      text = home + text.substr(5);
    }
    if (!text.empty() && text[0] == '/') found = text;  // the last line wins, as when sourced
  }
  return found;
}

std::string UserDir(const char* name, const char* fallback) {
  std::string home = Home();
  std::string key = std::string("XDG_") + name + "_DIR";
  std::string dir = UserDirsEntry(key, home);
  if (!dir.empty()) return dir;
  if (const char* env = std::getenv(key.c_str()); env && *env == '/') return env;
  if (home.empty()) return home;
  return fallback ? home + "/" + fallback : home;
}

std::string FolderOf(int folder) {
  switch (folder & 0xFF) {
    case CSIDL_APPDATA: return AppData();
    case CSIDL_KV_CONFIG: return ConfigHome();
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserDir("DESKTOP", "Desktop");
    case CSIDL_PERSONAL: return UserDir("DOCUMENTS", nullptr);
    case CSIDL_MYMUSIC: return UserDir("MUSIC", nullptr);
    case CSIDL_MYPICTURES: return UserDir("PICTURES", nullptr);
    case CSIDL_MYVIDEO: return UserDir("VIDEOS", nullptr);
    default: return std::string();
  }
}

// SHGetSpecialFolderPathW asks this list before FolderOf, so a folder id added there must be added
// here too.
bool IsOffered(int folder) {
  switch (folder & 0xFF) {
    case CSIDL_APPDATA:
    case CSIDL_KV_CONFIG:
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
    case CSIDL_PERSONAL:
    case CSIDL_MYMUSIC:
    case CSIDL_MYPICTURES:
    case CSIDL_MYVIDEO: return true;
    default: return false;
  }
}

// Makes each parent in turn: "/a/b/c" gives "/a", "/a/b", then the whole path once no further '/'
// is found. The first search starts at 1 to skip the leading '/'.
bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  // EEXIST is accepted above even when a plain file holds the name, so the final path is checked
  // to be a folder.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Windows form without a closing '\'; false when it does not fit.
bool ToWindows(const std::string& linuxPath, LPWSTR path) {
  if (linuxPath.empty()) return false;
  std::u16string win = Plat_LinuxToWinPath(linuxPath);
  while (win.size() > 3 && win.back() == u'\\') win.pop_back();
  // A length equal to MAX_PATH is refused as well, because the terminator needs the last place.
  if (win.empty() || win.size() >= MAX_PATH) return false;
  lstrcpynW(path, win.c_str(), MAX_PATH);
  return true;
}

}  // namespace

extern "C" HRESULT SHGetFolderPathW(HWND, int folder, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  path[0] = 0;
  if ((folder & 0xFF) != CSIDL_APPDATA) return E_INVALIDARG;
  return ToWindows(AppData(), path) ? S_OK : E_FAIL;
}

extern "C" BOOL WINAPI SHGetSpecialFolderPathW(HWND, LPWSTR path, int folder, BOOL create) {
  if (!path) return FALSE;
  path[0] = 0;
  if (!IsOffered(folder)) return FALSE;
  std::string dir = FolderOf(folder);
  if (dir.empty()) return FALSE;
  if ((create || (folder & CSIDL_FLAG_CREATE)) && !MakeFolders(dir)) return FALSE;
  if (!ToWindows(dir, path)) {
    path[0] = 0;
    return FALSE;
  }
  return TRUE;
}
