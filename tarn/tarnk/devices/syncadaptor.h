// The sync adaptor: the sink through which an external sync input drives
// the transport. In input mode its calls reach the transport's sync
// operations; in output mode they become ordinary requests to play and stop.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "tarnk/kvapi.h"

struct IKVTransport;

inline constexpr IID IID_IKvSyncSink = {0xBA762CCB, 0x3904, 0x11D2, {0x86, 0xC2, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};

struct IKvSyncSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CheckReady() = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckReadyAgain() = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncStartRequest(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncStartDirect(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncPrepare(int64_t time) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncCue(int64_t time, DWORD a, DWORD b) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncStop() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncStatus(int64_t time, DWORD status) = 0;
};
PLAT_INTERFACE(IKvSyncSink, IID_IKvSyncSink, IUnknown);

// Sync status words the adaptor writes.
inline constexpr DWORD kSyncStatusListening = 0x10000;
inline constexpr DWORD kSyncStatusLost = 0x20000;
inline constexpr DWORD kSyncStatusLocked = 0x40000;

// What the transport keeps to itself and lends the adaptor.
struct tKVSYNCHOST {
  // The client's flags for a start at `time` (its answer to message
  // 0x2500); null when the transport has no client.
  HRESULT (*clientStart)(void* context, int64_t time, DWORD* flags);
  // Stores the transport's sync status word.
  void (*setStatus)(void* context, DWORD status);
  void* context;
};

namespace kvdevices {

// An adaptor over the transport (referenced), in output mode; null when
// memory runs out.
KVAPI IKvSyncSink* NewSyncAdaptor(IKVTransport* transport, const tKVSYNCHOST& host);
// Mode 0 is the output side; any other value the input side.
KVAPI void SyncAdaptorSetMode(IKvSyncSink* adaptor, DWORD mode);

}  // namespace kvdevices
