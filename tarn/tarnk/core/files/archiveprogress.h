// CKvArchiveProgress: the progress and question object the archive editor
// reports to. A caller derives from it to show progress and questions; the
// user's answer is handed over between threads through a named semaphore.
#pragma once

#include <atomic>

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"

// Pending-question marker held in the answer word.

class KVAPI CKvArchiveProgress {
 public:
  CKvArchiveProgress();
  explicit CKvArchiveProgress(DWORD mode);
  virtual ~CKvArchiveProgress();
  CKvArchiveProgress(const CKvArchiveProgress&) = delete;
  CKvArchiveProgress& operator=(const CKvArchiveProgress&) = delete;

  // Keeps the name and the end of the range, clamps the position to the end
  // and notifies 0x0AAAAAAE.
  virtual HRESULT SetFileNameAndRange(LPCWSTR name, ULONGLONG end);
  // An error notification (0xAAAAAAA0 to 0xAAAAAAB0) about the current name.
  virtual HRESULT NotifyError(DWORD code);
  // A progress or question code.
  virtual HRESULT Notify(DWORD code);
  virtual HRESULT AddToPosition(ULONGLONG bytes);

  // Keeps at most 259 characters; returns the length kept.
  int SetFileName(LPCWSTR name);
  // Waits while a question is pending, then gives the answer and clears it:
  // 1 yes, 2 no, 3 yes to all, 4 no to all, KVERR_CANCELLED.
  HRESULT GetAnswer();
  void SetAnswer(HRESULT answer);
  // Marks a question pending (a Notify override calls it before asking).
  void SetPending() { answer_ = KVARCHIVE_ANSWER_PENDING; }

  LPCWSTR FileName() const { return fileName_; }
  ULONGLONG Position() const { return position_; }
  ULONGLONG Total() const { return total_; }

 private:
  HANDLE semaphore_;
  std::atomic<HRESULT> answer_;
  [[maybe_unused]] DWORD mode_;
  ULONGLONG position_;
  ULONGLONG total_;
  [[maybe_unused]] ULONGLONG extra_;
  WCHAR fileName_[MAX_PATH];
};
