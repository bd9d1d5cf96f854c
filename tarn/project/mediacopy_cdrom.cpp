// A media file on a CD-ROM is used through a local copy in temporary space:
// the disc may leave the drive while the project still needs the file.
#include <string>

#include "platform/files/file.h"
#include "host/services.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/files/volume.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "project/mediacopy.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/zipproject.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/text/format.h"

namespace {

constexpr ULONGLONG kCdCopyReserveBytes = 1000ull * 1024;
constexpr const char16_t* kCdCopyFull =
    u"Temporary directory is getting full. Unable to complete the operation.  Try to free up more space in the "
    u"temporary directory.";

bool CdCopy_IsFolder(LPCWSTR path) {
  const DWORD a = path && path[0] ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder that receives copies: the extraction folder, else the current
// project's temporary folder.
std::u16string CdCopy_LocalBase() {
  if (CdCopy_IsFolder(Project_GetExtractionFolder())) return Project_GetExtractionFolder();
  tKVPROJECT* p = Project_GetCurrent();
  if (p && CdCopy_IsFolder(p->tempFolder)) return p->tempFolder;
  return std::u16string();
}

}  // namespace

HRESULT Media_CopyFromCdRom(LPCWSTR path, LPWSTR out, int outChars) {
  if (!path || !out || outChars <= 0) return E_INVALIDARG;
  out[0] = 0;
  // Only drive-letter paths can name a CD-ROM.
  if (!path[0] || path[1] != u':' || (path[2] != u'\\' && path[2] != u'/')) return 1;
  const WCHAR root[4] = {path[0], u':', u'\\', 0};
  if (GetDriveTypeW(root) != DRIVE_CDROM) return 1;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
  const std::u16string base = CdCopy_LocalBase();
  if (base.empty()) return 1;
  DWORD serial = 0;
  if (!GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return E_FAIL;
  WCHAR number[16];
  KvPrintF(number, 16, u"%u", static_cast<unsigned>(serial));
  std::u16string folder = base;
  if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  folder += number;
  // The file's place below the disc's root, kept inside the local folder.
  std::u16string local;
  KV_RETURN_IF_FAILED(ZipProject_EntryTarget(folder.c_str(), path + 3, &local));
  if (static_cast<int>(local.size()) >= outChars) return E_INVALIDARG;
  const size_t cut = local.find_last_of(u"\\/");
  const std::u16string localFolder = local.substr(0, cut);
  if (!CdCopy_IsFolder(localFolder.c_str()) && !KvCreateDirectory(localFolder.c_str(), nullptr)) return E_FAIL;
  if (GetFileAttributesW(local.c_str()) == INVALID_FILE_ATTRIBUTES) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ULARGE_INTEGER room{};
    const ULONGLONG size = GetFileAttributesExW(path, GetFileExInfoStandard, &data)
                               ? (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow
                               : 0;
    if (!GetDiskFreeSpaceExW(localFolder.c_str(), &room, nullptr, nullptr) ||
        room.QuadPart < size + kCdCopyReserveBytes) {
      Host_MessageBox(nullptr, kCdCopyFull, u"Halvern TARN Pro", MB_OK | MB_ICONEXCLAMATION);
      return E_OUTOFMEMORY;
    }
    // The copy keeps the disc file's times and appears only when whole.
    if (!CopyFileW(path, local.c_str(), TRUE) && GetFileAttributesW(local.c_str()) == INVALID_FILE_ATTRIBUTES)
      return E_FAIL;
  }
  lstrcpynW(out, local.c_str(), outChars);
  return S_OK;
}
