// The peak file: its name, the test that decides whether it still fits its
// media, and how it is opened, created, stamped, resized and mapped.
#include <atomic>
#include <cstring>

#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/loops/peaks/peakobject.h"

namespace kvpeak {
namespace {

// Manages the peak file on disk, from choosing its name to mapping it for reading. The name is
// worked out once and cached, and clearing it is how a new one is requested. A new file gets a
// header with zero dates and its full size before any entry is filled in; the media's dates are
// stamped at the end, and the validity test compares them with the media again later. Opening
// replaces the in-memory header, on which every size and offset here depends. The mapping belongs
// to the open handle and is released before it is closed.
constexpr DWORD kEntryAlignment = 4;

// One number for the whole process; every name tried uses the next one.
std::atomic<unsigned> g_tempCounter{0};

// Writing byte by byte fixes the stored order whatever the processor's own, and needs no alignment
// of p.
void PeakPut32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
// The top byte is widened before the shift, as a value of 0x80 or more shifted by 24 would not fit
// an int.
DWORD PeakGet32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

// Appends a decimal number.
void AppendNumber(LPWSTR out, unsigned value, int minDigits) {
  WCHAR digits[16];
  int n = 0;
  // Digits come out lowest first and are copied back in reverse. The loop runs at least once, so 0
  // gives one digit; with minDigits 4, 7 becomes 0007.
  do {
    digits[n++] = static_cast<WCHAR>(u'0' + value % 10);
    value /= 10;
  } while (value);
  while (n < minDigits) digits[n++] = u'0';
  LPWSTR p = out + KvStrLen(out);
  while (n) *p++ = digits[--n];
  *p = 0;
}

// A temporary name that does not exist yet in folder, or an empty one.
void MakeTempName(LPCWSTR folder, LPWSTR out) {
  out[0] = 0;
  const int folderLen = KvStrLen(folder);
  // The folder is joined as it stands, so it must already end in a separator. Sixteen characters
  // are kept free for the rest of the name.
  if (folderLen + 16 >= MAX_PATH) return;
  for (;;) {
    // The atomic increment hands every caller a different number, so threads of this process do
    // not try the same name. Another process still can, which is why CreateFile opens these names
    // exclusively.
    unsigned n = g_tempCounter.fetch_add(1);
    WCHAR name[MAX_PATH];
    KvStrCopyN(name, folder, MAX_PATH);
    KvStrCopyN(name + folderLen, u"KVK", MAX_PATH - folderLen);
    AppendNumber(name, n, 4);
    KvStrCopyN(name + KvStrLen(name), u".TMP", MAX_PATH - KvStrLen(name));
    if (!KvDoesFileExist(name)) {
      KvStrCopyN(out, name, MAX_PATH);
      return;
    }
    // The limit is on the shared counter, not on the tries of one call. Once it is passed, each
    // call tests a single name and gives up if that is taken.
    if (n >= 10000) return;
  }
}

}  // namespace

// The offsets are the file format: the 64-bit length sits at 28 as two words, low half first, and
// the reserved words fill 40 to 63.
void HeaderToBytes(const tKVPEAKHEADER& h, BYTE out[64]) {
  std::memset(out, 0, 64);
  PeakPut32(out + 0, h.magic);
  PeakPut32(out + 4, h.version);
  PeakPut32(out + 8, h.headerSize);
  PeakPut32(out + 12, h.dateLocal);
  PeakPut32(out + 16, h.bits);
  PeakPut32(out + 20, h.channels);
  PeakPut32(out + 24, h.samplesPerPeak);
  PeakPut32(out + 28, static_cast<DWORD>(static_cast<ULONGLONG>(h.length)));
  PeakPut32(out + 32, static_cast<DWORD>(static_cast<ULONGLONG>(h.length) >> 32));
  PeakPut32(out + 36, h.dateUtc);
  for (int i = 0; i < 6; ++i) PeakPut32(out + 40 + 4 * i, h.reserved[i]);
}

// Only decodes; a foreign or damaged header passes through here and is rejected by IsValid.
void HeaderFromBytes(const BYTE in[64], tKVPEAKHEADER* h) {
  h->magic = PeakGet32(in + 0);
  h->version = PeakGet32(in + 4);
  h->headerSize = PeakGet32(in + 8);
  h->dateLocal = PeakGet32(in + 12);
  h->bits = PeakGet32(in + 16);
  h->channels = PeakGet32(in + 20);
  h->samplesPerPeak = PeakGet32(in + 24);
  h->length = static_cast<LONGLONG>(PeakGet32(in + 28) | (static_cast<ULONGLONG>(PeakGet32(in + 32)) << 32));
  h->dateUtc = PeakGet32(in + 36);
  for (int i = 0; i < 6; ++i) h->reserved[i] = PeakGet32(in + 40 + 4 * i);
}

// A minimum and a maximum for every channel: 16-bit stereo gives 2 * 2 * 2 = 8 bytes. A header
// with bits below 8 or no channels gives 0, which callers must test before dividing.
DWORD PeakObject::EntrySize() const { return header.channels * 2 * (header.bits / 8); }

DWORD PeakObject::MediaDate(bool utc) {
  if (!source) return 0;
  WCHAR media[MAX_PATH]{};
  source->GetFileName(media, MAX_PATH, 0);
  return utc ? KvDosGetDateTimeUTC(media) : KvDosGetDateTime(media);
}

// Returns S_FALSE when a temporary name is needed but none could be found; fileName then stays
// empty and a later call tries again.
HRESULT PeakObject::ComputeName() {
  if (fileName[0]) return S_OK;
  if (memoryMode || !source) return E_FAIL;
  WCHAR temp[MAX_PATH]{};
  if (temporary || tempFallback) {
    MakeTempName(tempFolder, temp);
    if (temporary) {
      if (!temp[0]) return S_FALSE;
      KvStrCopyN(fileName, temp, MAX_PATH);
      nameIsTemp = true;
      return S_OK;
    }
  }
  WCHAR media[MAX_PATH]{};
  source->GetFileName(media, 255, 1);
  LPWSTR ext = KvGetFileNameExtensionPtrW(media);
  // Only a .wav extension is replaced, in any letter case; others stay in front of the suffix.
  // "a.wav" becomes "a.kvk", "a.mp3" becomes "a.mp3.kvk", and stream 1 of "a.wav" becomes
  // "a.kvk1".
  if (ext && KvStrCmpI(ext, u".wav") == 0) *ext = 0;
  WCHAR suffix[24] = u".kvk";
  LONG stream = source->GetStreamIndex();
  if (stream >= 0) AppendNumber(suffix, static_cast<unsigned>(stream), 1);
  const int mediaLen = KvStrLen(media), suffixLen = KvStrLen(suffix);
  // An overlong media name is cut so that the suffix and the terminator still fit.
  if (mediaLen + suffixLen >= MAX_PATH) media[MAX_PATH - 1 - suffixLen] = 0;
  WCHAR name[MAX_PATH];
  KvStrCopyN(name, media, MAX_PATH);
  KvStrCopyN(name + KvStrLen(name), suffix, MAX_PATH - KvStrLen(name));
  // With the fallback flag a file already beside the media wins; the temporary name is used only
  // when there is none.
  if (tempFallback && !KvDoesFileExist(name)) {
    if (!temp[0]) return S_FALSE;
    KvStrCopyN(fileName, temp, MAX_PATH);
    nameIsTemp = true;
    return S_OK;
  }
  KvStrCopyN(fileName, name, MAX_PATH);
  nameIsTemp = false;
  return S_OK;
}

// S_FALSE means there is no usable file, which callers treat as peaks still to be built. Success
// says nothing about whether the file fits its media; that is left to IsValid.
HRESULT PeakObject::OpenFile() {
  if (memoryMode) return overviewBuilt ? S_OK : S_FALSE;
  // The header is not read again here, so changes made in memory survive.
  if (file != INVALID_HANDLE_VALUE) return S_OK;
  HRESULT hr = ComputeName();
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  DWORD share = FILE_SHARE_READ;
  // Other writers are tolerated only when this object itself just reads.
  if (readOnly && shareWrite) share |= FILE_SHARE_WRITE;
  DWORD access = readOnly ? GENERIC_READ : (GENERIC_READ | GENERIC_WRITE);
  HANDLE h = CreateFileW(fileName, access, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return S_FALSE;
  BYTE bytes[64];
  DWORD got = 0;
  if (!ReadFile(h, bytes, 64, &got, nullptr) || got < 64) {
    CloseHandle(h);
    return S_FALSE;
  }
  HeaderFromBytes(bytes, &header);
  file = h;
  return S_OK;
}

// Answers S_FALSE, which is 1, for a fitting file and S_OK, which is 0, for any other. SUCCEEDED
// is true for both, so callers must compare with 1.
HRESULT PeakObject::IsValid() {
  // Entries are read in place through a mapping: they must start on a
  // boundary their widest value can be loaded from.
  if (!source || header.magic != KVPEAK_MAGIC || header.version > 1 || header.headerSize < KVPEAK_HEADER_SIZE ||
      header.headerSize % kEntryAlignment != 0)
    return S_OK;
  if (!memoryMode) {
    // The UTC stamp decides when there is one; local time is compared only for files without it.
    if (header.dateUtc != 0) {
      if (header.dateUtc != MediaDate(true)) return S_OK;
    } else if (header.dateLocal != MediaDate(false)) {
      return S_OK;
    }
  }
  if (header.bits != 8 && header.bits != 16) return S_OK;
  const WAVEFORMATEX* f = source->GetFormat();
  if (!f || header.channels != f->nChannels || header.length != source->GetLength()) return S_OK;
  if (memoryMode) return overviewBuilt ? S_FALSE : S_OK;
  // A file cut short, or one whose entry width cannot be worked out, is
  // never trusted: it is rebuilt.
  if (header.samplesPerPeak < 1 || header.samplesPerPeak > KVPEAK_MAX_SPP || header.channels == 0) return S_OK;
  if (file == INVALID_HANDLE_VALUE) return S_OK;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return S_OK;
  // Rounds up, since a partial last entry is stored too. 1000 frames at 256 per entry in 16-bit
  // stereo need 4 entries, so 64 + 32 = 96 bytes.
  const ULONGLONG n = (static_cast<ULONGLONG>(header.length) + header.samplesPerPeak - 1) / header.samplesPerPeak;
  const ULONGLONG need = header.headerSize + n * EntrySize();
  if (static_cast<ULONGLONG>(size.QuadPart) < need) return S_OK;
  return S_FALSE;
}

HRESULT PeakObject::WriteAt(ULONGLONG offset, const void* data, DWORD bytes) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, to, nullptr, FILE_BEGIN)) return KVERR_FILEWRITE;
  DWORD written = 0;
  // A short write counts as a failure even when WriteFile itself succeeds.
  if (!WriteFile(file, data, bytes, &written, nullptr) || written != bytes) return KVERR_FILEWRITE;
  return S_OK;
}

// Resets the header and lays out an empty file of the final size. In memory mode only the header
// is set up. A handle that is already open is reused and its file overwritten.
HRESULT PeakObject::CreateFile(bool bits16) {
  dirty = true;
  if (flags & (KVPEAK_TEMPORARY | KVPEAK_TEMPFALLBACK)) temporary = true;
  std::memset(&header, 0, sizeof header);
  header.magic = KVPEAK_MAGIC;
  header.version = 1;
  header.headerSize = KVPEAK_HEADER_SIZE;
  header.bits = bits16 ? 16 : 8;
  header.channels = source ? source->GetFormat()->nChannels : 0;
  header.samplesPerPeak = static_cast<DWORD>(samplesPerPeak);
  header.length = source ? source->GetLength() : 0;
  if (memoryMode) return S_OK;
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD attrs = FILE_FLAG_SEQUENTIAL_SCAN | (hidden ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL);
    // Temporary names are created exclusively: a file someone else put at the
    // name is never opened and written through; another name is tried.
    auto attempt = [&]() -> HANDLE {
      for (int tries = 0; tries < 8; ++tries) {
        if (ComputeName() != S_OK) return INVALID_HANDLE_VALUE;
        // An earlier temporary file of this object would make the exclusive creation below fail,
        // so it is removed first.
        if (nameIsTemp && ownTempFile) DeleteFileW(fileName);
        HANDLE h = CreateFileW(fileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               nameIsTemp ? CREATE_NEW : OPEN_ALWAYS, attrs, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
          ownTempFile = nameIsTemp;
          return h;
        }
        // Only a name collision is worth another try. Clearing the name makes ComputeName choose
        // the next one.
        if (!nameIsTemp || GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
        fileName[0] = 0;
        ownTempFile = false;
      }
      return INVALID_HANDLE_VALUE;
    };
    HANDLE h = attempt();
    if (h == INVALID_HANDLE_VALUE) {
      if (temporary && !tempFallback) return S_OK;  // no file; the fill reports it
      // The place beside the media could not be used, so the second attempt is forced into the
      // temporary folder; the cached name must go or it would be tried again.
      temporary = true;
      fileName[0] = 0;
      ownTempFile = false;
      h = attempt();
      if (h == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
    }
    file = h;
  }
  BYTE bytes[64];
  HeaderToBytes(header, bytes);
  HRESULT hr = WriteAt(0, bytes, 64);
  const ULONGLONG n = (static_cast<ULONGLONG>(header.length) + header.samplesPerPeak - 1) / header.samplesPerPeak;
  const DWORD entry = EntrySize();
  if (SUCCEEDED(hr)) {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(header.headerSize + n * entry);
    // Besides reserving space, this cuts off the rest of a longer file that was there before.
    if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) hr = KVERR_FILEWRITE;
  }
  if (SUCCEEDED(hr) && n > 0) {
    BYTE zeros[128]{};
    // The stack buffer serves entries up to 128 bytes, which is 32 channels at 16 bits; larger
    // ones come from the heap. The zeros go into the last entry, so the file is written through to
    // its end.
    BYTE* z = entry <= sizeof zeros ? zeros : static_cast<BYTE*>(KvGlobalAllocPtr(entry));
    hr = z ? WriteAt(header.headerSize + (n - 1) * entry, z, entry) : E_OUTOFMEMORY;
    if (z && z != zeros) KvGlobalFreePtr(z);
  }
  if (FAILED(hr)) {
    // The handle was opened without delete sharing, so the file can only be deleted once it is
    // closed.
    CloseFile(true);
    DeleteFileW(fileName);
    ownTempFile = false;
  }
  return hr;
}

HRESULT PeakObject::FinishHeader() {
  if (memoryMode) return S_FALSE;
  const bool utc = header.dateUtc != 0;
  const DWORD had = utc ? header.dateUtc : header.dateLocal;
  // An unchanged file whose media still has the recorded date needs no write. Anything that alters
  // entries must therefore set dirty first.
  if (!dirty && MediaDate(utc) == had) return S_OK;
  if (file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  header.dateLocal = MediaDate(false);
  header.dateUtc = MediaDate(true);
  BYTE bytes[64];
  HeaderToBytes(header, bytes);
  return WriteAt(0, bytes, 64);
}

// Changes only the file's size and length, not the entries: at 256 frames per entry, going from
// 1000 to 600 frames drops the fourth. Windows refuses to shrink a file with a mapped view, so the
// mapping must be released beforehand.
HRESULT PeakObject::ResizeFile(LONGLONG length) {
  if (header.samplesPerPeak < 1 || header.samplesPerPeak > KVPEAK_MAX_SPP || length < 0) return E_UNEXPECTED;
  if (file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  const ULONGLONG n = (static_cast<ULONGLONG>(length) + header.samplesPerPeak - 1) / header.samplesPerPeak;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(header.headerSize + n * EntrySize());
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return KVERR_FILEWRITE;
  header.length = length;
  dirty = true;
  return FinishHeader();
}

// May be called with nothing mapped. Pointers taken from firstEntry are dead afterwards.
void PeakObject::ReleaseMapping() {
  if (view) UnmapViewOfFile(view);
  if (mapping) CloseHandle(mapping);
  view = nullptr;
  mapping = nullptr;
  firstEntry = nullptr;
  mappedSize = 0;
  mappedEntries = 0;
}

bool PeakObject::MapFile() {
  ReleaseMapping();
  if (file == INVALID_HANDLE_VALUE || EntrySize() == 0) return false;
  LARGE_INTEGER size{};
  // Ensures the subtraction below cannot wrap and that an empty file is not mapped, which Windows
  // rejects.
  if (!GetFileSizeEx(file, &size) || static_cast<ULONGLONG>(size.QuadPart) < header.headerSize) return false;
  mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return false;
  view = static_cast<const BYTE*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (!view) {
    ReleaseMapping();
    return false;
  }
  mappedSize = static_cast<ULONGLONG>(size.QuadPart);
  firstEntry = view + header.headerSize;
  // Counted from the file's real size rather than the header's length, so reads bounded by it stay
  // inside the view. A partial entry at the end is not counted.
  mappedEntries = static_cast<LONGLONG>((mappedSize - header.headerSize) / EntrySize());
  return true;
}

void PeakObject::CloseFile(bool force) {
  // An object set to keep its file open ignores ordinary closes; force is for when the file is
  // about to be deleted or recreated.
  if (keepOpen && !force) return;
  ReleaseMapping();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
}

void PeakObject::DeleteTemporaryFile() {
  if (memoryMode || !temporary || !fileName[0]) return;
  CloseFile(true);
  // A temporary name this object did not create may belong to someone else, so that file is left
  // in place.
  if (ownTempFile || !nameIsTemp) DeleteFileW(fileName);
  ownTempFile = false;
}

HRESULT PeakObject::GetPeakFileName(LPWSTR name, int size) {
  // This may be the call that picks the name, so the file it refers to need not exist yet.
  HRESULT hr = ComputeName();
  if (hr != S_OK) {
    // Callers get an empty string on S_FALSE as well as on errors.
    if (name && size > 0) name[0] = 0;
    return hr;
  }
  if (name && size > 0) KvStrCopyN(name, fileName, size);
  return S_OK;
}

}  // namespace kvpeak
