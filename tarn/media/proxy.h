// Audio proxy files: an audio stream that decodes slowly is written once as
// PCM into a Wave64 file beside its media ("<media>.kvap<n>", n counting the
// media's audio streams), or in the temporary-files folder when that cannot
// be written. A stamp chunk at the end holds the media's file time and the
// stream's format, so a proxy whose media changed is recognised as stale.
#pragma once

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

struct IKvReadAudioStream;
struct tKVJOB;

inline constexpr GUID KVGUID_PROXY_STAMP = {0x1D185A19, 0xDD87, 0x11D3, {0x81, 0x02, 0x00, 0xC0, 0x4F, 0x60, 0xC0, 0xFA}};
#define KVPROXY_VERSION 1u
#define KVPROXY_STAMPBYTES 20u
#define KVPROXY_PATHCHARS 260

// The stamp: u32 version, FILETIME (low word first), u16 channels,
// u32 sample rate, u16 bits per sample; little-endian on disk.
struct tKVPROXYSTAMP {
  DWORD version;
  FILETIME fileTime;
  WORD channels;
  DWORD sampleRate;
  WORD bitsPerSample;
};

tKVPROXYSTAMP Proxy_MakeStamp(const WAVEFORMATEX* format, FILETIME mediaTime);

// The proxy's path beside the media, and in `folder` (ends with a
// separator): the media's file name with a hash of its full path, so that
// same-named media of different folders never share a proxy. FALSE when the
// path does not fit.
BOOL Proxy_BesidePath(LPCWSTR mediaPath, int number, LPWSTR out, int capacity);
BOOL Proxy_FolderPath(LPCWSTR folder, LPCWSTR mediaPath, int number, LPWSTR out, int capacity);
// The temporary-files folder the proxies fall back to; empty: none.
void Proxy_GetTempFolder(LPWSTR out, int capacity);

// Creates (or empties) the proxy file, beside the media first, then in the
// temporary-files folder; the file is closed again. On failure `out` is
// emptied and the system error is returned.
HRESULT Proxy_Create(LPWSTR out, int number, LPCWSTR mediaPath);
// Finds the proxy in either place: KVERR_NOTFOUND (empty path) when neither
// exists; S_OK current, S_FALSE stale, KVERR_FILECORRUPT not a proxy, or a
// read error.
HRESULT Proxy_Find(const WAVEFORMATEX* format, int number, LPCWSTR mediaPath, FILETIME mediaTime, LPWSTR out,
                   int capacity);
// S_OK when the open file is a Wave64 proxy stamped with exactly this time
// and format, S_FALSE when it is stamped otherwise, KVERR_FILECORRUPT when
// it is not a proxy.
HRESULT Proxy_IsCurrent(HANDLE file, const WAVEFORMATEX* format, FILETIME mediaTime);
// Appends the stamp chunk to a Wave64 file and grows its RIFF size.
HRESULT Proxy_WriteStamp(LPCWSTR path, const tKVPROXYSTAMP* stamp);
// Replaces the file time of an existing stamp in place.
HRESULT Proxy_Restamp(LPCWSTR path, FILETIME mediaTime);
// KVERR_DISKFULL when the stream's PCM (length in 100 ns at the format's
// bytes per second) would not fit on the volume of `path`.
HRESULT Proxy_CheckDiskSpace(LONGLONG length100ns, const WAVEFORMATEX* pcm, LPCWSTR path);
// Writes the stream decoded as PCM of `pcm` into a Wave64 file at `path`,
// with the stream's 24-byte loop information when it has any (a stream read
// through its proxy takes its loop information from there), and stamps it;
// `job` (or null) takes the progress and cancels with KVERR_CANCELLED. The
// partial file is deleted on failure.
HRESULT Proxy_WriteFile(LPCWSTR path, IKvReadAudioStream* source, const WAVEFORMATEX* pcm, const tKVPROXYSTAMP* stamp,
                        tKVJOB* job = nullptr, const BYTE* loopRecord = nullptr);
