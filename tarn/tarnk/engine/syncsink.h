// The sync adaptor: an IKvSyncSink over the transport through which an
// external sync input drives the transport. In input mode (non-zero) its
// calls reach the transport's SyncStart, SyncPrepare, SyncCue and SyncStop;
// in output mode they become ordinary play requests. IKvSyncInput is what
// the time code follower hands out to take a sink.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/kvapi.h"

struct IKVTransport;

inline constexpr IID IID_IKvSyncSink = {0xBA762CCB, 0x3904, 0x11D2, {0x86, 0xC2, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};
inline constexpr IID IID_IKvSyncInput = {0xBA762CC9, 0x3904, 0x11D2, {0x86, 0xC2, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};

// SetSyncStatus values.
inline constexpr DWORD KVSYNC_LOCKED = 2;
inline constexpr DWORD KVSYNC_LISTENING = 3;
inline constexpr DWORD KVSYNC_LOST = 4;
inline constexpr DWORD KVSYNC_WRONGKIND = 5;

struct IKvSyncSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CheckReady() = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckReadyAgain() = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncStartRequest(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncStartDirect(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncPrepare(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncCue(int64_t time, int64_t a, int64_t b) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncStop() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncStatus(int64_t time, DWORD status) = 0;
};
PLAT_INTERFACE(IKvSyncSink, IID_IKvSyncSink, IUnknown);

struct IKvSyncInput : IUnknown {
  // Holds the sink (null releases the one held).
  virtual HRESULT STDMETHODCALLTYPE SetSink(IKvSyncSink* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE Enable(BOOL on) = 0;
};
PLAT_INTERFACE(IKvSyncInput, IID_IKvSyncInput, IUnknown);

namespace kvengine {

// A sync adaptor over the transport (referenced), with one reference;
// null when memory runs out.
class Transport;
KVAPI IKvSyncSink* NewSyncSink(Transport* transport, DWORD mode);

}  // namespace kvengine
