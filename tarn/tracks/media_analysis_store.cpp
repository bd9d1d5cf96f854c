// The on-disk store of loop analyses. An entry file, little-endian:
//   0  "KVTR", u32 version 1
//   8  u64 file size, u64 last-write time, u64 content hash
//  32  i64 frames, u32 rate, u16 channels, u16 bits, u16 tag, u16 0,
//  52  u32 beats, u32 path characters, u32 transient count
//  64  u32 marker count, u32 settings[7] (see tKVANALYSISKEY)
//  96  the path (UTF-16LE); per transient i64 position, f32 strength; per
//      marker its 64 bytes field by field (i64 tick, i64 tick shift, f32
//      weight, u32, i64 position, i64 shift, i64 placed, u32 zero, u32
//      enabled, u32, u32); then u64 FNV-1a of every byte before it.
#include "tracks/media_analysis_store.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"

namespace {

// Saves loop analyses to disk and returns them only for the same file in the same state with the
// same settings. Saving turns key and analysis into bytes with a checksum, writes them to a
// temporary file and renames that over the entry; loading reads the entry named by the media
// path's hash, verifies it and compares its stored key before giving out results. The folder set
// at run time is the one shared state, behind a lock, and until it is set both loading and saving
// answer S_FALSE. The hash and stat functions supply values of the kind a key holds.
constexpr char kAnStoreMagic[4] = {'K', 'V', 'T', 'R'};
// Parse refuses any other number, so a change of the layout needs a new version here; old entries
// then count as absent.
constexpr DWORD kAnStoreVersion = 1;
// The seven settings start at byte 68 and take 28 bytes, which ends the header at 96, where the
// path begins.
constexpr SIZE_T kAnStoreHeaderBytes = 96;
constexpr SIZE_T kAnStoreTransientBytes = 12;
// Six 8-byte fields would be 48; here five 8-byte fields (40) and six 4-byte ones (24) make 64,
// whatever padding the struct has in memory.
constexpr SIZE_T kAnStoreMarkerBytes = 64;
constexpr SIZE_T kAnStoreChecksumBytes = 8;
// Longer paths than the file layer takes are not keyed.
constexpr DWORD kAnStoreMaxPathChars = 32767;
// A loop far longer than any loop would have far fewer transients than
// this; a count beyond it is damage.
constexpr DWORD kAnStoreMaxTransients = 1u << 20;
constexpr DWORD kAnStoreMaxMarkers = 1u << 20;
// The largest entry the limits allow, 79,757,414 bytes. AnStore_ReadAll stops there, so a huge
// file under an entry's name cannot fill memory.
constexpr SIZE_T kAnStoreMaxFileBytes = kAnStoreHeaderBytes + 2 * kAnStoreMaxPathChars +
                                        kAnStoreMaxTransients * kAnStoreTransientBytes +
                                        kAnStoreMaxMarkers * kAnStoreMarkerBytes + 8;
// The standard 64-bit FNV-1a constants. Entry names, content hashes and checksums all depend on
// them, so other values would orphan the entries already stored.
constexpr ULONGLONG kAnStoreFnvBasis = 0xcbf29ce484222325ull;
constexpr ULONGLONG kAnStoreFnvPrime = 0x100000001b3ull;
// The content hash reads this many blocks of this many bytes.
constexpr SIZE_T kAnStoreHashBlocks = 32;
// 32 blocks of 256 bytes make 8192, which is also the size up to which content is hashed whole.
// Changing either number changes content hashes, and stored entries no longer match their keys.
constexpr SIZE_T kAnStoreHashBlockBytes = 256;

// Guards the folder string only, not the entry files; those rely on the rename in
// MediaAnalysisStore_Save.
std::mutex g_anStoreLock;
std::u16string g_anStoreFolder;  // ends in '\' when set

// Takes the running hash and returns it advanced, so hashing two pieces in turn equals hashing
// them joined. MediaAnalysisStore_HashFile needs this to match MediaAnalysisStore_HashBytes.
ULONGLONG AnStore_Fnv(ULONGLONG h, const BYTE* p, SIZE_T n) {
  for (SIZE_T i = 0; i < n; ++i) h = (h ^ p[i]) * kAnStoreFnvPrime;
  return h;
}

// Appends the low bytes of v, lowest first, independent of the machine's byte order: 0x1234 in 2
// bytes becomes 34 12. Higher bits are dropped, so callers keep values within the field's width.
void AnStore_Put(std::vector<BYTE>& out, ULONGLONG v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// The inverse of AnStore_Put. It does not sign-extend; signed fields are stored in 8 bytes so that
// a cast restores negative values. The caller makes sure the bytes exist.
ULONGLONG AnStore_Get(const BYTE* p, int bytes) {
  ULONGLONG v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<ULONGLONG>(p[i]) << (8 * i);
  return v;
}

// S_FALSE covers a file that cannot be opened, a read error and an oversized file alike, since
// each just means no stored answer. After a failure the vector may hold part of the file.
HRESULT AnStore_ReadAll(LPCWSTR path, std::vector<BYTE>* out) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return S_FALSE;
  HRESULT hr = S_OK;
  BYTE chunk[16384];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, chunk, sizeof chunk, &got, nullptr)) {
      hr = S_FALSE;
      break;
    }
    if (got == 0) break;
    // Checked before the insert, so the vector never grows past the limit.
    if (out->size() + got > kAnStoreMaxFileBytes) {
      hr = S_FALSE;
      break;
    }
    out->insert(out->end(), chunk, chunk + got);
  }
  CloseHandle(h);
  return hr;
}

// A short write, as on a full disk, counts as failure even when WriteFile reports success. The
// handle is closed before returning, because it shares nothing and would block the caller's rename
// or delete.
HRESULT AnStore_WriteAll(LPCWSTR path, const std::vector<BYTE>& bytes) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return E_FAIL;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size() ? S_OK : E_FAIL;
}

}  // namespace

// Null or an empty string turns the store off. Otherwise the name gets one closing backslash if it
// lacks it, so entry names can be appended directly; the directory is created from the name
// without it. Creation happens before the lock is taken, and its result is not looked at: the
// folder may already exist.
void MediaAnalysisStore_SetFolder(LPCWSTR folder) {
  std::u16string f = folder ? std::u16string(folder) : std::u16string();
  if (!f.empty() && f.back() != u'\\') f += u'\\';
  if (!f.empty()) KvCreateDirectory(f.substr(0, f.size() - 1).c_str(), nullptr);
  std::lock_guard<std::mutex> held(g_anStoreLock);
  g_anStoreFolder = f;
}

// Returns a copy made under the lock, so the caller's string stays valid when another thread sets
// a new folder.
std::u16string MediaAnalysisStore_Folder() {
  std::lock_guard<std::mutex> held(g_anStoreLock);
  return g_anStoreFolder;
}

// The length goes in first, so contents of different sizes start from different states even if
// their sampled blocks agree. Null bytes or size 0 give the hash of the length alone.
ULONGLONG MediaAnalysisStore_HashBytes(const void* bytes, SIZE_T size) {
  ULONGLONG h = kAnStoreFnvBasis;
  BYTE length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<BYTE>(static_cast<ULONGLONG>(size) >> (8 * i));
  h = AnStore_Fnv(h, length, sizeof length);
  if (!bytes || size == 0) return h;
  const auto* p = static_cast<const BYTE*>(bytes);
  if (size <= kAnStoreHashBlocks * kAnStoreHashBlockBytes) return AnStore_Fnv(h, p, size);
  // Blocks at the start, the end and evenly between.
  const SIZE_T span = size - kAnStoreHashBlockBytes;
  // Block b starts at span * b / 31, so block 0 is at 0 and block 31 ends exactly at the last
  // byte. For 10000 bytes span is 9744 and block 1 starts at 314; bytes 256 to 313 are not part of
  // the hash.
  for (SIZE_T b = 0; b < kAnStoreHashBlocks; ++b)
    h = AnStore_Fnv(h, p + span * b / (kAnStoreHashBlocks - 1), kAnStoreHashBlockBytes);
  return h;
}

// Gives the same value as MediaAnalysisStore_HashBytes over the file's first size bytes, while
// reading at most 8192 of them. The caller supplies the size; if the file is shorter than that, a
// read comes up short and the result is FALSE with *hash untouched.
BOOL MediaAnalysisStore_HashFile(LPCWSTR path, ULONGLONG size, ULONGLONG* hash) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  // The blocks MediaAnalysisStore_HashBytes reads, gathered from the file.
  const bool whole = size <= kAnStoreHashBlocks * kAnStoreHashBlockBytes;
  std::vector<BYTE> sample(whole ? static_cast<SIZE_T>(size) : kAnStoreHashBlocks * kAnStoreHashBlockBytes);
  bool ok = true;
  for (SIZE_T b = 0; ok && b < (whole ? 1 : kAnStoreHashBlocks); ++b) {
    // Must stay the same formula as in MediaAnalysisStore_HashBytes, or the two hashes of one
    // large file would differ.
    const ULONGLONG at = whole ? 0 : (size - kAnStoreHashBlockBytes) * b / (kAnStoreHashBlocks - 1);
    const DWORD want = whole ? static_cast<DWORD>(size) : static_cast<DWORD>(kAnStoreHashBlockBytes);
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(at);
    DWORD got = 0;
    ok = SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && ReadFile(h, sample.data() + b * kAnStoreHashBlockBytes, want,
                                                                   &got, nullptr) && got == want;
  }
  CloseHandle(h);
  if (!ok) return FALSE;
  // The sample hashes as the bytes it came from would.
  ULONGLONG v = kAnStoreFnvBasis;
  BYTE length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<BYTE>(size >> (8 * i));
  v = AnStore_Fnv(v, length, sizeof length);
  *hash = AnStore_Fnv(v, sample.data(), sample.size());
  return TRUE;
}

// Joins the high and low halves into the 64-bit size and write time. A null path, a directory or a
// failed query gives FALSE and leaves both outputs alone.
BOOL MediaAnalysisStore_StatFile(LPCWSTR path, ULONGLONG* size, ULONGLONG* writeTime) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!path || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return FALSE;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FALSE;
  *size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  *writeTime =
      (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return TRUE;
}

// The name is the path's 64-bit hash as 16 hex digits, so a path of any length gives a short,
// valid file name. The text is hashed as it stands: another letter case names another entry. Two
// paths with equal hashes would share one file, which is why the entry also stores the path for
// AnStore_SameKey to compare.
std::u16string MediaAnalysisStore_EntryPath(const std::u16string& mediaPath) {
  const std::u16string folder = MediaAnalysisStore_Folder();
  if (folder.empty()) return folder;
  ULONGLONG h = kAnStoreFnvBasis;
  for (char16_t c : mediaPath) {
    const BYTE two[2] = {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8)};
    h = AnStore_Fnv(h, two, 2);
  }
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string name = folder;
  // Starts with the top four bits (a shift by 60) and ends with the lowest, keeping leading zeros
  // so that names have equal length.
  for (int i = 15; i >= 0; --i) name += kDigits[(h >> (4 * i)) & 0xF];
  return name + u".kvt";
}

// Writes fields in exactly the order whose offsets AnStore_SameKey, AnStore_Marker and
// MediaAnalysisStore_Parse read; change them together. A 10-character path with one transient and
// one marker gives 96 + 20 + 12 + 64 + 8 = 200 bytes. Counts are not checked here;
// MediaAnalysisStore_Save does that first.
std::vector<BYTE> MediaAnalysisStore_Format(const tKVANALYSISKEY& key, const tKVANALYSIS& analysis) {
  std::vector<BYTE> out;
  out.reserve(kAnStoreHeaderBytes + 2 * key.path.size() + analysis.transients.size() * kAnStoreTransientBytes +
              analysis.markers.size() * kAnStoreMarkerBytes + kAnStoreChecksumBytes);
  for (char c : kAnStoreMagic) out.push_back(static_cast<BYTE>(c));
  AnStore_Put(out, kAnStoreVersion, 4);
  AnStore_Put(out, key.fileSize, 8);
  AnStore_Put(out, key.fileTime, 8);
  AnStore_Put(out, key.contentHash, 8);
  AnStore_Put(out, static_cast<ULONGLONG>(key.frames), 8);
  AnStore_Put(out, key.rate, 4);
  AnStore_Put(out, key.channels, 2);
  AnStore_Put(out, key.bits, 2);
  AnStore_Put(out, key.tag, 2);
  AnStore_Put(out, 0, 2);
  AnStore_Put(out, key.beats, 4);
  AnStore_Put(out, key.path.size(), 4);
  AnStore_Put(out, analysis.transients.size(), 4);
  AnStore_Put(out, analysis.markers.size(), 4);
  for (DWORD v : key.settings) AnStore_Put(out, v, 4);
  for (char16_t c : key.path) AnStore_Put(out, c, 2);
  for (const tKVTRANSIENT& t : analysis.transients) {
    AnStore_Put(out, static_cast<ULONGLONG>(t.position), 8);
    DWORD bits = 0;
    // Copies the float's bit pattern, so the value comes back exactly, without rounding through
    // text or an integer.
    std::memcpy(&bits, &t.strength, 4);
    AnStore_Put(out, bits, 4);
  }
  for (const tKVSTRETCHMARKER& m : analysis.markers) {
    DWORD weight = 0;
    std::memcpy(&weight, &m.weight, 4);
    AnStore_Put(out, static_cast<ULONGLONG>(m.tick), 8);
    AnStore_Put(out, static_cast<ULONGLONG>(m.tickShift), 8);
    AnStore_Put(out, weight, 4);
    AnStore_Put(out, m.reserved0, 4);
    AnStore_Put(out, static_cast<ULONGLONG>(m.position), 8);
    AnStore_Put(out, static_cast<ULONGLONG>(m.shift), 8);
    AnStore_Put(out, static_cast<ULONGLONG>(m.placed), 8);
    AnStore_Put(out, m.zero, 4);
    AnStore_Put(out, m.enabled, 4);
    AnStore_Put(out, m.reserved1, 4);
    AnStore_Put(out, m.reserved2, 4);
  }
  // The hash is computed before AnStore_Put appends to the vector, so it covers everything but
  // itself.
  AnStore_Put(out, AnStore_Fnv(kAnStoreFnvBasis, out.data(), out.size()), 8);
  return out;
}

namespace {

// The path lengths are compared before the characters, so the loop at the end stays within the
// stored path. The caller has already checked that the data holds pathChars characters.
bool AnStore_SameKey(const BYTE* data, ULONGLONG pathChars, const tKVANALYSISKEY& key) {
  if (AnStore_Get(data + 8, 8) != key.fileSize || AnStore_Get(data + 16, 8) != key.fileTime ||
      AnStore_Get(data + 24, 8) != key.contentHash || AnStore_Get(data + 32, 8) != static_cast<ULONGLONG>(key.frames) ||
      AnStore_Get(data + 40, 4) != key.rate || AnStore_Get(data + 44, 2) != key.channels ||
      AnStore_Get(data + 46, 2) != key.bits || AnStore_Get(data + 48, 2) != key.tag ||
      AnStore_Get(data + 52, 4) != key.beats || pathChars != key.path.size())
    return false;
  for (int i = 0; i < KVANALYSIS_SETTINGS; ++i)
    if (AnStore_Get(data + 68 + 4 * i, 4) != key.settings[i]) return false;
  const BYTE* p = data + kAnStoreHeaderBytes;
  for (char16_t c : key.path) {
    if (AnStore_Get(p, 2) != c) return false;
    p += 2;
  }
  return true;
}

// Mirrors the marker loop of MediaAnalysisStore_Format; p must have 64 readable bytes.
tKVSTRETCHMARKER AnStore_Marker(const BYTE* p) {
  tKVSTRETCHMARKER m{};
  m.tick = static_cast<INT64>(AnStore_Get(p, 8));
  m.tickShift = static_cast<INT64>(AnStore_Get(p + 8, 8));
  const DWORD weight = static_cast<DWORD>(AnStore_Get(p + 16, 4));
  std::memcpy(&m.weight, &weight, 4);
  m.reserved0 = static_cast<DWORD>(AnStore_Get(p + 20, 4));
  m.position = static_cast<INT64>(AnStore_Get(p + 24, 8));
  m.shift = static_cast<INT64>(AnStore_Get(p + 32, 8));
  m.placed = static_cast<INT64>(AnStore_Get(p + 40, 8));
  m.zero = static_cast<DWORD>(AnStore_Get(p + 48, 4));
  m.enabled = static_cast<DWORD>(AnStore_Get(p + 52, 4));
  m.reserved1 = static_cast<DWORD>(AnStore_Get(p + 56, 4));
  m.reserved2 = static_cast<DWORD>(AnStore_Get(p + 60, 4));
  return m;
}

}  // namespace

// Any mismatch is S_FALSE, and *analysis is written only on full success. The minimum size is
// checked first, because the fixed header offsets are read right after it.
HRESULT MediaAnalysisStore_Parse(const BYTE* data, SIZE_T size, const tKVANALYSISKEY& key, tKVANALYSIS* analysis) {
  if (!data || !analysis || size < kAnStoreHeaderBytes + kAnStoreChecksumBytes) return S_FALSE;
  if (std::memcmp(data, kAnStoreMagic, 4) != 0 || AnStore_Get(data + 4, 4) != kAnStoreVersion) return S_FALSE;
  const ULONGLONG pathChars = AnStore_Get(data + 56, 4);
  const ULONGLONG transients = AnStore_Get(data + 60, 4);
  const ULONGLONG markers = AnStore_Get(data + 64, 4);
  // Limits the counts before they enter the size sum, so damaged values can neither overflow it
  // nor cause huge reservations.
  if (pathChars > kAnStoreMaxPathChars || transients > kAnStoreMaxTransients || markers > kAnStoreMaxMarkers)
    return S_FALSE;
  const SIZE_T body = kAnStoreHeaderBytes + 2 * pathChars + transients * kAnStoreTransientBytes +
                      markers * kAnStoreMarkerBytes;
  // The size must fit exactly: a truncated entry or one with extra bytes is refused, and the loops
  // below need no bounds checks of their own.
  if (size != body + kAnStoreChecksumBytes) return S_FALSE;
  if (AnStore_Get(data + body, 8) != AnStore_Fnv(kAnStoreFnvBasis, data, body)) return S_FALSE;
  // An entry for another file, another state of it or other settings is no
  // answer for this one.
  if (!AnStore_SameKey(data, pathChars, key)) return S_FALSE;
  tKVANALYSIS read;
  read.transients.reserve(static_cast<SIZE_T>(transients));
  read.markers.reserve(static_cast<SIZE_T>(markers));
  const BYTE* p = data + kAnStoreHeaderBytes + 2 * pathChars;
  for (ULONGLONG i = 0; i < transients; ++i, p += kAnStoreTransientBytes) {
    tKVTRANSIENT t{};
    t.position = static_cast<INT64>(AnStore_Get(p, 8));
    const DWORD bits = static_cast<DWORD>(AnStore_Get(p + 8, 4));
    std::memcpy(&t.strength, &bits, 4);
    read.transients.push_back(t);
  }
  for (ULONGLONG i = 0; i < markers; ++i, p += kAnStoreMarkerBytes) read.markers.push_back(AnStore_Marker(p));
  // The analysis only places transients and markers inside the audio.
  for (const tKVTRANSIENT& t : read.transients)
    if (t.position < 0 || t.position >= key.frames) return S_FALSE;
  for (const tKVSTRETCHMARKER& m : read.markers)
    if (m.position < 0 || m.position >= key.frames) return S_FALSE;
  *analysis = std::move(read);
  return S_OK;
}

// S_FALSE means there is nothing usable and the caller has to analyse the audio itself; damage is
// not told apart from absence.
HRESULT MediaAnalysisStore_Load(const tKVANALYSISKEY& key, tKVANALYSIS* analysis) {
  const std::u16string entry = MediaAnalysisStore_EntryPath(key.path);
  if (entry.empty() || !analysis) return S_FALSE;
  std::vector<BYTE> bytes;
  if (AnStore_ReadAll(entry.c_str(), &bytes) != S_OK) return S_FALSE;
  return MediaAnalysisStore_Parse(bytes.data(), bytes.size(), key, analysis);
}

// S_FALSE when no folder is set. The limits are the ones MediaAnalysisStore_Parse applies, since
// an entry beyond them could be written but not loaded again.
HRESULT MediaAnalysisStore_Save(const tKVANALYSISKEY& key, const tKVANALYSIS& analysis) {
  const std::u16string entry = MediaAnalysisStore_EntryPath(key.path);
  if (entry.empty()) return S_FALSE;
  if (key.path.size() > kAnStoreMaxPathChars || analysis.transients.size() > kAnStoreMaxTransients ||
      analysis.markers.size() > kAnStoreMaxMarkers)
    return E_INVALIDARG;
  const std::u16string folder = MediaAnalysisStore_Folder();
  // A name of its own for the new bytes (two programs may store the same
  // file at once), renamed over the entry only when completely written: a
  // reader sees the old entry or the new one, never part of one.
  WCHAR temp[MAX_PATH];
  KV_RETURN_IF_FAILED(KvCreateTempFileAndNameEx(folder.c_str(), u"new", u".tmp", u"%d", temp, MAX_PATH));
  HRESULT hr = AnStore_WriteAll(temp, MediaAnalysisStore_Format(key, analysis));
  // Without MOVEFILE_COPY_ALLOWED the move works only within one volume, hence a temporary name in
  // the store's own folder.
  if (SUCCEEDED(hr) && !MoveFileExW(temp, entry.c_str(), MOVEFILE_REPLACE_EXISTING)) hr = E_FAIL;
  // After a failed write or rename only the temporary file is removed; an earlier entry stays in
  // place.
  if (FAILED(hr)) DeleteFileW(temp);
  return hr;
}
