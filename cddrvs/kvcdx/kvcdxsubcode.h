// The subcode reader: reads a disc's table of contents with its ISRC codes,
// catalogue and CD-TEXT on a thread of its own into a caller's TOC buffer.
// The caller polls GetStatus until the phase is KVCDX_PHASE_FINISHED; the
// buffer is written once, when the read ends, and never after Release.
#pragma once

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdtypes.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

inline constexpr IID IID_IKvCDReadAudioSubcode = {
    0x16E6D869, 0xFD69, 0x44A2, {0xB5, 0x0F, 0x1A, 0x7A, 0x97, 0xA6, 0xD4, 0x55}};

struct IKvCDReadAudioSubcode : IUnknown {
  // The recorder to read from and two words kept for the caller.
  virtual HRESULT STDMETHODCALLTYPE Initialize(HKVCD recorder, DWORD word1, DWORD word2) = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  // Idle (phase 6) before a read, 0 while it runs, 7 with its result after.
  virtual HRESULT STDMETHODCALLTYPE GetStatus(tCDBURNSTATUS* status) = 0;
  // `toc` (7568 bytes) receives the whole table when the read ends; the
  // caller frees its track list (cdrtoc_FreeTrackList).
  virtual HRESULT STDMETHODCALLTYPE Start(_toc* toc) = 0;
};
PLAT_INTERFACE(IKvCDReadAudioSubcode, IID_IKvCDReadAudioSubcode, IUnknown);

extern "C" {
KVCDXAPI HRESULT KvCDGetIKvCDReadAudioSubcode(IKvCDReadAudioSubcode** out);
}
