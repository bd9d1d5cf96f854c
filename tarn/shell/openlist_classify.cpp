// Classifying a file for the open list from its name and bytes. A program
// file is never loaded here: whether it registers itself is read from its
// export table.
#include <cstring>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/unicode.h"
#include "project/groovefile_ids.h"
#include "project/projfile.h"
#include "shell/openlist.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/media/riff64.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

// Gives a file its KVOPEN_KIND value from its name and leading bytes, and asks the media reader
// when none of those tests matched. File_ClassifyForOpen drives it: one open handle goes through
// the tests in a fixed order and the first match wins. The tests share that handle's file
// position, so the helpers here seek before they read. A module takes a second step, which copies
// it into memory and walks its export table. The handle is closed before Classify_Media opens the
// path on its own.
constexpr DWORD kZipMagic = 0x04034B50u;
constexpr DWORD kZipSpannedMagic = 0x30304B50u;
// Larger modules are not read whole to look for the entry point.
constexpr size_t kModuleReadLimit = 64u << 20;

// Put together byte by byte, so the position need not be aligned: the bytes 50 4B 03 04 give
// 0x04034B50, which is kZipMagic. The casts come before the shifts, since a top byte of 0x80 or
// more shifted by 24 would overflow an int.
DWORD Classify_Le32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
WORD Classify_Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

bool Classify_HasExtension(LPCWSTR path, LPCWSTR ext) {
  LPCWSTR e = KvGetFileNameExtensionPtrW(path);
  return e && lstrcmpiW(e, ext) == 0;
}

LONGLONG Classify_FileSize(HANDLE f) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(f, &size) ? size.QuadPart : -1;
}

bool Classify_ReadAt(HANDLE f, LONGLONG at, BYTE* out, DWORD bytes) {
  LARGE_INTEGER pos;
  pos.QuadPart = at;
  DWORD got = 0;
  return SetFilePointerEx(f, pos, nullptr, FILE_BEGIN) && ReadFile(f, out, bytes, &got, nullptr) && got == bytes;
}

bool Classify_IsGroove(HANDLE f) {
  if (FAILED(riff64_RestoreLocation(f, 0))) return false;
  ULONGLONG size = 0;
  GUID form{};
  return SUCCEEDED(riff64_ReadFileID(f, &size, &form)) && form == KVGUID_GROOVE_FORM;
}

// A module: "MZ" at 0 and "PE\0\0" at the offset stored at byte 60.
bool Classify_IsModule(HANDLE f, const BYTE* head, DWORD headBytes, LONGLONG fileSize) {
  if (headBytes < 64 || head[0] != 'M' || head[1] != 'Z') return false;
  const DWORD pe = Classify_Le32(head + 60);
  BYTE sig[4];
  // Widened to 64 bits before 4 is added, so an offset near 0xFFFFFFFF cannot wrap to a small
  // value and pass.
  if (static_cast<LONGLONG>(pe) + 4 > fileSize || !Classify_ReadAt(f, pe, sig, 4)) return false;
  return sig[0] == 'P' && sig[1] == 'E' && sig[2] == 0 && sig[3] == 0;
}

bool Classify_ModuleSelfRegisters(HANDLE f, LONGLONG fileSize) {
  // A module above 64 MB gets false here and so ends up as KVOPEN_KIND_PROGRAM, whatever it
  // exports.
  if (fileSize <= 0 || static_cast<ULONGLONG>(fileSize) > kModuleReadLimit) return false;
  std::vector<BYTE> bytes(static_cast<size_t>(fileSize));
  if (!Classify_ReadAt(f, 0, bytes.data(), static_cast<DWORD>(bytes.size()))) return false;
  return File_ExportsSelfRegistration(bytes.data(), bytes.size()) != FALSE;
}

// The media reader decides the rest: the kind follows the streams it finds.
HRESULT Classify_Media(LPCWSTR path, DWORD* kind, tKVOPENENTRY* entry) {
  tKVMEDIA* media = nullptr;
  HRESULT hr = Media_Create(path, &media);
  if (FAILED(hr)) {
    Media_Destroy(media);
    return hr;
  }
  // One bit per stream kind: audio and video together give 3, KVOPEN_KIND_AUDIOVIDEO. Values
  // without a case of their own, such as 5 for audio with MIDI or 0 for no known stream, fall to
  // KVOPEN_KIND_MEDIA.
  DWORD kinds = 0;
  LONG count = 0;
  LONGLONG length = -1;
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) {
    auto* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    if (!s) continue;
    ++count;
    if (s->kind == KVMEDIASTREAM_AUDIO) kinds |= 1;
    if (s->kind == KVMEDIASTREAM_VIDEO) kinds |= 2;
    if (s->kind == KVMEDIASTREAM_MIDI) kinds |= 4;
    if (s->length > length) length = s->length;
  }
  Media_Destroy(media);
  switch (kinds) {
    case 1: *kind = KVOPEN_KIND_AUDIO; break;
    case 2: *kind = KVOPEN_KIND_VIDEO; break;
    case 3: *kind = KVOPEN_KIND_AUDIOVIDEO; break;
    case 4: *kind = KVOPEN_KIND_MIDI; break;
    default: *kind = KVOPEN_KIND_MEDIA; break;
  }
  if (entry) {
    entry->streamCount = count;
    entry->streamKinds = kinds;
    entry->streamIndex = -1;
    // A range the caller already put in the entry is kept. Otherwise the length is that of the
    // longest stream, or -1 when there is none.
    if (*kind != KVOPEN_KIND_MIDI && !(entry->flags & KVOPEN_F_RANGE)) entry->length = length;
  }
  return hr;
}

}  // namespace

BOOL File_ExportsSelfRegistration(const BYTE* b, size_t size) {
  if (!b || size < 64 || b[0] != 'M' || b[1] != 'Z') return FALSE;
  const size_t pe = Classify_Le32(b + 60);
  // `pe > size` is tested first so that size - pe cannot wrap. The 24 bytes are the signature (4)
  // and the file header (20) that precede the optional header.
  if (pe > size || size - pe < 24 || std::memcmp(b + pe, "PE\0\0", 4) != 0) return FALSE;
  const WORD sections = Classify_Le16(b + pe + 6);
  const WORD optionalBytes = Classify_Le16(b + pe + 20);
  const size_t opt = pe + 24;
  if (size - opt < optionalBytes || optionalBytes < 2) return FALSE;
  const WORD magic = Classify_Le16(b + opt);
  // The directory count lies at byte 108 of a 64-bit optional header and at byte 92 of a 32-bit
  // one. The export directory is the first entry after it, hence the 4 + 8 bytes required next.
  const size_t dirCountAt = magic == 0x20B ? 108 : magic == 0x10B ? 92 : 0;
  if (!dirCountAt || optionalBytes < dirCountAt + 4 + 8) return FALSE;
  if (Classify_Le32(b + opt + dirCountAt) < 1) return FALSE;
  const DWORD exportRva = Classify_Le32(b + opt + dirCountAt + 4);
  const size_t table = opt + optionalBytes;
  if (table > size || (size - table) / 40 < sections) return FALSE;
  // An address inside the image to an offset in the file, bounded by the
  // section's stored bytes.
  auto toOffset = [&](DWORD rva, size_t need, size_t* out) {
    for (WORD i = 0; i < sections; ++i) {
      const BYTE* s = b + table + 40u * i;
      const DWORD va = Classify_Le32(s + 12), raw = Classify_Le32(s + 16), ptr = Classify_Le32(s + 20);
      // With va 0x1000, raw 0x600 and ptr 0x400, address 0x1234 maps to offset 0x634, while 0x1700
      // lies past the stored bytes and moves on to the next section.
      if (rva < va || rva - va >= raw) continue;
      const size_t at = static_cast<size_t>(ptr) + (rva - va);
      const size_t end = static_cast<size_t>(ptr) + raw;
      if (at >= size || end > size || end - at < need) return false;
      *out = at;
      return true;
    }
    return false;
  };
  size_t dir = 0;
  if (!exportRva || !toOffset(exportRva, 40, &dir)) return FALSE;
  const DWORD names = Classify_Le32(b + dir + 24);
  const DWORD namesRva = Classify_Le32(b + dir + 32);
  size_t list = 0;
  // The count is capped by the file size before it is multiplied by 4, so a huge value cannot
  // overflow the size of the table.
  if (!names || names > size / 4 || !toOffset(namesRva, static_cast<size_t>(names) * 4, &list)) return FALSE;
  static const char kEntry[] = "DllRegisterServer";
  for (DWORD i = 0; i < names; ++i) {
    size_t name = 0;
    // sizeof counts the closing null, 18 bytes in all, so a longer name with the same beginning
    // does not match. A name with fewer bytes left in its section is passed over.
    if (!toOffset(Classify_Le32(b + list + 4u * i), sizeof kEntry, &name)) continue;
    if (std::memcmp(b + name, kEntry, sizeof kEntry) == 0) return TRUE;
  }
  return FALSE;
}

BOOL OpenKind_IsMedia(DWORD kind) {
  return (kind >= KVOPEN_KIND_MEDIA && kind <= KVOPEN_KIND_AUDIOVIDEO) || kind == KVOPEN_KIND_MIDI ||
         kind == KVOPEN_KIND_CDTRACK;
}

BOOL OpenKind_IsProject(DWORD kind) {
  return kind == KVOPEN_KIND_PROJECT || kind == KVOPEN_KIND_OLDERPROJECT || kind == KVOPEN_KIND_ZIPPEDPROJECT ||
         kind == KVOPEN_KIND_BACKUP;
}

HRESULT File_ClassifyForOpen(LPCWSTR path, DWORD* kindOut, tKVOPENENTRY* entry) {
  DWORD kind = KVOPEN_KIND_UNRECOGNISED;
  if (kindOut) *kindOut = kind;
  if (!path || !path[0]) return E_INVALIDARG;
  if (entry) entry->streamIndex = -1;
  // These two extensions settle the kind unless a content test below overrides it, and they keep
  // the file away from the media reader.
  if (Classify_HasExtension(path, u".kvk")) kind = KVOPEN_KIND_PEAKS;
  if (Classify_HasExtension(path, u".dls")) kind = KVOPEN_KIND_DLS;
  const bool backup = Classify_HasExtension(path, u".trn-bak");
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_FILEOPEN;
  const LONGLONG size = Classify_FileSize(f);
  BYTE head[64] = {};
  DWORD headBytes = 0;
  if (!ReadFile(f, head, sizeof head, &headBytes, nullptr)) headBytes = 0;
  const DWORD magic = headBytes >= 4 ? Classify_Le32(head) : 0;
  const bool unnamed = kind == KVOPEN_KIND_UNRECOGNISED;
  if (magic == kZipMagic || magic == kZipSpannedMagic) {
    kind = Classify_HasExtension(path, u".zip") ? KVOPEN_KIND_ZIP : KVOPEN_KIND_ZIPPEDPROJECT;
  } else if (ProjFile_CheckFileId(f, nullptr)) {
    // The backup extension counts only once the project id is found; by itself it decides nothing.
    kind = backup ? KVOPEN_KIND_BACKUP : KVOPEN_KIND_PROJECT;
  } else if (headBytes >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "TARN", 4) == 0) {
    kind = KVOPEN_KIND_OLDERPROJECT;
  } else if (Classify_HasExtension(path, u".cda")) {
    kind = KVOPEN_KIND_CDTRACK;
  } else if (Classify_IsGroove(f)) {
    kind = KVOPEN_KIND_GROOVE;
  } else if (Classify_IsModule(f, head, headBytes, size)) {
    kind = Classify_ModuleSelfRegisters(f, size) ? KVOPEN_KIND_PLUGIN : KVOPEN_KIND_PROGRAM;
  }
  CloseHandle(f);
  HRESULT hr = S_OK;
  if (kind == KVOPEN_KIND_UNRECOGNISED && unnamed) {
    DWORD mediaKind = KVOPEN_KIND_UNRECOGNISED;
    hr = Classify_Media(path, &mediaKind, entry);
    if (SUCCEEDED(hr)) kind = mediaKind;
  }
  if (kindOut) *kindOut = kind;
  // When the media reader fails, its error is returned while *kindOut still says unrecognised.
  return hr;
}
