// Reading a disc's subcodes: the reader object reads the table of contents
// with its ISRC codes, catalogue and CD-TEXT on a thread of its own into a
// caller's TOC buffer (the caller polls GetStatus until the phase is
// KVCDX_PHASE_FINISHED; the buffer is written once, when the read ends, and
// never after Release); the "Read Subcodes from CD" dialog lets a user pick
// the drive, speed and what to read, then reads it.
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

struct tKVLIST;

// Bits of the dialog record's read mode.
#define KVSUBCODEX_FULLSCAN 0x1u  // read the whole disc for pause times and index points
#define KVSUBCODEX_ISRC 0x2u      // the tracks' ISRC codes (table of contents only)
#define KVSUBCODEX_CATALOG 0x4u   // the disc's UPC/MCN (table of contents only)

struct _kvsubcodextag {
  tKVLIST* recorders;   // tPARAMETERS_DEVDES pointers
  tCDR_DEVICEID drive;  // in: the drive to preselect; out: the chosen drive
  DWORD speed;          // in and out; 65535 = maximum
  DWORD level;          // extraction level (0..3) of the full scan
  DWORD readMode;       // in and out, KVSUBCODEX_*
  _toc* toc;            // the caller's table, which receives the result
};

extern "C" {
KVCDXAPI HRESULT KvCDGetIKvCDReadAudioSubcode(IKvCDReadAudioSubcode** out);
// "Read Subcodes from CD": 0 when the table was read; E_INVALIDARG without
// a table; KVERR_CANCELLED on Cancel; KVCD_E_REPORTED after a failure
// already shown or a scan of a disc without tracks. Whenever the answer is
// not 0 the caller's table comes back emptied.
KVCDXAPI HRESULT KvSUBCODEX_Dialog(HWND owner, _kvsubcodextag* record);
}
