// Adding entries to and deleting entries from the archive editor's archives.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/findfile.h"
#include "platform/threads/handle.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/archive/archive2.h"
#include "tarnk/media/archive/archive2_format.h"
#include "tarnk/media/archive/archive_io.h"

using namespace kvarc;
using namespace kvarc2;

namespace {

// Size of the output buffer given to deflate. It limits a single write and not the result, because
// StoreFile keeps draining until deflate has no more output.
constexpr DWORD kArchiveDeflateOut = 264777;

// Whether the delete rewrite has announced its step; one value for the
// process, as the rewrite has always kept it.
std::atomic<bool> g_announced{false};

// Calls f for each item directly inside the folder until f returns false. A folder that can't be
// searched counts as empty and no error is reported, so callers that need to know must check
// beforehand. Each call has its own search handle, which lets f recurse into subfolders.
template <class F>
void ForEachItem(const std::u16string& folder, F f) {
  WIN32_FIND_DATAW fd;
  // On Windows the pattern *.* also matches names without a dot.
  HANDLE h = FindFirstFileW((WithSlash(folder) + u"*.*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::u16string_view n(fd.cFileName);
    if (n == u"." || n == u"..") continue;
    if (!f(fd)) break;
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

// Joins the two 32-bit halves; high 1 and low 0 give 4294967296 bytes.
uint64_t SizeOfFind(const WIN32_FIND_DATAW& fd) {
  return (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
}

// Adds to the totals without resetting them, and counts subfolders as items too, since each
// becomes an entry of its own. The folder passed in is not counted, so callers start the count at
// 1.
void TreeTotals(const std::u16string& folder, uint64_t* size, long* count) {
  ForEachItem(folder, [&](const WIN32_FIND_DATAW& fd) {
    ++*count;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      TreeTotals(WithSlash(folder) + fd.cFileName, size, count);
    else
      *size += SizeOfFind(fd);
    return true;
  });
}

// Fills in what is known before the data is read. The two CRCs at 28 and 32 and the sizes at 36
// and 44 stay zero, which is already right for a folder; AddFile and StoreFile set them for files.
void FillLocal(BYTE* h, int method, int level, const FILETIME& time, DWORD attributes, size_t nameLength) {
  memset(h, 0, kLocalSize);
  Put32(h, kLocalSig);
  Put32(h + 12, static_cast<DWORD>(method));
  Put32(h + 16, static_cast<DWORD>(level));
  Put64(h + 20, (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  Put32(h + 52, attributes);
  Put32(h + 56, static_cast<DWORD>(nameLength));
}

// Joins header and name into one buffer so that they go out in a single write. The name takes two
// bytes per UTF-16 unit and its length is counted in units.
std::vector<BYTE> HeaderWithName(const BYTE* header, const std::u16string& name) {
  std::vector<BYTE> out(header, header + kLocalSize);
  AppendText(&out, name.data(), static_cast<DWORD>(name.size()));
  return out;
}

}  // namespace

// Measures what an add would take in, trying the path as a folder, then as a file, then as a
// wildcard pattern, in the same order as AddEntryToArchive. The flags matter only for a pattern.
HRESULT CArchive2::WalkAdd(LPCWSTR path, DWORD flags, ULONGLONG* size, long* count) {
  *size = 0;
  *count = 0;
  if (!path) return E_INVALIDARG;
  if (FolderExists(path)) {
    uint64_t s = 0;
    // Starts at 1 for the folder itself. A folder with two files and one empty subfolder gives 1 +
    // 3 = 4.
    long c = 1;
    TreeTotals(path, &s, &c);
    *size = s;
    *count = c;
    return S_OK;
  }
  if (FileExists(path)) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    uint64_t s = 0;
    // A file that exists but can't be opened still counts as one entry, with size 0.
    if (h != INVALID_HANDLE_VALUE) {
      SizeOf(h, &s);
      CloseHandle(h);
    }
    *size = s;
    *count = 1;
    return S_OK;
  }
  int kind = 0;
  std::u16string literal;
  std::u16string pattern(FileNamePart(path));
  HRESULT hr = CheckForWildcards(pattern.c_str(), &kind, &literal);
  // Neither an existing path nor a pattern: the result is S_FALSE with both totals at zero. This
  // is not a failure code, so KV_RETURN_IF_FAILED lets it pass.
  if (FAILED(hr) || kind == 0) {
    Notify(KVARC_ERR_NOWILDCARD, u"GetSizeAddEntry");
    return S_FALSE;
  }
  std::u16string base = FolderPart(path);
  ForEachItem(base, [&](const WIN32_FIND_DATAW& fd) {
    if (!NameMatches(fd.cFileName, literal, kind)) return true;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Matching folders count only with KVARC_ADD_FOLDERS, just as AddWildcard takes them in only
      // with that flag.
      if (flags & KVARC_ADD_FOLDERS) {
        uint64_t s = 0;
        long c = 1;
        TreeTotals(WithSlash(base) + fd.cFileName, &s, &c);
        *size += s;
        *count += c;
      }
    } else {
      *size += SizeOfFind(fd);
      ++*count;
    }
    return true;
  });
  return S_OK;
}

HRESULT CArchive2::GetSizeAddEntry(LPCWSTR path, LONGLONG& size, DWORD flags) {
  ULONGLONG s = 0;
  long c = 0;
  HRESULT hr = WalkAdd(path, flags, &s, &c);
  size = static_cast<LONGLONG>(s);
  return hr;
}

HRESULT CArchive2::GetCountAddEntry(LPCWSTR path, long& count, DWORD flags) {
  ULONGLONG s = 0;
  return WalkAdd(path, flags, &s, &count);
}

// Compares the uncompressed size of the new files with the free space, so the test doesn't depend
// on how well the data will deflate. A result of 0 means it fits.
HRESULT CArchive2::IsSpaceForAddEntry(LPCWSTR path, DWORD flags) {
  if (mode_ != KVARC_MODE_CREATE && mode_ != KVARC_MODE_APPEND) return E_FAIL;
  LONGLONG size = 0;
  HRESULT hr = GetSizeAddEntry(path, size, flags);
  KV_RETURN_IF_FAILED(hr);
  // An append writes a complete new archive while the old one still exists, so the old size is
  // needed as well. A negative archive size counts as 0.
  if (mode_ == KVARC_MODE_APPEND) size += std::max<LONGLONG>(GetArchiveSize(), 0);
  std::u16string p(path_);
  return SpaceTest(static_cast<ULONGLONG>(size), p.substr(0, p.find(u'\\') + 1), true);
}

// Checks mode and space before anything is written, then hands over to AddTree, AddFile or
// AddWildcard. These write the entry data straight away; the directory follows later in
// AddCentralDirectory.
HRESULT CArchive2::AddEntryToArchive(LPCWSTR path, int method, int level, DWORD flags, LPCWSTR entryFolder) {
  addFlags_ = flags;
  if (mode_ == KVARC_MODE_READ || mode_ == KVARC_MODE_DELETE || !added_) {
    Notify(KVARC_ERR_NOTALLOWED, u"AddEntryToArchive");
    return E_FAIL;
  }
  if (!path) return E_INVALIDARG;
  if (IsSpaceForAddEntry(path, flags) != 0) {
    Notify(KVARC_ERR_NOSPACE, u"AddEntryToArchive");
    return KVERR_NOSPACE;
  }
  if (progress_) {
    if (flags & KVARC_ADD_NAMEONLY) {
      progress_->SetFileName(path);
    } else {
      // The range is the total of uncompressed bytes, because StoreFile moves the position on by
      // the bytes it reads and not by those it writes.
      LONGLONG size = 0;
      GetSizeAddEntry(path, size, flags);
      progress_->SetFileNameAndRange(path, static_cast<ULONGLONG>(size));
    }
  }
  method_ = method;
  level_ = level;
  // The folder part of the path is what gets cut off the front of the entry names. It is passed
  // down unchanged through the recursion, so nested items keep their path below it.
  std::u16string base = FolderPart(path);
  // An entry folder applies to a single file only; the tree and wildcard branches are taken only
  // without one.
  bool folderGiven = entryFolder && entryFolder[0];
  HRESULT hr = S_OK;
  if (FolderExists(path) && !folderGiven)
    hr = AddTree(path, base);
  else if (FileExists(path))
    hr = AddFile(path, base, folderGiven ? entryFolder : nullptr);
  else if (!folderGiven)
    hr = AddWildcard(path, base);
  if (progress_) progress_->Notify(KVARC_STEP_END);
  return hr;
}

// A question can come up only in append mode, without KVARC_ADD_REPLACE and with a progress object
// to ask through. Otherwise S_OK lets the add go on.
HRESULT CArchive2::AskBeforeReplace(const std::u16string& name) {
  if (mode_ != KVARC_MODE_APPEND || (addFlags_ & KVARC_ADD_REPLACE) || !progress_) return S_OK;
  if (!IsEntryInArchive(name.c_str())) return S_OK;
  return Ask(0, name.c_str());
}

// Writes the folder's own entry first, then its contents, going down into subfolders. The first
// failure stops the walk at every level and is returned.
HRESULT CArchive2::AddTree(LPCWSTR path, std::u16string_view base) {
  HRESULT hr = AddDirectory(path, base);
  KV_RETURN_IF_FAILED(hr);
  std::u16string folder(path);
  ForEachItem(folder, [&](const WIN32_FIND_DATAW& fd) {
    std::u16string item = WithSlash(folder) + fd.cFileName;
    hr = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? AddTree(item.c_str(), base)
                                                          : AddFile(item.c_str(), base, nullptr);
    // S_FALSE counts as success here, so an item that was passed over does not end the walk.
    return hr >= 0;
  });
  return hr;
}

// Writes a folder as a header and name without data. Success returns the index of the new record,
// which may be above 0, so callers must test for a negative value and not compare with S_OK.
HRESULT CArchive2::AddDirectory(LPCWSTR path, std::u16string_view base) {
  std::u16string_view p(path);
  while (p.size() > 1 && p.back() == u'\\') p.remove_suffix(1);
  // The base must be shorter than the path, or no name would be left for the entry.
  if (base.size() >= p.size()) {
    Notify(KVARC_ERR_INVALIDARG, u"AddDirectory");
    return S_FALSE;
  }
  std::u16string name = std::u16string(p.substr(base.size())) + u"\\";
  // MAX_PATH is 260, so at most 259 units fit, the closing backslash included. Longer names would
  // not fit tKVARCDIRREC when read back.
  if (name.size() > MAX_PATH - 1) {
    Notify(KVARC_ERR_TOOSHORT, u"AddDirectory");
    return KVERR_BADFILENAME;
  }
  HRESULT answer = AskBeforeReplace(name);
  if (answer == S_FALSE) return S_OK;  // skipped: the archive keeps its entry
  KV_RETURN_IF_FAILED(answer);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  AddedRecord rec{};
  // The entry gets the current time, not the folder's own, but does take the folder's attributes.
  FillLocal(rec.header, method_, level_, now, GetFileAttributesW(path), name.size());
  rec.offset = bytesWritten_;
  rec.name = name;
  std::vector<BYTE> out = HeaderWithName(rec.header, name);
  // bytesWritten_ moves on only after the write succeeds, so after a failure the next entry starts
  // at the same place.
  if (!Seek(write_, base_ + bytesWritten_) || !WriteAll(write_, out.data(), static_cast<DWORD>(out.size()))) {
    Notify(KVARC_ERR_WRITE, u"AddDirectory");
    return KVERR_FILEWRITE;
  }
  bytesWritten_ += out.size();
  added_->push_back(std::move(rec));
  ++entryCount_;
  changed_ = TRUE;
  return static_cast<HRESULT>(added_->size() - 1);
}

// Writes a header with empty CRC and stored size fields, then the data, then goes back to fill
// those fields in. The record joins added_ only after that, so a file that failed halfway is not
// listed in the directory.
HRESULT CArchive2::AddFile(LPCWSTR path, std::u16string_view base, LPCWSTR entryFolder) {
  std::u16string_view p(path);
  std::u16string name;
  // With an entry folder, only the file's own name is kept below it; otherwise the name is the
  // path after the base.
  if (entryFolder)
    name = WithSlash(entryFolder) + std::u16string(FileNamePart(p));
  else if (base.size() < p.size())
    name = p.substr(base.size());
  if (name.empty()) return S_OK;
  if (name.size() > MAX_PATH - 1) {
    Notify(KVARC_ERR_TOOSHORT, u"AddFile");
    return KVERR_BADFILENAME;
  }
  HRESULT answer = AskBeforeReplace(name);
  if (answer == S_FALSE) return S_OK;  // skipped: the archive keeps its entry
  KV_RETURN_IF_FAILED(answer);
  DWORD attributes = GetFileAttributesW(path);
  // A failed query returns a value with every bit set, which must not end up in the header as
  // attributes.
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = FILE_ATTRIBUTE_NORMAL;
  if (addFlags_ & KVARC_ADD_CLEARREADONLY) attributes &= ~FILE_ATTRIBUTE_READONLY;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Notify(KVARC_ERR_OPEN, u"AddFile");
    return KVERR_FILECREATE;
  }
  uint64_t size = 0;
  FILETIME written;
  // The size is fixed here and StoreFile reads exactly that many bytes. If the file shrinks in the
  // meantime, the read fails; anything appended to it is left out.
  if (!SizeOf(file, &size) || !GetFileTime(file, nullptr, nullptr, &written)) {
    CloseHandle(file);
    Notify(KVARC_ERR_TIMES, u"AddFile");
    return KVERR_FILECORRUPT;
  }
  AddedRecord rec{};
  FillLocal(rec.header, method_, level_, written, attributes, name.size());
  Put64(rec.header + 44, size);
  rec.offset = bytesWritten_;
  rec.name = name;
  std::vector<BYTE> out = HeaderWithName(rec.header, name);
  HRESULT hr = S_OK;
  if (!Seek(write_, base_ + bytesWritten_) || !WriteAll(write_, out.data(), static_cast<DWORD>(out.size()))) {
    Notify(KVARC_ERR_WRITE, u"AddFile");
    hr = KVERR_FILEWRITE;
  } else {
    // Has to happen before StoreFile, which adds the data length to the same counter.
    bytesWritten_ += out.size();
    if (method_ == KVARC_STORED || method_ == KVARC_DEFLATE)
      hr = StoreFile(file, &rec, method_ == KVARC_DEFLATE);
    else
      hr = E_NOTIMPL;
  }
  if (SUCCEEDED(hr)) {
    // The 16 bytes from offset 28 are the two CRCs and the stored size, ending just before the
    // original size at 44. The last seek puts the file position back at the end of the data.
    if (!Seek(write_, base_ + rec.offset + 28) || !WriteAll(write_, rec.header + 28, 16) ||
        !Seek(write_, base_ + bytesWritten_)) {
      Notify(KVARC_ERR_WRITE, u"AddFile");
      hr = KVERR_FILEWRITE;
    } else {
      added_->push_back(std::move(rec));
      ++entryCount_;
      changed_ = TRUE;
    }
  }
  CloseHandle(file);
  return hr;
}

// Stores a file's bytes as they are or deflated, and fills in the record's
// stored size and both CRC-32s.
HRESULT CArchive2::StoreFile(HANDLE file, AddedRecord* record, bool deflated) {
  const char16_t* step = deflated ? u"CompressZipFile" : u"NoCompressFile";
  if (progress_) {
    progress_->SetFileName(record->name.c_str());
    progress_->Notify(KVARC_STORING);
  }
  // Takes the length from the header, so AddFile must have set offset 44 before the call.
  uint64_t left = Get64(record->header + 44), stored = 0;
  uLong readCrc = crc32(0, nullptr, 0), writtenCrc = readCrc;
  std::vector<BYTE> in(kCopyBlock), out(deflated ? kArchiveDeflateOut : 0);
  z_stream z{};
  HRESULT hr = S_OK;
  // Negative window bits give raw deflate without the zlib header and trailer. An empty file never
  // sets up the stream, and the condition before deflateEnd must stay the same as this one.
  if (deflated && left > 0 && deflateInit2(&z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    Notify(KVARC_ERR_MEMORY, step);
    return E_OUTOFMEMORY;
  }
  // Writes at the current file position without seeking. This works because AddFile has just
  // written the header and left write_ right behind it; nothing may move write_ until the last
  // block is out.
  auto put = [&](const BYTE* data, DWORD n) -> HRESULT {
    if (n && !WriteAll(write_, data, n)) {
      Notify(KVARC_ERR_WRITE, step);
      return KVERR_FILEWRITE;
    }
    writtenCrc = crc32(writtenCrc, data, n);
    bytesWritten_ += n;
    stored += n;
    return S_OK;
  };
  // Calls deflate until it leaves room in the output buffer, which shows that the pending output
  // is out. With Z_FINISH it goes on until the stream ends. A failed write leaves its code in hr
  // and returns Z_ERRNO, so callers must look at hr before the zlib result.
  auto drain = [&](int flush) -> int {
    int r;
    do {
      z.next_out = out.data();
      z.avail_out = kArchiveDeflateOut;
      r = deflate(&z, flush);
      if (r == Z_STREAM_ERROR) return r;
      if (FAILED(hr = put(out.data(), kArchiveDeflateOut - z.avail_out))) return Z_ERRNO;
    } while (z.avail_out == 0 || (flush == Z_FINISH && r == Z_OK));
    return r;
  };
  while (SUCCEEDED(hr) && left > 0) {
    DWORD n = static_cast<DWORD>(std::min<uint64_t>(kCopyBlock, left));
    if (!ReadExact(file, in.data(), n)) {
      Notify(KVARC_ERR_READ, step);
      hr = KVERR_FILEREAD;
      break;
    }
    left -= n;
    readCrc = crc32(readCrc, in.data(), n);
    // Checked once per block, so a cancel takes effect before the block just read is written.
    if (CheckCancel() == KVERR_CANCELLED) {
      hr = KVERR_CANCELLED;
      break;
    }
    if (progress_) progress_->AddToPosition(n);
    if (!deflated) {
      hr = put(in.data(), n);
      continue;
    }
    z.next_in = in.data();
    z.avail_in = n;
    // Z_BUF_ERROR is accepted below: it only means deflate had nothing left to do, as happens when
    // the call before it filled the buffer exactly.
    int r = drain(Z_NO_FLUSH);
    if (FAILED(hr)) break;
    if (r == Z_MEM_ERROR) {
      Notify(KVARC_ERR_MEMORY, step);
      hr = E_OUTOFMEMORY;
    } else if (r != Z_OK && r != Z_BUF_ERROR) {
      Notify(KVARC_ERR_WRITE, step);
      hr = KVERR_FILEWRITE;
    }
  }
  if (deflated && Get64(record->header + 44) > 0) {
    // The second check of hr is needed because drain may have set it. A failed write has already
    // been notified and keeps its own code.
    if (SUCCEEDED(hr) && drain(Z_FINISH) != Z_STREAM_END && SUCCEEDED(hr)) {
      Notify(KVARC_ERR_READ, step);
      hr = KVERR_FILEWRITE;
    }
    // Also reached after a read error or a cancel, so the stream's memory is released on those
    // paths too.
    deflateEnd(&z);
  }
  if (SUCCEEDED(hr)) {
    if (Get64(record->header + 44) == 0) readCrc = writtenCrc = 0;
    // Offset 28 takes the CRC of the bytes in the archive and offset 32 that of the source bytes.
    // For a stored file the two are equal.
    Put32(record->header + 28, static_cast<DWORD>(writtenCrc));
    Put32(record->header + 32, static_cast<DWORD>(readCrc));
    Put64(record->header + 36, stored);
  }
  if (progress_) progress_->Notify(0);
  return hr;
}

// Adds the matching items of one folder. Subfolders are not searched for further matches, but with
// KVARC_ADD_FOLDERS a matching folder goes in with its whole tree.
HRESULT CArchive2::AddWildcard(LPCWSTR path, std::u16string_view base) {
  std::u16string pattern(FileNamePart(path));
  if (pattern.empty()) return S_OK;
  int kind = 0;
  std::u16string literal;
  KV_RETURN_IF_FAILED(CheckForWildcards(pattern.c_str(), &kind, &literal));
  // Reached when the path doesn't exist and holds no wildcard either. It is notified, yet returns
  // S_FALSE and not a failure.
  if (kind == 0) {
    Notify(KVARC_ERR_NOWILDCARD, u"AddWildcard");
    return S_FALSE;
  }
  std::u16string folder(base);
  HRESULT hr = S_OK;
  ForEachItem(folder, [&](const WIN32_FIND_DATAW& fd) {
    if (!NameMatches(fd.cFileName, literal, kind)) return true;
    std::u16string item = WithSlash(folder) + fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (addFlags_ & KVARC_ADD_FOLDERS) hr = AddTree(item.c_str(), base);
    } else {
      hr = AddFile(item.c_str(), base, nullptr);
    }
    return hr >= 0;
  });
  return hr;
}

// Carries the old archive's entries over behind the new ones during an append. Data is copied in
// its stored form, without inflating it, and each copy gets a record in added_ so that the
// directory lists old and new alike.
HRESULT CArchive2::CopyOldEntries() {
  tKVARCDIRREC rec;
  // Names are compared without regard to case, so adding README.TXT replaces an old readme.txt.
  auto replaced = [&](const tKVARCDIRREC& r) {
    return std::any_of(added_->begin(), added_->end(),
                       [&](const AddedRecord& a) { return lstrcmpiW(a.name.c_str(), r.name) == 0; });
  };
  if (progress_) {
    ULONGLONG total = 0;
    // An extra pass over the directory to total the stored bytes for the progress range before
    // copying begins.
    for (HRESULT hr = FindFirstCentralDirectory(&rec); hr == S_OK; hr = FindNextCentralDirectory(&rec))
      if (!replaced(rec)) total += Get64(rec.entry + 36);
    progress_->SetFileNameAndRange(u"Entries", total);
    progress_->Notify(KVARC_STEP_BEGIN);
  }
  // The count is taken before the loop because copied entries join the same vector. Old entries
  // are thus compared with the newly added ones and not with each other.
  size_t added = added_->size();
  HRESULT result = S_OK, hr;
  for (hr = FindFirstCentralDirectory(&rec); hr == S_OK; hr = FindNextCentralDirectory(&rec)) {
    bool skip = false;
    for (size_t i = 0; i < added && !skip; ++i) skip = lstrcmpiW((*added_)[i].name.c_str(), rec.name) == 0;
    if (skip) continue;
    DWORD nameLength = Get32(rec.entry + 52), secondLength = Get32(rec.entry + 56);
    if (nameLength > MAX_PATH - 1) {  // a name we could not write back whole
      Notify(KVARC_ERR_TOOSHORT, u"AddCentralDirectory");
      result = KVERR_BADFILENAME;
      break;
    }
    AddedRecord a{};
    Put32(a.header, kLocalSig);
    // Bytes 4 to 51 have the same layout in directory entry and local header. What follows
    // differs, so attributes and name length are set one by one.
    memcpy(a.header + 4, rec.entry + 4, 48);
    Put32(a.header + 52, Get32(rec.entry + 68));
    Put32(a.header + 56, nameLength);
    a.offset = bytesWritten_;
    a.name = rec.name;
    std::vector<BYTE> out = HeaderWithName(a.header, a.name);
    if (!Seek(write_, base_ + bytesWritten_) || !WriteAll(write_, out.data(), static_cast<DWORD>(out.size()))) {
      Notify(KVARC_ERR_WRITE, u"AddCentralDirectory");
      result = KVERR_FILEWRITE;
      break;
    }
    bytesWritten_ += out.size();
    uint64_t stored = Get64(rec.entry + 36);
    // In the old file the data comes after the fixed header and both texts, so both lengths go
    // into finding its start.
    uint64_t from = base_ + DataOffset(rec.entry, nameLength, secondLength);
    if (FAILED(result = BlockCopy(read_, from, stored, write_, base_ + bytesWritten_))) break;
    bytesWritten_ += stored;
    added_->push_back(std::move(a));
    ++entryCount_;
  }
  // The loop also ends when reading the directory fails. Without this check such a failure would
  // pass for the normal end and the remaining entries would be lost.
  if (SUCCEEDED(result) && hr < 0) result = hr;
  if (progress_) progress_->Notify(KVARC_STEP_END);
  return result;
}

// Finishes a created or appended archive: old entries first, then the directory, then the end
// record.
HRESULT CArchive2::AddCentralDirectory() {
  if (mode_ != KVARC_MODE_CREATE && mode_ != KVARC_MODE_APPEND) return E_FAIL;
  HRESULT remembered = S_OK;
  if (mode_ == KVARC_MODE_APPEND && LoadedCount() > 0 && added_ && !added_->empty()) remembered = CopyOldEntries();
  // Taken after the old entries are copied, since that moves bytesWritten_; this is where the
  // directory begins.
  ULONGLONG start = bytesWritten_;
  if (!added_) {
    Notify(KVARC_ERR_MEMORY, u"AddCentralDirectory");
    return E_OUTOFMEMORY;
  }
  KV_RETURN_IF_FAILED(remembered);
  if (!added_->empty()) {
    changed_ = TRUE;
    std::vector<BYTE> out;
    // Builds the directory in memory from the records, in the order the entries were written, and
    // writes it in one go.
    for (const AddedRecord& a : *added_) {
      BYTE d[kDirSize] = {};
      Put32(d, kDirSig);
      memcpy(d + 4, a.header + 4, 48);
      Put32(d + 52, static_cast<DWORD>(a.name.size()));
      Put32(d + 56, static_cast<DWORD>(a.second.size()));
      Put32(d + 68, Get32(a.header + 52));
      // Relative to base_, like the offsets that the copy and delete passes read back from here.
      Put64(d + 76, a.offset);
      out.insert(out.end(), d, d + kDirSize);
      AppendText(&out, a.name.data(), static_cast<DWORD>(a.name.size()));
      AppendText(&out, a.second.data(), static_cast<DWORD>(a.second.size()));
    }
    if (!Seek(write_, base_ + bytesWritten_) || !WriteAll(write_, out.data(), static_cast<DWORD>(out.size()))) {
      Notify(KVARC_ERR_WRITE, u"AddCentralDirectory");
      return KVERR_FILEWRITE;
    }
    bytesWritten_ += out.size();
  }
  // With nothing added and nothing changed, the file gets neither a directory nor an end record.
  if (!changed_) return remembered;
  return AddEndOfCentralDir(start);
}

HRESULT CArchive2::DeleteEntryFromArchive(LPCWSTR pattern, DWORD flags) {
  if (mode_ != KVARC_MODE_DELETE || !marks_) return E_FAIL;
  int kind = 0;
  std::u16string literal;
  tKVARCDIRREC rec;
  if (SUCCEEDED(CheckForWildcards(pattern, &kind, &literal))) {
    LONGLONG size = GetArchiveSize();
    for (HRESULT hr = FindFirstCentralDirectory(&rec); hr == S_OK; hr = FindNextCentralDirectory(&rec))
      if (!FileNamePart(rec.name).empty() && NameMatches(rec.name, literal, kind))
        size -= static_cast<LONGLONG>(Get64(rec.entry + 44) + kDirSize);
    std::u16string p(path_);
    if (size > 0 && SpaceTest(static_cast<ULONGLONG>(size), p.substr(0, p.find(u'\\') + 1), false)) {
      Notify(KVARC_ERR_NOSPACE, u"DeleteEntryFromArchive");
      return KVERR_NOSPACE;
    }
  }
  deleteFlags_ = flags;
  HRESULT hr = CheckForWildcards(pattern, &kind, &literal);
  KV_RETURN_IF_FAILED(hr);
  // The first call creates one mark for each entry, and later calls only add to them. For entries
  // a, b and c, deleting b gives 0, 1, 0; deleting c after that gives 0, 1, 1.
  size_t i = 0;
  for (hr = FindFirstCentralDirectory(&rec); hr == S_OK; hr = FindNextCentralDirectory(&rec), ++i) {
    bool match = NameMatches(rec.name, literal, kind);
    if (i >= marks_->size()) {
      marks_->push_back({match ? 1u : 0u, 0});
    } else {
      if (match) (*marks_)[i].mark = 1;
      // A plain name can stop at its match, but only once marks exist. While they are being
      // created the loop must run to the end, or marks_ would be shorter than the directory.
      if (match && kind == 0) break;
    }
  }
  return hr < 0 ? hr : S_OK;
}

// Marks can exist without any being set, when a pattern matched nothing, so their values are
// checked and not just their number.
int CArchive2::IsDeleteRequested() {
  if (mode_ != KVARC_MODE_DELETE || !marks_) return 0;
  return std::any_of(marks_->begin(), marks_->end(), [](const DeleteMark& m) { return m.mark != 0; }) ? 1 : 0;
}

// Empties the list instead of zeroing it; the next DeleteEntryFromArchive then builds it afresh.
void CArchive2::AbortDeletionProcess() {
  if (mode_ == KVARC_MODE_DELETE && marks_) marks_->clear();
}

// Returns 0 for an index out of range as well, so an unknown entry looks the same as one that is
// kept.
int CArchive2::GetEntryDeleteStatus(int index) {
  if (mode_ != KVARC_MODE_DELETE || !marks_ || index < 0 || static_cast<size_t>(index) >= marks_->size()) return 0;
  return static_cast<int>((*marks_)[index].mark);
}

// Rewrites the archive without the marked entries in two passes. The first copies the kept entries
// and notes their new offsets; the second copies their directory entries and puts those offsets
// in. The end record comes last.
HRESULT CArchive2::SubmitDeleteList() {
  if (!IsDeleteRequested()) return S_OK;
  bytesWritten_ = 0;
  tKVARCDIRREC rec;
  HRESULT result = S_OK, hr;
  size_t i = 0;
  bool dropped = false;
  for (hr = FindFirstCentralDirectory(&rec); hr == S_OK; hr = FindNextCentralDirectory(&rec), ++i) {
    // Marks belong to entries by position, so a list shorter than the directory can't be applied
    // and the rewrite stops.
    if (i >= marks_->size()) {
      Notify(KVARC_ERR_MEMORY, u"SubmitDeleteList");
      result = E_OUTOFMEMORY;
      break;
    }
    DeleteMark& m = (*marks_)[i];
    if (m.mark) {
      if (progress_) {
        progress_->SetFileName(rec.name);
        progress_->Notify(KVARC_DROPPED);
      }
      m.newOffset = ~0ull;
      --entryCount_;
      dropped = true;
      g_announced = false;
      continue;
    }
    // If entries of 100, 200 and 300 bytes lie at 0, 100 and 300 and the second is dropped, the
    // third gets the new offset 100 and the directory starts at 400.
    m.newOffset = bytesWritten_;
    if (!g_announced) {
      if (progress_) {
        if (!(deleteFlags_ & 1)) progress_->SetFileNameAndRange(u"Entries", 0);
        progress_->Notify(KVARC_STEP_BEGIN);
      }
      g_announced = true;
    }
    // Fixed header, both texts at two bytes per unit, and the stored data. A name of 5 units, no
    // second text and 100 stored bytes make kLocalSize + 110. The record is copied whole and needs
    // no change, as its position is kept in the directory only.
    uint64_t length = kLocalSize + 2 * (static_cast<uint64_t>(Get32(rec.entry + 52)) + Get32(rec.entry + 56)) +
                      Get64(rec.entry + 36);
    if (FAILED(result = BlockCopy(read_, base_ + Get64(rec.entry + 76), length, write_, base_ + bytesWritten_)))
      break;
    bytesWritten_ += length;
  }
  if (SUCCEEDED(result) && hr < 0) result = hr;
  if (SUCCEEDED(result)) {
    // Start of the new directory. If every entry was dropped this is 0, and just the end record is
    // written.
    ULONGLONG start = bytesWritten_;
    i = 0;
    for (hr = FindFirstCentralDirectory(&rec); hr == S_OK && SUCCEEDED(result);
         hr = FindNextCentralDirectory(&rec), ++i) {
      const DeleteMark& m = (*marks_)[i];
      if (m.mark) continue;
      uint64_t length = DirEntrySize(rec.entry);
      BYTE offset[8];
      Put64(offset, m.newOffset);
      if (FAILED(result = BlockCopy(read_, static_cast<ULONGLONG>(current_), length, write_, base_ + bytesWritten_)))
        break;
      // The copied directory entry still holds the old offset. Its 8 bytes at 76 are overwritten
      // with the new one, after which the position goes back to the end for the next write.
      if (!Seek(write_, base_ + bytesWritten_ + 76) || !WriteAll(write_, offset, 8)) {
        Notify(KVARC_ERR_WRITE, u"SubmitDeleteList");
        result = KVERR_FILEWRITE;
        break;
      }
      bytesWritten_ += length;
      Seek(write_, base_ + bytesWritten_);
    }
    if (SUCCEEDED(result) && hr < 0) result = hr;
    if (SUCCEEDED(result)) {
      Seek(write_, base_ + bytesWritten_);
      result = AddEndOfCentralDir(start);
    }
  }
  if (progress_) progress_->Notify(static_cast<DWORD>(result));
  // Set only after a complete rewrite that really dropped something; a failed one leaves changed_
  // as it was.
  if (result >= 0 && dropped) changed_ = TRUE;
  return result;
}
