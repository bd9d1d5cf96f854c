// The common part of the program's own audio read streams (the loop stream,
// the chop stream): reference counting, the interface's unused operations,
// the frame length and the format a stream hands out. A stream derives,
// sets `format_` and `length_`, and reads its frames.
#pragma once

#include <atomic>
#include <cstring>

#include "tarnk/media/fileio/mediaread.h"

class CKvReadStreamBase : public PlatComObject<IKvReadAudioStream> {
 public:
  ~CKvReadStreamBase() override = default;
  // The reading interface only: not the general stream interface it derives from.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return iid == IID_IKvMediaStream ? E_NOINTERFACE : PlatComObject::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    if (!frames) return E_POINTER;
    *frames = length_;
    return S_OK;
  }
  // The format (16 bytes for PCM and float, else with its extra bytes) and
  // an empty 32-byte loop block.
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed, void* loopBlock,
                                      DWORD loopSize, DWORD* loopNeeded) override {
    const DWORD bytes = (format_.wFormatTag == WAVE_FORMAT_PCM || format_.wFormatTag == kReadStreamFloatTag)
                            ? 16u
                            : static_cast<DWORD>(sizeof(WAVEFORMATEX)) + format_.cbSize;
    if (buffer && size >= bytes) std::memcpy(buffer, &format_, bytes);
    if (needed) *needed = bytes;
    if (loopBlock && loopSize >= 32) {
      std::memset(loopBlock, 0, 32);
      static_cast<BYTE*>(loopBlock)[0] = 32;
    }
    if (loopNeeded) *loopNeeded = 32;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG*, LONGLONG*, HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return S_OK; }

  static constexpr WORD kReadStreamFloatTag = 3;

 protected:
  WAVEFORMATEX format_{};
  LONGLONG length_ = 0;
};
