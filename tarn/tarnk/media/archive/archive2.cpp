// The archive object: opening, closing, the end record, the directory walk,
// queries, questions and the copy helpers the other operations share.
#include "tarnk/media/archive/archive2.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/fullpath.h"
#include "platform/files/volume.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/archive/archive2_format.h"
#include "tarnk/media/archive/archive_io.h"

using namespace kvarc;
using namespace kvarc2;

namespace {
// The last answer to each question kind, for the whole process.
std::atomic<HRESULT> g_remembered[2] = {0, 0};
}  // namespace

// current_ is -1 whenever no directory walk stands on an entry. FindNextCentralDirectory tests for
// this, since 0 is a real file position.
CArchive2::CArchive2()
    : read_(nullptr), write_(nullptr), added_(nullptr), marks_(nullptr), bytesWritten_(0), progress_(nullptr),
      mode_(0), method_(0), level_(0), endRecord_{}, comment_{}, second_{}, third_{}, current_(-1), path_{},
      newPath_{}, extractFlags_(0), addFlags_(0), deleteFlags_(0), base_(0), volumeCount_(0), entryCount_(0),
      toAll_{}, changed_(FALSE), totalSize_(0), fileSystem_{}, map_(nullptr), mapCount_(0), loaded_(false),
      mergedVolumes_(0) {}

// Frees handles and memory but finishes nothing: an archive dropped without Close gets no
// directory and never takes the place of the file at path_. Create and read modes keep one handle
// in both members, so it must be closed only once.
CArchive2::~CArchive2() {
  delete[] map_;
  if (read_) CloseHandle(read_);
  if (write_ && write_ != read_) CloseHandle(write_);
  delete added_;
  delete marks_;
}

// Counted from base_, not from the start of the file, so readers add base_ to get a file position.
ULONGLONG CArchive2::DirStart() const { return Get64(endRecord_ + 28); }
ULONGLONG CArchive2::DirSize() const { return Get64(endRecord_ + 20); }
DWORD CArchive2::LoadedCount() const { return loaded_ ? Get32(endRecord_ + 16) : 0; }

// The text goes out before the code, so the receiver already holds it when NotifyError arrives.
// Step "Close" with an extra path becomes "Close|path".
void CArchive2::Notify(DWORD code, const char16_t* step, std::u16string_view extra) {
  if (!progress_) return;
  std::u16string text(step ? step : u"");
  if (!extra.empty()) text += u"|" + std::u16string(extra);
  progress_->SetFileName(text.c_str());
  progress_->NotifyError(code);
}

void CArchive2::NotifyNumber(DWORD code, const char16_t* step, long number) {
  std::string n = std::to_string(number);
  Notify(code, step, std::u16string(n.begin(), n.end()));
}

// Without a progress object there is no one to cancel, so work runs on.
HRESULT CArchive2::CheckCancel() { return progress_ ? progress_->GetAnswer() : S_OK; }

// Kind 0 asks about replacing, kind 1 about a read-only file. The result is 0 to go ahead, 1 to
// skip, or the raw answer when it is none of 1 to 4. With no progress object the answer is to go
// ahead.
HRESULT CArchive2::Ask(int kind, LPCWSTR item) {
  if (!progress_) return S_OK;
  progress_->SetFileName(item);
  if (toAll_[kind]) {
    progress_->Notify(g_remembered[kind] == 1 ? KVARC_SKIPPED : KVARC_REPLACED);
    return g_remembered[kind];
  }
  progress_->Notify(kind == 0 ? KVARC_ASK_REPLACE : KVARC_ASK_READONLY);
  HRESULT answer = progress_->GetAnswer();
  // Answers 3 and 4 are 1 and 2 "for all". Answer 3 sets toAll_, falls into case 1 and returns 0;
  // the next question of that kind then reports KVARC_REPLACED without asking.
  switch (answer) {
    case 3:
      toAll_[kind] = TRUE;
      [[fallthrough]];
    case 1:
      progress_->Notify(KVARC_REPLACED);
      return g_remembered[kind] = 0;
    case 4:
      toAll_[kind] = TRUE;
      [[fallthrough]];
    case 2:
      progress_->Notify(KVARC_SKIPPED);
      return g_remembered[kind] = 1;
    default:
      return answer;
  }
}

// Resets the state of the last archive but neither closes read_ and write_ nor frees the lists, so
// an object in use must go through Close first. Modes that rewrite the archive work on a file
// beside it, which Close later moves into place.
HRESULT CArchive2::Open(LPCWSTR path, int mode, CKvArchiveProgress* progress) {
  std::u16string full = path ? Plat_FullPathName(path) : std::u16string();
  if (full.empty() || full.size() >= MAX_PATH - 1) return KVERR_BADFILENAME;
  WCHAR root[MAX_PATH] = {};
  // "C:\kits\a.x" gives "C:\". With no backslash, npos + 1 wraps to 0 and the root is empty.
  std::u16string r = full.substr(0, full.find(u'\\') + 1);
  lstrcpynW(root, r.c_str(), MAX_PATH);
  fileSystem_[0] = 0;
  GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem_, 128);

  progress_ = progress;
  toAll_[0] = toAll_[1] = FALSE;
  changed_ = FALSE;
  mode_ = static_cast<DWORD>(mode);
  memset(endRecord_, 0, sizeof endRecord_);
  comment_[0] = second_[0] = third_[0] = 0;
  loaded_ = false;
  mergedVolumes_ = 0;
  base_ = 0;
  volumeCount_ = 0;
  lstrcpynW(path_, full.c_str(), MAX_PATH);
  newPath_[0] = 0;
  std::u16string aside = AsidePath(full);
  // newPath_ is set only once the file exists, because Close takes a filled newPath_ as the sign
  // that there is something to move or delete. CREATE_ALWAYS overwrites a leftover of the same
  // name.
  auto createAside = [&](DWORD access) -> HRESULT {
    HANDLE h = CreateFileW(aside.c_str(), access, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Notify(KVARC_ERR_CREATE, aside.c_str());
      return KVERR_FILECREATE;
    }
    lstrcpynW(newPath_, aside.c_str(), MAX_PATH);
    write_ = h;
    return S_OK;
  };
  // Load owns the handle from here on: it closes it when the end record cannot be read and
  // otherwise keeps it in read_.
  auto openExisting = [&](DWORD access, const char16_t* step) -> HRESULT {
    HANDLE h = CreateFileW(path_, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Notify(KVARC_ERR_OPEN, step);
      return KVERR_FILECREATE;
    }
    HRESULT hr = Load(h);
    if (FAILED(hr)) Notify(KVARC_ERR_NOTFOUND, step);
    return hr;
  };
  // The base_ bytes before the archive go to the same offsets in the new file. Positions in the
  // archive count from base_, so they stay valid, and the write position ends just behind the
  // stub.
  auto copyStub = [&]() -> HRESULT {
    if (base_ == 0) return S_OK;
    if (progress_) progress_->Notify(KVARC_STEP_BEGIN);
    HRESULT hr = BlockCopy(read_, 0, base_, write_, 0);
    if (progress_) progress_->Notify(KVARC_STEP_END);
    return hr;
  };
  HRESULT hr = S_OK;
  switch (mode) {
    case KVARC_MODE_CREATE:
      // A new archive is written aside too: an existing file of that name
      // stays until the new one is complete.
      KV_RETURN_IF_FAILED(createAside(GENERIC_READ | GENERIC_WRITE));
      // changed_ is set at once so that Close puts even an archive without entries in place.
      // volumeCount_ must be 1 here because AddEndOfCentralDir writes it as it stands.
      read_ = write_;
      entryCount_ = 0;
      volumeCount_ = 1;
      bytesWritten_ = 0;
      changed_ = TRUE;
      added_ = new std::vector<AddedRecord>();
      return S_OK;
    case KVARC_MODE_READ: {
      if (!FileExists(path_)) {
        Notify(KVARC_ERR_MISSING, u"open read");
        return KVERR_FILEEXISTS;
      }
      // The result is kept and returned since it may be S_FALSE: the end record was good, but the
      // walk that adds up the sizes broke off. The archive is open all the same.
      KV_RETURN_IF_FAILED(hr = openExisting(GENERIC_READ, u"open read"));
      write_ = read_;
      entryCount_ = LoadedCount();
      return hr;
    }
    case KVARC_MODE_APPEND:
    case KVARC_MODE_DELETE: {
      const char16_t* step = mode == KVARC_MODE_APPEND ? u"Open Append" : u"Open Delete";
      KV_RETURN_IF_FAILED(openExisting(GENERIC_READ, step));
      // Tested before createAside, so a refused multi-volume archive leaves no new file behind.
      if (volumeCount_ > 1) {
        Notify(KVARC_ERR_NOTALLOWED, step);
        return KVERR_NOTANARCHIVE;
      }
      KV_RETURN_IF_FAILED(createAside(GENERIC_READ | GENERIC_WRITE));
      entryCount_ = mode == KVARC_MODE_APPEND ? 0 : LoadedCount();
      // Counts the archive's own bytes only. The stub copied next is left out, which keeps this
      // count in step with directory positions relative to base_.
      bytesWritten_ = 0;
      KV_RETURN_IF_FAILED(copyStub());
      if (mode == KVARC_MODE_APPEND)
        added_ = new std::vector<AddedRecord>();
      else
        marks_ = new std::vector<DeleteMark>();
      return S_OK;
    }
    case KVARC_MODE_SEA:
      // No file is created here and write_ is not set, and Close calls CopySEAMultiFiles only when
      // write_ is.
      KV_RETURN_IF_FAILED(openExisting(GENERIC_READ, u"Open SEA"));
      entryCount_ = LoadedCount();
      bytesWritten_ = 0;
      return S_OK;
    case KVARC_MODE_MULTIVOL:
      KV_RETURN_IF_FAILED(openExisting(GENERIC_READ | GENERIC_WRITE, u"OpenMultiVol"));
      KV_RETURN_IF_FAILED(createAside(GENERIC_READ | GENERIC_WRITE));
      entryCount_ = LoadedCount();
      return copyStub();
    default:
      Notify(KVARC_ERR_NOTALLOWED, u"Open Main");
      return E_NOTIMPL;
  }
}

// Takes over the handle. read_ must be set before GetSizeExtractAll, whose walk reads through it,
// and totalSize_ must be 0 or that method would return the previous total.
HRESULT CArchive2::Load(HANDLE file) {
  memset(endRecord_, 0, sizeof endRecord_);
  comment_[0] = second_[0] = third_[0] = 0;
  loaded_ = false;
  totalSize_ = 0;
  HRESULT hr = LoadEndOfCentralDirectory(file);
  if (FAILED(hr)) {
    CloseHandle(file);
    return hr;
  }
  read_ = file;
  LONGLONG size = 0;
  return GetSizeExtractAll(size);
}

// Looks for the signature backwards, one byte at a time, from the last place a whole record fits,
// because texts of varying length follow the record. The match nearest the end of the file is
// taken, within 4000 positions. The handle stays open on failure; closing it is up to the caller.
HRESULT CArchive2::LoadEndOfCentralDirectory(HANDLE file) {
  uint64_t size = 0;
  BYTE rec[kEndSize];
  if (!SizeOf(file, &size) || size < kEndSize) {
    Notify(KVARC_ERR_NOTFOUND, u"LoadEndOfCentralDirectory");
    return KVERR_NOTANARCHIVE;
  }
  uint64_t at = size - kEndSize;
  bool found = false;
  for (int tries = 0; tries < 4000; ++tries, --at) {
    if (!Seek(file, at) || !ReadExact(file, rec, kEndSize)) {
      Notify(KVARC_ERR_READ, u"LoadEndOfCentralDirectory");
      return KVERR_FILEREAD;
    }
    if (Get32(rec) == kEndSig) {
      found = true;
      break;
    }
    // at is unsigned, so the loop must end here, before its step would wrap it past zero.
    if (at == 0) break;
  }
  if (!found) {
    Notify(KVARC_ERR_NOTFOUND, u"LoadEndOfCentralDirectory");
    return KVERR_NOTANARCHIVE;
  }
  // The record must describe a directory that lies before it.
  uint64_t base = Get64(rec + 36), start = Get64(rec + 28), dirSize = Get64(rec + 20);
  if (base > at || start > at - base || dirSize > at - base - start) {
    Notify(KVARC_ERR_NOTFOUND, u"LoadEndOfCentralDirectory");
    return KVERR_NOTANARCHIVE;
  }
  // Members change only after the checks have passed, so a rejected record never reaches DirStart
  // or LoadedCount.
  memcpy(endRecord_, rec, kEndSize);
  loaded_ = true;
  base_ = base;
  volumeCount_ = std::max<DWORD>(Get32(rec + 4), 1);
  // The entry count can be no larger than the directory holds.
  if (Get32(endRecord_ + 16) > dirSize / kDirSize) Put32(endRecord_ + 16, static_cast<DWORD>(dirSize / kDirSize));
  // The texts follow the record one behind the other, with lengths at 44, 48 and 52. A text that
  // cannot be read ends the loop, since the next one's place depends on it, but the archive still
  // loads. The limits leave room for the closing zero.
  WCHAR* texts[3] = {comment_, second_, third_};
  DWORD keep[3] = {1023, 259, 259};
  for (int i = 0; i < 3; ++i) {
    DWORD length = Get32(rec + 44 + 4 * i);
    if (!ReadText(file, length, texts[i], keep[i])) break;
  }
  return S_OK;
}

// Writes at the current position of write_, which must stand right behind the directory.
// directoryStart and bytesWritten_ both count from base_, so their difference is the directory's
// size. The third length stays 0 and no third text is written.
HRESULT CArchive2::AddEndOfCentralDir(ULONGLONG directoryStart) {
  DWORD commentLength = static_cast<DWORD>(std::min(lstrlenW(comment_), 1023));
  DWORD secondLength = static_cast<DWORD>(std::min(lstrlenW(second_), 259));
  BYTE rec[kEndSize] = {};
  Put32(rec, kEndSig);
  Put32(rec + 4, volumeCount_);
  Put32(rec + 12, entryCount_);
  Put32(rec + 16, entryCount_);
  Put64(rec + 20, bytesWritten_ - directoryStart);
  Put64(rec + 28, directoryStart);
  Put64(rec + 36, base_);
  Put32(rec + 44, commentLength);
  Put32(rec + 48, secondLength);
  std::vector<BYTE> out(rec, rec + kEndSize);
  AppendText(&out, comment_, commentLength);
  AppendText(&out, second_, secondLength);
  if (!WriteAll(write_, out.data(), static_cast<DWORD>(out.size()))) {
    Notify(KVARC_ERR_WRITE, u"AddEndOfCentralDir");
    return KVERR_FILEWRITE;
  }
  bytesWritten_ += out.size();
  // Keeps DirStart, DirSize and LoadedCount in agreement with what now stands on disk.
  memcpy(endRecord_, rec, kEndSize);
  loaded_ = true;
  return S_OK;
}

// Runs in a fixed order: write what the mode still owes, carry over times and attributes, close
// the handles, then replace the archive. Returns 1, a success code, when nothing was changed and
// the old file was kept.
HRESULT CArchive2::Close() {
  HRESULT hr = S_OK;
  if (mode_ == KVARC_MODE_CREATE || mode_ == KVARC_MODE_APPEND)
    hr = AddCentralDirectory();
  else if (mode_ == KVARC_MODE_DELETE)
    hr = SubmitDeleteList();
  else if (mode_ == KVARC_MODE_SEA && write_)
    hr = CopySEAMultiFiles();

  // Times and attributes are fetched while the old file is still open and in place; after the
  // replacement they would be gone.
  FILETIME times[3] = {};
  bool haveTimes = false;
  DWORD attributes = GetFileAttributesW(path_);
  if (read_) {
    haveTimes = GetFileTime(read_, &times[0], &times[1], &times[2]);
    if (read_ != write_) CloseHandle(read_);
    read_ = nullptr;
  }
  if (write_) {
    // A rewritten archive keeps the times and attributes of the old one. Create mode has no old
    // file to copy from, and in read mode write_ is the handle opened for reading. The attributes
    // are not carried over if the old file is read-only.
    if (mode_ != KVARC_MODE_CREATE && mode_ != KVARC_MODE_READ) {
      if (haveTimes) SetFileTime(write_, &times[0], &times[1], &times[2]);
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(newPath_, attributes);
    }
    CloseHandle(write_);
    write_ = nullptr;
  }
  bool replaces = mode_ == KVARC_MODE_CREATE || mode_ == KVARC_MODE_APPEND || mode_ == KVARC_MODE_DELETE ||
                  mode_ == KVARC_MODE_MULTIVOL;
  // Both handles must be closed by now, as they were opened without delete sharing and Windows
  // would refuse the move. After an error this step is skipped and the archive at path_ is not
  // replaced.
  if (hr >= 0 && replaces && newPath_[0]) {
    if (!changed_) {
      DeleteFileW(newPath_);
      hr = 1;
    } else if (!ReplaceWith(newPath_, path_)) {
      // The archive stays as it was; the finished file stays beside it.
      Notify(KVARC_ERR_WRITE, u"Close", path_);
      hr = KVERR_FILEWRITE;
    } else {
      // The further volumes are deleted only once the new file is in place. With mergedVolumes_ at
      // 3 this removes volumes 2 and 3; at 0 or 1 it removes none.
      for (DWORD n = 2; n <= mergedVolumes_; ++n) DeleteFileW(VolumeName(n).c_str());
    }
  }
  mergedVolumes_ = 0;
  toAll_[0] = toAll_[1] = FALSE;
  delete added_;
  added_ = nullptr;
  delete marks_;
  marks_ = nullptr;
  // The map has to go, because MapCentralDirectories keeps one that exists and would serve the
  // next archive old positions. loaded_ and the end record stay, so GetArchiveCount still answers
  // after Close.
  delete[] map_;
  map_ = nullptr;
  mapCount_ = 0;
  return hr;
}

// -1 means no count is available, as opposed to 0 for an archive without entries.
int CArchive2::GetArchiveCount() {
  if (mode_ == KVARC_MODE_CREATE || !loaded_) return -1;
  return static_cast<int>(LoadedCount());
}

// S_OK comes back even when no time was read, so the caller should give time a value beforehand.
HRESULT CArchive2::GetCreateTime(FILETIME& time) {
  if (mode_ != KVARC_MODE_CREATE && read_) GetFileTime(read_, &time, nullptr, nullptr);
  return S_OK;
}

HRESULT CArchive2::GetModifyTime(FILETIME& time) {
  if (mode_ != KVARC_MODE_CREATE && read_) GetFileTime(read_, nullptr, nullptr, &time);
  return S_OK;
}

int CArchive2::GetArchiveSEAStatus() { return base_ > 0 ? 1 : 0; }
int CArchive2::GetMultiVolumeStatus() { return static_cast<int>(volumeCount_); }

// The size on disk, stub included, plus volumes 2 to volumeCount_. A volume that cannot be opened
// is reported and ends the sum, so the result then covers only the files before it.
LONGLONG CArchive2::GetArchiveSize() {
  if (mode_ == KVARC_MODE_CREATE) return -1;
  uint64_t size = 0;
  if (!read_ || !SizeOf(read_, &size)) return -1;
  for (DWORD n = 2; n <= volumeCount_; ++n) {
    std::u16string v = VolumeName(n);
    HANDLE h = CreateFileW(v.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    uint64_t s = 0;
    if (h == INVALID_HANDLE_VALUE) {
      Notify(KVARC_ERR_NOVOLUME, u"GetArchiveSize", v);
      break;
    }
    if (SizeOf(h, &s)) size += s;
    CloseHandle(h);
  }
  return static_cast<LONGLONG>(size);
}

// Sums the unpacked sizes once and keeps the total. A total of 0 also means "not yet computed", so
// such an archive is walked on each call. The walk moves current_, which would disturb a walk the
// caller has under way.
HRESULT CArchive2::GetSizeExtractAll(LONGLONG& size) {
  if (mode_ == KVARC_MODE_CREATE) {
    Notify(KVARC_ERR_NOTALLOWED, u"GetSizeExtractAll");
    return E_FAIL;
  }
  if (totalSize_ == 0) {
    tKVARCDIRREC rec;
    HRESULT hr = FindFirstCentralDirectory(&rec);
    ULONGLONG total = 0;
    while (hr == S_OK) {
      total += Get64(rec.entry + 44);
      hr = FindNextCentralDirectory(&rec);
    }
    totalSize_ = total;
    size = static_cast<LONGLONG>(total);
    // S_FALSE says that the walk failed part way and size holds the sum up to there.
    return hr < 0 ? S_FALSE : S_OK;
  }
  size = static_cast<LONGLONG>(totalSize_);
  return S_OK;
}

HRESULT CArchive2::GetVolumeComment(LPWSTR buffer, int capacity) {
  if (!read_) {
    Notify(KVARC_ERR_NOTLOADED, u"GetVolumeComment");
    return E_FAIL;
  }
  if (!loaded_) {
    Notify(KVARC_ERR_NOTFOUND, u"GetVolumeComment");
    return KVERR_NOTANARCHIVE;
  }
  // The closing zero needs room too: a comment of 5 characters takes a capacity of at least 6.
  if (!buffer || capacity <= lstrlenW(comment_)) {
    Notify(KVARC_ERR_TOOSHORT, u"GetVolumeComment");
    return KVERR_BUFFERTOOSMALL;
  }
  lstrcpynW(buffer, comment_, capacity);
  return S_OK;
}

// Changes only the member; the text reaches the file when AddEndOfCentralDir runs. It must come
// after Open, which clears comment_. Null clears it as well, and text beyond 1023 characters is
// cut.
void CArchive2::AddVolumeComment(LPCWSTR text) {
  if (mode_ == KVARC_MODE_READ) return;
  lstrcpynW(comment_, text ? text : u"", 1024);
}

// Rewrites the end record in place, with no file aside. It overwrites path_, mode_ and both
// handles without closing anything, so the object must not have an archive open.
HRESULT CArchive2::Annotate(LPCWSTR path, LPCWSTR comment) {
  std::u16string full = path ? Plat_FullPathName(path) : std::u16string();
  if (full.empty() || full.size() >= MAX_PATH) return KVERR_BADFILENAME;
  lstrcpynW(path_, full.c_str(), MAX_PATH);
  HANDLE h = CreateFileW(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Notify(KVARC_ERR_OPEN, u"Annotate");
    return KVERR_FILECREATE;
  }
  mode_ = KVARC_MODE_APPEND;
  HRESULT hr = LoadEndOfCentralDirectory(h);
  if (FAILED(hr)) {
    Notify(KVARC_ERR_NOTFOUND, u"Annotate");
    CloseHandle(h);
    return KVERR_NOTANARCHIVE;
  }
  read_ = write_ = h;
  lstrcpynW(comment_, comment ? comment : u"", 1024);
  entryCount_ = LoadedCount();
  ULONGLONG start = DirStart();
  // Set so that AddEndOfCentralDir arrives at the same directory size again: a start of 5000 and a
  // size of 300 give 5300, and 5300 - 5000 is 300. The new record lands right behind the
  // directory, at base_ + 5300.
  bytesWritten_ = start + DirSize();
  if (!Seek(h, base_ + bytesWritten_))
    hr = KVERR_FILEWRITE;
  else
    hr = AddEndOfCentralDir(start);
  CloseHandle(h);
  read_ = write_ = nullptr;
  return hr;
}

// position counts from the start of the file, base_ included. A wrong signature or a name of
// length 0 makes the entry invalid. After false the record may be partly overwritten.
bool CArchive2::ReadDirEntry(ULONGLONG position, tKVARCDIRREC* record) {
  if (!read_ || !Seek(read_, position) || !ReadExact(read_, record->entry, kDirSize)) return false;
  if (Get32(record->entry) != kDirSig || Get32(record->entry + 52) == 0) return false;
  WCHAR* texts[3] = {record->name, record->second, record->third};
  for (int i = 0; i < 3; ++i)
    if (!ReadText(read_, Get32(record->entry + 52 + 4 * i), texts[i], MAX_PATH - 1)) return false;
  return true;
}

// Starts the walk that FindNextCentralDirectory continues through current_. S_FALSE means there is
// no entry to give; since it is a success code, callers compare with S_OK.
HRESULT CArchive2::FindFirstCentralDirectory(tKVARCDIRREC* record) {
  current_ = -1;
  if (!read_) {
    Notify(KVARC_ERR_NOTLOADED, u"FindFirstCentralDirectory");
    return E_FAIL;
  }
  if (!loaded_) {
    Notify(KVARC_ERR_NOTFOUND, u"FindFirstCentralDirectory");
    return E_FAIL;
  }
  ULONGLONG at = base_ + DirStart();
  if (DirSize() < kDirSize || !ReadDirEntry(at, record)) return S_FALSE;
  current_ = static_cast<LONGLONG>(at);
  return S_OK;
}

// Reads the current entry again to learn its length, so the caller may change the record or move
// the file position between calls. At the end current_ stays on the last entry, and a further call
// gives S_FALSE again.
HRESULT CArchive2::FindNextCentralDirectory(tKVARCDIRREC* record) {
  if (!read_ || current_ < 0) {
    Notify(KVARC_ERR_NOTLOADED, u"FindNextCentralDirectory");
    return E_FAIL;
  }
  if (!ReadDirEntry(static_cast<ULONGLONG>(current_), record)) {
    Notify(KVARC_ERR_NOTFOUND, u"FindNextCentralDirectory");
    return KVERR_NOTANARCHIVE;
  }
  ULONGLONG next = static_cast<ULONGLONG>(current_) + DirEntrySize(record->entry);
  // The walk stays inside the directory the end record names.
  if (next + kDirSize > base_ + DirStart() + DirSize() || !ReadDirEntry(next, record)) return S_FALSE;
  current_ = static_cast<LONGLONG>(next);
  return S_OK;
}

// Compares the whole stored name, ignoring case, and stops at the first match. current_ stays on
// that entry, so FindNextCentralDirectory goes on behind it.
HRESULT CArchive2::FindByName(LPCWSTR name, tKVARCDIRREC* record) {
  HRESULT hr = FindFirstCentralDirectory(record);
  while (hr == S_OK) {
    if (lstrcmpiW(record->name, name) == 0) return S_OK;
    hr = FindNextCentralDirectory(record);
  }
  return hr;
}

// Entries vary in length, so entry i can be found only by passing those before it; the map does
// this once per archive. If an entry cannot be read, the position stops advancing and the later
// slots repeat it, so fetching them fails too.
void CArchive2::MapCentralDirectories(DWORD count) {
  if (count < 1 || map_) return;
  map_ = new (std::nothrow) ULONGLONG[count];
  if (!map_) {
    Notify(KVARC_ERR_MEMORY, u"MapCentralDirectories");
    return;
  }
  mapCount_ = count;
  ULONGLONG at = base_ + DirStart();
  tKVARCDIRREC rec;
  for (DWORD i = 0; i < count; ++i) {
    map_[i] = at;
    if (ReadDirEntry(at, &rec)) at += DirEntrySize(rec.entry);
  }
}

HRESULT CArchive2::FetchByIndex(int index, tKVARCDIRREC* record) {
  MapCentralDirectories(LoadedCount());
  if (!map_ || index < 0 || static_cast<DWORD>(index) >= mapCount_) return S_FALSE;
  return ReadDirEntry(map_[index], record) ? S_OK : S_FALSE;
}

// Gives 0 for a failed search as well as for a missing name.
int CArchive2::IsEntryInArchive(LPCWSTR name) {
  if (mode_ == KVARC_MODE_CREATE || !name) return 0;
  tKVARCDIRREC rec;
  return FindByName(name, &rec) == 0 ? 1 : 0;
}

// give runs only on a match, so otherwise the caller's variable keeps its value. A missing name
// gives S_FALSE, which SUCCEEDED would accept.
template <class F>
HRESULT CArchive2::ByName(LPCWSTR name, F give) {
  if (!name) return E_INVALIDARG;
  tKVARCDIRREC rec;
  HRESULT hr = FindByName(name, &rec);
  if (hr == S_OK) give(rec);
  return hr;
}

// An index outside the directory returns S_OK without calling give, so the result alone does not
// show that a value was set. With no archive loaded count is -1, which puts every index out of
// range.
template <class F>
HRESULT CArchive2::ByIndex(int index, F give) {
  int count = (mode_ == KVARC_MODE_CREATE || !loaded_) ? -1 : static_cast<int>(LoadedCount());
  if (index < 0 || index >= count) return S_OK;
  tKVARCDIRREC rec;
  HRESULT hr = FetchByIndex(index, &rec);
  if (hr == S_OK) give(rec);
  return hr;
}

// The getters by name and by index read the same record fields: unpacked size at 44, packed size
// at 36, method at 12, checksum at 32 and attributes at 68. A change of layout must reach both
// sets.
HRESULT CArchive2::GetEntryUncompressedSize(LPCWSTR n, LONGLONG& s) {
  return ByName(n, [&](const tKVARCDIRREC& r) { s = static_cast<LONGLONG>(Get64(r.entry + 44)); });
}
HRESULT CArchive2::GetEntryCompressedSize(LPCWSTR n, LONGLONG& s) {
  return ByName(n, [&](const tKVARCDIRREC& r) { s = static_cast<LONGLONG>(Get64(r.entry + 36)); });
}
HRESULT CArchive2::GetEntryCompressionType(LPCWSTR n, int& m) {
  return ByName(n, [&](const tKVARCDIRREC& r) { m = static_cast<int>(Get32(r.entry + 12)); });
}
HRESULT CArchive2::GetEntryFileTime(LPCWSTR n, FILETIME& t) {
  return ByName(n, [&](const tKVARCDIRREC& r) { t = TimeOf(r.entry); });
}
HRESULT CArchive2::GetEntryCRC32(LPCWSTR n, int& c) {
  return ByName(n, [&](const tKVARCDIRREC& r) { c = static_cast<int>(Get32(r.entry + 32)); });
}
HRESULT CArchive2::GetEntryFileAttributes(LPCWSTR n, int& a) {
  return ByName(n, [&](const tKVARCDIRREC& r) { a = static_cast<int>(Get32(r.entry + 68)); });
}
HRESULT CArchive2::GetEntryUncompressedSize(int i, LONGLONG& s) {
  return ByIndex(i, [&](const tKVARCDIRREC& r) { s = static_cast<LONGLONG>(Get64(r.entry + 44)); });
}
HRESULT CArchive2::GetEntryCompressedSize(int i, LONGLONG& s) {
  return ByIndex(i, [&](const tKVARCDIRREC& r) { s = static_cast<LONGLONG>(Get64(r.entry + 36)); });
}
HRESULT CArchive2::GetEntryCompressionType(int i, int& m) {
  return ByIndex(i, [&](const tKVARCDIRREC& r) { m = static_cast<int>(Get32(r.entry + 12)); });
}
HRESULT CArchive2::GetEntryFileTime(int i, FILETIME& t) {
  return ByIndex(i, [&](const tKVARCDIRREC& r) { t = TimeOf(r.entry); });
}
HRESULT CArchive2::GetEntryCRC32(int i, int& c) {
  return ByIndex(i, [&](const tKVARCDIRREC& r) { c = static_cast<int>(Get32(r.entry + 32)); });
}
HRESULT CArchive2::GetEntryFileAttributes(int i, int& a) {
  return ByIndex(i, [&](const tKVARCDIRREC& r) { a = static_cast<int>(Get32(r.entry + 68)); });
}
HRESULT CArchive2::GetEntryName(int i, LPWSTR buffer, int capacity) {
  // Emptied first, so that an index out of range, which still returns S_OK, shows as an empty
  // name.
  if (buffer && capacity > 0) buffer[0] = 0;
  return ByIndex(i, [&](const tKVARCDIRREC& r) {
    if (buffer && capacity > 0) lstrcpynW(buffer, r.name, capacity);
  });
}

// Kind 0 is an exact name, 1 a given ending, 2 everything, 3 a given beginning: "*.wav" yields 1
// and ".wav", "drum*" yields 3 and "drum". A star counts only at one end, the front first, so
// "*a*" yields 1 and "a*". A lone "*" is refused as too short.
HRESULT CArchive2::CheckForWildcards(LPCWSTR pattern, int* kind, std::u16string* literal) {
  std::u16string_view p(pattern ? pattern : u"");
  if (p.size() == 3 && p == u"*.*") {
    *kind = 2;
    literal->clear();
    return S_OK;
  }
  if (p.size() < 2) {
    Notify(KVARC_ERR_TOOSHORT, u"CheckForWildcards");
    return KVERR_BUFFERTOOSMALL;
  }
  if (p.front() == u'*') {
    *kind = 1;
    *literal = p.substr(1);
  } else if (p.back() == u'*') {
    *kind = 3;
    *literal = p.substr(0, p.size() - 1);
  } else {
    *kind = 0;
    *literal = p;
  }
  return S_OK;
}

// Takes the kind and literal from CheckForWildcards and tries both the full stored name and its
// file part, so a pattern without a folder also finds entries inside folders.
bool CArchive2::NameMatches(std::u16string_view name, std::u16string_view literal, int kind) {
  auto eq = [](std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && Plat_CompareNoCase(std::u16string(a).c_str(), std::u16string(b).c_str()) == 0;
  };
  std::u16string_view file = FileNamePart(name);
  // An ending needs at least one character before it, while a beginning may be the whole name:
  // ".wav" does not match "*.wav", but "drum" matches "drum*".
  auto ends = [&](std::u16string_view s) { return s.size() > literal.size() && eq(s.substr(s.size() - literal.size()), literal); };
  auto begins = [&](std::u16string_view s) { return s.size() >= literal.size() && eq(s.substr(0, literal.size()), literal); };
  switch (kind) {
    case 0:
      return eq(name, literal) || eq(file, literal);
    case 1:
      return ends(name) || ends(file);
    case 2:
      return true;
    case 3:
      return begins(name) || (!file.empty() && begins(file));
    default:
      return false;
  }
}

// Source and target must be different handles: each is positioned once and then runs on by itself,
// and a shared file position would mix reads and writes. A length of 0 succeeds without copying.
HRESULT CArchive2::BlockCopy(HANDLE source, ULONGLONG sourcePos, ULONGLONG length, HANDLE target,
                             ULONGLONG targetPos) {
  std::vector<BYTE> buf;
  try {
    buf.resize(kCopyBlock);
  } catch (...) {
    Notify(KVARC_ERR_MEMORY, u"Block Copy");
    return E_OUTOFMEMORY;
  }
  if (!Seek(source, sourcePos) || !Seek(target, targetPos)) {
    Notify(KVARC_ERR_READ, u"Block Copy");
    return KVERR_FILEREAD;
  }
  ULONGLONG read = 0, written = 0;
  HRESULT hr = S_OK;
  while (read < length) {
    DWORD n = static_cast<DWORD>(std::min<ULONGLONG>(kCopyBlock, length - read));
    int64_t got = ReadSome(source, buf.data(), n);
    if (got <= 0) break;  // the source ends early: counted below
    read += static_cast<ULONGLONG>(got);
    if (!WriteAll(target, buf.data(), static_cast<DWORD>(got))) break;
    written += static_cast<ULONGLONG>(got);
    if (progress_) progress_->AddToPosition(static_cast<ULONGLONG>(got));
    // Only KVERR_CANCELLED stops the copy; other answers are ignored. The part already written
    // stays in the target.
    if (CheckCancel() == KVERR_CANCELLED) return KVERR_CANCELLED;
  }
  // The two counts tell the failures apart. With length 100 and a source ending at 60, both are 60
  // and the result is KVERR_FILEREAD; if a write fails, read is ahead of written and it is
  // KVERR_FILEWRITE.
  if (written != read || read != length) {
    // A copy that did not move every byte must not count as done.
    Notify(KVARC_ERR_SHORTCOPY, u"Block Copy");
    hr = written != read ? KVERR_FILEWRITE : KVERR_FILEREAD;
  }
  return hr;
}

HRESULT CArchive2::FileCopy(LPCWSTR source, LPCWSTR target) {
  HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    Notify(KVARC_ERR_OPEN, u"FileCopy");
    return KVERR_FILECREATE;
  }
  FILETIME t[3];
  GetFileTime(in, &t[0], &t[1], &t[2]);
  DWORD attributes = GetFileAttributesW(source);
  HANDLE out = CreateFileW(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    Notify(KVARC_ERR_CREATE, u"FileCopy");
    return KVERR_FILECREATE;
  }
  uint64_t size = 0;
  SizeOf(in, &size);
  HRESULT hr = S_OK;
  // An empty source counts as an error here, though BlockCopy would accept a length of 0.
  if (size == 0) {
    Notify(KVARC_ERR_SHORTCOPY, u"FileCopy");
    hr = KVERR_FILECORRUPT;
  } else {
    hr = BlockCopy(in, 0, size, out, 0);
  }
  // Set after the last write, which would otherwise put a new modification time on the target. On
  // failure the target keeps neither times nor attributes of the source, and it is not deleted.
  if (SUCCEEDED(hr)) SetFileTime(out, &t[0], &t[1], &t[2]);
  CloseHandle(in);
  CloseHandle(out);
  if (SUCCEEDED(hr) && attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(target, attributes);
  return hr;
}

// Puts the number before the last extension: "kit.arc" with 2 gives "kit2.arc", and "kit" gives
// "kit2". The folder and the name may come from different paths.
std::u16string CArchive2::VolumeName(DWORD number, std::u16string_view folderOf, std::u16string_view nameSource) {
  std::u16string_view file = FileNamePart(nameSource);
  size_t dot = file.find_last_of(u'.');
  std::u16string_view stem = dot == std::u16string_view::npos ? file : file.substr(0, dot);
  std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : file.substr(dot);
  std::string n = std::to_string(number);
  return FolderPart(folderOf) + std::u16string(stem) + std::u16string(n.begin(), n.end()) + std::u16string(ext);
}

// The folder is that of the open archive, but the name comes from second_ if it is filled, so
// renaming the first file does not change which volumes are looked for.
std::u16string CArchive2::VolumeName(DWORD number) {
  return VolumeName(number, path_, second_[0] ? std::u16string_view(second_) : std::u16string_view(path_));
}

// Returns 1 if size does not fit, 0 if it does. Sizes are compared in whole KB, rounded down:
// 4294968320 bytes are 4194305 KB, one over the FAT32 limit. The file system is the one Open found
// for the archive's path; folder matters only for the free space, which is read when neither
// volume limit applies.
int CArchive2::SpaceTest(ULONGLONG size, std::u16string_view folder, bool volumeRule) {
  ULONGLONG kb = size / 1024, limit;
  std::u16string fs(fileSystem_);
  if (volumeRule && fs == u"FAT32")
    limit = 4194304;
  else if (volumeRule && fs == u"FAT")
    limit = 64;
  else
    limit = FreeSpaceKB(folder);
  return kb > limit ? 1 : 0;
}
