/*
 * Each entry goes to the file as a 30-byte local header, its name and, for a file, a raw deflate
 * stream; a copy of the header is kept in entries_, so AddCentralDirectory can build the directory
 * without reading anything back. The calls run Open, AddEntryToArchive as often as needed,
 * AddCentralDirectory, then Close, and DoArchive runs that sequence itself. AddFolder recurses
 * through subfolders and hands files to AddFile, which calls Deflate. Append carries the bytes and
 * keeps the running position that becomes each entry's offset; the one write outside it patches
 * the header of a compressed file.
 */
#include "tarnk/media/archive/zipwriter.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/archive/archive_io.h"
#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/findfile.h"
#include "platform/threads/handle.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"

using namespace kvarc;

namespace {

constexpr DWORD kZwLocalSize = 30;
constexpr DWORD kZwBlock = 131072;
constexpr DWORD kZipDeflateOut = 132394;
constexpr WORD kZwUtf8Flag = 0x0800;

// One entry waiting for the central directory.
struct ZipItem {
  BYTE header[kZwLocalSize];
  // Where the entry's local header starts in the archive.
  DWORD offset;
  DWORD nameBytes;
  // Runs on past the struct: items are allocated as offsetof(ZipItem, name) plus nameBytes,
  // without a terminator.
  BYTE name[1];
};

// The stored form of an entry name: '/' between folders, as the zip format
// has it; one byte per character while every character fits Latin-1,
// otherwise UTF-8 with the format's flag.
std::string EncodeName(std::u16string_view name, WORD* flags) {
  bool latin1 = true;
  for (WCHAR c : name) latin1 = latin1 && c <= 0xFF;
  std::string out;
  if (latin1) {
    for (WCHAR c : name) out += static_cast<char>(c);
    *flags = 0;
  } else {
    out = Plat_ToUtf8(name);
    *flags = kZwUtf8Flag;
  }
  // Replacing after the encoding is sound for UTF-8 too, since every byte of a multi-byte sequence
  // is 0x80 or above and cannot be mistaken for a backslash.
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// Builds a local header with the date in the high word of dosDateTime and the time in the low
// word. The checksum at 14 and the compressed size at 18 stay zero here, because AddFile learns
// them only after compressing; the extra length at 28 stays zero for good.
void FillHeader(BYTE* h, WORD version, WORD flags, WORD method, DWORD dosDateTime, DWORD size, DWORD nameBytes) {
  memset(h, 0, kZwLocalSize);
  Put32(h, 0x04034B50);
  Put16(h + 4, version);
  Put16(h + 6, flags);
  Put16(h + 8, method);
  Put16(h + 10, dosDateTime & 0xFFFF);
  Put16(h + 12, dosDateTime >> 16);
  Put32(h + 22, size);
  Put16(h + 26, nameBytes);
}

// Adds up the files below a folder in whole kilobytes for DoArchive's space check. Each file is
// rounded down by itself, so 1,500 bytes count as 1 and 1,000 bytes as 0. A folder that cannot be
// listed counts as 0.
uint64_t TreeSize(const std::u16string& folder) {
  uint64_t total = 0;
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW((WithSlash(folder) + u"*.*").c_str(), &fd);
  if (f == INVALID_HANDLE_VALUE) return 0;
  do {
    std::u16string_view n(fd.cFileName);
    if (n == u"." || n == u"..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      total += TreeSize(WithSlash(folder) + fd.cFileName);
    else
      total += ((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow) / 1024;
  } while (FindNextFileW(f, &fd));
  FindClose(f);
  return total;
}

}  // namespace

CArchive::CArchive()
    : file_(nullptr), entries_(nullptr), bytesWritten_(0), progress_(nullptr), level_(-1), bytesWritten64_(0),
      directoryWritten_(false), path_{}, asidePath_{} {}

CArchive::~CArchive() {
  if (file_) {
    CloseHandle(file_);
    DeleteFileW(asidePath_);  // never finished: the old archive stays
  }
}

// If creating the list fails, the file is already open, so the caller still has to call Close to
// remove it.
HRESULT CArchive::Open(LPCWSTR path, int level) {
  if (!path || lstrlenW(path) >= MAX_PATH - 1) return KVERR_BADFILENAME;
  std::u16string aside = AsidePath(path);
  if (aside.size() >= MAX_PATH) return KVERR_BADFILENAME;
  lstrcpynW(path_, path, MAX_PATH);
  lstrcpynW(asidePath_, aside.c_str(), MAX_PATH);
  HANDLE h = CreateFileW(asidePath_, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  file_ = h;
  level_ = level;
  bytesWritten_ = 0;
  bytesWritten64_ = 0;
  directoryWritten_ = false;
  return KvList_CreateExZ(&entries_, 4, -1, -1, KVLIST_OWNSITEMS, 0, 0, 0);
}

// Writes at the current file position and advances both counters only on success. The sum is taken
// in 64 bits, so the limit test cannot wrap, and passing it guarantees that bytesWritten_ holds
// the full position for 32-bit offset fields.
HRESULT CArchive::Append(const void* data, DWORD bytes) {
  if (bytesWritten64_ + bytes > 0xFFFFFFFFull) return KVERR_FILETOOLARGE;
  if (!WriteAll(file_, data, bytes)) return KVERR_FILEWRITE;
  bytesWritten64_ += bytes;
  bytesWritten_ = static_cast<DWORD>(bytesWritten64_);
  return S_OK;
}

HRESULT CArchive::WriteHeader(const BYTE* header, const BYTE* name, DWORD nameBytes) {
  HRESULT hr = Append(header, kZwLocalSize);
  return SUCCEEDED(hr) ? Append(name, nameBytes) : hr;
}

HRESULT CArchive::AddEntryToArchive(LPCWSTR path, IKvProgress* progress) {
  if (!file_ || !path) return E_INVALIDARG;
  progress_ = progress;
  // The prefix length is measured once, at the top path, and handed down the recursion, so files
  // deep in a folder keep their subfolders in their entry names.
  size_t baseLength = FolderPart(path).size();
  return FolderExists(path) ? AddFolder(path, baseLength) : AddFile(path, baseLength);
}

// Writes the header before the data, then goes back to fill in what compression produced. The
// entry joins the list only after that patch succeeds, so a file that fails midway gets no
// directory record.
HRESULT CArchive::AddFile(LPCWSTR path, size_t baseLength) {
  HANDLE src = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (src == INVALID_HANDLE_VALUE) return KVERR_FILECREATE;
  HRESULT hr = S_OK;
  uint64_t size = 0;
  FILETIME written, local;
  WORD flags = 0;
  std::string name = EncodeName(std::u16string_view(path).substr(baseLength), &flags);
  // Taken before the header is written, since both the patch below and the directory record need
  // the header's start.
  DWORD offset = bytesWritten_;
  BYTE header[kZwLocalSize];
  if (!SizeOf(src, &size) || !GetFileTime(src, nullptr, nullptr, &written) ||
      !FileTimeToLocalFileTime(&written, &local)) {
    hr = KVERR_FILECORRUPT;
  } else if (size > 0xFFFFFFFFull) {
    hr = KVERR_FILETOOLARGE;  // the format holds 32-bit sizes only
  } else if (name.empty() || name.size() > 0xFFFF) {
    hr = KVERR_BADFILENAME;
  } else {
    FillHeader(header, 20, flags, 8, DosDateTimeOf(local), static_cast<DWORD>(size), static_cast<DWORD>(name.size()));
    hr = WriteHeader(header, reinterpret_cast<const BYTE*>(name.data()), static_cast<DWORD>(name.size()));
  }
  DWORD compressed = 0, crc = 0;
  if (SUCCEEDED(hr)) hr = Deflate(src, size, &compressed, &crc);
  if (SUCCEEDED(hr)) {
    Put32(header + 14, crc);
    Put32(header + 18, compressed);
    // Checksum and compressed size are adjacent, so one 8-byte write at offset + 14 covers both.
    // It bypasses Append because it overwrites bytes already counted, and the last seek returns to
    // the end, where Append expects to continue.
    if (!Seek(file_, offset + 14ull) || !WriteAll(file_, header + 14, 8) || !Seek(file_, bytesWritten64_))
      hr = KVERR_FILEWRITE;
  }
  if (SUCCEEDED(hr)) {
    std::vector<BYTE> item(offsetof(ZipItem, name) + name.size());
    auto* it = reinterpret_cast<ZipItem*>(item.data());
    memcpy(it->header, header, kZwLocalSize);
    it->offset = offset;
    it->nameBytes = static_cast<DWORD>(name.size());
    memcpy(it->name, name.data(), name.size());
    hr = KvList_AllocAndInsertItem(entries_, item.data(), static_cast<DWORD>(item.size()), -1, nullptr);
  }
  CloseHandle(src);
  return hr;
}

// Compresses exactly size bytes in blocks of 128 KB: 300,000 bytes are read as 131,072, 131,072
// and 37,856. A source that ends early fails with KVERR_FILEREAD. The checksum covers the
// uncompressed bytes, as zip requires.
HRESULT CArchive::Deflate(HANDLE source, uint64_t size, DWORD* compressed, DWORD* crcOut) {
  if (progress_) progress_->Begin(0, size);
  std::vector<BYTE> in(kZwBlock), out(kZipDeflateOut);
  z_stream z{};
  // Negative window bits make zlib emit a bare deflate stream without its own header and trailer,
  // which is the form a zip entry holds.
  if (deflateInit2(&z, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return E_OUTOFMEMORY;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t done = 0, start = bytesWritten64_;
  HRESULT hr = S_OK;
  // zlib may take input and hold it back without producing output, so zero bytes here is normal
  // and not an error.
  auto drain = [&]() -> HRESULT {
    DWORD n = kZipDeflateOut - z.avail_out;
    return n ? Append(out.data(), n) : S_OK;
  };
  while (SUCCEEDED(hr) && done < size) {
    DWORD n = static_cast<DWORD>(std::min<uint64_t>(size - done, kZwBlock));
    if (!ReadExact(source, in.data(), n)) {
      hr = KVERR_FILEREAD;
      break;
    }
    // Cancelling is noticed once per block, and the position reported is the count before this
    // block; the full size is reported after the stream is finished.
    if (progress_) {
      if (progress_->CheckCancel() == KVERR_CANCELLED) {
        hr = KVERR_CANCELLED;
        break;
      }
      HRESULT p = progress_->SetPosition(done);
      if (FAILED(p)) {
        hr = p;
        break;
      }
    }
    crc = crc32(crc, in.data(), n);
    z.next_in = in.data();
    z.avail_in = n;
    // Each pass offers a fresh output buffer, and the block is left only when zlib has taken all
    // of it, because the next read overwrites the input buffer.
    while (SUCCEEDED(hr) && z.avail_in) {
      z.next_out = out.data();
      z.avail_out = kZipDeflateOut;
      int r = deflate(&z, Z_NO_FLUSH);
      if (r == Z_MEM_ERROR)
        hr = E_OUTOFMEMORY;
      else if (r == Z_BUF_ERROR)
        hr = KVERR_BUFFERTOOSMALL;
      else if (r != Z_OK)
        hr = KVERR_FILEWRITE;
      else
        hr = drain();
    }
    done += n;
  }
  // Z_OK here means that more output is pending, so the call repeats until Z_STREAM_END. An empty
  // file skips the loop above and still gets a valid, empty deflate stream from this one.
  for (int r = Z_OK; SUCCEEDED(hr) && r != Z_STREAM_END;) {
    z.next_out = out.data();
    z.avail_out = kZipDeflateOut;
    r = deflate(&z, Z_FINISH);
    if (r != Z_OK && r != Z_STREAM_END)
      hr = KVERR_FILEWRITE;
    else
      hr = drain();
  }
  deflateEnd(&z);
  KV_RETURN_IF_FAILED(hr);
  if (progress_) progress_->SetPosition(size);
  *compressed = static_cast<DWORD>(bytesWritten64_ - start);
  *crcOut = static_cast<DWORD>(crc);
  return S_OK;
}

HRESULT CArchive::AddFolder(LPCWSTR path, size_t baseLength) {
  std::u16string folder(path);
  while (folder.size() > 1 && folder.back() == u'\\') folder.pop_back();
  // Nothing is left to name the entry with once the prefix is removed.
  if (folder.size() <= baseLength) return KVERR_BADFILENAME;
  WORD flags = 0;
  // The closing slash is what marks a zip entry as a folder.
  std::string name = EncodeName(std::u16string_view(folder).substr(baseLength) , &flags) + "/";
  if (name.size() > 0xFFFF) return KVERR_BADFILENAME;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  std::vector<BYTE> item(offsetof(ZipItem, name) + name.size());
  auto* it = reinterpret_cast<ZipItem*>(item.data());
  // A folder has no data: it is stored, since zip tools refuse a deflated
  // entry without a deflate stream.
  FillHeader(it->header, 0, flags, 0, DosDateTimeOf(now), 0, static_cast<DWORD>(name.size()));
  it->offset = bytesWritten_;
  it->nameBytes = static_cast<DWORD>(name.size());
  memcpy(it->name, name.data(), name.size());
  HRESULT hr = KvList_AllocAndInsertItem(entries_, item.data(), static_cast<DWORD>(item.size()), -1, nullptr);
  if (SUCCEEDED(hr)) hr = WriteHeader(it->header, it->name, it->nameBytes);
  KV_RETURN_IF_FAILED(hr);
  WIN32_FIND_DATAW fd;
  std::u16string prefix = WithSlash(folder);
  HANDLE f = FindFirstFileW((prefix + u"*.*").c_str(), &fd);
  // The folder's own entry is already written, so a folder that cannot be listed is kept as an
  // empty one.
  if (f == INVALID_HANDLE_VALUE) return S_OK;
  do {
    std::u16string_view n(fd.cFileName);
    // Following these two would recurse into the same folder or its parent without end.
    if (n == u"." || n == u"..") continue;
    std::u16string child = prefix + fd.cFileName;
    hr = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? AddFolder(child.c_str(), baseLength)
                                                          : AddFile(child.c_str(), baseLength);
  } while (SUCCEEDED(hr) && FindNextFileW(f, &fd));
  FindClose(f);
  return hr;
}

// Call it after the last entry, because the directory has to follow all entry data. With no
// archive open it does nothing and returns S_OK.
HRESULT CArchive::AddCentralDirectory() {
  if (!file_ || !entries_) return S_OK;
  if (entries_->count > 0xFFFF) return KVERR_TOOMANYFILES;  // the end record counts in 16 bits
  uint64_t start = bytesWritten64_;
  auto** items = static_cast<ZipItem**>(entries_->items);
  for (LONG i = 0; i < entries_->count; ++i) {
    const ZipItem* it = items[i];
    BYTE d[46] = {};
    Put32(d, 0x02014B50);
    // Local bytes 4 to 27 land at 6 to 29, so the name length moves from 26 to 28; the fields not
    // set here stay zero.
    memcpy(d + 6, it->header + 4, 24);  // version needed to the name and extra lengths
    Put16(d + 36, 1);
    Put32(d + 42, it->offset);
    HRESULT hr = Append(d, sizeof d);
    if (SUCCEEDED(hr)) hr = Append(it->name, it->nameBytes);
    if (FAILED(hr)) return hr == KVERR_FILETOOLARGE ? hr : KVERR_FILEWRITE;
  }
  BYTE e[22] = {};
  Put32(e, 0x06054B50);
  Put16(e + 8, entries_->count);
  Put16(e + 10, entries_->count);
  // Measured before the end record is appended, so it covers the directory records alone.
  Put32(e + 12, static_cast<DWORD>(bytesWritten64_ - start));
  Put32(e + 16, static_cast<DWORD>(start));
  HRESULT hr = Append(e, sizeof e);
  KV_RETURN_IF_FAILED(hr);
  directoryWritten_ = true;
  return S_OK;
}

HRESULT CArchive::Close() {
  HRESULT hr = S_OK;
  if (file_) {
    // The file was opened without sharing, so it has to be closed before it can be renamed or
    // deleted.
    CloseHandle(file_);
    file_ = nullptr;
    // Only a finished archive takes the place of the old one.
    if (!directoryWritten_ || !ReplaceWith(asidePath_, path_)) {
      // Closing without a directory counts as abandoning the archive and returns S_OK; only a
      // failed rename is an error.
      if (directoryWritten_) hr = KVERR_FILERENAME;
      DeleteFileW(asidePath_);
    }
  }
  KvList_Destroy(entries_);
  entries_ = nullptr;
  directoryWritten_ = false;
  return hr;
}

HRESULT CArchive::DoArchive(LPCWSTR archivePath, tKVLIST* paths, int level) {
  if (!archivePath || !paths) return E_INVALIDARG;
  auto** list = static_cast<LPCWSTR*>(paths->items);
  uint64_t kb = 0;
  for (LONG i = 0; i < paths->count; ++i) {
    if (!list[i]) continue;
    if (FolderExists(list[i])) {
      kb += TreeSize(list[i]);
    } else {
      // Write sharing lets the size be read even while another program has the file open for
      // writing. A file that cannot be opened adds nothing to the sum.
      HANDLE h = CreateFileW(list[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      uint64_t s = 0;
      if (h != INVALID_HANDLE_VALUE) {
        if (SizeOf(h, &s)) kb += s / 1024;
        CloseHandle(h);
      }
    }
  }
  uint64_t free = FreeSpaceKB(archivePath);
  // The uncompressed total is compared, before anything is created; UINT64_MAX skips the check.
  if (free != UINT64_MAX && kb >= free) return KVERR_DISKFULL;
  CArchive a;
  HRESULT hr = a.Open(archivePath, level);
  if (FAILED(hr)) {
    a.Close();
    return hr;
  }
  for (LONG i = 0; i < paths->count && SUCCEEDED(hr); ++i)
    if (list[i]) hr = a.AddEntryToArchive(list[i], nullptr);
  HRESULT dir = a.AddCentralDirectory();
  HRESULT closed = a.Close();
  // An entry's error is reported ahead of one from the directory or from closing.
  KV_RETURN_IF_FAILED(hr);
  return FAILED(dir) ? dir : closed;
}
