// Extraction and validation of the archive editor's entries.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/archive/archive2.h"
#include "tarnk/media/archive/archive2_format.h"
#include "tarnk/media/archive/archive_io.h"

using namespace kvarc;
using namespace kvarc2;

namespace {
// readBlock reads up to kCopyBlock (262,144) bytes into this buffer, so it may not be smaller than
// that.
constexpr DWORD kInflateIn = 262148;
constexpr DWORD kArchiveInflateOut = 288358;
}  // namespace

// Checks volumes 2 and up; the first is the opened archive itself. A single-file archive gives
// S_FALSE, which callers that compare with 0 would take for a failure, so they test volumeCount_ >
// 1 first.
HRESULT CArchive2::ValidateMultiVolume() {
  if (volumeCount_ < 2) return S_FALSE;
  for (DWORD n = 2; n <= volumeCount_; ++n) {
    std::u16string v = VolumeName(n);
    if (!FileExists(v.c_str())) {
      Notify(KVARC_ERR_NOVOLUME, u"ValidateMultiVolume", v);
      return KVERR_BADFILENAME;
    }
  }
  return S_OK;
}

HRESULT CArchive2::IsSpaceForExtractAll(LPCWSTR folder, DWORD) {
  if (mode_ == KVARC_MODE_CREATE) return E_FAIL;
  if (!folder || !FolderExists(folder)) {
    std::u16string f(folder ? folder : u"");
    Notify(KVARC_ERR_NOSPACE, u"IsSpaceForExtractAll", f.substr(0, std::min<size_t>(f.size(), 63)));
    return KVERR_BADFILENAME;
  }
  LONGLONG size = 0;
  HRESULT hr = GetSizeExtractAll(size);
  KV_RETURN_IF_FAILED(hr);
  return SpaceTest(static_cast<ULONGLONG>(size), folder, false);
}

// Adds up the full sizes (entry + 44) of the matching entries, the byte counts that ExtractData is
// to write. No match gives size 0 with S_OK; only a negative code from the directory walk is a
// failure.
HRESULT CArchive2::GetSizeExtractEntry(LPCWSTR pattern, LONGLONG& size, DWORD) {
  size = 0;
  if (mode_ == KVARC_MODE_CREATE) return E_FAIL;
  int kind = 0;
  std::u16string literal;
  HRESULT hr = CheckForWildcards(pattern, &kind, &literal);
  KV_RETURN_IF_FAILED(hr);
  tKVARCDIRREC rec;
  for (hr = FindFirstCentralDirectory(&rec); hr == S_OK; hr = FindNextCentralDirectory(&rec)) {
    if (!NameMatches(rec.name, literal, kind)) continue;
    size += static_cast<LONGLONG>(Get64(rec.entry + 44));
    if (kind == 0) break;
  }
  return hr < 0 ? hr : S_OK;
}

// A null count or one below 1 means a single entry, and the run stops at the last loaded entry:
// index 3 with count 5 and 6 entries loaded adds up entries 3, 4 and 5. S_FALSE means that no
// entry was reached.
HRESULT CArchive2::GetSizeExtractEntry(int index, int* count, LONGLONG& size, DWORD) {
  size = 0;
  if (mode_ == KVARC_MODE_CREATE) return E_FAIL;
  int n = (count && *count >= 1) ? *count : 1;
  bool any = false;
  tKVARCDIRREC rec;
  for (int i = index; i >= 0 && i < index + n && i < static_cast<int>(LoadedCount()); ++i) {
    if (FetchByIndex(i, &rec) != 0) break;
    size += static_cast<LONGLONG>(Get64(rec.entry + 44));
    any = true;
  }
  return any ? S_OK : S_FALSE;
}

HRESULT CArchive2::IsSpaceForExtractEntry(LPCWSTR pattern, LPCWSTR folder, DWORD flags) {
  if (mode_ == KVARC_MODE_CREATE) return E_FAIL;
  LONGLONG size = 0;
  HRESULT hr = GetSizeExtractEntry(pattern, size, flags);
  KV_RETURN_IF_FAILED(hr);
  if (!folder || !FolderExists(folder)) {
    Notify(KVARC_ERR_INVALIDARG, u"IsSpaceForExtractEntry");
    return E_INVALIDARG;
  }
  return SpaceTest(static_cast<ULONGLONG>(size), folder, false);
}

HRESULT CArchive2::IsSpaceForExtractEntry(int index, int* count, LPCWSTR folder, DWORD flags) {
  if (mode_ == KVARC_MODE_CREATE) return E_FAIL;
  LONGLONG size = 0;
  HRESULT hr = GetSizeExtractEntry(index, count, size, flags);
  KV_RETURN_IF_FAILED(hr);
  if (!folder || !FolderExists(folder)) {
    Notify(KVARC_ERR_INVALIDARG, u"IsSpaceForExtractEntry");
    return E_INVALIDARG;
  }
  return SpaceTest(static_cast<ULONGLONG>(size), folder, false);
}

HRESULT CArchive2::CreateFolderEntry(const tKVARCDIRREC& record, LPCWSTR folder) {
  // A flattened extraction puts the files straight into the target folder, so directory entries
  // have nothing to create.
  if (extractFlags_ & KVARC_EXTRACT_FLATTEN) return S_OK;
  // Names that would lead out of the target folder are refused.
  if (!IsSafeEntryName(record.name)) {
    Notify(KVARC_ERR_INVALIDARG, u"ExtractCentralDirectoryFile", record.name);
    return KVERR_BADFILENAME;
  }
  CreateFolderTree(WithSlash(folder) + record.name);
  return S_OK;
}

HRESULT CArchive2::ExtractAll(LPCWSTR folder, DWORD flags) {
  if (mode_ == KVARC_MODE_CREATE) return E_FAIL;
  if (IsSpaceForExtractAll(folder, flags) != 0) {
    Notify(KVARC_ERR_NOSPACE, u"ExtractAll");
    return KVERR_NOSPACE;
  }
  if (volumeCount_ > 1 && ValidateMultiVolume() != 0) return KVERR_FILECORRUPT;
  LONGLONG total = 0;
  if (progress_) {
    GetSizeExtractAll(total);
    progress_->SetFileNameAndRange(path_, static_cast<ULONGLONG>(total));
  }
  // CreateFolderEntry and ExtractCentralDirectoryFile read the flags from this member, so it must
  // be set before the first entry is handled.
  extractFlags_ = flags;
  tKVARCDIRREC rec;
  HRESULT hr = FindFirstCentralDirectory(&rec), result = S_OK;
  while (hr == S_OK) {
    HRESULT r = (Get32(rec.entry + 68) & FILE_ATTRIBUTE_DIRECTORY) ? CreateFolderEntry(rec, folder)
                                                                   : ExtractCentralDirectoryFile(rec, folder);
    // A file the user chose to skip returns S_FALSE, which is not negative, so the walk goes on;
    // the first real failure ends it, and entries extracted before it stay on disk.
    if (r < 0) {
      result = r;
      break;
    }
    hr = FindNextCentralDirectory(&rec);
  }
  // Any code but S_OK ends the walk, yet only a negative one is an error, and it counts only if no
  // entry failed first.
  if (SUCCEEDED(result) && hr < 0) result = hr;
  if (progress_) progress_->Notify(KVARC_STEP_END);
  return result;
}

HRESULT CArchive2::ExtractEntry(LPCWSTR pattern, LPCWSTR folder, DWORD flags) {
  extractFlags_ = flags;
  if (mode_ == KVARC_MODE_CREATE) return E_FAIL;
  if (IsSpaceForExtractEntry(pattern, folder, flags) != 0) {
    Notify(KVARC_ERR_NOSPACE, u"ExtractEntry");
    return KVERR_NOSPACE;
  }
  if (volumeCount_ > 1 && ValidateMultiVolume() != 0) {
    Notify(KVARC_ERR_NOVOLUME, u"ExtractEntry");
    return KVERR_FILECORRUPT;
  }
  if (progress_) {
    if (flags & KVARC_EXTRACT_NAMEONLY) {
      progress_->SetFileName(pattern);
    } else {
      LONGLONG size = 0;
      GetSizeExtractEntry(pattern, size, flags);
      progress_->SetFileNameAndRange(pattern, static_cast<ULONGLONG>(size));
    }
  }
  int kind = 0;
  std::u16string literal;
  HRESULT hr = CheckForWildcards(pattern, &kind, &literal);
  KV_RETURN_IF_FAILED(hr);
  bool matched = false;
  HRESULT result = S_OK;
  tKVARCDIRREC rec;
  for (hr = FindFirstCentralDirectory(&rec); hr == S_OK; hr = FindNextCentralDirectory(&rec)) {
    if (!NameMatches(rec.name, literal, kind)) continue;
    matched = true;
    HRESULT r = (Get32(rec.entry + 68) & FILE_ATTRIBUTE_DIRECTORY) ? CreateFolderEntry(rec, folder)
                                                                   : ExtractCentralDirectoryFile(rec, folder);
    if (r < 0) {
      result = r;
      break;
    }
    if (kind == 0) break;
  }
  if (SUCCEEDED(result) && hr < 0) result = hr;
  if (progress_) progress_->Notify(KVARC_STEP_END);
  KV_RETURN_IF_FAILED(result);
  return matched ? S_OK : S_FALSE;
}

HRESULT CArchive2::ExtractEntry(int index, int* count, LPCWSTR folder, DWORD flags) {
  extractFlags_ = flags;
  if (mode_ == KVARC_MODE_CREATE) return E_FAIL;
  if (IsSpaceForExtractEntry(index, count, folder, flags) != 0) {
    Notify(KVARC_ERR_NOSPACE, u"ExtractEntry");
    return KVERR_NOSPACE;
  }
  if (volumeCount_ > 1 && ValidateMultiVolume() != 0) {
    Notify(KVARC_ERR_NOVOLUME, u"ExtractEntry");
    return KVERR_FILECORRUPT;
  }
  int n = (count && *count >= 1) ? *count : 1;
  if (progress_) {
    LONGLONG size = 0;
    GetSizeExtractEntry(index, count, size, flags);
    progress_->SetFileNameAndRange(u"", static_cast<ULONGLONG>(size));
  }
  HRESULT result = S_OK;
  tKVARCDIRREC rec;
  for (int i = index; i >= 0 && i < index + n && i < static_cast<int>(LoadedCount()); ++i) {
    if (FetchByIndex(i, &rec) != 0) break;
    HRESULT r = (Get32(rec.entry + 68) & FILE_ATTRIBUTE_DIRECTORY) ? CreateFolderEntry(rec, folder)
                                                                   : ExtractCentralDirectoryFile(rec, folder);
    if (r < 0) {
      result = r;
      break;
    }
  }
  if (progress_) progress_->Notify(KVARC_STEP_END);
  return FAILED(result) ? result : S_FALSE;
}

HRESULT CArchive2::ExtractCentralDirectoryFile(const tKVARCDIRREC& record, LPCWSTR folder) {
  std::u16string_view name(record.name);
  // Flattening comes before the name check, so "docs\a.txt" is checked and written as "a.txt".
  // Entries with the same file name from different folders then share one target, and the later
  // one finds the earlier one in place.
  if (extractFlags_ & KVARC_EXTRACT_FLATTEN) name = FileNamePart(name);
  // Names that would lead out of the target folder are refused.
  if (!IsSafeEntryName(name)) {
    Notify(KVARC_ERR_INVALIDARG, u"ExtractCentralDirectoryFile", record.name);
    return KVERR_BADFILENAME;
  }
  std::u16string target = WithSlash(folder) + std::u16string(name);
  DWORD existing = GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    // The question needs a progress object and is left out when replacing was requested; without a
    // progress object an existing file is overwritten unasked.
    if (!(extractFlags_ & KVARC_EXTRACT_REPLACE) && progress_) {
      const HRESULT answer = Ask((existing & FILE_ATTRIBUTE_READONLY) ? 1 : 0, target.c_str());
      if (answer == S_FALSE) return answer;  // skipped: the file stays as it is
      KV_RETURN_IF_FAILED(answer);
    }
    // CREATE_ALWAYS with normal attributes is refused on a read-only, hidden or system file, so
    // the attributes are cleared before ExtractData opens the target.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::u16string parent = FolderPart(target);
  if (!parent.empty() && !FolderExists(parent.c_str())) CreateFolderTree(parent);

  // The data follows the local record and two UTF-16 texts: a record at 1000 with a 10-unit name
  // and an empty second text gives 1000 + 64 + 20 = 1084.
  uint64_t offset = DataOffset(record.entry, Get32(record.entry + 52), Get32(record.entry + 56));
  uint64_t dirStart = DirStart();
  HANDLE source = read_;
  DWORD volume = 1;
  uint64_t available = 0;
  bool opened = false;
  // Offsets run through one stream of data spread over the volumes: the first file holds dirStart
  // bytes of it and volume 2 continues from there. With dirStart 1000, offset 2500 and a volume 2
  // of 1200 bytes, rest goes from 1500 to 300, so the data begins at byte 300 of volume 3.
  if (offset < dirStart) {
    if (!Seek(read_, base_ + offset)) return KVERR_FILEREAD;
    available = dirStart - offset;
  } else {
    uint64_t rest = offset - dirStart;
    volume = 2;
    for (;; ++volume) {
      if (volume > volumeCount_) {
        NotifyNumber(KVARC_ERR_NOVOLUME, u"ExtractCentralDirectoryFile", static_cast<long>(volume));
        return KVERR_BADFILENAME;
      }
      std::u16string v = VolumeName(volume);
      HANDLE h = CreateFileW(v.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      uint64_t size = 0;
      if (h == INVALID_HANDLE_VALUE || !SizeOf(h, &size)) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        NotifyNumber(KVARC_ERR_NOVOLUME, u"ExtractCentralDirectoryFile", static_cast<long>(volume));
        return KVERR_BADFILENAME;
      }
      // If rest equals size, the data begins at byte 0 of the next volume, hence < and not <=.
      if (rest < size) {
        source = h;
        opened = true;
        available = size - rest;
        Seek(h, rest);
        break;
      }
      rest -= size;
      CloseHandle(h);
    }
  }
  DWORD method = Get32(record.entry + 12);
  HRESULT hr = (method == KVARC_STORED || method == KVARC_DEFLATE)
                   ? ExtractData(source, volume, available, record, target.c_str())
                   : E_NOTIMPL;
  // read_ belongs to the object and stays open; only a volume opened here is closed. ExtractData
  // closes the later volumes it opens itself but leaves this handle alone.
  if (opened) CloseHandle(source);
  return hr;
}

// Copies or inflates one entry's data into the target, moving on through the
// volume files, and checks both CRC-32s.
HRESULT CArchive2::ExtractData(HANDLE source, DWORD volume, ULONGLONG available, const tKVARCDIRREC& record,
                               LPCWSTR target) {
  const bool deflated = Get32(record.entry + 12) == KVARC_DEFLATE;
  const char16_t* step = deflated ? u"ExtractInternalZipCompression" : u"ExtractInternalNoCompression";
  uint64_t stored = Get64(record.entry + 36), size = Get64(record.entry + 44);
  // A stored entry's two sizes are one; a claimed size beyond the data is a lie.
  if (!deflated && stored != size) {
    Notify(KVARC_ERR_CRC, step, record.name);
    return KVERR_FILECORRUPT;
  }
  std::vector<BYTE> in, out;
  // The buffers are allocated before the target is opened, because CREATE_ALWAYS empties an
  // existing file and running out of memory should not cost the user that file.
  try {
    in.resize(deflated ? kInflateIn : kCopyBlock);
    out.resize(deflated ? kArchiveInflateOut : 0);
  } catch (...) {
    Notify(KVARC_ERR_MEMORY, step);
    return E_OUTOFMEMORY;
  }
  HANDLE file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Notify(KVARC_ERR_CREATE, step, target);
    return KVERR_FILECREATE;
  }
  z_stream z{};
  // Negative window bits select raw deflate data without zlib's header and checksum, so damage
  // that inflate does not notice can only be caught by the CRC and size tests below.
  if (deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) {
    CloseHandle(file);
    Notify(KVARC_ERR_MEMORY, step);
    return E_OUTOFMEMORY;
  }
  if (progress_) {
    progress_->SetFileName(record.name);
    progress_->Notify(KVARC_EXTRACTING);
  }
  // readCrc covers the bytes as stored, writtenCrc the bytes as written; for an uncompressed entry
  // both run over the same data.
  uLong readCrc = crc32(0, nullptr, 0), writtenCrc = readCrc;
  uint64_t left = stored, written = 0;
  HANDLE current = source;
  bool ownCurrent = false, extraGiven = false;
  HRESULT hr = S_OK;
  // Reads the next block of stored bytes, moving to the next volume when
  // this file's share is used up.
  auto readBlock = [&](DWORD* got) -> HRESULT {
    *got = 0;
    // The entry's data continues at byte 0 of the next volume. An entry of 300 bytes with 100 left
    // in its volume reads those 100, then 200 from the start of the next one. An empty volume in
    // between leads to n == 0 and a read error.
    if (available == 0 && volume < volumeCount_) {
      if (ownCurrent) CloseHandle(current);
      ownCurrent = false;
      std::u16string v = VolumeName(++volume);
      current = CreateFileW(v.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      uint64_t s = 0;
      if (current == INVALID_HANDLE_VALUE || !SizeOf(current, &s)) {
        if (current != INVALID_HANDLE_VALUE) CloseHandle(current);
        current = nullptr;
        Notify(KVARC_ERR_OPEN, step, v);
        return KVERR_BADFILENAME;
      }
      ownCurrent = true;
      available = s;
    }
    // Both callers come here with left > 0, so n == 0 means that the volumes ended before the
    // entry did. With left 600,000 and available 300,000 the reads are 262,144 and 37,856 bytes,
    // and the call after that moves to the next volume.
    DWORD n = static_cast<DWORD>(std::min<uint64_t>({kCopyBlock, left, available}));
    if (n == 0 || !ReadExact(current, in.data(), n)) {
      Notify(KVARC_ERR_READ, step);
      return KVERR_FILEREAD;
    }
    readCrc = crc32(readCrc, in.data(), n);
    left -= n;
    available -= n;
    *got = n;
    return S_OK;
  };
  auto emit = [&](const BYTE* data, DWORD n) -> HRESULT {
    // The test comes before the write: with size 1000 and 900 bytes written, a block of 200 is
    // refused whole, so the target does not grow past the claimed size.
    if (written + n > size) {  // more than the entry claims
      Notify(KVARC_ERR_CRC, step, record.name);
      return KVERR_FILECORRUPT;
    }
    if (n && !WriteAll(file, data, n)) {
      Notify(KVARC_ERR_WRITE, step);
      return KVERR_FILEWRITE;
    }
    writtenCrc = crc32(writtenCrc, data, n);
    written += n;
    if (progress_) progress_->AddToPosition(n);
    return CheckCancel() == KVERR_CANCELLED ? KVERR_CANCELLED : S_OK;
  };
  if (!deflated) {
    while (SUCCEEDED(hr) && left > 0) {
      DWORD n = 0;
      if (SUCCEEDED(hr = readBlock(&n))) hr = emit(in.data(), n);
    }
  } else if (stored > 0) {
    for (;;) {
      // inflate can stop with input left over because the output buffer is full; reading a new
      // block then would overwrite bytes it has not used yet.
      if (z.avail_in == 0) {
        DWORD n = 0;
        if (left > 0) {
          if (FAILED(hr = readBlock(&n))) break;
        } else if (!extraGiven) {
          // In raw mode zlib may need one byte beyond the data before it reports the end of the
          // stream. The byte is supplied once and counts neither in left nor in readCrc.
          in[0] = 0;
          n = 1;
          extraGiven = true;
        }
        z.next_in = in.data();
        z.avail_in = n;
      }
      z.next_out = out.data();
      z.avail_out = kArchiveInflateOut;
      int r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END) {
        Notify(KVARC_ERR_WRITE, step);
        hr = r == Z_DATA_ERROR || r == Z_BUF_ERROR ? KVERR_FILECORRUPT : KVERR_FILEWRITE;
        break;
      }
      DWORD n = kArchiveInflateOut - z.avail_out;
      // The call that reports Z_STREAM_END can also deliver the last bytes, so the output is
      // written before the end is tested.
      if (FAILED(hr = emit(out.data(), n))) break;
      if (r == Z_STREAM_END) break;
      if (n == 0 && z.avail_in == 0 && left == 0 && extraGiven) {  // no end mark
        hr = KVERR_FILECORRUPT;
        break;
      }
    }
  }
  // inflateEnd also runs after a failure, since deflated is tested first; its own result counts
  // only when nothing failed earlier.
  if (deflated && inflateEnd(&z) != Z_OK && SUCCEEDED(hr)) {
    Notify(KVARC_ERR_WRITE, step);
    hr = KVERR_FILEWRITE;
  }
  if (progress_) {
    if (deflated && written < size) progress_->AddToPosition(size - written);
    progress_->Notify(0);
  }
  if (SUCCEEDED(hr)) {
    // The time is set after the last write, which would otherwise change it again.
    FILETIME t = TimeOf(record.entry);
    SetFileTime(file, &t, &t, &t);
    // A stream can end properly and still be short or altered, so the length and both checksums
    // must agree. The entry holds the CRC of the output at 32 and that of the stored bytes at 28.
    if (written != size || writtenCrc != Get32(record.entry + 32) || readCrc != Get32(record.entry + 28)) {
      Notify(KVARC_ERR_CRC, step, record.name);
      hr = KVERR_FILECORRUPT;
    }
  }
  if (ownCurrent) CloseHandle(current);
  CloseHandle(file);
  // Attributes come last and only on success, so a failed file is not left read-only.
  if (SUCCEEDED(hr)) SetFileAttributesW(target, Get32(record.entry + 68));
  return hr;
}

// Gives S_OK when an exact name was found and passed, 1 (S_FALSE) when nothing matched or a
// wildcard run found no damage, and otherwise the first failure.
HRESULT CArchive2::ValidateEntry(LPCWSTR pattern) {
  if (mode_ < KVARC_MODE_READ || mode_ > KVARC_MODE_SEA) return E_FAIL;
  int kind = 0;
  std::u16string literal;
  HRESULT hr = CheckForWildcards(pattern, &kind, &literal);
  KV_RETURN_IF_FAILED(hr);
  if (progress_) {
    LONGLONG size = 0;
    GetSizeExtractEntry(pattern, size, 0);
    progress_->SetFileNameAndRange(pattern, static_cast<ULONGLONG>(size));
  }
  tKVARCDIRREC rec;
  HRESULT result = 1;
  for (hr = FindFirstCentralDirectory(&rec); hr == S_OK; hr = FindNextCentralDirectory(&rec)) {
    if (!NameMatches(rec.name, literal, kind)) continue;
    result = ValidateEntryData(rec);
    if (result < 0 || kind == 0) break;
    result = 1;
  }
  if (result >= 0 && hr < 0) result = hr;
  if (progress_) progress_->Notify(KVARC_STEP_END);
  return result;
}

HRESULT CArchive2::ValidateEntry(int index) {
  if (mode_ < KVARC_MODE_READ || mode_ > KVARC_MODE_SEA) return E_FAIL;
  if (index < 0 || index >= static_cast<int>(LoadedCount())) return S_OK;
  tKVARCDIRREC rec;
  if (FetchByIndex(index, &rec) != 0) return S_OK;
  if (progress_) progress_->SetFileNameAndRange(rec.name, Get64(rec.entry + 44));
  HRESULT hr = ValidateEntryData(rec);
  if (progress_) progress_->Notify(KVARC_STEP_END);
  return hr;
}

// Compares the stored bytes with the same CRC that ExtractData tests against readCrc, without
// inflating or writing anything; the CRC of the unpacked data is not tested here. An entry without
// data must carry a CRC of 0.
HRESULT CArchive2::ValidateEntryData(const tKVARCDIRREC& record) {
  std::vector<BYTE> buf(kCopyBlock);
  if (progress_) {
    progress_->SetFileName(record.name);
    progress_->Notify(KVARC_VALIDATING);
  }
  uint64_t left = Get64(record.entry + 36);
  uint64_t offset = DataOffset(record.entry, Get32(record.entry + 52), Get32(record.entry + 56));
  HRESULT hr = S_OK;
  uLong crc = crc32(0, nullptr, 0);
  if (!Seek(read_, base_ + offset)) hr = KVERR_FILEREAD;
  while (SUCCEEDED(hr) && left > 0) {
    DWORD n = static_cast<DWORD>(std::min<uint64_t>(kCopyBlock, left));
    if (!ReadExact(read_, buf.data(), n)) {
      Notify(KVARC_ERR_READ, u"ValidateEntryData");
      hr = KVERR_FILEREAD;
      break;
    }
    crc = crc32(crc, buf.data(), n);
    left -= n;
    if (progress_) progress_->AddToPosition(n);
    // A cancel ends the loop through hr, which also skips the CRC test; the checksum of half an
    // entry would look like damage.
    if (CheckCancel() == KVERR_CANCELLED) hr = KVERR_CANCELLED;
  }
  if (progress_) progress_->Notify(0);
  if (SUCCEEDED(hr) && crc != Get32(record.entry + 28)) {
    Notify(KVARC_ERR_CRC, u"ValidateEntryData", record.name);
    hr = KVERR_FILECORRUPT;
  }
  return hr;
}
