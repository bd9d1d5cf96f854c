// The close-session progress sink.
#include "cddrvs/kvcdx/cdprogresssink.h"

#include "platform/threads/clock.h"
#include "platform/threads/interlocked.h"
#include "platform/unicode.h"

HRESULT CdProgressSink::QueryInterface(const void*, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

ULONG CdProgressSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG CdProgressSink::Release() {
  LONG left = InterlockedDecrement(&refs_);
  // The last release destroys the sink, so it must live on the heap; the returned count comes from
  // the local, not the dead member.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CdProgressSink::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  finished_ = false;
  range_ = 100;
  position_ = 0;
  startMs_ = Plat_NowMs();
  text_[0] = 0;
  return S_OK;
}

HRESULT CdProgressSink::SetText(LPCWSTR text) {
  std::lock_guard<std::mutex> guard(lock_);
  // Keeps at most 127 characters and the terminator; null clears the text.
  lstrcpynW(text_, text ? text : u"", 128);
  return S_OK;
}

HRESULT CdProgressSink::SetRange(INT64 range) {
  std::lock_guard<std::mutex> guard(lock_);
  range_ = range;
  return S_OK;
}

HRESULT CdProgressSink::SetPosition(INT64 position) {
  std::lock_guard<std::mutex> guard(lock_);
  position_ = position;
  return S_OK;
}

HRESULT CdProgressSink::SetValue2(INT64) { return S_OK; }
HRESULT CdProgressSink::SetValue3(INT64) { return S_OK; }
HRESULT CdProgressSink::Nothing() { return S_OK; }

BOOL CdProgressSink::IsRunning() {
  std::lock_guard<std::mutex> guard(lock_);
  // True from construction on, and again after Reset, until Finish is called.
  return finished_ ? FALSE : TRUE;
}

HRESULT CdProgressSink::Finish(HRESULT result) {
  std::lock_guard<std::mutex> guard(lock_);
  // Result and flag change under one lock, so Read cannot see the finished flag with an older
  // result.
  result_ = result;
  finished_ = true;
  return S_OK;
}

// Takes all four values as one consistent snapshot. Only the copy is capped: position 120 of range
// 100 reads as 100, and a later, larger range shows the stored 120.
void CdProgressSink::Read(INT64* position, INT64* range, HRESULT* result, bool* finished) {
  std::lock_guard<std::mutex> guard(lock_);
  *range = range_;
  *position = position_ < range_ ? position_ : range_;
  *result = result_;
  *finished = finished_;
}
