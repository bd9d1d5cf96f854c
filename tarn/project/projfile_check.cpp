// Telling a project file, and one written by an earlier version.
#include "platform/files/file.h"
#include "platform/files/filemove.h"
#include "project/payload_io.h"
#include "project/projfile.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/media/archive/zipreader.h"
#include "tarnk/media/riff64.h"

namespace {

// Decides whether a file is a project and whether its header differs from the current layout.
// ProjFile_IsOlderVersion looks at the first four bytes: a zip goes to ProjZip_IsOlderVersion,
// which extracts a project entry into the temp folder and hands it back to
// ProjFile_IsOlderVersion. Other files must pass ProjFile_CheckFileId first, because
// ProjFile_HasCurrentHeader searches from where that call leaves the file. A file that cannot be
// opened or recognised answers 0, the same as a current one.
const WCHAR kCheckTestName[] = u"test.trn.test";

WCHAR CheckLower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }

bool CheckIsTrn(LPCWSTR name) {
  LPCWSTR ext = KvGetFileNamePtrW(name);
  LPCWSTR dot = nullptr;
  for (LPCWSTR c = ext; *c; ++c)
    if (*c == u'.') dot = c;
  if (!dot) return false;
  // Only the last dot counts and ASCII case is ignored: "Song.TRN" passes, "song.trn.bak" does
  // not.
  const WCHAR want[] = u".trn";
  int i = 0;
  for (; want[i]; ++i)
    if (CheckLower(dot[i]) != want[i]) return false;
  return dot[i] == 0;
}

}  // namespace

BOOL ProjFile_CheckFileId(HANDLE file, ULONGLONG* bodySize) {
  if (bodySize) *bodySize = 0;
  if (FAILED(riff64_RestoreLocation(file, 0))) return FALSE;
  ULONGLONG size = 0;
  GUID form{};
  if (FAILED(riff64_ReadFileID(file, &size, &form)) || form != ProjFile_Id(kPfForm)) return FALSE;
  if (bodySize) *bodySize = size;
  return TRUE;
}

// Returns 0 for the current header and 1 for anything else, a missing, short or unreadable header
// chunk included.
int ProjFile_HasCurrentHeader(HANDLE file) {
  ULONGLONG here = 0;
  riff64_SaveLocation(file, &here);
  const LONGLONG fileLength = [&] {
    LARGE_INTEGER zero, end;
    zero.QuadPart = 0;
    SetFilePointerEx(file, zero, &end, FILE_END);
    return end.QuadPart;
  }();
  riff64_RestoreLocation(file, here);
  // The search may cover just the bytes between the current position and the file's end.
  LONGLONG remaining = fileLength - static_cast<LONGLONG>(here);
  ULONGLONG length = 0;
  if (FAILED(riff64_FindChunkHeader(file, ProjFile_Id(kPfHeader), &length, &remaining))) return 1;
  BYTE words[8];
  DWORD got = 0;
  if (length < 8 || !ReadFile(file, words, 8, &got, nullptr) || got != 8) return 1;
  // Both words must match exactly, so a second word of 0x00010004 or 0x00010006 gives 1 alike.
  return Payload_Get32(words, 0) == 144 && Payload_Get32(words, 4) == 0x00010005u ? 0 : 1;
}

int ProjFile_IsOlderVersion(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  BYTE magic[4] = {};
  DWORD got = 0;
  ReadFile(file, magic, 4, &got, nullptr);
  if (got == 4 && magic[0] == 'P' && magic[1] == 'K' &&
      ((magic[2] == 3 && magic[3] == 4) || (magic[2] == '0' && magic[3] == '0'))) {
    CloseHandle(file);
    return ProjZip_IsOlderVersion(path);
  }
  int older = 0;
  if (ProjFile_CheckFileId(file, nullptr)) older = ProjFile_HasCurrentHeader(file);
  CloseHandle(file);
  return older;
}

int ProjZip_IsOlderVersion(LPCWSTR path) {
  tKVZIP* zip = nullptr;
  if (FAILED(KvZip_Open(path, 2, &zip)) || !zip) return 0;
  tKVZIPENUM* zipEnum = nullptr;
  int older = 0;
  if (SUCCEEDED(KvZipEnum_Create(zip, &zipEnum))) {
    WCHAR name[260];
    tKVPROJECT* current = Project_GetCurrent();
    WCHAR target[300];
    int n = 0;
    LPCWSTR folder = current ? current->tempFolder : u"";
    // At most 259 units of folder, a backslash, the 13-unit name and the terminator make 274,
    // within the 300 of the buffer.
    for (; folder[n] && n < 259; ++n) target[n] = folder[n];
    if (n > 0 && target[n - 1] != u'\\') target[n++] = u'\\';
    for (int i = 0; kCheckTestName[i]; ++i) target[n++] = kCheckTestName[i];
    target[n] = 0;
    while (SUCCEEDED(KvZipEnum_NextSafe(zip, zipEnum, name))) {
      if (!CheckIsTrn(name)) continue;
      if (FAILED(KvZip_ExtractFile(zip, name, target, TRUE, nullptr))) continue;
      older = ProjFile_IsOlderVersion(target);
      DeleteFileW(target);
      // The first .trn entry that extracts decides; one that fails to extract is passed over for
      // the next.
      break;
    }
    KvZipEnum_Destroy(zipEnum);
  }
  KvZip_Close(zip);
  return older;
}
