// SHGetFileInfoW on the file's own status and its MIME type. Icons are drawn
// here: a folder, or a page whose band shows the kind (audio, video, image,
// text, anything else), so they look the same with any desktop theme.
#include "platform/shell/shfileinfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/file.h"
#include "platform/files/pathmap.h"
#include "platform/gdi.h"
#include "platform/lasterror.h"
#include "platform/shell/mimetype.h"
#include "platform/unicode.h"

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `capacity` counts the terminator and must be at least 1, since capacity - 1 would wrap at zero.
// Longer text is cut: 100 characters into 80 keep 79.
void CopyText(const std::u16string& text, WCHAR* out, size_t capacity) {
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  text.copy(out, n);
  out[n] = 0;
}

COLORREF BandOf(const std::string& mimeType) {
  // rfind from position 0 can match only at the start, which makes each of these a prefix test.
  if (mimeType.rfind("audio/", 0) == 0) return RGB(0, 128, 0);
  if (mimeType.rfind("video/", 0) == 0) return RGB(128, 0, 128);
  if (mimeType.rfind("image/", 0) == 0) return RGB(0, 96, 192);
  if (mimeType.rfind("text/", 0) == 0) return RGB(96, 96, 96);
  return RGB(160, 160, 160);
}

// Paints a mask and a colour bitmap through one memory DC and joins them into an icon that the
// caller must destroy.
HICON DrawKindIcon(bool folder, const std::string& mimeType, int size) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP colour = CreateBitmap(size, size, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  const int u = size / 16;  // one unit of the 16-pixel design
  // At size 32 a unit is 2 pixels: a folder fills (0,6)-(32,28), a page (4,0)-(28,32). The
  // division is whole, so sizes should be multiples of 16, and below 16 the unit is zero.
  const RECT shape = folder ? RECT{0, 3 * u, size, size - 2 * u} : RECT{2 * u, 0, size - 2 * u, size};
  RECT all{0, 0, size, size};
  // The mask: 1 (keep the screen) outside the shape.
  HGDIOBJ old = SelectObject(dc, mask);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  FillRect(dc, &shape, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectObject(dc, colour);
  // Outside the shape the colour must be black: where the mask is 1 the colour is XORed with the
  // screen, and zero leaves the screen unchanged.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH body = CreateSolidBrush(folder ? RGB(240, 200, 80) : RGB(255, 255, 255));
  FillRect(dc, &shape, body);
  FrameRect(dc, &shape, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  if (!folder) {
    HBRUSH band = CreateSolidBrush(BandOf(mimeType));
    // At size 32 the band on a page is (6,16)-(26,24), one unit in from each side so that the
    // outline stays whole.
    RECT strip{shape.left + u, size / 2, shape.right - u, size / 2 + 4 * u};
    FillRect(dc, &strip, band);
    DeleteObject(band);
  }
  // Takes the colour bitmap out of the DC, as GDI will not delete a bitmap that is still selected.
  SelectObject(dc, old);
  DeleteObject(body);
  DeleteDC(dc);
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  // CreateIconIndirect made its own copies, so both bitmaps are still ours to delete.
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

std::u16string TypeName(bool folder, const std::string& name, const std::string& mimeType) {
  if (folder) return u"File Folder";
  // An unknown kind is named after its extension, as users know it.
  const std::string comment = mimeType == "application/octet-stream" ? std::string() : Plat_MimeTypeComment(mimeType);
  if (!comment.empty()) return Plat_FromUtf8(comment);
  const size_t dot = name.find_last_of('.');
  // A leading dot is not an extension and a trailing one has nothing after it: ".profile" and
  // "notes." are both "File", while "a.tar.gz" goes on to become "GZ File".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return u"File";
  std::string ext = name.substr(dot + 1);
  // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay intact.
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Plat_FromUtf8(ext) + u" File";
}

}  // namespace

// Writes just the fields that `flags` asks for; the others keep what the caller had there.
extern "C" DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize,
                                    UINT flags) {
  if (!path || !info || infoSize < sizeof(SHFILEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string linuxPath;
  if (!Plat_WinToLinuxPath(path, &linuxPath)) return 0;
  while (linuxPath.size() > 1 && linuxPath.back() == '/') linuxPath.pop_back();
  // With SHGFI_USEFILEATTRIBUTES the disk is not consulted, so `link` and `readOnly` stay false.
  bool folder = false, link = false, readOnly = false;
  if (flags & SHGFI_USEFILEATTRIBUTES) {
    folder = (fileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } else {
    struct stat st;
    if (lstat(linuxPath.c_str(), &st) != 0) {
      Plat_SetLastErrorFromErrno(errno);
      return 0;
    }
    link = S_ISLNK(st.st_mode);
    struct stat target;
    // lstat sees the link itself, and the second stat sees where it leads: a link to a folder is
    // both link and folder, a dangling one only a link.
    folder = S_ISDIR(st.st_mode) || (link && stat(linuxPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode));
    readOnly = access(linuxPath.c_str(), W_OK) != 0;
  }
  const std::string name = linuxPath == "/" ? "/" : BaseName(linuxPath);
  const std::string mimeType = folder ? "inode/directory" : Plat_MimeTypeOfName(name);
  if (flags & SHGFI_DISPLAYNAME) {
    // The root has no last component to cut out, so it is shown whole as a drive.
    const std::u16string shown = linuxPath == "/" ? u"Z:\\" : Plat_LinuxToWinPath(linuxPath);
    const size_t slash = shown.find_last_of(u'\\');
    CopyText(linuxPath == "/" || slash == std::u16string::npos ? shown : shown.substr(slash + 1), info->szDisplayName,
             260);
  }
  if (flags & SHGFI_TYPENAME) CopyText(TypeName(folder, name, mimeType), info->szTypeName, 80);
  if (flags & SHGFI_ICON) {
    info->hIcon = DrawKindIcon(folder, mimeType, (flags & SHGFI_SMALLICON) ? 16 : 32);
    info->iIcon = 0;
    // A name or type asked for in the same call has already been written when this reports
    // failure.
    if (!info->hIcon) return 0;
  }
  if (flags & SHGFI_ATTRIBUTES) {
    DWORD a = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_FILESYSTEM;
    a |= folder ? (SFGAO_FOLDER | SFGAO_FILESYSANCESTOR) : SFGAO_STREAM;
    if (link) a |= SFGAO_LINK;
    if (readOnly) a |= SFGAO_READONLY;
    // A leading dot is what marks a name as hidden, as is usual on Linux.
    if (!name.empty() && name[0] == '.') a |= SFGAO_HIDDEN;
    info->dwAttributes = a;
  }
  return 1;
}
