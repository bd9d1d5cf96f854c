/*
 * Holds the name, position and range of an archive job and hands the user's answer from one thread
 * to another. GetAnswer sleeps on the semaphore until SetAnswer releases it, but judges only by
 * answer_, which it clears on the way out. The base notifications just return success, so a
 * derived class supplies the display.
 */
#include "tarnk/core/files/archiveprogress.h"

#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "platform/unicode.h"

CKvArchiveProgress::CKvArchiveProgress() : CKvArchiveProgress(0) {}

CKvArchiveProgress::CKvArchiveProgress(DWORD mode)
    : semaphore_(CreateSemaphoreW(nullptr, 0, 1, u"KvArchive2.Semaphore")),
      answer_(0),
      mode_(mode),
      position_(0),
      total_(0),
      extra_(0),
      fileName_{} {}

CKvArchiveProgress::~CKvArchiveProgress() {
  if (semaphore_) CloseHandle(semaphore_);
}

int CKvArchiveProgress::SetFileName(LPCWSTR name) {
  lstrcpynW(fileName_, name ? name : u"", MAX_PATH);
  return lstrlenW(fileName_);
}

HRESULT CKvArchiveProgress::SetFileNameAndRange(LPCWSTR name, ULONGLONG end) {
  SetFileName(name);
  total_ = end;
  if (position_ > total_) position_ = total_;
  return Notify(0x0AAAAAAE);
}

HRESULT CKvArchiveProgress::NotifyError(DWORD) { return S_OK; }
HRESULT CKvArchiveProgress::Notify(DWORD) { return S_OK; }

HRESULT CKvArchiveProgress::AddToPosition(ULONGLONG bytes) {
  position_ += bytes;
  return S_OK;
}

HRESULT CKvArchiveProgress::GetAnswer() {
  // A release left over from an earlier answer must not end this wait early.
  while (answer_.load() == KVARCHIVE_ANSWER_PENDING && semaphore_) WaitForSingleObject(semaphore_, INFINITE);
  return answer_.exchange(0);
}

void CKvArchiveProgress::SetAnswer(HRESULT answer) {
  // Stored before the release: a woken waiter that still read the pending marker would go back to
  // sleep.
  answer_.store(answer);
  if (semaphore_) ReleaseSemaphore(semaphore_, 1, nullptr);
}
