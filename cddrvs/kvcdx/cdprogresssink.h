// The progress sink a session close reports through; the recorder worker's
// GetStatus reads it.
#pragma once

#include <mutex>

#include "platform/cd/cdtypes.h"

class CdProgressSink final : public IKvCdProgressSink {
 public:
  HRESULT QueryInterface(const void* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Reset() override;
  HRESULT SetText(LPCWSTR text) override;
  HRESULT SetRange(INT64 range) override;
  HRESULT SetPosition(INT64 position) override;
  HRESULT SetValue2(INT64 value) override;
  HRESULT SetValue3(INT64 value) override;
  HRESULT Nothing() override;
  BOOL IsRunning() override;
  HRESULT Finish(HRESULT result) override;

  // Position (capped at the range), range, result and whether it finished.
  void Read(INT64* position, INT64* range, HRESULT* result, bool* finished);

 private:
  ~CdProgressSink() = default;
  std::mutex lock_;
  volatile LONG refs_ = 1;
  bool finished_ = false;
  INT64 range_ = 100;
  INT64 position_ = 0;
  INT64 startMs_ = 0;
  HRESULT result_ = S_OK;
  WCHAR text_[128]{};
};
