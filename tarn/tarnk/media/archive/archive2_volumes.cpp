// Splitting archives into volume files and merging them back; putting an
// archive behind an executable stub and taking it out again.
#include <algorithm>

#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/threads/handle.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/archive/archive2.h"
#include "tarnk/media/archive/archive2_format.h"
#include "tarnk/media/archive/archive_io.h"

using namespace kvarc;
using namespace kvarc2;

// A volume step begins: with flag 1 the progress gets the name alone.
void CArchive2::AnnounceStep(LPCWSTR name, ULONGLONG range, DWORD flags) {
  if (!progress_) return;
  if (flags & 1)
    progress_->SetFileName(name);
  else
    progress_->SetFileNameAndRange(name, range);
  progress_->Notify(KVARC_STEP_BEGIN);
}

// The first file keeps the start of the data, with the directory and end record behind it; the
// rest goes into volumes 2, 3 and so on. The volumes are written before the directory is copied,
// so a failed one ends the split before the volume count and names change. Needs an open write_
// and an archive that is not split yet.
HRESULT CArchive2::SplitArchive(LONGLONG volumeSize, DWORD flags) {
  if (mode_ != KVARC_MODE_MULTIVOL || !write_) return E_FAIL;
  if (volumeCount_ > 1) return E_FAIL;
  if (volumeSize <= 0) {
    Notify(KVARC_ERR_INVALIDARG, u"SplitArchive");
    return E_INVALIDARG;
  }
  ULONGLONG dataSize = DirStart(), dirSize = DirSize();
  if (dataSize == 0) return 0;
  ULONGLONG free = FreeSpaceKB(path_);
  // UINT64_MAX skips the space test instead of being taken for an amount.
  if (free != UINT64_MAX && dataSize / 1024 > free) {
    Notify(KVARC_ERR_NOSPACE, u"SplitArchive");
    return KVERR_NOSPACE;
  }
  // Equal sizes are accepted: the first file must also hold the directory and end record, so some
  // data still moves to volume 2.
  if (dataSize < static_cast<ULONGLONG>(volumeSize)) {
    Notify(KVARC_ERR_INVALIDARG, u"SplitArchive");
    return E_INVALIDARG;
  }
  AnnounceStep(path_, static_cast<ULONGLONG>(volumeSize), flags);
  // What is left for data in the first file after base_, the directory, the end record and three
  // texts at 2 bytes a character. A volume size of 1,000,000 with base_ 0, a 4,000-byte directory
  // and 100 characters gives 1,000,000 - 200 - 4,000 - 56 = 995,744. The sum is signed because it
  // can fall below 0; then all data goes to the other volumes.
  LONGLONG first = volumeSize - 2 * (static_cast<LONGLONG>(lstrlenW(third_)) + lstrlenW(second_) + lstrlenW(comment_)) -
                   static_cast<LONGLONG>(dirSize) - static_cast<LONGLONG>(base_) - static_cast<LONGLONG>(kEndSize);
  ULONGLONG firstPart = first > 0 ? static_cast<ULONGLONG>(first) : 0;
  HRESULT hr = S_OK;
  if (firstPart > 0) {
    if (FAILED(hr = BlockCopy(read_, base_, firstPart, write_, base_))) return hr;
    if (!(flags & 1) && progress_) progress_->Notify(KVARC_STEP_END);
  }
  // Behind a stub, path_ names the executable, so the volumes are named after second_, where
  // CreateSEA puts the archive's path.
  std::u16string nameSource = base_ > 0 ? std::u16string(second_) : std::u16string(path_);
  ULONGLONG offset = firstPart;
  DWORD number = 1;
  // With 2,500,000 bytes of data, a first part of 995,744 and volumes of 1,000,000, volume 2 gets
  // 1,000,000 bytes and volume 3 the last 504,256.
  while (offset < dataSize) {
    ++number;
    std::u16string volume = VolumeName(number, path_, nameSource);
    HANDLE h = CreateFileW(volume.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Notify(KVARC_ERR_CREATE, u"SplitArchive", volume);
      hr = KVERR_FILECREATE;
      break;
    }
    ULONGLONG slice = std::min<ULONGLONG>(static_cast<ULONGLONG>(volumeSize), dataSize - offset);
    AnnounceStep(volume.c_str(), slice, flags);
    hr = BlockCopy(read_, base_ + offset, slice, h, 0);
    if (progress_) progress_->Notify(KVARC_STEP_END);
    offset += slice;
    CloseHandle(h);
    if (FAILED(hr)) break;
  }
  // A split that could not write every volume leaves the archive as it was.
  if (FAILED(hr)) return hr;
  if (FAILED(hr = BlockCopy(read_, base_ + dataSize, dirSize, write_, base_ + firstPart))) return hr;
  volumeCount_ = number;
  bytesWritten_ = firstPart + dirSize;
  lstrcpynW(second_, std::u16string(FileNamePart(nameSource)).c_str(), MAX_PATH);
  // AddEndOfCentralDir is given no file position, so write_ is placed directly behind the
  // directory first.
  if (!Seek(write_, base_ + bytesWritten_)) return KVERR_FILEWRITE;
  if (FAILED(hr = AddEndOfCentralDir(firstPart))) return hr;
  changed_ = TRUE;
  return 0;
}

HRESULT CArchive2::GetSizeMerge(LONGLONG& size) {
  size = GetArchiveSize();
  return 0;
}

HRESULT CArchive2::IsSpaceForMerge() {
  if (mode_ != KVARC_MODE_MULTIVOL) return E_FAIL;
  LONGLONG size = GetArchiveSize();
  // A negative size would become a huge unsigned number, so it is raised to 0 first.
  return SpaceTest(static_cast<ULONGLONG>(std::max<LONGLONG>(size, 0)), path_, true);
}

// Joins the data of the first file and of volumes 2 to volumeCount_ in number order, then adds the
// directory: with 1000, 1200 and 800 bytes it lands at base_ + 3000. read_ and write_ must be
// different files, because the directory is read from read_ after the volumes were written over
// its old place in write_.
HRESULT CArchive2::MergeArchive(DWORD flags) {
  if (volumeCount_ < 2) {
    Notify(KVARC_ERR_NOTLOADED, u"MergeArchive");
    return E_FAIL;
  }
  if (IsSpaceForMerge() != 0) {
    Notify(KVARC_ERR_NOSPACE, u"MergeArchive");
    return KVERR_NOSPACE;
  }
  ULONGLONG dirStart = DirStart(), dirSize = DirSize();
  AnnounceStep(path_, dirStart, flags);
  HRESULT hr = BlockCopy(read_, base_, dirStart, write_, base_);
  if (FAILED(hr)) return hr;
  if (!(flags & 1) && progress_) progress_->Notify(KVARC_STEP_END);
  ULONGLONG offset = dirStart;
  for (DWORD n = 2; n <= volumeCount_; ++n) {
    std::u16string volume = VolumeName(n);
    HANDLE h = CreateFileW(volume.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    uint64_t size = 0;
    if (h == INVALID_HANDLE_VALUE) {
      Notify(KVARC_ERR_OPEN, u"MergeArchive", volume);
      return KVERR_FILECREATE;
    }
    SizeOf(h, &size);
    AnnounceStep(volume.c_str(), size, flags);
    hr = BlockCopy(h, 0, size, write_, base_ + offset);
    CloseHandle(h);
    if (FAILED(hr)) return hr;
    if (progress_) progress_->Notify(KVARC_STEP_END);
    offset += size;
  }
  if (FAILED(hr = BlockCopy(read_, base_ + dirStart, dirSize, write_, base_ + offset))) return hr;
  // volumeCount_ drops to 1 before the end record is written, while mergedVolumes_ needs the count
  // from before the merge.
  DWORD oldCount = volumeCount_;
  bytesWritten_ = offset + dirSize;
  volumeCount_ = 1;
  if (!Seek(write_, base_ + bytesWritten_)) return KVERR_FILEWRITE;
  // The merged archive still names its volumes until Close puts it in place
  // and deletes them.
  std::u16string volumeSource(second_);
  if (base_ == 0) second_[0] = 0;
  hr = AddEndOfCentralDir(offset);
  // The name is put back before hr is tested, so a failed end record does not lose it.
  if (base_ == 0) lstrcpynW(second_, volumeSource.c_str(), MAX_PATH);
  if (FAILED(hr)) return hr;
  changed_ = TRUE;
  mergedVolumes_ = oldCount;
  return 0;
}

HRESULT CArchive2::GetSizeCreateSEA(LPCWSTR stub, LONGLONG& size) {
  HANDLE h = stub ? CreateFileW(stub, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
                  : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) {
    Notify(KVARC_ERR_OPEN, u"GetSizeCreateSEA");
    size = 0;
    return KVERR_FILECREATE;
  }
  uint64_t s = 0;
  SizeOf(h, &s);
  CloseHandle(h);
  size = static_cast<LONGLONG>(s) + std::max<LONGLONG>(GetArchiveSize(), 0);
  return 0;
}

HRESULT CArchive2::IsSpaceForCreateSEA(LPCWSTR target, LPCWSTR stub) {
  if (mode_ != KVARC_MODE_SEA) return E_FAIL;
  std::u16string folder = FolderPart(target ? target : u"");
  if (folder.empty() || !FolderExists(folder.c_str())) {
    Notify(KVARC_ERR_MISSING, u"IsSpaceForSEA", folder);
    return KVERR_BADFILENAME;
  }
  LONGLONG size = 0;
  HRESULT hr = GetSizeCreateSEA(stub, size);
  if (FAILED(hr)) return hr;
  return SpaceTest(static_cast<ULONGLONG>(size), folder, true);
}

// Writes the stub at byte 0, the archive's data and directory right behind it, and then a new end
// record. The target handle stays open in write_ and its path stays in newPath_, from which
// CopySEAMultiFiles builds the names of the other volumes.
HRESULT CArchive2::CreateSEA(LPCWSTR target, LPCWSTR stub, DWORD) {
  if (mode_ != KVARC_MODE_SEA) return E_FAIL;
  if (IsSpaceForCreateSEA(target, stub) != 0) {
    Notify(KVARC_ERR_NOSPACE, u"CreateSEA");
    return KVERR_NOSPACE;
  }
  HANDLE s = CreateFileW(stub, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (s == INVALID_HANDLE_VALUE) {
    Notify(KVARC_ERR_OPEN, u"CreateSEA");
    return KVERR_FILECREATE;
  }
  uint64_t stubSize = 0;
  SizeOf(s, &stubSize);
  ULONGLONG oldBase = base_;
  HANDLE t = CreateFileW(target, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (t == INVALID_HANDLE_VALUE) {
    CloseHandle(s);
    Notify(KVARC_ERR_CREATE, u"CreateSEA");
    return KVERR_FILECREATE;
  }
  write_ = t;
  lstrcpynW(newPath_, target, MAX_PATH);
  if (progress_) {
    progress_->SetFileNameAndRange(u"Stub Executable", stubSize);
    progress_->Notify(KVARC_STEP_BEGIN);
  }
  HRESULT hr = BlockCopy(s, 0, stubSize, t, 0);
  if (SUCCEEDED(hr)) {
    if (progress_) {
      progress_->Notify(KVARC_STEP_END);
      progress_->SetFileNameAndRange(u"Archive Entries", DirStart());
      progress_->Notify(KVARC_STEP_BEGIN);
    }
    // Reading starts at oldBase, so a stub already in front of the archive is not copied along.
    hr = BlockCopy(read_, oldBase, DirStart() + DirSize(), t, stubSize);
    if (progress_) progress_->Notify(KVARC_STEP_END);
  }
  CloseHandle(s);
  if (FAILED(hr)) {
    Notify(KVARC_ERR_WRITE, u"CreateSEA");
    return hr == KVERR_CANCELLED ? hr : KVERR_FILEWRITE;
  }
  lstrcpynW(second_, path_, MAX_PATH);
  base_ = stubSize;
  bytesWritten_ = DirStart() + DirSize();
  ULONGLONG start = DirStart();
  if (!Seek(t, base_ + bytesWritten_)) return KVERR_FILEWRITE;
  hr = AddEndOfCentralDir(start);
  // read_ still has its archive at the old place; the new base_ applies only to the target's end
  // record.
  base_ = oldBase;
  return hr;
}

// Cuts the file at base_: the bytes before it become Seastub.exe, and the data and directory after
// it become an archive named after second_, with a new end record. A base_ of 0 means there is no
// stub to take off.
HRESULT CArchive2::SplitSEA(LPCWSTR folder, DWORD flags) {
  if (base_ == 0) {
    Notify(KVARC_ERR_OPEN, u"SplitSEA", path_);
    return KVERR_FILEOPEN;
  }
  uint64_t size = 0;
  if (read_) SizeOf(read_, &size);
  ULONGLONG free = FreeSpaceKB(folder ? folder : u"");
  if (free != UINT64_MAX && size / 1024 > free) {
    std::u16string f(folder ? folder : u"");
    Notify(KVARC_ERR_NOSPACE, u"SplitSEA", f.substr(0, std::min<size_t>(f.size(), 127)));
    return KVERR_NOSPACE;
  }
  // The order of the tests matters: the user is asked only about a file that exists and only if
  // replacing was not requested.
  auto keepExisting = [&](const std::u16string& path) {
    return !(flags & KVARC_EXTRACT_REPLACE) && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
           Ask(0, path.c_str()) != 0;
  };
  std::u16string stubPath = WithSlash(folder) + u"Seastub.exe";
  if (!keepExisting(stubPath)) {
    HANDLE h = CreateFileW(stubPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Notify(KVARC_ERR_CREATE, u"SplitSEA", stubPath);
      return KVERR_FILECREATE;
    }
    HRESULT hr = BlockCopy(read_, 0, base_, h, 0);
    CloseHandle(h);
    if (FAILED(hr)) return hr;
  }
  std::u16string archive = WithSlash(folder) + std::u16string(FileNamePart(second_));
  // Declining the stub skips just the stub; declining the archive ends the call with 0.
  if (keepExisting(archive)) return 0;
  HANDLE h = CreateFileW(archive.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  HRESULT hr = S_OK;
  if (h == INVALID_HANDLE_VALUE) {
    Notify(KVARC_ERR_CREATE, u"SplitSEA", archive);
    hr = KVERR_FILECREATE;
  } else {
    write_ = h;
    lstrcpynW(newPath_, archive.c_str(), MAX_PATH);
    hr = BlockCopy(read_, base_, DirStart() + DirSize(), h, 0);
  }
  bytesWritten_ = DirStart() + DirSize();
  ULONGLONG oldBase = base_;
  // The new archive begins at byte 0, and with a single volume it gets an empty second_. Both
  // members change only while the end record is written and then go back to describing the file in
  // read_.
  base_ = 0;
  std::u16string second(second_);
  if (volumeCount_ == 1) second_[0] = 0;
  if (SUCCEEDED(hr) && !Seek(write_, bytesWritten_)) hr = KVERR_FILEWRITE;
  if (SUCCEEDED(hr)) hr = AddEndOfCentralDir(DirStart());
  base_ = oldBase;
  lstrcpynW(second_, second.c_str(), MAX_PATH);
  return hr;
}

// Copies volumes 2 and up under names built from newPath_ and second_, so CreateSEA must have set
// both before.
HRESULT CArchive2::CopySEAMultiFiles() {
  if (volumeCount_ < 2) return 0;
  if (progress_) {
    LONGLONG total = 0;
    GetSizeExtractAll(total);
    progress_->SetFileNameAndRange(u"Entries", static_cast<ULONGLONG>(total));
    progress_->Notify(KVARC_STEP_BEGIN);
  }
  HRESULT hr = 0;
  for (DWORD n = 2; n <= volumeCount_; ++n) {
    std::u16string target = VolumeName(n, newPath_, second_);
    // A volume already present at the target is kept without being compared with its source.
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    std::u16string source = VolumeName(n);
    if (!FileExists(source.c_str())) {
      Notify(KVARC_ERR_NOVOLUME, u"CopySEAMultiFiles");
      hr = KVERR_FILEEXISTS;
      break;
    }
    if (progress_) {
      progress_->SetFileName(std::u16string(FileNamePart(source)).c_str());
      progress_->Notify(KVARC_STEP_BEGIN);
    }
    if (FAILED(hr = FileCopy(source.c_str(), target.c_str()))) break;
  }
  if (progress_) progress_->Notify(KVARC_STEP_END);
  return hr;
}
