// Audio proxy files: their names, the stamp chunk, and writing one from a
// decoded stream.
#include "media/proxy.h"

#include <cstring>
#include <vector>

#include "host/job.h"
#include "platform/debugapi.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "tarnk/core/errors/errortable.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tarnk/media/loopchunk.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"

namespace {

// Room left in front of the samples for the Wave64 header; the writer fills
// what the header does not use with a junk chunk.
constexpr ULONGLONG kProxyHeaderRoom = 512;
// Frames per read and write, also the interval at which a cancel is noticed; with 4-byte frames a
// block is 65536 bytes.
constexpr DWORD kProxyReadFrames = 16384;

// Appends at index `at` and returns the new end, or -1 when the text does not fit. A -1 passed in
// comes straight back, so callers chain appends and test once at the end.
int Proxy_Append(LPWSTR out, int at, int capacity, LPCWSTR text) {
  if (at < 0) return -1;
  for (; *text; ++text) {
    // Keeps one place for the terminator: a capacity of 4 holds 3 characters. Text cut off here
    // has no terminator, which is why the path builders empty the buffer on failure.
    if (at + 1 >= capacity) return -1;
    out[at++] = *text;
  }
  out[at] = 0;
  return at;
}

// With hexDigits 0 the number is plain decimal; otherwise it is upper-case hex of exactly that
// width, so 0x1A with 8 digits becomes 0000001A. A DWORD has 8 hex digits, the most that may be
// asked for.
int Proxy_AppendNumber(LPWSTR out, int at, int capacity, DWORD value, int hexDigits) {
  WCHAR digits[16];
  int n = 0;
  if (hexDigits) {
    for (int i = hexDigits - 1; i >= 0; --i) digits[n++] = u"0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
  } else {
    // A do loop, so 0 still yields one digit. Digits come out lowest first, 120 as 0, 2, 1, and
    // are reversed below.
    do {
      digits[n++] = static_cast<WCHAR>(u'0' + value % 10);
      value /= 10;
    } while (value);
    for (int i = 0; i < n / 2; ++i) {
      const WCHAR c = digits[i];
      digits[i] = digits[n - 1 - i];
      digits[n - 1 - i] = c;
    }
  }
  digits[n] = 0;
  return Proxy_Append(out, at, capacity, digits);
}

// FNV-1a over the path's UTF-16 units.
DWORD Proxy_PathHash(LPCWSTR path) {
  // The hash is part of proxy file names on disk; changing it would leave the existing ones
  // unfound. There is no case folding, so a path must be spelled alike to reach the same proxy.
  DWORD h = 2166136261u;
  for (; *path; ++path) {
    h ^= static_cast<DWORD>(*path);
    h *= 16777619u;
  }
  return h;
}

// The text after the last separator, pointing into `path` itself. The colon covers drive-relative
// names such as C:song.wav; a path ending in a separator gives an empty name.
LPCWSTR Proxy_FileNameOf(LPCWSTR path) {
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') name = p + 1;
  return name;
}

// Fixed little-endian layout of 20 bytes: version at 0, file time at 4 and 8, channels at 12,
// sample rate at 14, bits at 18. The rate is not aligned to 4, so fields are stored byte by byte
// rather than by copying the struct. Proxy_GetStamp must mirror any change.
void Proxy_PutStamp(BYTE* b, const tKVPROXYSTAMP& s) {
  auto put32 = [&](size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  put32(0, s.version);
  put32(4, s.fileTime.dwLowDateTime);
  put32(8, s.fileTime.dwHighDateTime);
  b[12] = static_cast<BYTE>(s.channels);
  b[13] = static_cast<BYTE>(s.channels >> 8);
  put32(14, s.sampleRate);
  b[18] = static_cast<BYTE>(s.bitsPerSample);
  b[19] = static_cast<BYTE>(s.bitsPerSample >> 8);
}

tKVPROXYSTAMP Proxy_GetStamp(const BYTE* b) {
  auto get32 = [&](size_t at) {
    // Widened to DWORD before shifting, so a top byte of 0x80 or more does not run into the sign
    // bit of an int.
    return static_cast<DWORD>(b[at]) | (static_cast<DWORD>(b[at + 1]) << 8) | (static_cast<DWORD>(b[at + 2]) << 16) |
           (static_cast<DWORD>(b[at + 3]) << 24);
  };
  tKVPROXYSTAMP s{};
  s.version = get32(0);
  s.fileTime.dwLowDateTime = get32(4);
  s.fileTime.dwHighDateTime = get32(8);
  s.channels = static_cast<WORD>(b[12] | (b[13] << 8));
  s.sampleRate = get32(14);
  s.bitsPerSample = static_cast<WORD>(b[18] | (b[19] << 8));
  return s;
}

// Call it right after the failing call, before another one replaces the error. With no error set
// it reports a missing file, so a failure does not turn into success.
HRESULT Proxy_LastError() {
  const DWORD e = GetLastError();
  return KvErrorHandler_TranslateWin32Error(e ? e : ERROR_FILE_NOT_FOUND);
}

// Closes the handle on every way out of its scope, and accepts the invalid handle of a failed
// open.
struct ProxyFileCloser {
  HANDLE h;
  ~ProxyFileCloser() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Checks the file id and the Wave64 form; leaves the file after them with
// the RIFF size in *size.
HRESULT Proxy_CheckForm(HANDLE file, ULONGLONG* size) {
  GUID form{};
  // Rewinds first, so the check works wherever the file pointer was.
  if (!SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return KVERR_FILEREAD;
  if (FAILED(riff64_ReadFileID(file, size, &form)) || form != KVGUID_W64_WAVE) return KVERR_FILECORRUPT;
  return S_OK;
}

// Positions the file at the stamp chunk's body; KVERR_FILECORRUPT when the
// file is no proxy or the chunk is too short.
HRESULT Proxy_SeekStamp(HANDLE file) {
  ULONGLONG riffSize = 0;
  KV_RETURN_IF_FAILED(Proxy_CheckForm(file, &riffSize));
  LONGLONG remaining = static_cast<LONGLONG>(riffSize);
  ULONGLONG chunkSize = 0;
  if (FAILED(riff64_FindChunkHeader(file, KVGUID_PROXY_STAMP, &chunkSize, &remaining))) return KVERR_FILECORRUPT;
  // A longer chunk is accepted, and its extra bytes are left unread.
  if (chunkSize < KVPROXY_STAMPBYTES) return KVERR_FILECORRUPT;
  return S_OK;
}

}  // namespace

// The time is that of the source media, not of the proxy: Proxy_IsCurrent compares it to tell
// whether the media changed since.
tKVPROXYSTAMP Proxy_MakeStamp(const WAVEFORMATEX* format, FILETIME mediaTime) {
  tKVPROXYSTAMP s{};
  s.version = KVPROXY_VERSION;
  s.fileTime = mediaTime;
  s.channels = format->nChannels;
  s.sampleRate = format->nSamplesPerSec;
  s.bitsPerSample = format->wBitsPerSample;
  return s;
}

// Appends to the full name, so song.wav with number 0 gives song.wav.kvap0 and does not collide
// with song.mp3 beside it. FALSE and an empty string when the buffer is too small.
BOOL Proxy_BesidePath(LPCWSTR mediaPath, int number, LPWSTR out, int capacity) {
  int n = Proxy_Append(out, 0, capacity, mediaPath);
  n = Proxy_Append(out, n, capacity, u".kvap");
  n = Proxy_AppendNumber(out, n, capacity, static_cast<DWORD>(number), 0);
  if (n < 0 && capacity > 0) out[0] = 0;
  return n >= 0;
}

// The folder must end in a separator, as Proxy_GetTempFolder provides. The hash of the whole media
// path tells apart files of the same name from different folders: song.wav becomes song.wav, a
// dot, eight hex digits and .kvap0.
BOOL Proxy_FolderPath(LPCWSTR folder, LPCWSTR mediaPath, int number, LPWSTR out, int capacity) {
  int n = Proxy_Append(out, 0, capacity, folder);
  n = Proxy_Append(out, n, capacity, Proxy_FileNameOf(mediaPath));
  n = Proxy_Append(out, n, capacity, u".");
  n = Proxy_AppendNumber(out, n, capacity, Proxy_PathHash(mediaPath), 8);
  n = Proxy_Append(out, n, capacity, u".kvap");
  n = Proxy_AppendNumber(out, n, capacity, static_cast<DWORD>(number), 0);
  if (n < 0 && capacity > 0) out[0] = 0;
  return n >= 0;
}

void Proxy_GetTempFolder(LPWSTR out, int capacity) {
  if (capacity <= 0) return;
  // Emptied beforehand so the scan below finds a terminator if the preference leaves the buffer
  // alone. An empty result tells callers there is no such folder.
  out[0] = 0;
  ProjPrefs_GetString(kPrefTempFilesRoot, out, capacity);
  int n = 0;
  while (out[n]) ++n;
  if (n > 0 && out[n - 1] != u'\\' && n + 1 < capacity) {
    out[n] = u'\\';
    out[n + 1] = 0;
  }
}

// Finds a place by actually creating an empty file there, first beside the media, then in the
// temporary folder, so a folder that refuses writing is passed over. `out` must hold
// KVPROXY_PATHCHARS characters; on failure it is empty and the result is that of the last creation
// tried.
HRESULT Proxy_Create(LPWSTR out, int number, LPCWSTR mediaPath) {
  // Keeps Windows from showing its critical-error box, for instance for a drive without a disk,
  // while places are tried. The previous mode is put back before returning.
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
  HRESULT hr = E_FAIL;
  auto tryCreate = [&](LPCWSTR path) {
    // CREATE_ALWAYS empties a proxy already at this path.
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  };
  WCHAR path[KVPROXY_PATHCHARS];
  bool made = Proxy_BesidePath(mediaPath, number, path, KVPROXY_PATHCHARS) && tryCreate(path);
  if (!made) hr = Proxy_LastError();
  if (!made) {
    WCHAR folder[KVPROXY_PATHCHARS];
    Proxy_GetTempFolder(folder, KVPROXY_PATHCHARS);
    if (folder[0] && Proxy_FolderPath(folder, mediaPath, number, path, KVPROXY_PATHCHARS)) {
      made = tryCreate(path);
      if (!made) hr = Proxy_LastError();
    }
  }
  SetErrorMode(mode);
  if (!made) {
    out[0] = 0;
    return hr;
  }
  for (int i = 0; i < KVPROXY_PATHCHARS; ++i)
    if (!(out[i] = path[i])) break;
  return S_OK;
}

// S_OK when the stamp matches, S_FALSE when it is readable but out of date, an error when there is
// none. Moves the file pointer.
HRESULT Proxy_IsCurrent(HANDLE file, const WAVEFORMATEX* format, FILETIME mediaTime) {
  KV_RETURN_IF_FAILED(Proxy_SeekStamp(file));
  BYTE body[KVPROXY_STAMPBYTES];
  DWORD got = 0;
  if (!ReadFile(file, body, KVPROXY_STAMPBYTES, &got, nullptr) || got != KVPROXY_STAMPBYTES) return KVERR_FILEREAD;
  const tKVPROXYSTAMP s = Proxy_GetStamp(body);
  // The time must be equal, not merely newer, so media replaced by an older file also counts as
  // changed. Raising KVPROXY_VERSION outdates existing proxies.
  const bool current = s.version == KVPROXY_VERSION && s.fileTime.dwLowDateTime == mediaTime.dwLowDateTime &&
                       s.fileTime.dwHighDateTime == mediaTime.dwHighDateTime && s.channels == format->nChannels &&
                       s.sampleRate == format->nSamplesPerSec && s.bitsPerSample == format->wBitsPerSample;
  return current ? S_OK : S_FALSE;
}

// Looks in the same two places and order as Proxy_Create. The first file that opens decides the
// answer, and `out` keeps its path even when the result is S_FALSE. KVERR_NOTFOUND comes with an
// empty path.
HRESULT Proxy_Find(const WAVEFORMATEX* format, int number, LPCWSTR mediaPath, FILETIME mediaTime, LPWSTR out,
                   int capacity) {
  WCHAR folder[KVPROXY_PATHCHARS];
  Proxy_GetTempFolder(folder, KVPROXY_PATHCHARS);
  for (int place = 0; place < 2; ++place) {
    const BOOL named = place == 0 ? Proxy_BesidePath(mediaPath, number, out, capacity)
                                  : folder[0] && Proxy_FolderPath(folder, mediaPath, number, out, capacity);
    if (!named) continue;
    ProxyFileCloser f{CreateFileW(out, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) continue;
    return Proxy_IsCurrent(f.h, format, mediaTime);
  }
  if (capacity > 0) out[0] = 0;
  return KVERR_NOTFOUND;
}

// Adds the stamp as a new last chunk. The file needs its Wave64 header already, and no other
// handle may be open, since sharing is denied.
HRESULT Proxy_WriteStamp(LPCWSTR path, const tKVPROXYSTAMP* stamp) {
  ProxyFileCloser f{CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return Proxy_LastError();
  ULONGLONG riffBody = 0;
  KV_RETURN_IF_FAILED(Proxy_CheckForm(f.h, &riffBody));
  LARGE_INTEGER end{};
  // The 40 bytes are the RIFF GUID, the 64-bit size and the WAVE GUID. Rounding up keeps the chunk
  // on the 8-byte boundary Wave64 requires: a body of 1003 gives 1043, so the chunk starts at
  // 1048.
  end.QuadPart = static_cast<LONGLONG>((40 + riffBody + 7) & ~7ull);
  if (!SetFilePointerEx(f.h, end, nullptr, FILE_BEGIN)) return KVERR_FILEWRITE;
  BYTE body[KVPROXY_STAMPBYTES];
  Proxy_PutStamp(body, *stamp);
  KV_RETURN_IF_FAILED(riff64_WriteChunkHeader(f.h, KVGUID_PROXY_STAMP, KVPROXY_STAMPBYTES));
  KV_RETURN_IF_FAILED(riff64_WriteToFile(f.h, body, KVPROXY_STAMPBYTES));
  const BYTE pad[4] = {};
  KV_RETURN_IF_FAILED(riff64_WriteToFile(f.h, pad, 4));  // to the next multiple of 8
    // The stored size counts the whole file; the call takes it without the
  // 24-byte file header.
  return riff64_SetRIFFSize(f.h, static_cast<ULONGLONG>(end.QuadPart) + 24 + KVPROXY_STAMPBYTES + 4 - 24);
}

// Replaces the media time in place and keeps the other fields, so a proxy of another version or
// format stays out of date. The file keeps its size.
HRESULT Proxy_Restamp(LPCWSTR path, FILETIME mediaTime) {
  ProxyFileCloser f{CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return Proxy_LastError();
  KV_RETURN_IF_FAILED(Proxy_SeekStamp(f.h));
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  // A move by zero reports where the body starts; the read below advances the pointer, and the
  // write has to return there.
  if (!SetFilePointerEx(f.h, zero, &at, FILE_CURRENT)) return KVERR_FILEREAD;
  BYTE body[KVPROXY_STAMPBYTES];
  DWORD got = 0;
  if (!ReadFile(f.h, body, KVPROXY_STAMPBYTES, &got, nullptr) || got != KVPROXY_STAMPBYTES) return KVERR_FILEREAD;
  tKVPROXYSTAMP s = Proxy_GetStamp(body);
  s.fileTime = mediaTime;
  Proxy_PutStamp(body, s);
  if (!SetFilePointerEx(f.h, at, nullptr, FILE_BEGIN)) return KVERR_FILEWRITE;
  return riff64_WriteToFile(f.h, body, KVPROXY_STAMPBYTES);
}

HRESULT Proxy_CheckDiskSpace(LONGLONG length100ns, const WAVEFORMATEX* pcm, LPCWSTR path) {
  // Length is in units of 100 ns, 10,000,000 to the second. A minute at 176400 bytes a second is
  // 10,584,000 bytes, about 10336 KB; with the extra kilobyte added below, 10337 KB must be free.
  const double bytes = static_cast<double>(length100ns) * pcm->nAvgBytesPerSec / 10000000.0;
  const double kilobytes = bytes / 1024.0;
  const DWORD freeKilobytes = KvGetDiskFreeSpace(path, 1024);
  return kilobytes + 1.0 > static_cast<double>(freeKilobytes) ? KVERR_DISKFULL : S_OK;
}

// The samples go first, behind a gap for the header, then the header, the optional loop chunk and
// the stamp. With the stamp last, a file left half done has none and is not taken for a proxy.
// `source` must already deliver frames in the `pcm` format, as nothing is converted here.
HRESULT Proxy_WriteFile(LPCWSTR path, IKvReadAudioStream* source, const WAVEFORMATEX* pcm, const tKVPROXYSTAMP* stamp,
                        tKVJOB* job, const BYTE* loopRecord) {
  if (!source || !pcm || !pcm->nBlockAlign) return E_INVALIDARG;
  HRESULT hr = S_OK;
  {
    ProxyFileCloser f{CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return Proxy_LastError();
    LARGE_INTEGER room{};
    room.QuadPart = static_cast<LONGLONG>(kProxyHeaderRoom);
    std::vector<BYTE> block(static_cast<size_t>(kProxyReadFrames) * pcm->nBlockAlign);
    ULONGLONG dataBytes = 0;
    LONGLONG total = 0;
    // An unknown length affects the progress shown, not the copy, which runs until the source
    // ends.
    if (FAILED(source->GetFrameLength(&total))) total = 0;
    if (!SetFilePointerEx(f.h, room, nullptr, FILE_BEGIN)) hr = KVERR_FILEWRITE;
    for (LONGLONG position = 0; SUCCEEDED(hr);) {
      if (job && (job->flags & KVJOB_CANCELLED)) {
        hr = KVERR_CANCELLED;
        break;
      }
      if (job) Job_SetProgress(job, total > 0 ? static_cast<LONG>(position * 100 / total) : 100);
      DWORD got = 0;
      const HRESULT read = source->ReadFrames(position, block.data(), kProxyReadFrames, &got);
      // The end-of-stream code is a normal finish; frames delivered with it are still written
      // before the loop stops.
      if (FAILED(read) && read != KVERR_ENDOFSTREAM) hr = read;
      if (FAILED(hr) || !got) break;
      hr = riff64_WriteToFile(f.h, block.data(), got * pcm->nBlockAlign);
      dataBytes += static_cast<ULONGLONG>(got) * pcm->nBlockAlign;
      position += got;
      if (read != S_OK) break;
    }
    // Pads the samples to 8 bytes: 1002 bytes leave a remainder of 2 and get 6 zeros. dataBytes
    // stays unpadded, so the header states the true size.
    if (SUCCEEDED(hr) && (dataBytes & 7)) {
      const BYTE pad[8] = {};
      hr = riff64_WriteToFile(f.h, pad, static_cast<DWORD>(8 - (dataBytes & 7)));
    }
    // Written after the samples because their size is known only now.
    if (SUCCEEDED(hr)) hr = KvInsertW64Header(f.h, pcm, dataBytes, kProxyHeaderRoom);
  }
  // The block above has closed the file by now; its handle shared nothing, so opening the path
  // again would otherwise fail.
  if (SUCCEEDED(hr) && loopRecord) hr = KvLoopChunk_Write(path, loopRecord);
  if (SUCCEEDED(hr)) hr = Proxy_WriteStamp(path, stamp);
  // Covers cancelling too: a partial proxy is removed.
  if (FAILED(hr)) DeleteFileW(path);
  return hr;
}
